#pragma once
// The state of one piecewise read of a file block's contents (MBDFFileBlock::streamOpenFile to
// streamCloseFile): the block, a 1024-byte input buffer from heap 0, the inflate stream and the
// counts of stored bytes.
#include "KLIB/ktypes.h"
#include "KLIB/kbuffer.h"
#include "FileCache/fcache_Miniz.h"

namespace FILECACHE {

class MBDFFileBlock;

class StreamHandle {
public:
    static constexpr u32 INPUT_SIZE = 1024;

    StreamHandle();
    ~StreamHandle(); // ends an inflate still running
    StreamHandle(const StreamHandle&) = delete;
    StreamHandle& operator=(const StreamHandle&) = delete;

    MBDFFileBlock* m_block;
    KLIB::KBuffer<unsigned char> m_input;
    mz_stream m_stream;
    u32 m_dataSize;
    u32 m_consumed;
};

} // namespace FILECACHE
