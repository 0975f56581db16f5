// Extraction of zip update packages, checked against Info-ZIP's unzip on packages made by zip
// and by python3's zipfile.
#include "FileSizeLimit.h"
#include "PackageTools.h"
#include "SmallFileSystem.h"
#include "TempDir.h"
#include "TestProcess.h"
#include "unpack/Decompress.h"

#include <QFile>
#include <QFileInfo>
#include <QString>
#include <QStringList>
#include <filesystem>
#include <gtest/gtest.h>
#include <ostream>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>
#include <vector>

using namespace packagetools;
using testsupport::runProcess;

namespace {

QString q(const std::string& text)
{
    return QString::fromStdString(text);
}

// Follows symbolic links, so a dangling link counts as absent.
bool exists(const std::string& path)
{
    return QFileInfo::exists(q(path));
}

// Every regular file below root, with root's prefix.
std::vector<std::string> regularFiles(const std::string& root)
{
    std::vector<std::string> files;
    // The order of the walk is unspecified, so callers may rely on the set of files but not on
    // their positions. Folders reached through symbolic links are not entered.
    for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
        if (entry.is_regular_file())
            files.push_back(entry.path().string());
    }
    return files;
}

// Asks stat for the permission bits of each file and expects execute for owner, group, others.
void expectExecutableByAll(const std::vector<std::string>& files)
{
    // stat without a file operand would fail with a less telling message. The ASSERTs here end
    // this helper only, not the test that called it.
    ASSERT_FALSE(files.empty());
    std::vector<std::string> argv{"stat", "-c", "%a %n"};
    argv.insert(argv.end(), files.begin(), files.end());
    const auto result = runProcess(argv);
    ASSERT_EQ(result.exitCode, 0) << result.err;
    size_t lines = 0;
    size_t start = 0;
    while (start < result.out.size()) {
        // On a last line without a line break, end is npos; substr() then takes the rest, and
        // start is set to the size to end the loop.
        const size_t end = result.out.find('\n', start);
        const std::string line = result.out.substr(start, end - start);
        // stat prints the mode in octal, so "755 /x" is parsed in base 8 to 0755, and masking with
        // 0111 leaves 0111. A file of mode 644 would leave 0 and fail.
        const int mode = std::stoi(line.substr(0, line.find(' ')), nullptr, 8);
        EXPECT_EQ(mode & 0111, 0111) << line;
        ++lines;
        start = end == std::string::npos ? result.out.size() : end + 1;
    }
    // Without this count, output that is empty or too short would pass, as the loop would have
    // checked too little.
    EXPECT_EQ(lines, files.size());
}

// The exact text expected for most failures, including ones that are not damage to the archive: a
// missing file, a stop request, a repeated path or a name that leaves the destination.
QString corruptedText(const std::string& zipPath)
{
    return QStringLiteral("Failed to extract.\nThe file %1 is corrupted. Try to download again.").arg(q(zipPath));
}

// GoogleTest builds a new fixture for each test, so each gets its own temporary folder and names
// such as "ours" or "src" do not collide between tests.
class DecompressTest : public ::testing::Test {
protected:
    std::string path(const std::string& relative) const { return tmp.file(relative); }
    // A destination folder as the callers give it: existing, ending with "/".
    std::string destination(const std::string& relative)
    {
        // Does nothing when the folder exists, so a test may ask for the same destination
        // repeatedly. The added "/" is relied on by the tests, which build expected paths as ours
        // + "name".
        std::filesystem::create_directories(path(relative));
        return path(relative) + "/";
    }

    // Extracts zip into ours (a fresh "ours/" folder) and into "ref" with unzip: the trees must
    // be equal and every file ours wrote executable.
    void expectUnpacksLikeUnzip(const std::string& zip, const std::string& ours, QStringList* files)
    {
        // unzip runs first, so a package it cannot read stops the helper before our result is
        // judged. files is filled for the caller, who checks which entries were listed.
        ASSERT_TRUE(unzipReference(zip, path("ref")));
        Decompress decompress;
        ASSERT_TRUE(decompress.Unzip(q(zip), q(ours), *files)) << decompress.errorText().toStdString();
        EXPECT_TRUE(decompress.errorText().isEmpty());
        // diff -r compares contents and also reports names found on one side only, so a missing
        // empty folder counts as a difference.
        EXPECT_EQ(treeDifference(path("ref"), ours), "");
        expectExecutableByAll(regularFiles(ours));
    }

    testsupport::TempDir tmp;
};

TEST_F(DecompressTest, PackageMadeByZipUnpacksLikeUnzip)
{
    const std::string src = path("src");
    ASSERT_TRUE(writeTreeFile(src, "readme.txt", "Kovar update\n"));
    ASSERT_TRUE(writeTreeFile(src, "fw/main.bin", binaryContent(70000, 1)));
    ASSERT_TRUE(writeTreeFile(src, "fw/deep/er/cfg.xml", "<cfg/>\n"));
    ASSERT_TRUE(writeTreeFile(src, "empty.dat", ""));
    ASSERT_TRUE(writeTreeFile(src, "Tool.app/Contents/run", binaryContent(3000, 2)));
    // An empty folder reaches the package only through its own folder entry; no file path would
    // bring it into being on extraction.
    std::filesystem::create_directories(src + "/logs/none");
    const std::string zip = path("pkg.zip");
    ASSERT_TRUE(zipFolder(src, zip));

    const std::string ours = destination("ours");
    QStringList files;
    // A failed ASSERT inside the helper returns from the helper alone. This wrapper ends the test
    // too, before files is examined.
    ASSERT_NO_FATAL_FAILURE(expectUnpacksLikeUnzip(zip, ours, &files));
    EXPECT_TRUE(files.contains(q(ours + "fw/main.bin")));
    EXPECT_TRUE(files.contains(q(ours + "empty.dat")));
    EXPECT_TRUE(files.contains(q(ours + "Tool.app"))) << "bundle folders are listed";
    // Ordinary folders are created but not listed, in contrast to the bundle folder above.
    EXPECT_FALSE(files.contains(q(ours + "fw")));
}

TEST_F(DecompressTest, PythonPackageWithBackslashNamesUnpacksLikeUnzip)
{
    const std::string blob = path("blob");
    ASSERT_TRUE(testsupport::writeFile(blob, binaryContent(20000, 3)));
    const std::string zip = path("dos.zip");
    // The names use backslashes as separators, while the checks below look for the same paths with
    // "/". unzip may answer such names with exit code 1, which unzipReference() accepts.
    // "Setup.APP" has its extension in capitals and must still count as a bundle.
    ASSERT_TRUE(
        makePackage(zip, {"--dos", "Update\\", "Update\\fw\\deep\\kovar.bin=@" + blob,
                          "Update\\fw\\notes.txt=first\r\nsecond\r\n", "Update\\lists\\updater_contents.xml=<UPDATER/>",
                          "top.txt=top", "Setup.APP\\", "Setup.APP\\bin\\run=#!"}));

    const std::string ours = destination("ours");
    QStringList files;
    ASSERT_NO_FATAL_FAILURE(expectUnpacksLikeUnzip(zip, ours, &files));
    EXPECT_TRUE(exists(ours + "Update/fw/deep/kovar.bin"));
    EXPECT_TRUE(files.contains(q(ours + "Setup.APP")));
    EXPECT_TRUE(files.contains(q(ours + "Update/fw/deep/kovar.bin")));
}

TEST_F(DecompressTest, OnlyBundleFoldersAreListed)
{
    const std::string zip = path("bundles.zip");
    ASSERT_TRUE(
        makePackage(zip, {"Tool.app/", "Tool.app/x=1", "data.bin/", "data.bin/y=2", "Inst.mpkg/", "Other.Pkg/"}));
    const std::string ours = destination("ours");
    Decompress decompress;
    QStringList files;
    ASSERT_TRUE(decompress.Unzip(q(zip), q(ours), files));
    // The whole list is compared, so its order matters too: entries appear as they stand in the
    // package. The extensions .app, .mpkg and .pkg mark a bundle in any letter case; "data.bin/"
    // has an extension as well, but only the file inside it is listed.
    const QStringList expected{q(ours + "Tool.app"), q(ours + "Tool.app/x"), q(ours + "data.bin/y"),
                               q(ours + "Inst.mpkg"), q(ours + "Other.Pkg")};
    EXPECT_EQ(files, expected);
    EXPECT_TRUE(QFileInfo(q(ours + "data.bin")).isDir());
}

TEST_F(DecompressTest, FilteredWalkCreatesFoldersAndStopsAtFirstMatch)
{
    const std::string zip = path("list.zip");
    ASSERT_TRUE(makePackage(zip, {"readme.txt=r", "docs/", "deep/er/x.txt=x", "updater_contents_v2.txt=<U/>",
                                  "updater_contents.xml=<V/>", "later/", "later.txt=l"}));
    const std::string ours = destination("ours");
    Decompress decompress;
    QStringList files;
    // The pattern ends in ".xml", yet the expected match is the ".txt" entry, which comes before
    // updater_contents.xml: what follows the star does not decide. Entries ahead of the match
    // leave their folders behind but not their files.
    ASSERT_TRUE(decompress.Unzip(q(zip), q(ours), files, QStringLiteral("updater_contents*.xml")));
    EXPECT_EQ(files, QStringList{q(ours + "updater_contents_v2.txt")});
    EXPECT_TRUE(QFileInfo(q(ours + "docs")).isDir());
    EXPECT_TRUE(QFileInfo(q(ours + "deep/er")).isDir()) << "folders of passed file entries";
    EXPECT_FALSE(exists(ours + "readme.txt"));
    EXPECT_FALSE(exists(ours + "deep/er/x.txt"));
    EXPECT_FALSE(exists(ours + "updater_contents.xml"));
    EXPECT_FALSE(exists(ours + "later")) << "the walk ends at the match";
    expectExecutableByAll({ours + "updater_contents_v2.txt"});
}

TEST_F(DecompressTest, FilterIgnoresLetterCase)
{
    const std::string zip = path("fw.zip");
    const std::string content = binaryContent(1500, 4);
    const std::string blob = path("blob");
    ASSERT_TRUE(testsupport::writeFile(blob, content));
    // fw/main.bin comes first and has the same file name, so this also shows that the filter is
    // compared with the whole entry name: "MAIN.BIN" must pass over it and take the entry at the
    // top level.
    ASSERT_TRUE(makePackage(zip, {"fw/main.bin=other", "main.bin=@" + blob}));
    const std::string ours = destination("ours");
    Decompress decompress;
    QStringList files;
    ASSERT_TRUE(decompress.Unzip(q(zip), q(ours), files, QStringLiteral("MAIN.BIN")));
    EXPECT_EQ(files, QStringList{q(ours + "main.bin")});
    std::string written;
    ASSERT_TRUE(testsupport::readFile(ours + "main.bin", &written));
    EXPECT_EQ(written, content);
    EXPECT_FALSE(exists(ours + "fw/main.bin"));
}

TEST_F(DecompressTest, EmptyEntryFailsFilteredButIsWrittenInFull)
{
    const std::string zip = path("empty.zip");
    ASSERT_TRUE(makePackage(zip, {"empty.bin="}));
    const std::string ours = destination("ours");
    {
        Decompress decompress;
        QStringList files;
        // With a filter, a match without content counts as a failure: nothing is listed and no
        // empty file stays behind. The same package without a filter extracts normally below.
        EXPECT_FALSE(decompress.Unzip(q(zip), q(ours), files, QStringLiteral("empty.bin")));
        EXPECT_EQ(decompress.errorText(), corruptedText(zip));
        EXPECT_TRUE(files.isEmpty());
        EXPECT_FALSE(exists(ours + "empty.bin"));
    }
    Decompress decompress;
    QStringList files;
    ASSERT_TRUE(decompress.Unzip(q(zip), q(ours), files));
    // size() is 0 for a missing file as well; the stat call in the next check is what proves that
    // the file is there.
    EXPECT_EQ(QFileInfo(q(ours + "empty.bin")).size(), 0);
    expectExecutableByAll({ours + "empty.bin"});
}

TEST_F(DecompressTest, ArchiveThatCannotBeOpenedFailsWithoutProgress)
{
    const std::string notZip = path("not.zip");
    ASSERT_TRUE(testsupport::writeFile(notZip, "this is no zip archive"));
    // Two ways to fail at opening: a file without zip structure and a path where nothing exists.
    // Both must give the same text.
    for (const std::string& zip : {notZip, path("missing.zip")}) {
        Decompress decompress;
        int emitted = 0;
        // A lambda connected without a context object runs directly in the emitting thread, so the
        // count is up to date when Unzip() returns.
        QObject::connect(&decompress, &Decompress::progress, [&](int, int) { ++emitted; });
        QStringList files;
        EXPECT_FALSE(decompress.Unzip(q(zip), q(destination("ours")), files));
        EXPECT_EQ(decompress.errorText(), corruptedText(zip));
        EXPECT_EQ(emitted, 0);
        QStringList filtered;
        EXPECT_FALSE(decompress.Unzip(q(zip), q(destination("ours")), filtered, QStringLiteral("*.xml")));
    }
}

TEST_F(DecompressTest, ProgressCountsEveryEntryAndStopEndsTheWalk)
{
    const std::string zip = path("three.zip");
    ASSERT_TRUE(makePackage(zip, {"a.txt=a", "dir/", "dir/b.txt=b"}));
    {
        Decompress decompress;
        std::vector<std::pair<int, int>> seen;
        QObject::connect(&decompress, &Decompress::progress,
                         [&](int done, int total) { seen.emplace_back(done, total); });
        QStringList files;
        ASSERT_TRUE(decompress.Unzip(q(zip), q(destination("all")), files));
        // The first signal comes before any entry is handled, then one follows each entry. The
        // folder entry counts like a file, so three entries give four signals.
        const std::vector<std::pair<int, int>> expected{{0, 3}, {1, 3}, {2, 3}, {3, 3}};
        EXPECT_EQ(seen, expected);
    }
    Decompress decompress;
    QObject::connect(&decompress, &Decompress::progress, [&](int done, int) {
        // The handler runs inside Unzip(), right after the first entry. So a.txt is already
        // written and stays, the request is seen before "dir/" is created, and the call returns
        // false.
        if (done == 1)
            decompress.setStopRequest(true);
    });
    QStringList files;
    const std::string ours = destination("stopped");
    EXPECT_FALSE(decompress.Unzip(q(zip), q(ours), files));
    EXPECT_TRUE(exists(ours + "a.txt"));
    EXPECT_FALSE(exists(ours + "dir"));
    EXPECT_EQ(decompress.errorText(), corruptedText(zip));
}

TEST_F(DecompressTest, FlippedByteOfStoredEntryFailsAsUnzipTestReports)
{
    const std::string src = path("src");
    std::string content = binaryContent(6000, 5);
    ASSERT_TRUE(writeTreeFile(src, "fw/main.bin", content));
    ASSERT_TRUE(writeTreeFile(src, "a.txt", "fine\n"));
    const std::string zip = path("stored.zip");
    // "-0" stores the data uncompressed, so the search below can find the file's bytes in the
    // archive as they are.
    ASSERT_TRUE(zipFolder(src, zip, {"-0"}));

    std::string bytes;
    ASSERT_TRUE(testsupport::readFile(zip, &bytes));
    const size_t at = bytes.find(content);
    ASSERT_NE(at, std::string::npos) << "stored data appears as it is";
    // Flips a single bit in the middle of the data. Length and headers stay as they were, so the
    // archive still opens and only the CRC can reveal the change.
    bytes[at + 3000] = static_cast<char>(bytes[at + 3000] ^ 0x01);
    ASSERT_TRUE(testsupport::writeFile(zip, bytes));

    // Confirms with an independent tool that the edit caused a CRC error and not some other
    // damage, before our own result is judged.
    const auto check = runProcess({"unzip", "-t", zip});
    EXPECT_NE(check.exitCode, 0);
    EXPECT_NE(check.out.find("bad CRC"), std::string::npos) << check.out;

    const std::string ours = destination("ours");
    Decompress decompress;
    QStringList files;
    EXPECT_FALSE(decompress.Unzip(q(zip), q(ours), files));
    EXPECT_EQ(decompress.errorText(), corruptedText(zip));
    EXPECT_FALSE(exists(ours + "fw/main.bin")) << "no corrupt file left as if extracted";

    // The filtered variant is tried with a fresh object on the same folder, so neither the error
    // text nor the file list can come from the first call.
    Decompress single;
    QStringList one;
    EXPECT_FALSE(single.Unzip(q(zip), q(ours), one, QStringLiteral("fw/main.bin")));
    EXPECT_EQ(single.errorText(), corruptedText(zip));
    EXPECT_TRUE(one.isEmpty());
    EXPECT_FALSE(exists(ours + "fw/main.bin"));
}

// A package of more entries than any update package holds is refused before anything is written
// or any progress is reported, in both variants; a package of as many as the limit unpacks.
TEST_F(DecompressTest, PackageOfTooManyEntriesIsRefusedBeforeAnythingIsWritten)
{
    const std::string zip = path("many.zip");
    // 4096 empty entries plus the contents list make 4097, one more than allowed. The package for
    // the accepted case below has 4095 + 1 = 4096.
    ASSERT_TRUE(makePackage(zip, {"--empty", "4096", "updater_contents.xml=<UPDATER/>"}));
    for (bool filtered : {false, true}) {
        const std::string ours = destination(filtered ? "one" : "all");
        Decompress decompress;
        int emitted = 0;
        QObject::connect(&decompress, &Decompress::progress, [&](int, int) { ++emitted; });
        QStringList files;
        EXPECT_FALSE(filtered ? decompress.Unzip(q(zip), q(ours), files, QStringLiteral("updater_contents*.xml"))
                              : decompress.Unzip(q(zip), q(ours), files));
        EXPECT_EQ(decompress.errorText(),
                  QStringLiteral("Failed to extract.\nThe file %1 holds more than 4096 entries.").arg(q(zip)));
        EXPECT_EQ(emitted, 0);
        EXPECT_TRUE(files.isEmpty());
        // Also rules out created folders, which a check for files alone would miss.
        EXPECT_TRUE(std::filesystem::is_empty(ours)) << (filtered ? "filtered" : "full");
    }

    const std::string limit = path("limit.zip");
    ASSERT_TRUE(makePackage(limit, {"--empty", "4095", "updater_contents.xml=<UPDATER/>"}));
    QStringList files;
    Decompress decompress;
    ASSERT_TRUE(decompress.Unzip(q(limit), q(destination("limit")), files)) << decompress.errorText().toStdString();
    // Each entry, empty ones included, must appear in the list, which proves that the package
    // really sits on the limit.
    EXPECT_EQ(files.size(), 4096);
}

// Packages whose declared sizes do not fit a destination with 4 MiB free: refused with the sizes
// before a byte is written (folders of entries met before the filter's match are made as ever).
// The filtered variant needs room for its one entry only.
struct TooLargePackage {
    const char* name;
    std::vector<std::string> package; // make_package.py arguments; "@zerosN" stands for N MiB of zeros
    // The total as the error text prints it, with two decimals and a binary unit.
    const char* needs;
    // True when fw/main.bin alone fits into the 4 MiB, so that the filtered variant succeeds where
    // the full one is refused.
    bool filteredFits;
};

void PrintTo(const TooLargePackage& item, std::ostream* out)
{
    *out << item.name;
}

// The second row declares 0xFFFFFFF0 = 4294967280 bytes, 16 short of 4 GiB, which two decimals
// round to "4.00 GiB". In the third, 3 * 2 MiB exceed the 4 MiB free while a single 2 MiB entry
// does not.
const TooLargePackage kTooLarge[] = {
    // 16 KiB holding 16 MiB of zeros, honestly declared.
    {"DeflatedZeros", {"fw/main.bin=@zeros16"}, "16.00 MiB", false},
    // One byte that claims nearly 4 GiB.
    {"DeclaredBeyondItsData", {"--declare", "fw/main.bin=0xFFFFFFF0", "a.txt=a", "fw/main.bin=x"}, "4.00 GiB", false},
    // Each entry fits alone, all three together do not.
    {"ThreeThatFitOneByOne", {"a.bin=@zeros2", "b.bin=@zeros2", "fw/main.bin=@zeros2"}, "6.00 MiB", true},
};

// Takes WithParamInterface rather than TestWithParam because DecompressTest already derives from
// Test, and a second Test base would be ambiguous.
class TooLargePackageTest : public DecompressTest, public ::testing::WithParamInterface<TooLargePackage> {};

TEST_P(TooLargePackageTest, IsRefusedForTheFreeSpace)
{
    std::vector<std::string> arguments = GetParam().package;
    for (std::string& argument : arguments) {
        // For "fw/main.bin=@zeros16", at is the index of "=". Skipping 2 characters gives the file
        // name "zeros16", skipping 7 gives "16", and 16 << 20 is 16777216 bytes. The argument then
        // becomes "fw/main.bin=@" and the full path of that file. Rows that repeat "@zeros2"
        // rewrite the same file with the same content.
        const size_t at = argument.find("=@zeros");
        if (at == std::string::npos)
            continue;
        const std::string zeros = path(argument.substr(at + 2));
        ASSERT_TRUE(testsupport::writeFile(zeros, std::string(std::stoul(argument.substr(at + 7)) << 20, '\0')));
        argument = argument.substr(0, at + 2) + zeros;
    }
    const std::string zip = path("package.zip");
    ASSERT_TRUE(makePackage(zip, arguments));
    // The archive itself would fit easily, so a refusal can only come from the declared sizes.
    ASSERT_LT(std::filesystem::file_size(zip), 1u << 20);
    const std::string small = destination("small");
    for (bool filtered : {false, true}) {
        // The lambda returns its findings as one string, "verdict|error text|number of files", and
        // the checks are made on that report afterwards. The files are counted inside the lambda,
        // while the small file system is in use.
        const testsupport::SmallFileSystemRun run = testsupport::runOnSmallFileSystem(path("small"), 4u << 20, [&]() {
            Decompress decompress;
            QStringList files;
            const bool ok = filtered ? decompress.Unzip(q(zip), q(small), files, QStringLiteral("fw/main.bin"))
                                     : decompress.Unzip(q(zip), q(small), files);
            return std::string(ok ? "extracted" : "refused") + "|" + decompress.errorText().toStdString() + "|" +
                   std::to_string(regularFiles(small).size());
        });
        // Must come before the check of finished: where the small file system cannot be set up,
        // the case is skipped, not failed.
        if (!run.setUp)
            GTEST_SKIP() << "no mount namespace for a small file system";
        ASSERT_TRUE(run.finished) << run.report;
        // This arg() overload replaces all three markers in one pass, so a "%" sequence inside a
        // path is not taken for another marker. The closing "|0" demands that no file was written.
        const std::string refused = QStringLiteral("refused|Not enough free space to extract.\nThe file %1 needs %2, "
                                                   "but %3 has only 4.00 MiB free.|0")
                                        .arg(q(zip), QString::fromLatin1(GetParam().needs), q(small))
                                        .toStdString();
        // The success report has an empty error text and exactly one file, the entry asked for.
        EXPECT_EQ(run.report, filtered && GetParam().filteredFits ? "extracted||1" : refused)
            << (filtered ? "filtered" : "full");
    }
}

INSTANTIATE_TEST_SUITE_P(Packages, TooLargePackageTest, ::testing::ValuesIn(kTooLarge),
                         [](const ::testing::TestParamInfo<TooLargePackage>& testInfo) {
                             return std::string(testInfo.param.name);
                         });

// An entry that holds more than it declares yields only what it declares: no byte past it is
// written (the file size limit would refuse it), and the entry is refused as damaged.
TEST_F(DecompressTest, EntryHoldingMoreThanItDeclaresIsRefused)
{
    const std::string zeros = path("zeros");
    ASSERT_TRUE(testsupport::writeFile(zeros, std::string(1u << 20, '\0')));
    const std::string zip = path("liar.zip");
    // The entry holds 1 MiB of zeros but declares 1000 bytes, and the limit set below is the same
    // 1000, so a single byte beyond the declared size would already exceed it.
    ASSERT_TRUE(makePackage(zip, {"--declare", "fw/main.bin=1000", "fw/main.bin=@" + zeros}));
    for (bool filtered : {false, true}) {
        const std::string ours = destination(filtered ? "one" : "all");
        Decompress decompress;
        QStringList files;
        bool ok = true;
        {
            // Lives in its own block so that it ends right after Unzip(), before the checks and
            // the next round run.
            const testsupport::FileSizeLimit limit(1000);
            // Without the limit in force, a write past the declared size could go unnoticed.
            ASSERT_TRUE(limit.isSet());
            ok = filtered ? decompress.Unzip(q(zip), q(ours), files, QStringLiteral("fw/main.bin"))
                          : decompress.Unzip(q(zip), q(ours), files);
        }
        EXPECT_FALSE(ok);
        EXPECT_EQ(decompress.errorText(), corruptedText(zip));
        EXPECT_FALSE(exists(ours + "fw/main.bin"));
    }
}

// A stored entry whose declared size is one byte more than its data, with one byte flipped: the
// zip library checks the CRC only after every declared byte was read, so it reports nothing. An
// entry counts as intact only with its declared size read and its CRC matching.
TEST_F(DecompressTest, StoredEntryWithWrongDeclaredSizeFails)
{
    const std::string content = binaryContent(5000, 7);
    const std::string src = path("fw.bin");
    ASSERT_TRUE(testsupport::writeFile(src, content));
    const std::string zip = path("damaged.zip");
    ASSERT_TRUE(makePackage(zip, {"--stored", "--damage", "fw/main.bin", "a.txt=fine", "fw/main.bin=@" + src}));

    // testzip() returns the name of the first bad entry, or None when all are intact, so the
    // output also shows that a.txt is undamaged.
    const auto tested = runProcess(
        {testsupport::python3(), "-c", "import sys, zipfile\nprint(zipfile.ZipFile(sys.argv[1]).testzip())", zip});
    EXPECT_EQ(tested.out, "fw/main.bin\n") << "python3's zipfile finds the entry bad: " << tested.err;

    for (bool filtered : {false, true}) {
        const std::string ours = destination(filtered ? "one" : "all");
        Decompress decompress;
        QStringList files;
        EXPECT_FALSE(filtered ? decompress.Unzip(q(zip), q(ours), files, QStringLiteral("fw/main.bin"))
                              : decompress.Unzip(q(zip), q(ours), files));
        EXPECT_EQ(decompress.errorText(), corruptedText(zip));
        EXPECT_FALSE(exists(ours + "fw/main.bin")) << "no partial file stays";
    }
}

// Two entries whose names decode to the same path (Shift-JIS names without the UTF-8 flag both
// become replacement characters, or the same name twice): the second fails the extraction
// instead of silently replacing what the first one wrote.
class SamePathTest : public DecompressTest, public ::testing::WithParamInterface<std::vector<std::string>> {};

TEST_P(SamePathTest, SecondEntryFailsAndTheFirstStays)
{
    const std::string zip = path("same.zip");
    ASSERT_TRUE(makePackage(zip, GetParam()));
    const std::string ours = destination("ours");
    Decompress decompress;
    QStringList files;
    EXPECT_FALSE(decompress.Unzip(q(zip), q(ours), files));
    EXPECT_EQ(decompress.errorText(), corruptedText(zip));
    std::vector<std::string> written = regularFiles(ours);
    // Exactly one file, holding "one": the second entry neither replaced the first nor landed
    // under a different name.
    ASSERT_EQ(written.size(), 1u);
    EXPECT_EQ(testsupport::fileContent(written[0]), "one");
}

// The last two rows spell the path differently, "d/./a.txt" and "d//a.txt", so comparing entry
// names as text would not find the clash; both still lead to the file d/a.txt.
INSTANTIATE_TEST_SUITE_P(Names, SamePathTest,
                         ::testing::Values(std::vector<std::string>{"--sjis", "\u30e3.txt=one", "\u30e5.txt=two"},
                                           std::vector<std::string>{"a.txt=one", "a.txt=two"},
                                           std::vector<std::string>{"d/a.txt=one", "d/./a.txt=two"},
                                           std::vector<std::string>{"d/a.txt=one", "d//a.txt=two"}));

// A destination that already holds symbolic links: no entry passes through them.
TEST_F(DecompressTest, EntriesNeverPassThroughALink)
{
    const std::string zip = path("links.zip");
    // One entry for each way to meet a link: a file whose own path is a link, a file below a
    // linked folder, and a folder entry that is itself a link.
    ASSERT_TRUE(makePackage(zip, {"victim=from the package", "lnk/evil.txt=from the package", "lnk2/"}));
    const std::string outside = path("outside");
    std::filesystem::create_directories(outside);
    ASSERT_TRUE(testsupport::writeFile(outside + "/victim.txt", "keep"));
    const std::string ours = destination("ours");
    ASSERT_EQ(symlink((outside + "/victim.txt").c_str(), (ours + "victim").c_str()), 0);
    ASSERT_EQ(symlink(outside.c_str(), (ours + "lnk").c_str()), 0);
    ASSERT_EQ(symlink(outside.c_str(), (ours + "lnk2").c_str()), 0);

    // The empty string stands for the unfiltered call, which *filter detects by its first
    // character. The other two aim the filtered variant directly at an entry behind a link.
    for (const char* filter : {"", "victim", "lnk/evil.txt"}) {
        Decompress decompress;
        QStringList files;
        EXPECT_FALSE(*filter ? decompress.Unzip(q(zip), q(ours), files, QString::fromLatin1(filter))
                             : decompress.Unzip(q(zip), q(ours), files))
            << filter;
        EXPECT_FALSE(decompress.errorText().isEmpty());
    }
    EXPECT_EQ(testsupport::fileContent(outside + "/victim.txt"), "keep");
    EXPECT_FALSE(exists(outside + "/evil.txt"));
    // is_symlink() looks at the link itself: the entry must not have replaced it with a regular
    // file either.
    EXPECT_TRUE(std::filesystem::is_symlink(ours + "victim"));
    // Entries beside the links are written as ever.
    Decompress decompress;
    QStringList files;
    // The same destination is used again with its links still in place, so their mere presence
    // must not make extraction fail.
    const std::string zip2 = path("beside.zip");
    ASSERT_TRUE(makePackage(zip2, {"beside.txt=fine"}));
    EXPECT_TRUE(decompress.Unzip(q(zip2), q(ours), files));
    EXPECT_EQ(testsupport::fileContent(ours + "beside.txt"), "fine");
}

TEST_F(DecompressTest, NameLengthLimit)
{
    // Components of 100 bytes keep every folder within the file system's name limit.
    auto nameOfLength = [](size_t length) {
        std::string name;
        // Adds 101-byte pieces while more than 101 bytes are missing, so the last component keeps
        // 1 to 101 bytes and the name cannot end in "/". For 511, five pieces make 505 and six "f"
        // follow; for 512 it is seven.
        while (name.size() + 101 < length)
            name += std::string(100, 'd') + "/";
        return name + std::string(length - name.size(), 'f');
    };
    // The two sides of the limit: a name of 511 bytes is accepted, 512 is refused. Only the entry
    // name is counted, not the destination in front of it.
    for (const auto& [length, accepted] : {std::pair<size_t, bool>{511, true}, {512, false}}) {
        const std::string name = nameOfLength(length);
        ASSERT_EQ(name.size(), length);
        const std::string zip = path("long" + std::to_string(length) + ".zip");
        ASSERT_TRUE(makePackage(zip, {name + "=x"}));
        const std::string ours = destination("long" + std::to_string(length));
        Decompress decompress;
        QStringList files;
        EXPECT_EQ(decompress.Unzip(q(zip), q(ours), files), accepted) << length;
        EXPECT_EQ(exists(ours + name), accepted) << length;
    }
}

TEST_F(DecompressTest, Utf8FolderEndingInLeadByteValueIsAFolder)
{
    // The last byte of "ッ" (E3 83 83) lies in the Shift-JIS lead-byte range.
    const std::string folder = "\xE3\x83\x87\xE3\x83\xBC\xE3\x82\xBF\xE3\x83\x83";
    const std::string zip = path("utf8.zip");
    // Taking 0x83 for the first half of a two-byte character would swallow the "/" after it. The
    // folder entry would then look like a file, and f.txt would lose its separator.
    ASSERT_TRUE(makePackage(zip, {folder + "/", folder + "/f.txt=f"}));
    const std::string ours = destination("ours");
    Decompress decompress;
    QStringList files;
    ASSERT_TRUE(decompress.Unzip(q(zip), q(ours), files)) << decompress.errorText().toStdString();
    EXPECT_TRUE(std::filesystem::is_directory(ours + folder));
    EXPECT_TRUE(std::filesystem::is_regular_file(ours + folder + "/f.txt"));
}

// Entries that would leave the destination folder.
class ZipSlipTest : public DecompressTest, public ::testing::WithParamInterface<std::string> {};

TEST_P(ZipSlipTest, EntryIsRefusedAndNothingLandsOutside)
{
    const std::string zip = path("slip.zip");
    // A harmless entry stands in front, so the refusal has to come from the second name and not
    // from the package as a whole.
    std::vector<std::string> entries{"ok.txt=fine", GetParam() + "=owned"};
    if (GetParam().find('\\') != std::string::npos)
        entries.insert(entries.begin(), "--dos");
    ASSERT_TRUE(makePackage(zip, entries));
    const std::string box = path("box");
    // Two levels below box, so that the relative names, which climb at most two levels out of the
    // destination, would still land inside box, where the walk below finds them.
    const std::string ours = destination("box/a/dest");

    for (bool filtered : {false, true}) {
        Decompress decompress;
        QStringList files;
        const bool result = filtered ? decompress.Unzip(q(zip), q(ours), files, QStringLiteral("evil.txt"))
                                     : decompress.Unzip(q(zip), q(ours), files);
        EXPECT_FALSE(result) << GetParam();
        EXPECT_EQ(decompress.errorText(), corruptedText(zip));
    }
    for (const auto& entry : std::filesystem::recursive_directory_iterator(box)) {
        const std::string found = entry.path().string();
        // A path passes if it lies below ours or is one of the folders leading to it. For box/a,
        // ours begins with "box/a/"; a file box/a/evil.txt meets neither condition.
        EXPECT_EQ(found.rfind(ours, 0) == 0 || ours.rfind(found + "/", 0) == 0, true) << "written outside: " << found;
        // Applies inside the destination too: a refused name must not be cleaned up and written
        // there instead.
        EXPECT_EQ(found.find("evil"), std::string::npos) << found;
    }
    EXPECT_FALSE(exists("/evil.txt"));
    EXPECT_FALSE(exists(tmp.path() + "/evil.txt"));
}

// The names cover climbing at once, climbing after first descending, an absolute path and both
// kinds of separator. The last two name the parent folder itself, with and without the closing
// slash.
INSTANTIATE_TEST_SUITE_P(Names, ZipSlipTest,
                         ::testing::Values("../evil.txt", "../../evil.txt", "a/../../evil.txt", "a/../../../evil.txt",
                                           "a/b/../../../evil.txt", "/tmp/evil.txt", "..\\evil.txt",
                                           "a\\..\\..\\evil.txt", "..", "../"));

TEST_F(DecompressTest, FolderCreationStaysBelowBase)
{
    const std::string base = destination("base");
    // Creates what stands before the last "/" and treats the rest as a file name, so x/y/z appears
    // but "file" does not.
    EXPECT_TRUE(Decompress::CreateDirectoryReflex(q(base), QStringLiteral("x/y/z/file")));
    EXPECT_TRUE(Decompress::IsDirExist(q(base + "x/y/z")));
    EXPECT_FALSE(Decompress::IsDirExist(q(base + "x/y/z/file")));
    EXPECT_FALSE(Decompress::CreateDirectoryReflex(q(base), QStringLiteral("../up/file")));
    // Goes down into x before climbing out, so looking for ".." at the start alone would miss it.
    // Both refused paths lead to "up" beside base, which is checked next.
    EXPECT_FALSE(Decompress::CreateDirectoryReflex(q(base), QStringLiteral("x/../../up/")));
    EXPECT_FALSE(exists(path("up")));
}

} // namespace
