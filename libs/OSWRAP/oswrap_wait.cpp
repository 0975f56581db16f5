// The module lock, wake-up pipes and timed waits of the task layer.
#include "OSWRAP/oswrap_internal.h"

#include <cerrno>
#include <climits>
#include <fcntl.h>
#include <poll.h>
#include <time.h>
#include <unistd.h>

namespace oswrap_detail {

namespace {

// Guards the object tables and records. It is not recursive: code handed a ModuleLock must use
// that one, as constructing a second in the same thread would hang.
pthread_mutex_t gl_moduleLock = PTHREAD_MUTEX_INITIALIZER;
// No static initialiser here: the monotonic clock has to be set through an attribute, so each user
// first goes through pthread_once.
pthread_cond_t gl_taskEnded;
pthread_once_t gl_taskEndedOnce = PTHREAD_ONCE_INIT;

u64 monotonicNs()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<u64>(now.tv_sec) * 1000000000u + static_cast<u64>(now.tv_nsec);
}

void makeTaskEndedCondition()
{
    pthread_condattr_t attributes;
    pthread_condattr_init(&attributes);
    pthread_condattr_setclock(&attributes, CLOCK_MONOTONIC);
    pthread_cond_init(&gl_taskEnded, &attributes);
    pthread_condattr_destroy(&attributes);
}

} // namespace

// Negative waits without end, 0 does not wait. endNs_ is set only for a limited wait, so
// unlimited_ must be tested before it is read.
Deadline::Deadline(s32 timeoutMs) : unlimited_(timeoutMs < 0), immediate_(timeoutMs == 0)
{
    if (!unlimited_) {
        endNs_ = monotonicNs() + static_cast<u64>(timeoutMs) * 1000000u;
    }
}

int Deadline::remainingMs() const
{
    if (unlimited_) {
        return -1;
    }
    u64 now = monotonicNs();
    if (now >= endNs_) {
        return 0;
    }
    // Rounded up, so that 1 ns left gives 1 ms and 1,500,000 ns give 2. Rounding down would make
    // poll return at once and spin through the last fraction.
    u64 ms = (endNs_ - now + 999999u) / 1000000u;
    return ms > static_cast<u64>(INT_MAX) ? INT_MAX : static_cast<int>(ms);
}

bool WakePipe::open()
{
    int fds[2];
    if (pipe2(fds, O_NONBLOCK | O_CLOEXEC) != 0) {
        return false;
    }
    if (pthread_mutex_init(&mutex, nullptr) != 0) {
        ::close(fds[0]);
        ::close(fds[1]);
        return false;
    }
    readFd = fds[0];
    writeFd = fds[1];
    mutexReady = true;
    pending = 0;
    return true;
}

// Every step is tried even after one fails, and the fields are reset regardless, so closing again
// does nothing and returns true.
bool WakePipe::close()
{
    bool ok = true;
    if (readFd >= 0 && ::close(readFd) != 0) {
        ok = false;
    }
    if (writeFd >= 0 && ::close(writeFd) != 0) {
        ok = false;
    }
    if (mutexReady && pthread_mutex_destroy(&mutex) != 0) {
        ok = false;
    }
    readFd = -1;
    writeFd = -1;
    mutexReady = false;
    pending = 0;
    return ok;
}

bool WakePipe::signal()
{
    if (!isOpen()) {
        return false;
    }
    bool ok = true;
    pthread_mutex_lock(&mutex);
    // At most one byte is in the pipe: three signals before a consume write once and all succeed,
    // so the pipe cannot fill up.
    if (!pending) {
        const u8 byte = 0xFF;
        ssize_t written;
        do {
            written = ::write(writeFd, &byte, 1);
        } while (written < 0 && errno == EINTR);
        if (written == 1) {
            pending = 1;
        } else {
            ok = false;
        }
    }
    pthread_mutex_unlock(&mutex);
    return ok;
}

void WakePipe::consume()
{
    if (!isOpen()) {
        return;
    }
    pthread_mutex_lock(&mutex);
    if (pending) {
        u8 byte;
        ssize_t got;
        do {
            got = ::read(readFd, &byte, 1);
        } while (got < 0 && errno == EINTR);
        pending = 0;
    }
    pthread_mutex_unlock(&mutex);
}

WaitResult waitReadable(int fd, const Deadline& deadline)
{
    bool others = false;
    return waitReadable(fd, nullptr, 0, others, deadline);
}

WaitResult waitReadable(int fd, const int* more, u32 count, bool& others, const Deadline& deadline)
{
    others = false;
    // poll ignores negative descriptors, so a closed pipe would otherwise leave a wait that no
    // signal can end.
    if (fd < 0) {
        return WaitResult::Failed;
    }
    // The pipe and a task's sockets: a few at most.
    const u32 kMost = 64;
    pollfd entries[kMost + 1];
    entries[0] = pollfd{fd, POLLIN, 0};
    u32 used = 1;
    for (u32 i = 0; i < count && used <= kMost; ++i) {
        // Skipped descriptors leave no gap, so positions in entries need not match those in more.
        if (more[i] >= 0) {
            entries[used++] = pollfd{more[i], POLLIN, 0};
        }
    }
    for (;;) {
        // The time-out is worked out again before every call: an interrupted poll does not
        // tell how long it waited.
        int ready = poll(entries, used, deadline.remainingMs());
        if (ready > 0) {
            for (u32 i = 1; i < used; ++i) {
                // Errors and hang-ups count too, so the caller gets to see them on its own
                // descriptor.
                others = others || entries[i].revents != 0;
            }
            if (entries[0].revents == 0) {
                return WaitResult::Ready;
            }
            return (entries[0].revents & (POLLERR | POLLNVAL)) ? WaitResult::Failed : WaitResult::Ready;
        }
        if (ready == 0) {
            // An unlimited deadline gives -1 here and so never times out.
            if (deadline.remainingMs() == 0) {
                return WaitResult::TimedOut;
            }
            continue; // woke early by rounding; wait for the rest
        }
        if (errno != EINTR) {
            return WaitResult::Failed;
        }
    }
}

ModuleLock::ModuleLock()
{
    lock();
}

ModuleLock::~ModuleLock()
{
    // The lock may be released at this point, for example when a scope is left between unlock and
    // lock.
    if (held_) {
        unlock();
    }
}

void ModuleLock::lock()
{
    pthread_mutex_lock(&gl_moduleLock);
    held_ = true;
}

void ModuleLock::unlock()
{
    held_ = false;
    pthread_mutex_unlock(&gl_moduleLock);
}

// The caller must hold the lock. It is released during the wait and held again on return, so
// records may have changed. Time-out, notice and spurious wake-up look alike, hence terminateTask
// tests its condition again each round.
void ModuleLock::waitTaskEnded(u32 ms)
{
    pthread_once(&gl_taskEndedOnce, makeTaskEndedCondition);
    u64 end = monotonicNs() + static_cast<u64>(ms) * 1000000u;
    timespec until{};
    until.tv_sec = static_cast<time_t>(end / 1000000000u);
    until.tv_nsec = static_cast<long>(end % 1000000000u);
    pthread_cond_timedwait(&gl_taskEnded, &gl_moduleLock, &until);
}

void notifyTaskEnded()
{
    pthread_once(&gl_taskEndedOnce, makeTaskEndedCondition);
    // One condition serves all tasks, so every waiter is woken and checks its own task.
    pthread_cond_broadcast(&gl_taskEnded);
}

OSWRAP_ER waitOnPipe(ModuleLock& lock, WakePipe& pipe, const Deadline& deadline, bool consume)
{
    bool others = false;
    return waitOnPipe(lock, pipe, deadline, consume, nullptr, 0, others);
}

OSWRAP_ER waitOnPipe(ModuleLock& lock, WakePipe& pipe, const Deadline& deadline, bool consume, const int* more,
                     u32 count, bool& others)
{
    others = false;
    // Callers have already looked at their queue or pattern under the lock, so there is nothing to
    // poll for.
    if (deadline.immediate()) {
        return OSWRAP_E_TMOUT;
    }
    int fd = pipe.readFd;
    // Senders need the lock to queue and signal. After it is retaken the object may be gone, which
    // is why oswrap_TrcvMsg tests created again.
    lock.unlock();
    WaitResult result = waitReadable(fd, more, count, others, deadline);
    lock.lock();
    switch (result) {
    case WaitResult::Ready:
        // A task flag keeps its state in the pattern, so its byte can go now. A mailbox passes
        // false, because its byte stays until takeHead removes the last message.
        if (consume) {
            pipe.consume();
        }
        return OSWRAP_E_OK;
    case WaitResult::TimedOut:
        return OSWRAP_E_TMOUT;
    case WaitResult::Failed:
        break;
    }
    return OSWRAP_E_SYS;
}

} // namespace oswrap_detail
