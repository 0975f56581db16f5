#pragma once
// Shared pieces of the Ksdp service tests: the process-wide start of the layers below, line
// setups on loopback, a subscriber that records host events, and the output of the python peer.
//
// The service starts once per process and keeps its subscribers: the fixture keeps one recording
// subscriber for the whole process and clears the service after every test, so that the tests
// run alike each in a process of its own or all in one.
#include "ksdp/ksdp.h"

#include <gtest/gtest.h>

#include "TestProcess.h"
#include "UdpPeer.h"

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace ksdptest {
typedef std::chrono::steady_clock Clock;

const u16 kPort = 54330;
const char* const kServiceName = "_kpa-scp";

// oswrap, the socket layer and 127.0.0.2 on loopback; once per process.
void startLayers();

netc_addr address(const char* text);
std::string addressText(const netc_addr& address);

// One line on 127.0.0.1/8 (active: announcing every intervalMs) with the service name, a MAC
// address and a payload of its own.
struct LineSetup {
    explicit LineSetup(bool active, u16 port = kPort, u32 intervalMs = 3000);
    _T_KSDP_NETWORK_SETUP_PROPERTY record;
    std::vector<u8> payload;
};

struct HostEvent {
    _KSDP_HOST_INFO host;
    unsigned char event;
    Clock::time_point at;
};

// Collects every event of the subscriber callback.
class HostEvents {
public:
    static HostEvents& instance();
    static void callback(const _KSDP_HOST_INFO* host, unsigned char event);

    std::vector<HostEvent> events();
    void reset();
    // Waits until an event of kind event about the host announcing address has arrived.
    bool waitFor(const char* announcedAddress, unsigned char event, int timeoutMs, HostEvent* found = nullptr);

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<HostEvent> events_;
};

// Runs work on an oswrap task of its own (subscribers are known by their task id) and returns
// when it is done. The task keeps its id until the object goes, so that tasks alive at the same
// time have different ids; then its thread is joined.
class TaskRun {
public:
    explicit TaskRun(const std::function<void()>& work);
    ~TaskRun();
    TaskRun(const TaskRun&) = delete;
    TaskRun& operator=(const TaskRun&) = delete;

private:
    u16 id_ = 0;
};

// Layers and service started, the recording subscriber in place, the service cleared after the
// test.
class KsdpServiceTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
};

// Subscriber records in use.
u32 subscribersInUse();

// Lines printed by tests/libs/ksdp/ksdp_peer.py, split into words.
class PeerOutput {
public:
    explicit PeerOutput(testsupport::BackgroundProcess& peer) : peer_(peer) {}
    // Waits until count lines starting with kind have been printed; returns them.
    std::vector<std::vector<std::string>> waitFor(const std::string& kind, size_t count, int timeoutMs);

private:
    void collect();
    testsupport::BackgroundProcess& peer_;
    std::string pending_;
    std::vector<std::vector<std::string>> lines_;
};

// The python peer: listens on the broadcast address and answers the first `answers` packets.
std::vector<std::string> peerCommand(int answers, const std::string& payloadHex = "", double seconds = 30);

// Sends the packet from peer to the line at 127.0.0.1 until a host announcing 127.0.0.2 is
// reported (the line's socket appears with the task's next periodic step).
bool sendUntilHeard(testsupport::UdpPeer& peer, const std::string& packet);

// ksdp_setup, repeated while the task has not finished a clear.
s32 setupOnceCleared(_T_KSDP_NETWORK_SETUP_PROPERTY* setup);

// A packet as a passive host at 127.0.0.2 sends it.
std::string answerPacket(const std::string& name = kServiceName, const std::string& payload = "");

std::vector<u8> fromHex(const std::string& hex);
} // namespace ksdptest
