// Discovery between two network namespaces: a rack that moves to another address stays listed
// there when the library reports its old address lost.
#include "DiscoveryNetworkFixture.h"

namespace {

using namespace discoverytest;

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
