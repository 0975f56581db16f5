// The About dialog and the legal notices: the windows' buttons, the version line, the notices read
// from "Legal/readme.txt" beside the program's folder (the build tree's, or a copy of a program
// elsewhere with its own notices or none).
#include "ModalScript.h"
#include "QtWidgetTestLoop.h"
#include "TempDir.h"
#include "TestProcess.h"

#include "dialogs/AboutDlg.h"
#include "dialogs/legal/LegalDlg.h"

#include <QCoreApplication>
#include <QDialogButtonBox>
#include <QFile>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <filesystem>
#include <gtest/gtest.h>
#include <memory>

namespace {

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
    EXPECT_TRUE(flags & Qt::CustomizeWindowHint);
    EXPECT_EQ(about.windowTitle(), QStringLiteral("About Halvard"));
    EXPECT_EQ(about.size(), QSize(488, 127));
    EXPECT_EQ(about.findChild<QLabel*>(QStringLiteral("m_lblVersion"))->text(), AboutDlg::versionText());
    EXPECT_TRUE(
        AboutDlg::versionText().contains(QRegularExpression(QStringLiteral("^Halvard V\\d+\\.\\d+\\.\\d+\\.\\d+$"))));
    EXPECT_TRUE(
        about.findChild<QLabel*>(QStringLiteral("m_lblCopyright"))->text().startsWith(QStringLiteral("Copyright")));

    qttest::ModalScript script;
    script.then(QStringLiteral("AboutDlg"),
                [](QWidget* dialog) { dialog->findChild<QPushButton*>(QStringLiteral("m_btnOk"))->click(); });
    EXPECT_EQ(about.exec(), QDialog::Rejected);
    EXPECT_TRUE(script.finished());
}

TEST_F(AboutAndLegal, LegalOpensOverAboutWithTheBuildTreesNotices)
{
    const QString notices = buildTreeNotices();
    ASSERT_FALSE(notices.isEmpty()) << "no " HALVARD_BINARY_DIR "/Legal/readme.txt";
    AboutDlg about;
    QString shown;
    bool readOnly = false;
    qreal tabStop = 0;
    int pixelSize = 0;
    QWidget* legalParent = nullptr;
    Qt::WindowFlags legalFlags;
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
                  legalParent = dialog->parentWidget();
                  legalFlags = dialog->windowFlags();
                  dialog->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok)->click();
              })
        .then(QStringLiteral("AboutDlg"), [](QWidget* dialog) { dialog->close(); });
    about.exec();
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

TEST_F(AboutAndLegal, LegalIsLookedForBesideTheProgramsFolder)
{
    const QString path = LegalDlg::legalFilePath();
    EXPECT_EQ(path, QCoreApplication::applicationDirPath() + QStringLiteral("/../Legal/readme.txt"));
    EXPECT_TRUE(QFile::exists(path)) << path.toStdString();
}

// A copy of a program in a folder of its own: it reads that folder's notices, anew each time,
// and warns when there are none.
class LegalElsewhere : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(std::filesystem::create_directory(folder.file("bin")));
        std::filesystem::copy_file(LEGAL_PROBE, folder.file("bin/legal_probe"));
        probe =
            std::make_unique<testsupport::BackgroundProcess>(std::vector<std::string>{folder.file("bin/legal_probe")});
    }

    // What the program showed the count-th time it opened the dialog.
    std::string open(int count)
    {
        EXPECT_TRUE(probe->write("open\n"));
        EXPECT_TRUE(probe->waitForOutput("END " + std::to_string(count), 20000));
        return probe->readAvailable();
    }

    testsupport::TempDir folder;
    std::unique_ptr<testsupport::BackgroundProcess> probe;
};

TEST_F(LegalElsewhere, ReadsItsOwnNoticesEachTimeItOpens)
{
    ASSERT_TRUE(std::filesystem::create_directory(folder.file("Legal")));
    ASSERT_TRUE(testsupport::writeFile(folder.file("Legal/readme.txt"), "first\tnotice\n"));
    EXPECT_EQ(open(1), "TEXT first\tnotice\\n\nEND 1\n");
    ASSERT_TRUE(testsupport::writeFile(folder.file("Legal/readme.txt"), "second notice\n"));
    EXPECT_EQ(open(2), "TEXT second notice\\n\nEND 2\n");
}

TEST_F(LegalElsewhere, WithoutNoticesWarnsAndShowsAnEmptyText)
{
    const std::string path = std::filesystem::canonical(folder.path()).string() + "/bin/../Legal/readme.txt";
    EXPECT_EQ(open(1),
              "WARNING Halvard|Failed to load \"" + path + "\"\\n\\nNo such file or directory\\n\nTEXT \nEND 1\n");
}

} // namespace
