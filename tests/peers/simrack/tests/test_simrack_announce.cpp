// The simulated rack announces itself by Ksdp on loopback (in the test's own network namespace),
// as a rack of its model does.
#include "peers/simrack/SimRack.h"

#include "TestPaths.h"
#include "TestProcess.h"

#include <gtest/gtest.h>

namespace {

TEST(RackAnnouncement, NamesMakerModelAndUnit)
{
    testsupport::BackgroundProcess listener(
        {testsupport::python3(), testsupport::sourcePath("tests/peers/simrack/tests/ksdp_listener.py")});
    ASSERT_TRUE(listener.waitForOutput("ready", 10000));

    simrack::SocketLayer layer;
    ASSERT_TRUE(layer.ok());
    simrack::SimRackConfig config;
    config.model = "Tarn-A2";
    config.unitId = 0x1f;
    config.mac = "02:00:00:00:00:2a";
    config.announce = true;
    simrack::SimRack rack(config);
    std::string why;
    ASSERT_TRUE(rack.start(&why)) << why;
    EXPECT_TRUE(listener.waitForOutput("announcement _kpa-scp 127.0.0.1 02:00:00:00:00:2a Velkor|Tarn-A2|K001F", 10000))
        << listener.readAvailable();
    rack.stop();
}

} // namespace
