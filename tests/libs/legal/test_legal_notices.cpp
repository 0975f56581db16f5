// The legal notices dialog on its own: the notices are read from "Legal/readme.txt" beside the
// program's folder (the build tree's, or a copy of a program elsewhere with its own notices or
// none), and how the notices stand in it.
#include "QtWidgetTestLoop.h"
#include "TempDir.h"
#include "TestPaths.h"
#include "TestProcess.h"

#include "legal/LegalDlg.h"

#include <QCoreApplication>
#include <QFile>
#include <QPlainTextEdit>
#include <QTextBlock>
#include <QTextLayout>
#include <filesystem>
#include <gtest/gtest.h>
#include <memory>
#include <vector>

namespace {

class LegalNotices : public testing::Test {
protected:
    void SetUp() override { qttest::ensureWidgetApplication(); }
};

TEST_F(LegalNotices, AreLookedForBesideTheProgramsFolder)
{
    const QString path = LegalDlg::legalFilePath();
    EXPECT_EQ(path, QCoreApplication::applicationDirPath() + QStringLiteral("/../Legal/readme.txt"));
    EXPECT_TRUE(QFile::exists(path)) << path.toStdString();
}

// Where each tab-separated field of a table row starts in the dialog's text, and whether the row
// wrapped.
struct TableRow {
    QString text;
    int lines = 0;
    std::vector<qreal> fieldStarts;
};

std::vector<TableRow> tableAsShown(const QPlainTextEdit& area, const QString& heading)
{
    std::vector<TableRow> rows;
    bool inTable = false;
    for (QTextBlock block = area.document()->begin(); block.isValid(); block = block.next()) {
        inTable = inTable ? !block.text().isEmpty() : block.text().startsWith(heading);
        if (!inTable)
            continue;
        TableRow row{block.text(), block.layout()->lineCount(), {}};
        for (int at = 0; at >= 0 && at < block.length() - 1; at = block.text().indexOf(QLatin1Char('\t'), at)) {
            while (at < block.length() - 1 && block.text()[at] == QLatin1Char('\t'))
                ++at;
            const QTextLine line = block.layout()->lineForTextPosition(at);
            row.fieldStarts.push_back(line.isValid() ? line.cursorToX(at) : -1.0);
        }
        rows.push_back(row);
    }
    return rows;
}

// The notices as the programs ship them, in the dialog at the size it opens with: the library
// table's columns start at the same place in every row against the 48-pixel tab stops, and no
// line of the notices wraps.
TEST_F(LegalNotices, TheLibraryTableStandsInColumnsAndNoLineWraps)
{
    LegalDlg dialog;
    dialog.show();
    QCoreApplication::processEvents();
    const auto* area = dialog.findChild<QPlainTextEdit*>(QStringLiteral("m_textArea"));
    ASSERT_NE(area, nullptr);
    ASSERT_EQ(area->tabStopDistance(), 48.0);
    const std::vector<TableRow> rows = tableAsShown(*area, QStringLiteral("Library\t"));
    ASSERT_GE(rows.size(), 3u) << "no library table in the notices";
    for (const TableRow& row : rows) {
        EXPECT_EQ(row.lines, 1) << "wraps: " << row.text.toStdString();
        ASSERT_EQ(row.fieldStarts.size(), rows[0].fieldStarts.size()) << row.text.toStdString();
        for (size_t field = 0; field < row.fieldStarts.size(); ++field) {
            EXPECT_EQ(row.fieldStarts[field], rows[0].fieldStarts[field])
                << "field " << field << " of: " << row.text.toStdString();
        }
    }
    for (QTextBlock block = area->document()->begin(); block.isValid(); block = block.next()) {
        EXPECT_LE(block.layout()->lineCount(), 1) << "wraps: " << block.text().toStdString();
    }
    // The dialog as the programs show it, kept for people when HALVARD_SCREENSHOT_DIR is set.
    const std::string kept = testsupport::screenshotFolder();
    if (!kept.empty()) {
        EXPECT_TRUE(dialog.grab().save(QString::fromStdString(kept + "/legal.png")));
    }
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
