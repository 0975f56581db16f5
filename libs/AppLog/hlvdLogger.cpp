// Application log writer.
#include "AppLog/hlvdLogger.h"

#include "KLIB/klib_text.h"
#include "fsw/fsw.h"
#include "KLIB/klib_status.h"

#include <cstdio>
#include <cstring>

namespace {

char g_FilePath[HLVD_LOG_PATH_MAX + 1] = "C:/temp/AppLog.log";

} // namespace

extern "C" {

s32 hlvdLogger_setPath(const char* path)
{
    if (!path) {
        return KLIB_E_FAIL_S32;
    }
    return static_cast<s32>(klib_strncpy(g_FilePath, path, HLVD_LOG_PATH_MAX));
}

s32 hlvdLogger_cleanLogFile(void)
{
    return fsw_removeFile(g_FilePath);
}

s32 hlvdLogger_addLog(const char* line)
{
    u32 length = 0;
    if (!line || klib_strnlen(line, HLVD_LOG_LINE_MAX, &length) != 0) {
        return KLIB_E_FAIL_S32;
    }
    if (g_FilePath[0] == '\0') {
        return 0;
    }
    std::printf("HlvdLogFile: %s\n", line);

    // The line and its end go out in one append, so lines of concurrent writers never mix. No
    // seek to the end first: append mode writes there anyway, and on a read/write stream the C
    // library answers that seek by reading the file's last block into the stream buffer, which
    // then splits the line into two writes.
    char record[HLVD_LOG_LINE_MAX + 1];
    std::memcpy(record, line, length);
    record[length] = '\n';

    FSW_HANDLE handle = FSW_INVALID_HANDLE;
    u32 put = 0;
    s32 result = fsw_open(&handle, g_FilePath, FSW_OPEN_READ | FSW_OPEN_WRITE | FSW_OPEN_APPEND);
    result |= fsw_write(record, &put, length + 1, &handle);
    result |= fsw_close(&handle);
    return result;
}

} // extern "C"
