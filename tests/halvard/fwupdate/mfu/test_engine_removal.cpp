// Taking rows and the whole engine away while transfers run: removing row 16 mid-transfer
// leaves row 0 to finish, and deleting the engine mid-run ends its task and closes every rack
// connection. Run under ThreadSanitizer and AddressSanitizer too.
#include "RackRig.h"

#include <gtest/gtest.h>

namespace {

using mfutest::Image;
using mfutest::SimulatedRack;

using EngineRemoval = mfutest::EngineTest;

TEST_F(EngineRemoval, RemovingRowSixteenMidTransferLeavesRowZeroFinishing)
{
    SimulatedRack& first = rack("127.0.0.2", {"--rate", "300000"});
    SimulatedRack& second = rack("127.0.0.3", {"--rate", "100000"});
    const Image image0(300 * 1024 + 9, 21);
    const Image image16(600 * 1024, 22);
    ASSERT_EQ(add(0, "127.0.0.2", image0), 0);
    ASSERT_EQ(add(16, "127.0.0.3", image16), 0);
    runToStart(0);
    runToStart(16);
    ASSERT_TRUE(second.waitFor("TRANSFER 65536", 60000));
    ASSERT_EQ(manager->removeDevice(16), 0);
    EXPECT_FALSE(manager->hasDevice(16));
    EXPECT_TRUE(second.waitFor("CLOSED", 20000)) << "the removed row's connection is closed";
    EXPECT_EQ(reports.waitForEnd(0, 120000), MFU_CALLBACK_FINISH);
    EXPECT_EQ(reports.waitForEnd(16, 0), 0u) << "a removed row never ends";
    EXPECT_TRUE(mfutest::receivedIsPadded(first, image0));
}

TEST_F(EngineRemoval, DeletingTheEngineMidRunEndsItsTaskAndConnections)
{
    SimulatedRack& first = rack("127.0.0.2", {"--rate", "100000"});
    SimulatedRack& second = rack("127.0.0.3");
    const Image image(600 * 1024, 23);
    ASSERT_EQ(add(0, "127.0.0.2", image), 0);
    ASSERT_EQ(add(16, "127.0.0.3", image), 0);
    runToStart(0);
    ASSERT_EQ(manager->getReady(16), 0);
    ASSERT_TRUE(first.waitFor("TRANSFER 65536", 60000));
    manager.reset();
    EXPECT_TRUE(first.waitFor("CLOSED", 20000));
    EXPECT_TRUE(second.waitFor("CLOSED", 20000));
    const size_t reported = reports.all().size();

    // The next engine gets a task of its own again.
    manager = std::make_unique<FirmwareUpdateManager>();
    ASSERT_EQ(manager->setInterface(&reports), 0);
    ASSERT_EQ(add(3, "127.0.0.3", image), 0);
    ASSERT_EQ(manager->getReady(3), 0);
    EXPECT_TRUE(reports.waitFor(MFU_CALLBACK_WAITING_START, 3, 20000));
    EXPECT_EQ(reports.all().size(), reported + 1) << "nothing more came for the old engine's rows";
}

} // namespace
