/*
 * Streams file contents to and from their stored form in chunks, so memory use does not grow with
 * the file. Storing masks the plain bytes and then optionally deflates them; restoring inflates
 * first and unmasks last, and that order must stay mirrored. Sources and sinks are interfaces, and
 * a failure from either ends the run with its code. Chunk buffers are reused, so a sink must be
 * done with the bytes when put() returns.
 */
#include "FileCache/fcache_FileBlockCodec.h"

#include "FileCache/fcache_BinaryAccessor.h"
#include "FileCache/fcache_FileAccessor.h"
#include "FileCache/fcache_Miniz.h"
#include "FileCache/fcache_Status.h"
#include "KLIB/kbuffer.h"

#include <cstring>

namespace FILECACHE {

namespace {

// Ends a deflate or inflate on every way out.
class StreamGuard {
public:
    // Build it only after a successful init, and declare it after the stream so that it is
    // destroyed first.
    StreamGuard(mz_stream& stream, bool deflating) : m_stream(stream), m_deflating(deflating) {}
    ~StreamGuard() { end(); }
    // The success paths call this for its result and the destructor calls it again; miniz clears
    // the stream's state on the first call, so the second frees nothing.
    int end() { return m_deflating ? mz_deflateEnd(&m_stream) : mz_inflateEnd(&m_stream); }

private:
    mz_stream& m_stream;
    bool m_deflating;
};

// One chunk of the source: *count bytes, *last when the end of the file was met.
u32 readChunk(const FileAccessor& source, u8* buffer, u32* count, bool* last)
{
    u32 got = 0;
    // A code of 1 is not a failure but the end of the file. A short read is taken as the end as
    // well.
    const u32 rc = source.read(buffer, FCACHE_CHUNK_SIZE, &got);
    if (klib_failed(rc))
        return FCACHE_E_FILE;
    *count = got;
    *last = rc == 1 || got < FCACHE_CHUNK_SIZE;
    return FCACHE_OK;
}

u32 storeScrambled(const FileAccessor& source, u8 mask, IChunkSink& sink, u64* stored, u8* in)
{
    bool last = false;
    while (!last) {
        u32 count = 0;
        const u32 rc = readChunk(source, in, &count, &last);
        if (klib_failed(rc))
            return rc;
        // A file whose length is an exact multiple of the chunk size may show its end only through
        // one more, empty read.
        if (count == 0)
            break;
        BinaryAccessor::scrambleData(in, count, mask);
        const u32 put = sink.put(in, count);
        if (klib_failed(put))
            return put;
        *stored += count;
    }
    return FCACHE_OK;
}

u32 storeDeflated(const FileAccessor& source, u32 level, u8 mask, IChunkSink& sink, u64* stored, u8* in, u8* out)
{
    mz_stream stream;
    // Zeroed allocator fields make miniz use its default allocation functions.
    std::memset(&stream, 0, sizeof(stream));
    if (mz_deflateInit(&stream, static_cast<int>(level)) != MZ_OK)
        return FCACHE_E_INVALID_DATA;
    StreamGuard guard(stream, true);
    bool last = false;
    int status = MZ_OK;
    while (status != MZ_STREAM_END) {
        // New input is read only when the old is used up, because next_in still points into the
        // same buffer. One input chunk may take several turns to drain.
        if (stream.avail_in == 0 && !last) {
            u32 count = 0;
            const u32 rc = readChunk(source, in, &count, &last);
            if (klib_failed(rc))
                return rc;
            // Masking happens once per chunk, right after reading; doing it per deflate call would
            // flip the waiting bytes back.
            if (count > 0)
                BinaryAccessor::scrambleData(in, count, mask);
            stream.next_in = in;
            stream.avail_in = count;
        }
        stream.next_out = out;
        stream.avail_out = FCACHE_CHUNK_SIZE;
        // MZ_FINISH is repeated until MZ_STREAM_END, since the tail may need more than one output
        // chunk. An empty source also gets here and yields a valid, non-empty stream.
        status = mz_deflate(&stream, last ? MZ_FINISH : MZ_NO_FLUSH);
        // MZ_BUF_ERROR only says that this call could make no progress; the next turn brings fresh
        // output space and, if any is left, input.
        if (status != MZ_OK && status != MZ_STREAM_END && status != MZ_BUF_ERROR)
            return FCACHE_E_INVALID_DATA;
        const u32 produced = FCACHE_CHUNK_SIZE - stream.avail_out;
        if (produced > 0) {
            const u32 put = sink.put(out, produced);
            if (klib_failed(put))
                return put;
            *stored += produced;
        }
    }
    return guard.end() == MZ_OK ? FCACHE_OK : FCACHE_E_INVALID_DATA;
}

u32 restoreStored(IChunkSource& input, u8 mask, IChunkSink& sink, u8* scratch)
{
    for (;;) {
        const u8* bytes = nullptr;
        u32 count = 0;
        const u32 rc = input.next(&bytes, &count);
        if (klib_failed(rc))
            return rc;
        // An empty chunk is the source's end mark.
        if (count == 0)
            return FCACHE_OK;
        // The stored bytes stay as they are; the plain bytes go through the scratch chunk.
        while (count > 0) {
            // Source chunks may be larger than the scratch buffer: one of FCACHE_CHUNK_SIZE + 10
            // bytes goes out as a full piece and then 10 bytes.
            const u32 piece = count < FCACHE_CHUNK_SIZE ? count : FCACHE_CHUNK_SIZE;
            std::memcpy(scratch, bytes, piece);
            BinaryAccessor::unscrambleData(scratch, piece, mask);
            const u32 put = sink.put(scratch, piece);
            if (klib_failed(put))
                return put;
            bytes += piece;
            count -= piece;
        }
    }
}

u32 restoreInflated(IChunkSource& input, u8 mask, IChunkSink& sink, u8* out)
{
    mz_stream stream;
    std::memset(&stream, 0, sizeof(stream));
    if (mz_inflateInit(&stream) != MZ_OK)
        return FCACHE_E_INVALID_DATA;
    StreamGuard guard(stream, false);
    bool inputLeft = true;
    int status = MZ_OK;
    while (status != MZ_STREAM_END) {
        // The stream reads straight from the source's memory, so those bytes must stay valid until
        // next() is called again.
        if (stream.avail_in == 0 && inputLeft) {
            const u8* bytes = nullptr;
            u32 count = 0;
            const u32 rc = input.next(&bytes, &count);
            if (klib_failed(rc))
                return rc;
            inputLeft = count > 0;
            stream.next_in = bytes;
            stream.avail_in = count;
        }
        stream.next_out = out;
        stream.avail_out = FCACHE_CHUNK_SIZE;
        status = mz_inflate(&stream, MZ_SYNC_FLUSH);
        // The whole output chunk was offered, so what is no longer available is what this call
        // produced.
        const u32 produced = FCACHE_CHUNK_SIZE - stream.avail_out;
        if (status != MZ_OK && status != MZ_STREAM_END && status != MZ_BUF_ERROR)
            return FCACHE_E_INVALID_DATA;
        // No input left and nothing more to come out: the stream was cut short.
        if (status != MZ_STREAM_END && !inputLeft && stream.avail_in == 0 && produced == 0)
            return FCACHE_E_INVALID_DATA;
        if (produced > 0) {
            BinaryAccessor::unscrambleData(out, produced, mask);
            // Bytes reach the sink before the end of the stream has been verified, so after an
            // error the caller must discard what was already put.
            const u32 put = sink.put(out, produced);
            if (klib_failed(put))
                return put;
        }
    }
    return guard.end() == MZ_OK ? FCACHE_OK : FCACHE_E_INVALID_DATA;
}

} // namespace

// stored counts the bytes the sink accepted, after compression if there is any. On failure it
// holds the amount put so far.
u32 fcacheStoreFile(const FileAccessor& source, u32 level, u8 mask, IChunkSink& sink, u64* stored)
{
    *stored = 0;
    KLIB::KBuffer<unsigned char> in(0, "fcache_in", FCACHE_CHUNK_SIZE);
    if (in.data() == nullptr)
        return FCACHE_E_NO_MEMORY;
    // Level 0 stores the masked bytes without a deflate stream, so the reader must be told through
    // compressed which form it has. This path masks in place and needs no second buffer.
    if (level == 0)
        return storeScrambled(source, mask, sink, stored, in.data());
    KLIB::KBuffer<unsigned char> out(0, "fcache_out", FCACHE_CHUNK_SIZE);
    if (out.data() == nullptr)
        return FCACHE_E_NO_MEMORY;
    return storeDeflated(source, level, mask, sink, stored, in.data(), out.data());
}

u32 fcacheRestoreData(IChunkSource& input, bool compressed, u8 mask, IChunkSink& sink)
{
    // One buffer serves both paths: as inflate output or as the scratch copy for stored bytes.
    KLIB::KBuffer<unsigned char> out(0, "fcache_out", FCACHE_CHUNK_SIZE);
    if (out.data() == nullptr)
        return FCACHE_E_NO_MEMORY;
    return compressed ? restoreInflated(input, mask, sink, out.data()) : restoreStored(input, mask, sink, out.data());
}

} // namespace FILECACHE
