// The firmware update dialog over scripted rack and module updaters, with real rows whose links
// reach simulated Tarn-A racks on loopback addresses: the row list, the analysis, the order of a
// run and its reports, cancelling and the refusals to close.
#include "DialogRig.h"
#include "RowWidgets.h"

#include "QtTestLoop.h"
#include "QtWidgetTestLoop.h"
#include "TempDir.h"

#include "app/HlvdObject.h"
#include "device/discovery/KsdpHDiscovery.h"
#include "ui/fwupdate_ui/DeviceObject.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>
#include <algorithm>

namespace {

using dlgtest::countOf;
using dlgtest::positionsOf;

const char kLeftKey[] = "K0001-02485601";
const char kRightKey[] = "K0002-02485602";
const char kThirdAddress[] = "127.0.0.4";

struct RackSpec {
    std::string key;
    std::string address;
    u16 unit;
    std::string name; // empty: no rack runs there
};

class UpdateDialogTest : public testing::Test {
protected:
    void SetUp() override
    {
        document = dialogtest::makeTestDocument();
        fwtest::startLayersOnce();
        fwtest::clearApplicationLog();
        answerer = std::make_unique<qttest::ModalAnswerer>();
        document->scriptConnections();
        HNetInfo host;
        host.name = QStringLiteral("lo");
        host.mac = QStringLiteral("02:48:56:0A:00:01");
        host.ipv4 = QString::fromLatin1(fwtest::kHostAddress);
        host.netmask = QStringLiteral("255.0.0.0");
        host.up = host.running = host.multicast = true;
        document->setHostInterface(host);
        // The main window's own connection to unit 1.
        document->setConnected(0, true);
        archive = dlgtest::makeTarnArchive(folder.path());
        ASSERT_FALSE(archive.empty());
    }

    void TearDown() override
    {
        dialog.reset();
        racks.clear();
        answerer.reset();
        document.reset();
    }

    // Starts the racks and lists them in the discovery table.
    void addRacks(const std::vector<RackSpec>& specs)
    {
        for (const RackSpec& spec : specs) {
            HServInfo info;
            info.key = QString::fromStdString(spec.key);
            info.ipv4 = QString::fromStdString(spec.address);
            info.modelName = QStringLiteral("Tarn-A");
            info.unitId = spec.unit;
            table.insert(info.key, info);
            if (spec.name.empty())
                continue;
            std::string why;
            racks.push_back(fwtest::startRack(spec.address, "Tarn-A", why));
            ASSERT_TRUE(racks.back()) << why;
            racks.back()->ask("devinfo devicename " + spec.name);
        }
        document->setServInfoMap(table);
    }

    void openDialog()
    {
        dialog = std::make_unique<dlgtest::ScriptedDialog>(log);
        dialog->failingRows = failingRows;
        dialog->silentRows = silentRows;
        ASSERT_EQ(dialog->initialize(document.get()), 0);
        EXPECT_FALSE(button("m_btnFileSelect")->isEnabled());
        dialog->module->modules["Rack-L"] = dlgtest::ScriptedModule();
        dialog->NfuAppCallbackFunc(NfuCallback_ORVIK_IF);
        ASSERT_TRUE(qttest::spinUntil([&] { return button("m_btnFileSelect")->isEnabled(); }));
    }

    // Chooses the archive; "CAUTION" for Rack-R, whose module the module updater does not know.
    void chooseArchive(int cautions = 1)
    {
        answerer->queueFile(QString::fromStdString(archive));
        for (int i = 0; i < cautions; ++i)
            answerer->queue(QMessageBox::Ok);
        button("m_btnFileSelect")->click();
    }

    bool ready(int timeoutMs = 15000)
    {
        return qttest::spinUntil([&] { return dialog->getUpdateUIState() == FirmUpdateUI::UPDATE_UI_READY; },
                                 timeoutMs);
    }

    void bringTwoRacksToReady()
    {
        addRacks({{kLeftKey, fwtest::kRackAddress, 1, "Rack-L"}, {kRightKey, "127.0.0.3", 2, "Rack-R"}});
        openDialog();
        chooseArchive();
        ASSERT_TRUE(ready()) << dump();
        ASSERT_EQ(dialog->rows().size(), 2);
    }

    QPushButton* button(const char* name) { return dialog->findChild<QPushButton*>(QString::fromLatin1(name)); }
    DeviceObject* row(u32 id) { return dialog->findRowById(id); }
    int prompts(const char* title) const
    {
        return static_cast<int>(std::count_if(answerer->prompts().begin(), answerer->prompts().end(),
                                              [&](const auto& p) { return p.title == QLatin1String(title); }));
    }
    std::string dump() const
    {
        std::string text =
            "state " + std::to_string(dialog ? static_cast<int>(dialog->getUpdateUIState()) : 99) + "; calls:";
        for (const std::string& call : log)
            text += " [" + call + "]";
        return text;
    }
    // Lines of the application log with the text, in the order of the log.
    static std::vector<std::string> logLinesWith(const std::string& part)
    {
        std::vector<std::string> lines;
        for (const std::string& line : fwtest::applicationLogLines())
            if (line.find(part) != std::string::npos)
                lines.push_back(line.substr(line.find(part)));
        return lines;
    }

    // Starts a run with both racks ticked (Rack-R's module half cannot be ticked).
    void startRun()
    {
        ASSERT_TRUE(button("m_btnUpdate")->isEnabled()) << dump();
        button("m_btnUpdate")->click();
        ASSERT_EQ(countOf(log, "startUpdate 0"), 1) << dump();
    }

    // With Rack-L's rack half finished: its module half and then Rack-R's rack half finish, and
    // the run ends completed.
    void finishTheRunFromRackLsModule()
    {
        dialog->module->reportTargetState(NfuUpdate_DOWNLOADING);
        ASSERT_TRUE(qttest::spinUntil(
            [&] { return row(0)->getUpdatingState_orvik() == DeviceObject::UPDATINGSTATE_TRANSFERRING; }));
        answerer->queue(QMessageBox::Ok);
        dialog->module->reportTargetState(NfuUpdate_FINISHED);
        ASSERT_TRUE(qttest::spinUntil([&] { return countOf(log, "startUpdate 1") == 1; })) << dump();
        // the rows' states that follow are what is checked
        (void)dialog->modelUICallbackFunc(MODEL_UI_CALLBACK_FINISH, 1);
        ASSERT_TRUE(ready()) << dump();
        EXPECT_EQ(prompts("UPDATE COMPLETED"), 1);
    }

    // Two racks ready, a run started with only Rack-L's rack half ticked.
    void startRunOfTheFirstRackAlone()
    {
        bringTwoRacksToReady();
        ASSERT_EQ(row(0)->setUpdateCheckbox_orvik(false), 0);
        ASSERT_EQ(row(1)->setUpdateCheckbox_model(false), 0);
        startRun();
    }

    testsupport::TempDir folder;
    std::string archive;
    std::unique_ptr<dialogtest::TestDocument> document;
    std::unique_ptr<qttest::ModalAnswerer> answerer;
    QMap<QString, HServInfo> table;
    std::vector<std::unique_ptr<simrack::RackProcess>> racks;
    dlgtest::CallLog log;
    std::set<u32> failingRows;
    std::set<u32> silentRows;
    std::unique_ptr<dlgtest::ScriptedDialog> dialog;
};

TEST_F(UpdateDialogTest, AnArchiveListsTheRacksOfItsModelAndReadsBothVersions)
{
    bringTwoRacksToReady();
    EXPECT_EQ(row(0)->getServiceName(), QString::fromLatin1(kLeftKey));
    EXPECT_EQ(row(1)->getServiceName(), QString::fromLatin1(kRightKey));
    EXPECT_EQ(dialog->module->servedAddress, "127.0.0.5:1999");
    const std::wstring served = dialog->module->servedPath;
    EXPECT_TRUE(served.size() > 10 && served.substr(served.size() - 10) == L"module.ovk");
    EXPECT_EQ(dialog->findChild<QLabel*>(QStringLiteral("m_lblInfo_type"))->text(), QStringLiteral("Tarn-A"));
    EXPECT_EQ(dialog->findChild<QLineEdit*>(QStringLiteral("m_lblFileName"))->text(), QString::fromStdString(archive));
    // The rack the main window had connected is taken from it.
    EXPECT_EQ(document->connectionRequests(), std::vector<std::string>{"disconnect 0"});
    EXPECT_EQ(dialog->releasedUnits(), QVector<u16>{1});
    EXPECT_EQ(prompts("CAUTION"), 1);
    // Each rack's updater starts only after its rack entered update mode.
    EXPECT_EQ(countOf(log, "startSetupModule_model 0 127.0.0.2"), 1) << dump();
    EXPECT_EQ(countOf(log, "startSetupModule_model 1 127.0.0.3"), 1) << dump();
    EXPECT_EQ(countOf(log, "onFinishedAnalyzing"), 1);
    EXPECT_EQ(row(0)->getFirmVersion_model(), QStringLiteral("2.00"));
    EXPECT_EQ(row(0)->getFirmVersion_orvik(), QStringLiteral("4.1.2 ,  1.0.15"));
    EXPECT_EQ(row(1)->getFirmVersion_orvik(), QStringLiteral("----"));
    EXPECT_TRUE(row(0)->isUpdateChecked_model());
    EXPECT_TRUE(row(0)->isUpdateChecked_orvik());
    EXPECT_FALSE(row(1)->isUpdateChecked_orvik());
    EXPECT_TRUE(button("m_btnUpdate")->isEnabled());
    EXPECT_FALSE(button("m_btnCancel")->isEnabled());
}

TEST_F(UpdateDialogTest, ClosingGivesTheRacksBackAndTurnsTheirUpdateModeOff)
{
    bringTwoRacksToReady();
    dialog.reset();
    EXPECT_EQ(document->connectionRequests(), (std::vector<std::string>{"disconnect 0", "connect 0"}));
    EXPECT_TRUE(
        qttest::spinUntil([&] { return racks[0]->openConnections() == 0 && racks[1]->openConnections() == 0; }));
    for (auto& rack : racks) {
        s32 mode = -1;
        EXPECT_TRUE(rack->number(fwtest::kUpdateMode, 0, mode));
        EXPECT_EQ(mode, 0);
    }
}

// Until the module updater has its interface, "Select" stays disabled and the empty path field
// says what the dialog waits for; the text goes when the interface is set.
TEST_F(UpdateDialogTest, WhileSelectWaitsForTheServiceThePathFieldSaysSo)
{
    dialog = std::make_unique<dlgtest::ScriptedDialog>(log);
    ASSERT_EQ(dialog->initialize(document.get()), 0);
    auto* path = dialog->findChild<QLineEdit*>(QStringLiteral("m_lblFileName"));
    ASSERT_NE(path, nullptr);
    EXPECT_FALSE(button("m_btnFileSelect")->isEnabled());
    EXPECT_TRUE(path->text().isEmpty());
    EXPECT_EQ(path->placeholderText(), QStringLiteral("Waiting for the Orvik Control and Monitoring service..."));
    dialog->NfuAppCallbackFunc(NfuCallback_ORVIK_IF);
    ASSERT_TRUE(qttest::spinUntil([&] { return button("m_btnFileSelect")->isEnabled(); }));
    EXPECT_TRUE(qttest::spinUntil([&] { return path->placeholderText().isEmpty(); }));
}

TEST_F(UpdateDialogTest, ARunUpdatesRackBeforeModuleRowByRow)
{
    bringTwoRacksToReady();
    startRun();
    EXPECT_TRUE(button("m_btnCancel")->isEnabled());
    EXPECT_FALSE(button("m_btnFileSelect")->isEnabled());
    (void)dialog->modelUICallbackFunc(MODEL_UI_CALLBACK_FINISH, 0); // the rows' states that follow are what is checked
    EXPECT_EQ(countOf(log, "setTargetDevice Rack-L"), 1) << dump();
    EXPECT_EQ(countOf(log, "reqStartUpdateTargetDevice"), 1);
    ASSERT_NO_FATAL_FAILURE(finishTheRunFromRackLsModule());
    const std::vector<std::string> order = {"startUpdate 0", "setTargetDevice Rack-L", "startUpdate 1"};
    for (size_t i = 1; i < order.size(); ++i)
        EXPECT_LT(positionsOf(log, order[i - 1]).at(0), positionsOf(log, order[i]).at(0)) << dump();
    EXPECT_EQ(logLinesWith("======= update"),
              (std::vector<std::string>{"======= updateStarted Model 0 ======", "======= updateStarted Orvik 0 ======",
                                        "======= updateStarted Model 1 ======", "======= updateEnd All ======"}));
    EXPECT_EQ(row(0)->getDeviceState_model(), DeviceObject::DEVICESTATE_UPDATED);
    EXPECT_EQ(row(0)->getDeviceState_orvik(), DeviceObject::DEVICESTATE_UPDATED);
    EXPECT_EQ(row(1)->getDeviceState_model(), DeviceObject::DEVICESTATE_UPDATED);
}

// The module watchdog runs while the module fetches the file, not only while it writes: each block
// the file server sends and the "downloading" report start it again, and the module's end stops it.
TEST_F(UpdateDialogTest, TheModuleWatchdogRunsWhileTheModuleFetchesTheFile)
{
    bringTwoRacksToReady();
    ASSERT_EQ(row(1)->setUpdateCheckbox_model(false), 0);
    startRun();
    (void)dialog->modelUICallbackFunc(MODEL_UI_CALLBACK_FINISH, 0); // the module half is what is checked
    ASSERT_EQ(countOf(log, "reqStartUpdateTargetDevice"), 1) << dump();
    EXPECT_FALSE(row(0)->isNfaCallbackTimerActive());
    dialog->NfuSendDataCallbackFunc(0, NfuSend_DATA_SENT);
    ASSERT_TRUE(qttest::spinUntil([&] { return row(0)->isNfaCallbackTimerActive(); })) << "a block of the file";
    (void)row(0)->stopNfaCallbackTimer();
    dialog->module->reportTargetState(NfuUpdate_DOWNLOADING);
    ASSERT_TRUE(qttest::spinUntil([&] { return row(0)->isNfaCallbackTimerActive(); })) << "downloading";
    EXPECT_EQ(row(0)->getUpdatingState_orvik(), DeviceObject::UPDATINGSTATE_TRANSFERRING);
    answerer->queue(QMessageBox::Ok);
    dialog->module->reportTargetState(NfuUpdate_FINISHED);
    ASSERT_TRUE(ready()) << dump();
    EXPECT_FALSE(row(0)->isNfaCallbackTimerActive());
    EXPECT_EQ(countOf(log, "giveUpUpdate Rack-L"), 0) << "a module that finished is not given up";
    // A block after the module's end starts nothing.
    dialog->NfuSendDataCallbackFunc(0, NfuSend_DATA_SENT);
    qttest::spinFor(100);
    EXPECT_FALSE(row(0)->isNfaCallbackTimerActive());
}

// A module half that the dialog fails (here its watchdog runs out while the module fetches the
// file) is given up in the module updater before the run moves on, so that the module fetches
// nothing more and the interface is free again when the summary says it failed.
TEST_F(UpdateDialogTest, AModuleTheWatchdogFailsIsGivenUpBeforeTheRunMovesOn)
{
    bringTwoRacksToReady();
    startRun();
    (void)dialog->modelUICallbackFunc(MODEL_UI_CALLBACK_FINISH, 0); // the module half is what is checked
    ASSERT_EQ(countOf(log, "reqStartUpdateTargetDevice"), 1) << dump();
    dialog->module->reportTargetState(NfuUpdate_DOWNLOADING);
    ASSERT_TRUE(qttest::spinUntil([&] { return row(0)->isNfaCallbackTimerActive(); })) << "downloading";
    ASSERT_EQ(row(0)->startNfaCallbackTimer(50), 0); // the watchdog's 30 s, shortened
    ASSERT_TRUE(qttest::spinUntil([&] { return countOf(log, "startUpdate 1") == 1; })) << dump();
    EXPECT_EQ(row(0)->getUpdatingState_orvik(), DeviceObject::UPDATINGSTATE_FAILED);
    const std::vector<size_t> givenUp = positionsOf(log, "giveUpUpdate Rack-L");
    ASSERT_EQ(givenUp.size(), 1u) << dump();
    EXPECT_LT(positionsOf(log, "reqStartUpdateTargetDevice").at(0), givenUp[0]) << dump();
    EXPECT_LT(givenUp[0], positionsOf(log, "startUpdate 1").at(0)) << dump();
    answerer->queue(QMessageBox::Ok);
    (void)dialog->modelUICallbackFunc(MODEL_UI_CALLBACK_FINISH, 1); // the end of the run is what is checked
    ASSERT_TRUE(ready()) << dump();
    EXPECT_EQ(prompts("CAUTION"), 2) << "the archive's and the summary's";
    EXPECT_EQ(countOf(log, "giveUpUpdate Rack-L"), 1) << dump();
}

// The rack's progress parameter reaches the row over its control link, in no order with the
// engine's finish on the update connection: a report after "Finished" leaves the half finished,
// and the end of the run makes it updated.
TEST_F(UpdateDialogTest, ARackProgressReportAfterTheFinishLeavesTheRowFinished)
{
    bringTwoRacksToReady();
    startRun();
    const fwtest::RowWidgets rack0 = fwtest::rowAt(*dialog->findChild<QFrame*>(QStringLiteral("m_DeviceObjframe")), 0);
    ASSERT_TRUE(rack0.complete());
    ASSERT_TRUE(racks[0]->setNumber(fwtest::kUpdateProgress, 0, 60));
    ASSERT_TRUE(qttest::spinUntil(
        [&] { return row(0)->getUpdatingState_model() == DeviceObject::UPDATINGSTATE_TRANSFERRING; }));
    (void)dialog->modelUICallbackFunc(MODEL_UI_CALLBACK_FINISH, 0); // the rows' states that follow are what is checked
    ASSERT_EQ(row(0)->getUpdatingState_model(), DeviceObject::UPDATINGSTATE_FINISHED);
    ASSERT_TRUE(racks[0]->setNumber(fwtest::kUpdateProgress, 0, 100));
    ASSERT_TRUE(qttest::spinUntil([&] { return rack0.model.bar->value() == 100; })) << "the report came";
    EXPECT_EQ(row(0)->getUpdatingState_model(), DeviceObject::UPDATINGSTATE_FINISHED);
    EXPECT_EQ(rack0.model.status->text(), QStringLiteral("Finished"));
    ASSERT_NO_FATAL_FAILURE(finishTheRunFromRackLsModule());
    EXPECT_EQ(row(0)->getDeviceState_model(), DeviceObject::DEVICESTATE_UPDATED);
    EXPECT_EQ(rack0.model.status->text(), QStringLiteral("Finished"));
    EXPECT_FALSE(row(0)->isUpdateChecked_model());
}

TEST_F(UpdateDialogTest, ASecondFinishForTheHalfUnderWayStartsOneNextUpdate)
{
    bringTwoRacksToReady();
    startRun();
    (void)dialog->modelUICallbackFunc(MODEL_UI_CALLBACK_FINISH, 0); // the rows' states that follow are what is checked
    EXPECT_EQ(dialog->modelUICallbackFunc(MODEL_UI_CALLBACK_FINISH, 0), KLIB_E_FAIL_S32);
    EXPECT_EQ(countOf(log, "setTargetDevice Rack-L"), 1) << dump();
    EXPECT_EQ(countOf(log, "startUpdate 1"), 0) << dump();
    // An error for a half that is not under way marks it and starts nothing.
    (void)dialog->modelUICallbackFunc(MODEL_UI_CALLBACK_ERROR, 1); // the rows' states that follow are what is checked
    EXPECT_EQ(row(1)->getUpdatingState_model(), DeviceObject::UPDATINGSTATE_FAILED);
    EXPECT_EQ(countOf(log, "startUpdate 1"), 0) << dump();
    EXPECT_EQ(dialog->getUpdateUIState(), FirmUpdateUI::UPDATE_UI_UPDATING);
}

TEST_F(UpdateDialogTest, CancelLetsTheHalfUnderWayFinishAndCancelsTheWaitingOnes)
{
    bringTwoRacksToReady();
    startRun();
    answerer->queue(QMessageBox::Yes);
    button("m_btnCancel")->click();
    EXPECT_FALSE(button("m_btnCancel")->isEnabled());
    EXPECT_EQ(row(0)->getUpdatingState_orvik(), DeviceObject::UPDATINGSTATE_CANCELED);
    EXPECT_EQ(row(1)->getUpdatingState_model(), DeviceObject::UPDATINGSTATE_CANCELED);
    answerer->queue(QMessageBox::Ok);
    (void)dialog->modelUICallbackFunc(MODEL_UI_CALLBACK_FINISH, 0); // the rows' states that follow are what is checked
    ASSERT_TRUE(ready()) << dump();
    // Not every ticked half finished: the summary names what was updated and what cancelled.
    EXPECT_EQ(prompts("UPDATE COMPLETED"), 0);
    ASSERT_EQ(prompts("UPDATE CANCELLED"), 1);
    EXPECT_EQ(answerer->prompts().back().text, QStringLiteral("Firmware update cancelled.\n"
                                                              "Updated : Rack-L (Model)\n"
                                                              "Cancelled : Rack-L (Orvik), Rack-R (Model)"));
    EXPECT_EQ(answerer->prompts().back().icon, QMessageBox::Information);
    EXPECT_EQ(countOf(log, "setTargetDevice Rack-L"), 0);
    EXPECT_EQ(countOf(log, "startUpdate 1"), 0);
    EXPECT_EQ(row(0)->getDeviceState_model(), DeviceObject::DEVICESTATE_UPDATED);
    EXPECT_EQ(row(0)->getDeviceState_orvik(), DeviceObject::DEVICESTATE_READY);
    EXPECT_EQ(row(1)->getDeviceState_model(), DeviceObject::DEVICESTATE_READY);
    EXPECT_TRUE(button("m_btnUpdate")->isEnabled());
}

// A cancel that comes while the last half runs cancels nothing: every ticked half finished.
TEST_F(UpdateDialogTest, ACancelThatCancelsNothingEndsAsACompletedUpdate)
{
    startRunOfTheFirstRackAlone();
    answerer->queue(QMessageBox::Yes);
    button("m_btnCancel")->click();
    answerer->queue(QMessageBox::Ok);
    (void)dialog->modelUICallbackFunc(MODEL_UI_CALLBACK_FINISH, 0); // the rows' states that follow are what is checked
    ASSERT_TRUE(ready()) << dump();
    EXPECT_EQ(prompts("UPDATE COMPLETED"), 1);
    EXPECT_EQ(prompts("UPDATE CANCELLED"), 0);
}

// A cancel after a failure names all three.
TEST_F(UpdateDialogTest, ACancelAfterAFailureNamesTheFailedHalfToo)
{
    bringTwoRacksToReady();
    startRun();
    answerer->queue(QMessageBox::Yes);
    button("m_btnCancel")->click();
    answerer->queue(QMessageBox::Ok);
    (void)dialog->modelUICallbackFunc(MODEL_UI_CALLBACK_ERROR, 0); // the rows' states that follow are what is checked
    ASSERT_TRUE(qttest::spinUntil([&] { return prompts("UPDATE CANCELLED") == 1; })) << dump();
    EXPECT_EQ(answerer->prompts().back().text, QStringLiteral("Firmware update cancelled.\n"
                                                              "Cancelled : Rack-L (Orvik), Rack-R (Model)\n"
                                                              "Failed : Rack-L (Model)"));
    EXPECT_EQ(answerer->prompts().back().icon, QMessageBox::Critical);
    EXPECT_EQ(prompts("CAUTION"), 1) << "only the one for Rack-R's module";
}

// A rack whose update failed is analysed again on a new engine row, its control connection
// kept, and the next run updates it.
TEST_F(UpdateDialogTest, AFailedRackIsAnalysedAgainAndItsRetryRuns)
{
    startRunOfTheFirstRackAlone();
    answerer->queue(QMessageBox::Ok);
    (void)dialog->modelUICallbackFunc(MODEL_UI_CALLBACK_ERROR, 0); // the rows' states that follow are what is checked
    ASSERT_TRUE(qttest::spinUntil([&] { return prompts("CAUTION") == 2; })) << dump();
    ASSERT_TRUE(qttest::spinUntil([&] { return countOf(log, "startSetupModule_model 0 127.0.0.2") == 2; }, 15000))
        << dump();
    ASSERT_TRUE(ready()) << dump();
    EXPECT_TRUE(row(0)->isConnectedScp());
    EXPECT_EQ(row(0)->getDeviceState_model(), DeviceObject::DEVICESTATE_READY);
    EXPECT_TRUE(row(0)->isUpdateChecked_model());
    EXPECT_EQ(countOf(log, "startSetupModule_model 1 127.0.0.3"), 1) << "the rack that did not fail is left alone";
    EXPECT_EQ(fwtest::logLinesContaining("re-analysing the rack of row 0"), 1);

    ASSERT_TRUE(button("m_btnUpdate")->isEnabled()) << dump();
    button("m_btnUpdate")->click();
    ASSERT_EQ(countOf(log, "startUpdate 0"), 2) << dump();
    answerer->queue(QMessageBox::Ok);
    (void)dialog->modelUICallbackFunc(MODEL_UI_CALLBACK_FINISH, 0); // the rows' states that follow are what is checked
    ASSERT_TRUE(ready()) << dump();
    EXPECT_EQ(prompts("UPDATE COMPLETED"), 1);
    EXPECT_EQ(row(0)->getDeviceState_model(), DeviceObject::DEVICESTATE_UPDATED);
}

TEST_F(UpdateDialogTest, AnErrorForTheHalfUnderWayOfADisconnectedRowMovesTheRunOn)
{
    bringTwoRacksToReady();
    startRun();
    racks[0]->ask("disconnect");
    ASSERT_TRUE(qttest::spinUntil(
        [&] { return row(0)->getDeviceState_model() == DeviceObject::DEVICESTATE_DISCONNECTED; }, 10000));
    (void)dialog->modelUICallbackFunc(MODEL_UI_CALLBACK_ERROR, 0); // the rows' states that follow are what is checked
    EXPECT_EQ(row(0)->getUpdatingState_model(), DeviceObject::UPDATINGSTATE_FAILED);
    EXPECT_EQ(countOf(log, "setTargetDevice Rack-L"), 1) << dump();
    dialog->module->reportTargetState(NfuUpdate_FINISHED);
    ASSERT_TRUE(qttest::spinUntil([&] { return countOf(log, "startUpdate 1") == 1; })) << dump();
    answerer->queue(QMessageBox::Ok);
    (void)dialog->modelUICallbackFunc(MODEL_UI_CALLBACK_FINISH, 1); // the rows' states that follow are what is checked
    ASSERT_TRUE(ready()) << dump();
    EXPECT_EQ(prompts("CAUTION"), 2);
}

TEST_F(UpdateDialogTest, ClosingIsRefusedDuringARunAndAskedAfterAFailure)
{
    bringTwoRacksToReady();
    dialog->show();
    startRun();
    answerer->queue(QMessageBox::Ok);
    EXPECT_FALSE(dialog->close());
    answerer->queue(QMessageBox::Ok);
    QTest::keyClick(dialog.get(), Qt::Key_Escape);
    EXPECT_EQ(prompts("WARNING"), 2);
    EXPECT_TRUE(dialog->isVisible());
    (void)dialog->modelUICallbackFunc(MODEL_UI_CALLBACK_ERROR, 0); // the rows' states that follow are what is checked
    dialog->module->reportTargetState(NfuUpdate_FINISHED);
    ASSERT_TRUE(qttest::spinUntil([&] { return countOf(log, "startUpdate 1") == 1; })) << dump();
    answerer->queue(QMessageBox::Ok);
    (void)dialog->modelUICallbackFunc(MODEL_UI_CALLBACK_FINISH, 1); // the rows' states that follow are what is checked
    ASSERT_TRUE(qttest::spinUntil([&] { return prompts("CAUTION") == 2; })) << dump();
    answerer->queue(QMessageBox::No);
    EXPECT_FALSE(dialog->close());
    ASSERT_EQ(answerer->prompts().back().title, QStringLiteral("CONFIRMATION"));
    EXPECT_TRUE(answerer->prompts().back().text.startsWith(QStringLiteral("Close ?\n")));
    EXPECT_TRUE(dialog->isVisible());
}

TEST_F(UpdateDialogTest, ARackThatNeverEntersUpdateModeEndsItsAnalysisAfterFiveSeconds)
{
    addRacks({{kLeftKey, fwtest::kRackAddress, 1, "Rack-L"}, {kRightKey, "127.0.0.3", 2, "Rack-R"}});
    racks[1]->ask("runmodenotify off");
    openDialog();
    chooseArchive();
    ASSERT_TRUE(ready(20000)) << dump();
    EXPECT_EQ(countOf(log, "startSetupModule_model 1 127.0.0.3"), 0) << dump();
    EXPECT_EQ(row(1)->getFirmVersion_model(), QStringLiteral("----"));
    EXPECT_EQ(row(1)->getDeviceState_model(), DeviceObject::DEVICESTATE_READY);
    EXPECT_FALSE(row(1)->isUpdateChecked_model());
    EXPECT_EQ(fwtest::logLinesContaining("!!! Timeout : receive updateMode On"), 1);
    EXPECT_TRUE(button("m_btnUpdate")->isEnabled());
}

TEST_F(UpdateDialogTest, ARemovedRowsIdentifierGoesToTheNextRackFound)
{
    // The middle rack never answers: its row goes, leaving identifiers 0 and 2.
    addRacks(
        {{"K1", fwtest::kRackAddress, 1, "Rack-L"}, {"K2", kThirdAddress, 3, ""}, {"K3", "127.0.0.3", 2, "Rack-R"}});
    openDialog();
    chooseArchive();
    ASSERT_TRUE(ready()) << dump();
    ASSERT_EQ(dialog->rows().size(), 2);
    EXPECT_EQ(dialog->rows()[0]->getID(), 0u);
    EXPECT_EQ(dialog->rows()[1]->getID(), 2u);
    addRacks({{"K4", kThirdAddress, 4, "Rack-N"}});
    answerer->queue(QMessageBox::Ok); // "NEW DEVICE FOUND"
    answerer->queue(QMessageBox::Ok); // "CAUTION": no module for Rack-N
    answerer->queue(QMessageBox::Ok); // nor for Rack-R
    emit document->getDiscovery()->foundServSignal(QStringLiteral("K4"));
    ASSERT_TRUE(qttest::spinUntil([&] { return countOf(log, "startSetupModule_model 1 127.0.0.4") == 1; }, 15000))
        << dump();
    ASSERT_TRUE(ready()) << dump();
    EXPECT_EQ(prompts("NEW DEVICE FOUND"), 1);
    ASSERT_EQ(dialog->rows().size(), 3);
    for (u32 i = 0; i < 3; ++i)
        EXPECT_EQ(dialog->rows()[static_cast<int>(i)]->getID(), i);
    EXPECT_EQ(row(1)->getServiceName(), QStringLiteral("K4"));
    EXPECT_EQ(row(1)->getDeviceName(), QStringLiteral("Rack-N"));
    EXPECT_EQ(row(1)->getDeviceState_model(), DeviceObject::DEVICESTATE_READY);
    EXPECT_EQ(row(1)->getFirmVersion_model(), QStringLiteral("2.00"));
}

TEST_F(UpdateDialogTest, GetDeviceNameNeverWritesPastTheBuffer)
{
    bringTwoRacksToReady();
    char buffer[8];
    std::fill(std::begin(buffer), std::end(buffer), 'x');
    EXPECT_EQ(dialog->getDeviceName(0, buffer, 4), 0);
    EXPECT_STREQ(buffer, "Rac");
    EXPECT_EQ(buffer[4], 'x');
    EXPECT_EQ(dialog->getDeviceName(0, buffer, sizeof(buffer)), 0);
    EXPECT_STREQ(buffer, "Rack-L");
    std::fill(std::begin(buffer), std::end(buffer), 'x');
    EXPECT_EQ(dialog->getDeviceName(7, buffer, sizeof(buffer)), KLIB_E_FAIL_S32);
    EXPECT_EQ(buffer[0], 'x');
    u8 id = 99;
    EXPECT_FALSE(dialog->isModelAnalyzing("nobody", id));
    EXPECT_EQ(id, 99);
    EXPECT_FALSE(dialog->isModelAnalyzing("Rack-R", id));
    EXPECT_EQ(id, 1);
}

} // namespace
