// File times, attributes and the date-time conversions of the file-system wrapper.
#include "fsw/fsw_internal.h"
#include "KLIB/klib_status.h"

#include <cerrno>
#include <cstring>
#include <ctime>
#include <sys/stat.h>
#include <sys/time.h>

using namespace fsw_detail;

namespace {

// Stays in the caller's record when a time value cannot be broken down: midnight on 1 January
// 2000, a valid date rather than zeros.
const T_FSW_DATETIME kPreset = {2000, 1, 1, 0, 0, 0};

// struct tm counts years from 1900 and months from 0, so tm_year 124 with tm_mon 1 becomes year
// 2024, month 2. The casts narrow without a range check.
void fromBrokenDown(T_FSW_DATETIME* out, const struct tm& fields)
{
    out->year = static_cast<u16>(fields.tm_year + 1900);
    out->month = static_cast<u8>(fields.tm_mon + 1);
    out->day = static_cast<u8>(fields.tm_mday);
    out->hour = static_cast<u8>(fields.tm_hour);
    out->minute = static_cast<u8>(fields.tm_min);
    out->second = static_cast<u8>(fields.tm_sec);
}

// Reverses the shifts of fromBrokenDown without judging the fields; mktime or timegm later carries
// excess values over. Clearing the structure first gives the members the record has no value for,
// such as the weekday, a defined content.
struct tm toBrokenDown(const T_FSW_DATETIME& in)
{
    struct tm fields;
    std::memset(&fields, 0, sizeof fields);
    fields.tm_year = in.year - 1900;
    fields.tm_mon = in.month - 1;
    fields.tm_mday = in.day;
    fields.tm_hour = in.hour;
    fields.tm_min = in.minute;
    fields.tm_sec = in.second;
    // Whether daylight saving applies is the zone's business: a summer date is read as summer time.
    fields.tm_isdst = -1;
    return fields;
}

// Presets the record, then fills it in UTC from a time value.
FSW_ER fillUtc(T_FSW_DATETIME* out, time_t value)
{
    *out = kPreset;
    struct tm fields;
    errno = 0;
    // gmtime_r returns null when the year does not fit its field; the record then keeps the
    // preset.
    if (!gmtime_r(&value, &fields)) {
        return FSW_E_INVAL;
    }
    fromBrokenDown(out, fields);
    return FSW_OK;
}

// Seconds since 1970-01-01 00:00:00 UTC of a record read as local time; a null record is time 0.
FSW_ER _convFSWTimeToTime(s64* out, const T_FSW_DATETIME* dt)
{
    if (!out) {
        return FSW_E_INVAL;
    }
    *out = 0;
    if (!dt) {
        return FSW_OK;
    }
    // A year below 1900 would make tm_year negative. Seconds up to 61 are let through, the range
    // struct tm traditionally allows for leap seconds. Month and day go on to mktime, which
    // normalises them: 31 April becomes 1 May.
    if (dt->year < 1900 || dt->hour > 23 || dt->minute > 59 || dt->second > 61) {
        return FSW_E_INVAL;
    }
    struct tm fields = toBrokenDown(*dt);
    errno = 0;
    time_t value = mktime(&fields);
    // The value -1 is also a real time, one second before 1970 in UTC, so it counts as a failure
    // only when errno was set. That is why errno is cleared before the call.
    if (value == static_cast<time_t>(-1) && errno != 0) {
        return lastErrorStatus();
    }
    *out = value;
    return FSW_OK;
}

// Both times are whole seconds. utimes expects the access time in element 0 and the modification
// time in element 1; swapping them would go unnoticed by the compiler.
FSW_ER setTimes(const char* path, s64 accessed, s64 modified)
{
    struct timeval times[2];
    times[0].tv_sec = static_cast<time_t>(accessed);
    times[0].tv_usec = 0;
    times[1].tv_sec = static_cast<time_t>(modified);
    times[1].tv_usec = 0;
    errno = 0;
    return utimes(path, times) == 0 ? FSW_OK : lastErrorStatus();
}

// Mode 0755 of a regular file gives 7 << 24, 5 << 20 and 5 << 16, together 0x07550000, plus the
// file and executable flags.
u32 attributeFromMode(mode_t mode)
{
    u32 attr = 0;
    if (S_ISREG(mode)) {
        attr |= FSW_ATTR_FILE;
    }
    if (S_ISDIR(mode)) {
        attr |= FSW_ATTR_DIRECTORY;
    }
    // Permission bits rwxrwxrwx map one to one onto 0x0n0n0n0000.
    attr |= (static_cast<u32>(mode & 07) << 16) | (static_cast<u32>((mode >> 3) & 07) << 20) |
            (static_cast<u32>((mode >> 6) & 07) << 24);
    // Read-only needs all three write bits to be clear, whereas one execute bit of any class is
    // enough for the executable flag.
    if ((mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0) {
        attr |= FSW_ATTR_READONLY;
    }
    if (mode & (S_IXUSR | S_IXGRP | S_IXOTH)) {
        attr |= FSW_ATTR_EXECUTABLE;
    }
    return attr;
}

} // namespace

namespace fsw_detail {

// Explicit permission digits take precedence: the read-only and executable flags are then ignored.
// The digits 0x06440000 give 0644, and with the directory flag 0755.
mode_t modeFromAttribute(u32 attr)
{
    if (attr & FSW_ATTR_PERMISSIONS) {
        mode_t mode =
            static_cast<mode_t>(((attr >> 16) & 07) | (((attr >> 20) & 07) << 3) | (((attr >> 24) & 07) << 6));
        // A directory without execute bits cannot be entered, so they are added for all three
        // classes.
        if (attr & FSW_ATTR_DIRECTORY) {
            mode |= S_IXUSR | S_IXGRP | S_IXOTH;
        }
        return mode;
    }
    // Without permission digits the flags choose the mode: 0644 for a plain file, 0755 for an
    // executable or directory, and 0444 or 0555 once read-only takes the write bits away.
    mode_t mode = (attr & (FSW_ATTR_EXECUTABLE | FSW_ATTR_DIRECTORY)) ? 0755 : 0644;
    if (attr & FSW_ATTR_READONLY) {
        mode &= static_cast<mode_t>(~(S_IWUSR | S_IWGRP | S_IWOTH));
    }
    return mode;
}

} // namespace fsw_detail

extern "C" {

// Null arguments are refused before any hook runs. When stat fails, fillUtc is not reached and the
// record stays as the caller left it, without the preset.
FSW_ER fsw_getTimeStamp(T_FSW_DATETIME* modified, const char* path)
{
    if (!modified || !path) {
        return FSW_E_INVAL;
    }
    return statBetweenHooks(gl_callbackObj.getTimeStampPre, gl_callbackObj.getTimeStampPost, path,
                            [modified](const struct stat& info) { return fillUtc(modified, info.st_mtime); });
}

// The record is read as local time, while fsw_getTimeStamp delivers UTC, so a value read there
// needs oswrap_UTCtoLocalTime before it is passed here.
FSW_ER fsw_setTimeStamp(const T_FSW_DATETIME* when, const char* path)
{
    s64 value = 0;
    // Every conversion failure becomes FSW_E_INVAL, and it does so before the pre hook, so the
    // hooks see only calls that reach the file system.
    if (!when || !path || _convFSWTimeToTime(&value, when) != FSW_OK) {
        return FSW_E_INVAL;
    }
    s32 flag;
    runPre(gl_callbackObj.setTimeStampPre, &flag, path);
    FSW_ER result = setTimes(path, value, value);
    runPost(gl_callbackObj.setTimeStampPost, flag, path);
    return result;
}

// Each record may be null and is then skipped. The first one receives st_ctime, the time of the
// last inode change, which is not a creation time.
FSW_ER fsw_getDateTime(T_FSW_DATETIME* changed, T_FSW_DATETIME* accessed, T_FSW_DATETIME* modified, const char* path)
{
    if (!path) {
        return FSW_E_INVAL;
    }
    return statBetweenHooks(
        gl_callbackObj.getDateTimePre, gl_callbackObj.getDateTimePost, path,
        [changed, accessed, modified](const struct stat& info) {
            const struct {
                T_FSW_DATETIME* record;
                time_t value;
            } fills[] = {{changed, info.st_ctime}, {accessed, info.st_atime}, {modified, info.st_mtime}};
            // The order matters on failure: records before the failing one are filled, the failing
            // one holds the preset and later ones are untouched.
            for (const auto& fill : fills) {
                if (fill.record) {
                    FSW_ER filled = fillUtc(fill.record, fill.value);
                    if (filled != FSW_OK) {
                        return filled;
                    }
                }
            }
            return FSW_OK;
        });
}

// The first record is ignored, since utimes cannot set the change time. A null access or
// modification record converts to 0 and so sets that time to the start of 1970; it does not keep
// the file's present time.
FSW_ER fsw_setDateTime(const T_FSW_DATETIME*, const T_FSW_DATETIME* accessed, const T_FSW_DATETIME* modified,
                       const char* path)
{
    s64 accessTime = 0;
    s64 modifyTime = 0;
    if (!path || _convFSWTimeToTime(&accessTime, accessed) != FSW_OK ||
        _convFSWTimeToTime(&modifyTime, modified) != FSW_OK) {
        return FSW_E_INVAL;
    }
    s32 flag;
    runPre(gl_callbackObj.setDateTimePre, &flag, path);
    FSW_ER result = setTimes(path, accessTime, modifyTime);
    runPost(gl_callbackObj.setDateTimePost, flag, path);
    return result;
}

// The output is zeroed before the path is checked, so a null path or a failed stat leaves 0.
FSW_ER fsw_getAttribute(u32* attr, const char* path)
{
    if (!attr) {
        return FSW_E_INVAL;
    }
    *attr = 0;
    if (!path) {
        return FSW_E_INVAL;
    }
    return statBetweenHooks(gl_callbackObj.getAttributePre, gl_callbackObj.getAttributePost, path,
                            [attr](const struct stat& info) {
                                *attr = attributeFromMode(info.st_mode);
                                return FSW_OK;
                            });
}

FSW_ER fsw_setAttribute(u32 attr, const char* path)
{
    if (!path) {
        return FSW_E_INVAL;
    }
    // The lambda hands back chmod's own result, which callBetweenHooks compares with 0 before it
    // turns errno into a status.
    return callBetweenHooks(
        gl_callbackObj.setAttributePre, gl_callbackObj.setAttributePost,
        [attr, path] { return chmod(path, modeFromAttribute(attr)); }, path);
}

// Input is copied into a struct tm before the output is written, so both pointers may name the
// same record.
u32 oswrap_UTCtoLocalTime(T_FSW_DATETIME* local, const T_FSW_DATETIME* utc)
{
    if (!local || !utc) {
        return KLIB_E_FAIL;
    }
    struct tm fields = toBrokenDown(*utc);
    // UTC has no summer time, so the -1 from toBrokenDown is replaced before timegm reads the
    // fields.
    fields.tm_isdst = 0;
    time_t value = timegm(&fields);
    struct tm localFields;
    std::memset(&localFields, 0, sizeof localFields);
    localtime_r(&value, &localFields);
    fromBrokenDown(local, localFields);
    return 0;
}

u32 oswrap_LocalTimetoUTC(T_FSW_DATETIME* utc, const T_FSW_DATETIME* local)
{
    if (!utc || !local) {
        return KLIB_E_FAIL;
    }
    struct tm fields = toBrokenDown(*local);
    // Here the -1 in tm_isdst stays, and mktime picks the offset valid on that date: at two hours
    // ahead of UTC, 14:00 becomes 12:00.
    time_t value = mktime(&fields);
    struct tm utcFields;
    std::memset(&utcFields, 0, sizeof utcFields);
    gmtime_r(&value, &utcFields);
    fromBrokenDown(utc, utcFields);
    return 0;
}

} // extern "C"
