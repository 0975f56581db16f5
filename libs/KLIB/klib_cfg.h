#pragma once
// Configuration hooks through which library code reports internal errors. In this system they
// discard their text; tests install a sink to see what was reported.
#include "KLIB/ktypes.h"

// Debug break: an internal error (no free id, out of memory, bad argument) at source path and
// line, e.g. ("KLIB/klib_makeVersion", 30). Formats "[K_DEBUGBRK] file = %s, line = %d"; 0.
u32 klib_cfg_dbgbrk(const char* sourcePath, u32 line);

// Device log, printf-style. Callers pass "%s %d: " with their source path and line first, then
// the message in a second call. 0.
u32 klib_cfg_devicelog(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Fatal error: suspends the calling thread until a signal is handled (SIGUSR1 stays blocked
// during the wait), then returns 0. With a sink installed the text goes to the sink instead
// and the call returns at once.
u32 klib_cfg_harderror(const char* format, ...) __attribute__((format(printf, 1, 2)));

// A lock that cannot be taken or released is a programming error (taken twice, released without
// being held, used after its layer stopped). For a failed status (klib_failed) reports
// "lock failed: status 0x%08X" through the device log hook and the source path and line through
// the debug break hook, then aborts; returns at once for a success. KLIB_CHECK_LOCK passes the
// caller's file and line.
void klib_cfg_checkLock(u32 status, const char* sourcePath, u32 line);
#define KLIB_CHECK_LOCK(status) klib_cfg_checkLock((status), __FILE__, __LINE__)

enum KLIB_CFG_HOOK { KLIB_CFG_HOOK_DBGBRK = 0, KLIB_CFG_HOOK_DEVICELOG = 1, KLIB_CFG_HOOK_HARDERROR = 2 };

// Receives each hook call's formatted text (at most 1023 characters). Called on the reporting
// thread, possibly from several threads at once; it may call the hooks itself.
typedef void (*KLIB_CFG_SINK)(void* context, KLIB_CFG_HOOK hook, const char* text);

// Installs a sink for all three hooks; NULL restores the default (discard; hard errors wait).
void klib_cfg_setSink(KLIB_CFG_SINK sink, void* context);
