#pragma once
// How file contents become a file block's stored data and back: each byte XORed with the block's
// mask, then (level 1 or more) deflated into one zlib stream. Data passes in 1024-byte chunks
// from heap 0.
#include "KLIB/ktypes.h"

namespace FILECACHE {

class FileAccessor;

constexpr u32 FCACHE_CHUNK_SIZE = 1024;

// Receives output pieces; 0, or the failure code to stop with.
class IChunkSink {
public:
    [[nodiscard]] virtual u32 put(const u8* bytes, u32 count) = 0;

protected:
    ~IChunkSink() = default;
};

// Hands out input pieces; *count 0 means the input is used up. 0, or the failure code.
class IChunkSource {
public:
    [[nodiscard]] virtual u32 next(const u8** bytes, u32* count) = 0;

protected:
    ~IChunkSource() = default;
};

// Reads source to its end, scrambles it and hands the stored bytes to sink; *stored counts them.
// 0; FCACHE_E_FILE a read failed (or the sink's code); FCACHE_E_INVALID_DATA deflate failed; FCACHE_E_NO_MEMORY no
// chunk buffer.
[[nodiscard]] u32 fcacheStoreFile(const FileAccessor& source, u32 level, u8 mask, IChunkSink& sink, u64* stored);

// Turns stored bytes from input back into the file's bytes for sink. Compressed data must be one
// complete zlib stream (bytes after its end are ignored). 0; FCACHE_E_INVALID_DATA bad or cut stream; the
// source's or sink's code; FCACHE_E_NO_MEMORY no chunk buffer.
[[nodiscard]] u32 fcacheRestoreData(IChunkSource& input, bool compressed, u8 mask, IChunkSink& sink);

} // namespace FILECACHE
