// The three reporting hooks. Text is only formatted when a sink wants it: nothing in the system
// depends on the output.
#include "KLIB/klib_cfg.h"
#include "KLIB/klib_status.h"

#include <csignal>
#include <cstdlib>
#include <cstdarg>
#include <cstdio>
#include <mutex>

namespace {

const size_t kHookTextSize = 1024;

// The lock covers both fields as a pair, so a sink is never called with the context of another.
struct SinkSlot {
    std::mutex lock;
    KLIB_CFG_SINK sink = nullptr;
    void* context = nullptr;
};

// Built on the first call, so hooks also work while other static objects are still being
// constructed.
SinkSlot& sinkSlot()
{
    static SinkSlot slot;
    return slot;
}

// Copies the installed sink out of the lock so that a sink may report through the hooks itself.
bool currentSink(KLIB_CFG_SINK* sink, void** context)
{
    SinkSlot& slot = sinkSlot();
    std::lock_guard<std::mutex> guard(slot.lock);
    *sink = slot.sink;
    *context = slot.context;
    return *sink != nullptr;
}

// The 0 marks a va_list function: the compiler checks the format string but has no arguments to
// compare it with.
bool reportFormatted(KLIB_CFG_HOOK hook, const char* format, va_list args) __attribute__((format(printf, 2, 0)));

bool reportFormatted(KLIB_CFG_HOOK hook, const char* format, va_list args)
{
    KLIB_CFG_SINK sink;
    void* context;
    // False tells the caller that nobody received the report; klib_cfg_harderror then waits
    // instead of returning.
    if (!currentSink(&sink, &context)) {
        return false;
    }
    char text[kHookTextSize];
    text[0] = '\0';
    if (format != nullptr) {
        // Cuts longer text to 1023 characters and terminates it; a NULL format leaves the empty
        // string set above.
        std::vsnprintf(text, sizeof text, format, args);
    }
    // Runs without the lock, so a call may still arrive just after klib_cfg_setSink has replaced
    // this sink. The old context must stay valid until such calls are over.
    sink(context, hook, text);
    return true;
}

bool report(KLIB_CFG_HOOK hook, const char* format, ...) __attribute__((format(printf, 2, 3)));

bool report(KLIB_CFG_HOOK hook, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    bool reported = reportFormatted(hook, format, args);
    va_end(args);
    return reported;
}

// Waits for any signal except SIGUSR1 to be handled by this thread.
void suspendUntilSignal()
{
    sigset_t waitMask;
    sigemptyset(&waitMask);
    sigaddset(&waitMask, SIGUSR1);
    // Swaps in this mask for the wait and restores the previous one on return, so signals the
    // thread had blocked can also end it.
    sigsuspend(&waitMask);
}

} // namespace

void klib_cfg_setSink(KLIB_CFG_SINK sink, void* context)
{
    SinkSlot& slot = sinkSlot();
    std::lock_guard<std::mutex> guard(slot.lock);
    slot.sink = sink;
    slot.context = context;
}

u32 klib_cfg_dbgbrk(const char* sourcePath, u32 line)
{
    report(KLIB_CFG_HOOK_DBGBRK, "[K_DEBUGBRK] file = %s, line = %d", sourcePath != nullptr ? sourcePath : "",
           static_cast<int>(line));
    return 0;
}

u32 klib_cfg_devicelog(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    reportFormatted(KLIB_CFG_HOOK_DEVICELOG, format, args);
    va_end(args);
    return 0;
}

u32 klib_cfg_harderror(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    bool reported = reportFormatted(KLIB_CFG_HOOK_HARDERROR, format, args);
    va_end(args);
    if (!reported) {
        suspendUntilSignal();
    }
    return 0;
}

void klib_cfg_checkLock(u32 status, const char* sourcePath, u32 line)
{
    if (!klib_failed(status)) {
        return;
    }
    // Both reports go out before the abort, which happens with or without a sink.
    klib_cfg_devicelog("lock failed: status 0x%08X", static_cast<unsigned>(status));
    klib_cfg_dbgbrk(sourcePath, line);
    std::abort();
}
