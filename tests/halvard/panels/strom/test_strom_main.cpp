// The Strom main panel over a real Strom-A rack memory, connected unless a test says otherwise:
// the slot table, the lamps, the word-clock button, the routing pattern and its pop-up, and the
// one user patch editor it opens.
#include "PanelRackRig.h"

#include "ModalScript.h"

#include "panels/StatusUnits.h"
#include "panels/strom/StromUIMain.h"
#include "panels/strom/StromUserPatch.h"
#include "widgets/HButton.h"
#include "widgets/HLabelDisplay.h"
#include "widgets/HStateDisplay.h"
#include "widgets/HStateDisplayBlink.h"

#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QPointer>
#include <QTest>
#include <gtest/gtest.h>
#include <memory>
#include <ostream>

using namespace paneltest;

namespace {

constexpr int kStromRackModel = 5;
// Differs from the card slots 0 to 3 used below, so that the panel's own slot in the rack can't be
// mistaken for one of them.
constexpr unsigned int kSlotIndex = 7;

// slotParam(2, "SRCOn") gives "/Current/Slot:2/SRCOn:0". The slot here is a card slot inside the
// device.
QString slotParam(int slot, const char* name)
{
    return QStringLiteral("/Current/Slot:%1/%2:0").arg(slot).arg(QLatin1String(name));
}

// The element goes last: devParam("PowerOn", 1) gives "/Current/Dev:0/PowerOn:1".
QString devParam(const char* name, int element = 0)
{
    return QStringLiteral("/Current/Dev:0/%1:%2").arg(QLatin1String(name)).arg(element);
}

const QString kWordClock = devParam("WordClockSelect");
const QString kWordClockLock = devParam("MasterWCLKLockStatus");
const QString kRoutingPattern = devParam("RoutingPattern");

class StromPanelTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { preparePanelTests(); }

    // The connection state is in the memory before the panel is made, so each test starts with a
    // connected panel. A failed init keeps the test body from running.
    void SetUp() override
    {
        rig.rackStores(kConnectionState, 2);
        panel = std::make_unique<Strom::UIMain>();
        ASSERT_EQ(panel->init(kSlotIndex, rig.device(), &rig.callback), 0);
    }

    // The panel holds pointers to the rig's recorder and callback, so it is deleted first, and
    // leftover events run while the rig still exists.
    void TearDown() override
    {
        panel.reset();
        devtest::drainEvents();
    }

    // A card in a slot as the rack reports it (outputs not 0: the last report must change).
    void card(int slot, int lock, const char* name, int srcEnable, int source, int inputs, int outputs)
    {
        // The first five values are only stored. The report of the last one waits for the whole
        // pass, so the panel has seen the complete card when card() returns.
        rig.rackStores(slotParam(slot, "SLOTLockStatus"), lock);
        rig.rackStoresText(slotParam(slot, "CardName"), name);
        rig.rackStores(slotParam(slot, "CardSRCEnable"), srcEnable);
        rig.rackStores(slotParam(slot, "SRCSource"), source);
        rig.rackStores(slotParam(slot, "SLOTInputPortNum"), inputs);
        rig.rackReports(slotParam(slot, "SLOTOutputPortNum"), outputs);
    }

    // The texts of one line of the slot table, copied at the moment row() is called. After another
    // report the row must be read again.
    struct Row {
        QString name;
        QString inputs;
        QString outputs;
        QString srcClock;
    };
    Row row(int slot) const
    {
        return Row{panel->cardNameLabel(slot)->text(), panel->inputCountLabel(slot)->text(),
                   panel->outputCountLabel(slot)->text(), panel->srcWordClockLabel(slot)->text()};
    }

    PanelRackRig rig{kStromRackModel};
    std::unique_ptr<Strom::UIMain> panel;
};

TEST_F(StromPanelTest, ASlotWithoutLockShowsNoCardWhateverItHolds)
{
    // Every other field is filled in, so the dashes can come only from lock status 0.
    card(1, 0, "Card-K9", 1, 1, 16, 8);
    const Row shown = row(1);
    EXPECT_EQ(shown.name, QStringLiteral("----"));
    EXPECT_EQ(shown.inputs, QStringLiteral("--"));
    EXPECT_EQ(shown.outputs, QStringLiteral("--"));
    EXPECT_EQ(shown.srcClock, QStringLiteral("----"));
    EXPECT_EQ(panel->slotLockLamp(1)->currentImageIndex(), 0);
    EXPECT_FALSE(panel->slotLockLamp(1)->isBlinking());
}

// The clock text depends on the name, the enable flag and the source together, so each case gives
// all three.
struct CardCase {
    const char* what;
    const char* name;
    int srcEnable;
    int source;
    const char* shownName;
    const char* shownClock;
};

std::ostream& operator<<(std::ostream& out, const CardCase& c)
{
    return out << c.what;
}

class StromCardTable : public StromPanelTest, public ::testing::WithParamInterface<CardCase> {};

TEST_P(StromCardTable, NameAndConverterClockOfALockedCard)
{
    const CardCase& c = GetParam();
    // Lock 1 makes the card visible. The port counts are the same in every case and must show
    // whatever the name is.
    card(2, 1, c.name, c.srcEnable, c.source, 16, 8);
    const Row shown = row(2);
    EXPECT_EQ(shown.name, QString::fromLatin1(c.shownName));
    EXPECT_EQ(shown.srcClock, QString::fromLatin1(c.shownClock));
    EXPECT_EQ(shown.inputs, QStringLiteral("16"));
    EXPECT_EQ(shown.outputs, QStringLiteral("8"));
}

// The name "0" counts as no name. Only Card-K9 with its enable set gets the suffix and the clock
// CARD, even with source 1. In the other cases source 0 reads SLOT and 1 reads WCLK IN, so the
// flag has no effect on Card-X2.
INSTANTIATE_TEST_SUITE_P(
    Cards, StromCardTable,
    ::testing::Values(CardCase{"DefaultName", "0", 0, 0, "----", "SLOT"},
                      CardCase{"K9WithConverter", "Card-K9", 1, 1, "Card-K9\n(w/SRC)", "CARD"},
                      CardCase{"K9WithoutConverterSlotClock", "Card-K9", 0, 0, "Card-K9", "SLOT"},
                      CardCase{"K9WithoutConverterWordClockIn", "Card-K9", 0, 1, "Card-K9", "WCLK IN"},
                      CardCase{"OtherCardWithConverterFlag", "Card-X2", 1, 1, "Card-X2", "WCLK IN"}));

TEST_F(StromPanelTest, ConverterEnableChangesNameAndClockTogether)
{
    card(0, 1, "Card-K9", 0, 0, 16, 16);
    EXPECT_EQ(row(0).name, QStringLiteral("Card-K9"));
    // Only the enable flag is reported here. Its handler must refresh the name cell as well as the
    // clock cell, because both depend on it.
    rig.rackReports(slotParam(0, "CardSRCEnable"), 1);
    EXPECT_EQ(row(0).name, QStringLiteral("Card-K9\n(w/SRC)"));
    EXPECT_EQ(row(0).srcClock, QStringLiteral("CARD"));
}

// The rack reports the card's name after its converter enable (a card swapped in a slot whose
// enable stays): the converter's clock cell follows the name as the name cell does.
struct RenameCase {
    const char* what;
    const char* before;
    const char* after;
    const char* shownName;
    const char* shownClock;
};

std::ostream& operator<<(std::ostream& out, const RenameCase& c)
{
    return out << c.what;
}

class StromCardRename : public StromPanelTest, public ::testing::WithParamInterface<RenameCase> {};

TEST_P(StromCardRename, TheConverterClockFollowsANameReportedLast)
{
    const RenameCase& c = GetParam();
    // Enable stays 1 and source 0 throughout, so the name alone decides. Renaming to Card-K9 turns
    // the clock from SLOT into CARD, and renaming away from it turns it back.
    card(3, 1, c.before, 1, 0, 16, 16);
    rig.rackReportsText(slotParam(3, "CardName"), c.after);
    EXPECT_EQ(row(3).name, QString::fromLatin1(c.shownName));
    EXPECT_EQ(row(3).srcClock, QString::fromLatin1(c.shownClock));
}

INSTANTIATE_TEST_SUITE_P(Renames, StromCardRename,
                         ::testing::Values(RenameCase{"ToK9", "Card-X2", "Card-K9", "Card-K9\n(w/SRC)", "CARD"},
                                           RenameCase{"FromK9", "Card-K9", "Card-X2", "Card-X2", "SLOT"}));

struct LampCase {
    int srcOn;
    int srcLock;
    int frame;
};

// The test framework's own printing hook, used for failure messages in place of a stream operator.
void PrintTo(const LampCase& row, std::ostream* out)
{
    *out << "on " << row.srcOn << " lock " << row.srcLock;
}

class StromSrcLampTable : public StromPanelTest, public ::testing::WithParamInterface<LampCase> {};

TEST_P(StromSrcLampTable, OffRedOrGreen)
{
    const LampCase& c = GetParam();
    // A value the memory holds already is skipped by rackReports. The expectations still hold
    // then, because the panel has shown that value since init.
    rig.rackReports(slotParam(3, "SRCOn"), c.srcOn);
    rig.rackReports(slotParam(3, "SRCLockStatus"), c.srcLock);
    EXPECT_EQ(panel->srcLockLamp(3)->currentImageIndex(), c.frame);
    EXPECT_EQ(panel->srcSwitch(3)->isChecked(), c.srcOn != 0);
}

// The lock counts only while the converter is on: off gives frame 0 even with lock 1, on without
// lock gives 1, and on with lock gives 2.
INSTANTIATE_TEST_SUITE_P(Lamps, StromSrcLampTable,
                         ::testing::Values(LampCase{0, 1, 0}, LampCase{1, 0, 1}, LampCase{1, 1, 2}));

TEST_F(StromPanelTest, SlotLockLampBlinksForTwoAndFour)
{
    for (int value : {1, 2, 3, 4}) {
        rig.rackReports(slotParam(0, "SLOTLockStatus"), value);
        // The lock value is used directly as the frame number, so the lamp needs a picture for
        // each of these values.
        EXPECT_EQ(panel->slotLockLamp(0)->currentImageIndex(), value);
        EXPECT_EQ(panel->slotLockLamp(0)->isBlinking(), value == 2 || value == 4) << value;
    }
}

TEST_F(StromPanelTest, TheSrcSwitchWritesItsSlotsConverter)
{
    panel->srcSwitch(1)->click();
    // The click turns the switch from off to on, so 1 is written, and it must go to the address of
    // slot 1.
    EXPECT_EQ(rig.userWrites(slotParam(1, "SRCOn")), std::vector<int>{1});
}

TEST_F(StromPanelTest, TheWordClockButtonStepsNetworkWclkInSlot)
{
    struct Step {
        int from;
        int written;
    };
    // The cycle is 0, 2, 3 and back to 0. Value 1 is not part of it, and a press from there leads
    // to 0.
    for (const Step& step : {Step{0, 2}, Step{2, 3}, Step{3, 0}, Step{1, 0}}) {
        rig.rackReports(kWordClock, step.from);
        // Forgets the writes of earlier steps, so the list below holds only what this click wrote.
        rig.recorder->writes.clear();
        panel->wordClockButton()->click();
        EXPECT_EQ(rig.userWrites(kWordClock), std::vector<int>{step.written}) << "from " << step.from;
    }
}

TEST_F(StromPanelTest, TheSelectedWordClockLampBlinksUntilLocked)
{
    rig.rackReports(kWordClock, 3);
    // Value 3 is shown by lamp 1, value 2 by lamp 0 and value 0 by lamp 2.
    HStateDisplayBlink* slotLamp = panel->wordClockLamp(1);
    EXPECT_EQ(slotLamp->currentImageIndex(), 1);
    EXPECT_TRUE(slotLamp->isBlinking());
    for (int other : {0, 2}) {
        EXPECT_EQ(panel->wordClockLamp(other)->currentImageIndex(), 0);
        EXPECT_FALSE(panel->wordClockLamp(other)->isBlinking());
    }
    // The lock changes only the blinking. The same lamp must stay lit.
    rig.rackReports(kWordClockLock, 1);
    EXPECT_EQ(slotLamp->currentImageIndex(), 1);
    EXPECT_FALSE(slotLamp->isBlinking());

    rig.rackReports(kWordClock, 0);
    EXPECT_EQ(panel->wordClockLamp(2)->currentImageIndex(), 1);
    EXPECT_EQ(slotLamp->currentImageIndex(), 0);

    // The selection is still 0 in the memory, yet no lamp may show it without a connection.
    rig.rackReports(kConnectionState, 0);
    for (int lamp = 0; lamp < 3; ++lamp)
        EXPECT_EQ(panel->wordClockLamp(lamp)->currentImageIndex(), 0);
}

TEST_F(StromPanelTest, PowerLampsFollowBothSupplies)
{
    // Element 1 is the external supply. Element 0 is left alone, so the internal lamp must stay
    // dark.
    rig.rackReports(devParam("PowerOn", 1), 1);
    EXPECT_EQ(panel->internalPowerLamp()->currentImageIndex(), 0);
    EXPECT_EQ(panel->externalPowerLamp()->currentImageIndex(), 1);
}

TEST_F(StromPanelTest, TheRoutingPatternShowsOnTheButtonAndInThePopup)
{
    rig.rackReports(kRoutingPattern, 5);
    EXPECT_EQ(panel->routingPatternButton()->text(), QStringLiteral("PATTERN #5"));

    QSize popupSize;
    QString title;
    bool modal = false;
    // Has to be set up before the pop-up opens: openRoutingPattern does not return while the modal
    // window is up, and closing it from the script is what ends the call.
    qttest::ModalScript script;
    script.then(QStringLiteral("RoutingPatternPopup"), [&](QWidget* popup) {
        // The values are copied while the pop-up is open and compared after the call, when the
        // window may no longer exist.
        popupSize = popup->size();
        title = popup->windowTitle();
        modal = popup->isModal();
        popup->close();
    });
    EXPECT_EQ(panel->openRoutingPattern(), 0);
    // Without this check a pop-up that never appeared would be noticed only through the unset
    // values below.
    EXPECT_TRUE(script.finished());
    EXPECT_EQ(popupSize, QSize(448, 235));
    EXPECT_EQ(title, QStringLiteral("ROUTING PATTERN"));
    EXPECT_TRUE(modal);
}

TEST_F(StromPanelTest, WithoutConnectionThePatternIsHiddenAndNoPopupOpens)
{
    rig.rackReports(kRoutingPattern, 5);
    rig.rackReports(kConnectionState, 1);
    // Pattern 5 is still stored. The text is hidden because of the connection state alone.
    EXPECT_EQ(panel->routingPatternButton()->text(), QStringLiteral("----"));
    // Opening nothing counts as success here, so the result is 0 and not an error.
    EXPECT_EQ(panel->openRoutingPattern(), 0);
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
}

TEST_F(StromPanelTest, TheSlotTableStaysWhileNotConnected)
{
    card(0, 1, "Card-K9", 0, 1, 12, 4);
    // The lamps and the pattern text are cleared on a lost connection, but the slot table keeps
    // the last card it was told about.
    rig.rackReports(kConnectionState, 0);
    EXPECT_EQ(row(0).name, QStringLiteral("Card-K9"));
    EXPECT_EQ(row(0).inputs, QStringLiteral("12"));
}

TEST_F(StromPanelTest, ASecondClickRaisesTheOpenEditorInsteadOfASecond)
{
    panel->userPatchButton()->click();
    Strom::UserPatch* editor = panel->userPatchWindow();
    ASSERT_NE(editor, nullptr);
    // The guarded pointer turns null when the editor is destroyed, which lets the test watch for
    // the deletion without touching freed memory.
    QPointer<Strom::UserPatch> first = editor;
    EXPECT_TRUE(editor->isVisible());
    EXPECT_TRUE(editor->isWindow());
    EXPECT_TRUE(editor->testAttribute(Qt::WA_DeleteOnClose));

    panel->userPatchButton()->click();
    EXPECT_EQ(panel->userPatchWindow(), editor);
    // Looks through all top-level windows of the application, so an editor left open by an earlier
    // test would be counted too. This is why TearDown has to delete the panel along with its
    // editor.
    int editors = 0;
    for (QWidget* window : QApplication::topLevelWidgets())
        editors += qobject_cast<Strom::UserPatch*>(window) != nullptr ? 1 : 0;
    EXPECT_EQ(editors, 1);

    editor->close();
    // Closing only schedules the deletion, so the event loop has to run before the editor is gone.
    // The panel must then forget its pointer, or the next click would raise a dead window.
    ASSERT_TRUE(devtest::spinUntil([&] { return first.isNull(); }));
    EXPECT_EQ(panel->userPatchWindow(), nullptr);
    panel->userPatchButton()->click();
    EXPECT_NE(panel->userPatchWindow(), nullptr);
}

TEST_F(StromPanelTest, DeletingThePanelDeletesItsEditor)
{
    panel->userPatchButton()->click();
    QPointer<Strom::UserPatch> editor = panel->userPatchWindow();
    ASSERT_FALSE(editor.isNull());
    panel.reset();
    // Checked without running any events: the editor has to be destroyed together with the panel,
    // not at some later time when the rack may be gone.
    EXPECT_TRUE(editor.isNull());
}

TEST_F(StromPanelTest, PropertiesGoToTheMainWindowWithTheSlot)
{
    EXPECT_EQ(panel->onProperty(), 0);
    EXPECT_EQ(rig.callback.propertyRequests, std::vector<unsigned int>{kSlotIndex});
}

TEST_F(StromPanelTest, TheStatusUnitsFollowTheRack)
{
    rig.rackReports(QStringLiteral("/Current/Dev:0/SystemStatus:0"), 3);
    EXPECT_EQ(panel->systemUnit()->toolTip(), QStringLiteral("ORVIK module error!"));
}

TEST(StromPanelWithoutRack, InitRefusesANullDeviceOrCallback)
{
    preparePanelTests();
    PanelRackRig rig(kStromRackModel);
    Strom::UIMain panel;
    // Either missing argument must be refused before anything is bound, so the handlers below fail
    // as they would on a panel that never saw init.
    EXPECT_EQ(panel.init(0, nullptr, &rig.callback), KLIB_E_FAIL_S32);
    EXPECT_EQ(panel.init(0, rig.device(), nullptr), KLIB_E_FAIL_S32);
    EXPECT_EQ(panel.srcLockChanged(), KLIB_E_FAIL_S32);
    EXPECT_EQ(panel.wordClockButtonPressed(), KLIB_E_FAIL_S32);
    EXPECT_EQ(panel.onProperty(), KLIB_E_FAIL_S32);
    // The size is set when the panel is constructed and does not depend on a successful init.
    EXPECT_EQ(panel.size(), QSize(752, 543));
    EXPECT_EQ(rig.userWriteCount(), 0u);
}

} // namespace
