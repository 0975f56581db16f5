// Piecewise reading of a file block's contents straight from the archive file.
#include "FileCache/fcache_MBDFFileBlock.h"

#include "FileCache/fcache_BinaryAccessor.h"
#include "FileCache/fcache_FileAccessor.h"
#include "FileCache/fcache_Hooks.h"
#include "FileCache/fcache_Status.h"
#include "FileCache/fcache_StreamHandle.h"

#include <new>

namespace FILECACHE {

namespace {

const char* const kSource = "FileCache/fcache_MBDFFileBlock";

// Refills the handle's input with stored bytes not read yet; *code is the read's own code.
u32 refill(StreamHandle& handle, const FileAccessor& archive, u32* code)
{
    // This counts stored bytes fetched from the archive, not bytes handed out, and never includes
    // the padding.
    const u32 left = handle.m_dataSize - handle.m_consumed;
    const u32 room = handle.m_input.size();
    const u32 want = left < room ? left : room;
    u32 got = 0;
    *code = archive.read(handle.m_input.data(), want, &got);
    if (klib_failed(*code))
        return FCACHE_E_FILE;
    handle.m_consumed += got;
    handle.m_stream.next_in = handle.m_input.data();
    handle.m_stream.avail_in = got;
    // A read that succeeds with no bytes is made an error: streamReadFile would otherwise ask for
    // more input forever, since m_consumed would stay below m_dataSize.
    return got == 0 ? FCACHE_E_INVALID_DATA : FCACHE_OK;
}

} // namespace

// Only a valid file (not a folder) can be streamed.
u32 MBDFFileBlock::streamable(int line) const
{
    if (!isValid()) {
        fcacheDebugBreak(kSource, static_cast<u32>(line));
        return FCACHE_E_INVALID_BLOCK;
    }
    return isDir() ? FCACHE_E_FILE : FCACHE_OK;
}

u32 MBDFFileBlock::streamOpenFile(StreamHandle** handle, const FileAccessor& archive)
{
    // The caller's pointer must be null on entry, so an open handle is not overwritten and lost;
    // it is set only on success.
    if (handle == nullptr || *handle != nullptr)
        return FCACHE_E_BAD_ARGUMENT;
    const u32 usable = streamable(__LINE__);
    if (usable != FCACHE_OK)
        return usable;
    // Caching is asked for only if the block already holds its data, so opening a stream need not
    // pull the whole file into memory.
    const u32 rc = readFromFile(archive, data() != nullptr);
    if (klib_failed(rc))
        return rc;
    StreamHandle* made = new (std::nothrow) StreamHandle();
    if (made == nullptr || made->m_input.data() == nullptr) {
        delete made;
        return FCACHE_E_NO_MEMORY;
    }
    made->m_block = this;
    made->m_dataSize = static_cast<u32>(dataSize());
    const u64 padded = dataSize(true);
    // The block has been read past its padded data, so going back by that size puts the archive at
    // the first stored byte, where streamReadFile starts.
    const u32 back = archive.seek(FileAccessor::ORIGIN_CURRENT, -static_cast<s64>(padded));
    if (klib_failed(back)) {
        delete made;
        return back;
    }
    if (isCompressed() && mz_inflateInit(&made->m_stream) != MZ_OK) {
        (void)archive.seek(FileAccessor::ORIGIN_CURRENT, static_cast<s64>(padded)); // failing anyway
        delete made;
        return FCACHE_E_INVALID_DATA;
    }
    *handle = made;
    return FCACHE_OK;
}

// Reads carry on from the archive's current position without seeking, so nothing else may move it
// between open and close. A failing call leaves *got unset.
u32 MBDFFileBlock::streamReadFile(void* buffer, u32* got, u32 length, const FileAccessor& archive, StreamHandle* handle)
{
    if (buffer == nullptr || got == nullptr || handle == nullptr || handle->m_block != this)
        return FCACHE_E_BAD_ARGUMENT;
    const u32 usable = streamable(__LINE__);
    if (usable != FCACHE_OK)
        return usable;
    u8* out = static_cast<u8*>(buffer);
    u32 code = FCACHE_OK;
    if (!isCompressed()) {
        // Reading stops at the end of the data: with 10 stored bytes and a length of 4, full reads
        // give 4, 4, 2 and then 0 bytes, the last still a success.
        const u32 left = handle->m_dataSize - handle->m_consumed;
        const u32 want = length < left ? length : left;
        u32 read = 0;
        if (want > 0) {
            code = archive.read(out, want, &read);
            if (klib_failed(code))
                return FCACHE_E_FILE;
            BinaryAccessor::unscrambleData(out, read, scrambleMask());
            handle->m_consumed += read;
        }
        *got = read;
        return code;
    }

    // An empty file stored compressed has no data at all, not even an empty stream: it reads as
    // nothing, as it exports.
    if (handle->m_dataSize == 0) {
        *got = 0;
        return FCACHE_OK;
    }
    mz_stream& stream = handle->m_stream;
    u32 produced = 0;
    while (produced < length) {
        // Refilling overwrites the input buffer, so it waits until inflate has taken every byte of
        // the last piece.
        if (stream.avail_in == 0 && handle->m_consumed < handle->m_dataSize) {
            const u32 rc = refill(*handle, archive, &code);
            if (klib_failed(rc))
                return rc;
        }
        stream.next_out = out + produced;
        stream.avail_out = length - produced;
        const int status = mz_inflate(&stream, MZ_SYNC_FLUSH);
        const u32 made = (length - produced) - stream.avail_out;
        produced += made;
        if (status == MZ_STREAM_END)
            break;
        if (status != MZ_OK && status != MZ_BUF_ERROR)
            return FCACHE_E_INVALID_DATA;
        // Every stored byte is in and the stream wants more: it was cut short.
        if (made == 0 && stream.avail_in == 0 && handle->m_consumed >= handle->m_dataSize)
            return FCACHE_E_INVALID_DATA;
    }
    // The mask lies beneath the compression, so it comes off after inflating. It is the same for
    // every byte, so pieces of different sizes can be undone separately.
    BinaryAccessor::unscrambleData(out, produced, scrambleMask());
    *got = produced;
    return code;
}

u32 MBDFFileBlock::streamCloseFile(StreamHandle* handle, const FileAccessor& archive)
{
    if (handle == nullptr || handle->m_block != this)
        return FCACHE_E_BAD_ARGUMENT;
    const u32 usable = streamable(__LINE__);
    if (usable != FCACHE_OK)
        return usable;
    const u64 whole = BinaryAccessor::getAlignedSize64(handle->m_dataSize);
    u32 rc = FCACHE_OK;
    // Skips the bytes not fetched plus the padding, leaving the archive behind the block. Input
    // still waiting in the handle's buffer already counts as fetched.
    if (handle->m_consumed < whole) {
        const u64 rest = whole - handle->m_consumed;
        if (klib_failed(archive.seek(FileAccessor::ORIGIN_CURRENT, static_cast<s64>(rest))))
            rc = FCACHE_E_FILE;
    }
    // A stored file never started a stream, and ending it still succeeds. The first error is kept,
    // and the handle is freed whatever the result; the refusals above leave it with the caller.
    if (mz_inflateEnd(&handle->m_stream) != MZ_OK && rc == FCACHE_OK)
        rc = FCACHE_E_INVALID_DATA;
    delete handle;
    return rc;
}

} // namespace FILECACHE
