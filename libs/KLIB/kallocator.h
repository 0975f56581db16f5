#pragma once
// Container storage from a numbered heap: a standard allocator that asks the heap's manager
// (the global manager when that id has none) and names every allocation with its tag.
#include "KLIB/kheap.h"

#include <cstddef>
#include <new>

namespace KLIB {

template <class T>
class KAllocator {
public:
    typedef T value_type;
    typedef std::size_t size_type;
    typedef std::ptrdiff_t difference_type;

    KAllocator() : m_tag(nullptr), m_heapId(0) {}
    explicit KAllocator(const char* tag, HeapId heapId = 0) : m_tag(tag), m_heapId(heapId) {}
    template <class U>
    KAllocator(const KAllocator<U>& other) : m_tag(other.tag()), m_heapId(other.heapId())
    {
    }

    const char* tag() const { return m_tag; }
    HeapId heapId() const { return m_heapId; }

    // A heap that cannot serve the request is reported as std::bad_alloc, as the standard
    // containers expect; KVector catches it, so it never leaves the library's containers.
    T* allocate(size_type count)
    {
        if (count > max_size())
            throw std::bad_alloc();
        void* block = manager()->allocateMemory(static_cast<u32>(count * sizeof(T)), GetHeapDebugOutputMode(m_heapId),
                                                m_tag != nullptr ? m_tag : "KAllocator");
        if (block == nullptr)
            throw std::bad_alloc();
        return static_cast<T*>(block);
    }

    void deallocate(T* block, size_type) { manager()->freeMemory(block, GetHeapDebugOutputMode(m_heapId)); }

    // The manager's largest block in elements; never more than a 32-bit byte size can express.
    size_type max_size() const { return manager()->getMaxBlock() / sizeof(T); }

    template <class U>
    bool operator==(const KAllocator<U>& other) const
    {
        return m_heapId == other.heapId();
    }
    template <class U>
    bool operator!=(const KAllocator<U>& other) const
    {
        return m_heapId != other.heapId();
    }

private:
    IHeapManager* manager() const
    {
        IHeapManager* manager = GetHeapManager(m_heapId);
        return manager != nullptr ? manager : GetGlobalHeapManager();
    }

    const char* m_tag;
    HeapId m_heapId;
};

} // namespace KLIB
