// The main window over a project document, offscreen: the slot context menu for every model,
// connection state and slot state, the panel area and the edit window, identify pulses, the
// window position and closing with a mounted slot.
#include "DialogTestKit.h"
#include "ModalScript.h"
#include "QtTestLoop.h"
#include "QtWidgetTestLoop.h"

#include "app/HlvdPrefs.h"
#include "window/DevListFrame.h"
#include "window/DevNameFrame.h"
#include "window/HVMainWindow.h"
#include "panels/IHDevUIBase.h"
#include "widgets/ImagePanel.h"
#include "widgets/WidgetKit.h"

#include <QAction>
#include <QContextMenuEvent>
#include <QLabel>
#include <QMenuBar>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>
#include <ostream>
#include <vector>

namespace {

const QString kWindowSlotState = QStringLiteral("/DevState/devstate:0/SlotState:0");
const QString kWindowConnectionState = QStringLiteral("/DevState/devstate:0/ConnectionState:0");
const QString kIdentify = QStringLiteral("/Event/Dev:0/Identify:0");
const QString kGeometry = QStringLiteral("Geometry");

// Records the requests the window makes of the document.
class RecordingDocument : public dialogtest::TestDocument {
public:
    // The request is recorded and goes no further: the base class is not called and no state
    // changes. Tests that need a connected slot write the connection state themselves.
    kerr_t connectDev(u32 slot, bool confirm) override
    {
        connects.push_back(slot);
        (void)confirm;
        return 0;
    }
    kerr_t disconnectDev(u32 slot) override
    {
        disconnects.push_back(slot);
        return 0;
    }
    kerr_t setParam(u32 slot, const QString& address, const KVariant& value, u32 context) override
    {
        // Unlike the two requests above, this one is passed on after recording, so the parameter
        // is still written as usual. Other addresses go through unrecorded.
        if (address == kIdentify)
            identifies.push_back({slot, value.toInt32()});
        return dialogtest::TestDocument::setParam(slot, address, value, context);
    }
    std::vector<u32> connects;
    std::vector<u32> disconnects;
    std::vector<std::pair<u32, int>> identifies;
};

// The window runs over a recording document that the fixture owns; the window holds only a plain
// pointer to it. Mounts reach the window as queued reports, so a test sees their effect only after
// the event loop has run.
class MainWindowTest : public testing::Test {
protected:
    void SetUp() override
    {
        dialogtest::makeTestDocument().reset();
        HlvdWidgets::initWidgetKit();
        document = std::make_unique<RecordingDocument>();
        window = std::make_unique<HVMainWindow>();
        ASSERT_GE(window->setDoc(document.get()), 0);
        // Being queued, a report is delivered after HlvdObject has returned from the mount, not in
        // the middle of it.
        QObject::connect(document.get(), &Hlvd::HlvdObject::mountChanged, window.get(), &HVMainWindow::mountChangedSlot,
                         Qt::QueuedConnection);
    }
    void TearDown() override
    {
        // The window goes first because it still points at the document. Draining afterwards
        // clears what the two left in the event queue, so it does not run into the next test.
        window.reset();
        document.reset();
        qttest::drainEvents();
    }

    // A mount, reported to the window as the document reports it.
    void mount(u32 slot, int modelType)
    {
        // Model type 0 unmounts the slot, and it is reported in the same way as a mount.
        ASSERT_GE(document->mount(slot, modelType), 0);
        qttest::drainEvents();
    }
    DevSelFrame* tile(u32 slot) const { return window->devList()->getTitleFrame(slot); }
    void rightClick(u32 slot)
    {
        QContextMenuEvent event(QContextMenuEvent::Mouse, QPoint(10, 10));
        // sendEvent returns only after the tile has handled the event, including any menu opened
        // from it. Answers to the menu must therefore be queued before this is called.
        QCoreApplication::sendEvent(tile(slot), &event);
    }
    void click(u32 slot) { QTest::mouseClick(tile(slot), Qt::LeftButton, Qt::NoModifier, QPoint(50, 30)); }

    std::unique_ptr<RecordingDocument> document;
    std::unique_ptr<HVMainWindow> window;
};

TEST_F(MainWindowTest, StartsWithBlankTilesSlotOneSelectedAndAnEmptyPanelArea)
{
    EXPECT_EQ(window->windowTitle(), QStringLiteral("Halvard"));
    for (u32 i = 0; i < 24; ++i) {
        EXPECT_EQ(tile(i)->devName(), QStringLiteral("BLANK")) << i;
        EXPECT_EQ(tile(i)->isSelected(), i == 0) << i;
    }
    EXPECT_EQ(window->selectedSlot(), 0u);
    EXPECT_EQ(window->mainPanel(), nullptr);
    // Inside the window the list is 24 * 74 = 1776 high, the full pitch for each tile, where a
    // list on its own measures 24 * 67 = 1608.
    EXPECT_EQ(window->devList()->size(), QSize(114, 1776));
    // Fixed size: the column with its scroll bar, and the 752 x 594 right area under the menus.
    EXPECT_EQ(window->minimumSize(), window->maximumSize());
    EXPECT_EQ(window->centralWidget()->maximumHeight(), 594);
    const QStringList menus = [&] {
        QStringList titles;
        for (QAction* menu : window->menuBar()->actions())
            titles << menu->text();
        return titles;
    }();
    EXPECT_EQ(menus, (QStringList{"&File", "Tool", "About"}));
}

TEST_F(MainWindowTest, MountingTheSelectedSlotShowsItsPanelAndAnotherSlotOnlyItsTile)
{
    // Slot index 0 is selected from the start, so a mount in slot 3 may change its tile but must
    // leave the panel area empty.
    mount(3, 5);
    EXPECT_EQ(tile(3)->devName(), QStringLiteral("Strom-A"));
    EXPECT_EQ(tile(3)->status(), kMountConnectVirtual);
    EXPECT_EQ(window->mainPanel(), nullptr);

    mount(0, 2);
    EXPECT_EQ(tile(0)->devName(), QStringLiteral("Tarn-B"));
    EXPECT_EQ(window->shownModelType(), 2);
    ASSERT_NE(window->mainPanel(), nullptr);
    EXPECT_EQ(window->mainPanel()->parentWidget(), static_cast<QWidget*>(window->panelArea()));

    // Selecting slot 4 shows the Strom panel; clicking it again rebuilds nothing.
    click(3);
    EXPECT_EQ(window->selectedSlot(), 3u);
    EXPECT_EQ(window->shownModelType(), 5);
    // The pointer is kept to tell the same panel from a new one of the same type, which
    // shownModelType alone could not do.
    QWidget* strom = window->mainPanel();
    ASSERT_NE(strom, nullptr);
    click(3);
    EXPECT_EQ(window->mainPanel(), strom);

    // Unmounting the shown slot empties the panel area.
    mount(3, 0);
    EXPECT_EQ(tile(3)->devName(), QStringLiteral("BLANK"));
    EXPECT_EQ(tile(3)->status(), kMountConnectBlank);
    EXPECT_EQ(window->mainPanel(), nullptr);
}

TEST_F(MainWindowTest, EveryPressAndReleaseSendsAnIdentifyPulse)
{
    mount(6, 1);
    click(6);
    click(6);
    // A click is a press and a release, which write 1 and then 0 to the slot's identify parameter.
    // Two clicks give four entries, so no pulse may be merged with the one before.
    const std::vector<std::pair<u32, int>> expected{{6, 1}, {6, 0}, {6, 1}, {6, 0}};
    EXPECT_EQ(document->identifies, expected);
}

// The first three members are the slot's situation, the last three the menu entries that should be
// enabled in it. menuCases sets exactly one of those three.
struct MenuCase {
    int modelType;
    int connectionState; // written as the connection does
    int slotState;       // written as the document does
    bool mount;
    bool connect;
    bool disconnect;
};

// GoogleTest uses this to describe the parameter when a case fails; without it the raw bytes would
// be printed.
std::ostream& operator<<(std::ostream& out, const MenuCase& c)
{
    return out << "model " << c.modelType << " connection " << c.connectionState << " slot " << c.slotState;
}

// Builds 5 * 4 * 2 = 40 cases. The connection state is looked at before the slot state: model 4
// with connection 1 offers Disconnect for either slot state, while with connection 0 slot state 2
// offers Connect and slot state 1 offers Mount.
std::vector<MenuCase> menuCases()
{
    std::vector<MenuCase> cases;
    for (int model : {0, 2, 4, 5, 6}) {
        for (int connection : {0, 1, 2, 3}) {
            for (int slot : {1, 2}) {
                MenuCase c{model, connection, slot, false, false, false};
                // Without a model the other two values play no part, so Mount is expected in all
                // eight of these cases.
                if (model == 0)
                    c.mount = true;
                else if (connection != 0)
                    c.disconnect = true;
                else if (slot == 2)
                    c.connect = true;
                else
                    c.mount = true;
                cases.push_back(c);
            }
        }
    }
    return cases;
}

class SlotContextMenu : public MainWindowTest, public testing::WithParamInterface<MenuCase> {};

TEST_P(SlotContextMenu, OffersWhatTheSlotsStateAllows)
{
    const MenuCase& c = GetParam();
    const u32 slot = 9; // not the selected slot: a right click acts on its own tile
    // An empty slot has no memory to write the states to, so for model 0 the slot is left as it
    // is.
    if (c.modelType != 0) {
        mount(slot, c.modelType);
        dialogtest::writeAsRack(*document, slot, kWindowSlotState, KVariant(c.slotState));
        dialogtest::writeAsRack(*document, slot, kWindowConnectionState, KVariant(c.connectionState));
    }
    qttest::MenuAnswerer menus;
    // The answer has to be waiting before the right click, since the menu opens and is answered
    // within it.
    menus.queue(QString());
    rightClick(slot);
    ASSERT_EQ(menus.menus().size(), 1u);
    const auto& entries = menus.menus()[0];
    QStringList texts;
    for (const auto& entry : entries)
        texts << entry.text;
    EXPECT_EQ(texts, (QStringList{"Mount", "Connect", "Disconnect", "", "Properties"}));
    EXPECT_EQ(qttest::findEntry(entries, "Mount")->enabled, c.mount);
    EXPECT_EQ(qttest::findEntry(entries, "Connect")->enabled, c.connect);
    EXPECT_EQ(qttest::findEntry(entries, "Disconnect")->enabled, c.disconnect);
    EXPECT_TRUE(qttest::findEntry(entries, "Properties")->enabled);
    // A right click acts on its tile without selecting it, so the first slot stays selected.
    EXPECT_EQ(window->selectedSlot(), 0u);
}

INSTANTIATE_TEST_SUITE_P(EveryState, SlotContextMenu, testing::ValuesIn(menuCases()));

TEST_F(MainWindowTest, ContextMenuActsOnTheClickedSlot)
{
    mount(12, 1);
    dialogtest::writeAsRack(*document, 12, kWindowSlotState, KVariant(2));
    // Slot state 2 with connection state 0 is the combination in which Connect is enabled.
    dialogtest::writeAsRack(*document, 12, kWindowConnectionState, KVariant(0));
    qttest::MenuAnswerer menus;
    menus.queue(QStringLiteral("Connect"));
    rightClick(12);
    // The recording document does not really connect, so the state is written here; otherwise the
    // second menu would still offer Connect and not Disconnect.
    dialogtest::writeAsRack(*document, 12, kWindowConnectionState, KVariant(2));
    menus.queue(QStringLiteral("Disconnect"));
    rightClick(12);
    EXPECT_EQ(document->connects, std::vector<u32>{12});
    EXPECT_EQ(document->disconnects, std::vector<u32>{12});
}

TEST_F(MainWindowTest, ASecondEditRequestRaisesTheSameWindowAndAnotherSlotClosesIt)
{
    mount(0, 2);
    ASSERT_NE(window->uiBase(), nullptr);
    EXPECT_GE(window->onRequestEditOpen(0, 0, QVariant(0)), 0);
    QWidget* first = window->editWindow();
    ASSERT_NE(first, nullptr);
    // QPointer turns null when its object is deleted, so the end of the edit window can be checked
    // after the main window has let go of it.
    QPointer<QWidget> edit = first;
    EXPECT_TRUE(first->property("visible").toBool());
    EXPECT_GE(window->onRequestEditOpen(0, 0, QVariant(1)), 0);
    EXPECT_EQ(window->editWindow(), first);
    // Titles count slots from 1, so slot index 0 reads #1.
    EXPECT_TRUE(first->windowTitle().startsWith(QStringLiteral(" #1")));
    // A request for another slot than the selected one is refused.
    EXPECT_EQ(window->onRequestEditOpen(3, 0, QVariant(0)), KLIB_E_FAIL_S32);

    mount(5, 1);
    click(5);
    // The main window forgets the edit window as soon as another slot is selected, before the
    // object itself is deleted.
    EXPECT_EQ(window->editWindow(), nullptr);
    // Closed, it deletes itself once the event loop comes round.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(edit.isNull());
}

TEST_F(MainWindowTest, TarnEAnswersNoEditWindow)
{
    mount(0, 4);
    qttest::ModalAnswerer answers;
    answers.queue(QMessageBox::Ok);
    // Having no edit window is not a failure: the call answers 0, and only the message and the
    // null editWindow() tell the difference.
    EXPECT_EQ(window->onRequestEditOpen(0, 0, QVariant(0)), 0);
    ASSERT_EQ(answers.prompts().size(), 1u);
    EXPECT_EQ(answers.prompts()[0].title, QStringLiteral("information"));
    EXPECT_EQ(answers.prompts()[0].text, QStringLiteral("No Edit Window!"));
    EXPECT_FALSE(answers.prompts()[0].parented);
    EXPECT_EQ(window->editWindow(), nullptr);
}

TEST_F(MainWindowTest, CancelAtTheSavePromptKeepsTheWindowAndStoresNoPosition)
{
    // A mounted slot is what makes closing ask about saving. With nothing mounted the window
    // closes without a prompt.
    mount(2, 1);
    window->show();
    qttest::ModalAnswerer answers;
    answers.queue(QMessageBox::Cancel);
    EXPECT_FALSE(window->close());
    EXPECT_TRUE(window->isVisible());
    ASSERT_EQ(answers.prompts().size(), 1u);
    EXPECT_EQ(answers.prompts()[0].text, QStringLiteral("Save changes to a new file ?"));
    EXPECT_FALSE(Hlvd::getGlobalPrefs()->getValue(kGeometry).isValid());

    // "Quit" refused the same way still stores the position.
    answers.queue(QMessageBox::Cancel);
    // Quit stores the position before the close is decided, whereas close() alone stores it only
    // once the closing goes ahead. That is why the same Cancel leaves no position above but leaves
    // one here.
    window->action(QStringLiteral("Quit"))->trigger();
    // The answerer keeps its earlier prompt, so 2 means one new prompt for Quit.
    EXPECT_EQ(answers.prompts().size(), 2u);
    EXPECT_TRUE(window->isVisible());
    const QVariant stored = Hlvd::getGlobalPrefs()->getValue(kGeometry);
    ASSERT_EQ(stored.type(), QVariant::Point);
    EXPECT_EQ(stored.toPoint(), window->frameGeometry().topLeft());
}

TEST_F(MainWindowTest, ClosingWithNothingMountedStoresThePosition)
{
    window->show();
    QSignalSpy closing(window.get(), &HVMainWindow::aboutToClose);
    // No answers are queued because nothing is mounted and no prompt is expected.
    EXPECT_TRUE(window->close());
    EXPECT_EQ(closing.count(), 1);
    EXPECT_EQ(Hlvd::getGlobalPrefs()->getValue(kGeometry).type(), QVariant::Point);
}

TEST_F(MainWindowTest, AStoredPositionIsUsedOnlyInsideTheScreen)
{
    // A position beyond the screen is refused and the window is not moved to it, so a stored value
    // cannot put the window out of reach.
    ASSERT_EQ(Hlvd::getGlobalPrefs()->setValue(kGeometry, QPoint(5000, 5000)), 0);
    EXPECT_EQ(window->restoreGeometry(), KLIB_E_FAIL_S32);
    EXPECT_NE(window->pos(), QPoint(5000, 5000));
    ASSERT_EQ(Hlvd::getGlobalPrefs()->setValue(kGeometry, QPoint(30, 40)), 0);
    EXPECT_EQ(window->restoreGeometry(), 0);
    EXPECT_EQ(window->pos(), QPoint(30, 40));
    // The text names the same position that was just accepted, but only a stored point counts.
    ASSERT_EQ(Hlvd::getGlobalPrefs()->setValue(kGeometry, QStringLiteral("30,40")), 0);
    EXPECT_EQ(window->restoreGeometry(), KLIB_E_FAIL_S32);
}

TEST_F(MainWindowTest, FirmwareUpdateRunsTheUpdateDialogModally)
{
    // No interface is chosen here: the module updater does not start and an archive may be chosen.
    QString title;
    QSize size;
    // Both flags start as the opposite of what is expected, so the checks fail if the script never
    // reaches the dialog.
    bool selectEnabled = false;
    bool updateEnabled = true;
    qttest::ModalScript script;
    script.then(QStringLiteral("FirmUpdateUI"), [&](QWidget* dialog) {
        title = dialog->windowTitle();
        size = dialog->size();
        selectEnabled = dialog->findChild<QPushButton*>(QStringLiteral("m_btnFileSelect"))->isEnabled();
        updateEnabled = dialog->findChild<QPushButton*>(QStringLiteral("m_btnUpdate"))->isEnabled();
        // The action returns only when its modal dialog ends, so the script has to close it after
        // reading the values.
        static_cast<QDialog*>(dialog)->reject();
    });
    window->action(QStringLiteral("Firmware Update"))->trigger();
    EXPECT_TRUE(script.finished());
    EXPECT_EQ(title, QStringLiteral("Firmware Update"));
    EXPECT_EQ(size, QSize(741, 600));
    EXPECT_TRUE(selectEnabled);
    EXPECT_FALSE(updateEnabled);
}

TEST_F(MainWindowTest, MountFromTheContextMenuWithTheSameTypeMountsNothing)
{
    mount(8, 3);
    // The spy is made after the first mount, so that mount's report is not counted.
    QSignalSpy mounts(document.get(), &Hlvd::HlvdObject::mountChanged);
    qttest::MenuAnswerer menus;
    menus.queue(QStringLiteral("Mount"));
    qttest::ModalScript script;
    // The dialog is accepted just as it opened, with no type chosen, so the slot keeps model type
    // 3 and no new mount may be reported.
    script.then(QStringLiteral("MountDlg"), [](QWidget* dialog) { static_cast<QDialog*>(dialog)->accept(); });
    rightClick(8);
    EXPECT_TRUE(script.finished());
    EXPECT_EQ(mounts.count(), 0);
    EXPECT_EQ(document->getMountModelType(8), 3);
}

TEST_F(MainWindowTest, MountReportsRebuildThePanelOnlyWhenTheShownTypeChanges)
{
    mount(0, 2);
    // The reports below are invoked directly in the window's own thread. They run at once instead
    // of through the queued connection, so each check can follow without draining events.
    QWidget* tarn = window->mainPanel();
    ASSERT_NE(tarn, nullptr);
    // A report of the shown type rebuilds nothing.
    QMetaObject::invokeMethod(window.get(), "mountChangedSlot", Q_ARG(quint32, 0), Q_ARG(int, 2));
    EXPECT_EQ(window->mainPanel(), tarn);
    // A report of 0 rebuilds with the type the document holds now (still Tarn-B); the same type
    // reported again then changes nothing.
    QMetaObject::invokeMethod(window.get(), "mountChangedSlot", Q_ARG(quint32, 0), Q_ARG(int, 0));
    QWidget* rebuilt = window->mainPanel();
    EXPECT_NE(rebuilt, tarn);
    EXPECT_EQ(window->shownModelType(), 2);
    QMetaObject::invokeMethod(window.get(), "mountChangedSlot", Q_ARG(quint32, 0), Q_ARG(int, 2));
    EXPECT_EQ(window->mainPanel(), rebuilt);
}

TEST_F(MainWindowTest, NameStripFollowsTheSelectedRacksDeviceName)
{
    mount(0, 1);
    // The strip shows the name the rack reports, not the model name on the tile, so it is empty
    // until a report arrives.
    EXPECT_EQ(window->nameFrame()->devName(), QString());
    dialogtest::reportDevInfo(*document, 0, {{QStringLiteral("devicename"), QStringLiteral("Stage left")}});
    EXPECT_TRUE(qttest::spinUntil([&] { return window->nameFrame()->devName() == QStringLiteral("Stage left"); }));
    EXPECT_EQ(window->nameFrame()->index(), 0u);
}

TEST_F(MainWindowTest, DeviceInformationOpensPropertiesOnTopOfItself)
{
    mount(3, 1);
    QStringList order;
    qttest::ModalScript script;
    // The steps nest. The first opens the properties dialog with a direct call that does not
    // return until the second step has rejected it, and only then closes its own dialog. Each step
    // notes its name on entry, so the order shows which dialog opened first.
    script
        .then(QStringLiteral("DeviceInfoDlg"),
              [&](QWidget* dialog) {
                  order << dialog->objectName();
                  QMetaObject::invokeMethod(dialog, "requestDetail", Qt::DirectConnection, Q_ARG(quint32, 3));
                  static_cast<QDialog*>(dialog)->reject();
              })
        .then(QStringLiteral("PropDlg"), [&](QWidget* dialog) {
            order << dialog->objectName();
            static_cast<QDialog*>(dialog)->reject();
        });
    window->action(QStringLiteral("Device Information"))->trigger();
    EXPECT_TRUE(script.finished());
    EXPECT_EQ(order, (QStringList{"DeviceInfoDlg", "PropDlg"}));
}

} // namespace
