#pragma once
// The library's reports of internal errors: the debug-break and device-log hooks of KLIB.
#include "KLIB/ktypes.h"
#include "KLIB/klib_cfg.h"

namespace FILECACHE {

inline void fcacheDebugBreak(const char* source, u32 line)
{
    klib_cfg_dbgbrk(source, line);
}

} // namespace FILECACHE

// One device-log report: the source location line, then the message.
#define FCACHE_DEVICELOG(source, ...)                                                                                  \
    do {                                                                                                               \
        klib_cfg_devicelog("%s %d: ", (source), static_cast<int>(__LINE__));                                           \
        klib_cfg_devicelog(__VA_ARGS__);                                                                               \
    } while (0)
