/*
 * Checks the whole container: reading and writing files, adding, finding and removing blocks, and
 * loading block data on demand. Inputs are built as raw bytes, or as an archive that already has
 * its top and end blocks, and the results are compared with file contents, block offsets and the
 * progress an observer records. Several tests fix what must hold when things go wrong: a stopped
 * or failed save leaves the old file alone, and the system's error number is kept apart from
 * damaged data.
 */
#include "FileCache/fcache_FileAccessor.h"
#include "FileCache/fcache_MBDF.h"
#include "FileCache/fcache_MBDFFileBlock.h"

#include "FileCacheTestUtil.h"
#include "TempDir.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

using namespace FILECACHE;
using fctest::Bytes;

namespace {

// A tag of 12 bytes leaves the other 12 of the 24 for a sub-tag, which the search test needs.
class SubtaggedBlock : public MBDFAbstractBlock {
public:
    static const char* tagText() { return "#SUB"; }
    u32 blockTagLength() const override { return 12; }
};

// The caller owns the result. The checks use EXPECT because gtest's ASSERT macros return without a
// value and so cannot be used in a function that returns one.
MBDF* newArchive()
{
    MBDF* mbdf = new MBDF(MBDF::KIND_ARCHIVE);
    const u8 uuid[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    EXPECT_EQ(0u, mbdf->initialize("Archive", "RACK", 5u, uuid, 16));
    return mbdf;
}

TEST(MBDFContainer, TopAndEndOnlyReportsByBytes)
{
    testsupport::TempDir dir;
    // The smallest complete container: 84 bytes of top block and 36 of end block, 120 in all.
    const Bytes bytes = fctest::rawTop() + fctest::rawEnd();
    fctest::writeBytes(dir.file("x.mbdf"), bytes);
    MBDF mbdf(MBDF::KIND_ARCHIVE);
    fctest::RecordingObserver observer;
    ASSERT_EQ(0u, mbdf.readAll(dir.file("x.mbdf").c_str(), true, nullptr, &observer));
    EXPECT_EQ(0u, mbdf.blockNum());
    EXPECT_EQ((std::vector<std::string>{"Reading top block...", "Reading data blocks...", "Reading end block...",
                                        "Finished."}),
              observer.texts());
    // Reading measures progress in bytes, so the last report has both values equal to the file
    // size. Writing counts blocks instead.
    EXPECT_EQ(bytes.size(), observer.reports.back().current);
    EXPECT_EQ(bytes.size(), observer.reports.back().total);
    EXPECT_EQ("RACK", mbdf.productName());
    EXPECT_EQ(bytes.size(), mbdf.size());
}

TEST(MBDFContainer, MissingEndFailsAfterTheLastBlock)
{
    testsupport::TempDir dir;
    fctest::writeBytes(dir.file("x.mbdf"), fctest::rawTop() + fctest::rawBlock("#DATA", "", "o", "d", 24));
    MBDF mbdf(MBDF::KIND_ARCHIVE);
    fctest::RecordingObserver observer;
    EXPECT_EQ(FILECACHE::FCACHE_E_INVALID_DATA, mbdf.readAll(dir.file("x.mbdf").c_str(), true, nullptr, &observer));
    // The block read before the failure is kept, so a failed read does not leave the container
    // empty.
    EXPECT_EQ(1u, mbdf.blockNum());
    ASSERT_EQ(1u, observer.errors.size());
    // For errors the observer receives the status in the field that otherwise holds the progress.
    EXPECT_EQ(FILECACHE::FCACHE_E_INVALID_DATA, observer.errors[0].current);
    EXPECT_EQ(FILECACHE::FCACHE_E_INVALID_DATA, mbdf.readAll(dir.file("x.mbdf").c_str(), true, nullptr, nullptr));
}

TEST(MBDFContainer, UnknownBlocksRoundTripAndTrailingBytesAreIgnored)
{
    testsupport::TempDir dir;
    // The reserved bytes are set so that the comparison shows they survive a block type no factory
    // is registered for here. The junk after the end block must not reach the output.
    const Bytes body =
        fctest::rawTop() + fctest::rawBlock("#ODD ONE", "", "opt", "payload", 24, -1, "RSVD") + fctest::rawEnd();
    fctest::writeBytes(dir.file("in.mbdf"), body + "trailing junk");
    MBDF mbdf(MBDF::KIND_ARCHIVE);
    ASSERT_EQ(0u, mbdf.readAll(dir.file("in.mbdf").c_str(), true, nullptr, nullptr));
    ASSERT_EQ(1u, mbdf.blockNum());
    ASSERT_EQ(0u, mbdf.writeAll(dir.file("out.mbdf").c_str(), nullptr, nullptr));
    EXPECT_EQ(body, fctest::readBytes(dir.file("out.mbdf")));
}

TEST(MBDFContainer, WriteReportsByBlocks)
{
    testsupport::TempDir dir;
    std::unique_ptr<MBDF> mbdf(newArchive());
    SubtaggedBlock block;
    block.setBlockTag("#SUB");
    // The same object may be added repeatedly; each call makes an entry of its own.
    for (int i = 0; i < 3; ++i)
        ASSERT_EQ(0u, mbdf->addBlock(MBDF::m_BLOCKINDEX_TAIL, block));
    fctest::RecordingObserver observer;
    ASSERT_EQ(0u, mbdf->writeAll(dir.file("w.mbdf").c_str(), nullptr, &observer));
    // Top, three blocks and end make a total of 5, and the reports run from 0 to 5, which makes
    // six.
    ASSERT_EQ(6u, observer.reports.size());
    for (u32 i = 0; i < 6; ++i) {
        EXPECT_EQ(i, observer.reports[i].current);
        EXPECT_EQ(5u, observer.reports[i].total);
    }
    EXPECT_EQ("Finshed.", observer.reports.back().text);
}

TEST(MBDFContainer, AddFindAndOffsets)
{
    std::unique_ptr<MBDF> mbdf(newArchive());
    SubtaggedBlock a;
    a.setBlockTag("#SUB");
    EXPECT_EQ(FCACHE_OK, a.setBlockSubTag("first"));
    SubtaggedBlock b;
    b.setBlockTag("#SUB");
    EXPECT_EQ(FCACHE_OK, b.setBlockSubTag("second"));
    EXPECT_EQ(FCACHE_OK, b.setOption("12345", 5));
    // The second insertion at 0 pushes the first block back, and an index past the end appends, so
    // the order becomes b, a, a.
    ASSERT_EQ(0u, mbdf->addBlock(0, a));
    ASSERT_EQ(0u, mbdf->addBlock(0, b));
    ASSERT_EQ(0u, mbdf->addBlock(99, a));
    EXPECT_EQ("second", mbdf->block(mbdf->blockIt(0)).blockSubTag());
    EXPECT_EQ(mbdf->blockIt(0), mbdf->find<SubtaggedBlock>(mbdf->begin(), nullptr));
    EXPECT_EQ(mbdf->blockIt(1), mbdf->find<SubtaggedBlock>(mbdf->begin(), "first"));
    EXPECT_EQ(mbdf->end(), mbdf->find<SubtaggedBlock>(mbdf->begin(), "none"));
    // Asking for a block as a type it does not have gives null, while asking for the block at the
    // end gives the null block, so the caller need not test for a missing reference.
    EXPECT_EQ(nullptr, mbdf->blockPtr<MBDFFileBlock>(mbdf->blockIt(0)));
    EXPECT_TRUE(mbdf->block(mbdf->end()).isNull());
    // The top block takes 84 bytes; the block before index 1 takes a 36-byte header and 5 option
    // bytes padded to 8, so 44.
    EXPECT_EQ(84u + 44u, mbdf->offset(mbdf->blockIt(1)));
    EXPECT_EQ(FILECACHE::FCACHE_E_FAILURE, mbdf->removeBlock(mbdf->end()));
    EXPECT_EQ(0u, mbdf->removeBlock(mbdf->blockIt(0)));
    EXPECT_EQ(2u, mbdf->blockNum());
}

TEST(MBDFContainer, NothingWrittenWithoutEndBlock)
{
    testsupport::TempDir dir;
    MBDF mbdf(MBDF::KIND_ARCHIVE);
    // The container was never initialised. It must be refused before the target is opened,
    // otherwise an empty file would be left behind.
    EXPECT_EQ(FILECACHE::FCACHE_E_FAILURE, mbdf.writeAll(dir.file("n.mbdf").c_str(), nullptr, nullptr));
    EXPECT_FALSE(fctest::exists(dir.file("n.mbdf")));
}

// Saving replaces the old file only once the new one is complete.
TEST(MBDFContainer, StoppedWriteKeepsTheOldFile)
{
    testsupport::TempDir dir;
    const std::string path = dir.file("keep.mbdf");
    fctest::writeBytes(path, "previous contents");
    chmod(path.c_str(), 0640);
    std::unique_ptr<MBDF> mbdf(newArchive());
    volatile bool stop = true;
    fctest::RecordingObserver observer;
    // Stopping is not an error and returns 0, so a caller can only tell it from a finished save by
    // the flag or the observer's last text.
    EXPECT_EQ(0u, mbdf->writeAll(path.c_str(), &stop, &observer));
    EXPECT_EQ("Aborted.", observer.reports.back().text);
    EXPECT_EQ("previous contents", fctest::readBytes(path));
    stop = false;
    ASSERT_EQ(0u, mbdf->writeAll(path.c_str(), &stop, nullptr));
    // The new file takes over the mode of the one it replaces.
    EXPECT_EQ(0640u, fctest::modeOf(path));
    EXPECT_EQ(mbdf->size(), fctest::readBytes(path).size());
}

TEST(MBDFContainer, FailedWriteKeepsTheOldFileAndLinksStay)
{
    testsupport::TempDir dir;
    const std::string real = dir.file("real.mbdf");
    const std::string link = dir.file("link.mbdf");
    fctest::writeBytes(real, "old");
    ASSERT_EQ(0, symlink("real.mbdf", link.c_str()));
    std::unique_ptr<MBDF> mbdf(newArchive());
    MBDFFileBlock lazy;
    fctest::writeBytes(dir.file("gone.txt"), "x");
    ASSERT_EQ(0u, lazy.initialize(nullptr, false, dir.path().c_str(), "gone.txt", false, MBDFFileBlock::LEVEL_DEFAULT,
                                  0, nullptr));
    ASSERT_EQ(0u, mbdf->addBlock(MBDF::m_BLOCKINDEX_TAIL, lazy));
    // The block reads its file only when it is written, so removing the file now makes the save
    // fail after the container has been put together.
    unlink(dir.file("gone.txt").c_str());
    EXPECT_EQ(FILECACHE::FCACHE_E_FILE, mbdf->writeAll(link.c_str(), nullptr, nullptr));
    EXPECT_EQ("old", fctest::readBytes(real));

    // Without the block whose file is gone, the same save succeeds.
    EXPECT_EQ(FCACHE_OK, mbdf->removeBlock(mbdf->begin()));
    ASSERT_EQ(0u, mbdf->writeAll(link.c_str(), nullptr, nullptr));
    struct stat st;
    ASSERT_EQ(0, lstat(link.c_str(), &st));
    // The new contents must land in the file the link points to; replacing the path itself would
    // turn the link into a plain file.
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    EXPECT_EQ(mbdf->size(), fctest::readBytes(real).size());
}

TEST(MBDFContainer, FileSystemFailuresKeepTheSystemsReason)
{
    testsupport::TempDir dir;
    std::unique_ptr<MBDF> mbdf(newArchive());
    ASSERT_EQ(0, mkdir(dir.file("folder").c_str(), 0755));
    // A missing parent folder gives ENOENT, and a folder in place of the target gives EISDIR. The
    // successful save that follows must clear the number again.
    EXPECT_EQ(FILECACHE::FCACHE_E_FILE, mbdf->writeAll(dir.file("gone/x.mbdf").c_str(), nullptr, nullptr));
    EXPECT_EQ(ENOENT, mbdf->systemError());
    EXPECT_EQ(FILECACHE::FCACHE_E_FILE, mbdf->writeAll(dir.file("folder").c_str(), nullptr, nullptr));
    EXPECT_EQ(EISDIR, mbdf->systemError());
    ASSERT_EQ(0u, mbdf->writeAll(dir.file("x.mbdf").c_str(), nullptr, nullptr));
    EXPECT_EQ(0, mbdf->systemError());

    MBDF read(MBDF::KIND_ARCHIVE);
    EXPECT_EQ(FILECACHE::FCACHE_E_FILE, read.readAll(dir.file("missing.mbdf").c_str(), true, nullptr, nullptr));
    EXPECT_EQ(ENOENT, read.systemError());
    // Damaged bytes are no failure of the system.
    fctest::writeBytes(dir.file("cut.mbdf"), fctest::rawTop().substr(0, 20));
    EXPECT_EQ(FILECACHE::FCACHE_E_INVALID_DATA, read.readAll(dir.file("cut.mbdf").c_str(), true, nullptr, nullptr));
    // The earlier ENOENT must not linger: 20 bytes are too few for a 36-byte header, which is a
    // fault of the data and not of the system.
    EXPECT_EQ(0, read.systemError());
    ASSERT_EQ(0u, read.readAll(dir.file("x.mbdf").c_str(), true, nullptr, nullptr));
    EXPECT_EQ(0, read.systemError());
}

TEST(MBDFContainer, CachesBlocksLater)
{
    testsupport::TempDir dir;
    fctest::writeBytes(dir.file("c.mbdf"),
                       fctest::rawTop() + fctest::rawBlock("#D", "", "", "data", 24) + fctest::rawEnd());
    MBDF mbdf(MBDF::KIND_ARCHIVE);
    // Read without data, so the block knows its sizes but holds no bytes until cacheBlock fetches
    // them.
    ASSERT_EQ(0u, mbdf.readAll(dir.file("c.mbdf").c_str(), false, nullptr, nullptr));
    EXPECT_FALSE(mbdf.isDataCached());
    ASSERT_EQ(0u, mbdf.cacheBlock(mbdf.begin(), nullptr));
    EXPECT_TRUE(mbdf.isDataCached());
    EXPECT_EQ(Bytes("data"), Bytes(reinterpret_cast<const char*>(mbdf.block(mbdf.begin()).data()), 4));
    EXPECT_EQ(0u, mbdf.uncacheBlock(mbdf.begin()));
    EXPECT_EQ(FILECACHE::FCACHE_E_FAILURE, mbdf.uncacheBlock(mbdf.end()));
    FileAccessor accessor;
    EXPECT_EQ(FILECACHE::FCACHE_E_BAD_ARGUMENT, mbdf.blockAccessor(nullptr, mbdf.begin()));
    ASSERT_EQ(0u, mbdf.blockAccessor(&accessor, mbdf.begin()));
    // The accessor stands at the start of the block's header, right after the 84-byte top block,
    // not at its data.
    EXPECT_EQ(84u, accessor.tell());
}

TEST(MBDFContainer, StopBeforeReadingEmptiesAndReportsAborted)
{
    testsupport::TempDir dir;
    fctest::writeBytes(dir.file("s.mbdf"), fctest::rawTop() + fctest::rawEnd());
    MBDF mbdf(MBDF::KIND_ARCHIVE);
    // Loaded once first, so that the stopped read below has contents to throw away.
    ASSERT_EQ(0u, mbdf.readAll(dir.file("s.mbdf").c_str(), true, nullptr, nullptr));
    volatile bool stop = true;
    fctest::RecordingObserver observer;
    // A stop before reading returns 0 with a single report, yet the container is no longer valid;
    // the status alone does not say that anything was loaded.
    EXPECT_EQ(0u, mbdf.readAll(dir.file("s.mbdf").c_str(), true, &stop, &observer));
    EXPECT_EQ((std::vector<std::string>{"Aborted."}), observer.texts());
    EXPECT_FALSE(mbdf.isValid());
}

TEST(MBDFUuid, MakesAndComparesUuids)
{
    // Larger than a UUID and filled with a marker, to show that the 4 bytes after the 16 are set
    // to zero.
    u8 buffer[20];
    std::memset(buffer, 0xEE, sizeof(buffer));
    EXPECT_EQ(0, file_getUuid(buffer, 20));
    // The high half of byte 6 holds the UUID version; 4 means a random one.
    EXPECT_EQ(0x40, buffer[6] & 0xF0);
    for (int i = 16; i < 20; ++i)
        EXPECT_EQ(0, buffer[i]);
    u8 other[16];
    std::memcpy(other, buffer, 16);
    bool same = false;
    file_compareData(buffer, other, 16, &same);
    EXPECT_TRUE(same);
    // Only the lowest bit of the last byte changes, so a comparison that stops early would miss
    // it.
    other[15] ^= 1;
    file_compareData(buffer, other, 16, &same);
    EXPECT_FALSE(same);
}

} // namespace
