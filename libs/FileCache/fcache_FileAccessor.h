#pragma once
// One open file on top of the file-system wrapper, and static operations on paths. Every code
// of the wrapper is passed through unchanged.
#include "KLIB/ktypes.h"
#include "fsw/fsw.h"

namespace FILECACHE {

class FileAccessor {
public:
    enum OpenMode : u32 {
        OPEN_CREATE_RW = 0,   // create or truncate, read and write
        OPEN_APPEND_RW = 1,   // append, read and write
        OPEN_EXISTING_RW = 2, // existing file, read and write
        OPEN_READ = 3         // read only
    };
    enum SeekOrigin : u32 { ORIGIN_START = 0, ORIGIN_CURRENT = 1, ORIGIN_END = 2 };
    enum DateTimeType : u32 { DATETIME_CHANGED = 0, DATETIME_ACCESSED = 1, DATETIME_MODIFIED = 2 };

    struct DateTime {
        u16 year;
        u8 month;
        u8 day;
        u8 hour;
        u8 minute;
        u8 second;
    };

    FileAccessor();
    virtual ~FileAccessor();
    FileAccessor(const FileAccessor&) = delete;
    FileAccessor& operator=(const FileAccessor&) = delete;

    [[nodiscard]] u32 open(const char* path, OpenMode mode);
    // Opens as OPEN_CREATE_RW the file name below folder, a name from outside: its folders are made
    // and none of them, nor the file, may be a symbolic link (fsw_openBelow).
    [[nodiscard]] u32 createBelow(const char* folder, const char* name);
    [[nodiscard]] u32 close();
    // Reading, writing and seeking move the file position, not the accessor.
    [[nodiscard]] u32 read(void* buf, u32 len, u32* got) const;
    [[nodiscard]] u32 write(const void* data, u32 len, u32* put) const;
    // Positions are 64-bit: archives grow past 2 GiB.
    [[nodiscard]] u32 seek(SeekOrigin origin, s64 offset) const;
    // The position, or 0 when no file is open or it cannot be read (see position()).
    u64 tell() const;
    // The position; false when no file is open or it cannot be read.
    [[nodiscard]] bool position(u64* at) const;
    bool isOpened() const;
    // The open file's length; the position is kept. False when no file is open or it cannot be
    // measured.
    [[nodiscard]] bool length(u64* size) const;

    static bool isExist(const char* path);
    static u64 size(const char* path);
    static bool isDir(const char* path);
    static bool isReadOnly(const char* path);
    static bool isHidden(const char* path);
    static bool isExecutable(const char* path);
    [[nodiscard]] static u32 getAttribute(const char* path, bool& readOnly, bool& hidden, bool& executable,
                                          bool& directory);
    [[nodiscard]] static u32 setAttribute(const char* path, bool readOnly, bool hidden, bool executable);
    [[nodiscard]] static u32 dateTime(const char* path, DateTimeType type, DateTime& out, bool local);
    [[nodiscard]] static u32 setDateTime(const char* path, DateTimeType type, const DateTime& in);
    // Removes a file, or a folder (with everything in it when recursive); a symbolic link is
    // removed itself, never followed.
    [[nodiscard]] static u32 remove(const char* path, bool recursive);
    [[nodiscard]] static u32 rename(const char* from, const char* to);
    [[nodiscard]] static u32 copy(const char* from, const char* to);
    [[nodiscard]] static u32 makeDir(const char* path);
    static bool isFileNameValid(const char* name);
    [[nodiscard]] static u32 sync();

private:
    mutable FSW_HANDLE m_handle;
};

} // namespace FILECACHE
