// The update dialog's generated form and its fixed texts, offscreen.
#include "QtWidgetTestLoop.h"
#include "RowNames.h"

#include "ui/fwupdate_ui/FirmUpdateUI.h" // with the generated form

#include <QDialog>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <gtest/gtest.h>
#include <memory>
#include <ostream>

namespace {

// Builds the generated form on a bare QDialog and compares its widgets, the fixed message records
// and the version texts with literal tables. Widget rows are looked up by object name, so those
// names are part of what is checked. The dialog is never shown here, which leaves the geometry as
// setupUi set it. The message and version suites call static functions of FirmUpdateUI and need no
// dialog, so only the tests that create one ensure the widget application first.
struct WidgetCase {
    const char* name;
    const char* className;
    const char* parent;
    // Position and size are relative to the parent widget, not to the dialog. m_lbltitle_type at
    // (5, -1) inside m_FrameFirmInfo at (20, 117) therefore lies at (25, 116) in the dialog, and a
    // negative offset is a valid value.
    int x, y, width, height;
    const char* text; // null: no text to compare
};

// GoogleTest prints a failing row through this operator. It is found by argument-dependent lookup,
// so it has to stay in the same namespace as WidgetCase; without it the row would be dumped as raw
// bytes.
std::ostream& operator<<(std::ostream& out, const WidgetCase& c)
{
    return out << c.name;
}

class FormTest : public testing::Test {
protected:
    // Qt aborts when a widget is constructed before the application object exists, so the
    // application comes first. Each test then gets a fresh dialog with its own set of children.
    void SetUp() override
    {
        qttest::ensureWidgetApplication();
        owned = std::make_unique<QDialog>();
        form.setupUi(owned.get());
    }
    // Held by pointer because a QDialog member would be constructed together with the fixture,
    // before SetUp has ensured the application. The dialog owns the child widgets that form points
    // to, so those pointers are valid only while it lives.
    std::unique_ptr<QDialog> owned;
    QDialog& dialog() { return *owned; }
    Ui_FirmUpdateUI form;
};

class FormWidget : public FormTest, public testing::WithParamInterface<WidgetCase> {};

TEST_P(FormWidget, SitsWhereTheLayoutPutsIt)
{
    const WidgetCase& c = GetParam();
    // The search is recursive, so widgets nested in the frame or the scroll area are found as well
    // as direct children.
    auto* widget = dialog().findChild<QWidget*>(QString::fromLatin1(c.name));
    ASSERT_NE(widget, nullptr);
    // The meta-object gives the widget's actual class, so a subclass with its own meta-object
    // would fail here even if it looked the same.
    EXPECT_STREQ(widget->metaObject()->className(), c.className);
    ASSERT_NE(widget->parentWidget(), nullptr);
    // The dialog is written as "dialog" in the table, which keeps the rows independent of its
    // object name. For scrollAreaWidgetContents the parent is the viewport that QScrollArea
    // creates itself, under the name Qt gives it.
    const QString parent =
        widget->parentWidget() == &dialog() ? QStringLiteral("dialog") : widget->parentWidget()->objectName();
    EXPECT_EQ(parent.toStdString(), c.parent);
    EXPECT_EQ(widget->geometry(), QRect(c.x, c.y, c.width, c.height));
    // Null skips the comparison, whereas an empty string would still be compared.
    if (c.text == nullptr)
        return;
    // QWidget has no text of its own, hence the casts. For a widget that is neither a label nor a
    // push button this stays empty, so a row with a real text fails instead of passing unnoticed.
    QString text;
    if (auto* label = qobject_cast<QLabel*>(widget))
        text = label->text();
    else if (auto* button = qobject_cast<QPushButton*>(widget))
        text = button->text();
    EXPECT_EQ(text.toStdString(), c.text);
}

// The last argument makes each row's object name the test name. GoogleTest requires such names to
// be unique and made of letters, digits and underscores, so a new row must keep to that.
INSTANTIATE_TEST_SUITE_P(
    Table, FormWidget,
    testing::Values(
        WidgetCase{"m_lblFilePath", "QLabel", "dialog", 18, 18, 81, 20, "File Path"},
        WidgetCase{"m_lblFileName", "QLineEdit", "dialog", 20, 40, 491, 21, nullptr},
        WidgetCase{"m_btnFileSelect", "QPushButton", "dialog", 525, 35, 71, 35, "Select"},
        WidgetCase{"m_lblInfo", "QLabel", "dialog", 18, 70, 131, 70, "Firmware Info"},
        WidgetCase{"m_FrameFirmInfo", "QFrame", "dialog", 20, 117, 554, 72, nullptr},
        WidgetCase{"m_lbltitle_type", "QLabel", "m_FrameFirmInfo", 5, -1, 131, 30, "Type"},
        WidgetCase{"m_lblInfo_type", "QLabel", "m_FrameFirmInfo", 243, -1, 241, 30, "----"},
        WidgetCase{"m_lbltitle_modelVersion", "QLabel", "m_FrameFirmInfo", 5, 23, 219, 30, "Model Firmware Version"},
        WidgetCase{"m_lblInfo_modelVersion", "QLabel", "m_FrameFirmInfo", 243, 23, 241, 30, "----"},
        WidgetCase{"m_lbltitle_orvikVersion", "QLabel", "m_FrameFirmInfo", 5, 36, 219, 50, "Orvik Firmware Version"},
        WidgetCase{"m_lblInfo_orvikVersion", "QLabel", "m_FrameFirmInfo", 243, 45, 241, 30, "----"},
        WidgetCase{"line", "QFrame", "m_FrameFirmInfo", 224, 2, 30, 88, nullptr},
        WidgetCase{"line_2", "QFrame", "m_FrameFirmInfo", 2, 16, 554, 20, nullptr},
        WidgetCase{"line_3", "QFrame", "m_FrameFirmInfo", 2, 40, 554, 20, nullptr},
        WidgetCase{"m_Devices", "QLabel", "dialog", 18, 224, 200, 21, "Updatable Devices"},
        WidgetCase{"line_4", "QFrame", "dialog", 20, 240, 700, 20, nullptr},
        WidgetCase{"label", "QLabel", "dialog", 100, 250, 100, 21, "Device Label"},
        WidgetCase{"label_4", "QLabel", "dialog", 309, 250, 140, 21, "Firmware Version"},
        WidgetCase{"label_5", "QLabel", "dialog", 470, 250, 110, 21, "Update Status"},
        WidgetCase{"label_6", "QLabel", "dialog", 610, 250, 101, 21, "Progress"},
        WidgetCase{"line_5", "QFrame", "dialog", 20, 249, 3, 22, nullptr},
        WidgetCase{"line_6", "QFrame", "dialog", 258, 249, 3, 22, nullptr},
        WidgetCase{"line_7", "QFrame", "dialog", 466, 249, 3, 22, nullptr},
        WidgetCase{"line_8", "QFrame", "dialog", 580, 249, 10, 22, nullptr},
        WidgetCase{"line_9", "QFrame", "dialog", 702, 249, 3, 22, nullptr},
        WidgetCase{"line_10", "QFrame", "dialog", 718, 248, 3, 23, nullptr},
        WidgetCase{"m_scrollArea", "QScrollArea", "dialog", 20, 270, 700, 261, nullptr},
        WidgetCase{"scrollAreaWidgetContents", "QWidget", "qt_scrollarea_viewport", 0, 0, 529, 72, nullptr},
        WidgetCase{"m_DeviceObjframe", "QFrame", "scrollAreaWidgetContents", -1, -1, 671, 211, nullptr},
        WidgetCase{"m_btnUpdate", "QPushButton", "dialog", 490, 540, 91, 41, "Update"},
        WidgetCase{"m_btnCancel", "QPushButton", "dialog", 600, 540, 91, 41, "Cancel"}),
    [](const testing::TestParamInfo<WidgetCase>& param) { return std::string(param.param.name); });

TEST_F(FormTest, TheWindowHasItsFixedSizeTitleAndFont)
{
    EXPECT_EQ(dialog().objectName(), QStringLiteral("FirmUpdateUI"));
    EXPECT_EQ(dialog().size(), QSize(741, 600));
    // Equal minimum and maximum sizes are what pin the window: with both at 741 by 600, the user
    // cannot resize it.
    EXPECT_EQ(dialog().minimumSize(), QSize(741, 600));
    EXPECT_EQ(dialog().maximumSize(), QSize(741, 600));
    EXPECT_EQ(dialog().windowTitle(), QStringLiteral("Firmware Update"));
    // QFont returns the family that was requested, not the one the system substitutes, so this
    // holds on a machine without Arial.
    EXPECT_EQ(dialog().font().family(), QStringLiteral("Arial"));
    // Despite its prefix this member is a line edit; read-only means the user can select the path
    // but not type one.
    EXPECT_TRUE(form.m_lblFileName->isReadOnly());
    EXPECT_EQ(form.m_scrollArea->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
    EXPECT_EQ(form.m_scrollArea->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
    // With resizing off, the contents widget keeps the size the form gives it (529 by 72 in the
    // table) instead of being fitted to the viewport.
    EXPECT_FALSE(form.m_scrollArea->widgetResizable());
    EXPECT_EQ(form.m_scrollArea->widget(), form.scrollAreaWidgetContents);
}

TEST_F(FormTest, FramesAndLinesHaveTheirShapes)
{
    EXPECT_EQ(form.m_FrameFirmInfo->frameShape(), QFrame::Box);
    EXPECT_EQ(form.m_FrameFirmInfo->frameShadow(), QFrame::Raised);
    EXPECT_EQ(form.m_DeviceObjframe->frameShape(), QFrame::StyledPanel);
    EXPECT_EQ(form.m_DeviceObjframe->frameShadow(), QFrame::Raised);
    // line_10 is left out because it is the one separator with a raised shadow, checked on its own
    // below. The streamed object name tells which line failed.
    for (QFrame* line : {form.line, form.line_2, form.line_3, form.line_4, form.line_5, form.line_6, form.line_7,
                         form.line_8, form.line_9})
        EXPECT_EQ(line->frameShadow(), QFrame::Sunken) << line->objectName().toStdString();
    EXPECT_EQ(form.line_10->frameShadow(), QFrame::Raised);
    EXPECT_EQ(form.line->frameShape(), QFrame::VLine);
    EXPECT_EQ(form.line_2->frameShape(), QFrame::HLine);
    EXPECT_EQ(form.line_4->frameShape(), QFrame::HLine);
    EXPECT_EQ(form.line_8->frameShape(), QFrame::VLine);
    // These are the values a QFrame starts with, so the checks notice a form that begins to set
    // others. QLabel derives from QFrame, which is why the label below has a line width too.
    EXPECT_EQ(form.line_6->lineWidth(), 1);
    EXPECT_EQ(form.line_6->midLineWidth(), 0);
    EXPECT_EQ(form.m_lblFilePath->lineWidth(), 1);
    EXPECT_EQ(form.m_lblFilePath->textFormat(), Qt::AutoText);
}

// setupUi names the dialog only when its object name is empty. This is the counterpart of the
// fixture's unnamed dialog, which ends up as "FirmUpdateUI".
TEST(FormName, SetupKeepsAnObjectNameTheDialogAlreadyHas)
{
    qttest::ensureWidgetApplication();
    QDialog dialog;
    dialog.setObjectName(QStringLiteral("mine"));
    Ui_FirmUpdateUI form;
    form.setupUi(&dialog);
    EXPECT_EQ(dialog.objectName(), QStringLiteral("mine"));
}

struct MessageCase {
    FirmUpdateUI::MessageName name;
    // Compared as a plain number. In the table 3 goes with the questions, 2 with the failures, 1
    // with the update that cannot be left yet and 0 with the good news.
    u32 kind;
    const char* title;
    const char* text;
};

// The title alone does not identify a row, since "FILE READ ERROR" occurs three times, so the
// enumerator's number is printed after it.
std::ostream& operator<<(std::ostream& out, const MessageCase& c)
{
    return out << c.title << " " << c.name;
}

class MessageRecord : public testing::TestWithParam<MessageCase> {};

// Both strings are compared as UTF-8, so blanks and line breaks count, including the blank before
// the full stop in the text of MsgUpdateFailed.
TEST_P(MessageRecord, HoldsItsKindTitleAndTextByteForByte)
{
    const FirmUpdateUI::MESSAGEBOX& record = FirmUpdateUI::messageRecord(GetParam().name);
    EXPECT_EQ(record.kind, GetParam().kind);
    EXPECT_EQ(record.title.toUtf8().toStdString(), GetParam().title);
    EXPECT_EQ(record.text.toUtf8().toStdString(), GetParam().text);
}

// No name generator is given: titles repeat and contain blanks, so they could not serve as test
// names, and the rows are numbered instead. Adjacent literals join without a separator, so a
// message breaks only where \n is written.
INSTANTIATE_TEST_SUITE_P(
    Table, MessageRecord,
    testing::Values(
        MessageCase{FirmUpdateUI::MsgFoundNewDevice, 0, "NEW DEVICE FOUND", "New updatable device found."},
        MessageCase{FirmUpdateUI::MsgUpdateFinished, 0, "UPDATE COMPLETED", "Firmware update successfully completed."},
        MessageCase{FirmUpdateUI::MsgUpdateFailed, 2, "CAUTION",
                    "Firmware Update failed for device(s) .\nCheck network connection and try again."},
        MessageCase{FirmUpdateUI::MsgNfuConmonErr, 2, "FATAL ERROR",
                    "Orvik Control and Monitoring service not found.\nMake sure that the Orvik Controller is "
                    "installed\nand the service is running.\nThen restart Halvard software."},
        MessageCase{FirmUpdateUI::MsgOrvikInterfaceSettingError, 2, "CAUTION",
                    "Orvik Network Setting Failed.\nCheck Orvik Interfaces and try again."},
        MessageCase{FirmUpdateUI::MsgFileLocationError, 2, "FILE READ ERROR",
                    "Cannot unpack the file.\nFile path may be too long.\nMake sure that the file path is less than "
                    "260 characters."},
        MessageCase{FirmUpdateUI::MsgPermissionError, 2, "FILE READ ERROR",
                    "Cannot unpack the file.\nUser directory cannot be edited.\nMake sure that edits to this "
                    "directory are permitted."},
        MessageCase{FirmUpdateUI::MsgInvalidFile, 2, "FILE READ ERROR", "Invalid file.\nSelect a valid file."},
        MessageCase{FirmUpdateUI::MsgFatalError, 2, "FATAL ERROR",
                    "Unexpected error occurred.\nPlease restart the Halvard software and try again."},
        MessageCase{FirmUpdateUI::MsgQuitConfirmation, 3, "CONFIRMATION",
                    "Close ?\nOne or more devices have not been updated yet."},
        MessageCase{FirmUpdateUI::MsgReSelectConfirmation, 3, "CONFIRMATION",
                    "Select file ?\nOne or more devices have not been updated yet."},
        MessageCase{FirmUpdateUI::MsgCancelConfirmation, 3, "CONFIRMATION",
                    "Cancel update ?\nThis will cancel the update of all waiting devices."},
        MessageCase{FirmUpdateUI::MsgCannotExit, 1, "WARNING",
                    "Update in progress.\nWait until update is completed."}));

TEST(FileChooser, HasItsCaption)
{
    EXPECT_EQ(FirmUpdateUI::fileSelectCaption(), QStringLiteral("Choose a File to load"));
}

// The rack's reading has no point, and the shown text has one before the last two digits.
struct VersionCase {
    const char* read;
    const char* shown;
};

void PrintTo(const VersionCase& row, std::ostream* out)
{
    *out << testsupport::rowText(row.read);
}

class RackVersionText : public testing::TestWithParam<VersionCase> {};

TEST_P(RackVersionText, ReadFromTheRackIsShownWithItsPoint)
{
    EXPECT_EQ(FirmUpdateUI::convertDispModelVerFromDeviceVer(QString::fromLatin1(GetParam().read)).toStdString(),
              GetParam().shown);
}

// The point goes in front of the last two digits, so "123" gives "1.23", and a single digit gives
// ".1" with nothing before it. A trailing "a" is dropped ("201a" gives "2.01") while "b" is kept.
// Input without digits, such as "" or "b", comes back unchanged.
INSTANTIATE_TEST_SUITE_P(Table, RackVersionText,
                         testing::Values(VersionCase{"123", "1.23"}, VersionCase{"123a", "1.23"},
                                         VersionCase{"123b", "1.23b"}, VersionCase{"", ""}, VersionCase{"201a", "2.01"},
                                         VersionCase{"1", ".1"}, VersionCase{"b", "b"}));

// A version from the archive already contains its point, so the conversion changes only the
// letter: "a" goes and "b" stays.
TEST(ArchiveVersionText, DropsOneTrailingA)
{
    EXPECT_EQ(FirmUpdateUI::convertDispModelVerFromFileVer(QStringLiteral("2.10a")), QStringLiteral("2.10"));
    EXPECT_EQ(FirmUpdateUI::convertDispModelVerFromFileVer(QStringLiteral("2.10b")), QStringLiteral("2.10b"));
}

// The numbers are joined without padding, so 0 and 15 appear as they are. The separator is one
// blank, a comma and two blanks, and the comparison is exact.
TEST(ModuleVersionText, JoinsBothVersionsWithACommaBetweenBlanks)
{
    EXPECT_EQ(FirmUpdateUI::convertDispOrvikVerFromDeviceVer(T_VERSION{4, 1, 2}, T_VERSION{1, 0, 15}),
              QStringLiteral("4.1.2 ,  1.0.15"));
}

} // namespace
