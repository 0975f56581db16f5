#pragma once
// The option or data bytes of a block: a zero-filled heap buffer that blocks may share (a shallow
// block copy takes the other block's buffers); freed when its last holder lets go.
#include "KLIB/ktypes.h"

namespace FILECACHE {

class BlockBuffer {
public:
    BlockBuffer() = default;
    ~BlockBuffer();
    BlockBuffer(const BlockBuffer& other);
    BlockBuffer& operator=(const BlockBuffer& other);
    BlockBuffer(BlockBuffer&& other) noexcept;
    BlockBuffer& operator=(BlockBuffer&& other) noexcept;

    // A new zero-filled buffer of size bytes; empty when size is 0 or memory is short.
    static BlockBuffer make(u64 size);

    u8* data() const { return m_bytes; }
    u64 size() const { return m_size; }
    bool empty() const { return m_bytes == nullptr; }
    void reset();

private:
    struct Cell;
    Cell* m_cell = nullptr;
    u8* m_bytes = nullptr;
    u64 m_size = 0;
};

} // namespace FILECACHE
