/*
 * Adapts zlib to the miniz calls through three shared routines, start, run and finish, with a flag
 * choosing deflate or inflate. Starting allocates a state that holds the zlib stream; each run
 * copies the caller's buffer pointers and counts into it, calls zlib and copies the progress back.
 * Ending releases the state, so a stream needs its init, then runs, then the end call of the same
 * direction.
 */
#include "FileCache/fcache_Miniz.h"

#include <new>
#include <zlib.h>

struct mz_internal_state {
    // zlib's internal state points back at this struct, so it must stay at one address while the
    // stream is open.
    z_stream z;
    bool deflating;
};

namespace {

int toMiniz(int zlibCode)
{
    switch (zlibCode) {
    case Z_OK:
        return MZ_OK;
    case Z_STREAM_END:
        return MZ_STREAM_END;
    case Z_NEED_DICT:
        return MZ_NEED_DICT;
    case Z_ERRNO:
        return MZ_ERRNO;
    case Z_STREAM_ERROR:
        return MZ_STREAM_ERROR;
    case Z_DATA_ERROR:
        return MZ_DATA_ERROR;
    case Z_MEM_ERROR:
        return MZ_MEM_ERROR;
    case Z_BUF_ERROR:
        return MZ_BUF_ERROR;
    case Z_VERSION_ERROR:
        return MZ_VERSION_ERROR;
    default:
        return MZ_STREAM_ERROR;
    }
}

int toZlibFlush(int flush)
{
    switch (flush) {
    case MZ_NO_FLUSH:
        return Z_NO_FLUSH;
    case MZ_PARTIAL_FLUSH:
        return Z_PARTIAL_FLUSH;
    case MZ_SYNC_FLUSH:
        return Z_SYNC_FLUSH;
    case MZ_FULL_FLUSH:
        return Z_FULL_FLUSH;
    case MZ_FINISH:
        return Z_FINISH;
    default:
        // Not a zlib flush value here; run refuses it before the stream is touched.
        return -1;
    }
}

// Our buffers go in, zlib runs, the counters come back.
void load(mz_stream* s)
{
    z_stream& z = s->state->z;
    z.next_in = const_cast<Bytef*>(s->next_in);
    z.avail_in = s->avail_in;
    z.next_out = s->next_out;
    z.avail_out = s->avail_out;
}

void store(mz_stream* s)
{
    const z_stream& z = s->state->z;
    // The totals need the old counts, so they come before the overwriting below: 100 bytes offered
    // and 30 left adds 70.
    s->total_in += static_cast<mz_ulong>(s->avail_in - z.avail_in);
    s->total_out += static_cast<mz_ulong>(s->avail_out - z.avail_out);
    s->next_in = z.next_in;
    s->avail_in = z.avail_in;
    s->next_out = z.next_out;
    s->avail_out = z.avail_out;
    s->msg = z.msg;
}

int start(mz_stream* s, bool deflating, int level)
{
    if (s == nullptr)
        return MZ_STREAM_ERROR;
    if (deflating && (level < 0 || level > 10))
        return MZ_PARAM_ERROR;
    // The parentheses zero the struct; with null zalloc and zfree, zlib uses its default
    // allocator.
    mz_internal_state* state = new (std::nothrow) mz_internal_state();
    if (state == nullptr)
        return MZ_MEM_ERROR;
    state->deflating = deflating;
    s->state = state;
    s->total_in = 0;
    s->total_out = 0;
    s->msg = nullptr;
    // Needs s->state set, and comes before inflateInit because zlib expects the input fields to be
    // filled by then.
    load(s);
    const int rc = deflating ? deflateInit(&state->z, level > 9 ? 9 : level) : inflateInit(&state->z);
    if (rc != Z_OK) {
        // Cleared so that a later end call finds nothing to release and succeeds.
        s->state = nullptr;
        delete state;
        return toMiniz(rc);
    }
    return MZ_OK;
}

int run(mz_stream* s, bool deflating, int flush)
{
    if (s == nullptr || s->state == nullptr || s->state->deflating != deflating)
        return MZ_STREAM_ERROR;
    const int zflush = toZlibFlush(flush);
    if (zflush < 0)
        return MZ_STREAM_ERROR;
    load(s);
    const int rc = deflating ? deflate(&s->state->z, zflush) : inflate(&s->state->z, zflush);
    store(s);
    return toMiniz(rc);
}

int finish(mz_stream* s, bool deflating)
{
    if (s == nullptr)
        return MZ_STREAM_ERROR;
    if (s->state == nullptr)
        return MZ_OK;
    // Ending in the wrong direction fails and keeps the state, which the matching call must still
    // release.
    if (s->state->deflating != deflating)
        return MZ_STREAM_ERROR;
    const int rc = deflating ? deflateEnd(&s->state->z) : inflateEnd(&s->state->z);
    delete s->state;
    s->state = nullptr;
    // A deflate ended before its stream was finished reports a data error; ending is still done.
    return rc == Z_DATA_ERROR ? MZ_OK : toMiniz(rc);
}

} // namespace

int mz_deflateInit(mz_streamp stream, int level)
{
    return start(stream, true, level);
}
int mz_deflate(mz_streamp stream, int flush)
{
    return run(stream, true, flush);
}
int mz_deflateEnd(mz_streamp stream)
{
    return finish(stream, true);
}
int mz_inflateInit(mz_streamp stream)
{
    return start(stream, false, 0);
}
int mz_inflate(mz_streamp stream, int flush)
{
    return run(stream, false, flush);
}
int mz_inflateEnd(mz_streamp stream)
{
    return finish(stream, false);
}
