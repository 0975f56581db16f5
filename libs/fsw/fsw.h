#pragma once
// File-system wrapper: plain functions over the C library and POSIX file calls. Every function
// returns an FSW_ER: 0 or more is success, a value with the top bit set a failure; system errors
// become the 0x8000xxxx codes below through one table. Around the system calls stand a pre and
// a post hook from a replaceable table (fsw_setCallback), so that a host can watch file activity.
#include "KLIB/ktypes.h"

#include <cstdint>

typedef s32 FSW_ER;

// An open C stream, or FSW_INVALID_HANDLE. fsw_close does not reset it.
typedef intptr_t FSW_HANDLE;
const FSW_HANDLE FSW_INVALID_HANDLE = -1;

// A heap cell of one word holding a directory stream (made by fsw_openDir, freed by fsw_closeDir).
typedef void** FSW_DIR_HANDLE;

// The directory stream of a find sequence; null when closed.
typedef void* FSW_FINDENTRY;

struct T_FSW_DATETIME {
    u16 year;  // full year
    u8 month;  // 1..12
    u8 day;    // day of month
    u8 hour;   // 0..23
    u8 minute; // 0..59
    u8 second; // 0..61
};

const FSW_ER FSW_OK = 0;
const FSW_ER FSW_END_OF_FILE = 1; // fsw_read: fewer bytes than asked, end of file reached
const FSW_ER FSW_E_NOENT = static_cast<FSW_ER>(0x80000001u);
const FSW_ER FSW_E_EXIST = static_cast<FSW_ER>(0x80000002u);
const FSW_ER FSW_E_NOTDIR = static_cast<FSW_ER>(0x80000003u);  // also EISDIR, ELOOP, ESTALE
const FSW_ER FSW_E_DIRWALK = static_cast<FSW_ER>(0x80000004u); // directory creation, copy, removal
const FSW_ER FSW_E_BUSY = static_cast<FSW_ER>(0x80000005u);    // ETXTBSY, ENOTEMPTY
const FSW_ER FSW_E_NAMETOOLONG = static_cast<FSW_ER>(0x80000010u);
const FSW_ER FSW_E_FBIG = static_cast<FSW_ER>(0x80000012u);
const FSW_ER FSW_E_MFILE = static_cast<FSW_ER>(0x80000013u);
const FSW_ER FSW_E_DQUOT = static_cast<FSW_ER>(0x80000014u);
const FSW_ER FSW_E_NOTSUP = static_cast<FSW_ER>(0x80000100u); // also open flags without a mode
const FSW_ER FSW_E_IO = static_cast<FSW_ER>(0x80001000u);
const FSW_ER FSW_E_NOMEM = static_cast<FSW_ER>(0x80001001u);
const FSW_ER FSW_E_INVAL = static_cast<FSW_ER>(0x8000f000u); // also NULL arguments, bad handles
const FSW_ER FSW_E_OTHER = static_cast<FSW_ER>(0x8000ffffu); // EACCES, EPERM, ENOSPC, ...

// Open flags of fsw_open.
const u32 FSW_OPEN_READ = 0x01;
const u32 FSW_OPEN_WRITE = 0x02;
const u32 FSW_OPEN_UPDATE = 0x10; // open existing for update
const u32 FSW_OPEN_APPEND = 0x20;
const u32 FSW_OPEN_CREATE = 0x40; // create or truncate

// Attribute word of fsw_getAttribute / fsw_setAttribute.
const u32 FSW_ATTR_FILE = 0x00000001;
const u32 FSW_ATTR_READONLY = 0x00000002;
const u32 FSW_ATTR_HIDDEN = 0x00000008; // accepted, never reported
const u32 FSW_ATTR_EXECUTABLE = 0x00000040;
const u32 FSW_ATTR_DIRECTORY = 0x00000080;
const u32 FSW_ATTR_OTHERS_EXEC = 0x00010000;
const u32 FSW_ATTR_OTHERS_WRITE = 0x00020000;
const u32 FSW_ATTR_OTHERS_READ = 0x00040000;
const u32 FSW_ATTR_GROUP_EXEC = 0x00100000;
const u32 FSW_ATTR_GROUP_WRITE = 0x00200000;
const u32 FSW_ATTR_GROUP_READ = 0x00400000;
const u32 FSW_ATTR_OWNER_EXEC = 0x01000000;
const u32 FSW_ATTR_OWNER_WRITE = 0x02000000;
const u32 FSW_ATTR_OWNER_READ = 0x04000000;
const u32 FSW_ATTR_PERMISSIONS = 0x07770000;

const u32 FSW_DIR_NAME_SIZE = 256; // the name buffer size fsw_readDirSize reports

// Hooks. A pre hook receives a flag that the operation has set to 0; the post hook runs only when
// the pre hook left it non-zero. Results of hooks are ignored. A null slot is skipped.
extern "C" {
typedef FSW_ER (*FSW_NOTIFY_CALLBACK)(void);
typedef FSW_ER (*FSW_PRE_PATH)(s32* flag, const char* path);
typedef FSW_ER (*FSW_POST_PATH)(const char* path);
typedef FSW_ER (*FSW_PRE_PATH2)(s32* flag, const char* first, const char* second);
typedef FSW_ER (*FSW_POST_PATH2)(const char* first, const char* second);
typedef FSW_ER (*FSW_PRE_HANDLE)(s32* flag, FSW_HANDLE* handle);
typedef FSW_ER (*FSW_POST_HANDLE)(FSW_HANDLE* handle);
typedef FSW_ER (*FSW_PRE_PATH_FINDENTRY)(s32* flag, const char* path, FSW_FINDENTRY* entry);
typedef FSW_ER (*FSW_POST_PATH_FINDENTRY)(const char* path, FSW_FINDENTRY* entry);
typedef FSW_ER (*FSW_PRE_FINDENTRY)(s32* flag, FSW_FINDENTRY* entry);
typedef FSW_ER (*FSW_POST_FINDENTRY)(FSW_FINDENTRY* entry);
typedef FSW_ER (*FSW_PRE_PATH_DIR)(s32* flag, const char* path, FSW_DIR_HANDLE cell);
typedef FSW_ER (*FSW_POST_PATH_DIR)(const char* path, FSW_DIR_HANDLE handle);
typedef FSW_ER (*FSW_PRE_DIR)(s32* flag, FSW_DIR_HANDLE handle);
typedef FSW_ER (*FSW_POST_DIR)(FSW_DIR_HANDLE handle);
}

// The 63 hook slots, in table order.
struct T_FSW_CALLBACK {
    FSW_NOTIFY_CALLBACK notify[7]; // not called by any fsw operation
    FSW_PRE_PATH openPre;
    FSW_POST_HANDLE openPost; // handle pointer, or null when the open failed
    FSW_PRE_HANDLE closePre;
    FSW_POST_HANDLE closePost;
    FSW_PRE_HANDLE readPre;
    FSW_POST_HANDLE readPost;
    FSW_PRE_HANDLE writePre;
    FSW_POST_HANDLE writePost;
    FSW_PRE_HANDLE seekPre;
    FSW_POST_HANDLE seekPost;
    FSW_PRE_HANDLE tellPre;
    FSW_POST_HANDLE tellPost;
    FSW_PRE_PATH getSizePre;
    FSW_POST_PATH getSizePost;
    FSW_PRE_PATH getTimeStampPre;
    FSW_POST_PATH getTimeStampPost;
    FSW_PRE_PATH setTimeStampPre;
    FSW_POST_PATH setTimeStampPost;
    FSW_PRE_PATH getDateTimePre;
    FSW_POST_PATH getDateTimePost;
    FSW_PRE_PATH setDateTimePre;
    FSW_POST_PATH setDateTimePost;
    FSW_PRE_PATH getAttributePre;
    FSW_POST_PATH getAttributePost;
    FSW_PRE_PATH setAttributePre;
    FSW_POST_PATH setAttributePost;
    FSW_PRE_PATH makeFilePre;   // reserved: fsw_makeFile goes through the open and close hooks
    FSW_POST_PATH makeFilePost; // reserved
    FSW_PRE_PATH removeFilePre;
    FSW_POST_PATH removeFilePost;
    FSW_PRE_PATH2 renamePre;
    FSW_POST_PATH2 renamePost;
    FSW_PRE_PATH2 copyPre;
    FSW_POST_PATH2 copyPost;
    FSW_PRE_PATH makeDirPre;
    FSW_POST_PATH makeDirPost;
    FSW_PRE_PATH2 copyDirPre;
    FSW_POST_PATH2 copyDirPost;
    FSW_PRE_PATH removeDirPre;
    FSW_POST_PATH removeDirPost;
    FSW_PRE_PATH_FINDENTRY findFirstPre;
    FSW_POST_PATH_FINDENTRY findFirstPost; // find entry pointer, or null on failure
    FSW_PRE_FINDENTRY findNextPre;
    FSW_POST_FINDENTRY findNextPost;
    FSW_PRE_FINDENTRY closeFindEntryPre;
    FSW_POST_FINDENTRY closeFindEntryPost;
    FSW_PRE_PATH_DIR openDirPre;
    FSW_POST_PATH_DIR openDirPost; // the handle, or null on failure
    FSW_PRE_DIR readDirSizePre;    // reserved: fsw_readDirSize runs no hooks
    FSW_POST_DIR readDirSizePost;  // reserved
    FSW_PRE_DIR readDirPre;        // also each entry read by fsw_copyDir and fsw_removeDir
    FSW_POST_DIR readDirPost;
    FSW_PRE_DIR closeDirPre;
    FSW_POST_DIR closeDirPost;
    FSW_PRE_PATH formatPre;
    FSW_POST_PATH formatPost;
};

static_assert(sizeof(T_FSW_CALLBACK) == 63 * sizeof(void*), "the hook table has 63 slots");

extern "C" {

// Never waits: a read-only open takes only a regular file, no open takes a FIFO or socket (it
// would wait for the other end, for ever), and a device only an open that writes. What is refused
// fails at once with errno EISDIR (a folder: FSW_E_NOTDIR) or ENXIO (FSW_E_OTHER). The stream is
// close-on-exec.
[[nodiscard]] FSW_ER fsw_open(FSW_HANDLE* out, const char* path, u32 flags);
[[nodiscard]] FSW_ER fsw_close(FSW_HANDLE* handle);
[[nodiscard]] FSW_ER fsw_read(void* buf, u32* got, u32 len, FSW_HANDLE* handle);
[[nodiscard]] FSW_ER fsw_write(const void* data, u32* put, u32 len, FSW_HANDLE* handle);
// Positions and sizes are 64-bit (files and archives beyond 2 GiB); the system's own offsets are
// at least as wide, so a position is never cut short.
[[nodiscard]] FSW_ER fsw_seek(s64 offset, u32 origin, FSW_HANDLE* handle); // origin 0 start, 1 current, 2 end
[[nodiscard]] FSW_ER fsw_tell(s64* pos, FSW_HANDLE* handle);

[[nodiscard]] FSW_ER fsw_getSize(u64* size, const char* path);
[[nodiscard]] FSW_ER fsw_getTimeStamp(T_FSW_DATETIME* modified, const char* path);   // UTC
[[nodiscard]] FSW_ER fsw_setTimeStamp(const T_FSW_DATETIME* when, const char* path); // local time
[[nodiscard]] FSW_ER fsw_getDateTime(T_FSW_DATETIME* changed, T_FSW_DATETIME* accessed, T_FSW_DATETIME* modified,
                                     const char* path); // UTC; each record may be null
[[nodiscard]] FSW_ER fsw_setDateTime(const T_FSW_DATETIME* created, const T_FSW_DATETIME* accessed,
                                     const T_FSW_DATETIME* modified,
                                     const char* path); // local; null = 1970
[[nodiscard]] FSW_ER fsw_getAttribute(u32* attr, const char* path);
[[nodiscard]] FSW_ER fsw_setAttribute(u32 attr, const char* path);

[[nodiscard]] FSW_ER fsw_makeFile(const char* path);   // creates a missing file, never truncates
[[nodiscard]] FSW_ER fsw_removeFile(const char* path); // also an empty directory
[[nodiscard]] FSW_ER fsw_rename(const char* from, const char* to);
// Opens both files as fsw_open does (src to read, dst to write); FSW_E_NOENT when either fails.
[[nodiscard]] FSW_ER fsw_copy(const char* src, const char* dst);
[[nodiscard]] FSW_ER fsw_makeDir(const char* path); // with every missing parent
// Copies a tree; symbolic links are recreated as links, never followed; FIFOs, sockets and
// devices are passed over with a device-log line (opening a FIFO would wait for a writer).
[[nodiscard]] FSW_ER fsw_copyDir(const char* src, const char* dst);
// Removes a directory; recursive removal unlinks symbolic links and never follows them: a link
// as path itself is refused with FSW_E_NOTDIR and left alone.
[[nodiscard]] FSW_ER fsw_removeDir(const char* path, bool recursive);

// Names from outside (archive and package entries) below a folder the caller trusts. Each folder
// of name is entered from the one above it with openat(O_NOFOLLOW | O_DIRECTORY) and the last
// component is opened or changed relative to its folder, so nothing is made, written or changed
// through a symbolic link: such a name fails with FSW_E_NOTDIR (ELOOP, ENOTDIR). Empty and "."
// components are passed over; a ".." component, or a name with nothing else, gives FSW_E_INVAL.
// `folder` itself may be a link and is made (fsw_makeDir) when missing. The hooks of the
// matching path operation run with folder + "/" + name.
//
// Makes the folder name and the folders above it (mode 0775).
[[nodiscard]] FSW_ER fsw_makeDirBelow(const char* folder, const char* name);
// Creates or truncates the regular file name (its folders made), open for reading and writing
// ("w+"); anything but a regular file there gives FSW_E_NOTDIR.
[[nodiscard]] FSW_ER fsw_openBelow(FSW_HANDLE* out, const char* folder, const char* name);
// The same as a close-on-exec descriptor in *fd, for callers with file classes of their own.
// On failure errno tells why.
[[nodiscard]] FSW_ER fsw_createFileBelow(int* fd, const char* folder, const char* name);
// fsw_setAttribute of name, which must not be a symbolic link.
[[nodiscard]] FSW_ER fsw_setAttributeBelow(u32 attr, const char* folder, const char* name);
// Removes the file (or link) name itself, never what a link points to.
[[nodiscard]] FSW_ER fsw_removeFileBelow(const char* folder, const char* name);

[[nodiscard]] FSW_ER fsw_openDir(FSW_DIR_HANDLE* out, const char* path);
[[nodiscard]] FSW_ER fsw_readDirSize(FSW_DIR_HANDLE handle, u32* size);
[[nodiscard]] FSW_ER fsw_readDir(FSW_DIR_HANDLE handle, char* name, u32 size); // "" and FSW_E_NOENT at the end
[[nodiscard]] FSW_ER fsw_closeDir(FSW_DIR_HANDLE handle);

// buf receives path followed directly by the entry name (pass a path ending in "/").
[[nodiscard]] FSW_ER fsw_findFirst(FSW_FINDENTRY* entry, char* buf, u32 size, const char* path);
// Appends the next name behind the text buf holds; at the end buf stays unchanged.
[[nodiscard]] FSW_ER fsw_findNext(FSW_FINDENTRY* entry, char* buf, u32 size);
[[nodiscard]] FSW_ER fsw_closeFindEntry(FSW_FINDENTRY* entry);

[[nodiscard]] FSW_ER fsw_format(const char* path); // not supported: FSW_E_OTHER
// Replaces all 63 hooks at once; call before any other thread uses fsw.
[[nodiscard]] FSW_ER fsw_setCallback(const void* table);
[[nodiscard]] FSW_ER fsw_sync(void);

// Date-time conversions between UTC and the local time zone; 0, or KLIB_E_FAIL for NULL.
u32 oswrap_UTCtoLocalTime(T_FSW_DATETIME* local, const T_FSW_DATETIME* utc);
u32 oswrap_LocalTimetoUTC(T_FSW_DATETIME* utc, const T_FSW_DATETIME* local);

} // extern "C"
