// The legal notices dialog on its own: the notices are read from "Legal/readme.txt" beside the
// program's folder (the build tree's, or a copy of a program elsewhere with its own notices or
// none).
#include "QtWidgetTestLoop.h"
#include "TempDir.h"
#include "TestProcess.h"

#include "legal/LegalDlg.h"

#include <QCoreApplication>
#include <QFile>
#include <filesystem>
#include <gtest/gtest.h>
#include <memory>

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
