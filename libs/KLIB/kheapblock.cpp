/*
 * Puts a small header before each buffer so that it can be released from its payload address
 * alone. Allocation stores the heap id there, and release reads it back to find the manager.
 */
#include "KLIB/kheapblock.h"
#include "KLIB/klib_status.h"

#include <cstring>

namespace KLIB {

namespace {

const u8* headerOf(const void* payload)
{
    return static_cast<const u8*>(payload) - kBlockHeaderSize;
}

} // namespace

void WriteBlockHeader(void* header, HeapId id, u32 count)
{
    u8* bytes = static_cast<u8*>(header);
    bytes[0] = id;
    // Keeps the low 24 bits: 0x012345 is stored as 01 23 45.
    bytes[1] = static_cast<u8>(count >> 16);
    bytes[2] = static_cast<u8>(count >> 8);
    bytes[3] = static_cast<u8>(count);
    bytes[4] = bytes[5] = bytes[6] = bytes[7] = 0;
}

HeapId HeadedBlockHeapId(const void* payload)
{
    return headerOf(payload)[0];
}

u32 HeadedBlockCount(const void* payload)
{
    const u8* header = headerOf(payload);
    return (u32(header[1]) << 16) | (u32(header[2]) << 8) | u32(header[3]);
}

void* AllocateHeadedBlock(HeapId id, const char* tag, u32 bytes)
{
    IHeapManager* manager = GetHeapManager(id);
    // The limit makes the size fit the three header bytes and keeps the addition of the header
    // size from wrapping.
    if (manager == nullptr || bytes > kMaxBlockCount)
        return nullptr;
    u8* block = static_cast<u8*>(manager->allocateMemory(bytes + kBlockHeaderSize, GetHeapDebugOutputMode(id), tag));
    if (block == nullptr)
        return nullptr;
    WriteBlockHeader(block, id, bytes);
    std::memset(block + kBlockHeaderSize, 0, bytes);
    return block + kBlockHeaderSize;
}

u32 ReleaseHeadedBlock(void* payload)
{
    if (payload == nullptr)
        return KLIB_E_FAIL;
    // The id lies inside the block, so it is read before the block is freed.
    HeapId id = HeadedBlockHeapId(payload);
    IHeapManager* manager = GetHeapManager(id);
    if (manager == nullptr)
        return KLIB_E_FAIL;
    // The manager must get back the address it handed out, 8 bytes before the payload.
    manager->freeMemory(static_cast<u8*>(payload) - kBlockHeaderSize, GetHeapDebugOutputMode(id));
    return 0;
}

} // namespace KLIB
