// The device grids of the recovery and upgrade pages as drawn on this display's fonts: every
// column label whole, every column inside the grid (nothing cut at its right edge), each cell's
// text inside its column, the status texts wrapped into rows tall enough, an unknown manufacturer
// an empty cell. The grids are filled by the pages themselves, with the longest texts they write;
// a screenshot of each page is left in the test's working folder (or HALVARD_SCREENSHOT_DIR) for a
// person to look at. Then every page's texts, grids and all (rfltest::cutTexts).
#include "FrameRecovery/FrameRecovery.h"
#include "FrameUpgrade/FrameUpgrade.h"
#include "WizardFixture.h"
#include "Shared/UpgradeEnv.h"
#include "TempDir.h"
#include "TestPaths.h"
#include "TestProcess.h"
#include "WxTestKit.h"
#include "ZupFakeClock.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <cstring>
#include <iostream>
#include <memory>
#include <mutex>
#include <net/if.h>
#include <wx/grid.h>

namespace {

// The whole screen (the page sits at its top left) into a PNG of the test's working folder, or of
// HALVARD_SCREENSHOT_DIR when it is set.
void screenshot(const std::string& name)
{
    rfltest::settleDisplay();
    rfltest::pumpFor(300);
    const std::string kept = testsupport::screenshotFolder();
    const std::string file = (kept.empty() ? std::string() : kept + "/") + name + ".png";
    const auto shot = testsupport::runProcess({"import", "-window", "root", file});
    std::cout << "screenshot: " << file << (shot.exitCode == 0 ? "" : " (failed: " + shot.err + ")") << "\n";
}

class RecoveryApp : public rfltest::RecordingApp {};

TEST(GridTexts, RecoveryPageShowsEveryLabelAndStatusWhole)
{
    ASSERT_TRUE(rfltest::startWx());
    auto env = std::make_unique<UpgradeEnv>();
    const char* statuses[] = {"Acquiring IP addr..", "Restoring from QLM.ovk",
                              "Failed to recover from missing.ovk: file not found: (0x0002=NOTFOUND)"};
    {
        std::lock_guard<std::mutex> lock(device_set_lock());
        for (int i = 0; i < 3; ++i) {
            device_info_s& device = env->m_devices.devices[env->m_devices.count++];
            std::snprintf(device.mac_text, sizeof device.mac_text, "02:00:5e:ff:ee:0%d", i);
            device.bootp_rx_port = 6700;
            device.bootp_tx_port = 6800;
            device.ipv4_address = htonl(0x01000003 + i * 250);
            std::snprintf(device.status_text, sizeof device.status_text, "%s", statuses[i]);
        }
    }
    RecoveryApp app;
    auto* page = new FrameRecovery(nullptr, &app, env.get());
    page->SetPosition(wxPoint(0, 0));
    page->Show();
    rfltest::settleDisplay();
    page->UpdateDevList();
    rfltest::pumpFor(200);
    auto* grid = rfltest::child<wxGrid>(page, "devices");
    ASSERT_EQ(grid->GetNumberRows(), 3);
    EXPECT_EQ(rfltest::cutTexts(grid), "");
    // Where the wizard gives the page the size of the page before it (the safe-mode browse page).
    page->SetSize(700, 600);
    rfltest::settleDisplay();
    rfltest::pumpFor(200);
    EXPECT_EQ(rfltest::cutTexts(grid), "") << "at the browse page's size";
    screenshot("reflasher-recovery-page");
    delete page;
}

// The upgrade page on loopback: its finder finds no service there and ends; the test then puts
// the devices into the set as a finder would, and the page lists them when its quiet time (on
// the settable clock) has passed.
class PageOnLoopback : public FrameUpgrade {
public:
    using FrameUpgrade::FrameUpgrade;

protected:
    bool primaryInterfaceIndex(uint32_t& index) override
    {
        index = if_nametoindex("lo");
        return index != 0;
    }
};

void pavane(device_info_s& device, const char* name, const char* ip, uint16_t upgrade, uint32_t status, uint8_t lock,
            bool identity)
{
    device = device_info_s{};
    std::snprintf(device.name, sizeof device.name, "%s", name);
    std::memcpy(device.model_id, "Pavane\0\0", 8);
    std::snprintf(device.ip_text, sizeof device.ip_text, "%s", ip);
    std::snprintf(device.version_text, sizeof device.version_text, "%s", "4.12.1.1234");
    device.software_version = 0x040C0064;
    device.upgrade_version = upgrade;
    device.device_status = status;
    device.lock = lock;
    // A device that names no manufacturer answers with zeros.
    device.identity_flags = RFL_IDENTITY_MANUFACTURER_KNOWN | RFL_IDENTITY_MODEL_KNOWN;
    if (identity) {
        std::snprintf(device.manufacturer_name, sizeof device.manufacturer_name, "%s", "Velkor Audio");
        std::memcpy(device.manufacturer_id, "VELKOR01", 8);
        std::snprintf(device.model_name, sizeof device.model_name, "%s", "HALV-M1");
        std::memcpy(device.manufacturer_model_id, "HALV-M1\0", 8);
    }
}

TEST(GridTexts, UpgradePageShowsEveryLabelAndStatusWhole)
{
    ASSERT_TRUE(rfltest::startWx());
    testsupport::ZupFakeClock clock;
    testsupport::TempDir dir;
    const std::string file = dir.path() + "/pavane.ovk";
    const auto made = testsupport::runProcess(
        {testsupport::python3(), testsupport::sourcePath("tests/reflasher/upgrade/make_ovk.py"), "v3", "10", file});
    ASSERT_EQ(made.exitCode, 0) << made.err;
    auto env = std::make_unique<UpgradeEnv>();
    ASSERT_EQ(ovk_new(&env->m_ovk), ZUP_ERR_SUCCESS);
    ASSERT_EQ(ovk_load(env->m_ovk, file.c_str()), ZUP_ERR_SUCCESS);
    env->m_firmwareFile = wxFileName(wxString::FromUTF8(file));
    env->m_override = 1;
    rfltest::RecordingApp app;
    rfltest::ModalAnswers boxes; // the finder's "Find Error"
    auto* page = new PageOnLoopback(nullptr, &app, env.get());
    page->SetPosition(wxPoint(0, 0));
    page->Show();
    rfltest::settleDisplay();
    page->ToState(FrameUpgrade::FINDING);
    ASSERT_TRUE(rfltest::pumpUntil([&] { return !boxes.seen().empty(); }, 20000)) << "the finder ends on loopback";
    {
        std::lock_guard<std::mutex> lock(device_set_lock());
        device_set_s& set = env->m_devices;
        pavane(set.devices[0], "Pavane-SL-01", "192.168.100.201", 0x2FF, 8, 0, true);
        pavane(set.devices[1], "Pavane-SL-02", "192.168.100.202", 0x300, 0, 0, false);
        pavane(set.devices[2], "Pavane-SL-03", "192.168.100.203", 0x300, 0, 1, true);
        set.count = 3;
    }
    clock.advanceMs(RFL_FIND_QUIET_MS);
    ASSERT_TRUE(rfltest::pumpUntil([&] { return page->state() == FrameUpgrade::SELECTING; }, 10000));
    auto* grid = rfltest::child<wxGrid>(page, "devices");
    ASSERT_EQ(grid->GetNumberRows(), 3) << boxes.messages();
    EXPECT_EQ(grid->GetCellValue(0, COL_STATUS),
              "RFL is not able to restore this device. Please consult the manufacturer's RMA procedures");
    EXPECT_EQ(grid->GetCellValue(1, COL_MANUFACTURER), "") << "an unknown manufacturer leaves its cell empty";
    // The longest texts an upgrade writes into the status column.
    grid->SetCellValue(1, COL_STATUS, "Error: No-flash not supported");
    grid->SetCellValue(2, COL_STATUS, "Error: Failed to connect conmon client");
    grid->AutoSizeRows(false);
    EXPECT_EQ(rfltest::cutTexts(grid), "");
    // Where the wizard gives the page the size of the page before it.
    page->SetSize(700, 600);
    rfltest::settleDisplay();
    rfltest::pumpFor(200);
    EXPECT_EQ(rfltest::cutTexts(grid), "") << "at the size of the page before";
    screenshot("reflasher-upgrade-page");
    page->ToState(FrameUpgrade::READY);
    delete page;
}

} // namespace

namespace {

// Every page as the wizard makes it (with the debug switch, which shows the most), each shown in
// turn: no text, button label, hint or grid text is cut on this display's fonts.
class PageTexts : public WizardFixture {};

TEST_F(PageTexts, EveryPageShowsItsTextsWhole)
{
    makePages(true);
    for (wxFrame* page : pages()) {
        page->SetPosition(wxPoint(0, 0));
        page->Show();
        rfltest::settleDisplay();
        rfltest::pumpFor(100);
        EXPECT_EQ(rfltest::cutTexts(page), "") << page->GetClassInfo()->GetClassName();
        page->Hide();
        rfltest::settleDisplay();
    }
}

} // namespace
