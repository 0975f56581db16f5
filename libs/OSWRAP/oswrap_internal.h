#pragma once
// Object tables, the module lock and the wake-up pipes shared by the task layer's source files.
#include "OSWRAP/oswrap.h"

#include <pthread.h>

namespace oswrap_detail {

// Ends a timed wait: no limit, or a point on the monotonic clock.
class Deadline {
public:
    explicit Deadline(s32 timeoutMs);
    bool unlimited() const { return unlimited_; }
    bool immediate() const { return immediate_; } // a time-out of 0: look once, never wait
    // Milliseconds left for poll(): -1 without limit, 0 once passed (rounded up otherwise).
    int remainingMs() const;

private:
    bool unlimited_;
    bool immediate_;
    u64 endNs_ = 0;
};

enum class WaitResult { Ready, TimedOut, Failed };

// One wake-up pipe: signalling writes the byte 0xFF only when none is pending, so at most one
// byte is ever in the pipe. The small mutex guards the pending mark and the pipe's read and write.
struct WakePipe {
    int readFd = -1;
    int writeFd = -1;
    bool mutexReady = false;
    pthread_mutex_t mutex;
    u8 pending = 0;

    bool open();  // false when the pipe or its mutex cannot be made
    bool close(); // false when a close failed; the pipe is gone either way
    bool isOpen() const { return readFd >= 0; }
    bool signal();  // false when the byte could not be written
    void consume(); // reads the pending byte back, if there is one
};

// Waits until the read end is readable or the deadline passes; EINTR is retried with the time
// that is left. Runs without the module lock.
WaitResult waitReadable(int fd, const Deadline& deadline);
// The same for fd or one of count more descriptors; others set when one of those is readable
// (an error on one of them also counts, so that its reader finds out).
WaitResult waitReadable(int fd, const int* more, u32 count, bool& others, const Deadline& deadline);

struct EventFlagRecord {
    u16 created = 0;
    u32 pattern = 0;
    u32 attribute = 0;
    WakePipe pipe;
    char name[OSWRAP_NAME_LENGTH + 1] = {};
};

struct MailboxRecord {
    u16 created = 0;
    T_OSWRAP_MSG* head = nullptr;
    T_OSWRAP_MSG* tail = nullptr;
    WakePipe pipe;
    char name[OSWRAP_NAME_LENGTH + 1] = {};
};

struct SemaphoreRecord {
    u16 created = 0;
    bool mutexReady = false;
    pthread_mutex_t mutex; // made once by oswrap_init; its state survives deletion
    char name[OSWRAP_NAME_LENGTH + 1] = {};
};

enum class ThreadState : u8 {
    None,    // no thread
    Running, // the task's thread runs; `thread` identifies it
    Exited,  // the thread has left the task and still has to be joined
};

struct TaskRecord {
    u16 created = 0;
    u16 terminateRequested = 0;
    T_OSWRAP_CTSK create = {}; // the creation words (its name pointer is not kept)
    char name[OSWRAP_NAME_LENGTH + 1] = {};
    u32 state = 0;
    EventFlagRecord taskFlag;
    const void* startArgument = nullptr;
    ThreadState threadState = ThreadState::None;
    bool detached = false; // given up by oswrap_exit: nobody joins it
    pthread_t thread;
};

extern SemaphoreRecord sSemaphore[OSWRAP_MAX_OBJECT_ID + 1];
extern EventFlagRecord sEventFlag[OSWRAP_MAX_OBJECT_ID + 1];
extern MailboxRecord sMailBox[OSWRAP_MAX_OBJECT_ID + 1];
extern TaskRecord sTaskInfo[OSWRAP_MAX_TASK_ID + 1];
extern bool gl_isReady;

// The module lock exists for the whole life of the process, so that no call ever meets a
// destroyed lock, and a task thread that outlives oswrap_exit still finds it.
class ModuleLock {
public:
    ModuleLock();
    ~ModuleLock();
    ModuleLock(const ModuleLock&) = delete;
    ModuleLock& operator=(const ModuleLock&) = delete;
    void lock();
    void unlock();
    // Waits for a task to leave its thread (oswrap_ExtTsk or a returning entry), at most ms.
    void waitTaskEnded(u32 ms);

private:
    bool held_ = false;
};

void notifyTaskEnded(); // caller holds the module lock

// Waits on a wake-up pipe with the module lock released; takes the lock again before it returns
// and, when `consume` is set and the pipe is still open, reads the pending byte back.
// E_OK when a byte came (the caller looks again), E_TMOUT for a poll or a passed deadline,
// E_SYS when the wait failed.
OSWRAP_ER waitOnPipe(ModuleLock& lock, WakePipe& pipe, const Deadline& deadline, bool consume);
// The same, also ended by one of count more descriptors becoming readable (others set).
OSWRAP_ER waitOnPipe(ModuleLock& lock, WakePipe& pipe, const Deadline& deadline, bool consume, const int* more,
                     u32 count, bool& others);

// Names are kept and compared in their first OSWRAP_NAME_LENGTH characters.
void copyName(char (&stored)[OSWRAP_NAME_LENGTH + 1], const char* name);
bool nameMatches(const char* stored, const char* sought);

// Flag logic shared by event flags and task flags.
bool flagSatisfied(u32 flag, u32 pattern, u32 mode, bool terminateSatisfiesOr);
OSWRAP_ER openFlag(EventFlagRecord& flag, u32 attribute, u32 pattern, const char* name);
bool closeFlag(EventFlagRecord& flag); // false when a close failed

// The calling thread's task id (0 for a thread that is no task); caller holds the module lock.
OSWRAP_ID currentTaskId();

// Task teardown used by oswrap_exit; caller holds the module lock through `lock`.
OSWRAP_ER terminateTask(ModuleLock& lock, OSWRAP_ID id);
OSWRAP_ER deleteTask(ModuleLock& lock, OSWRAP_ID id);
// Detaches the thread of a task that would not end, so that it is never leaked.
void abandonTask(OSWRAP_ID id);

// Table resets; caller holds the module lock.
void resetSemaphores(bool destroyLocks);
void resetEventFlags();
void resetMailboxes();
bool taskStillRunning(OSWRAP_ID id);
void resetTask(OSWRAP_ID id);

} // namespace oswrap_detail
