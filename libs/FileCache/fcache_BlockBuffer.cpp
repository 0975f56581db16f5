/*
 * Manages a reference-counted byte buffer held in one allocation: the counter cell comes first and
 * the bytes follow it. Copies share the bytes and raise the count, moves hand the hold over, and
 * reset() drops it. Only the count is atomic; the bytes have no lock of their own.
 */
#include "FileCache/fcache_BlockBuffer.h"

#include <atomic>
#include <cstddef>
#include <cstring>
#include <new>

namespace FILECACHE {

struct BlockBuffer::Cell {
    std::atomic<u32> holders;
};

namespace {
// The bytes follow the cell, kept at the allocator's natural alignment.
constexpr std::size_t kCellSpace =
    (sizeof(std::atomic<u32>) + alignof(std::max_align_t) - 1) / alignof(std::max_align_t) * alignof(std::max_align_t);
} // namespace

BlockBuffer::~BlockBuffer()
{
    reset();
}

BlockBuffer::BlockBuffer(const BlockBuffer& other) : m_cell(other.m_cell), m_bytes(other.m_bytes), m_size(other.m_size)
{
    // Relaxed order is enough because other already holds the cell, so it cannot be freed
    // meanwhile.
    if (m_cell != nullptr)
        m_cell->holders.fetch_add(1, std::memory_order_relaxed);
}

BlockBuffer& BlockBuffer::operator=(const BlockBuffer& other)
{
    if (this != &other) {
        // The new hold is taken before the old one is dropped, so assigning between two holders of
        // the same cell never brings its count to 0.
        BlockBuffer copy(other);
        *this = static_cast<BlockBuffer&&>(copy);
    }
    return *this;
}

BlockBuffer::BlockBuffer(BlockBuffer&& other) noexcept
    : m_cell(other.m_cell), m_bytes(other.m_bytes), m_size(other.m_size)
{
    other.m_cell = nullptr;
    other.m_bytes = nullptr;
    other.m_size = 0;
}

BlockBuffer& BlockBuffer::operator=(BlockBuffer&& other) noexcept
{
    if (this != &other) {
        reset();
        m_cell = other.m_cell;
        m_bytes = other.m_bytes;
        m_size = other.m_size;
        other.m_cell = nullptr;
        other.m_bytes = nullptr;
        other.m_size = 0;
    }
    return *this;
}

BlockBuffer BlockBuffer::make(u64 size)
{
    BlockBuffer buffer;
    // The second test keeps kCellSpace + size from wrapping to a small allocation.
    if (size == 0 || size > static_cast<u64>(static_cast<std::size_t>(-1)) - kCellSpace)
        return buffer;
    void* raw = ::operator new(kCellSpace + static_cast<std::size_t>(size), std::nothrow);
    if (raw == nullptr)
        return buffer;
    buffer.m_cell = new (raw) Cell{{1}};
    buffer.m_bytes = static_cast<u8*>(raw) + kCellSpace;
    buffer.m_size = size;
    std::memset(buffer.m_bytes, 0, static_cast<std::size_t>(size));
    return buffer;
}

void BlockBuffer::reset()
{
    // fetch_sub returns the count before the drop, so 1 means this was the last holder.
    if (m_cell != nullptr && m_cell->holders.fetch_sub(1, std::memory_order_acq_rel) == 1) {
        m_cell->~Cell();
        ::operator delete(static_cast<void*>(m_cell));
    }
    m_cell = nullptr;
    m_bytes = nullptr;
    m_size = 0;
}

} // namespace FILECACHE
