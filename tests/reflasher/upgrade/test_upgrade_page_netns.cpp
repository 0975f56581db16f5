// The upgrade page on the test's network (UpgradePageRig.h): the summary of a find that heard
// only malformed answers, no-flash runs, a device silent while flashing, the quit question closed
// over it and a service silent after the find.
#include "UpgradePageRig.h"

namespace {

using namespace upgradepagetest;

// Devices whose every answer is cut short of the vendor head: none is listed, and the summary
// counts them as heard and refused rather than "0 total".
TEST_F(UpgradePageShow, DevicesAnsweringOnlyMalformedMessagesAreCountedAsRefused)
{
    startNetwork({{"bad-1", "00112233445566a1", "0x300", {"code=2", "malformed=1"}},
                  {"bad-2", "00112233445566a2", "0x300", {"code=2", "malformed=1"}}});
    if (IsSkipped() || HasFatalFailure())
        return;
    startPage();
    page_->ToState(FrameUpgrade::FINDING);
    ASSERT_TRUE(
        rfltest::pumpUntil([&] { return queriesTo("bad-1", "0061") >= 1 && queriesTo("bad-2", "0061") >= 1; }, 20000))
        << readService();
    rfltest::pumpFor(1500);
    clock_.advanceMs(RFL_FIND_QUIET_MS);
    ASSERT_TRUE(rfltest::pumpUntil([&] { return page_->state() == FrameUpgrade::SELECTING; }, 15000));
    EXPECT_EQ(0, grid()->GetNumberRows());
    EXPECT_EQ("No matching devices found (of 0 total, 2 more refused for malformed answers)",
              rfltest::child<wxStaticText>(page_, "description")->GetLabel().utf8_string());
}

TEST_F(UpgradePageShow, NoFlashClearsTheFlashActionAndRefusesLegacyDevices)
{
    startAll(true);
    if (IsSkipped() || HasFatalFailure())
        return;
    findAndStart();
    if (HasFatalFailure())
        return;
    ASSERT_TRUE(finished()) << boxes_.messages();
    // Action bit 2 (flash) valid and clear.
    EXPECT_EQ("0 2\n", v3Actions("qlm-340")) << readService();
    EXPECT_EQ("Error: No-flash not supported", cell(0, COL_STATUS));
    EXPECT_EQ(std::string::npos, readService().find("\"file_block\": \"legacy\"")) << serviceLog_;
    EXPECT_EQ("", fetched("qlm-335"));
    EXPECT_EQ(FrameUpgrade::ERROR, page_->state());
}

// The silent device's time-outs on the clock its handler moves on by 2 s a pass (while no query
// waits for the service's answer, which comes in real time).
TEST_F(UpgradePageShow, DeviceSilentWhileFlashingIsQueriedEveryTenSecondsThenTimedOut)
{
    if (!startToASilentFlash())
        return;
    ASSERT_TRUE(rfltest::pumpUntil([&] { return cell(0, COL_STATUS) == "Update Done"; }, 30000));
    EXPECT_EQ(0, upgradeQueriesTo("qlm-340"));
    const zup_utime silentFrom = testsupport::ZupFakeClock::now();
    page_->stepHandlerOfWhenIdle("qlm-340", 2000);
    ASSERT_TRUE(finished(90000)) << boxes_.messages() << readService();
    zup_utime silence = testsupport::ZupFakeClock::now();
    zup_utime_sub(&silence, &silentFrom);
    EXPECT_GT(silence.tv_sec, 300);
    EXPECT_LE(silence.tv_sec, 320);
    // One query every 10 s of the 300 s.
    const int queries = upgradeQueriesTo("qlm-340");
    EXPECT_GE(queries, 29) << serviceLog_;
    EXPECT_LE(queries, 31) << serviceLog_;
    EXPECT_EQ("Error: Timed out", cell(1, COL_STATUS));
    EXPECT_EQ("Update Done", cell(0, COL_STATUS));
    EXPECT_EQ(FrameUpgrade::ERROR, page_->state());
    ASSERT_FALSE(boxes_.seen().empty());
    EXPECT_EQ(0u, boxes_.seen().back().message.find("1 devices have been upgraded.\n1 devices failed to upgrade."))
        << boxes_.messages();
}

// The quit question over a device that flashes, closed from its frame as a window manager closes
// it: the flash goes on and nothing ends (a device left half flashed may not start again).
TEST_F(UpgradePageShow, QuitQuestionClosedFromItsFrameWhileFlashingLeavesTheFlashRunning)
{
    if (!startToASilentFlash())
        return;
    boxes_.letShow(20000, [&](wxDialog*) { boxes_.closeShownFromItsFrameLater(); });
    page_->Close();
    ASSERT_FALSE(boxes_.seen().empty());
    EXPECT_EQ(0u, boxes_.seen().back().message.find("You are currently updating devices.")) << boxes_.messages();
    EXPECT_FALSE(boxes_.seen().back().outlived) << "the box did not take its close";
    EXPECT_EQ(0, app_.exits);
    EXPECT_EQ(FrameUpgrade::UPGRADING, page_->state());
    EXPECT_TRUE(page_->IsShown());
    EXPECT_EQ("Updating (1/1): Flashing", cell(1, COL_STATUS));
}

// The service answers nothing after the find: both handlers, moving the clock on by 1 s a pass,
// give their devices up after 10 s. The page is not pumped until both have: a device whose
// handler has not yet given up is still "Not started", which the page does not count as working,
// so it would end the upgrade at the first handler's failure.
TEST_F(UpgradePageShow, ServiceSilentAfterTheFindFailsEveryDevice)
{
    startAll();
    if (IsSkipped() || HasFatalFailure())
        return;
    findDevices();
    if (HasFatalFailure())
        return;
    serviceCommand("silent on");
    page_->stepMs = 1000;
    selectAllAndStart();
    if (HasFatalFailure())
        return;
    ASSERT_TRUE(testsupport::waitUntil([&] { return page_->allDevicesIn(UPGRADE_STATUS_ERROR); }, 60000, 20));
    ASSERT_TRUE(finished(10000)) << boxes_.messages();
    EXPECT_EQ("Error: Failed to connect conmon client", cell(0, COL_STATUS));
    EXPECT_EQ("Error: Failed to connect conmon client", cell(1, COL_STATUS));
    ASSERT_FALSE(boxes_.seen().empty());
    EXPECT_EQ("All devices failed to upgrade.", boxes_.seen().back().message) << boxes_.messages();
    EXPECT_EQ(FrameUpgrade::ERROR, page_->state());
}

} // namespace
