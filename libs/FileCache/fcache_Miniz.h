#pragma once
// The miniz stream calls the file blocks are written against, carried out by zlib. Streams stay
// RFC 1950. miniz's level 10 is zlib's 9. Ending a stream that was never started succeeds, as
// in miniz (zlib would refuse it, and every stored item would then fail to close).
#include "KLIB/ktypes.h"

typedef unsigned long mz_ulong;

enum { MZ_NO_FLUSH = 0, MZ_PARTIAL_FLUSH = 1, MZ_SYNC_FLUSH = 2, MZ_FULL_FLUSH = 3, MZ_FINISH = 4 };

enum {
    MZ_OK = 0,
    MZ_STREAM_END = 1,
    MZ_NEED_DICT = 2,
    MZ_ERRNO = -1,
    MZ_STREAM_ERROR = -2,
    MZ_DATA_ERROR = -3,
    MZ_MEM_ERROR = -4,
    MZ_BUF_ERROR = -5,
    MZ_VERSION_ERROR = -6,
    MZ_PARAM_ERROR = -10000
};

struct mz_internal_state;

struct mz_stream {
    const unsigned char* next_in;
    unsigned int avail_in;
    mz_ulong total_in;
    unsigned char* next_out;
    unsigned int avail_out;
    mz_ulong total_out;
    const char* msg;
    mz_internal_state* state; // null until a stream is started, and again after it ended
};
typedef mz_stream* mz_streamp;

[[nodiscard]] int mz_deflateInit(mz_streamp stream, int level);
[[nodiscard]] int mz_deflate(mz_streamp stream, int flush);
[[nodiscard]] int mz_deflateEnd(mz_streamp stream);
[[nodiscard]] int mz_inflateInit(mz_streamp stream);
[[nodiscard]] int mz_inflate(mz_streamp stream, int flush);
[[nodiscard]] int mz_inflateEnd(mz_streamp stream);
