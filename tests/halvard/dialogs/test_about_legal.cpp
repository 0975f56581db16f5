// The About dialog and the legal notices it opens: the windows' buttons, the version line, the
// build tree's notices.
#include "ModalScript.h"
#include "QtWidgetTestLoop.h"

#include "dialogs/AboutDlg.h"
#include "legal/LegalDlg.h"

#include <QDialogButtonBox>
#include <QFile>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <gtest/gtest.h>

namespace {

// An unreadable file gives an empty text, which the caller has to rule out first: two empty texts
// would compare equal.
QString buildTreeNotices()
{
    QFile file(QStringLiteral(HALVARD_BINARY_DIR "/Legal/readme.txt"));
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return QString();
    return QString::fromUtf8(file.readAll());
}

QPlainTextEdit* textArea(QWidget* dialog)
{
    return dialog->findChild<QPlainTextEdit*>(QStringLiteral("m_textArea"));
}

// A QWidget cannot be built without a QApplication, so the fixture makes sure of one before a test
// body creates its dialog.
class AboutAndLegal : public testing::Test {
protected:
    void SetUp() override { qttest::ensureWidgetApplication(); }
};

TEST_F(AboutAndLegal, AboutHasNoMinimiseOrMaximiseAndItsOkRejects)
{
    AboutDlg about;
    const Qt::WindowFlags flags = about.windowFlags();
    EXPECT_FALSE(flags & Qt::WindowMinimizeButtonHint);
    EXPECT_FALSE(flags & Qt::WindowMaximizeButtonHint);
    EXPECT_FALSE(flags & Qt::WindowContextHelpButtonHint);
    // With this hint set, Qt takes the title bar's buttons from the flags given instead of adding
    // its defaults, which is what makes the missing buttons above effective.
    EXPECT_TRUE(flags & Qt::CustomizeWindowHint);
    EXPECT_EQ(about.windowTitle(), QStringLiteral("About Halvard"));
    EXPECT_EQ(about.size(), QSize(488, 127));
    EXPECT_EQ(about.findChild<QLabel*>(QStringLiteral("m_lblVersion"))->text(), AboutDlg::versionText());
    EXPECT_TRUE(
        AboutDlg::versionText().contains(QRegularExpression(QStringLiteral("^Halvard V\\d+\\.\\d+\\.\\d+\\.\\d+$"))));
    EXPECT_TRUE(
        about.findChild<QLabel*>(QStringLiteral("m_lblCopyright"))->text().startsWith(QStringLiteral("Copyright")));

    // The step is queued before exec because exec blocks; the click has to happen inside the
    // dialog's own event loop.
    qttest::ModalScript script;
    script.then(QStringLiteral("AboutDlg"),
                [](QWidget* dialog) { dialog->findChild<QPushButton*>(QStringLiteral("m_btnOk"))->click(); });
    // OK ends the dialog with Rejected, so a caller cannot tell it from closing the window.
    EXPECT_EQ(about.exec(), QDialog::Rejected);
    EXPECT_TRUE(script.finished());
}

// The script follows the nesting of the modal loops: About opens the legal notices, OK there
// returns to About, and the third step closes About so that exec can return.
TEST_F(AboutAndLegal, LegalOpensOverAboutWithTheBuildTreesNotices)
{
    const QString notices = buildTreeNotices();
    ASSERT_FALSE(notices.isEmpty()) << "no " HALVARD_BINARY_DIR "/Legal/readme.txt";
    AboutDlg about;
    // These are copied out while the legal dialog is open and checked after both loops have ended,
    // when its widgets may be gone.
    QString shown;
    bool readOnly = false;
    qreal tabStop = 0;
    int pixelSize = 0;
    QWidget* legalParent = nullptr;
    Qt::WindowFlags legalFlags;
    // Stands by for message boxes during the run; the check after exec expects that none asked
    // anything.
    qttest::ModalAnswerer boxes;
    qttest::ModalScript script;
    script
        .then(QStringLiteral("AboutDlg"),
              [](QWidget* dialog) { dialog->findChild<QPushButton*>(QStringLiteral("m_btnLegal"))->click(); })
        .then(QStringLiteral("LegalDlg"),
              [&](QWidget* dialog) {
                  QPlainTextEdit* text = textArea(dialog);
                  shown = text->toPlainText();
                  readOnly = text->isReadOnly();
                  tabStop = text->tabStopDistance();
                  pixelSize = text->font().pixelSize();
                  // Kept for a comparison of addresses, which shows that the notices open as a
                  // child of this About dialog.
                  legalParent = dialog->parentWidget();
                  legalFlags = dialog->windowFlags();
                  dialog->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok)->click();
              })
        .then(QStringLiteral("AboutDlg"), [](QWidget* dialog) { dialog->close(); });
    about.exec();
    // Checked before the copied values, which would still hold their initial state if a step had
    // not run; the message lists the dialogs that did appear.
    ASSERT_TRUE(script.finished()) << script.seen().join(QLatin1Char(' ')).toStdString();
    EXPECT_TRUE(boxes.prompts().empty());
    EXPECT_EQ(shown, notices);
    EXPECT_TRUE(readOnly);
    EXPECT_EQ(tabStop, 48.0);
    EXPECT_EQ(pixelSize, 12);
    EXPECT_EQ(legalParent, &about);
    EXPECT_TRUE(legalFlags & Qt::WindowMaximizeButtonHint);
    EXPECT_TRUE(legalFlags & Qt::CustomizeWindowHint);
    EXPECT_FALSE(legalFlags & Qt::WindowContextHelpButtonHint);
}

} // namespace
