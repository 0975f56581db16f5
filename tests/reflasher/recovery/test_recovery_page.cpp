// The recovery page alone: which devices are listed, ticking, the checks before a start, the
// completion rule (every ticked transfer ended, failed ones included), the summary (success only
// when every ticked device got its image, shown whole) and the report of a BOOTP worker without a
// served interface; table events faster than a grid can be drawn refresh it at a bounded rate.
#include "FrameStartTftp/ThreadStartTftp.h"
#include "RecoveryFind/ThreadFindRecovery.h"
#include "RecoveryKit.h"
#include "TempDir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

namespace {

using namespace recoverytest;

// Each test gets a fresh page over its own device table. The page is given a bare pointer to env_,
// so TearDown deletes it while the members are still alive. If SetUp stops at its assertion, page_
// is still null and the delete does nothing.
class RecoveryPage : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(rfltest::startWx());
        page_ = new FrameRecovery(nullptr, &app_, env_.get());
    }
    void TearDown() override { delete page_; }

    std::string cell(int row, int column) { return grid(page_)->GetCellValue(row, column).utf8_string(); }
    std::string status() { return rfltest::child<wxStaticText>(page_, "status")->GetLabel().utf8_string(); }
    // SetValue changes the box without sending an event, so the click's event is built by hand and
    // passed to the box's handler. Without it the page would never hear of the change.
    void expanded(bool on)
    {
        auto* box = rfltest::child<wxCheckBox>(page_, "expandedSearch");
        box->SetValue(on);
        wxCommandEvent event(wxEVT_CHECKBOX, box->GetId());
        event.SetEventObject(box);
        event.SetInt(on ? 1 : 0);
        box->GetEventHandler()->ProcessEvent(event);
    }
    // Plays one status record of the TFTP worker to the page. The record is zeroed first, so
    // fields not set here read as 0, and a text longer than the field is cut rather than
    // overrunning it.
    void tftpReport(uint32_t status, const char* text = "")
    {
        tftp_status_detail_t record{};
        record.status = status;
        std::snprintf(record.text, sizeof record.text, "%s", text);
        post(page_, RFL_ID_TFTP_STATUS, record);
    }
    // Looks through the text of all boxes so far, not just the last one, so a success box followed
    // by another box is still found.
    bool uploadedBoxSeen() { return boxes_.messages().find("Recovery image uploaded.") != std::string::npos; }

    testsupport::TempDir resources_;
    // Built from resources_.path(), so it has to be declared after resources_.
    RecoveryApp app_{resources_.path()};
    std::unique_ptr<UpgradeEnv> env_ = std::make_unique<UpgradeEnv>();
    rfltest::ModalAnswers boxes_;
    FrameRecovery* page_ = nullptr;
};

TEST_F(RecoveryPage, LegacyPortsAreListedOnlyWithExpandedSearch)
{
    addDevice(*env_, "02:00:00:00:00:01", 6700, 6800);
    // Ticked from the start, which lets the test tell a hidden device from an unticked one.
    addDevice(*env_, "02:00:00:00:00:02", 67, 68, 1);
    page_->UpdateDevList();
    ASSERT_EQ(grid(page_)->GetNumberRows(), 1);
    EXPECT_EQ(cell(0, WxFrameRecovery::COL_MAC), "02:00:00:00:00:01");
    EXPECT_EQ(cell(0, WxFrameRecovery::COL_IP), "");
    EXPECT_EQ(cell(0, WxFrameRecovery::COL_RX_PORT), "6700");
    EXPECT_EQ(cell(0, WxFrameRecovery::COL_TX_PORT), "6800");
    EXPECT_EQ(cell(0, WxFrameRecovery::COL_STATUS), "");
    expanded(true);
    ASSERT_EQ(grid(page_)->GetNumberRows(), 2);
    EXPECT_EQ(cell(1, WxFrameRecovery::COL_TICK), "1");
    EXPECT_EQ(cell(1, WxFrameRecovery::COL_RX_PORT), "67");
    expanded(false);
    EXPECT_EQ(grid(page_)->GetNumberRows(), 1);
    // Indexes the device table, not the grid: the device is still at index 1 although its row is
    // gone.
    EXPECT_EQ(env_->m_devices.devices[1].selected, 1) << "hiding keeps the tick";
}

TEST_F(RecoveryPage, OnlyTheTickColumnTicks)
{
    addDevice(*env_, "02:00:00:00:00:01", 6700, 6800);
    page_->UpdateDevList();
    // A click on another column of the same row must leave the tick alone; the next two clicks, on
    // the tick column, set it and clear it again.
    clickCell(page_, 0, WxFrameRecovery::COL_MAC);
    EXPECT_EQ(env_->m_devices.devices[0].selected, 0);
    clickCell(page_, 0, WxFrameRecovery::COL_TICK);
    EXPECT_EQ(env_->m_devices.devices[0].selected, 1);
    EXPECT_EQ(cell(0, WxFrameRecovery::COL_TICK), "1");
    clickCell(page_, 0, WxFrameRecovery::COL_TICK);
    EXPECT_EQ(env_->m_devices.devices[0].selected, 0);
}

// The finder's table events arriving faster than the grid can be drawn (a crowded link): the
// grid is refreshed at a bounded rate and ends showing the whole table.
TEST_F(RecoveryPage, TableEventsRefreshTheGridAtABoundedRate)
{
    char mac[32];
    for (int i = 0; i < 300; ++i) {
        // The index is spread over the last two bytes because 300 devices don't fit in one: 299 is
        // 0x012b and gives 01:2b, the address expected in the last row below.
        std::snprintf(mac, sizeof mac, "02:00:00:00:%02x:%02x", i >> 8, i & 0xFF);
        addDevice(*env_, mac, 6700, 6800);
    }
    // Taken before the events are queued, so the time allowed for covers every refresh they cause;
    // a slow machine gets a proportionally higher limit.
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < 500; ++i)
        wxQueueEvent(page_, new wxCommandEvent(wxEVT_TEXT, RFL_ID_RECOVERY_FIND_UPDATE));
    ASSERT_TRUE(rfltest::pumpUntil([&] { return grid(page_)->GetNumberRows() == 300; }, 20000));
    // Keeps the loop running after the table is complete, so that refreshes still due are counted
    // too.
    rfltest::pumpFor(1000);
    const auto elapsed =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
    // Refreshes at least one interval apart number at most the whole intervals elapsed plus one,
    // and one more is allowed to spare. With five intervals elapsed the limit is 7, against 500
    // events.
    EXPECT_LE(page_->listRefreshes(), 2 + static_cast<unsigned>(elapsed / RFL_RECOVERY_LIST_INTERVAL_MS))
        << "in " << elapsed << " ms";
    EXPECT_EQ(cell(299, WxFrameRecovery::COL_MAC), "02:00:00:00:01:2b");
}

TEST_F(RecoveryPage, WideningTheTickColumnSnapsBack)
{
    // Setting the width in code doesn't send the event a user's drag would, so the next lines send
    // it; the page's answer is to put the width back to 20.
    grid(page_)->SetColSize(WxFrameRecovery::COL_TICK, 90);
    wxGridSizeEvent event(grid(page_)->GetId(), wxEVT_GRID_COL_SIZE, grid(page_), WxFrameRecovery::COL_TICK);
    grid(page_)->GetEventHandler()->ProcessEvent(event);
    EXPECT_EQ(grid(page_)->GetColSize(WxFrameRecovery::COL_TICK), 20);
}

// One refused start: the ports of the ticked devices and the text of the box that must appear.
struct StartCase {
    const char* name;
    // Rx port first, Tx port second, one pair per ticked device; empty means nothing is ticked.
    std::vector<std::pair<uint16_t, uint16_t>> ticked;
    const char* box;
};

// Found by googletest through the namespace of StartCase, so it must stay in the same one. A
// failure then shows the case's name instead of raw bytes.
void PrintTo(const StartCase& c, std::ostream* out)
{
    *out << c.name;
}

class RecoveryStartRefused : public RecoveryPage, public testing::WithParamInterface<StartCase> {};

TEST_P(RecoveryStartRefused, WithItsBox)
{
    char mac[32];
    for (size_t i = 0; i < GetParam().ticked.size(); ++i) {
        std::snprintf(mac, sizeof mac, "02:00:00:00:00:%02zx", i + 1);
        addDevice(*env_, mac, GetParam().ticked[i].first, GetParam().ticked[i].second, 1);
    }
    // An unticked device with ports that other tests start with. It keeps the table from being
    // empty in the NoneTicked case, and shows that unticked devices don't help a start through.
    addDevice(*env_, "02:00:00:00:00:ff", 6700, 6800, 0);
    rfltest::click(rfltest::child<wxButton>(page_, "start"));
    // Exactly one box: the refusal comes instead of the "Recover the selected device?" question,
    // not after it.
    ASSERT_EQ(boxes_.seen().size(), 1u);
    EXPECT_EQ(boxes_.seen()[0].title, "Error");
    EXPECT_EQ(boxes_.seen()[0].message, GetParam().box);
    EXPECT_FALSE(page_->recovering());
    EXPECT_EQ(rfltest::child<wxButton>(page_, "start")->GetLabel(), "Start");
}

// PortsDiffer mixes two pairs, while OtherPorts has a single device, so its ports can't differ and
// the check of the numbers themselves is reached. The case names become part of the test names, so
// they must be unique and free of spaces.
INSTANTIATE_TEST_SUITE_P(Checks, RecoveryStartRefused,
                         testing::Values(StartCase{"PortsDiffer",
                                                   {{6700, 6800}, {67, 68}},
                                                   "Rx port and Tx port should be same for all selected devices."},
                                         StartCase{"NoneTicked", {}, "At least one devices needed to be selected."},
                                         StartCase{"OtherPorts", {{6701, 6801}}, "Bad port numbers."}),
                         [](const testing::TestParamInfo<StartCase>& param) { return std::string(param.param.name); });

// The TFTP worker's reports played by the test.
class RecoveryOutcome : public RecoveryPage {
protected:
    // Marks a transfer as ended, under the device lock as a worker thread would have to. Call it
    // before the matching tftpReport, so that the page finds the new state when it handles the
    // report.
    void ended(device_info_s& device, uint32_t done)
    {
        std::lock_guard<std::mutex> lock(device_set_lock());
        device.done = done;
    }
};

// Start is never clicked here: the reports alone take the page to its summary.
TEST_F(RecoveryOutcome, CompletionWaitsForEveryTickedTransferAndSaysWhichFailed)
{
    device_info_s& first = addDevice(*env_, "02:00:00:00:00:01", 6700, 6800, 1);
    device_info_s& second = addDevice(*env_, "02:00:00:00:00:02", 6700, 6800, 1);
    // Never ends and isn't ticked. If it were counted, the completion would not come, or the
    // summary would say 3 devices instead of 2.
    addDevice(*env_, "02:00:00:00:00:03", 6700, 6800, 0);
    // The first device's accepted request, then its completed transfer.
    tftpReport(TFTP_STATUS_DEVICE_PROGRESS);
    ended(first, RFL_DONE_DELIVERED);
    tftpReport(TFTP_STATUS_DEVICE_PROGRESS);
    // Long enough for a premature summary to show up while the second transfer is still open.
    rfltest::pumpFor(1500);
    EXPECT_TRUE(boxes_.seen().empty()) << boxes_.messages();
    // The second one fails: its transfer has ended too, and the recovery with it.
    ended(second, RFL_DONE_FAILED);
    tftpReport(TFTP_STATUS_DEVICE_FAILED, "Device 02:00:00:00:00:02 failed to recover: timed out");
    // Two boxes are due: the warning for the failed device, then the summary of the run.
    ASSERT_TRUE(rfltest::pumpUntil([&] { return boxes_.seen().size() == 2; }, 5000)) << boxes_.messages();
    EXPECT_FALSE(uploadedBoxSeen()) << boxes_.messages();
    EXPECT_EQ(boxes_.seen()[0].title, "Warning");
    EXPECT_EQ(boxes_.seen().back().title, "Recovery failed");
    EXPECT_EQ(boxes_.seen().back().message, "The recovery image reached 1 of 2 selected devices; 1 failed.\nThe "
                                            "Status column says what went wrong for each device.");
    EXPECT_EQ(status(), "Safe Recovery ended: 1 of 2 devices got their image, 1 failed.");
}

TEST_F(RecoveryOutcome, EveryTickedImageDeliveredIsSuccess)
{
    device_info_s& first = addDevice(*env_, "02:00:00:00:00:01", 6700, 6800, 1);
    device_info_s& second = addDevice(*env_, "02:00:00:00:00:02", 6700, 6800, 1);
    ended(first, RFL_DONE_DELIVERED);
    tftpReport(TFTP_STATUS_DEVICE_PROGRESS);
    ended(second, RFL_DONE_DELIVERED);
    tftpReport(TFTP_STATUS_DEVICE_PROGRESS);
    ASSERT_TRUE(rfltest::pumpUntil([&] { return uploadedBoxSeen(); }, 5000)) << boxes_.messages();
    EXPECT_EQ(boxes_.seen().back().title, "Recovery image loaded");
    EXPECT_EQ(boxes_.seen().back().message, "Recovery image uploaded.  Please wait for device to complete recovery "
                                            "process and restart.\nThis might take up to two minutes.");
    EXPECT_EQ(status(), "Safe Recovery Done.");
}

TEST_F(RecoveryPage, BootpWorkerWithoutServedInterfaceReportsAndEnds)
{
    addDevice(*env_, "02:00:00:00:00:01", 6700, 6800, 1);
    // Queued before the click because the question opens while the click is being handled.
    boxes_.answer(wxID_OK); // "Recover the selected device?"
    rfltest::click(rfltest::child<wxButton>(page_, "start"));
    EXPECT_TRUE(page_->recovering());
    EXPECT_EQ(rfltest::child<wxButton>(page_, "start")->GetLabel(), "Cancel");
    // The worker's error reaches the page through the event loop, so the run is still on right
    // after the click and ends only while events are pumped.
    ASSERT_TRUE(rfltest::pumpUntil([&] { return !page_->recovering(); }, 10000)) << boxes_.messages();
    ASSERT_EQ(boxes_.seen().size(), 2u) << boxes_.messages();
    EXPECT_EQ(boxes_.seen()[1].title, "Error");
    EXPECT_EQ(boxes_.seen()[1].message, "ERROR: No primary interface configured.\n");
    // The device counts neither as delivered nor as failed, since no transfer of its own ever
    // ended.
    EXPECT_EQ(status(), "Safe Recovery ended: 0 of 1 devices got their image, 0 failed.");
    EXPECT_EQ(std::string(env_->m_tftp.root), resources_.path() + "/Restore");
    EXPECT_EQ(env_->m_bootp.alternate_ports, 1u);
}

// The end text with the counts of a large recovery is seen whole on the page, not cut at the
// description's width.
TEST_F(RecoveryPage, EndTextShowsWhole)
{
    char mac[32];
    for (int i = 0; i < 300; ++i) {
        std::snprintf(mac, sizeof mac, "02:00:00:00:%02x:%02x", i >> 8, i & 0xFF);
        addDevice(*env_, mac, 6700, 6800, 1);
    }
    boxes_.answer(wxID_OK); // "Recover the selected device?"
    rfltest::click(rfltest::child<wxButton>(page_, "start"));
    ASSERT_TRUE(page_->recovering());
    {
        // As the workers would have ended the transfers.
        std::lock_guard<std::mutex> lock(device_set_lock());
        // Indexes 0 to 99 are delivered and 100 to 299 failed, which gives the 100 and 200 in the
        // end text.
        for (int i = 0; i < 300; ++i)
            env_->m_devices.devices[i].done = i < 100 ? RFL_DONE_DELIVERED : RFL_DONE_FAILED;
    }
    boxes_.answer(wxID_YES); // "Abort recovery?"
    // The same button now reads Cancel, so this click asks to abort.
    rfltest::click(rfltest::child<wxButton>(page_, "start"));
    ASSERT_FALSE(page_->recovering());
    EXPECT_EQ(status(), "Safe Recovery ended: 100 of 300 devices got their image, 200 failed.");
    auto* label = rfltest::child<wxStaticText>(page_, "status");
    // What the toolkit needs to show the text: the best size of a label of its own.
    auto* alone = new wxStaticText(page_, wxID_ANY, label->GetLabel());
    // The width depends on the font, so the measuring label has to use the one of the real label.
    alone->SetFont(label->GetFont());
    const int needed = alone->GetBestSize().GetWidth();
    alone->Destroy();
    EXPECT_GE(label->GetSize().GetWidth(), needed) << "the text is cut";
    EXPECT_GE(label->GetPosition().x, 0);
    EXPECT_LE(label->GetRect().GetRight(), page_->GetClientSize().GetWidth()) << "the text runs off the page";
    // Lets late events of the ended run arrive; none of them may overwrite the end text.
    rfltest::pumpFor(1500);
    EXPECT_EQ(status(), "Safe Recovery ended: 100 of 300 devices got their image, 200 failed.");
}

TEST_F(RecoveryPage, CancelAsksFirst)
{
    addDevice(*env_, "02:00:00:00:00:01", 6700, 6800, 1);
    boxes_.answer(wxID_OK);
    rfltest::click(rfltest::child<wxButton>(page_, "start"));
    ASSERT_TRUE(page_->recovering());
    // Answering No must leave the run going. No events are pumped between the clicks, so it is the
    // answer, not a worker's report, that decides whether the run ends.
    boxes_.answer(wxID_NO);
    rfltest::click(rfltest::child<wxButton>(page_, "start"));
    EXPECT_TRUE(page_->recovering());
    boxes_.answer(wxID_YES);
    rfltest::click(rfltest::child<wxButton>(page_, "start"));
    EXPECT_FALSE(page_->recovering());
    // Index 0 is the question asked at the start, so the first abort question is at 1.
    EXPECT_EQ(boxes_.seen()[1].message, "Abort recovery?");
    EXPECT_EQ(boxes_.seen()[1].title, "WARNING");
    EXPECT_EQ(status(), "Safe Recovery ended: 0 of 1 devices got their image, 0 failed.");
}

// A run that ends by itself (its transfer done, or a worker's error) while "Abort recovery?" is
// open takes the question with it: no question is left over an ended run.
TEST_F(RecoveryPage, AbortQuestionGoesWithARunThatEndsUnderIt)
{
    device_info_s& device = addDevice(*env_, "02:00:00:00:00:01", 6700, 6800, 1);
    boxes_.answer(wxID_OK); // "Recover the selected device?"
    rfltest::click(rfltest::child<wxButton>(page_, "start"));
    ASSERT_TRUE(page_->recovering());
    {
        std::lock_guard<std::mutex> lock(device_set_lock());
        device.done = RFL_DONE_DELIVERED;
    }
    // Not pumped here: the report is left for the event loop of the abort question, so the run
    // ends while that box is open.
    tftpReport(TFTP_STATUS_DEVICE_PROGRESS);
    // Shown for real: the run's events go on under it until it closes.
    boxes_.letShow(20000);
    rfltest::click(rfltest::child<wxButton>(page_, "start"));
    EXPECT_FALSE(page_->recovering()) << boxes_.messages();
    // Searched by its text, because the end of the run can add boxes of its own around it.
    const auto question =
        std::find_if(boxes_.seen().begin(), boxes_.seen().end(),
                     [](const rfltest::ModalAnswers::Seen& seen) { return seen.message == "Abort recovery?"; });
    ASSERT_NE(question, boxes_.seen().end()) << boxes_.messages();
    EXPECT_FALSE(question->outlived) << "the question stayed over the ended run";
    EXPECT_EQ(rfltest::child<wxButton>(page_, "start")->GetLabel(), "Start");
}

// The restore-folder dialog form: a read-only path 250 pixels wide, and each button's click
// reaches its handler.
class RestoreFolderDialog : public WxDialogSelectRestoreFile {
public:
    using WxDialogSelectRestoreFile::WxDialogSelectRestoreFile;
    // Collects the handlers' names in call order, so a missing, doubled or swapped call changes
    // the string.
    std::string clicked;

protected:
    // None of the three overrides calls the base handler, so OK and Cancel don't close the dialog
    // and the remaining buttons can still be clicked.
    void OnBtnBrowse(wxCommandEvent&) override { clicked += "browse "; }
    void OnOk(wxCommandEvent&) override { clicked += "ok "; }
    void OnCancel(wxCommandEvent&) override { clicked += "cancel "; }
};

TEST(RestoreFolderForm, ButtonsReachTheirHandlersAndThePathIsReadOnly)
{
    ASSERT_TRUE(rfltest::startWx());
    auto* dialog = new RestoreFolderDialog(nullptr);
    auto* folder = rfltest::child<wxTextCtrl>(dialog, "folder");
    ASSERT_NE(folder, nullptr);
    EXPECT_FALSE(folder->IsEditable());
    EXPECT_EQ(folder->GetSize().GetWidth(), 250);
    for (const char* name : {"browse", "ok", "cancel"}) {
        auto* button = rfltest::child<wxButton>(dialog, name);
        ASSERT_NE(button, nullptr) << name;
        wxCommandEvent click(wxEVT_BUTTON, button->GetId());
        click.SetEventObject(button);
        button->GetEventHandler()->ProcessEvent(click);
    }
    EXPECT_EQ(dialog->clicked, "browse ok cancel ");
    // A top-level window is deleted through Destroy, which lets its pending events be dealt with
    // first.
    dialog->Destroy();
}

} // namespace
