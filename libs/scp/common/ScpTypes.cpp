/*
 * Keeps the protocol's error names and its process-wide heap id.
 */
#include "scp/common/ScpTypes.h"

#include <atomic>

namespace SCP {
namespace {

// The position is the error number, so the order must follow the ScpError constants.
const char* const kErrorNames[] = {
    "InternalError",  "UnknownCommand", "UnsupportedCommand", "WrongFormat",  "InvalidArgument",
    "UnknownAddress", "UnknownEventID", "TooLongCommand",     "AccessDenied", "ReadOnly",
    "NoPermission",   "Overload",       "Overflow",           "Clipped",
};
const u32 kErrorNameCount = sizeof(kErrorNames) / sizeof(kErrorNames[0]);

// Written when a server is created, read by every allocation on any thread.
std::atomic<KLIB::HeapId> s_heapId{0};

} // namespace

const char* getScpErrorName(ScpErrorId id)
{
    // The top bit is dropped: 0x80000004 gives 4, "InvalidArgument"; 0x8000000E gives 14 and falls
    // back to entry 0.
    const u32 number = id & 0x7FFFFFFFu;
    return number < kErrorNameCount ? kErrorNames[number] : kErrorNames[0];
}

KLIB::HeapId getScpHeapId()
{
    // Relaxed order orders no other memory: only the id itself is passed on.
    return s_heapId.load(std::memory_order_relaxed);
}

void setScpHeapId(KLIB::HeapId heapId)
{
    s_heapId.store(heapId, std::memory_order_relaxed);
}

int ScpDebugOutput(const char*, ...)
{
    return 0;
}

int ScpWDebugOutput(const wchar_t*, ...)
{
    return 0;
}

} // namespace SCP
