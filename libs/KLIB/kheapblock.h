#pragma once
// The 8-byte header in front of every headed block (KNew arrays and the owned buffers of the
// foundation types): byte 0 the heap id, bytes 1..3 the element or byte count (big-endian),
// bytes 4..7 zero. Callers hold the address just behind the header.
#include "KLIB/kheapmanager.h"

namespace KLIB {

const u32 kBlockHeaderSize = 8;
const u32 kMaxBlockCount = 0xFFFFFF;

void WriteBlockHeader(void* header, HeapId id, u32 count);
// Both read the header in front of a payload address (not NULL).
HeapId HeadedBlockHeapId(const void* payload);
u32 HeadedBlockCount(const void* payload);

// An owned byte buffer: bytes + 8 from heap id (with the id's trace flag and the tag), the
// header counting the payload bytes, the payload zero-filled. NULL when the heap has no manager,
// bytes is above 0xFFFFFF or memory is short.
void* AllocateHeadedBlock(HeapId id, const char* tag, u32 bytes);

// Gives the block back to the heap its header names. 0 on success; KLIB_E_FAIL for NULL or when
// that heap has no manager (the buffer is then kept, not freed).
[[nodiscard]] u32 ReleaseHeadedBlock(void* payload);

} // namespace KLIB
