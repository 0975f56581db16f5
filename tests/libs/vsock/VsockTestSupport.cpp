/*
 * Supplies what the socket tests share: a started layer, a log of completions, plain loopback
 * sockets for the far end, and replacements for system calls. RunningLayer starts the socket layer
 * before each test, and afterwards restores the real calls, closes the sockets and ends the layer,
 * in that order. Completions pass through recordEvent into one process-wide EventLog, which tests
 * read under its lock. The FakeSystem switches each change one entry of the system call table,
 * while the counters and the gate that the replacements consult are globals shared between the
 * test and the threads making the calls.
 */
#include "VsockTestSupport.h"

#include "OSWRAP/oswrap.h"
#include "vsock/vsock_wrapped.h"
#include "vsock/vsock_wrap_syscalls.h"

#include <arpa/inet.h>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace vsocktest {

bool ensureTaskLayer()
{
    // The local static is initialised once, even with several threads calling, so a failed start
    // is remembered too: later calls answer false without another try.
    static const bool started = oswrap_init() == 0;
    return started;
}

void RunningLayer::SetUp()
{
    ASSERT_TRUE(ensureTaskLayer());
    ASSERT_EQ(0, vsock_wrappedSocketInitModule());
}

void RunningLayer::TearDown()
{
    // Comes first so that the deletions below run on the real system calls and no thread is still
    // held at a closed select gate.
    FakeSystem::restore();
    // From the top: accepted connections go before their listeners.
    for (int id = VSOCK_SOCKET_COUNT - 1; id >= 0; --id)
        (void)vsock_wrappedSocketDeleteSock(id); // every slot, made or not: an empty one answers an error
    EXPECT_EQ(0, vsock_wrappedSocketEndModule());
    // Cleared only after the layer has ended, so completions recorded while the sockets were being
    // closed do not show up in the next test.
    EventLog::instance().clear();
}

VSOCK_ENDPOINT loopback(u16 port, u8 last)
{
    VSOCK_ENDPOINT e{};
    // The port stays in host byte order here, unlike in the sockaddr_in that loopbackAddress
    // builds with htons.
    e.port = port;
    e.addr.family = NETC_AF_INET;
    e.addr.addr[0] = 127;
    e.addr.addr[3] = last;
    return e;
}

VSOCK_SOCK_CREATE createRecord(s32 type, u16 port, u8 last)
{
    VSOCK_SOCK_CREATE c{};
    c.type = type;
    c.local = loopback(port, last);
    return c;
}

VSOCK_SOCK_OPT callbackOption(VSOCK_CALLBACK callback)
{
    VSOCK_SOCK_OPT o{};
    o.flags = VSOCK_OPT_CALLBACK;
    o.callback = callback;
    return o;
}

EventLog& EventLog::instance()
{
    static EventLog log;
    return log;
}

void EventLog::add(const RecordedEvent& event)
{
    std::lock_guard<std::mutex> guard(lock_);
    events_.push_back(event);
    changed_.notify_all();
}

std::vector<RecordedEvent> EventLog::all()
{
    std::lock_guard<std::mutex> guard(lock_);
    // Returns a copy made under the lock, so the caller can walk it while other threads go on
    // adding.
    return events_;
}

std::vector<RecordedEvent> EventLog::of(int socketId, s32 type)
{
    std::lock_guard<std::mutex> guard(lock_);
    std::vector<RecordedEvent> matching;
    for (const RecordedEvent& e : events_) {
        if (e.socketId == socketId && e.type == type)
            matching.push_back(e);
    }
    return matching;
}

bool EventLog::waitFor(int socketId, s32 type, size_t count, int timeoutMs)
{
    // Each check goes through of(), which takes the lock itself; holding lock_ here would
    // deadlock, since std::mutex is not recursive. Events logged before the call count as well, so
    // a test that repeats an action must raise count or clear the log first.
    return testsupport::waitUntil([&] { return of(socketId, type).size() >= count; }, timeoutMs, 2);
}

void EventLog::clear()
{
    std::lock_guard<std::mutex> guard(lock_);
    events_.clear();
}

void recordEvent(int socketId, netc_sock_cb_prm* record)
{
    // Runs on the thread that delivers the completion, so the stored id tells which thread that
    // was. Only the type and result are copied; the record pointer is not kept.
    EventLog::instance().add({socketId, record->type, record->result, std::this_thread::get_id()});
}

PlainSocket::~PlainSocket()
{
    reset();
}

PlainSocket& PlainSocket::operator=(PlainSocket&& other) noexcept
{
    if (this != &other) {
        // Closes the descriptor held so far before taking the other one. Without the self-check,
        // assigning an object to itself would close the very descriptor it should keep.
        reset();
        fd_ = other.fd_;
        other.fd_ = -1;
    }
    return *this;
}

void PlainSocket::reset()
{
    if (fd_ >= 0)
        close(fd_);
    // With -1 stored, a second reset or the destructor does nothing; otherwise it could close a
    // number the system has since given to another file.
    fd_ = -1;
}

namespace {

sockaddr_in loopbackAddress(u16 port)
{
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return address;
}

} // namespace

PlainSocket PlainSocket::tcpListener(u16 port)
{
    PlainSocket s(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    int on = 1;
    setsockopt(s.fd(), SOL_SOCKET, SO_REUSEADDR, &on, sizeof(on));
    sockaddr_in address = loopbackAddress(port);
    // A failed socket() needs no check of its own: bind on -1 fails as well, and the caller gets
    // an object whose fd() is -1.
    if (bind(s.fd(), reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 || listen(s.fd(), 8) != 0)
        s.reset();
    return s;
}

namespace {

// A socket whose one set-up call (connect or bind) to 127.0.0.1:port succeeded, or none.
PlainSocket socketWith(int type, u16 port, int (*setUp)(int, const sockaddr*, socklen_t))
{
    PlainSocket s(socket(AF_INET, type | SOCK_CLOEXEC, 0));
    sockaddr_in address = loopbackAddress(port);
    if (setUp(s.fd(), reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0)
        s.reset();
    return s;
}

// With nobody listening, a connect to a loopback port in the ephemeral range can pick that very
// port as its own and connect to itself; for a test that is no connection.
bool connectedToItself(int fd)
{
    sockaddr_in local{};
    sockaddr_in peer{};
    socklen_t localLength = sizeof(local);
    socklen_t peerLength = sizeof(peer);
    return getsockname(fd, reinterpret_cast<sockaddr*>(&local), &localLength) == 0 &&
           getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &peerLength) == 0 && local.sin_port == peer.sin_port &&
           local.sin_addr.s_addr == peer.sin_addr.s_addr;
}

} // namespace

PlainSocket PlainSocket::tcpConnect(u16 port)
{
    PlainSocket s = socketWith(SOCK_STREAM, port, ::connect);
    // Closed by a reset so the port is free at once: an orderly close of a connection to itself
    // would hold the port in its closing states and refuse the next listener's bind.
    if (s.fd() >= 0 && connectedToItself(s.fd()))
        s.resetConnection();
    return s;
}

PlainSocket PlainSocket::udp(u16 port)
{
    return socketWith(SOCK_DGRAM, port, ::bind);
}

PlainSocket PlainSocket::accept() const
{
    // Blocks until a connection arrives; a failed accept4 yields an object holding -1.
    return PlainSocket(::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC));
}

ssize_t PlainSocket::sendTo(u16 port, const void* data, size_t length) const
{
    sockaddr_in address = loopbackAddress(port);
    return ::sendto(fd_, data, length, 0, reinterpret_cast<sockaddr*>(&address), sizeof(address));
}

void PlainSocket::resetConnection()
{
    // The option has to be set before reset() closes the descriptor: lingering on with a time of
    // zero turns that close into a reset that drops unsent data.
    linger option{1, 0};
    setsockopt(fd_, SOL_SOCKET, SO_LINGER, &option, sizeof(option));
    reset();
}

namespace {

std::atomic<int> gSendNothing{0};
std::atomic<int> gSendWouldBlock{0};
std::atomic<bool> gGateClosed{false};
std::mutex gGateLock;
std::condition_variable gGateChanged;

int connectAtOnce(int fd, const sockaddr* address, socklen_t length)
{
    // A non-blocking connect normally answers EINPROGRESS; this waits for the descriptor to become
    // writable and then fetches the outcome, so the caller sees success or the final error
    // straight away.
    if (::connect(fd, address, length) == 0)
        return 0;
    if (errno != EINPROGRESS)
        return -1;
    pollfd p{fd, POLLOUT, 0};
    while (poll(&p, 1, -1) < 0 && errno == EINTR) {
    }
    int error = 0;
    socklen_t size = sizeof(error);
    getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &size);
    if (error != 0) {
        // SO_ERROR hands over the error as a value and clears it on the socket, so it is put into
        // errno, where callers of connect() look.
        errno = error;
        return -1;
    }
    return 0;
}

int selectWriteAsException(int count, fd_set* read, fd_set* write, fd_set* except, timeval* timeout)
{
    const int ready = ::select(count, read, write, except, timeout);
    if (ready <= 0 || write == nullptr || except == nullptr)
        return ready;
    for (int fd = 0; fd < count; ++fd) {
        // Moves every write-ready descriptor, not just connecting ones, so a caller never sees
        // write readiness while this is installed.
        if (FD_ISSET(fd, write)) {
            FD_CLR(fd, write);
            FD_SET(fd, except);
        }
    }
    return ready;
}

ssize_t sendWithFaults(int fd, const void* data, size_t length, int flags)
{
    // The counters run down one per call: after sendTakesNothing(2) two sends answer 0 and the
    // third reaches the real send, unless would-block answers are also pending.
    if (gSendNothing.load() > 0) {
        --gSendNothing;
        return 0;
    }
    if (gSendWouldBlock.load() > 0) {
        --gSendWouldBlock;
        errno = EAGAIN;
        return -1;
    }
    return ::send(fd, data, length, flags);
}

// While closed it ends every wait after a moment with nothing ready, like a select() that timed
// out: the task handles nothing, yet a deleting thread still sees the task leave its wait.
int gatedSelect(int count, fd_set* read, fd_set* write, fd_set* except, timeval* timeout)
{
    {
        std::unique_lock<std::mutex> guard(gGateLock);
        // With a predicate, wait_for returns the predicate's last value: true at once when the
        // gate is open, false when it is still closed after the millisecond.
        if (!gGateChanged.wait_for(guard, std::chrono::milliseconds(1), [] { return !gGateClosed.load(); })) {
            // On input the sets name the descriptors to watch; left as they are, the caller would
            // take all of them for ready.
            for (fd_set* set : {read, write, except}) {
                if (set != nullptr)
                    FD_ZERO(set);
            }
            return 0;
        }
    }
    // The lock is released by now, so openSelectGate never has to wait for a select that is
    // blocking.
    return ::select(count, read, write, except, timeout);
}

void install(void (*change)(VsockSystemCalls&))
{
    VsockSystemCalls calls = vsock_systemCalls();
    change(calls);
    vsock_setSystemCalls(&calls);
}

} // namespace

void FakeSystem::connectAtOnce()
{
    // Qualified because inside this member the plain name would find FakeSystem::connectAtOnce
    // itself.
    install([](VsockSystemCalls& c) { c.connect = vsocktest::connectAtOnce; });
}

void FakeSystem::writeReadinessAsException()
{
    install([](VsockSystemCalls& c) { c.select = selectWriteAsException; });
}

void FakeSystem::sendTakesNothing(int times)
{
    // Set before the replacement goes in, so the first send through it already sees the count.
    gSendNothing.store(times);
    install([](VsockSystemCalls& c) { c.send = sendWithFaults; });
}

void FakeSystem::sendWouldBlock(int times)
{
    gSendWouldBlock.store(times);
    install([](VsockSystemCalls& c) { c.send = sendWithFaults; });
}

void FakeSystem::closeSelectGate()
{
    gGateClosed.store(true);
    install([](VsockSystemCalls& c) { c.select = gatedSelect; });
}

void FakeSystem::openSelectGate()
{
    {
        // Changed under the lock so that a waiter cannot test the old value and then miss the
        // notification.
        std::lock_guard<std::mutex> guard(gGateLock);
        gGateClosed.store(false);
    }
    gGateChanged.notify_all();
}

void FakeSystem::restore()
{
    openSelectGate();
    // Faults not used up are dropped, or the next test that installs sendWithFaults would inherit
    // them.
    gSendNothing.store(0);
    gSendWouldBlock.store(0);
    vsock_setSystemCalls(nullptr);
}

} // namespace vsocktest
