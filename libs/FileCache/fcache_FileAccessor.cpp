/*
 * Wraps one file handle of the fsw layer and offers path operations that need no open file. open()
 * or createBelow() fills the handle, the read, write and position calls require it, and close() or
 * the destructor empties it. The path operations are static and share no state with the handle.
 * Argument and state errors are caught here, while codes from fsw go back to the caller as they
 * came.
 */
#include "FileCache/fcache_FileAccessor.h"

#include "FileCache/fcache_Status.h"

#include <cstring>
#include <sys/stat.h>

namespace FILECACHE {

namespace {

// Also returned by open() and createBelow() when a file is already open, so it marks a wrong
// handle state in either direction.
constexpr u32 kNotOpen = FCACHE_E_INVALID_DATA;

constexpr u32 kAttrReadOnly = 0x02;
constexpr u32 kAttrHidden = 0x08;
constexpr u32 kAttrExecutable = 0x40;
constexpr u32 kAttrDirectory = 0x80;

// The accessor's own "no file"; fsw marks a failed open with all bits set.
const FSW_HANDLE kNoHandle = 0;
const FSW_HANDLE kFailedHandle = static_cast<FSW_HANDLE>(-1);

// Indexed by OpenMode, so the entries must stay in the order of that enum; open() checks the mode
// against OPEN_READ, the last index, before the lookup.
const u32 kOpenFlags[] = {0x43, 0x23, 0x13, 0x11};

bool attributeBit(const char* path, u32 bit)
{
    if (path == nullptr)
        return true;
    u32 attr = 0;
    // A failed query reads as a clear bit, so false can also mean that the attributes could not be
    // read.
    if (klib_failed(static_cast<u32>(fsw_getAttribute(&attr, path))))
        return false;
    return (attr & bit) != 0;
}

// Out-of-range fields become the nearest safe value the wrapper accepts.
FileAccessor::DateTime clamped(const FileAccessor::DateTime& in)
{
    // A field out of range falls back to its lowest value and the others stay: year 3500 becomes
    // 2000 and hour 24 becomes 0. The day is not checked against the month, so 31 passes for any
    // month.
    FileAccessor::DateTime out = in;
    if (out.year < 2000 || out.year > 3000)
        out.year = 2000;
    if (out.month < 1 || out.month > 12)
        out.month = 1;
    if (out.day < 1 || out.day > 31)
        out.day = 1;
    if (out.hour >= 24)
        out.hour = 0;
    if (out.minute >= 60)
        out.minute = 0;
    if (out.second >= 62)
        out.second = 0;
    return out;
}

} // namespace

FileAccessor::FileAccessor() : m_handle(kNoHandle) {}

FileAccessor::~FileAccessor()
{
    // A close that fails here has nobody to report to; close() reports it to callers that ask.
    if (isOpened())
        (void)fsw_close(&m_handle);
}

u32 FileAccessor::open(const char* path, OpenMode mode)
{
    // Opening over a live handle would lose it without closing it, so the caller must close first.
    if (isOpened())
        return kNotOpen;
    if (path == nullptr || static_cast<u32>(mode) > OPEN_READ)
        return FCACHE_E_ACCESS_ARGUMENT;
    FSW_HANDLE handle = kNoHandle;
    const u32 rc = static_cast<u32>(fsw_open(&handle, path, kOpenFlags[mode]));
    // Failure shows either in the code or in the handle. When only the handle tells, an error code
    // is substituted so that the caller never sees success without an open file.
    if (klib_failed(rc) || handle == kFailedHandle) {
        m_handle = kNoHandle;
        return klib_failed(rc) ? rc : FCACHE_E_ACCESS_ARGUMENT;
    }
    m_handle = handle;
    return rc;
}

u32 FileAccessor::createBelow(const char* folder, const char* name)
{
    if (isOpened())
        return kNotOpen;
    if (folder == nullptr || name == nullptr)
        return FCACHE_E_ACCESS_ARGUMENT;
    FSW_HANDLE handle = kNoHandle;
    // The folder and the name are passed separately, so the wrapper knows which part is the
    // outside name whose components it must check for links.
    const u32 rc = static_cast<u32>(fsw_openBelow(&handle, folder, name));
    if (klib_failed(rc) || handle == kFailedHandle) {
        m_handle = kNoHandle;
        return klib_failed(rc) ? rc : FCACHE_E_ACCESS_ARGUMENT;
    }
    m_handle = handle;
    return rc;
}

u32 FileAccessor::close()
{
    if (!isOpened())
        return kNotOpen;
    // The C library lets go of the stream even when closing reports an error, so the handle
    // is emptied either way (closing it again would free it twice).
    const u32 rc = static_cast<u32>(fsw_close(&m_handle));
    m_handle = kNoHandle;
    return rc;
}

u32 FileAccessor::read(void* buf, u32 len, u32* got) const
{
    if (!isOpened())
        return kNotOpen;
    return static_cast<u32>(fsw_read(buf, got, len, &m_handle));
}

u32 FileAccessor::write(const void* data, u32 len, u32* put) const
{
    if (!isOpened())
        return kNotOpen;
    return static_cast<u32>(fsw_write(data, put, len, &m_handle));
}

u32 FileAccessor::seek(SeekOrigin origin, s64 offset) const
{
    if (!isOpened())
        return kNotOpen;
    // The enum values go to the wrapper as plain numbers, so a value cast from elsewhere is
    // stopped here.
    if (static_cast<u32>(origin) > ORIGIN_END)
        return FCACHE_E_ACCESS_ARGUMENT;
    return static_cast<u32>(fsw_seek(offset, static_cast<u32>(origin), &m_handle));
}

u64 FileAccessor::tell() const
{
    u64 at = 0;
    // A result of 0 can be the start of the file or a failure; position() tells them apart.
    return position(&at) ? at : 0;
}

bool FileAccessor::position(u64* at) const
{
    if (at == nullptr || !isOpened())
        return false;
    s64 pos = 0;
    if (klib_failed(static_cast<u32>(fsw_tell(&pos, &m_handle))) || pos < 0)
        return false;
    *at = static_cast<u64>(pos);
    return true;
}

bool FileAccessor::isOpened() const
{
    // Both markers count as closed: 0 from this class and all bits set from a failed open.
    return m_handle != kNoHandle && m_handle != kFailedHandle;
}

bool FileAccessor::length(u64* size) const
{
    if (size == nullptr || !isOpened())
        return false;
    s64 here = 0;
    s64 end = 0;
    // The position is saved first; without it there would be nothing to return to after the seek
    // to the end.
    if (klib_failed(static_cast<u32>(fsw_tell(&here, &m_handle))) || here < 0)
        return false;
    // Origin 2 is the end of the file, so the position read after this seek is the length.
    const bool measured = !klib_failed(static_cast<u32>(fsw_seek(0, 2, &m_handle))) &&
                          !klib_failed(static_cast<u32>(fsw_tell(&end, &m_handle))) && end >= 0;
    // The way back is tried even when measuring failed, so an error does not leave later reads at
    // the end. If the return itself fails, the length is withheld too.
    if (klib_failed(static_cast<u32>(fsw_seek(here, 0, &m_handle))) || !measured)
        return false;
    *size = static_cast<u64>(end);
    return true;
}

bool FileAccessor::isExist(const char* path)
{
    if (path == nullptr)
        return false;
    u32 attr = 0;
    // Existence is judged by whether the attributes can be read, so any failure of that query
    // counts as absent.
    return !klib_failed(static_cast<u32>(fsw_getAttribute(&attr, path)));
}

u64 FileAccessor::size(const char* path)
{
    if (path == nullptr)
        return FCACHE_E_ACCESS_ARGUMENT;
    u64 bytes = 0;
    // A failed query gives 0, the same as an empty file.
    if (klib_failed(static_cast<u32>(fsw_getSize(&bytes, path))))
        return 0;
    return bytes;
}

bool FileAccessor::isDir(const char* path)
{
    return attributeBit(path, kAttrDirectory);
}
bool FileAccessor::isReadOnly(const char* path)
{
    return attributeBit(path, kAttrReadOnly);
}
bool FileAccessor::isHidden(const char* path)
{
    return attributeBit(path, kAttrHidden);
}
bool FileAccessor::isExecutable(const char* path)
{
    return attributeBit(path, kAttrExecutable);
}

u32 FileAccessor::getAttribute(const char* path, bool& readOnly, bool& hidden, bool& executable, bool& directory)
{
    // Cleared before any check, so the outputs are defined on each error path.
    readOnly = hidden = executable = directory = false;
    if (path == nullptr)
        return FCACHE_E_ACCESS_ARGUMENT;
    u32 attr = 0;
    const u32 rc = static_cast<u32>(fsw_getAttribute(&attr, path));
    if (klib_failed(rc))
        return rc;
    readOnly = (attr & kAttrReadOnly) != 0;
    hidden = (attr & kAttrHidden) != 0;
    executable = (attr & kAttrExecutable) != 0;
    directory = (attr & kAttrDirectory) != 0;
    return rc;
}

u32 FileAccessor::setAttribute(const char* path, bool readOnly, bool hidden, bool executable)
{
    if (path == nullptr)
        return FCACHE_E_ACCESS_ARGUMENT;
    // Flags passed as false are left out of the word: read-only plus hidden gives 0x02 | 0x08 =
    // 0x0A. The directory bit cannot be set from here.
    const u32 attr = (readOnly ? kAttrReadOnly : 0) | (hidden ? kAttrHidden : 0) | (executable ? kAttrExecutable : 0);
    return static_cast<u32>(fsw_setAttribute(attr, path));
}

u32 FileAccessor::dateTime(const char* path, DateTimeType type, DateTime& out, bool local)
{
    if (path == nullptr || static_cast<u32>(type) > DATETIME_MODIFIED)
        return FCACHE_E_ACCESS_ARGUMENT;
    T_FSW_DATETIME slots[3];
    std::memset(slots, 0, sizeof(slots));
    // Only the requested slot is passed and the others are null. DATETIME_ACCESSED is 1, so
    // slots[1] is filled and then picked by the same index.
    const u32 rc = static_cast<u32>(fsw_getDateTime(type == DATETIME_CHANGED ? &slots[0] : nullptr,
                                                    type == DATETIME_ACCESSED ? &slots[1] : nullptr,
                                                    type == DATETIME_MODIFIED ? &slots[2] : nullptr, path));
    T_FSW_DATETIME chosen = slots[type];
    if (local) {
        T_FSW_DATETIME converted;
        std::memset(&converted, 0, sizeof(converted));
        oswrap_UTCtoLocalTime(&converted, &chosen);
        chosen = converted;
    }
    DateTime read;
    read.year = chosen.year;
    read.month = chosen.month;
    read.day = chosen.day;
    read.hour = chosen.hour;
    read.minute = chosen.minute;
    read.second = chosen.second;
    // Clamping comes after the optional local conversion, so it covers the converted values. An
    // all-zero record comes out as 2000-01-01 00:00:00. out is written even when rc reports a
    // failure, so check rc first.
    out = clamped(read);
    return rc;
}

u32 FileAccessor::setDateTime(const char* path, DateTimeType type, const DateTime& in)
{
    if (path == nullptr || static_cast<u32>(type) > DATETIME_MODIFIED)
        return FCACHE_E_ACCESS_ARGUMENT;
    // The fields are stored as given, with no conversion from local time, unlike dateTime() with
    // local set.
    const DateTime value = clamped(in);
    T_FSW_DATETIME record;
    std::memset(&record, 0, sizeof(record));
    record.year = value.year;
    record.month = value.month;
    record.day = value.day;
    record.hour = value.hour;
    record.minute = value.minute;
    record.second = value.second;
    return static_cast<u32>(fsw_setDateTime(type == DATETIME_CHANGED ? &record : nullptr,
                                            type == DATETIME_ACCESSED ? &record : nullptr,
                                            type == DATETIME_MODIFIED ? &record : nullptr, path));
}

u32 FileAccessor::remove(const char* path, bool recursive)
{
    if (path != nullptr) {
        // A symbolic link goes itself; what it points to is never emptied.
        struct stat info;
        // lstat describes the link itself. The attribute query below could report the target's
        // directory bit instead and send the link to the folder removal.
        if (lstat(path, &info) == 0 && S_ISLNK(info.st_mode))
            return static_cast<u32>(fsw_removeFile(path));
        u32 attr = 0;
        const bool known = !klib_failed(static_cast<u32>(fsw_getAttribute(&attr, path)));
        // A path whose attributes cannot be read is tried as a file, so the caller gets that
        // call's code and no folder is emptied on a guess.
        if (!known || (attr & kAttrDirectory) == 0)
            return static_cast<u32>(fsw_removeFile(path));
    }
    return static_cast<u32>(fsw_removeDir(path, recursive));
}

u32 FileAccessor::rename(const char* from, const char* to)
{
    return static_cast<u32>(fsw_rename(from, to));
}

u32 FileAccessor::copy(const char* from, const char* to)
{
    return static_cast<u32>(fsw_copy(from, to));
}

u32 FileAccessor::makeDir(const char* path)
{
    return static_cast<u32>(fsw_makeDir(path));
}

bool FileAccessor::isFileNameValid(const char* name)
{
    if (name == nullptr || name[0] == '\0')
        return false;
    for (const char* p = name; *p != '\0'; ++p) {
        // The unsigned cast keeps bytes from 0x80 up, such as those of UTF-8 names, from looking
        // negative and failing the control character test. A '/' is not in the refused set, so a
        // path with folders passes as well.
        const u8 c = static_cast<u8>(*p);
        if (c < 0x20 || std::strchr("\"*:<>?|", *p) != nullptr)
            return false;
    }
    return true;
}

u32 FileAccessor::sync()
{
    return static_cast<u32>(fsw_sync());
}

} // namespace FILECACHE
