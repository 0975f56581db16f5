// The window's reactions to the worker's reports, in process: each message code's text (and the
// codes that change nothing), a progress bar that never moves back, and the fixed forms.
#include "QtWidgetTestLoop.h"
#include "QtWidgetTexts.h"
#include "TestPaths.h"

#include "dialog/AboutDialog.h"
#include "dialog/UpdaterProgram.h"
#include "dialog/UpdaterDialog.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPixmap>
#include <QProgressBar>
#include <QTextEdit>

namespace {

// Reports go in by calling the dialog's handlers directly, with no rack and no worker involved,
// and the result is read back from the widgets. Googletest builds a new fixture for each test, so
// no text or progress carries over.
class Window : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Qt needs the application object before the first widget is constructed. That is why the
        // dialog is made here and not in a member initializer.
        qttest::ensureWidgetApplication();
        dialog = std::make_unique<UpdaterDialog>(UPDATE_MODE_PROGRAM);
    }

    // Widgets are looked up by object name. findChild gives null for an unknown name, so renaming
    // a widget in the form makes these helpers crash instead of fail.
    QString message() const { return dialog->findChild<QTextEdit*>("textEditMessageBox")->toPlainText(); }
    int progress() const { return dialog->findChild<QProgressBar*>("progressBar")->value(); }

    std::unique_ptr<UpdaterDialog> dialog;
};

TEST_F(Window, ProgressNeverMovesBack)
{
    // The order matters, as each step starts from the value the last one left. 20 is below 30 and
    // 101 is above the range, so both leave 30. 0xFFFFFFFF would be -1 as an int and must leave
    // 70.
    const std::pair<uint32_t, int> steps[] = {{30, 30}, {20, 30}, {101, 30}, {70, 70}, {0xFFFFFFFFu, 70}, {100, 100}};
    for (const auto& step : steps) {
        dialog->onRcvProgress(step.first);
        EXPECT_EQ(step.second, progress()) << step.first;
    }
}

struct CodeCase {
    uint16_t code;
    const char* text;
};

void PrintTo(const CodeCase& row, std::ostream* out)
{
    *out << "code " << row.code;
}

// Deriving from Window gives each row a new dialog through the same SetUp.
class WindowMessage : public Window, public ::testing::WithParamInterface<CodeCase> {};

TEST_P(WindowMessage, ReplacesTheWholeText)
{
    // Code 1 puts a known text into the box first. A code that replaces the text must leave
    // nothing of it, and a code that changes nothing must leave exactly this.
    dialog->onRcvMsgCode(1);
    dialog->onRcvMsgCode(GetParam().code);
    EXPECT_EQ(QString::fromUtf8(GetParam().text), message());
}

// Rows that expect this text are the codes without an effect of their own, since the test sends
// code 1 beforehand.
const char kCode1[] = "[ERROR:001]  Command transmission was failed.  (Securement of communication pathway )";

// The number shown is not the code: 5 shows 101 and 10 shows 006. Codes 11 and 12, which
// analyzeReply gives for a refused release of route or control, leave the earlier text standing,
// as do 0 and 23.
INSTANTIATE_TEST_SUITE_P(
    Codes, WindowMessage,
    ::testing::Values(
        CodeCase{2, "[ERROR:002]  Command transmission was failed.  (Acquisition of communication control authority)"},
        CodeCase{3, "[ERROR:003]  Command transmission was failed.  (Control authority open)"},
        CodeCase{4, "[ERROR:004]  Command transmission was failed.  (Disconnection of communication pathway )"},
        CodeCase{5, "[ERROR:101]  Command transmission was failed.  (Update changeover)"},
        CodeCase{6, "[ERROR:102]  Command transmission was failed.  (File writing)\nPlease power off and power "
                    "on.\nand Restart this Update Program."},
        CodeCase{7, "[ERROR:104]  Command transmission was failed.  (Version acquisition)"},
        CodeCase{8, "[ERROR:105]  Command transmission was failed.  (Acquisition of device name)"},
        CodeCase{9, "[ERROR:005]  Communication pathway couldn't be secured."},
        CodeCase{10, "[ERROR:006]  Control authority couldn't be obtained."}, CodeCase{11, kCode1},
        CodeCase{12, kCode1}, CodeCase{13, "[ERROR:106]  Update changeover was failed."},
        CodeCase{14, "[ERROR:107]  File writing was failed.\nPlease power off and power on.\nand Restart this Update "
                     "Program."},
        CodeCase{15, "[ERROR:108]  Version acquisition was failed."},
        CodeCase{16, "[ERROR:109]  Obtaining device name was failed."},
        CodeCase{17, "[ERROR:112] Device was mismatched."}, CodeCase{18, "[ERROR:110]  The command is wrong."},
        CodeCase{19, "[ERROR:008]  An illegal command has been being transmitted."},
        CodeCase{20, "[ERROR:009]  H Series is not an update mode."},
        CodeCase{22, "Update was completed.\nClose this Update Program."}, CodeCase{0, kCode1}, CodeCase{23, kCode1}));

TEST_F(Window, CompletedUpdateKeepsUpdateDisabled)
{
    // The order is the point: the success code sets the updated flag, and the completion that
    // follows gives the buttons back according to it.
    dialog->onRcvMsgCode(22);
    EXPECT_TRUE(dialog->updateFile().updated);
    dialog->onCommandCompleted();
    // The object name is pushBtmUpdate, with an m, unlike the two below; the lookup needs it
    // letter for letter.
    EXPECT_FALSE(dialog->findChild<QPushButton*>("pushBtmUpdate")->isEnabled());
    EXPECT_TRUE(dialog->findChild<QPushButton*>("pushBtnConnectTarget")->isEnabled());
    EXPECT_TRUE(dialog->findChild<QPushButton*>("pushBtnSelectFile")->isEnabled());
}

TEST_F(Window, FormsHaveFixedSizes)
{
    // Equal minimum and maximum sizes are what keeps the user from resizing the form.
    EXPECT_EQ(QSize(580, 380), dialog->minimumSize());
    EXPECT_EQ(QSize(580, 380), dialog->maximumSize());
    EXPECT_FALSE(dialog->findChild<QProgressBar*>("progressBar")->isTextVisible());
    for (const char* name : {"lineEditFileName", "lineEditIPAddress", "lineEditTargetVersion"}) {
        auto* edit = dialog->findChild<QLineEdit*>(name);
        EXPECT_TRUE(edit->isReadOnly()) << name;
        // Read-only fields could still take the focus by tab or click, so the focus policy is
        // checked separately.
        EXPECT_EQ(Qt::NoFocus, edit->focusPolicy()) << name;
        EXPECT_EQ(QColor(240, 240, 240), edit->palette().color(QPalette::Base)) << name;
    }
    // The dialog is the parent, but this object lives on the stack. It is destroyed at the end of
    // the test, before the fixture's dialog, and leaves the parent's child list then, so it is not
    // deleted twice.
    AboutDialog about(dialog.get());
    EXPECT_EQ(QSize(460, 120), about.minimumSize());
    EXPECT_EQ(QSize(460, 120), about.maximumSize());
    EXPECT_EQ("About Update Program", about.windowTitle());
    EXPECT_EQ("Update Program V1.0.0", about.findChild<QLabel*>("labelVersion")->text());
    EXPECT_FALSE(about.findChild<QLabel*>("label")->pixmap(Qt::ReturnByValue).isNull());
    // The form as the program shows it, kept for people when HALVARD_SCREENSHOT_DIR is set.
    const std::string kept = testsupport::screenshotFolder();
    if (!kept.empty()) {
        dialog->onRcvProgress(40);
        dialog->show(); // laid out with its menu bar as on the screen
        // Layout and painting wait in the event queue after show; grabbing earlier could catch a
        // form that is not laid out yet.
        QCoreApplication::processEvents();
        EXPECT_TRUE(dialog->grab().save(QString::fromStdString(kept + "/updater.png")));
    }
}

// The message records as the window shows them.
class WindowBoxes : public UpdaterDialog {
public:
    // The using line below makes the inherited displayMessageBox callable from the test.
    WindowBoxes() : UpdaterDialog(UPDATE_MODE_PROGRAM) {}
    using UpdaterDialog::displayMessageBox;
};

// On this system's fonts ("Arial" is Liberation Sans here): no label, button or placeholder of the
// window and its About dialog is cut, and every message box is wide enough for its title.
TEST_F(Window, EveryTextShowsWhole)
{
    dialog->show();
    // Text can only be measured against final widget sizes, and those are set once the queued
    // layout events have run.
    QCoreApplication::processEvents();
    EXPECT_EQ(qttest::cutTexts(*dialog), "");
    AboutDialog about(dialog.get());
    about.show();
    QCoreApplication::processEvents();
    EXPECT_EQ(qttest::cutTexts(about), "");

    // A modal box blocks its caller until it is answered, so an answer has to be queued before
    // each call that opens one.
    qttest::ModalAnswerer boxes;
    WindowBoxes window;
    for (const UpdaterDialog::MESSAGEBOX* record :
         {&UpdaterDialog::MsgBox_FileLocationError, &UpdaterDialog::MsgBox_PermissionError,
          &UpdaterDialog::MsgBox_InvalidFile, &UpdaterDialog::MsgBox_FatalError}) {
        boxes.queue(QMessageBox::Ok);
        window.displayMessageBox(*record);
    }
    UPDATE_MODE mode = UPDATE_MODE_PROGRAM;
    boxes.queue(QMessageBox::Ok);
    // The call reports its refusal in a message box as well, so it needs a queued answer just like
    // the four records above.
    EXPECT_FALSE(chooseUpdateMode({"updater", "boot"}, mode)) << "no boot.bin beside the test program";
    // Four records and the boot box make five prompts. Without this check, a box that never opened
    // would go unnoticed in the loop below.
    ASSERT_EQ(boxes.prompts().size(), 5u);
    for (const auto& prompt : boxes.prompts())
        EXPECT_EQ(prompt.cut, "") << prompt.title.toStdString();
}

} // namespace
