#pragma once
// Shared by the socket-layer and socket-object tests: a running layer per test, endpoints on
// loopback, recorded completions, and replacements for the few system calls that the
// loopback cannot steer.
#include "WaitUntil.h"
#include "vsock/vsock_types.h"

#include <condition_variable>
#include <functional>
#include <gtest/gtest.h>
#include <mutex>
#include <thread>
#include <vector>

namespace vsocktest {

const s32 kFail = static_cast<s32>(0xFACE0000u);
const s32 kParam = static_cast<s32>(0xFACE0001u);
const s32 kNotActive = static_cast<s32>(0xFACE0002u);
const s32 kObj = static_cast<s32>(0xFACE0003u);
const s32 kNoRes = static_cast<s32>(0xFACE0004u);
const s32 kPending = static_cast<s32>(0xFACE0005u);
const s32 kBufSize = static_cast<s32>(0xFACE0007u);
const s32 kNoData = static_cast<s32>(0xFACE0008u);

// Starts the task layer once per process (its locks must outlive every test of the process).
bool ensureTaskLayer();

// Starts the socket layer for one test; afterwards closes every socket the test left open and
// ends the layer.
class RunningLayer : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
};

VSOCK_ENDPOINT loopback(u16 port, u8 last = 1);
VSOCK_SOCK_CREATE createRecord(s32 type, u16 port, u8 last = 1);
VSOCK_SOCK_OPT callbackOption(VSOCK_CALLBACK callback);

struct RecordedEvent {
    int socketId;
    s32 type;
    s32 result;
    std::thread::id thread;
};

// Completions delivered to recordEvent, from any thread.
class EventLog {
public:
    static EventLog& instance();
    void add(const RecordedEvent& event);
    std::vector<RecordedEvent> all();
    // The events of one socket and type seen so far.
    std::vector<RecordedEvent> of(int socketId, s32 type);
    // Waits for the count-th event (1-based) of that socket and type.
    bool waitFor(int socketId, s32 type, size_t count = 1, int timeoutMs = 10000);
    void clear();

private:
    std::mutex lock_;
    std::condition_variable changed_;
    std::vector<RecordedEvent> events_;
};

void recordEvent(int socketId, netc_sock_cb_prm* record);

// A plain blocking socket of the test itself (the far end of a connection), closed on scope exit.
class PlainSocket {
public:
    explicit PlainSocket(int fd = -1) : fd_(fd) {}
    ~PlainSocket();
    PlainSocket(PlainSocket&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
    PlainSocket& operator=(PlainSocket&& other) noexcept;
    PlainSocket(const PlainSocket&) = delete;
    PlainSocket& operator=(const PlainSocket&) = delete;
    int fd() const { return fd_; }
    void reset();

    static PlainSocket tcpListener(u16 port);
    static PlainSocket tcpConnect(u16 port);
    static PlainSocket udp(u16 port);
    PlainSocket accept() const;
    // One datagram to 127.0.0.1:port.
    ssize_t sendTo(u16 port, const void* data, size_t length) const;
    // Closes with SO_LINGER (1, 0), so the peer sees a reset.
    void resetConnection();

private:
    int fd_;
};

// The replaceable system calls: each switch changes what the backend sees.
struct FakeSystem {
    // connect() finishes the handshake before it returns, so it answers 0.
    static void connectAtOnce();
    // select() reports a connecting socket's write readiness as an exception instead.
    static void writeReadinessAsException();
    // send() takes no bytes (answers 0) for the next `times` calls.
    static void sendTakesNothing(int times);
    // send() answers EAGAIN for the next `times` calls.
    static void sendWouldBlock(int times);
    // select() reports nothing ready until open(), so the task handles nothing meanwhile.
    static void closeSelectGate();
    static void openSelectGate();
    static void restore();
};

} // namespace vsocktest
