/*
 * Takes a zeroed block from the numbered heap at construction and returns it to that same heap at
 * destruction, so the block lives as long as its owner.
 */
#include "vcom/VComHeapBuffer.h"

#include <cstring>

namespace VCOM {

VComHeapBuffer::VComHeapBuffer(u32 size, const char* tag, KLIB::HeapId heap)
    : m_data(nullptr), m_size(size), m_heap(heap)
{
    KLIB::IHeapManager* manager = KLIB::GetHeapManager(heap);
    // Without a manager m_data stays NULL, and size() then answers 0.
    if (manager == nullptr)
        return;
    m_data = static_cast<u8*>(manager->allocateMemory(size, KLIB::GetHeapDebugOutputMode(heap), tag));
    if (m_data != nullptr)
        std::memset(m_data, 0, size);
}

VComHeapBuffer::~VComHeapBuffer()
{
    KLIB::IHeapManager* manager = KLIB::GetHeapManager(m_heap);
    if (m_data != nullptr && manager != nullptr)
        manager->freeMemory(m_data, KLIB::GetHeapDebugOutputMode(m_heap));
}

} // namespace VCOM
