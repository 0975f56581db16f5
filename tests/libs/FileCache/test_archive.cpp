/*
 * Packs small folders into archives inside a temporary folder, loads them with a second
 * ArchiveFile and compares listing, unpacking, single extraction and handle reads with what went
 * in. The packing side runs initialize with the source folder, then addAllChildren or addItem to
 * fill the list, then pack; the reading side runs load before unpack, extract or fopen.
 * Parameterised suites add hand-built images, and the tests check both the status code and what is
 * left on disk. Where an item is refused, unpack answers with the general FCACHE_E_FAILURE, while
 * extract gives a more specific code such as FCACHE_E_INVALID_DATA.
 */
#include "FileCache/fcache_ArchiveFile.h"

#include "FifoUnblocker.h"
#include "FileCacheTestUtil.h"
#include "HookRecorder.h"
#include "TempDir.h"
#include "RowNames.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

using namespace FILECACHE;
using fctest::Bytes;

namespace {

// Gives the tests a source tree of three items: a.txt, the folder sub and sub/b.txt. That is where
// the expected count of 3 comes from in the tests below.
struct ArchiveFixture : public ::testing::Test {
    // Must stay the first member: the initialisers of source and target call work.file(), and
    // members are initialised in the order of their declaration.
    testsupport::TempDir work;
    std::string source = work.file("src");
    // Only the path is made here. SetUp does not create the folder, so a test can tell from its
    // existence whether unpacking wrote something.
    std::string target = work.file("dst");

    void SetUp() override
    {
        mkdir(source.c_str(), 0755);
        mkdir((source + "/sub").c_str(), 0755);
        fctest::writeBytes(source + "/a.txt", "alpha\n");
        fctest::writeBytes(source + "/sub/b.txt", std::string(3000, 'b'));
    }

    std::vector<std::string> names(const AbstractArchiveFile& archive)
    {
        std::vector<std::string> out;
        // The slash marks folders, so a test can tell the folder "sub/" from a file called "sub".
        for (const auto& item : archive)
            out.push_back(item.name + (item.directory ? "/" : ""));
        return out;
    }

    // Packs the whole source tree into work, beside src and not inside it, so the archive cannot
    // become one of its own items. The result of pack is returned for the caller to assert, since
    // a failed ASSERT in a helper would not stop the test.
    u32 packAll(const char* name = "a.mbdf", MBDFFileBlock::CompressionLevel level = MBDFFileBlock::LEVEL_DEFAULT)
    {
        ArchiveFile packer(MBDF::KIND_ARCHIVE);
        packer.initialize(source.c_str());
        EXPECT_EQ(FCACHE_OK, packer.addAllChildren());
        return packer.pack(work.path().c_str(), name, "RACK", 7u, level, 0x42, nullptr, nullptr);
    }
};

TEST_F(ArchiveFixture, ListsFoldersBeforeTheirContents)
{
    ArchiveFile archive(MBDF::KIND_ARCHIVE);
    archive.initialize(source.c_str());
    EXPECT_EQ(0u, archive.addAllChildren());
    auto listed = names(archive);
    ASSERT_EQ(3u, listed.size());
    const auto sub = std::find(listed.begin(), listed.end(), "sub/");
    const auto inside = std::find(listed.begin(), listed.end(), "sub/b.txt");
    ASSERT_NE(listed.end(), sub);
    ASSERT_NE(listed.end(), inside);
    // Both are iterators into the same vector, so this compares positions in the list.
    EXPECT_LT(sub, inside);
    EXPECT_NE(listed.end(), std::find(listed.begin(), listed.end(), "a.txt"));

    // Adding a listed item again, or the parent folder, succeeds but adds nothing: the count stays
    // 3. A name that does not exist is an error and leaves a log line.
    EXPECT_EQ(0u, archive.addItem("a.txt", nullptr));
    EXPECT_EQ(0u, archive.addItem("..", nullptr));
    EXPECT_EQ(3u, archive.fileNum());
    testsupport::HookRecorder hooks;
    EXPECT_EQ(FILECACHE::FCACHE_E_FAILURE, archive.addItem("missing", nullptr));
    EXPECT_FALSE(hooks.texts(KLIB_CFG_HOOK_DEVICELOG).empty());
    EXPECT_EQ(0u, archive.removeItem("a.txt"));
    // The first removal took the item off the list, so the second finds nothing and fails.
    EXPECT_EQ(FILECACHE::FCACHE_E_FAILURE, archive.removeItem("a.txt"));
}

TEST_F(ArchiveFixture, SymbolicLinksAreNotFollowed)
{
    // One link leads back to the source folder, so following it would descend without end; the
    // other names a file outside the tree. Both are left out with a log line, and addAllChildren
    // still reports success.
    ASSERT_EQ(0, symlink(source.c_str(), (source + "/sub/loop").c_str()));
    ASSERT_EQ(0, symlink("/etc/hostname", (source + "/host").c_str()));
    testsupport::HookRecorder hooks;
    ArchiveFile archive(MBDF::KIND_ARCHIVE);
    archive.initialize(source.c_str());
    EXPECT_EQ(FCACHE_OK, archive.addAllChildren());
    EXPECT_EQ(3u, archive.fileNum());
    const auto logged = hooks.texts(KLIB_CFG_HOOK_DEVICELOG);
    EXPECT_EQ(2, std::count_if(logged.begin(), logged.end(),
                               [](const std::string& t) { return t.find("symbolic link") != std::string::npos; }));
}

// Only regular files and folders are packed: a FIFO would make the pack wait for a writer for
// ever (and leave its temporary file). It is passed over with a log line, as links are.
TEST_F(ArchiveFixture, FifoIsPassedOverWithALogLine)
{
    testsupport::FifoUnblocker fifo(source + "/sub/pipe", std::chrono::seconds(10));
    ASSERT_TRUE(fifo.made());
    testsupport::HookRecorder hooks;
    ArchiveFile packer(MBDF::KIND_ARCHIVE);
    packer.initialize(source.c_str());
    EXPECT_EQ(0u, packer.addAllChildren());
    // The walk has already passed over the pipe. Asking for it by name must behave the same way:
    // success, nothing added and a second log line, hence the count of 2 below.
    EXPECT_EQ(0u, packer.addItem("sub/pipe", nullptr));
    EXPECT_EQ(3u, packer.fileNum());
    EXPECT_EQ(
        0u, packer.pack(work.path().c_str(), "f.mbdf", "RACK", 1u, MBDFFileBlock::LEVEL_DEFAULT, 0, nullptr, nullptr));
    fifo.done();
    EXPECT_FALSE(fifo.fired()) << "packing waited on the FIFO";
    const auto logged = hooks.texts(KLIB_CFG_HOOK_DEVICELOG);
    EXPECT_EQ(2, std::count(logged.begin(), logged.end(),
                            "[W] AbstractArchiveFile::addItem - skipping what is neither a file nor a folder! "
                            "[sub/pipe]\n"));
    std::vector<std::string> left;
    for (const auto& entry : std::filesystem::directory_iterator(work.path()))
        left.push_back(entry.path().filename().string());
    // directory_iterator gives entries in no fixed order, so they are sorted before the
    // comparison.
    std::sort(left.begin(), left.end());
    EXPECT_EQ((std::vector<std::string>{"f.mbdf", "src"}), left) << "no temporary file stays";
    ArchiveFile reader(MBDF::KIND_ARCHIVE);
    ASSERT_EQ(0u, reader.load(work.path().c_str(), "f.mbdf", nullptr));
    EXPECT_EQ(3u, reader.fileNum());
}

// A file block is made from a regular file only: anything else would be opened and waited on.
TEST_F(ArchiveFixture, FileBlockRefusesAFifo)
{
    testsupport::FifoUnblocker fifo(source + "/pipe", std::chrono::seconds(10));
    ASSERT_TRUE(fifo.made());
    // The block is used directly here, without the checks of ArchiveFile::addItem, so the refusal
    // has to come from initialize itself, with import on as well as off.
    for (bool import : {false, true}) {
        MBDFFileBlock block;
        EXPECT_EQ(FILECACHE::FCACHE_E_FILE, block.initialize(nullptr, false, source.c_str(), "pipe", import,
                                                             MBDFFileBlock::LEVEL_STORED, 0, nullptr));
        EXPECT_FALSE(block.isValid());
    }
    fifo.done();
    EXPECT_FALSE(fifo.fired());
}

// The source folder has files, but without addAllChildren or addItem the list is empty. Packing
// still succeeds and gives an archive without file blocks.
TEST_F(ArchiveFixture, EmptyListWritesTopAndEndOnly)
{
    ArchiveFile packer(MBDF::KIND_ARCHIVE);
    packer.initialize(source.c_str());
    ASSERT_EQ(0u,
              packer.pack(work.path().c_str(), "e.mbdf", "RACK", 1u, MBDFFileBlock::LEVEL_STORED, 0, nullptr, nullptr));
    // A top block is a 36-byte header plus 48 option bytes, and an end block is a bare header,
    // which makes 120 bytes.
    EXPECT_EQ(36u + 48u + 36u, fctest::readBytes(work.file("e.mbdf")).size());
}

// A failure code from pack does not mean that there is no archive: the items that could be added
// are written, and the result loads.
TEST_F(ArchiveFixture, VanishedFileIsLeftOutAndReported)
{
    ArchiveFile packer(MBDF::KIND_ARCHIVE);
    packer.initialize(source.c_str());
    EXPECT_EQ(FCACHE_OK, packer.addAllChildren());
    // The file has to go after the listing and before the pack; removed earlier, it would never
    // have been listed.
    unlink((source + "/a.txt").c_str());
    testsupport::HookRecorder hooks;
    EXPECT_EQ(FILECACHE::FCACHE_E_FAILURE, packer.pack(work.path().c_str(), "v.mbdf", "RACK", 1u,
                                                       MBDFFileBlock::LEVEL_DEFAULT, 0, nullptr, nullptr));
    const auto logged = hooks.texts(KLIB_CFG_HOOK_DEVICELOG);
    EXPECT_NE(logged.end(),
              std::find(logged.begin(), logged.end(), "[E] AbstractArchiveFile::save - cannot add [a.txt] file!\n"));
    ArchiveFile reader(MBDF::KIND_ARCHIVE);
    ASSERT_EQ(0u, reader.load(work.path().c_str(), "v.mbdf", nullptr));
    // The folder sub and sub/b.txt remain of the three items.
    EXPECT_EQ(2u, reader.fileNum());
}

// One reader goes through three failed loads and then a good one, so a failed load must leave the
// object usable.
TEST_F(ArchiveFixture, LoadChecksTypeAndProduct)
{
    ASSERT_EQ(0u, packAll());
    ArchiveFile reader(MBDF::KIND_ARCHIVE);
    EXPECT_EQ(FILECACHE::FCACHE_E_FAILURE, reader.load(work.path().c_str(), "a.mbdf", "OTHER"));
    // A refused archive leaves no blocks behind in the container.
    EXPECT_EQ(0u, reader.container().blockNum());
    EXPECT_EQ(FILECACHE::FCACHE_E_FILE, reader.load(work.path().c_str(), "none.mbdf", nullptr));
    // The product is not compared when null is passed, so it is the type "Project" that makes this
    // load fail.
    fctest::writeBytes(work.file("p.mbdf"), fctest::rawTop("Project") + fctest::rawEnd());
    EXPECT_EQ(FILECACHE::FCACHE_E_FAILURE, reader.load(work.path().c_str(), "p.mbdf", nullptr));
    EXPECT_EQ(0u, reader.load(work.path().c_str(), "a.mbdf", "RACK"));
    EXPECT_EQ("Archive", reader.fileType());
    EXPECT_EQ(3u, reader.fileNum());
}

// An item is reported before it is counted as done, so current runs 0, 1, 2 with a total of 3. One
// closing report follows, with current at 3 and a null path, which makes four reports for three
// items.
TEST_F(ArchiveFixture, UnpackReportsEachBlock)
{
    ASSERT_EQ(0u, packAll());
    ArchiveFile reader(MBDF::KIND_ARCHIVE);
    reader.initialize(source.c_str());
    ASSERT_EQ(0u, reader.load(work.path().c_str(), "a.mbdf", nullptr));
    fctest::RecordingObserver observer;
    ASSERT_EQ(0u, reader.unpack(target.c_str(), nullptr, &observer));
    ASSERT_EQ(4u, observer.reports.size());
    for (u32 i = 0; i < 3; ++i) {
        EXPECT_EQ("Extracting files...", observer.reports[i].text);
        EXPECT_EQ(i, observer.reports[i].current);
        EXPECT_EQ(3u, observer.reports[i].total);
    }
    EXPECT_EQ("Finshed.", observer.reports[3].text);
    EXPECT_EQ(3u, observer.reports[3].current);
    EXPECT_EQ("(null)", observer.reports[3].path);
    EXPECT_EQ(std::string(3000, 'b'), fctest::readBytes(target + "/sub/b.txt"));
}

// The stop flag is already set when unpack starts. An abort returns 0 like a full run, so only the
// "Aborted." report tells the two apart, and the target folder is not even created.
TEST_F(ArchiveFixture, UnpackStopsBeforeTheFirstBlock)
{
    ASSERT_EQ(0u, packAll());
    ArchiveFile reader(MBDF::KIND_ARCHIVE);
    ASSERT_EQ(0u, reader.load(work.path().c_str(), "a.mbdf", nullptr));
    volatile bool stop = true;
    fctest::RecordingObserver observer;
    EXPECT_EQ(0u, reader.unpack(target.c_str(), &stop, &observer));
    ASSERT_EQ(1u, observer.reports.size());
    EXPECT_EQ("Aborted.", observer.reports[0].text);
    EXPECT_EQ(0u, observer.reports[0].current);
    EXPECT_FALSE(fctest::exists(target));
}

TEST_F(ArchiveFixture, ExtractAndReadSingleItems)
{
    ASSERT_EQ(0u, packAll());
    ArchiveFile reader(MBDF::KIND_ARCHIVE);
    ASSERT_EQ(0u, reader.load(work.path().c_str(), "a.mbdf", nullptr));
    EXPECT_EQ(FILECACHE::FCACHE_E_NOT_FOUND, reader.extract(target.c_str(), "nothing", nullptr));
    EXPECT_EQ(FILECACHE::FCACHE_E_BAD_ARGUMENT, reader.extract(target.c_str(), nullptr, nullptr));
    // The target does not exist yet and only the file is asked for, so extract has to create both
    // the target and sub on the way.
    ASSERT_EQ(0u, reader.extract(target.c_str(), "sub/b.txt", nullptr));
    EXPECT_EQ(std::string(3000, 'b'), fctest::readBytes(target + "/sub/b.txt"));

    ArchiveReadHandle* none = nullptr;
    EXPECT_EQ(FILECACHE::FCACHE_E_NOT_FOUND, reader.fopen(&none, "nothing"));
    ArchiveReadHandle* a = nullptr;
    ArchiveReadHandle* b = nullptr;
    ASSERT_EQ(0u, reader.fopen(&a, "a.txt"));
    ASSERT_EQ(0u, reader.fopen(&b, "sub/b.txt"));
    // The handle pointer must be null on entry. Here a still holds the handle opened above, and
    // refusing the call keeps that handle from being overwritten and lost.
    EXPECT_EQ(FILECACHE::FCACHE_E_BAD_ARGUMENT, reader.fopen(&a, "a.txt"));
    std::string gotA;
    std::string gotB;
    char buffer[7];
    // The reads alternate between the two handles, so each must keep its own position and stream
    // state. With 7-byte reads, a.txt (6 bytes) fits in one and b.txt (3000 bytes) in 429; the
    // remaining rounds check that reading past the end goes on giving success with 0 bytes.
    for (int round = 0; round < 1000; ++round) {
        u32 got = 0;
        EXPECT_EQ(FCACHE_OK, reader.fread(buffer, &got, sizeof(buffer), a));
        gotA.append(buffer, got);
        got = 0;
        EXPECT_EQ(FCACHE_OK, reader.fread(buffer, &got, sizeof(buffer), b));
        gotB.append(buffer, got);
    }
    EXPECT_EQ("alpha\n", gotA);
    EXPECT_EQ(std::string(3000, 'b'), gotB);

    ArchiveFile other(MBDF::KIND_ARCHIVE);
    ASSERT_EQ(0u, other.load(work.path().c_str(), "a.mbdf", nullptr));
    u32 got = 0;
    // A handle belongs to the archive object that opened it, even if another object has loaded the
    // same file. The refused fclose must leave the handle open, since its owner closes it below.
    EXPECT_EQ(FILECACHE::FCACHE_E_BAD_ARGUMENT, other.fread(buffer, &got, sizeof(buffer), a));
    EXPECT_EQ(FILECACHE::FCACHE_E_BAD_ARGUMENT, other.fclose(a));
    EXPECT_EQ(0u, reader.fclose(a));
    EXPECT_EQ(0u, reader.fclose(b));
}

// An archive image named for its case.
struct NamedArchive {
    // Only the pointer to the name is kept, so the text must outlive the row, as a string literal
    // does.
    NamedArchive(const char* name, Bytes bytes) : first(name), second(std::move(bytes)) {}
    const char* first; // the name
    Bytes second;
};

// GoogleTest finds this through the namespace of its argument, so it must stay beside
// NamedArchive. Printing the name keeps the raw archive bytes out of the test output.
void PrintTo(const NamedArchive& row, std::ostream* out)
{
    *out << row.first;
}

// An empty file reads as 0 bytes with success, however it is stored: packed at any level, or as a
// compressed item with no data at all (what importing an empty file gives).
class EmptyItem : public ::testing::TestWithParam<NamedArchive> {};

TEST_P(EmptyItem, ReadsAsNothingWithSuccess)
{
    testsupport::TempDir work;
    Bytes archive = GetParam().second;
    // An empty image in the row means that the archive is packed here, at the level the row's name
    // gives: 0 for "level0", otherwise 6. The other rows bring a finished image.
    if (archive.empty()) {
        const std::string source = work.file("src");
        mkdir(source.c_str(), 0755);
        fctest::writeBytes(source + "/empty", "");
        ArchiveFile packer(MBDF::KIND_ARCHIVE);
        packer.initialize(source.c_str());
        EXPECT_EQ(FCACHE_OK, packer.addAllChildren());
        const auto level =
            static_cast<MBDFFileBlock::CompressionLevel>(std::string(GetParam().first) == "level0" ? 0 : 6);
        ASSERT_EQ(0u, packer.pack(work.path().c_str(), "e.mbdf", "RACK", 1u, level, 0x21, nullptr, nullptr));
    } else {
        fctest::writeBytes(work.file("e.mbdf"), archive);
    }
    ArchiveFile reader(MBDF::KIND_ARCHIVE);
    ASSERT_EQ(0u, reader.load(work.path().c_str(), "e.mbdf", nullptr));
    ArchiveReadHandle* handle = nullptr;
    ASSERT_EQ(0u, reader.fopen(&handle, "empty"));
    char buffer[16];
    // Starts at a value that cannot be right, so the check fails if fread leaves the count
    // untouched.
    u32 got = 99;
    EXPECT_EQ(0u, reader.fread(buffer, &got, sizeof(buffer), handle));
    EXPECT_EQ(0u, got);
    // The end of the file must be repeatable: a second read gives success and 0 bytes again.
    EXPECT_EQ(0u, reader.fread(buffer, &got, sizeof(buffer), handle));
    EXPECT_EQ(0u, got);
    EXPECT_EQ(0u, reader.fclose(handle));
    ASSERT_EQ(0u, reader.extract(work.file("out").c_str(), "empty", nullptr));
    // readBytes also gives an empty string for a file that is not there, so existence is checked
    // separately.
    EXPECT_TRUE(fctest::exists(work.file("out/empty")));
    EXPECT_EQ("", fctest::readBytes(work.file("out/empty")));
}

INSTANTIATE_TEST_SUITE_P(
    Stored, EmptyItem,
    ::testing::Values(
        NamedArchive("level0", Bytes()), NamedArchive("level6", Bytes()),
        NamedArchive("compressed_without_data",
                     fctest::rawTop() + fctest::rawBlock("#FILE", "", fctest::fileOption("empty", 0x0C), "") +
                         fctest::rawEnd()),
        NamedArchive("stored_without_data", fctest::rawTop() +
                                                fctest::rawBlock("#FILE", "", fctest::fileOption("empty", 0), "") +
                                                fctest::rawEnd())),
    [](const ::testing::TestParamInfo<EmptyItem::ParamType>& testInfo) { return std::string(testInfo.param.first); });

// Malformed archives from outside end in status codes; nothing is written outside the target.
class MalformedArchive : public ::testing::TestWithParam<NamedArchive> {};

// The fault may be noticed by load or only when the item is written, so both paths are accepted.
// Once load has succeeded, unpack and the extraction of each listed item have to fail.
TEST_P(MalformedArchive, GivesAStatusCode)
{
    testsupport::TempDir work;
    const std::string target = work.file("out");
    fctest::writeBytes(work.file("bad.mbdf"), GetParam().second);
    ArchiveFile reader(MBDF::KIND_ARCHIVE);
    reader.initialize(target.c_str());
    const u32 loaded = reader.load(work.path().c_str(), "bad.mbdf", nullptr);
    if (loaded == 0) {
        EXPECT_EQ(FILECACHE::FCACHE_E_FAILURE, reader.unpack(target.c_str(), nullptr, nullptr));
        for (const auto& item : reader)
            EXPECT_NE(0u, reader.extract(target.c_str(), item.name.c_str(), nullptr));
    } else {
        EXPECT_TRUE(klib_failed(loaded)) << std::hex << loaded;
    }
    // The target is work/out, so both "../evil" and "x/../../evil" would end up here as work/evil.
    EXPECT_FALSE(fctest::exists(work.path() + "/evil"));
    EXPECT_FALSE(fctest::exists("/tmp/mbdf-absolute-evil"));
}

// The length is a multiple of 4, so no padding follows the data. In the "truncated" row the top
// block takes 84 bytes, the file header 36 and the padded option 12, so cutting at 150 keeps 18 of
// the 400 data bytes.
const Bytes kText(400, 't');
INSTANTIATE_TEST_SUITE_P(
    Inputs, MalformedArchive,
    ::testing::Values(
        NamedArchive("truncated", (fctest::rawTop() + fctest::rawBlock("#FILE", "", fctest::fileOption("a", 0), kText))
                                      .substr(0, 150)),
        NamedArchive("no_end", fctest::rawTop() + fctest::rawBlock("#FILE", "", fctest::fileOption("a", 0), kText)),
        NamedArchive("huge_data", fctest::rawTop() +
                                      fctest::rawBlock("#FILE", "", fctest::fileOption("a", 0), kText, 12, 0xFFFFFFFF) +
                                      fctest::rawEnd()),
        NamedArchive("dot_dot", fctest::rawTop() +
                                    fctest::rawBlock("#FILE", "", fctest::fileOption("../evil", 0), kText) +
                                    fctest::rawEnd()),
        NamedArchive("dot_dot_folder", fctest::rawTop() +
                                           fctest::rawBlock("#FILE", "", fctest::fileOption("x/../../evil", 0x84), "") +
                                           fctest::rawEnd()),
        NamedArchive("absolute",
                     fctest::rawTop() +
                         fctest::rawBlock("#FILE", "", fctest::fileOption("/tmp/mbdf-absolute-evil", 0), kText) +
                         fctest::rawEnd()),
        NamedArchive("bad_stream", fctest::rawTop() +
                                       fctest::rawBlock("#FILE", "", fctest::fileOption("c", 8),
                                                        Bytes("\x78\x9c\xff\xff\xff\xff", 6)) +
                                       fctest::rawEnd())),
    [](const ::testing::TestParamInfo<MalformedArchive::ParamType>& testInfo) {
        // The label becomes part of the test name, so the names in the rows may hold only letters,
        // digits and underscores.
        return std::string(testInfo.param.first);
    });

// A block whose name is the target folder itself ("", ".", "./") is refused like the other bad
// names: its flags never reach the target (read-only would lock the target's own contents).
struct NamedFlags {
    NamedFlags(const char* name, u32 flags) : first(name), second(flags) {}
    const char* first; // the name
    u32 second;        // the flags
};

void PrintTo(const NamedFlags& row, std::ostream* out)
{
    *out << testsupport::rowText(row.first) << " flags " << row.second;
}

class TargetItselfArchive : public ::testing::TestWithParam<NamedFlags> {};

// Checks the refusal at three entrances: unpack, extract and the block's own streamExportFile. The
// target is created beforehand with a known mode, so a change of its permissions would show.
TEST_P(TargetItselfArchive, IsRefusedBeforeAnythingIsWritten)
{
    testsupport::TempDir work;
    const std::string name = GetParam().first;
    const u32 flags = GetParam().second;
    // Bit 0x80 marks a folder, which carries no data; a file row gets four bytes that must not be
    // written anywhere.
    fctest::writeBytes(work.file("self.mbdf"), fctest::rawTop() +
                                                   fctest::rawBlock("#FILE", "", fctest::fileOption(name, flags),
                                                                    (flags & 0x80) ? "" : "data") +
                                                   fctest::rawEnd());
    const std::string target = work.file("out");
    ASSERT_EQ(0, mkdir(target.c_str(), 0755));
    ArchiveFile reader(MBDF::KIND_ARCHIVE);
    ASSERT_EQ(0u, reader.load(work.path().c_str(), "self.mbdf", nullptr));
    EXPECT_EQ(FILECACHE::FCACHE_E_FAILURE, reader.unpack(target.c_str(), nullptr, nullptr));
    EXPECT_EQ(FILECACHE::FCACHE_E_INVALID_DATA, reader.extract(target.c_str(), name.c_str(), nullptr));
    EXPECT_EQ(0755u, fctest::modeOf(target));

    const MBDFFileBlock* block = reader.container().blockPtr<MBDFFileBlock>(reader.container().begin());
    ASSERT_NE(nullptr, block);
    // blockPtr is used through a pointer to const, so the export is called on a copy. Going
    // straight to the block shows that it refuses the name itself and does not rely on ArchiveFile
    // to do so.
    MBDFFileBlock copy(*block);
    FileAccessor archive;
    ASSERT_EQ(0u, reader.container().blockAccessor(&archive, reader.container().begin()));
    EXPECT_EQ(FILECACHE::FCACHE_E_INVALID_DATA, copy.streamExportFile(target.c_str(), archive));
    EXPECT_EQ(0755u, fctest::modeOf(target));
    EXPECT_TRUE(std::filesystem::is_empty(target));
}

INSTANTIATE_TEST_SUITE_P(Names, TargetItselfArchive,
                         ::testing::Values(NamedFlags("", 0x85u), NamedFlags(".", 0x85u), NamedFlags("./", 0x85u),
                                           NamedFlags("./.", 0x87u), NamedFlags(".", 0x01u), NamedFlags("", 0x00u)),
                         [](const ::testing::TestParamInfo<TargetItselfArchive::ParamType>& testInfo) {
                             // The row's name cannot serve as a label: "" and "." are not valid in
                             // a test name, and both occur twice. The index makes the label
                             // unique, as in "0_folder" or "4_file".
                             std::string label = std::to_string(testInfo.index);
                             return label + ((testInfo.param.second & 0x80) ? "_folder" : "_file");
                         });

// A target folder that already holds symbolic links: nothing from the archive passes through
// them, neither the file a link names nor the folder a link stands for.
class LinkInTarget : public ::testing::TestWithParam<unsigned> {};

// Packs a file and a folder, then places links under the same two names in the target. The
// parameter is the compression level, so stored and compressed items are both tried.
TEST_P(LinkInTarget, ItemsNeverPassThroughALink)
{
    testsupport::TempDir work;
    const std::string source = work.file("src");
    mkdir(source.c_str(), 0755);
    mkdir((source + "/lnk").c_str(), 0755);
    fctest::writeBytes(source + "/victim", "from the archive\n");
    fctest::writeBytes(source + "/lnk/evil.txt", "from the archive\n");
    // The folder is made read-only after its file has been written and before it is packed. If its
    // permissions were applied through the link, the mode of outside would no longer be 0755.
    chmod((source + "/lnk").c_str(), 0555);
    ArchiveFile packer(MBDF::KIND_ARCHIVE);
    packer.initialize(source.c_str());
    EXPECT_EQ(FCACHE_OK, packer.addAllChildren());
    ASSERT_EQ(0u, packer.pack(work.path().c_str(), "l.mbdf", "RACK", 1u,
                              static_cast<MBDFFileBlock::CompressionLevel>(GetParam()), 0x11, nullptr, nullptr));
    // Write permission is needed again to delete evil.txt when the temporary folder is cleared.
    chmod((source + "/lnk").c_str(), 0755);

    const std::string outside = work.file("outside");
    mkdir(outside.c_str(), 0755);
    fctest::writeBytes(outside + "/victim.txt", "keep\n");
    const std::string target = work.file("out");
    mkdir(target.c_str(), 0755);
    ASSERT_EQ(0, symlink((outside + "/victim.txt").c_str(), (target + "/victim").c_str()));
    ASSERT_EQ(0, symlink(outside.c_str(), (target + "/lnk").c_str()));

    ArchiveFile reader(MBDF::KIND_ARCHIVE);
    ASSERT_EQ(0u, reader.load(work.path().c_str(), "l.mbdf", nullptr));
    EXPECT_EQ(FILECACHE::FCACHE_E_FAILURE, reader.unpack(target.c_str(), nullptr, nullptr));
    // The three names cover a file that is a link, a folder that is a link, and an ordinary file
    // below a linked folder.
    for (const char* name : {"victim", "lnk", "lnk/evil.txt"})
        EXPECT_EQ(FILECACHE::FCACHE_E_INVALID_DATA, reader.extract(target.c_str(), name, nullptr)) << name;
    ArchiveReadHandle* handle = nullptr;
    ASSERT_EQ(0u, reader.fopen(&handle, "victim")); // reading touches no folder
    EXPECT_EQ(0u, reader.fclose(handle));

    EXPECT_EQ("keep\n", fctest::readBytes(outside + "/victim.txt"));
    EXPECT_FALSE(fctest::exists(outside + "/evil.txt"));
    EXPECT_EQ(0755u, fctest::modeOf(outside));
    // fopen creates files with 0666 less the umask, so 0644 presumes the usual umask of 022.
    EXPECT_EQ(0644u, fctest::modeOf(outside + "/victim.txt"));
    struct stat info;
    // lstat looks at the link itself: it must still be a link and not have been replaced by a
    // regular file.
    ASSERT_EQ(0, lstat((target + "/victim").c_str(), &info));
    EXPECT_TRUE(S_ISLNK(info.st_mode));
}

INSTANTIATE_TEST_SUITE_P(Levels, LinkInTarget, ::testing::Values(0u, 6u));

// A stream that breaks off midway leaves no file that looks complete.
TEST(ArchiveExport, PartialFileIsRemoved)
{
    testsupport::TempDir work;
    const std::string source = work.file("src");
    mkdir(source.c_str(), 0755);
    std::string big;
    // Varied bytes keep the compressed stream from shrinking to almost nothing; it has to be
    // longer than the 200 bytes that are counted back from its end below.
    for (int i = 0; i < 200000; ++i)
        big += static_cast<char>((i * 131) ^ (i >> 3));
    fctest::writeBytes(source + "/big.bin", big);
    ArchiveFile packer(MBDF::KIND_ARCHIVE);
    packer.initialize(source.c_str());
    EXPECT_EQ(FCACHE_OK, packer.addAllChildren());
    ASSERT_EQ(0u,
              packer.pack(work.path().c_str(), "a.mbdf", "R", 1u, MBDFFileBlock::LEVEL_DEFAULT, 0, nullptr, nullptr));
    // Corrupt the deflate stream near its end.
    Bytes bytes = fctest::readBytes(work.file("a.mbdf"));
    // The end block is a bare 36-byte header, so this is its offset and also the end of the file
    // block's padded data.
    const size_t endBlock = bytes.size() - 36;
    // Changes 192 bytes of data and leaves the headers and sizes alone, so load still succeeds and
    // the damage shows only on decompression. XOR with a nonzero value is certain to alter each
    // byte.
    for (size_t i = endBlock - 200; i < endBlock - 8; ++i)
        bytes[i] = static_cast<char>(bytes[i] ^ 0x55);
    fctest::writeBytes(work.file("a.mbdf"), bytes);
    ArchiveFile reader(MBDF::KIND_ARCHIVE);
    ASSERT_EQ(0u, reader.load(work.path().c_str(), "a.mbdf", nullptr));
    fctest::RecordingObserver observer;
    EXPECT_EQ(FILECACHE::FCACHE_E_FAILURE, reader.unpack(work.file("out").c_str(), nullptr, &observer));
    // The single damaged item gives exactly one error report.
    ASSERT_EQ(1u, observer.errors.size());
    EXPECT_FALSE(fctest::exists(work.file("out/big.bin")));
    EXPECT_EQ(FILECACHE::FCACHE_E_INVALID_DATA, reader.extract(work.file("out").c_str(), "big.bin", nullptr));
    EXPECT_FALSE(fctest::exists(work.file("out/big.bin")));
}

} // namespace

// Unpacking walks the blocks once: the offset of each block comes from a running sum, not from
// adding up every block before it again (which made an archive of 80,000 empty files take 36 s).
TEST(ArchiveWalk, UnpackAndExtractStayLinearInTheNumberOfBlocks)
{
    testsupport::TempDir work;
    const std::string source = work.file("src");
    mkdir(source.c_str(), 0755);
    const u32 count = 2000;
    for (u32 i = 0; i < count; ++i)
        ASSERT_TRUE(fctest::writeBytes(source + "/e" + std::to_string(i), ""));
    ArchiveFile packer(MBDF::KIND_ARCHIVE);
    packer.initialize(source.c_str());
    EXPECT_EQ(FCACHE_OK, packer.addAllChildren());
    ASSERT_EQ(0u,
              packer.pack(work.path().c_str(), "e.mbdf", "R", 1u, MBDFFileBlock::LEVEL_STORED, 0, nullptr, nullptr));

    ArchiveFile reader(MBDF::KIND_ARCHIVE);
    ASSERT_EQ(0u, reader.load(work.path().c_str(), "e.mbdf", nullptr));
    ASSERT_EQ(count, reader.container().blockNum());
    // The counter keeps running over the life of the container, so only the difference across a
    // call is meaningful.
    const u64 before = reader.container().offsetSteps();
    ASSERT_EQ(0u, reader.unpack(work.file("out").c_str(), nullptr, nullptr));
    // One step per block allows 2000. Adding up all earlier blocks for each one would take 0 + 1 +
    // ... + 1999 = 1,999,000 steps.
    EXPECT_LE(reader.container().offsetSteps() - before, u64{count});
    EXPECT_TRUE(fctest::exists(work.file("out/e1999")));

    // Blocks follow the order in which the folder was read, so the last one need not be e1999 and
    // its name is taken from the block. It is the worst case for a search from the front.
    const std::string last =
        reader.container().blockPtr<MBDFFileBlock>(reader.container().blockIt(count - 1))->fileName();
    const u64 beforeExtract = reader.container().offsetSteps();
    ASSERT_EQ(0u, reader.extract(work.file("one").c_str(), last.c_str(), nullptr));
    EXPECT_LE(reader.container().offsetSteps() - beforeExtract, u64{count});
    EXPECT_TRUE(fctest::exists(work.file("one/" + last)));
}
