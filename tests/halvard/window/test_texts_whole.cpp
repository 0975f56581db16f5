// Every window of Halvard as it opens, offscreen, on this system's fonts ("Arial" is Liberation
// Sans here, wider than the fonts the fixed forms were drawn for): no label, button, group box
// title, header section or placeholder is cut by the room its widget gives it, and no window or
// message box is too narrow for its title (qttest::cutTexts names each text that is).
#include "DialogTestKit.h"
#include "QtTestLoop.h"
#include "QtWidgetTestLoop.h"
#include "QtWidgetTexts.h"
#include "TestPaths.h"

#include "dialogs/AboutDlg.h"
#include "dialogs/DevInfoDlg.h"
#include "dialogs/IpAddrDlg.h"
#include "dialogs/MountDlg.h"
#include "dialogs/NetSetupDlg.h"
#include "dialogs/PropDlg.h"
#include "legal/LegalDlg.h"
#include "panels/kovar/KovarUIMain.h"
#include "panels/strom/StromUIMain.h"
#include "panels/strom/StromUserPatch.h"
#include "ui/fwupdate_ui/DeviceObject.h"
#include "ui/fwupdate_ui/FirmUpdateUI.h" // with the generated form
#include "widgets/WidgetKit.h"
#include "window/HVMainWindow.h"

#include <QApplication>
#include <QLineEdit>
#include <QScrollArea>
#include <algorithm>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <vector>

namespace {

// Handed as it stands to the Kovar panel's workgroupManagerMessage() in the KovarWorkgroupRefusal
// case, which expects exactly one message box from it.
constexpr u32 kWorkgroupRefusal = 0x80030401;
// Indexed by the model type that mount() takes, and read only to name cases: type 6 gives
// "IPAddressOfAKovarA" and "MainWindowWithKovarA". Entry 0 stands for no mount. The order has to
// follow the type numbers, or a failure names the wrong model.
const char* const kModels[] = {"Nothing", "TarnA",  "TarnB",  "TarnC",  "TarnE",
                               "StromA",  "KovarA", "IlmarA", "TarnA2", "TarnB2"};

// Owns the windows that the cases make and hand back as raw pointers, so they live until the test
// has measured them and TearDown() runs.
class TextsWhole : public dialogtest::DocumentTest {
protected:
    void SetUp() override
    {
        dialogtest::DocumentTest::SetUp();
        HlvdWidgets::initWidgetKit();
    }
    void TearDown() override
    {
        // Rows go first because their widgets were built inside the frame of a kept dialog. The
        // dialogs and the main window follow, before the base TearDown(), because they were given
        // the document as a raw pointer. The drain then runs what is still posted.
        rows.clear();
        kept.clear();
        window.reset();
        qttest::drainEvents();
        dialogtest::DocumentTest::TearDown();
    }

public:
    using dialogtest::DocumentTest::document;

    // The main window over the document, with a rack of the model (0: none) in the shown slot 1.
    HVMainWindow& mainWindow(int modelType)
    {
        // A second call in one test replaces the window, so a reference from the first call
        // dangles after it.
        window = std::make_unique<HVMainWindow>();
        EXPECT_GE(window->setDoc(document.get()), 0);
        // Connected before the mount, or its signal would be missed. Being queued, the slot runs
        // in the drainEvents() below and not inside mount(); without that drain the caller would
        // get a window that has not yet heard of the rack.
        QObject::connect(document.get(), &Hlvd::HlvdObject::mountChanged, window.get(), &HVMainWindow::mountChangedSlot,
                         Qt::QueuedConnection);
        if (modelType != 0) {
            EXPECT_GE(document->mount(0, modelType), 0);
        }
        qttest::drainEvents();
        return *window;
    }
    // The raw pointer is taken before the move, which empties the unique_ptr. It keeps the
    // widget's own type, so a caller can go on using a FirmUpdateUI as one while the list holds it
    // as a QWidget.
    template <class Widget>
    Widget* keep(std::unique_ptr<Widget> widget)
    {
        Widget* raw = widget.get();
        kept.push_back(std::move(widget));
        return raw;
    }

    std::vector<std::unique_ptr<DeviceObject>> rows;

private:
    std::unique_ptr<HVMainWindow> window;
    std::vector<std::unique_ptr<QWidget>> kept;
};

// A window to look at, made as Halvard makes it; null when it could not be made.
struct WindowCase {
    // Becomes part of the gtest name and of the screenshot's file name, so it has to be unique in
    // its list and made of letters and digits.
    std::string name;
    // Called from the test body, after SetUp(), so building the list of cases creates no widget.
    std::function<QWidget*(TextsWhole&)> make;
};

// gtest prints a parameter through this operator; without it a failure would show the object's raw
// bytes.
std::ostream& operator<<(std::ostream& out, const WindowCase& c)
{
    return out << c.name;
}

class WindowTexts : public TextsWhole, public testing::WithParamInterface<WindowCase> {
public:
    // The rows' texts of every state, one row each: device states with the longest versions the
    // dialog writes, then the updating states with the text over the progress bar shown.
    void addRows(FirmUpdateUI& dialog);
};

TEST_P(WindowTexts, ShowWhole)
{
    QWidget* shown = GetParam().make(*this);
    // Null means that a dialog's init() failed or that no edit window opened; stopping here keeps
    // show() off a null pointer.
    ASSERT_NE(shown, nullptr);
    shown->show();
    qttest::drainEvents();
    // Compared with an empty string, so a failure prints which texts are cut.
    EXPECT_EQ(qttest::cutTexts(*shown), "");
    // Kept for people when HALVARD_SCREENSHOT_DIR is set.
    const std::string folder = testsupport::screenshotFolder();
    if (!folder.empty()) {
        EXPECT_TRUE(shown->grab().save(QString::fromStdString(folder + "/halvard-" + GetParam().name + ".png")));
    }
}

void WindowTexts::addRows(FirmUpdateUI& dialog)
{
    auto* container = dialog.findChild<QFrame*>(QStringLiteral("m_DeviceObjframe"));
    auto* scrollArea = dialog.findChild<QScrollArea*>(QStringLiteral("m_scrollArea"));
    // A failed ASSERT leaves only addRows(): the case still returns its dialog and the test runs
    // on, already marked as failed.
    ASSERT_NE(container, nullptr);
    ASSERT_NE(scrollArea, nullptr);
    const QString moduleVersion = FirmUpdateUI::convertDispOrvikVerFromDeviceVer({4, 2, 10}, {1, 0, 15});
    // The id is both the row's number and the updating state it ends in, so the bound is inclusive
    // to give UPDATINGSTATE_COMPLETED a row too.
    for (u32 id = 0; id <= DeviceObject::UPDATINGSTATE_COMPLETED; ++id) {
        rows.push_back(std::make_unique<DeviceObject>(id, 2));
        DeviceObject& row = *rows.back();
        (void)row.initialize(QStringLiteral("K%1-00:a0:de:00:00:01").arg(id), QStringLiteral("Tarn-B"), id + 1, 49280,
                             QStringLiteral("192.168.0.%1").arg(id + 10), QStringLiteral("192.168.0.2"));
        ASSERT_EQ(row.constructDeviceInfoWidgets(container), 0);
        // As the dialog does for each row it shows: the scroll area takes the grown list again.
        QWidget* content = scrollArea->takeWidget();
        // setWidget() ignores a widget the area already holds, hence the take before it. The
        // content never gets narrower than the row container, and its height is set to the
        // container's, which grows with the rows.
        content->resize(std::max(content->width(), container->width()), container->height());
        scrollArea->setWidget(content);
        (void)row.setFirmVersion_model(FirmUpdateUI::convertDispModelVerFromDeviceVer(QStringLiteral("V105a")));
        (void)row.setFirmVersion_orvik(moduleVersion);
        // Device states repeat when there are more rows than states: the row after
        // DEVICESTATE_UPDATED starts again at 0.
        const auto device = static_cast<DeviceObject::DEVICESTATE>(id % (DeviceObject::DEVICESTATE_UPDATED + 1));
        ASSERT_EQ(row.setDeviceState_model(device), 0);
        ASSERT_EQ(row.setDeviceState_orvik(device), 0);
        const auto updating = static_cast<DeviceObject::UPDATINGSTATE>(id);
        // Both halves of the row go to WAITING before their final state. The blink is then stopped
        // and its timer handler called once by hand, so the text is up without waiting for a
        // timer.
        for (DeviceObject::UPDATINGSTATE state : {DeviceObject::UPDATINGSTATE_WAITING, updating}) {
            (void)row.setUpdatingState_model(state);
            (void)row.setUpdatingState_orvik(state);
        }
        (void)row.updateBlinkStop_model();
        (void)row.updateBlinkStop_orvik();
        (void)row.OnTimerUpdateBlink_model(); // the text over the bar shown
        (void)row.OnTimerUpdateBlink_orvik();
    }
}

std::vector<WindowCase> windowCases()
{
    std::vector<WindowCase> cases{
        {"About", [](TextsWhole& t) { return t.keep(std::make_unique<AboutDlg>()); }},
        {"LegalNotices", [](TextsWhole& t) { return t.keep(std::make_unique<LegalDlg>()); }},
        {"Mount", [](TextsWhole& t) { return t.keep(std::make_unique<MountDlg>(2)); }},
        {"DeviceInformation",
         [](TextsWhole& t) -> QWidget* {
             auto dialog = std::make_unique<DevInfoDlg>();
             // On failure the unique_ptr still owns the dialog and deletes it on return; keep()
             // takes over only a dialog that initialised.
             return dialog->init(t.document.get()) == 0 ? t.keep(std::move(dialog)) : nullptr;
         }},
        {"PropertiesOfATarnB",
         [](TextsWhole& t) -> QWidget* {
             // The rack and its reported values have to be in the document before init() opens the
             // dialog on slot 0.
             EXPECT_EQ(t.document->mount(0, 2), 0);
             dialogtest::reportDevInfo(*t.document, 0,
                                       {{"version", "V105a"}, {"productname", "Tarn-B"}, {"devicename", "Stage Left"}});
             auto dialog = std::make_unique<PropDlg>();
             return dialog->init(t.document.get(), 0) >= 0 ? t.keep(std::move(dialog)) : nullptr;
         }},
        {"NetworkSetup",
         [](TextsWhole& t) -> QWidget* {
             auto dialog = std::make_unique<NetSetupDlg>();
             return dialog->init(t.document.get(), true) == 0 ? t.keep(std::move(dialog)) : nullptr;
         }},
        {"FirmwareUpdate", [](TextsWhole& t) { return t.keep(std::make_unique<FirmUpdateUI>()); }},
        {"FirmwareUpdateWithARowInEveryState",
         [](TextsWhole& t) -> QWidget* {
             auto* dialog = t.keep(std::make_unique<FirmUpdateUI>());
             // The cast holds because the WindowTexts test is what calls these functions, with
             // itself as the argument. The dialog is kept first, since the rows are built into its
             // frame.
             static_cast<WindowTexts&>(t).addRows(*dialog);
             return dialog;
         }},
        {"StromUserPatch",
         [](TextsWhole& t) -> QWidget* {
             EXPECT_EQ(t.document->mount(0, 5), 0);
             // With no parent and the Qt::Dialog flag the editor is a window of its own, which the
             // fixture can own and show.
             auto editor = std::make_unique<Strom::UserPatch>(nullptr, Qt::Dialog);
             return editor->init(t.document->getIHDev(0)) >= 0 ? t.keep(std::move(editor)) : nullptr;
         }},
    };
    for (int type : {1, 6}) {
        // The type is captured by value: the loop has long ended when the case runs.
        cases.push_back({std::string("IPAddressOfA") + kModels[type], [type](TextsWhole& t) -> QWidget* {
                             EXPECT_EQ(t.document->mount(0, type), 0);
                             auto dialog = std::make_unique<IpAddrDlg>();
                             return dialog->init(t.document.get(), 0) >= 0 ? t.keep(std::move(dialog)) : nullptr;
                         }});
    }
    // Runs over the whole of kModels, so a model added there needs this bound raised. Type 0 gives
    // the window with no rack mounted.
    for (int type = 0; type <= 9; ++type) {
        cases.push_back({std::string("MainWindowWith") + kModels[type],
                         [type](TextsWhole& t) -> QWidget* { return &t.mainWindow(type); }});
    }
    // Type 4 is left out because its request opens a message box instead of an edit window; the
    // NoEditWindow case covers it.
    for (int type : {1, 2, 3, 7, 8, 9}) {
        cases.push_back({std::string("EditWindowOfA") + kModels[type], [type](TextsWhole& t) -> QWidget* {
                             HVMainWindow& window = t.mainWindow(type);
                             // A result of 0 does not prove that a window opened, since type 4
                             // returns 0 as well. The null check in the test catches that through
                             // editWindow().
                             EXPECT_GE(window.onRequestEditOpen(0, 0, QVariant(0)), 0);
                             return window.editWindow();
                         }});
    }
    for (unsigned int pattern = 0; pattern < 7; ++pattern) {
        // Names count from 1 and patterns from 0: pattern 6 is "StromRoutingPattern7".
        cases.push_back({"StromRoutingPattern" + std::to_string(pattern + 1), [pattern](TextsWhole& t) {
                             return t.keep(std::make_unique<Strom::RoutingPatternPopup>(pattern, nullptr, Qt::Tool));
                         }});
    }
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Halvard, WindowTexts, testing::ValuesIn(windowCases()),
                         [](const testing::TestParamInfo<WindowCase>& param) { return param.param.name; });

// The update dialog's message records as it shows them.
class UpdateDialogBoxes : public FirmUpdateUI {
public:
    using FirmUpdateUI::displayMessageBox;
};

// Message boxes, each raised where Halvard raises it and answered with its first button.
struct BoxCase {
    std::string name;
    // Has to bring up exactly one box. An ASSERT that fails inside it leaves only the lambda, and
    // the count in the test then fails too.
    std::function<void(TextsWhole&)> raise;
};

std::ostream& operator<<(std::ostream& out, const BoxCase& c)
{
    return out << c.name;
}

class BoxTexts : public TextsWhole, public testing::WithParamInterface<BoxCase> {};

TEST_P(BoxTexts, ShowWhole)
{
    qttest::ModalAnswerer boxes;
    // Queued before raise(), because a modal box blocks inside that call until it is answered.
    for (QMessageBox::StandardButton answer : {QMessageBox::Ok, QMessageBox::No, QMessageBox::Cancel})
        boxes.queue(answer);
    GetParam().raise(*this);
    // Fatal, because with no box recorded the index below would be out of range.
    ASSERT_EQ(boxes.prompts().size(), 1u);
    EXPECT_EQ(boxes.prompts()[0].cut, "") << boxes.prompts()[0].title.toStdString();
}

std::vector<BoxCase> boxCases()
{
    std::vector<BoxCase> cases{
        {"NoEditWindow", [](TextsWhole& t) { EXPECT_EQ(t.mainWindow(4).onRequestEditOpen(0, 0, QVariant(0)), 0); }},
        {"KovarWorkgroupRefusal",
         [](TextsWhole& t) {
             // The cast gives null unless the mount has already put the Kovar panel in the window,
             // which mainWindow() sees to by draining events.
             auto* panel = qobject_cast<Kovar::UIMain*>(t.mainWindow(6).mainPanel());
             ASSERT_NE(panel, nullptr);
             panel->workgroupManagerMessage(kWorkgroupRefusal);
         }},
        {"SaveBeforeTheNetworkChanges", [](TextsWhole& t) { (void)t.document->confirmAndSaveFileForNetworkChange(); }},
        {"SaveChangesOnClosing",
         [](TextsWhole& t) {
             HVMainWindow& window = t.mainWindow(1);
             window.show();
             // close() returns false when the window refuses to close, so the answer given to the
             // box has to leave it open.
             EXPECT_FALSE(window.close());
         }},
        {"IPAddressRefused",
         [](TextsWhole& t) {
             EXPECT_EQ(t.document->mount(0, 1), 0);
             // A rack that runs with a static address, the one mode that checks the address.
             dialogtest::writeAsRack(*t.document, 0, QStringLiteral("/Current/Dev:0/CurrIPSelectMode:0"), KVariant(3));
             // On the stack, since the box has come and gone before this function returns.
             IpAddrDlg dialog;
             ASSERT_GE(dialog.init(t.document.get(), 0), 0);
             // 127 begins the loopback range, which no rack can have as its address; the refusal
             // shows as the box and a negative result.
             dialog.findChild<QLineEdit*>(QStringLiteral("m_ipOct1"))->setText(QStringLiteral("127"));
             EXPECT_LT(dialog.aboutToAccept(), 0);
         }},
    };
    // Listed in the order of FirmUpdateUI::MessageName, because the index is cast to that enum.
    // The static_assert checks the count, not the order.
    const char* const records[] = {
        "NewDeviceFound",     "UpdateCompleted",    "UpdateFailed", "NoConmonService", "OrvikSettingFailed",
        "PathTooLong",        "PermissionDenied",   "InvalidFile",  "FatalError",      "CloseConfirmation",
        "SelectConfirmation", "CancelConfirmation", "CannotExit"};
    static_assert(sizeof records / sizeof records[0] == FirmUpdateUI::kMessageCount, "a name for every record");
    for (u32 name = 0; name < FirmUpdateUI::kMessageCount; ++name) {
        cases.push_back({std::string("FirmwareUpdate") + records[name], [name](TextsWhole&) {
                             UpdateDialogBoxes dialog;
                             (void)dialog.displayMessageBox(
                                 FirmUpdateUI::messageRecord(static_cast<FirmUpdateUI::MessageName>(name)));
                         }});
    }
    // This text is put together from lists of device names, not looked up by MessageName, so the
    // loop above does not reach it.
    cases.push_back({"FirmwareUpdateCancelledSummary", [](TextsWhole&) {
                         UpdateDialogBoxes dialog;
                         (void)dialog.displayMessageBox(FirmUpdateUI::cancelSummary(
                             {QStringLiteral("Stage Left")}, {QStringLiteral("Stage Right")}, {}));
                     }});
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Halvard, BoxTexts, testing::ValuesIn(boxCases()),
                         [](const testing::TestParamInfo<BoxCase>& param) { return param.param.name; });

} // namespace
