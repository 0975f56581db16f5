#pragma once
// A plain buffer from a numbered heap (no block header): the owner allocates it once, the
// destructor gives it back to the heap's manager.
#include "KLIB/kcharstatus.h"
#include "KLIB/kheap.h"

namespace KLIB {

template <class T>
class KBuffer;

template <>
class KBuffer<unsigned char> {
public:
    KBuffer(HeapId heapId, const char* tag) : m_heapId(heapId), m_tag(tag) {}
    // Allocates size bytes at once; an allocation that fails leaves the buffer empty.
    KBuffer(HeapId heapId, const char* tag, u32 size) : KBuffer(heapId, tag)
    {
        (void)allocate(size); // a refused allocation leaves the buffer empty: callers test data()
    }
    virtual ~KBuffer() { release(); }

    KBuffer(const KBuffer&) = delete;
    KBuffer& operator=(const KBuffer&) = delete;

    // Replaces the storage by size bytes from the heap (the heap's trace flag and the tag).
    // 0; KLIB_E_ARGUMENT when the heap has no manager or refused (the buffer is then empty).
    [[nodiscard]] u32 allocate(u32 size)
    {
        release();
        IHeapManager* manager = GetHeapManager(m_heapId);
        if (manager == nullptr || size == 0)
            return CharStatus::NullPointer;
        m_data = static_cast<unsigned char*>(manager->allocateMemory(size, GetHeapDebugOutputMode(m_heapId), m_tag));
        if (m_data == nullptr)
            return CharStatus::NullPointer;
        m_size = size;
        return CharStatus::Ok;
    }

    // Gives the storage back (kept when the heap has no manager) and empties the buffer.
    void release()
    {
        IHeapManager* manager = GetHeapManager(m_heapId);
        if (m_data != nullptr && manager != nullptr)
            manager->freeMemory(m_data, GetHeapDebugOutputMode(m_heapId));
        m_data = nullptr;
        m_size = 0;
    }

    unsigned char* data() { return m_data; }
    const unsigned char* data() const { return m_data; }
    u32 size() const { return m_size; }
    HeapId heapId() const { return m_heapId; }
    const char* tag() const { return m_tag; }

private:
    HeapId m_heapId;
    const char* m_tag;
    unsigned char* m_data = nullptr;
    u32 m_size = 0;
};

} // namespace KLIB
