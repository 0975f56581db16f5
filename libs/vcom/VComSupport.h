#pragma once
// Task ids, locks and the trace hook of the socket objects.
#include "KLIB/ktypes.h"

namespace VCOM {

// What oswrap_GetTskId answers; *id is 0 for a thread that is no task.
u32 VComGetTaskId(u16* id);
// A lock that starts free. 0x80000000 for a NULL id, else 0 (*id stays 0 when the lock could not
// be made).
u32 VComACreSem(u16* id, const char* name);
u32 VComWaiSem(u16 id);
u32 VComSigSem(u16 id);
// The trace hook: its texts are discarded.
u32 VComDebugOutput(const char* format, ...);

} // namespace VCOM
