#pragma once
// A byte ring of fixed capacity that the communication layers fill and send. Owned storage is a
// headed block from a numbered heap (zero-filled, tag "KLIB::KDataStream"); a stream whose
// allocation failed has capacity 0 and refuses every write. Nothing allocates after construction.
#include "KLIB/kcharstatus.h"
#include "KLIB/kheap.h"

namespace KLIB {

template <class T>
class KDataStream;

template <>
class KDataStream<unsigned char> {
public:
    enum StorageKind : u32 { NoStorage = 1, OwnedStorage = 3 };

    KDataStream() = default;
    KDataStream(u32 capacity, HeapId heapId);
    virtual ~KDataStream();

    KDataStream(const KDataStream&) = delete;
    KDataStream& operator=(const KDataStream&) = delete;

    // All count bytes at the write index (wrapping), or nothing: KLIB_E_ARGUMENT when they do not fit
    // or bytes is NULL.
    [[nodiscard]] u32 write(const unsigned char* bytes, u32 count);
    [[nodiscard]] u32 write(unsigned char byte);

    // Takes up to count bytes from the read index on (wrapping); taken (may be NULL) = their
    // number. 0, or KLIB_E_ARGUMENT for a NULL destination.
    u32 read(unsigned char* out, u32 count, u32* taken);

    // Fill count and both indices back to 0; the storage keeps its bytes.
    void clear();

    unsigned char* data() { return m_storage; }
    const unsigned char* data() const { return m_storage; }
    u32 capacity() const { return m_capacity; }
    u32 size() const { return m_count; }
    u32 freeSpace() const { return m_capacity - m_count; }
    u32 writeIndex() const { return m_writeIndex; }
    u32 readIndex() const { return m_readIndex; }
    StorageKind storageKind() const { return m_kind; }
    HeapId heapId() const { return m_heapId; }

private:
    unsigned char* m_storage = nullptr;
    u32 m_capacity = 0;
    u32 m_count = 0;
    u32 m_writeIndex = 0;
    u32 m_readIndex = 0;
    StorageKind m_kind = NoStorage;
    HeapId m_heapId = 0;
};

} // namespace KLIB
