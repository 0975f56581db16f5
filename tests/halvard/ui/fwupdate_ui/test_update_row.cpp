// A rack row on its own (no connection): where its widgets sit, what each device and updating
// state shows, which changes a half refuses, versions, progress, blinking, the whole-dialog
// update steps, the module-engine watchdog, and a row whose widgets do not exist.
#include "RowWidgets.h"
#include "UpdateLinkRig.h"

#include "QtTestLoop.h"
#include "QtWidgetTestLoop.h"

#include "ui/fwupdate_ui/DeviceObject.h"

#include <QSignalSpy>
#include <gtest/gtest.h>
#include <memory>

using namespace fwtest;

namespace {

// The code a refused call must return, compared exactly. Accepted calls are checked against 0, or,
// where only success matters, against any value that is not negative.
const kerr_t kFail = KLIB_E_FAIL_S32;
const QString kModel = QString::fromLatin1(DeviceObject::modelUpdatableDeviceDisplayName);
const QString kOrvik = QString::fromLatin1(DeviceObject::orvikUpdatableDeviceDisplayName);

// Each test gets a fresh container and a fresh row, and the row has no widgets until build() runs,
// so a test can also exercise the bare row. Members are destroyed in reverse order, so the row
// normally goes before the container that holds its widgets; one test below turns that order round
// on purpose.
class Row : public testing::Test {
protected:
    Row()
    {
        // Qt needs an application object before the first widget is made, so this must come before
        // the QFrame.
        qttest::ensureWidgetApplication();
        startLayersOnce();
        container.reset(new QFrame());
        // A top-level widget that was never shown has a default size of its own, taller than the
        // rows built here. Starting from 0 by 0 means that any size checked later was set by the
        // rows.
        container->resize(0, 0);
        // The first argument is the row's index and the id that getID() returns, the second the
        // device type. The unit id is a separate number, 3, given to initialize(); signals and log
        // lines are told apart by it below.
        row.reset(new DeviceObject(1, 1));
        row->initialize("0003-02:00:00:00:00:03", "Tarn-A", 3, 49280, kRackAddress, kHostAddress);
    }

    // Builds the widgets and collects them at the row's place: index 1 times a row height of 42
    // gives y = 42. A failed ASSERT leaves only this helper, not the test that called it.
    void build()
    {
        ASSERT_EQ(row->constructDeviceInfoWidgets(container.get()), 0);
        widgets = rowAt(*container, 42);
        ASSERT_TRUE(widgets.complete());
    }

    // A model half in "Waiting", as the dialog's start makes it.
    void waitingModel()
    {
        // The order matters. A version with newer = 1 ticks the box, the successful analysis makes
        // the half ready, and only a half that is both ready and ticked is put in Waiting by the
        // start. Without the tick the start would return 0 and change nothing.
        build();
        EXPECT_GE(row->dispVersionInfo_model("V1.00a", 1), 0);
        EXPECT_GE(row->finishedAnalyzing_model(true), 0);
        ASSERT_EQ(row->startGlobalUpdate_model(), 0);
        ASSERT_TRUE(row->isWaiting_model());
    }

    std::unique_ptr<QFrame> container;
    std::unique_ptr<DeviceObject> row;
    RowWidgets widgets;
};

TEST_F(Row, WidgetsSitWhereTheRowPlacesThem)
{
    build();
    // Index 1 puts the row at y = 42. Its two halves are 21 high each and together fill the height
    // of 42.
    EXPECT_EQ(widgets.frame->geometry(), QRect(0, 42, 681, 42));
    EXPECT_EQ(widgets.name->size(), QSize(240, 40));
    for (const HalfWidgets* half : {&widgets.model, &widgets.module}) {
        EXPECT_EQ(half->cell->size(), QSize(210, 21));
        EXPECT_EQ(half->status->size(), QSize(120, 21));
        EXPECT_EQ(half->progressCell->size(), QSize(120, 21));
        EXPECT_EQ(half->bar->size(), QSize(112, 17));
        EXPECT_EQ(half->progressText->size(), QSize(114, 18));
        EXPECT_FALSE(half->box->isEnabled());
        EXPECT_TRUE(half->bar->isHidden());
        EXPECT_TRUE(half->progressText->isHidden());
        EXPECT_FALSE(half->bar->isTextVisible());
        EXPECT_EQ(half->cell->frameStyle(), QFrame::Box | QFrame::Sunken);
    }
    // The container reaches the bottom of this row: 42 + 42 = 84.
    EXPECT_EQ(container->size(), QSize(681, 84));
}

TEST_F(Row, ContainerGrowsToTheLowestRow)
{
    // The lower row is built first, so this also checks that a higher row does not shrink the
    // container. Index 5 sits at 5 * 42 = 210 and ends at 252, and the height must still be 252
    // after the row at 0 is added.
    DeviceObject first(0, 1);
    DeviceObject sixth(5, 1);
    ASSERT_EQ(sixth.constructDeviceInfoWidgets(container.get()), 0);
    ASSERT_EQ(first.constructDeviceInfoWidgets(container.get()), 0);
    EXPECT_TRUE(rowAt(*container, 0).complete());
    EXPECT_TRUE(rowAt(*container, 210).complete());
    EXPECT_EQ(container->size(), QSize(681, 252));
    EXPECT_EQ(row->constructDeviceInfoWidgets(nullptr), kFail);
}

TEST_F(Row, RebuildingResetsBothHalves)
{
    waitingModel();
    // The pointers in widgets date from the first build and must not be used after this call, so
    // the checks go through the row and the container instead. A single direct child frame shows
    // that the second build did not stack another row on the first.
    ASSERT_EQ(row->constructDeviceInfoWidgets(container.get()), 0);
    EXPECT_EQ(row->getDeviceState_model(), DeviceObject::DEVICESTATE_NONE);
    EXPECT_EQ(row->getDeviceState_orvik(), DeviceObject::DEVICESTATE_NONE);
    EXPECT_EQ(container->findChildren<QFrame*>(QString(), Qt::FindDirectChildrenOnly).size(), 1);
}

struct DeviceStateCase {
    DeviceObject::DEVICESTATE state;
    const char* modelText; // "%1" the display name, "%2" the version
    bool boxEnabled;
    bool boxChecked; // with the box checked before
};

// GoogleTest finds this by argument lookup, so it has to stay in the namespace of its type.
// Without it a failing case would be printed as raw bytes.
void PrintTo(const DeviceStateCase& row, std::ostream* out)
{
    *out << "state " << row.state << (row.boxChecked ? " checked" : "");
}

class RowDeviceState : public Row, public testing::WithParamInterface<DeviceStateCase> {};

TEST_P(RowDeviceState, LabelAndBoxFollowTheTable)
{
    build();
    // Both the version and the tick are set before the change, so that a state which hides the
    // version or clears the box can be told from one that leaves them alone.
    row->setFirmVersion_model("V2.01b");
    row->setUpdateCheckbox_model(true);
    // Cleared here so that the count at the end covers just the one state change. The NONE case
    // sets the state the half already has, and must still send the signal and write the line.
    clearApplicationLog();
    QSignalSpy changes(row.get(), &DeviceObject::updateStateChanged);
    ASSERT_EQ(row->setDeviceState_model(GetParam().state), 0);
    // Both markers are replaced in one step. READY, for example, gives the display name followed
    // directly by V2.01b. Texts with fewer markers come back with the spare arguments unused; Qt
    // only prints a warning about them.
    const QString expected = QString::fromLatin1(GetParam().modelText).arg(kModel, QStringLiteral("V2.01b"));
    EXPECT_EQ(widgets.model.cell->text(), expected);
    EXPECT_EQ(widgets.model.box->isEnabled(), GetParam().boxEnabled);
    EXPECT_EQ(widgets.model.box->isChecked(), GetParam().boxChecked);
    EXPECT_EQ(row->getDeviceState_model(), GetParam().state);
    // Must stop the test when nothing was sent, because last() on an empty list is not allowed.
    // The last signal is read since the number of signals for one change is not fixed here.
    ASSERT_FALSE(changes.isEmpty());
    EXPECT_EQ(changes.last()[0].toInt(), 3); // the unit id
    EXPECT_EQ(logLinesContaining("###### DEVICE OBJECT #3  : MODEL STATE CHANGED : " +
                                 std::to_string(static_cast<int>(GetParam().state)) + " ######"),
              1);
}

// READY is the only state that enables the box, and UPDATED the only one that clears a tick. The
// others disable the box but keep the tick, so the user's choice outlives them.
INSTANTIATE_TEST_SUITE_P(
    States, RowDeviceState,
    testing::Values(DeviceStateCase{DeviceObject::DEVICESTATE_NONE, "", false, true},
                    DeviceStateCase{DeviceObject::DEVICESTATE_DISCONNECTED, "       Disconnected", false, true},
                    DeviceStateCase{DeviceObject::DEVICESTATE_ANALYZING, "%1Analyzing", false, true},
                    DeviceStateCase{DeviceObject::DEVICESTATE_READY, "%1%2", true, true},
                    DeviceStateCase{DeviceObject::DEVICESTATE_UPDATING, "%1%2", false, true},
                    DeviceStateCase{DeviceObject::DEVICESTATE_UPDATED, "%1", false, false}));

TEST_F(Row, DeviceStateAboveFiveIsRefused)
{
    build();
    // The cast gives a value past the last state. The return code and the stored state are both
    // checked, since a refused value must not be kept.
    EXPECT_EQ(row->setDeviceState_orvik(static_cast<DeviceObject::DEVICESTATE>(6)), kFail);
    EXPECT_EQ(row->getDeviceState_orvik(), DeviceObject::DEVICESTATE_NONE);
}

struct UpdatingCase {
    DeviceObject::UPDATINGSTATE state;
    const char* status;
    const char* progress;
    bool bar;
};

void PrintTo(const UpdatingCase& row, std::ostream* out)
{
    *out << "state " << row.state;
}

class RowUpdatingState : public Row, public testing::WithParamInterface<UpdatingCase> {};

TEST_P(RowUpdatingState, TextsAndBarFollowTheTable)
{
    // Starting from Waiting matters: a model half that has not started refuses erasing, writing
    // and cancelling, so those cases would fail before any text could be compared.
    waitingModel();
    ASSERT_EQ(row->setUpdatingState_model(GetParam().state), 0);
    EXPECT_EQ(widgets.model.status->text(), GetParam().status);
    EXPECT_EQ(widgets.model.progressText->text(), GetParam().progress);
    // The container is never shown, so isVisible() would be false in every case. isVisibleTo()
    // asks whether the bar would appear if the row's frame did.
    EXPECT_EQ(widgets.model.bar->isVisibleTo(widgets.frame), GetParam().bar);
    EXPECT_EQ(row->getUpdatingState_model(), GetParam().state);
}

// The three working states share the status "Updating" and differ in the progress text, and they
// are the only ones with a bar. The last case, 12, is accepted and stored with blank texts, unlike
// a device state out of range, which is refused.
INSTANTIATE_TEST_SUITE_P(States, RowUpdatingState,
                         testing::Values(UpdatingCase{DeviceObject::UPDATINGSTATE_NONE, "", "", false},
                                         UpdatingCase{DeviceObject::UPDATINGSTATE_WAITING, "Waiting", "", false},
                                         UpdatingCase{DeviceObject::UPDATINGSTATE_CANCELED, "Cancelled", "", false},
                                         UpdatingCase{DeviceObject::UPDATINGSTATE_ERASING, "Updating", "Erasing", true},
                                         UpdatingCase{DeviceObject::UPDATINGSTATE_TRANSFERRING, "Updating",
                                                      "Transferring", true},
                                         UpdatingCase{DeviceObject::UPDATINGSTATE_WRITING, "Updating", "Writing", true},
                                         UpdatingCase{DeviceObject::UPDATINGSTATE_FINISHED, "Finished", "", false},
                                         UpdatingCase{DeviceObject::UPDATINGSTATE_FAILED, "Failed", "", false},
                                         UpdatingCase{DeviceObject::UPDATINGSTATE_COMPLETED, "Completed", "", false},
                                         UpdatingCase{static_cast<DeviceObject::UPDATINGSTATE>(12), "", "", false}));

TEST_F(Row, HalvesRefuseChangesOutsideWaiting)
{
    build();
    clearApplicationLog();
    // The half is still in NONE, from which the model side takes none of these three. Each refusal
    // logs the number of the state asked for, so three refusals leave just one line ending in 3.
    EXPECT_EQ(row->setUpdatingState_model(DeviceObject::UPDATINGSTATE_ERASING), kFail);
    EXPECT_EQ(row->setUpdatingState_model(DeviceObject::UPDATINGSTATE_WRITING), kFail);
    EXPECT_EQ(row->setUpdatingState_model(DeviceObject::UPDATINGSTATE_CANCELED), kFail);
    EXPECT_EQ(row->getUpdatingState_model(), DeviceObject::UPDATINGSTATE_NONE);
    EXPECT_EQ(logLinesContaining("[ERROR] ###### DEVICE OBJECT #3  : MODEL UPDATE STATE CHANGE : 3 ######"), 1);
    EXPECT_EQ(row->setUpdatingState_orvik(DeviceObject::UPDATINGSTATE_CANCELED), kFail);
    EXPECT_EQ(logLinesContaining("[ERROR] ###### DEVICE OBJECT #3  : ORVIK UPDATE STATE CHANGE : 2 ######"), 1);
    // The module half takes erasing and writing from any state; writing makes its bar's maximum 100.
    row->setOrvikProgressMax(400);
    EXPECT_EQ(row->setUpdatingState_orvik(DeviceObject::UPDATINGSTATE_ERASING), 0);
    // Erasing keeps the maximum of 400 set above; the change to writing then replaces it with 100.
    EXPECT_EQ(widgets.module.bar->maximum(), 400);
    EXPECT_EQ(row->setUpdatingState_orvik(DeviceObject::UPDATINGSTATE_WRITING), 0);
    EXPECT_EQ(widgets.module.bar->maximum(), 100);
}

TEST_F(Row, RackProgressErasesThenTransfersThenOnlyMovesTheBar)
{
    waitingModel();
    clearApplicationLog();
    // The switch lies at 50: a waiting half goes to Erasing at 49 and to Transferring at 50.
    row->dispTransferProgress_model(49);
    EXPECT_EQ(widgets.model.progressText->text(), "Erasing");
    EXPECT_EQ(widgets.model.bar->value(), 49);
    row->dispTransferProgress_model(50);
    EXPECT_EQ(widgets.model.progressText->text(), "Transferring");
    EXPECT_EQ(widgets.model.bar->value(), 50);
    // A value below 50 asks for Erasing again, which a transferring half refuses. That leaves one
    // error line and the text unchanged, yet the bar still goes back to 30.
    row->dispTransferProgress_model(30);
    EXPECT_EQ(widgets.model.progressText->text(), "Transferring");
    EXPECT_EQ(widgets.model.bar->value(), 30);
    EXPECT_EQ(logLinesContaining("[ERROR] ###### DEVICE OBJECT #3  : MODEL UPDATE STATE CHANGE : 3 ######"), 1);
    // Writing is refused after transferring, the bar moves all the same.
    row->dispWriteProgress_model(70);
    EXPECT_EQ(row->getUpdatingState_model(), DeviceObject::UPDATINGSTATE_TRANSFERRING);
    EXPECT_EQ(widgets.model.bar->value(), 70);
}

class RowEnded : public Row, public testing::WithParamInterface<DeviceObject::UPDATINGSTATE> {};

// The rack's progress comes over the control link in no order with the engine's end: a half
// that has ended (or never started) keeps its state and texts; only its hidden bar moves.
TEST_P(RowEnded, RackProgressLeavesTheHalfAsItIs)
{
    waitingModel();
    // Takes the half through Transferring first, so that it ends from a running update with its
    // bar in use.
    row->dispTransferProgress_model(60);
    ASSERT_EQ(row->setUpdatingState_model(GetParam()), 0);
    const QString status = widgets.model.status->text();
    const bool barShown = widgets.model.bar->isVisibleTo(widgets.frame);
    clearApplicationLog();
    // The values lie on both sides of 50, so neither the erasing nor the transferring branch may
    // revive the half. The empty log below shows more than a refusal: for these states no change
    // is even tried, whereas a transferring half logs an error when it gets 30.
    for (uint value : {100u, 20u, 90u}) {
        EXPECT_EQ(row->dispTransferProgress_model(value), 0);
        EXPECT_EQ(row->getUpdatingState_model(), GetParam()) << value;
        EXPECT_EQ(widgets.model.bar->value(), static_cast<int>(value));
    }
    EXPECT_EQ(widgets.model.status->text(), status);
    EXPECT_EQ(widgets.model.bar->isVisibleTo(widgets.frame), barShown);
    EXPECT_EQ(logLinesContaining("MODEL UPDATE STATE CHANGE"), 0);
}

INSTANTIATE_TEST_SUITE_P(States, RowEnded,
                         testing::Values(DeviceObject::UPDATINGSTATE_NONE, DeviceObject::UPDATINGSTATE_FINISHED,
                                         DeviceObject::UPDATINGSTATE_FAILED, DeviceObject::UPDATINGSTATE_COMPLETED),
                         [](const testing::TestParamInfo<DeviceObject::UPDATINGSTATE>& state) {
                             // GoogleTest allows only letters, digits and underscores in these
                             // names and needs them to be unique. The default branch stands for
                             // COMPLETED, so a state added to the list needs its own case here, or
                             // its name would clash.
                             switch (state.param) {
                             case DeviceObject::UPDATINGSTATE_NONE:
                                 return "None";
                             case DeviceObject::UPDATINGSTATE_FINISHED:
                                 return "Finished";
                             case DeviceObject::UPDATINGSTATE_FAILED:
                                 return "Failed";
                             default:
                                 return "Completed";
                             }
                         });

TEST_F(Row, RackProgressLeavesACancelledHalfCancelled)
{
    waitingModel();
    ASSERT_EQ(row->cancelUpdate_model(), 0);
    // 70 would move a waiting half to Transferring; after a cancel it must change neither the
    // state nor the text.
    row->dispTransferProgress_model(70);
    EXPECT_EQ(row->getUpdatingState_model(), DeviceObject::UPDATINGSTATE_CANCELED);
    EXPECT_EQ(widgets.model.status->text(), "Cancelled");
}

TEST_F(Row, UpdatingTextBlinksWhileUpdating)
{
    waitingModel();
    row->dispTransferProgress_model(10);
    QLabel* text = widgets.model.progressText;
    // The text starts hidden and is then switched by a timer, so the event loop has to run for it
    // to appear. One showing and one hiding prove that it really alternates.
    EXPECT_TRUE(text->isHidden());
    ASSERT_TRUE(qttest::spinUntil([&] { return !text->isHidden(); }, 3000));
    ASSERT_TRUE(qttest::spinUntil([&] { return text->isHidden(); }, 3000));
    // Stopped while the text is hidden, so a toggle during the wait that follows would make it
    // visible and fail the last check.
    row->updateBlinkStop_model();
    qttest::spinFor(1200);
    EXPECT_TRUE(text->isHidden());
}

// A version's newer value works in two ways. Before an update has finished, 1 ticks the box while
// 0 and -1 do not. After one has finished, no value ticks it, and only 0 moves the half on to
// COMPLETED; 1 and 7 leave it FINISHED.
struct VersionCase {
    bool finishedBefore;
    int newer;
    bool checked;
    DeviceObject::UPDATINGSTATE after;
};

void PrintTo(const VersionCase& row, std::ostream* out)
{
    *out << (row.finishedBefore ? "finished " : "") << "newer " << row.newer << (row.checked ? " checked" : "");
}

class RowVersion : public Row, public testing::WithParamInterface<VersionCase> {};

TEST_P(RowVersion, NewerDecidesTheBoxAndCompletion)
{
    build();
    if (GetParam().finishedBefore) {
        // FINISHED is taken straight from NONE, unlike erasing or writing, so the half need not be
        // started first.
        EXPECT_GE(row->setUpdatingState_model(DeviceObject::UPDATINGSTATE_FINISHED), 0);
    }
    ASSERT_EQ(row->dispVersionInfo_model("V3.00a", GetParam().newer), 0);
    EXPECT_EQ(row->isUpdateChecked_model(), GetParam().checked);
    EXPECT_EQ(row->getUpdatingState_model(), GetParam().after);
    EXPECT_EQ(row->getFirmVersion_model(), "V3.00a");
}

INSTANTIATE_TEST_SUITE_P(Versions, RowVersion,
                         testing::Values(VersionCase{false, 1, true, DeviceObject::UPDATINGSTATE_NONE},
                                         VersionCase{false, 0, false, DeviceObject::UPDATINGSTATE_NONE},
                                         VersionCase{false, -1, false, DeviceObject::UPDATINGSTATE_NONE},
                                         VersionCase{true, 1, false, DeviceObject::UPDATINGSTATE_FINISHED},
                                         VersionCase{true, 0, false, DeviceObject::UPDATINGSTATE_COMPLETED},
                                         VersionCase{true, 7, false, DeviceObject::UPDATINGSTATE_FINISHED}));

TEST_F(Row, FailedAnalysisShowsDashesAndLeavesTheBoxSelectable)
{
    build();
    // Ticked beforehand so that the failed analysis has a tick to clear. The half still becomes
    // ready, which lets the user select it by hand despite the unknown version.
    row->setUpdateCheckbox_orvik(true);
    ASSERT_EQ(row->finishedAnalyzing_orvik(false), 0);
    EXPECT_EQ(widgets.module.cell->text(), kOrvik + "----");
    EXPECT_TRUE(widgets.module.box->isEnabled());
    EXPECT_FALSE(widgets.module.box->isChecked());
    EXPECT_EQ(row->getDeviceState_orvik(), DeviceObject::DEVICESTATE_READY);
}

TEST_F(Row, WholeUpdateOfACheckedHalf)
{
    waitingModel();
    EXPECT_EQ(row->getDeviceState_model(), DeviceObject::DEVICESTATE_UPDATING);
    EXPECT_EQ(row->startGlobalUpdate_model(), kFail); // no longer ready
    EXPECT_EQ(row->cancelUpdate_model(), 0);
    EXPECT_EQ(row->getUpdatingState_model(), DeviceObject::UPDATINGSTATE_CANCELED);
    EXPECT_EQ(row->cancelUpdate_model(), 0); // not waiting: nothing
    // Ending the update sends a cancelled half back to READY, so it can be started again.
    EXPECT_EQ(row->endGlobalUpdate_model(), 0);
    EXPECT_EQ(row->getDeviceState_model(), DeviceObject::DEVICESTATE_READY);

    // An unchecked half stays as it is.
    EXPECT_GE(row->finishedAnalyzing_orvik(true), 0);
    // Cleared explicitly, so the case does not depend on what the analysis did to the box. The
    // start then reports success but passes the half over.
    row->setUpdateCheckbox_orvik(false);
    EXPECT_EQ(row->startGlobalUpdate_orvik(), 0);
    EXPECT_EQ(row->getDeviceState_orvik(), DeviceObject::DEVICESTATE_READY);
    EXPECT_TRUE(row->canStartUpdate());
}

TEST_F(Row, FinishedHalfBecomesUpdatedAndCompletedStaysUpdating)
{
    waitingModel();
    // The end of the update depends on how the half stands: FINISHED leads to UPDATED, while
    // COMPLETED leaves the device state at UPDATING.
    EXPECT_GE(row->setUpdatingState_model(DeviceObject::UPDATINGSTATE_FINISHED), 0);
    EXPECT_EQ(row->endGlobalUpdate_model(), 0);
    EXPECT_EQ(row->getDeviceState_model(), DeviceObject::DEVICESTATE_UPDATED);
    EXPECT_TRUE(row->isSuccess_model());

    EXPECT_GE(row->finishedAnalyzing_orvik(true), 0);
    row->setUpdateCheckbox_orvik(true);
    EXPECT_GE(row->startGlobalUpdate_orvik(), 0);
    EXPECT_GE(row->setUpdatingState_orvik(DeviceObject::UPDATINGSTATE_COMPLETED), 0);
    EXPECT_GE(row->endGlobalUpdate_orvik(), 0);
    EXPECT_EQ(row->getDeviceState_orvik(), DeviceObject::DEVICESTATE_UPDATING);
}

TEST_F(Row, TickingABoxReportsItsCheckState)
{
    build();
    // The box must be enabled first, because click() does nothing on a disabled button. The spy is
    // made afterwards, since the state change sends the same signal.
    EXPECT_GE(row->finishedAnalyzing_model(true), 0);
    QSignalSpy changes(row.get(), &DeviceObject::updateStateChanged);
    widgets.model.box->click();
    ASSERT_EQ(changes.size(), 1);
    // On a click the signal carries Qt's check state, 2 for checked and 0 for unchecked, not the
    // unit id that a device state change sends. A receiver cannot tell the two apart by the signal
    // alone.
    EXPECT_EQ(changes[0][0].toInt(), 2);
    widgets.model.box->click();
    EXPECT_EQ(changes.last()[0].toInt(), 0);
}

TEST_F(Row, WatchdogReportsOnce)
{
    QSignalSpy failed(row.get(), &DeviceObject::orvikUpdateFailedByNfa);
    row->startNfaCallbackTimer(50);
    ASSERT_TRUE(qttest::spinUntil([&] { return failed.size() == 1; }, 2000));
    // Four times the interval, so a timer that repeated would have fired again by now.
    qttest::spinFor(200);
    EXPECT_EQ(failed.size(), 1);
    // This signal carries the row's id, 1, and not the unit id, 3.
    EXPECT_EQ(failed[0][0].toUInt(), 1u);
    row->startNfaCallbackTimer(50);
    // Stopped before the event loop runs again, so the second start must never report.
    row->stopNfaCallbackTimer();
    qttest::spinFor(200);
    EXPECT_EQ(failed.size(), 1);
}

TEST_F(Row, WithoutWidgetsStatesAreRefusedAndTheRestTouchesNothing)
{
    QSignalSpy changes(row.get(), &DeviceObject::updateStateChanged);
    EXPECT_EQ(row->setDeviceState_model(DeviceObject::DEVICESTATE_READY), kFail);
    EXPECT_EQ(row->disconnectDevice(), kFail);
    // What a failed connect brings to a row without widgets.
    EXPECT_EQ(row->dispVersionError_model(), 0);
    EXPECT_EQ(row->dispVersionError_orvik(), 0);
    EXPECT_EQ(row->dispVersionInfo_model("V1.00a", 1), 0);
    // The device state cannot be set without widgets, so the call fails, but by then it has
    // already replaced V1.00a with the dashes checked below.
    EXPECT_EQ(row->finishedAnalyzing_model(false), kFail);
    EXPECT_EQ(row->setUpdatingState_orvik(DeviceObject::UPDATINGSTATE_WRITING), 0);
    EXPECT_EQ(row->dispTransferProgress_model(60), 0);
    EXPECT_EQ(row->dispWriteProgress_model(20), 0);
    EXPECT_EQ(row->setOrvikProgressMax(10), 0);
    EXPECT_EQ(row->setOrvikProgressValue(5), 0);
    // The call is accepted, but there is no box to hold the tick, so the half still reads as
    // unchecked.
    EXPECT_EQ(row->setUpdateCheckbox_model(true), 0);
    EXPECT_FALSE(row->isUpdateChecked_model());
    EXPECT_EQ(row->updateBlinkStart_model(), 0);
    // Gives a blink timer time to fire while there is no label for it to switch.
    qttest::spinFor(1100);
    EXPECT_EQ(row->updateBlinkStop_model(), 0);
    EXPECT_EQ(changes.size(), 0);
    EXPECT_EQ(row->getDeviceState_model(), DeviceObject::DEVICESTATE_NONE);
    // The failed analysis's version error.
    EXPECT_EQ(row->getFirmVersion_model(), "----");
    // All these calls must leave the row in a condition where its widgets can still be built.
    build();
}

TEST_F(Row, ContainerDeletedFirstLeavesARowWithoutWidgets)
{
    build();
    // Blinking is started first so that its timer can fire after the label is gone. Deleting the
    // container deletes the widgets inside it, and the row must notice that instead of using its
    // old pointers.
    row->updateBlinkStart_model();
    container.reset();
    EXPECT_EQ(row->setDeviceState_model(DeviceObject::DEVICESTATE_READY), kFail);
    EXPECT_EQ(row->dispVersionError_model(), 0);
    qttest::spinFor(1100);
    // Destroyed here, after its widgets, which is the reverse of the fixture's usual order.
    row.reset();
}

TEST_F(Row, IdentityAndAddress)
{
    EXPECT_EQ(row->getServiceName(), "0003-02:00:00:00:00:03");
    EXPECT_EQ(row->getUnitID(), 3);
    EXPECT_EQ(row->getID(), 1u);
    EXPECT_EQ(row->setIPAddress("fe80::1"), 0);
    // 300 does not fit in one part of an IPv4 address. The refused value must leave the earlier
    // IPv6 address in place.
    EXPECT_EQ(row->setIPAddress("192.168.0.300"), kFail);
    EXPECT_EQ(row->getIPAddress(), "fe80::1");
    EXPECT_TRUE(row->isKsdpAlive());
    row->setKsdpAlive(false);
    EXPECT_FALSE(row->isKsdpAlive());
}

TEST_F(Row, ConnectionCallsNeedAConnection)
{
    // The fixture never connects the row, so each call, disconnecting included, must report
    // failure.
    EXPECT_EQ(row->connectScp(), kFail);
    EXPECT_EQ(row->disconnectScp(), kFail);
    EXPECT_EQ(row->sendAskUpdatemode(), kFail);
    EXPECT_EQ(row->updateModeOn(), kFail);
    EXPECT_EQ(row->updateModeOff(), kFail);
    EXPECT_FALSE(row->isConnectedScp());
}

TEST(RowModels, UpdateModeForEveryFamilyButKovar)
{
    // Runs one type past each end of the families with an update mode: 1 to 5 and 7 to 9 have one,
    // while 0, 6 and 10 do not. No widgets are built, since the answer depends on the type alone.
    for (unsigned type = 0; type <= 10; ++type) {
        DeviceObject row(0, type);
        const bool expected = (type >= 1 && type <= 5) || (type >= 7 && type <= 9);
        EXPECT_EQ(row.hasUpdateMode(), expected) << type;
    }
}

} // namespace
