#pragma once
// The application's text log: each added line is appended to the log file (opened and closed per
// line, so the file is complete on disk after every call) and echoed to standard output.
#include "KLIB/ktypes.h"

const u32 HLVD_LOG_PATH_MAX = 260;  // characters of the stored path
const u32 HLVD_LOG_LINE_MAX = 1000; // characters of one line

extern "C" {

// Sets the log file's path (initially "C:/temp/AppLog.log"); call before other threads log. An
// empty path turns the log off: lines are neither written nor echoed (a run of thousands of
// simulated transfers, whose log nobody reads).
// KLIB_OK when the whole path fitted, KLIB_LIMIT_COPIED when it was cut to 260 characters,
// KLIB_E_FAIL_S32 for NULL.
[[nodiscard]] s32 hlvdLogger_setPath(const char* path);

// Removes the log file: the fsw status (FSW_E_NOENT when there is none).
[[nodiscard]] s32 hlvdLogger_cleanLogFile(void);

// Appends the line and "\n" in one write, after echoing "HlvdLogFile: <line>". 0, or a negative
// value when a step failed; a line of more than 1000 characters is dropped whole (KLIB_E_FAIL_S32).
s32 hlvdLogger_addLog(const char* line);

} // extern "C"
