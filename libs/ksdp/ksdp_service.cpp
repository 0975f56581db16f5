// The Ksdp service: its task "KSDPSVC" and the public functions.
#include "ksdp/ksdp_internal.h"

#include "OSWRAP/oswrap.h"
#include "vsock/vsock_addrtext.h"

#include <cstring>

namespace {
const u32 TASK_WAIT_MS = 100;
const u32 PERIODIC_MS = 100;
const u32 STARTUP_WAIT_MS = 5000;
const u32 INTERVAL_MIN_MS = 100;
const u32 INTERVAL_MAX_MS = 0x10000000;

// Static storage starts as zeros, which read as not started, no task and no semaphores.
KsdpService g_service;
// Tells ksdp_startup that the new task has finished its initialisation attempt, whether it was
// accepted or refused.
std::atomic<bool> g_taskInitialised(false);

// Creates an oswrap semaphore; 0 when none could be made.
u16 createSemaphore(const char* name)
{
    T_OSWRAP_CSEM create;
    std::memset(&create, 0, sizeof create);
    // A count of 1 lets the first holder in and makes the semaphore work as a mutual exclusion
    // lock.
    create.initialCount = 1;
    create.name = name;
    u16 id = 0;
    if (oswrap_AcreSem(&id, &create) != OSWRAP_E_OK)
        return 0;
    return id;
}

// Accepts one task, and only with both semaphores present. The ids are stored before the status
// becomes READY, because mainSemaphore reads the status first and then relies on the semaphore id.
s32 ksdp_initializeForController(u16 taskId, u16 mainSem, u16 vsockSem)
{
    KsdpService& service = g_service;
    if (service.status.load() != KSDP_STATUS_NOT_STARTED || mainSem == 0 || vsockSem == 0)
        return KSDP_E_BUSY;
    service.taskId.store(taskId);
    service.mainSem.store(mainSem);
    service.vsockSem.store(vsockSem);
    OswrapSemaphoreHold lock(mainSem);
    service.hosts.clear();
    // Subscribers are emptied only here; a later ksdp_clear keeps them.
    std::memset(service.subscribers, 0, sizeof service.subscribers);
    ksdp_resetLines();
    service.status.store(KSDP_STATUS_READY);
    return KSDP_OK;
}

// One pass over the steps that the flag bits ask for; returns the bits of passes still owed.
u32 runSteps(u32 bits)
{
    // The order matters: each step's result is added to bits, so what follows from it runs in this
    // same pass. A setup leads to the periodic step, which asks for receiving and sending, and
    // receiving may ask for notification. Answers queued while receiving are therefore sent
    // straight away.
    u32 again = 0;
    if (bits & KSDP_EVENT_SETUP)
        bits |= ksdp_manageProcessSetup();
    if (bits & KSDP_EVENT_PERIODIC)
        bits |= ksdp_manageProcessInterval();
    if (bits & KSDP_EVENT_SOCKET)
        bits |= ksdp_processSocketCallbackForController();
    if (bits & KSDP_EVENT_RECEIVE)
        bits |= ksdp_manageProcessRx(&again);
    if (bits & KSDP_EVENT_SEND)
        bits |= ksdp_manageProcessTx(&again);
    if (bits & KSDP_EVENT_NOTIFY)
        ksdp_notifyUpdateHostInfoForController();
    return again;
}

// Creates the semaphores, tries to become the service task, then waits for flags until it is told
// to terminate. A refused task stays in the loop without running any step.
void ksdp_taskMain(void*)
{
    u16 self = 0;
    // This runs as a task, so the id is found; were it not, id 0 makes the service refuse below.
    (void)oswrap_GetTskId(&self);
    const u16 mainSem = createSemaphore("KSDPMAIN");
    const u16 vsockSem = createSemaphore("KSDPVSOCK");
    const bool serving = ksdp_initializeForController(self, mainSem, vsockSem) == KSDP_OK;
    if (!serving) {
        // A second start finds the service initialised: this task only waits for its end.
        // Deleting semaphores this task made itself cannot fail.
        if (mainSem != 0)
            (void)oswrap_DelSem(mainSem);
        if (vsockSem != 0)
            (void)oswrap_DelSem(vsockSem);
    }
    // Set for a refused task too, so that ksdp_startup does not sit out its whole wait.
    g_taskInitialised.store(true);

    // The periodic step also runs while events keep the task busy, so that announcements and
    // host ageing never starve.
    T_OSWRAP_TIMER periodic;
    std::memset(&periodic, 0, sizeof periodic);
    oswrap_svcStartOneshotTimerMs(&periodic, PERIODIC_MS);
    for (;;) {
        u32 bits = 0;
        const OSWRAP_ER waited = oswrap_VtwaiTfl(&bits, KSDP_EVENT_ALL, TASK_WAIT_MS);
        if (waited == OSWRAP_E_TERMINATE)
            break;
        if (!serving)
            continue;
        // After a timeout or an error no event bits are used; only the periodic step can then be
        // added.
        if (waited != OSWRAP_E_OK)
            bits = 0;
        if (waited == OSWRAP_E_TMOUT || oswrap_svcCheckOneshotTimerMs(&periodic) == OSWRAP_TIMER_TIME_REACHED)
            bits |= KSDP_EVENT_PERIODIC;
        if (bits & KSDP_EVENT_PERIODIC)
            oswrap_svcStartOneshotTimerMs(&periodic, PERIODIC_MS);
        const u32 again = runSteps(bits);
        if (again != 0) {
            // Passes still owed go back through the flag after a yield, so the loop returns to its
            // wait and can still notice a termination request.
            oswrap_yield();
            // Setting the own task's flags cannot fail; the periodic step runs anyway.
            (void)oswrap_VsetTfl(self, again);
        }
    }
    oswrap_ExtTsk();
}

// Status of a started service under "KSDPMAIN"; the semaphore is 0 while the service has not
// been initialised.
u16 mainSemaphore()
{
    if (g_service.status.load() == KSDP_STATUS_NOT_STARTED)
        return 0;
    return g_service.mainSem.load();
}

// Runs work under "KSDPMAIN" while the service is set up; KSDP_E_NOT_READY otherwise.
template <class Work>
s32 whileSetUp(Work work)
{
    const u16 semaphore = mainSemaphore();
    if (semaphore == 0)
        return KSDP_E_NOT_READY;
    OswrapSemaphoreHold lock(semaphore);
    // The status is read again under the lock, since a clear may have come in while this caller
    // was waiting for it.
    if (g_service.status.load() != KSDP_STATUS_SET_UP)
        return KSDP_E_NOT_READY;
    return work();
}

// The caller holds KSDPMAIN and has checked count against the number of lines. A count of 0
// configures nothing but still sets the service up.
s32 ksdp_manageSetup(_T_KSDP_NETWORK_SETUP_PROPERTY* setups, int count)
{
    KsdpService& service = g_service;
    if (service.status.load() == KSDP_STATUS_NOT_STARTED)
        return KSDP_E_NOT_READY;
    if (service.status.load() != KSDP_STATUS_READY)
        return KSDP_E_BUSY;
    service.status.store(KSDP_STATUS_SETTING_UP);
    for (int i = 0; i < count; ++i) {
        const _T_KSDP_NETWORK_SETUP_PROPERTY& setup = setups[i];
        KsdpLine& line = service.lines[i];
        if (setup.payloadLength > KSDP_MAX_PAYLOAD || (setup.mode != 0 && setup.intervalMs == 0)) {
            service.status.store(KSDP_STATUS_READY);
            return KSDP_E_PARAM;
        }
        // Any nonzero mode makes an active line, which announces by itself. A passive line only
        // answers, so its interval is not taken over.
        if (setup.mode != 0) {
            line.mode = KSDP_LINE_ACTIVE;
            line.announce = 1;
            line.flags = KSDP_FLAGS_ACTIVE;
            line.intervalMs = setup.intervalMs;
        } else {
            line.mode = KSDP_LINE_PASSIVE;
            line.announce = 0;
            line.flags = KSDP_FLAGS_PASSIVE;
        }
        // A null name counts as empty whatever length was given, and the payload below is treated
        // the same way. The bytes are copied, so the caller may release its buffers after the
        // call.
        line.nameLength = setup.name != nullptr ? setup.nameLength : 0;
        std::memset(line.name, 0, sizeof line.name);
        if (line.nameLength != 0)
            std::memcpy(line.name, setup.name, line.nameLength);
        line.family = setup.family;
        line.localAddress = setup.localAddress;
        std::memcpy(line.macAddress, setup.macAddress, sizeof line.macAddress);
        line.payloadLength = setup.payload != nullptr ? setup.payloadLength : 0;
        std::memset(line.payload, 0, sizeof line.payload);
        if (line.payloadLength != 0)
            std::memcpy(line.payload, setup.payload, line.payloadLength);
        line.netmask = setup.netmask;
        line.group = setup.group;
        line.port = setup.port;
        // The packet is built once here and then reused for the line's announcements or answers.
        ksdp_buildLinePacket(line);
    }
    // SET_UP has to be stored before the signal: the setup step finds a status other than CLEARING
    // and goes on to open the sockets.
    service.status.store(KSDP_STATUS_SET_UP);
    setMyEvent(KSDP_SIGNAL_SETUP);
    return KSDP_OK;
}

void printAddress(KSDP_PRINT print, const char* format, const netc_addr& address)
{
    // An address that cannot be converted prints as empty text. The format must take exactly one
    // string.
    char text[64];
    if (vsock_ntop(&address, text, sizeof text) != 0)
        text[0] = '\0';
    print(format, text);
}
} // namespace

KsdpService& ksdp_service()
{
    return g_service;
}

// An unknown kind falls back to the wake bit, which ends the task's wait but starts no step of its
// own.
void setMyEvent(int kind)
{
    u32 bits = KSDP_EVENT_WAKE;
    if (kind == KSDP_SIGNAL_SETUP)
        bits = KSDP_EVENT_SETUP;
    else if (kind == KSDP_SIGNAL_SOCKET)
        bits = KSDP_EVENT_SOCKET;
    else if (kind == KSDP_SIGNAL_NOTIFY)
        bits = KSDP_EVENT_NOTIFY;
    const u16 task = g_service.taskId.load();
    // A task that is gone has nothing to wake; its periodic step runs the work otherwise.
    if (task != 0)
        (void)oswrap_VsetTfl(task, bits);
}

s32 ksdp_startup()
{
    // A repeated start succeeds without creating a second task.
    if (g_service.taskId.load() != 0)
        return KSDP_OK;
    T_OSWRAP_CTSK create;
    std::memset(&create, 0, sizeof create);
    create.entry = ksdp_taskMain;
    create.priority = 15;
    create.stackSize = 4096;
    create.name = "KSDPSVC";
    u16 id = 0;
    // Lowered before the task exists, so that a value left by an earlier start cannot end the wait
    // below at once.
    g_taskInitialised.store(false);
    if (oswrap_AcreTsk(&id, &create) != OSWRAP_E_OK)
        return KSDP_E_TASK;
    if (oswrap_StaTsk(id, nullptr) != OSWRAP_E_OK) {
        (void)oswrap_DelTsk(id); // a dormant task just made: nothing else to undo
        return KSDP_E_TASK;
    }
    // Callers set up the service right after starting it: wait until the task has initialised.
    for (u32 waited = 0; !g_taskInitialised.load() && waited < STARTUP_WAIT_MS; ++waited)
        oswrap_WaiTsk(1);
    if (g_service.taskId.load() == 0)
        g_service.taskId.store(id); // the task was refused: keep its id so that cleanup ends it
    return KSDP_OK;
}

s32 ksdp_cleanup()
{
    // The exchange lets just one of several callers end the task, and it stops setMyEvent from
    // signalling an id that is about to be deleted.
    const u16 task = g_service.taskId.exchange(0);
    if (task != 0) {
        // A task that ended on its own already is deleted all the same; nothing else to undo.
        (void)oswrap_TerTsk(task);
        (void)oswrap_DelTsk(task);
    }
    return KSDP_OK;
}

s32 ksdp_setup(_T_KSDP_NETWORK_SETUP_PROPERTY* setups, int count)
{
    if (setups == nullptr || count < 0 || count > static_cast<int>(KSDP_MAX_LINES))
        return KSDP_E_PARAM;
    const u16 semaphore = mainSemaphore();
    if (semaphore == 0)
        return KSDP_E_NOT_READY;
    OswrapSemaphoreHold lock(semaphore);
    // The first line always announces to its subnet's broadcast address.
    if (count > 0)
        std::memset(&setups[0].group, 0, sizeof setups[0].group);
    return ksdp_manageSetup(setups, count);
}

// Only requests the clear; the task closes the sockets later, and until it has done so a new setup
// gets KSDP_E_BUSY.
s32 ksdp_clear()
{
    const u16 semaphore = mainSemaphore();
    if (semaphore == 0)
        return KSDP_E_NOT_READY;
    OswrapSemaphoreHold lock(semaphore);
    const u8 status = g_service.status.load();
    if (status == KSDP_STATUS_READY || status == KSDP_STATUS_CLEARING)
        return KSDP_E_STATE;
    // With every mode at none, the periodic step opens no socket and queues no announcement, even
    // if it runs before the setup step.
    for (KsdpLine& line : g_service.lines)
        line.mode = KSDP_LINE_NONE;
    g_service.status.store(KSDP_STATUS_CLEARING);
    setMyEvent(KSDP_SIGNAL_SETUP);
    return KSDP_OK;
}

// Each calling task can hold one record. The search for a free record comes first, so a full table
// gives KSDP_E_NO_RECORD even to a task that is already subscribed.
s32 ksdp_subscribe(KSDP_SUBSCRIBER callback)
{
    const u16 semaphore = mainSemaphore();
    if (semaphore == 0)
        return KSDP_E_NOT_READY;
    u16 taskId = 0;
    if (oswrap_GetTskId(&taskId) != OSWRAP_E_OK)
        return KSDP_E_TASK;
    OswrapSemaphoreHold lock(semaphore);
    KsdpSubscriberRecord* free = nullptr;
    for (KsdpSubscriberRecord& record : g_service.subscribers) {
        if (!record.inUse && free == nullptr)
            free = &record;
    }
    if (free == nullptr)
        return KSDP_E_NO_RECORD;
    for (const KsdpSubscriberRecord& record : g_service.subscribers) {
        if (record.inUse && record.taskId == taskId)
            return KSDP_E_BUSY;
    }
    free->inUse = 1;
    free->taskId = taskId;
    free->callback = callback;
    // The newcomer hears of the present hosts at once, in its own task and with KSDPMAIN held.
    // Their change marks stay set, so a host not yet notified is reported to it again by the
    // service task.
    if (callback != nullptr) {
        g_service.hosts.forEachPresent([callback](const _KSDP_HOST_INFO& host) { callback(&host, KSDP_HOST_PRESENT); });
    }
    return KSDP_OK;
}

s32 ksdp_changeTime(int line, u32 intervalMs, u32 limitSeconds)
{
    // The limit only bounds the interval: 1 second with 2000 ms is refused, as 1000 is less than
    // 2000. The product is taken in 64 bits because a large limit would overflow 32.
    if (line < 0 || line >= static_cast<int>(KSDP_MAX_LINES) || intervalMs < INTERVAL_MIN_MS ||
        intervalMs > INTERVAL_MAX_MS || static_cast<u64>(limitSeconds) * 1000u < intervalMs)
        return KSDP_E_PARAM;
    return whileSetUp([line, intervalMs] {
        KsdpLine& setup = g_service.lines[line];
        if (setup.mode == KSDP_LINE_NONE)
            return KSDP_E_STATE;
        // The running timer is left alone, so the new interval applies from the next announcement
        // on. A passive line accepts the call but stores nothing.
        if (setup.mode == KSDP_LINE_ACTIVE)
            setup.intervalMs = intervalMs;
        ksdp_buildLinePacket(setup);
        return KSDP_OK;
    });
}

s32 ksdp_getNumOfHost(int* count)
{
    if (count == nullptr)
        return KSDP_E_PARAM;
    *count = 0;
    // The result is the number of present hosts plus one, so an empty table gives 1. If the
    // service is not set up, *count stays 0.
    return whileSetUp([count] {
        *count = static_cast<int>(g_service.hosts.presentCount()) + 1;
        return KSDP_OK;
    });
}

// The index counts present hosts only, so a host's index moves down when one before it is lost.
// Callers stepping through the list can see it shift between calls.
s32 ksdp_getHostInfo(u32 index, _KSDP_HOST_INFO* out)
{
    if (out == nullptr || index > 0xFFFF)
        return KSDP_E_PARAM;
    return whileSetUp([index, out] {
        const _KSDP_HOST_INFO* host = g_service.hosts.presentHost(index);
        if (host == nullptr)
            return KSDP_E_PARAM;
        // Copied under the lock, so the caller keeps no pointer into a table that goes on
        // changing.
        std::memcpy(out, host, sizeof *out);
        return KSDP_OK;
    });
}

s32 ksdp_debugPrintHostList(KSDP_PRINT print)
{
    const u16 semaphore = mainSemaphore();
    if (print == nullptr || semaphore == 0)
        return KSDP_OK;
    // The lock is held across every print call, so a slow printer holds up the service.
    OswrapSemaphoreHold lock(semaphore);
    for (u32 i = 0; i < KSDP_MAX_HOSTS; ++i) {
        const KsdpHostEntry& entry = g_service.hosts.entry(i);
        // Lost hosts whose loss is still unreported are listed too, marked (X). The number printed
        // is the table slot, not the index that ksdp_getHostInfo takes.
        if (!entry.inUse)
            continue;
        // The stored name has a length and need not end in a zero, so it is copied and terminated
        // for printing.
        char name[KSDP_MAX_NAME + 1];
        std::memcpy(name, entry.info.name, entry.info.nameLength);
        name[entry.info.nameLength] = '\0';
        print("%2d:", static_cast<int>(i));
        print(entry.present ? "(O) " : "(X) ");
        print("[ SERVICE:%16s, ", name);
        printAddress(print, "CPU IP:%-20s, ", entry.info.address);
        printAddress(print, "COM IP:%-20s, ", entry.info.senderAddress);
        print("]\n");
    }
    return KSDP_OK;
}

s32 ksdp_debugPrintStatus(KSDP_PRINT print)
{
    const u16 semaphore = mainSemaphore();
    if (print == nullptr)
        return KSDP_OK;
    OswrapSemaphoreHold lock(semaphore);
    print("[\n");
    for (u32 line = 0; line < KSDP_MAX_LINES; ++line) {
        if (g_service.lines[line].mode == KSDP_LINE_NONE)
            continue;
        print("<%2d:", static_cast<int>(line));
        printAddress(print, "IP:%s, ", g_service.lines[line].localAddress);
    }
    print("]\n");
    return KSDP_OK;
}
