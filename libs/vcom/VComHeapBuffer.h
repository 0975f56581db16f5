#pragma once
// A zero-filled block from a numbered heap, owned for the life of the object; absent (NULL)
// when the heap refused it.
#include "KLIB/kheap.h"

namespace VCOM {

class VComHeapBuffer {
public:
    VComHeapBuffer(u32 size, const char* tag, KLIB::HeapId heap = 0);
    ~VComHeapBuffer();
    VComHeapBuffer(const VComHeapBuffer&) = delete;
    VComHeapBuffer& operator=(const VComHeapBuffer&) = delete;

    u8* data() const { return m_data; }
    u32 size() const { return m_data != nullptr ? m_size : 0; }

private:
    u8* m_data;
    u32 m_size;
    KLIB::HeapId m_heap;
};

} // namespace VCOM
