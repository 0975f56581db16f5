// The socket task's wait: three select() sets over the descriptor entries plus the read end of
// a wake-up pair that any thread writes to when it has given the task new work.
#include "vsock/vsock_wrap.h"

#include "vsock/vsock_wrap_internal.h"
#include "vsock/vsock_wrap_syscalls.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <ctime>
#include <mutex>
#include <sys/select.h>
#include <unistd.h>

namespace {

// Written once by the first start-up and kept for the life of the process.
std::atomic<int> gWakeRead{-1};
std::atomic<int> gWakeWrite{-1};

// Without a wake-up pair the task could not be woken; it then polls at this interval.
const int kPollWithoutWakeupMs = 10;

struct WaitRecord {
    fd_set sets[3]; // read, write, exception; after a wait: what became ready
    int highest = -1;
    int watched[VSOCK_DESCRIPTOR_COUNT]; // descriptor each entry was watched with, -1 none
};

// Touched by the socket task only.
WaitRecord gWait;

// Waits of the socket task begun and ended; a closing thread waits for the end of the wait it
// saw begun. The waiting thread is marked so that it never waits for itself.
std::atomic<u64> gWaitsBegun{0};
thread_local bool tIsSocketTask = false;
thread_local bool tWaitOpen = false;

// Table locks the thread holds, and whether it closed a descriptor while holding one.
thread_local int tTableLocksHeld = 0;
thread_local bool tWaitOverOwed = false;

struct WaitEnds {
    std::mutex lock;
    std::condition_variable changed;
    u64 count = 0; // under lock
};

// Never destroyed: the task may still be waiting while the process ends.
WaitEnds& waitEnds()
{
    static WaitEnds* ends = new WaitEnds;
    return *ends;
}

// Only a wait that never returns (the task stopped inside it) makes a closer give up this long.
const auto kWaitOverLimit = std::chrono::seconds(2);

std::atomic<int (*)(int, const sockaddr*, socklen_t)> gConnect{::connect};
std::atomic<ssize_t (*)(int, const void*, size_t, int)> gSend{::send};
std::atomic<int (*)(int, fd_set*, fd_set*, fd_set*, timeval*)> gSelect{::select};
std::atomic<int (*)(int, int, int, void*, socklen_t*)> gGetsockopt{::getsockopt};

void createWakeupPair()
{
    if (gWakeRead.load() >= 0)
        return;
    int pair[2];
    // Both ends non-blocking: a writer must never stall on a full queue of wake-ups, and the
    // reader drains until EAGAIN (one read takes one datagram).
    if (socketpair(AF_UNIX, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0, pair) < 0)
        return;
    if (pair[0] >= FD_SETSIZE || pair[1] >= FD_SETSIZE) {
        close(pair[0]);
        close(pair[1]);
        return;
    }
    gWakeWrite.store(pair[1]);
    gWakeRead.store(pair[0]);
}

void drainWakeups(int fd)
{
    char buffer[1500];
    for (;;) {
        ssize_t n = read(fd, buffer, sizeof(buffer));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return;
    }
}

s64 monotonicMs()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<s64>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

// A wait begins when its sets start to be built, not when select() is entered: a descriptor
// read into the sets just before a closer closed it may meanwhile be the number of a new socket,
// which select() would then hold open. The closer must see that wait as begun and outlast it.
void openWait()
{
    tIsSocketTask = true;
    if (tWaitOpen)
        return;
    tWaitOpen = true;
    gWaitsBegun.fetch_add(1);
}

} // namespace

void vsock_detail::awaitTaskWaitOver()
{
    if (tIsSocketTask)
        return;
    const u64 begun = gWaitsBegun.load();
    WaitEnds& ends = waitEnds();
    std::unique_lock<std::mutex> guard(ends.lock);
    if (ends.count >= begun)
        return;
    guard.unlock();
    vsock_socketApiWrapperSetEvent(0);
    guard.lock();
    ends.changed.wait_for(guard, kWaitOverLimit, [&] { return ends.count >= begun; });
}

void vsock_detail::awaitTaskWaitOverOutsideTableLocks()
{
    if (tTableLocksHeld > 0)
        tWaitOverOwed = true;
    else
        awaitTaskWaitOver();
}

void vsock_wrapTableLockTaken()
{
    ++tTableLocksHeld;
}

void vsock_wrapTableLockReleased()
{
    if (tTableLocksHeld > 0)
        --tTableLocksHeld;
    if (tTableLocksHeld == 0 && tWaitOverOwed) {
        tWaitOverOwed = false;
        vsock_detail::awaitTaskWaitOver();
    }
}

const VsockSystemCalls& vsock_systemCalls()
{
    // Rebuilt on each call from the atomics, so a replacement is seen at once.
    thread_local VsockSystemCalls current;
    current.connect = gConnect.load();
    current.send = gSend.load();
    current.select = gSelect.load();
    current.getsockopt = gGetsockopt.load();
    return current;
}

VsockSystemCalls vsock_setSystemCalls(const VsockSystemCalls* calls)
{
    VsockSystemCalls previous = vsock_systemCalls();
    gConnect.store(calls != nullptr ? calls->connect : ::connect);
    gSend.store(calls != nullptr ? calls->send : ::send);
    gSelect.store(calls != nullptr ? calls->select : ::select);
    gGetsockopt.store(calls != nullptr ? calls->getsockopt : ::getsockopt);
    return previous;
}

s32 vsock_wrap_startup()
{
    // Only the first start empties the entries: ending the layer closes no socket and keeps the
    // table, so the descriptors of sockets still in it must stay reachable after a restart.
    static bool started = false;
    if (!started)
        vsock_detail::resetEntries();
    started = true;
    createWakeupPair();
    return VSOCK_OK;
}

s32 vsock_wrap_cleanup()
{
    return VSOCK_OK;
}

s32 vsock_socketApiWrapperResetWaitEvent(u8* any)
{
    openWait();
    for (fd_set& set : gWait.sets)
        FD_ZERO(&set);
    for (int& fd : gWait.watched)
        fd = -1;
    gWait.highest = gWakeRead.load();
    if (gWait.highest >= 0)
        FD_SET(gWait.highest, &gWait.sets[VSOCK_WAIT_READ]);
    if (any != nullptr)
        *any = 1;
    return VSOCK_OK;
}

s32 vsock_socketApiWrapperAddWaitEvent(int handle, const u8 flags[3])
{
    if (!vsock_detail::validHandle(handle) || flags == nullptr)
        return VSOCK_E_PARAM;
    const int fd = vsock_detail::descriptorOf(handle);
    if (fd < 0)
        return VSOCK_OK;
    bool added = false;
    for (int i = 0; i < 3; ++i) {
        if (flags[i]) {
            FD_SET(fd, &gWait.sets[i]);
            added = true;
        }
    }
    if (added) {
        gWait.watched[handle] = fd;
        if (fd > gWait.highest)
            gWait.highest = fd;
    }
    return VSOCK_OK;
}

s32 vsock_socketApiWrapperWaitEvent(int ms)
{
    const int wakeRead = gWakeRead.load();
    if (ms < 0 && wakeRead < 0)
        ms = kPollWithoutWakeupMs;
    const s64 deadline = ms >= 0 ? monotonicMs() + ms : 0;
    const fd_set saved[3] = {gWait.sets[0], gWait.sets[1], gWait.sets[2]};
    openWait();
    int ready;
    for (;;) {
        timeval timeout{};
        timeval* limit = nullptr;
        if (ms >= 0) {
            s64 left = deadline - monotonicMs();
            if (left < 0)
                left = 0;
            timeout.tv_sec = static_cast<time_t>(left / 1000);
            timeout.tv_usec = static_cast<suseconds_t>((left % 1000) * 1000);
            limit = &timeout;
        }
        ready = vsock_systemCalls().select(gWait.highest + 1, &gWait.sets[0], &gWait.sets[1], &gWait.sets[2], limit);
        if (ready >= 0 || errno != EINTR)
            break;
        for (int i = 0; i < 3; ++i)
            gWait.sets[i] = saved[i];
    }
    WaitEnds& ends = waitEnds();
    {
        std::lock_guard<std::mutex> guard(ends.lock);
        ++ends.count;
    }
    tWaitOpen = false;
    ends.changed.notify_all();
    if (ready < 0) {
        for (fd_set& set : gWait.sets)
            FD_ZERO(&set);
        return VSOCK_E_FAIL;
    }
    if (ready == 0)
        return VSOCK_E_TIMEOUT;
    if (wakeRead >= 0 && FD_ISSET(wakeRead, &gWait.sets[VSOCK_WAIT_READ]))
        drainWakeups(wakeRead);
    return VSOCK_OK;
}

s32 vsock_socketApiWrapperGetEvent(int handle, u8 flags[3])
{
    if (!vsock_detail::validHandle(handle) || flags == nullptr)
        return VSOCK_E_PARAM;
    flags[0] = flags[1] = flags[2] = 0;
    const int fd = gWait.watched[handle];
    // An entry closed (or given a new descriptor) during the wait reports nothing.
    if (fd < 0 || vsock_detail::descriptorOf(handle) != fd)
        return VSOCK_OK;
    for (int i = 0; i < 3; ++i)
        flags[i] = FD_ISSET(fd, &gWait.sets[i]) ? 1 : 0;
    return VSOCK_OK;
}

s32 vsock_socketApiWrapperSetEvent(int)
{
    const int fd = gWakeWrite.load();
    if (fd >= 0) {
        // A full queue already holds enough wake-ups; the result does not matter.
        ssize_t ignored = write(fd, "VSOC", 4);
        (void)ignored;
    }
    return VSOCK_OK;
}
