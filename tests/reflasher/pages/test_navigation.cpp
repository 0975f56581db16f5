// The roads through the wizard: which page follows which, what the navigation clears, and which
// workers it starts and stops on the way; with the service gone, none.
#include "RecoveryFind/ThreadFindRecovery.h"
#include "Shared/WorkerLink.h"
#include "WizardFixture.h"
#include "cmm/cmm_client.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ostream>
#include <string>

namespace {

class Navigation : public WizardFixture {
protected:
    void SetUp() override
    {
        // A browse worker must never reach the host's DNS-SD daemon.
        setenv("DBUS_SYSTEM_BUS_ADDRESS", "unix:path=/nonexistent/rfl-navigation-bus", 1);
        setenv("AVAHI_COMPAT_NOWARN", "1", 1);
        WizardFixture::SetUp();
    }
    // What the browse page's time-out does before it asks for the next page.
    void browseEnds(uint16_t type1, uint16_t type2)
    {
        wizard_->browsePage()->StopBrowseThread();
        env_.m_safeType1Count = type1;
        env_.m_safeType2Count = type2;
        next(wizard_->browsePage());
    }
};

TEST_F(Navigation, StartsOnTheNetworkPageAlone)
{
    makePages();
    EXPECT_EQ(shown(), wizard_->networkPage());
    EXPECT_EQ(wizard_->startPage()->GetTitle(), "Orvik Reflasher v1.2.3");
}

TEST_F(Navigation, UpdateRoadClearsTheFileAndStopsTheServer)
{
    makePages();
    press(wizard_->networkPage(), "next");
    EXPECT_EQ(shown(), wizard_->startPage());
    std::strcpy(env_.m_tftp.root, "/stale");
    env_.m_firmwareFile = wxFileName("/stale/old.ovk");
    press(wizard_->startPage(), "update");
    EXPECT_EQ(env_.m_browseMode, BROWSE_MODE_UPDATE);
    EXPECT_EQ(shown(), wizard_->filePage());
    EXPECT_EQ(env_.m_tftp.root[0], '\0');
    EXPECT_FALSE(env_.m_firmwareFile.IsOk());
    EXPECT_FALSE(rfltest::child<wxButton>(wizard_->filePage(), "next")->IsEnabled());
    press(wizard_->filePage(), "back");
    EXPECT_EQ(shown(), wizard_->startPage());
}

TEST_F(Navigation, UpdateThenBackThenRecoveryClearsTheSafeModeCountsAndOverride)
{
    makePages();
    ASSERT_TRUE(serveInterface("lo", "02:00:5e:00:00:0d"));
    press(wizard_->networkPage(), "next");
    press(wizard_->startPage(), "update");
    press(wizard_->filePage(), "back");
    env_.m_safeType1Count = 3;
    env_.m_safeType2Count = 4;
    env_.m_override = 1;
    std::strcpy(env_.m_overrideModelName, "chosen");
    env_.m_overrideModelId[0] = 9;
    press(wizard_->startPage(), "recovery");
    EXPECT_EQ(env_.m_browseMode, BROWSE_MODE_SAFE);
    EXPECT_EQ(shown(), wizard_->browsePage());
    EXPECT_EQ(env_.m_safeType1Count, 0);
    EXPECT_EQ(env_.m_safeType2Count, 0);
    EXPECT_EQ(env_.m_override, 0);
    EXPECT_EQ(env_.m_overrideModelName[0], '\0');
    EXPECT_EQ(env_.m_overrideModelId[0], 0);
    press(wizard_->browsePage(), "back");
    EXPECT_EQ(shown(), wizard_->startPage());
}

TEST_F(Navigation, WithoutDebugTheTftpPageWorksHiddenAndTheUpgradePageFollows)
{
    makePages(false);
    press(wizard_->networkPage(), "next");
    press(wizard_->startPage(), "update");
    // What a file choice does.
    std::strcpy(env_.m_tftp.root, tmp_.path().c_str());
    next(wizard_->filePage());
    EXPECT_TRUE(wizard_->tftpPage()->workerRunning());
    ASSERT_TRUE(rfltest::pumpUntil([&] { return wizard_->upgradePage()->IsShown(); })) << boxes_.messages();
    EXPECT_EQ(shown(), wizard_->upgradePage());
    EXPECT_EQ(wizard_->upgradePage()->state(), FrameUpgrade::FINDING);
    // Back from the upgrade page in update mode: the file page, the server stopped.
    press(wizard_->upgradePage(), "back");
    EXPECT_EQ(shown(), wizard_->filePage());
    EXPECT_EQ(wizard_->upgradePage()->state(), FrameUpgrade::READY);
    EXPECT_FALSE(wizard_->tftpPage()->workerRunning());
}

TEST_F(Navigation, WithDebugTheTftpPageIsShownAndWaitsForNext)
{
    makePages(true);
    press(wizard_->networkPage(), "next");
    press(wizard_->startPage(), "update");
    // What a file choice does.
    std::strcpy(env_.m_tftp.root, tmp_.path().c_str());
    next(wizard_->filePage());
    EXPECT_EQ(shown(), wizard_->tftpPage());
    auto* log = rfltest::child<wxTextCtrl>(wizard_->tftpPage(), "log");
    ASSERT_TRUE(rfltest::pumpUntil([&] { return log->GetValue().Contains("Tftp Server is running on"); }));
    EXPECT_EQ(shown(), wizard_->tftpPage());
    press(wizard_->tftpPage(), "next");
    EXPECT_EQ(shown(), wizard_->upgradePage());
}

TEST_F(Navigation, SafeModeRoadGoesByTheCountsOfTheBrowse)
{
    makePages();
    ASSERT_TRUE(serveInterface("lo", "02:00:5e:00:00:0e"));
    press(wizard_->networkPage(), "next");
    press(wizard_->startPage(), "recovery");
    browseEnds(2, 0);
    EXPECT_EQ(shown(), wizard_->recoveryPage());
    press(wizard_->recoveryPage(), "back");
    EXPECT_EQ(shown(), wizard_->startPage());

    press(wizard_->startPage(), "recovery");
    browseEnds(0, 1);
    EXPECT_EQ(env_.m_browseMode, BROWSE_MODE_SAFE);
    EXPECT_STREQ(env_.m_tftp.root, tmp_.path().c_str());
    EXPECT_TRUE(wizard_->tftpPage()->workerRunning());
    ASSERT_TRUE(rfltest::pumpUntil([&] { return wizard_->upgradePage()->IsShown(); })) << boxes_.messages();
    // Back from the upgrade page in safe mode: the start page, the server stopped.
    press(wizard_->upgradePage(), "back");
    EXPECT_EQ(shown(), wizard_->startPage());
    EXPECT_FALSE(wizard_->tftpPage()->workerRunning());
}

// Failsafe Recovery before the service has a primary interface (Next on the network page before
// its interface list arrived) starts no browse: the start page stays, rather than a browse page
// that waits for nothing. Once the service names one, the same road browses.
TEST_F(Navigation, RecoveryBeforeTheInterfaceListStaysOnTheStartPageUntilTheServiceNamesOne)
{
    makePages();
    // Connected, but the service offers no interface here and has no configuration yet.
    ASSERT_TRUE(rfltest::pumpUntil([&] { return cmm_client_get_connection_state(env_.m_cmmClient) == 2; }, 10000));
    press(wizard_->networkPage(), "next");
    press(wizard_->startPage(), "recovery");
    EXPECT_NE(boxes_.messages().find("Failed to start browse thread."), std::string::npos) << boxes_.messages();
    EXPECT_FALSE(wizard_->browsePage()->browsing());
    rfltest::settleDisplay();
    EXPECT_FALSE(wizard_->browsePage()->IsShown());
    EXPECT_TRUE(wizard_->startPage()->IsShown());

    press(wizard_->startPage(), "back");
    ASSERT_TRUE(rfltest::pumpUntil([&] { return !cmm_client_has_active_request(env_.m_cmmClient); }, 10000));
    ASSERT_TRUE(serveInterface("lo", "02:00:5e:00:00:0c")) << boxes_.messages();
    press(wizard_->networkPage(), "next");
    press(wizard_->startPage(), "recovery");
    EXPECT_TRUE(wizard_->browsePage()->browsing()) << boxes_.messages();
    EXPECT_EQ(shown(), wizard_->browsePage());
    press(wizard_->browsePage(), "back");
}

TEST_F(Navigation, MovedAndResizedWindowKeepsItsPlaceAcrossPages)
{
    makePages();
    // Larger than every page needs.
    const wxSize least = wizard_->networkPage()->GetMinSize();
    const wxRect chosen(40, 30, least.GetWidth() + 120, least.GetHeight() + 100);
    wizard_->networkPage()->SetSize(chosen);
    press(wizard_->networkPage(), "next");
    EXPECT_EQ(wizard_->startPage()->GetSize(), chosen.GetSize());
    press(wizard_->startPage(), "update");
    EXPECT_EQ(wizard_->filePage()->GetSize(), chosen.GetSize());
}

// A worker's report that reaches its page while the service-lost box is open, posted as the
// worker posts it: the page does nothing with it. No page moves on, no second box comes, and the
// program ends when the box is closed.
struct ReportCase {
    const char* name;
    wxFrame* (*page)(const UpgradeWizard&);
    int id;
    std::string (*record)();
};

void PrintTo(const ReportCase& row, std::ostream* out)
{
    *out << row.name;
}

template <class Record>
std::string bytesOf(const Record& record)
{
    return std::string(reinterpret_cast<const char*>(&record), sizeof(record));
}

std::string tftpReport(uint32_t status, const char* text)
{
    tftp_status_detail_t record{};
    record.status = status;
    std::snprintf(record.text, sizeof(record.text), "%s", text);
    return bytesOf(record);
}

class WorkerReportBehindTheServiceBox : public Navigation, public testing::WithParamInterface<ReportCase> {};

TEST_P(WorkerReportBehindTheServiceBox, PageDoesNothingAndTheProgramEndsWithTheBox)
{
    const ReportCase& row = GetParam();
    makePages();
    ASSERT_TRUE(serveInterface("lo", "02:00:5e:00:00:0d"));
    press(wizard_->networkPage(), "next");
    ASSERT_EQ(shown(), wizard_->startPage());
    WorkerLink link;
    link.page = row.page(*wizard_);
    const std::string record = row.record();
    EXPECT_TRUE(serviceLostBehind([&] { EXPECT_TRUE(link.post(row.id, record.data(), record.size())); }));
    rfltest::settleDisplay();
    EXPECT_EQ(shown(), wizard_->startPage());
}

INSTANTIATE_TEST_SUITE_P(
    Reports, WorkerReportBehindTheServiceBox,
    testing::Values(ReportCase{"TftpServerRuns", [](const UpgradeWizard& w) -> wxFrame* { return w.tftpPage(); },
                               RFL_ID_TFTP_STATUS, [] { return tftpReport(TFTP_STATUS_RUNNING, ""); }},
                    ReportCase{"RecoveryFinderCannotListen",
                               [](const UpgradeWizard& w) -> wxFrame* { return w.recoveryPage(); },
                               RFL_ID_RECOVERY_FIND_STATUS,
                               [] {
                                   recovery_find_status_detail_t record{};
                                   record.kind = 1;
                                   std::snprintf(record.text, sizeof(record.text), "%s",
                                                 "RECOVERY_FIND: ERROR: Socket init failed(port=67).");
                                   return bytesOf(record);
                               }},
                    ReportCase{"RecoveryTransferFails",
                               [](const UpgradeWizard& w) -> wxFrame* { return w.recoveryPage(); }, RFL_ID_TFTP_STATUS,
                               [] { return tftpReport(TFTP_STATUS_DEVICE_FAILED, "Failed to recover from QLM.ovk"); }}),
    [](const testing::TestParamInfo<ReportCase>& row) { return std::string(row.param.name); });

TEST_F(Navigation, QuitAndCloseEndTheProgram)
{
    makePages();
    // No event runs in between: the network page's watch cannot end the program meanwhile.
    press(wizard_->networkPage(), "quit");
    press(wizard_->startPage(), "quit");
    wizard_->upgradePage()->Close();
    EXPECT_EQ(exits_, 3);
}

} // namespace
