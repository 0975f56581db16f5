// The whole wizard on the update road to a device found on the test's network (FinderNetwork.h),
// with the simulated conmon manager (WizardFixture.h) stopping while the upgrade page asks
// "Upgrade Devices?": once the box that says the service is gone has closed, the question can no
// longer start the upgrade, and the program ends.
#include "FinderNetwork.h"
#include "TempDir.h"
#include "WizardFixture.h"

#include <string>
#include <wx/grid.h>

namespace {

class UpgradeQuestionOpenWhenTheServiceGoes : public findertest::FinderNetwork {
protected:
    void SetUp() override
    {
        // The DNS-SD library reads the system bus address once per process: before the toolkit.
        setenv("DBUS_SYSTEM_BUS_ADDRESS", near_.busAddress().c_str(), 1);
        ASSERT_TRUE(rig_.start());
    }
    void TearDown() override { rig_.end(); }

    // Network, start and file page as the user goes (the file chosen as the chooser gives it),
    // the TFTP worker hidden, and the upgrade page's find until it lists the devices.
    void reachTheDeviceList()
    {
        const std::string chosen = source_.path() + "/abc.ovk";
        const auto made = testsupport::runProcess({testsupport::python3(),
                                                   testsupport::sourcePath("tests/reflasher/upgrade/make_ovk.py"), "v2",
                                                   "2", chosen});
        ASSERT_EQ(0, made.exitCode) << made.err;
        rig_.makePages();
        ASSERT_TRUE(rig_.serveInterface("hvfind0", "02:00:5e:00:00:10"));
        rig_.press(rig_.wizard_->networkPage(), "next");
        rig_.press(rig_.wizard_->startPage(), "update");
        rig_.wizard_->filePage()->ChooseFile(wxString::FromUTF8(chosen));
        rig_.press(rig_.wizard_->filePage(), "next");
        FrameUpgrade* page = rig_.wizard_->upgradePage();
        // Ten seconds after the finder's last news.
        ASSERT_TRUE(rfltest::pumpUntil([&] { return page->state() == FrameUpgrade::SELECTING; }, 60000))
            << rig_.boxes_.messages() << readService();
        ASSERT_EQ(1, rfltest::child<wxGrid>(page, "devices")->GetNumberRows()) << rig_.boxes_.messages();
    }

    WizardRig rig_;
    testsupport::TempDir source_;
};

TEST_F(UpgradeQuestionOpenWhenTheServiceGoes, YesAfterTheBoxStartsNoFlashAndTheProgramEnds)
{
    startNetwork({{"qlm-340", "0011223344556602", "0x300", {"code=2", "software=3.4.0", "ip=127.0.0.1"}}});
    if (IsSkipped() || HasFatalFailure())
        return;
    reachTheDeviceList();
    if (HasFatalFailure())
        return;
    FrameUpgrade* page = rig_.wizard_->upgradePage();
    rfltest::click(rfltest::child<wxButton>(page, "select_all"));
    // "Upgrade Devices?" is open when the service stops; the box that says so comes over it and
    // the user closes it; then the user answers the question Yes, if it is still there.
    rig_.boxes_.letShow(
        90000, [&](wxDialog*) { wxTheApp->CallAfter([&] { ASSERT_TRUE(rig_.service_.process().write("stop\n")); }); });
    rig_.boxes_.letShow(
        90000, [&](wxDialog*) { rig_.boxes_.closeShownLater(wxID_OK); }, [&] { rig_.boxes_.closeShownLater(wxID_OK); });
    wxTheApp->CallAfter([&] { rfltest::click(rfltest::child<wxButton>(page, "start")); });
    EXPECT_TRUE(rfltest::runMainLoop(120000)) << "the program ran on; " << rig_.boxes_.messages();

    const std::vector<rfltest::ModalAnswers::Seen>& seen = rig_.boxes_.seen();
    ASSERT_EQ(seen.size(), 2u) << rig_.boxes_.messages();
    EXPECT_EQ(seen[0].title, "Upgrade Devices?");
    EXPECT_FALSE(seen[0].outlived);
    EXPECT_EQ(seen[1].message.rfind("Reflasher was unable to connect to the Conmon manager.", 0), 0u);
    EXPECT_GE(rig_.exits_, 1);
    EXPECT_EQ(page->state(), FrameUpgrade::SELECTING);
    // No upgrade control naming the file ("abc.ovk") reached the service.
    EXPECT_EQ(readService().find("6162632e6f766b"), std::string::npos) << readService();
}

} // namespace
