// The update archive manager against archives written by an independent python3 writer: model
// checks, the unpack folder's name and place, the scan of the data folder, version texts, and
// archives whose names try to leave their folder.
#include "fwarchive/FirmUpdateUIFileManager.h"

#include "TempDir.h"
#include "TestPaths.h"
#include "TestProcess.h"
#include "RowNames.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>

#include <cstdlib>
#include <ctime>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

namespace {

// V2.01a and 4.1.2.1, 5.6.7.8, 9.10.11.12.
const char kWord0[] = "0x56020100";
// Each byte is one number, from the top: 4, 1, 2, 1. The compact text joins all four as "v4121",
// while the display text keeps the first three as "4.1.2".
const char kWord1[] = "0x04010201";
const char kWord2[] = "0x05060708";
const char kWord3[] = "0x090A0B0C";

// 2016-07-04 15:30:12 UTC.
const time_t kStamp = 1467646212;

// Gives each test its own home and archive folder below a temporary folder, and writes archives
// with a fixed modification time. The manager derives the unpack folder's name from that time and
// its place from the environment, so both are under the test's control.
class ArchiveManager : public ::testing::Test {
protected:
    void SetUp() override
    {
        home = work.file("home");
        mkdir(home.c_str(), 0755);
        mkdir(work.file("archives").c_str(), 0755);
        setenv("HOME", home.c_str(), 1);
        // Set anew for each test, because UnwritableHomeFallsBackToDocuments points it at a
        // different folder and the environment outlives the fixture.
        setenv("XDG_CONFIG_HOME", (home + "/.config").c_str(), 1);
    }
    // The zone belongs to the whole process, so it is reset here, where a test that stopped at a
    // failed ASSERT also passes.
    void TearDown() override { restoreZone(); }

    // Writes an archive with the given product and entries; its path.
    std::string makeArchive(const std::string& product, std::vector<std::string> entries,
                            const std::string& word0 = kWord0, const std::string& name = "update.bin")
    {
        const std::string path = work.file("archives/" + name);
        std::vector<std::string> argv{testsupport::python3(),
                                      testsupport::sourcePath("tests/libs/fwarchive/make_update_archive.py"),
                                      path,
                                      product,
                                      word0,
                                      kWord1,
                                      kWord2,
                                      kWord3};
        argv.insert(argv.end(), entries.begin(), entries.end());
        const testsupport::ProcessResult written = testsupport::runProcess(argv);
        EXPECT_EQ(0, written.exitCode) << written.err;
        // Without the fixed stamp the folder name would follow the clock. Archives made here share
        // one time and so one folder name; a test that needs another time must stamp the file
        // again afterwards.
        stamp(path, kStamp);
        return path;
    }

    // A name ending in "/" is a folder, and "=@64" makes a file of 64 bytes. The two files in
    // data/ are the ones the manager's scan finds by their extensions.
    static std::vector<std::string> standardEntries()
    {
        return {"data/", "data/main.BIN=@64", "data/mod.ovk=@32", "readme.txt=@3"};
    }

    static void stamp(const std::string& path, time_t when)
    {
        struct timeval times[2] = {{when, 0}, {when, 0}};
        utimes(path.c_str(), times);
    }

    static void setZone(const char* zone)
    {
        setenv("TZ", zone, 1);
        tzset();
    }
    static void restoreZone()
    {
        unsetenv("TZ");
        tzset();
    }

    // Clears both outputs first, so that after a refusal nothing from an earlier unpack can pass
    // for a result of this one.
    u32 unpack(FirmUpdateUIFileManager& manager, const std::string& path)
    {
        productName.clear();
        versions.clear();
        return manager.unpack(QString::fromStdString(path), nullptr, nullptr, productName, versions);
    }

    // Managers are locals of the test bodies, so their destructors remove the unpack folder before
    // this temporary folder goes.
    testsupport::TempDir work;
    std::string home;
    QString productName;
    QStringList versions;
};

// The type and series fields are checked after a refusal too, where the type is expected to be 0.
struct ModelCase {
    const char* product;
    u32 result;
    u32 deviceType;
    bool hSeries;
    bool lSeries;
};

void PrintTo(const ModelCase& row, std::ostream* out)
{
    *out << testsupport::rowText(row.product);
}

// Takes the parameter through WithParamInterface because ArchiveManager already derives from Test;
// TestWithParam would bring in a second Test base.
class ArchiveModel : public ArchiveManager, public ::testing::WithParamInterface<ModelCase> {};

TEST_P(ArchiveModel, IsCheckedAgainstTheModelTable)
{
    const ModelCase& c = GetParam();
    FirmUpdateUIFileManager manager;
    EXPECT_EQ(c.result, unpack(manager, makeArchive(c.product, standardEntries())));
    // No row expects 99, so the comparison shows that getFileDeviceType writes its output even
    // when the archive was refused.
    u32 type = 99;
    manager.getFileDeviceType(type);
    EXPECT_EQ(c.deviceType, type);
    EXPECT_EQ(c.hSeries, manager.isHSeries());
    EXPECT_EQ(c.lSeries, manager.isLSeries());
    EXPECT_EQ(c.result == 0, manager.checkRePushed());
}

// The letter after the dash is case-sensitive: "HlvdTarn-a" is unknown. "XlvdTarn-A" fails on the
// prefix and still reports the H series, so the series flags alone do not prove a successful
// unpack. "Hlvd" is a prefix with no model behind it.
INSTANTIATE_TEST_SUITE_P(
    Products, ArchiveModel,
    ::testing::Values(ModelCase{"HlvdTarn-A2", 0, 8, false, false}, ModelCase{"HlvdTarn-E", 0, 4, true, false},
                      ModelCase{"HlvdIlmar-A", 0, 7, false, true},
                      ModelCase{"HlvdTarn-a", FirmUpdateUIFileManager::kErrUnknownModel, 0, false, false},
                      ModelCase{"XlvdTarn-A", FirmUpdateUIFileManager::kErrNoPrefix, 0, true, false},
                      ModelCase{"Hlvd", FirmUpdateUIFileManager::kErrUnknownModel, 0, false, false}));

TEST_F(ArchiveManager, UnpacksIntoHomeAndFindsBothImages)
{
    FirmUpdateUIFileManager manager;
    ASSERT_EQ(0u, unpack(manager, makeArchive("HlvdTarn-A", standardEntries())));
    const QString folder = manager.unpackFolder();
    // Compares only the start, because the rest of the name is a local time and depends on the
    // machine's zone.
    EXPECT_TRUE(folder.startsWith(QString::fromStdString(home) + "/HlvdMBDFOut")) << folder.toStdString();
    QString image, module;
    manager.getModelFilePath(image);
    manager.getOrvikFilePath(module);
    EXPECT_EQ(folder + "/data/main.BIN", image);
    EXPECT_EQ(folder + "/data/mod.ovk", module);
    EXPECT_EQ(64u, FirmUpdateUIFileManager::getFileSize(image));
    EXPECT_EQ("HlvdTarn-A", productName);
    // One entry per version word, in the order the words stand in the archive.
    EXPECT_EQ(QStringList({"v201a", "v4121", "v5678", "v9101112"}), versions);
}

TEST_F(ArchiveManager, LowerCaseExtensionIsNoImageAndMissingImagesStillSucceed)
{
    FirmUpdateUIFileManager manager;
    ASSERT_EQ(0u, unpack(manager, makeArchive("HlvdTarn-A", {"data/", "data/main.bin=@4", "data/x=@4"})));
    QString image, module;
    manager.getModelFilePath(image);
    manager.getOrvikFilePath(module);
    // With no match the path ends at the data folder, with an empty file name. A caller must
    // therefore look at the name, as the unpack itself returned 0.
    EXPECT_TRUE(image.endsWith("/data/")) << image.toStdString();
    EXPECT_TRUE(module.endsWith("/data/")) << module.toStdString();
}

struct ZoneCase {
    const char* zone;
    const char* folder;
};

void PrintTo(const ZoneCase& row, std::ostream* out)
{
    *out << testsupport::rowText(row.zone);
}

class ArchiveZone : public ArchiveManager, public ::testing::WithParamInterface<ZoneCase> {};

TEST_P(ArchiveZone, FolderIsNamedByLocalModificationTime)
{
    setZone(GetParam().zone);
    QString name;
    // The archive has no entries, as only the file's modification time matters here. The zone must
    // be set before this call.
    FirmUpdateUIFileManager::makeFolderName(QString::fromStdString(makeArchive("HlvdTarn-A", {})), name);
    EXPECT_EQ(GetParam().folder, name);
}

// kStamp is 15:30:12 UTC. Berlin is two hours ahead in July, so the same file gives 173012 there.
INSTANTIATE_TEST_SUITE_P(Zones, ArchiveZone,
                         ::testing::Values(ZoneCase{"UTC", "HlvdMBDFOut20160704153012"},
                                           ZoneCase{"Europe/Berlin", "HlvdMBDFOut20160704173012"}));

TEST_F(ArchiveManager, YearBefore2000BecomesTheYear2000)
{
    setZone("UTC");
    const std::string path = makeArchive("HlvdTarn-A", {});
    // Stamped again because makeArchive has just set kStamp. Only the year is replaced in the
    // name: 1999-06-21 21:20:00 becomes 20000621212000.
    stamp(path, 930000000); // 1999-06-21 21:20:00 UTC
    QString name;
    FirmUpdateUIFileManager::makeFolderName(QString::fromStdString(path), name);
    EXPECT_EQ("HlvdMBDFOut20000621212000", name);
}

TEST_F(ArchiveManager, UnwritableHomeFallsBackToDocuments)
{
    // A file where home should be: nothing can be made below it, not even by root.
    rmdir(home.c_str());
    ASSERT_TRUE(testsupport::writeFile(home, "not a folder"));
    const std::string documents = work.file("docs");
    mkdir(documents.c_str(), 0755);
    mkdir(work.file("config").c_str(), 0755);
    testsupport::writeFile(work.file("config/user-dirs.dirs"), "XDG_DOCUMENTS_DIR=\"" + documents + "\"\n");
    // Qt looks up the Documents folder in user-dirs.dirs below this folder, so the variable must
    // be set before the manager asks for it.
    setenv("XDG_CONFIG_HOME", work.file("config").c_str(), 1);
    FirmUpdateUIFileManager manager;
    ASSERT_EQ(0u, unpack(manager, makeArchive("HlvdTarn-A", standardEntries())));
    EXPECT_TRUE(manager.unpackFolder().startsWith(QString::fromStdString(documents) + "/HlvdMBDFOut"))
        << manager.unpackFolder().toStdString();
}

TEST_F(ArchiveManager, SecondArchiveRemovesTheFirstFolderEvenWhenRefused)
{
    FirmUpdateUIFileManager manager;
    ASSERT_EQ(0u, unpack(manager, makeArchive("HlvdTarn-A", standardEntries())));
    const QString first = manager.unpackFolder();
    ASSERT_TRUE(QFileInfo::exists(first));
    // Both archives have the same stamp and so the same folder name. The check below works because
    // the refused second archive leaves no folder of that name behind.
    EXPECT_EQ(FirmUpdateUIFileManager::kErrNoPrefix,
              unpack(manager, makeArchive("Other", standardEntries(), kWord0, "other.bin")));
    EXPECT_FALSE(QFileInfo::exists(first));
    // The earlier success still counts: a refusal does not turn checkRePushed back to false, while
    // a manager that has only met refusals returns false.
    EXPECT_TRUE(manager.checkRePushed());
}

TEST_F(ArchiveManager, DestructorRemovesTheUnpackFolder)
{
    QString folder;
    {
        FirmUpdateUIFileManager manager;
        ASSERT_EQ(0u, unpack(manager, makeArchive("HlvdTarn-A", standardEntries())));
        folder = manager.unpackFolder();
        ASSERT_TRUE(QFileInfo::exists(folder + "/data/main.BIN"));
    }
    EXPECT_FALSE(QFileInfo::exists(folder));
}

// A link standing where the unpack folder goes is removed itself: the folder it points to keeps
// everything in it, and the archive is unpacked into a folder of its own.
TEST_F(ArchiveManager, LinkAtTheUnpackFolderIsRemovedWithoutFollowingIt)
{
    // Made before the link, because the link's name comes from the archive's modification time.
    // The unpack below works out the same name and so meets the link.
    const std::string archive = makeArchive("HlvdTarn-A", standardEntries());
    QString name;
    FirmUpdateUIFileManager::makeFolderName(QString::fromStdString(archive), name);
    const std::string target = work.file("target");
    ASSERT_EQ(0, mkdir(target.c_str(), 0755));
    ASSERT_TRUE(testsupport::writeFile(target + "/precious", "keep"));
    const std::string link = home + "/" + name.toStdString();
    ASSERT_EQ(0, symlink(target.c_str(), link.c_str()));
    {
        FirmUpdateUIFileManager manager;
        ASSERT_EQ(0u, unpack(manager, archive));
        // Proves that the link stood at the very path the manager chose; otherwise the checks
        // after it would show nothing.
        EXPECT_EQ(QString::fromStdString(link), manager.unpackFolder());
        const QFileInfo folder(manager.unpackFolder());
        EXPECT_TRUE(folder.isDir());
        EXPECT_FALSE(folder.isSymLink());
        EXPECT_TRUE(QFileInfo::exists(manager.unpackFolder() + "/data/main.BIN"));

        // Replaced by a link again before the manager goes: the link goes with it.
        ASSERT_TRUE(QDir(manager.unpackFolder()).removeRecursively());
        ASSERT_EQ(0, symlink(target.c_str(), link.c_str()));
    }
    struct stat info;
    // Uses lstat because it looks at the link itself. QFileInfo::exists follows links and would
    // report on the target folder instead.
    EXPECT_NE(0, lstat(link.c_str(), &info));
    EXPECT_EQ("keep", testsupport::fileContent(target + "/precious"));
    EXPECT_FALSE(QFileInfo::exists(QString::fromStdString(target + "/data")));
}

TEST_F(ArchiveManager, NotAnArchiveIsALoadFailure)
{
    testsupport::writeFile(work.file("archives/plain.bin"), std::string(100, 'x'));
    FirmUpdateUIFileManager manager;
    const u32 result = unpack(manager, work.file("archives/plain.bin"));
    // Either code is accepted for a file that exists but holds no archive; a missing file must
    // give kErrLoad.
    EXPECT_TRUE(result == FirmUpdateUIFileManager::kErrInvalidData || result == FirmUpdateUIFileManager::kErrLoad)
        << std::hex << result;
    EXPECT_EQ(FirmUpdateUIFileManager::kErrLoad, unpack(manager, work.file("archives/missing.bin")));
}

TEST_F(ArchiveManager, NameLeavingTheFolderIsRefusedAndWritesNothingOutside)
{
    FirmUpdateUIFileManager manager;
    // The bad name stands between good entries, so a valid image after it does not rescue the
    // archive.
    const u32 result = unpack(manager, makeArchive("HlvdTarn-A", {"data/", "../x=@5", "data/main.BIN=@4"}));
    EXPECT_TRUE(result == FirmUpdateUIFileManager::kErrNoFolder || result == FirmUpdateUIFileManager::kErrLoad)
        << std::hex << result;
    EXPECT_FALSE(manager.checkRePushed());
    // The unpack folder lies directly in home, so "../x" would land at home/x. The search covers
    // the whole temporary folder and so would also find an x written inside the unpack folder.
    const testsupport::ProcessResult found = testsupport::runProcess({"find", work.path(), "-name", "x"});
    EXPECT_EQ("", found.out);
}

// entry0 is the compact text of the first version word, and display is the same word with dots and
// a capital letter.
struct VersionCase {
    const char* word0;
    const char* entry0;
    const char* display;
    u32 dispResult;
};

void PrintTo(const VersionCase& row, std::ostream* out)
{
    *out << testsupport::rowText(row.word0) << " " << testsupport::rowText(row.entry0);
}

class ArchiveVersion : public ArchiveManager, public ::testing::WithParamInterface<VersionCase> {};

TEST_P(ArchiveVersion, GivesCompactAndDisplayTexts)
{
    FirmUpdateUIFileManager manager;
    ASSERT_EQ(0u, unpack(manager, makeArchive("HlvdTarn-B", standardEntries(), GetParam().word0)));
    EXPECT_EQ(GetParam().entry0, versions.value(0));
    QString model, fileVersion, modelText, moduleText, allText;
    bool valid = false;
    // Takes the list that unpack filled. The module text uses the second and fourth entries and
    // the full text uses all four; having all four is also what makes valid true here.
    EXPECT_EQ(GetParam().dispResult,
              manager.getVersionInfo(productName, model, versions, fileVersion, modelText, moduleText, allText, valid));
    EXPECT_TRUE(valid);
    EXPECT_EQ("Tarn-B", model);
    EXPECT_EQ(GetParam().entry0, fileVersion);
    EXPECT_EQ(GetParam().display, modelText);
    EXPECT_EQ("4.1.2  ,   9.10.11", moduleText);
    EXPECT_EQ(QString(GetParam().display) + "  ,   4.1.2  ,   5.6.7  ,   9.10.11", allText);
}

// The top byte is the letter's character code, 0x56 for V and 0x52 for R. Two numbers follow, the
// second shown with two digits, and the last byte counts letters from a. So 0x52010A01 gives R, 1,
// 10 and b: "R1.10b", or "r110b" in compact form.
INSTANTIATE_TEST_SUITE_P(Words, ArchiveVersion,
                         ::testing::Values(VersionCase{"0x56020100", "v201a", "V2.01a", 0},
                                           VersionCase{"0x52010A01", "r110b", "R1.10b", 0}));

TEST_F(ArchiveManager, InvalidRackVersionWordIsRefusedWithNothingAppended)
{
    FirmUpdateUIFileManager manager;
    // Differs from kWord0 only in its top byte, 0x41, so that byte alone causes the refusal. The
    // other three words are valid, yet none of their texts is added either.
    EXPECT_EQ(FirmUpdateUIFileManager::kErrBadVersion,
              unpack(manager, makeArchive("HlvdTarn-A", standardEntries(), "0x41020100")));
    EXPECT_TRUE(versions.isEmpty());
    EXPECT_FALSE(manager.checkRePushed());
}

// Needs no fixture, as nothing is unpacked and the paths below are only split as text.
TEST(ArchiveManagerState, StartsEmptyAndKeepsFewVersionsUntouched)
{
    FirmUpdateUIFileManager manager;
    u32 type = 5;
    EXPECT_EQ(KLIB_E_FAIL, manager.getFileDeviceType(type));
    // The output is overwritten with 0 although the call fails, so a caller cannot keep an old
    // type in the variable.
    EXPECT_EQ(0u, type);
    QString model, fileVersion = "kept", a, b, c;
    bool valid = false;
    // Three entries are too few for the version texts: the model is still filled in and the result
    // is 0, so only valid tells the caller that the texts were not set.
    EXPECT_EQ(0u, manager.getVersionInfo("HlvdTarn-C", model, {"v1", "v2", "v3"}, fileVersion, a, b, c, valid));
    EXPECT_EQ("Tarn-C", model);
    EXPECT_EQ("kept", fileVersion);
    EXPECT_FALSE(valid);
    // Takes the model name without the "Hlvd" prefix. A null name gives a different error from an
    // unknown one.
    EXPECT_EQ(0u, manager.setFileDeviceType("Strom-A"));
    EXPECT_EQ(FirmUpdateUIFileManager::kErrUnknownModel, manager.setFileDeviceType("Strom-a"));
    EXPECT_EQ(KLIB_E_FAIL, manager.setFileDeviceType(nullptr));
    QString folder, name;
    FirmUpdateUIFileManager::getFileInfo("/a/b/c.bin", folder, name);
    EXPECT_EQ("/a/b", folder);
    EXPECT_EQ("c.bin", name);
    // With no slash to split at, both outputs get the whole text, so the folder result is then not
    // a folder.
    FirmUpdateUIFileManager::getFileInfo("plain", folder, name);
    EXPECT_EQ("plain", folder);
    EXPECT_EQ("plain", name);
}

} // namespace
