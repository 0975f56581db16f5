// Discovery between two network namespaces joined by a veth pair: racks that answer our
// announcements appear in the registry, a rack whose answers claim another address never does,
// and a rack that falls silent is reported lost about 15 to 16 s later (the discovery library
// forgets it after 6 s, the registry drops it on its tenth tick after that).
#include "vsock/vsock_wrapped.h"

#include "DeviceTestLoop.h"
#include "PrivateNetwork.h"
#include "SocketLayerOnce.h"
#include "TestPaths.h"
#include "TestProcess.h"

#include "device/discovery/KsdpHDiscovery.h"
#include "device/netif/NetworkInterface.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>

namespace {

typedef std::chrono::steady_clock Clock;

const char kOurAddress[] = "10.77.0.1";
const char kRackAddress[] = "10.77.0.2";
const char kMask[] = "255.255.255.0";

// The rack's side lives in a network namespace of its own, joined to ours by a veth pair.
class DiscoveryNetwork : public testing::Test {
protected:
    void SetUp() override
    {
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

} // namespace
