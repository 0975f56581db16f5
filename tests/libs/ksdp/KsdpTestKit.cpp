/*
 * Prepares the ground for the ksdp tests: it starts the layers below the service, records host
 * events, runs work inside oswrap tasks, and builds setups and packets. SetUp starts layers and
 * service, subscribes one recorder for the whole process and then empties its list; TearDown
 * clears the setup and waits until the service is ready again. Events pass from the service
 * through HostEvents::callback into a list guarded by a mutex, where waitFor looks for a match.
 * PeerOutput does the same for a peer's text output, by polling.
 */
#include "KsdpTestKit.h"

#include "OSWRAP/oswrap.h"
#include "PrivateNetwork.h"
#include "TestPaths.h"
#include "WaitUntil.h"
#include "ksdp/ksdp_internal.h"
#include "ksdp/ksdp_packet.h"
#include "vsock/vsock_addrtext.h"
#include "vsock/vsock_wrapped.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <sstream>
#include <thread>

namespace ksdptest {
void startLayers()
{
    // Runs once per process, and later calls see the stored result. Only the loopback address
    // decides it, since the layers may be running already.
    static const bool started = [] {
        // A layer that runs already (another fixture of this program started it) answers
        // OSWRAP_E_STATE and serves all the same.
        (void)oswrap_init();
        // Likewise a socket layer that runs already answers VSOCK_OK.
        (void)vsock_wrappedSocketInitModule();
        return testsupport::addLoopbackAddress("127.0.0.2/8");
    }();
    ASSERT_TRUE(started) << "cannot add 127.0.0.2 to loopback";
}

netc_addr address(const char* text)
{
    netc_addr a;
    std::memset(&a, 0, sizeof a);
    EXPECT_EQ(vsock_pton(NETC_AF_INET, text, &a), 0) << text;
    return a;
}

std::string addressText(const netc_addr& a)
{
    char text[64] = {};
    vsock_ntop(&a, text, sizeof text);
    return text;
}

// The record points into this object's payload and at kServiceName, so it may be used only while
// the LineSetup lives. The name length leaves out the closing NUL.
LineSetup::LineSetup(bool active, u16 port, u32 intervalMs) : payload({0xCA, 0xFE, 0x01})
{
    std::memset(&record, 0, sizeof record);
    record.mode = active ? 1 : 0;
    const u8 mac[6] = {0x02, 0x00, 0x00, 0x00, 0x00, 0x01};
    std::memcpy(record.macAddress, mac, 6);
    record.family = 4;
    record.localAddress = address("127.0.0.1");
    record.netmask = address("255.0.0.0");
    record.port = port;
    record.nameLength = static_cast<u8>(std::strlen(kServiceName));
    record.name = reinterpret_cast<const u8*>(kServiceName);
    record.intervalMs = intervalMs;
    record.payloadLength = static_cast<u16>(payload.size());
    record.payload = payload.data();
}

HostEvents& HostEvents::instance()
{
    static HostEvents events;
    return events;
}

// The callback gets no context argument, so it reaches the recorder through the single instance.
// The time is taken before the lock, so waiting for the mutex does not shift it.
void HostEvents::callback(const _KSDP_HOST_INFO* host, unsigned char event)
{
    HostEvents& self = instance();
    HostEvent e;
    std::memcpy(&e.host, host, sizeof e.host);
    e.event = event;
    e.at = Clock::now();
    std::lock_guard<std::mutex> lock(self.mutex_);
    self.events_.push_back(e);
    self.changed_.notify_all();
}

std::vector<HostEvent> HostEvents::events()
{
    std::lock_guard<std::mutex> lock(mutex_);
    return events_;
}

void HostEvents::reset()
{
    std::lock_guard<std::mutex> lock(mutex_);
    events_.clear();
}

// Events recorded before the call count too, so call reset() first when only new ones matter. The
// oldest match is copied to found, which stays untouched on a timeout. Addresses are compared as
// text and must be spelled the way addressText writes them.
bool HostEvents::waitFor(const char* announcedAddress, unsigned char event, int timeoutMs, HostEvent* found)
{
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] {
        for (const HostEvent& e : events_) {
            if (e.event == event && addressText(e.host.address) == announcedAddress) {
                if (found != nullptr)
                    *found = e;
                return true;
            }
        }
        return false;
    });
}

namespace {
// Lives on the stack of the TaskRun constructor, which must not return before done is set.
struct TaskWork {
    const std::function<void()>* work;
    std::atomic<bool> done;
};

void taskEntry(void* argument)
{
    TaskWork* job = static_cast<TaskWork*>(argument);
    (*job->work)();
    // The last access to the job: once done is set, the constructor may return and the job is
    // gone.
    job->done.store(true);
    oswrap_ExtTsk();
}
} // namespace

// Blocks until the work has finished, so the work may refer to the caller's local variables.
TaskRun::TaskRun(const std::function<void()>& work)
{
    TaskWork job;
    job.work = &work;
    job.done.store(false);
    T_OSWRAP_CTSK create;
    std::memset(&create, 0, sizeof create);
    create.entry = taskEntry;
    create.name = "KSDPTEST";
    EXPECT_EQ(oswrap_AcreTsk(&id_, &create), 0u);
    const OSWRAP_ER started = oswrap_StaTsk(id_, &job);
    EXPECT_EQ(started, 0u);
    // Without a running task nobody would set done, and the loop below would never end.
    if (started != OSWRAP_E_OK)
        return;
    while (!job.done.load())
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

TaskRun::~TaskRun()
{
    // Refused while the thread is still on its way out.
    while (id_ != 0 && oswrap_DelTsk(id_) == OSWRAP_E_STATE)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

namespace {
std::atomic<bool> g_recorderSubscribed(false);

// Subscribes the recorder, then stays until the process ends (a task that ended unjoined would
// count as a leaked thread).
void recorderEntry(void*)
{
    // Subscribing happens inside an oswrap task; the flag after it tells subscribeRecorderOnce
    // that events will now be recorded.
    EXPECT_EQ(ksdp_subscribe(HostEvents::callback), KSDP_OK);
    g_recorderSubscribed.store(true);
    u32 bits = 0;
    while (oswrap_VtwaiTfl(&bits, 1, OSWRAP_TIMEOUT_FOREVER) != OSWRAP_E_TERMINATE) {
    }
    oswrap_ExtTsk();
}

void subscribeRecorderOnce()
{
    static const bool started = [] {
        T_OSWRAP_CTSK create;
        std::memset(&create, 0, sizeof create);
        create.entry = recorderEntry;
        create.name = "KSDPREC";
        u16 id = 0;
        return oswrap_AcreTsk(&id, &create) == OSWRAP_E_OK && oswrap_StaTsk(id, nullptr) == OSWRAP_E_OK;
    }();
    ASSERT_TRUE(started);
    // Starting the task does not mean it has subscribed yet. Without this wait a test could cause
    // events that nobody records.
    while (!g_recorderSubscribed.load())
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
}
} // namespace

// Runs before each test while the service keeps running between them, so ksdp_startup must answer
// KSDP_OK on a repeated call too. The reset comes last to drop what earlier tests left.
void KsdpServiceTest::SetUp()
{
    startLayers();
    ASSERT_EQ(ksdp_startup(), KSDP_OK);
    subscribeRecorderOnce();
    HostEvents::instance().reset();
}

// Waits at most 200 times 10 ms, about 2 seconds, for the service to become ready.
void KsdpServiceTest::TearDown()
{
    (void)ksdp_clear(); // a test that set nothing up has nothing to clear
    // The task closes the lines and empties the table within a pass.
    for (int wait = 0; wait < 200 && ksdp_service().status.load() != KSDP_STATUS_READY; ++wait)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(ksdp_service().status.load(), KSDP_STATUS_READY);
}

u32 subscribersInUse()
{
    u32 used = 0;
    for (const KsdpSubscriberRecord& record : ksdp_service().subscribers)
        used += record.inUse ? 1 : 0;
    return used;
}

void PeerOutput::collect()
{
    pending_ += peer_.readAvailable();
    size_t end;
    // Only complete lines are cut off: from "A 1\nB" the line {A, 1} is stored and "B" waits in
    // pending_ for its newline. Blank lines are dropped, so each stored line has a first word for
    // waitFor to compare.
    while ((end = pending_.find('\n')) != std::string::npos) {
        std::istringstream words(pending_.substr(0, end));
        pending_.erase(0, end + 1);
        std::vector<std::string> line;
        std::string word;
        while (words >> word)
            line.push_back(word);
        if (!line.empty())
            lines_.push_back(line);
    }
}

// Counts all lines of this kind since the start, because lines are never used up. On a timeout it
// returns what it has, so the caller must check the size.
std::vector<std::vector<std::string>> PeerOutput::waitFor(const std::string& kind, size_t count, int timeoutMs)
{
    std::vector<std::vector<std::string>> found;
    const auto enough = [&] {
        collect();
        // The list is rebuilt on each poll; without this, earlier matches would be counted again.
        found.clear();
        for (const auto& line : lines_) {
            if (line[0] == kind)
                found.push_back(line);
        }
        return found.size() >= count;
    };
    (void)testsupport::waitUntil(enough, timeoutMs, 20);
    return found;
}

std::vector<std::string> peerCommand(int answers, const std::string& payloadHex, double seconds)
{
    return {testsupport::python3(),
            testsupport::sourcePath("tests/libs/ksdp/ksdp_peer.py"),
            "--answers",
            std::to_string(answers),
            "--payload",
            payloadHex,
            "--seconds",
            std::to_string(seconds)};
}

bool sendUntilHeard(testsupport::UdpPeer& peer, const std::string& packet)
{
    for (int attempt = 0; attempt < 20; ++attempt) {
        peer.sendTo("127.0.0.1", kPort, packet);
        if (HostEvents::instance().waitFor("127.0.0.2", KSDP_HOST_PRESENT, 250))
            return true;
    }
    return false;
}

// Retries only while the service is busy, up to 100 times 20 ms. Any other result is returned at
// once.
s32 setupOnceCleared(_T_KSDP_NETWORK_SETUP_PROPERTY* setup)
{
    s32 result = KSDP_E_BUSY;
    for (int attempt = 0; attempt < 100 && result == KSDP_E_BUSY; ++attempt) {
        result = ksdp_setup(setup, 1);
        if (result == KSDP_E_BUSY)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return result;
}

std::string answerPacket(const std::string& name, const std::string& payload)
{
    KsdpAnnouncement a;
    std::memset(&a, 0, sizeof a);
    a.flags = KSDP_FLAGS_PASSIVE;
    a.family = 4;
    a.address = address("127.0.0.2");
    a.macAddress[0] = 0x02;
    a.macAddress[5] = 0x02;
    a.nameLength = static_cast<u8>(name.size());
    a.name = reinterpret_cast<const u8*>(name.data());
    a.payloadLength = static_cast<u16>(payload.size());
    a.payload = reinterpret_cast<const u8*>(payload.data());
    u8 packet[KSDP_PACKET_MAX];
    const u32 length = convertShareHostInfo2Packet(a, packet, sizeof packet);
    // Built with the length because the packet may contain zero bytes.
    return std::string(reinterpret_cast<char*>(packet), length);
}

std::vector<u8> fromHex(const std::string& hex)
{
    std::vector<u8> bytes;
    // Takes two digits at a time: "cafe" gives CA FE, and an odd last digit is ignored.
    for (size_t i = 0; i + 1 < hex.size(); i += 2)
        bytes.push_back(static_cast<u8>(std::stoi(hex.substr(i, 2), nullptr, 16)));
    return bytes;
}
} // namespace ksdptest
