// File calls of the file-system wrapper: streams, sizes, files, copies, the hook table.
#include "fsw/fsw_internal.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace fsw_detail;

namespace {

extern "C" {
FSW_ER dummyNotifyCallback(void)
{
    return 0;
}
FSW_ER dummyPreFuncWithPath(s32* flag, const char*)
{
    *flag = 0;
    return 0;
}
FSW_ER dummyPostFuncWithPath(const char*)
{
    return 0;
}
FSW_ER dummyPreFuncWithPath2(s32* flag, const char*, const char*)
{
    *flag = 0;
    return 0;
}
FSW_ER dummyPostFuncWithPath2(const char*, const char*)
{
    return 0;
}
FSW_ER dummyPreFuncWithHandle(s32* flag, FSW_HANDLE*)
{
    *flag = 0;
    return 0;
}
FSW_ER dummyPostFuncWithHandle(FSW_HANDLE*)
{
    return 0;
}
FSW_ER dummyPreFuncWithPathAndFINDENTRY(s32* flag, const char*, FSW_FINDENTRY*)
{
    *flag = 0;
    return 0;
}
FSW_ER dummyPostFuncWithPathAndFINDENTRY(const char*, FSW_FINDENTRY*)
{
    return 0;
}
FSW_ER dummyPreFuncWithFINDENTRY(s32* flag, FSW_FINDENTRY*)
{
    *flag = 0;
    return 0;
}
FSW_ER dummyPostFuncWithFINDENTRY(FSW_FINDENTRY*)
{
    return 0;
}
FSW_ER dummyPreFuncWithPathAndDIR(s32* flag, const char*, FSW_DIR_HANDLE)
{
    *flag = 0;
    return 0;
}
FSW_ER dummyPostFuncWithPathAndDIR(const char*, FSW_DIR_HANDLE)
{
    return 0;
}
FSW_ER dummyPreFuncWithDIR(s32* flag, FSW_DIR_HANDLE)
{
    *flag = 0;
    return 0;
}
FSW_ER dummyPostFuncWithDIR(FSW_DIR_HANDLE)
{
    return 0;
}
} // extern "C"

// A stream mode with the open(2) flags that make it.
struct OpenMode {
    const char* stream; // null when the flags name no mode
    int access;
};

// The open mode for a set of flags.
OpenMode openMode(u32 flags)
{
    const OpenMode readWriteCreate = {"w+", O_RDWR | O_CREAT | O_TRUNC};
    const u32 readWrite = FSW_OPEN_READ | FSW_OPEN_WRITE;
    if (flags == 0) {
        return readWriteCreate;
    }
    if ((flags & readWrite) == readWrite) {
        if (flags & FSW_OPEN_CREATE) {
            return readWriteCreate;
        }
        if (flags & FSW_OPEN_APPEND) {
            return {"a+", O_RDWR | O_CREAT | O_APPEND};
        }
        return (flags & FSW_OPEN_UPDATE) ? OpenMode{"r+", O_RDWR} : OpenMode{nullptr, 0};
    }
    if (flags & FSW_OPEN_WRITE) {
        if (flags & FSW_OPEN_CREATE) {
            return {"w", O_WRONLY | O_CREAT | O_TRUNC};
        }
        return (flags & FSW_OPEN_APPEND) ? OpenMode{"a", O_WRONLY | O_CREAT | O_APPEND} : OpenMode{nullptr, 0};
    }
    return (flags & FSW_OPEN_READ) ? OpenMode{"r", O_RDONLY} : OpenMode{nullptr, 0};
}

// Why a file of this kind is not opened in this mode, as an error number; 0 when it is. A read-only
// open is for files from outside (projects, archives, firmware): a regular file only, never a
// device's endless stream. No mode takes a FIFO, which takes writes only while a reader keeps up
// and gives reads only while a writer does; a device stays writable (a log sent to /dev/null).
int refusalOf(const struct stat& info, int access)
{
    if (S_ISDIR(info.st_mode)) {
        return EISDIR;
    }
    if (S_ISFIFO(info.st_mode) || S_ISSOCK(info.st_mode)) {
        return ENXIO;
    }
    return (access & O_ACCMODE) == O_RDONLY && !S_ISREG(info.st_mode) ? ENXIO : 0;
}

// Opens path as a stream of the mode without ever waiting: open(2) of a FIFO would wait for its
// other end (for ever, on the caller's thread), so the open starts non-blocking, the kind is
// checked on what was opened and the stream then blocks as usual. Null with errno on failure.
FILE* openStream(const char* path, const OpenMode& mode)
{
    const int fd = ::open(path, mode.access | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0666);
    if (fd < 0) {
        return nullptr;
    }
    struct stat info;
    int error = fstat(fd, &info) == 0 ? refusalOf(info, mode.access) : errno;
    if (error == 0) {
        const int flags = fcntl(fd, F_GETFL);
        error = flags >= 0 && fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) == 0 ? 0 : errno;
    }
    FILE* stream = error == 0 ? fdopen(fd, mode.stream) : nullptr;
    if (!stream) {
        error = error != 0 ? error : errno;
        ::close(fd);
        errno = error;
    }
    return stream;
}

FILE* streamOf(FSW_HANDLE handle)
{
    return reinterpret_cast<FILE*>(handle);
}

bool openHandle(const FSW_HANDLE* handle)
{
    return handle && *handle != FSW_INVALID_HANDLE;
}

const size_t kCopyChunk = 256;

// Positions pass between fsw's 64-bit words and the system's offsets unchanged.
static_assert(sizeof(off_t) == sizeof(s64), "file offsets are 64-bit");

// An operation on an open stream between the hooks. The handle is read again after the pre hook,
// which may replace it; a handle that is no longer open is refused.
template <typename Pre, typename Post, typename Body>
FSW_ER streamBetweenHooks(Pre pre, Post post, FSW_HANDLE* handle, Body body)
{
    s32 flag;
    runPre(pre, &flag, handle);
    FSW_ER result = FSW_E_INVAL;
    if (openHandle(handle)) {
        errno = 0;
        result = body(streamOf(*handle));
    }
    runPost(post, flag, handle);
    return result;
}

} // namespace

namespace fsw_detail {

const char* const kSourcePath = "fsw/fsw_api_posix";

T_FSW_CALLBACK gl_callbackObj = {
    {dummyNotifyCallback, dummyNotifyCallback, dummyNotifyCallback, dummyNotifyCallback, dummyNotifyCallback,
     dummyNotifyCallback, dummyNotifyCallback},
    dummyPreFuncWithPath,
    dummyPostFuncWithHandle, // open
    dummyPreFuncWithHandle,
    dummyPostFuncWithHandle, // close
    dummyPreFuncWithHandle,
    dummyPostFuncWithHandle, // read
    dummyPreFuncWithHandle,
    dummyPostFuncWithHandle, // write
    dummyPreFuncWithHandle,
    dummyPostFuncWithHandle, // seek
    dummyPreFuncWithHandle,
    dummyPostFuncWithHandle, // tell
    dummyPreFuncWithPath,
    dummyPostFuncWithPath, // getSize
    dummyPreFuncWithPath,
    dummyPostFuncWithPath, // getTimeStamp
    dummyPreFuncWithPath,
    dummyPostFuncWithPath, // setTimeStamp
    dummyPreFuncWithPath,
    dummyPostFuncWithPath, // getDateTime
    dummyPreFuncWithPath,
    dummyPostFuncWithPath, // setDateTime
    dummyPreFuncWithPath,
    dummyPostFuncWithPath, // getAttribute
    dummyPreFuncWithPath,
    dummyPostFuncWithPath, // setAttribute
    dummyPreFuncWithPath,
    dummyPostFuncWithPath, // makeFile
    dummyPreFuncWithPath,
    dummyPostFuncWithPath, // removeFile
    dummyPreFuncWithPath2,
    dummyPostFuncWithPath2, // rename
    dummyPreFuncWithPath2,
    dummyPostFuncWithPath2, // copy
    dummyPreFuncWithPath,
    dummyPostFuncWithPath, // makeDir
    dummyPreFuncWithPath2,
    dummyPostFuncWithPath2, // copyDir
    dummyPreFuncWithPath,
    dummyPostFuncWithPath, // removeDir
    dummyPreFuncWithPathAndFINDENTRY,
    dummyPostFuncWithPathAndFINDENTRY, // findFirst
    dummyPreFuncWithFINDENTRY,
    dummyPostFuncWithFINDENTRY, // findNext
    dummyPreFuncWithFINDENTRY,
    dummyPostFuncWithFINDENTRY, // closeFindEntry
    dummyPreFuncWithPathAndDIR,
    dummyPostFuncWithPathAndDIR, // openDir
    dummyPreFuncWithDIR,
    dummyPostFuncWithDIR, // readDirSize
    dummyPreFuncWithDIR,
    dummyPostFuncWithDIR, // readDir
    dummyPreFuncWithDIR,
    dummyPostFuncWithDIR, // closeDir
    dummyPreFuncWithPath,
    dummyPostFuncWithPath, // format
};

FSW_ER statusFromErrno(int error)
{
    switch (error) {
    case 0:
        return FSW_OK;
    case ENOENT:
        return FSW_E_NOENT;
    case EEXIST:
        return FSW_E_EXIST;
    case ENOTDIR:
    case EISDIR:
    case ELOOP:
    case ESTALE:
        return FSW_E_NOTDIR;
    case ETXTBSY:
    case ENOTEMPTY:
        return FSW_E_BUSY;
    case ENAMETOOLONG:
        return FSW_E_NAMETOOLONG;
    case EFBIG:
        return FSW_E_FBIG;
    case EMFILE:
        return FSW_E_MFILE;
    case EDQUOT:
        return FSW_E_DQUOT;
    case ENOTSUP:
        return FSW_E_NOTSUP;
    case EIO:
        return FSW_E_IO;
    case ENOMEM:
        return FSW_E_NOMEM;
    case EINVAL:
        return FSW_E_INVAL;
    default:
        return FSW_E_OTHER;
    }
}

FSW_ER lastErrorStatus()
{
    return statusFromErrno(errno);
}

JoinedPath::JoinedPath(const char* directory, const char* name)
{
    size_t directoryLength = std::strlen(directory);
    size_t nameLength = std::strlen(name);
    text_ = static_cast<char*>(std::malloc(directoryLength + nameLength + 2));
    if (text_) {
        std::memcpy(text_, directory, directoryLength);
        text_[directoryLength] = '/';
        std::memcpy(text_ + directoryLength + 1, name, nameLength + 1);
    }
}

JoinedPath::~JoinedPath()
{
    std::free(text_);
}

} // namespace fsw_detail

extern "C" {

FSW_ER fsw_open(FSW_HANDLE* out, const char* path, u32 flags)
{
    if (!out || !path) {
        return FSW_E_INVAL;
    }
    const OpenMode mode = openMode(flags);
    if (!mode.stream) {
        return FSW_E_NOTSUP;
    }
    s32 flag;
    runPre(gl_callbackObj.openPre, &flag, path);
    errno = 0;
    FILE* stream = openStream(path, mode);
    FSW_ER result = FSW_OK;
    if (stream) {
        *out = reinterpret_cast<FSW_HANDLE>(stream);
    } else {
        *out = FSW_INVALID_HANDLE;
        result = lastErrorStatus();
    }
    runPost(gl_callbackObj.openPost, flag, stream ? out : nullptr);
    return result;
}

FSW_ER fsw_close(FSW_HANDLE* handle)
{
    if (!openHandle(handle)) {
        return FSW_E_INVAL;
    }
    return streamBetweenHooks(gl_callbackObj.closePre, gl_callbackObj.closePost, handle,
                              [](FILE* stream) { return std::fclose(stream) == 0 ? FSW_OK : lastErrorStatus(); });
}

FSW_ER fsw_read(void* buf, u32* got, u32 len, FSW_HANDLE* handle)
{
    if (!buf || !got || !openHandle(handle)) {
        return FSW_E_INVAL;
    }
    return streamBetweenHooks(gl_callbackObj.readPre, gl_callbackObj.readPost, handle, [buf, got, len](FILE* stream) {
        size_t count = std::fread(buf, 1, len, stream);
        if (count == len) {
            *got = len;
            return FSW_OK;
        }
        if (std::feof(stream)) {
            *got = static_cast<u32>(count);
            return FSW_END_OF_FILE;
        }
        return lastErrorStatus();
    });
}

FSW_ER fsw_write(const void* data, u32* put, u32 len, FSW_HANDLE* handle)
{
    if (!data || !put || !openHandle(handle)) {
        return FSW_E_INVAL;
    }
    return streamBetweenHooks(gl_callbackObj.writePre, gl_callbackObj.writePost, handle,
                              [data, put, len](FILE* stream) {
                                  if (std::fwrite(data, 1, len, stream) != len) {
                                      return lastErrorStatus();
                                  }
                                  *put = len;
                                  return FSW_OK;
                              });
}

FSW_ER fsw_seek(s64 offset, u32 origin, FSW_HANDLE* handle)
{
    static const int kWhence[] = {SEEK_SET, SEEK_CUR, SEEK_END};
    if (origin > 2 || !openHandle(handle)) {
        return FSW_E_INVAL;
    }
    return streamBetweenHooks(gl_callbackObj.seekPre, gl_callbackObj.seekPost, handle, [offset, origin](FILE* stream) {
        return fseeko(stream, static_cast<off_t>(offset), kWhence[origin]) == 0 ? FSW_OK : lastErrorStatus();
    });
}

FSW_ER fsw_tell(s64* pos, FSW_HANDLE* handle)
{
    if (!pos || !openHandle(handle)) {
        return FSW_E_INVAL;
    }
    return streamBetweenHooks(gl_callbackObj.tellPre, gl_callbackObj.tellPost, handle, [pos](FILE* stream) {
        off_t position = ftello(stream);
        if (position < 0) {
            *pos = 0;
            return lastErrorStatus();
        }
        *pos = static_cast<s64>(position);
        return FSW_OK;
    });
}

FSW_ER fsw_getSize(u64* size, const char* path)
{
    if (!size) {
        return FSW_E_INVAL;
    }
    *size = 0;
    if (!path) {
        return FSW_E_INVAL;
    }
    return statBetweenHooks(gl_callbackObj.getSizePre, gl_callbackObj.getSizePost, path,
                            [size](const struct stat& info) {
                                *size = static_cast<u64>(info.st_size);
                                return FSW_OK;
                            });
}

FSW_ER fsw_makeFile(const char* path)
{
    if (!path) {
        return FSW_E_INVAL;
    }
    FSW_HANDLE handle = FSW_INVALID_HANDLE;
    FSW_ER opened = fsw_open(&handle, path, FSW_OPEN_WRITE | FSW_OPEN_APPEND);
    if (opened != FSW_OK) {
        return opened;
    }
    return fsw_close(&handle);
}

FSW_ER fsw_removeFile(const char* path)
{
    if (!path) {
        return FSW_E_INVAL;
    }
    return callBetweenHooks(
        gl_callbackObj.removeFilePre, gl_callbackObj.removeFilePost, [path] { return std::remove(path); }, path);
}

FSW_ER fsw_rename(const char* from, const char* to)
{
    if (!from || !to) {
        return FSW_E_INVAL;
    }
    return callBetweenHooks(
        gl_callbackObj.renamePre, gl_callbackObj.renamePost, [from, to] { return std::rename(from, to); }, from, to);
}

FSW_ER fsw_copy(const char* src, const char* dst)
{
    if (!src || !dst) {
        return FSW_E_INVAL;
    }
    s32 flag;
    runPre(gl_callbackObj.copyPre, &flag, src, dst);
    FSW_ER result = FSW_OK;
    FILE* in = openStream(src, openMode(FSW_OPEN_READ));
    FILE* out = in ? openStream(dst, openMode(FSW_OPEN_WRITE | FSW_OPEN_CREATE)) : nullptr;
    if (!in || !out) {
        result = FSW_E_NOENT;
    } else {
        char chunk[kCopyChunk];
        for (;;) {
            size_t got = std::fread(chunk, 1, sizeof chunk, in);
            if (got == 0) {
                result = std::feof(in) ? FSW_OK : FSW_E_OTHER;
                break;
            }
            // A short write loses data: it fails the copy, as a failed write does.
            if (std::fwrite(chunk, 1, got, out) != got) {
                result = FSW_E_OTHER;
                break;
            }
        }
    }
    if (out && std::fclose(out) != 0 && result == FSW_OK) {
        result = FSW_E_OTHER; // the last data could not be flushed
    }
    if (in) {
        std::fclose(in);
    }
    runPost(gl_callbackObj.copyPost, flag, src, dst);
    return result;
}

FSW_ER fsw_format(const char* path)
{
    s32 flag;
    runPre(gl_callbackObj.formatPre, &flag, path);
    runPost(gl_callbackObj.formatPost, flag, path);
    return FSW_E_OTHER;
}

FSW_ER fsw_setCallback(const void* table)
{
    if (!table) {
        return FSW_E_INVAL;
    }
    std::memcpy(&gl_callbackObj, table, sizeof gl_callbackObj);
    return FSW_OK;
}

FSW_ER fsw_sync(void)
{
    // The sync call itself rather than "/bin/sync" through a shell: the same effect without a
    // child process forked from a threaded program.
    sync();
    return FSW_OK;
}

} // extern "C"
