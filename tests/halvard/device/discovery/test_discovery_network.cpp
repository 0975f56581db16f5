// Discovery between two network namespaces joined by a veth pair: racks that answer our
// announcements appear in the registry, a rack whose answers claim another address never does,
// and a rack that falls silent is reported lost about 15 to 16 s later (the discovery library
// forgets it after 6 s, the registry drops it on its tenth tick after that), while a rack that
// moves to another address stays listed there.
// Before any Qt header: the socket layer names a field "slots".
#include "vsock/vsock_wrapped.h"

#include "DeviceTestLoop.h"
#include "ManualClock.h"
#include "OSWRAP/oswrap_semaphore_hold.h"
#include "PrivateNetwork.h"
#include "SocketLayerOnce.h"
#include "TestPaths.h"
#include "TestProcess.h"

#include "device/discovery/KsdpHDiscovery.h"
#include "device/discovery/ScpRecorder.h"
#include "device/netif/NetworkInterface.h"
#include "ksdp/ksdp_internal.h"
#include "vsock/vsock_addrtext.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <memory>

namespace {

typedef std::chrono::steady_clock Clock;

const char kOurAddress[] = "10.77.0.1";
const char kRackAddress[] = "10.77.0.2";
const char kMask[] = "255.255.255.0";

// Whether the discovery library holds the host of this address: present, or lost and not yet
// reported to its subscribers.
bool libraryHoldsHost(const char* address)
{
    KsdpService& service = ksdp_service();
    OswrapSemaphoreHold lock(service.mainSem.load());
    for (u32 i = 0; i < KSDP_MAX_HOSTS; ++i) {
        const KsdpHostEntry& entry = service.hosts.entry(i);
        char text[64] = {};
        if (entry.inUse && vsock_ntop(&entry.info.address, text, sizeof text) == 0 && std::strcmp(text, address) == 0)
            return true;
    }
    return false;
}

// The rack's side lives in a network namespace of its own, joined to ours by a veth pair.
class DiscoveryNetwork : public testing::Test {
protected:
    void SetUp() override
    {
        static int started = 0;
        if (started++ > 0)
            GTEST_SKIP() << "the discovery library starts once per process: run this test in a process of its own";
        std::string why;
        if (!m_rackSide.create(why))
            GTEST_SKIP() << "cannot make a second network namespace with a veth pair here (" << why << ")";
        devtest::ensureSocketLayer();
        devtest::ensureApplication();
    }

    void TearDown() override { m_responders.clear(); }

    testsupport::BackgroundProcess& startResponder(const std::vector<std::string>& options)
    {
        std::vector<std::string> argv = {
            testsupport::python3(), testsupport::sourcePath("tests/halvard/device/discovery/ksdp_rack_responder.py"),
            "--address", kRackAddress};
        argv.insert(argv.end(), options.begin(), options.end());
        m_responders.push_back(std::make_unique<testsupport::BackgroundProcess>(m_rackSide.inside(argv)));
        EXPECT_TRUE(m_responders.back()->waitForOutput("READY", 10000));
        return *m_responders.back();
    }

    testsupport::PeerNamespace m_rackSide{kOurAddress, kRackAddress, 24, "hvrack"};
    std::vector<std::unique_ptr<testsupport::BackgroundProcess>> m_responders;
};

TEST_F(DiscoveryNetwork, AnsweringRackAppearsAndIsLostAfterItFallsSilent)
{
    testsupport::BackgroundProcess& rack = startResponder({"--mac", "00:a0:de:11:22:33", "--unit", "K0003"});
    testsupport::BackgroundProcess& liar =
        startResponder({"--announce", "10.77.0.9", "--mac", "00:a0:de:44:55:66", "--unit", "K0004"});

    QStringList found;
    QStringList lost;
    Clock::time_point lostAt;
    KsdpHDiscovery discovery;
    QObject::connect(&discovery, &KsdpHDiscovery::foundServSignal, [&](QString key) { found.append(key); });
    QObject::connect(&discovery, &KsdpHDiscovery::lostServSignal, [&](QString key) {
        lost.append(key);
        lostAt = Clock::now();
    });

    QString mac;
    for (const HNetInfo& info : NetworkInterface::getNetInfoList()) {
        if (info.ipv4 == kOurAddress)
            mac = info.mac;
    }
    ASSERT_FALSE(mac.isEmpty());
    // The library becomes ready on its own task a moment after it starts.
    ASSERT_TRUE(devtest::spinUntil([&] { return discovery.startBrowse(mac, kOurAddress, kMask) == 0; }, 5000));

    const QString key = "K0003-00:a0:de:11:22:33";
    ASSERT_TRUE(devtest::spinUntil([&] { return found.contains(key); }, 10000)) << "the rack never appeared";
    HServInfo info;
    ASSERT_EQ(discovery.getServInfo(key, info), 0);
    EXPECT_EQ(info.ipv4, kRackAddress);
    EXPECT_EQ(info.modelName, "Tarn-A");
    EXPECT_EQ(info.unitId, 3);
    EXPECT_EQ(info.port, 49280);

    // Both have answered by now; the one claiming an address it does not send from is no rack.
    ASSERT_TRUE(liar.waitForOutput("ANSWERED", 10000));
    devtest::spinFor(200);
    EXPECT_EQ(found, QStringList{key});

    // Silence right after an answer.
    rack.readAvailable();
    ASSERT_TRUE(devtest::spinUntil([&] { return rack.waitForOutput("ANSWERED", 10); }, 10000));
    rack.write("stop\n");
    liar.write("stop\n");
    const Clock::time_point silentFrom = Clock::now();
    ASSERT_TRUE(devtest::spinUntil([&] { return lost.contains(key); }, 25000)) << "the rack was never lost";
    const double seconds = std::chrono::duration<double>(lostAt - silentFrom).count();
    EXPECT_GE(seconds, 14.5);
    EXPECT_LE(seconds, 20.0);
    EXPECT_NE(discovery.getServInfo(key, info), 0);

    EXPECT_EQ(discovery.stopBrowse(), 0);
}

// A rack (same MAC and unit id) moves from one address to another. The library keeps a host per
// address, so it reports the new address found and, once the old one has been silent for 6 s,
// the old one lost: that late loss must not drop the rack that still answers. The library's
// clock is stepped rather than waited for; the registry's ticks are given by the test.
TEST_F(DiscoveryNetwork, RackThatMovesStaysListedAtItsNewAddress)
{
    const char kMovedAddress[] = "10.77.0.3";
    std::string why;
    ASSERT_TRUE(m_rackSide.runThere({"ip", "addr", "add", std::string(kMovedAddress) + "/24", "dev", "hvrack1"}, why))
        << why;
    testsupport::BackgroundProcess& before = startResponder({"--mac", "00:a0:de:11:22:33", "--unit", "K0007"});

    QStringList found;
    QStringList lost;
    KsdpHDiscovery discovery;
    QObject::connect(&discovery, &KsdpHDiscovery::foundServSignal, [&](QString key) { found.append(key); });
    QObject::connect(&discovery, &KsdpHDiscovery::lostServSignal, [&](QString key) { lost.append(key); });
    QString mac;
    for (const HNetInfo& info : NetworkInterface::getNetInfoList()) {
        if (info.ipv4 == kOurAddress)
            mac = info.mac;
    }
    ASSERT_FALSE(mac.isEmpty());
    testsupport::SteppedClock clock;
    ASSERT_TRUE(devtest::spinUntil([&] { return discovery.startBrowse(mac, kOurAddress, kMask) == 0; }, 5000));
    const QString key = "K0007-00:a0:de:11:22:33";
    ASSERT_TRUE(devtest::spinUntil([&] { return found.contains(key); }, 10000)) << "the rack never appeared";

    // The rack answers from its new address only.
    before.write("stop\n");
    testsupport::BackgroundProcess& after =
        startResponder({"--address", kMovedAddress, "--mac", "00:a0:de:11:22:33", "--unit", "K0007"});
    // The next announcement, answered.
    const auto announce = [&] {
        after.readAvailable();
        clock.step(3000);
        return after.waitForOutput("ANSWERED", 10000);
    };
    ASSERT_TRUE(announce());
    HServInfo info;
    // The registry's signals reach us queued.
    ASSERT_TRUE(devtest::spinUntil(
        [&] { return found.size() == 2 && discovery.getServInfo(key, info) == 0 && info.ipv4 == kMovedAddress; },
        10000))
        << "the move was never seen";
    EXPECT_EQ(lost, QStringList{key});
    EXPECT_EQ(found, (QStringList{key, key}));

    // The old address stays silent until the library has reported it lost.
    for (int i = 0; i < 5 && libraryHoldsHost(kRackAddress); ++i) {
        ASSERT_TRUE(announce());
        devtest::spinUntil([&] { return !libraryHoldsHost(kRackAddress); }, 500);
    }
    ASSERT_FALSE(libraryHoldsHost(kRackAddress)) << "the old address was never lost";
    for (int tick = 0; tick < 12; ++tick)
        getStaticScpRecorder()->removeCheckTime();
    ASSERT_EQ(discovery.getServInfo(key, info), 0) << "the moved rack was dropped";
    EXPECT_EQ(info.ipv4, kMovedAddress);
    EXPECT_EQ(lost, QStringList{key});
    EXPECT_EQ(discovery.stopBrowse(), 0);
}

} // namespace
