/*
 * Tests file and firmware blocks on real files in a temporary folder, then the FileAccessor calls
 * for opening, removing and dating files. The fixture writes a 5000-byte file and an empty folder;
 * a test fills a block from one of them, checks its option bytes and data, and often exports it to
 * compare the result with the source. Tests that need a stored block pass it through roundTrip,
 * after which its bytes must be cached or streamed before use. Data is XORed with a one-byte mask
 * before it is compressed, so reading it back inflates first and unmasks second.
 */
#include "FileCache/fcache_FileAccessor.h"
#include "FileCache/fcache_MBDF.h"
#include "FileCache/fcache_MBDFFileBlock.h"
#include "FileCache/fcache_MBDFFirmwareBlock.h"
#include "FileCache/fcache_StreamHandle.h"

#include "FileCacheTestUtil.h"
#include "TempDir.h"

#include <gtest/gtest.h>

#include <memory>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

using namespace FILECACHE;
using fctest::Bytes;

namespace {

// gtest builds a new fixture object for each test, so a test may grow contents, rewrite hello or
// change modes without touching the others.
struct FileBlockFixture : public ::testing::Test {
    testsupport::TempDir dir;
    Bytes contents;

    void SetUp() override
    {
        // 37 is odd, so each run of 256 bytes holds every byte value once, zero included. Whatever
        // mask a test picks, some bytes turn into zero when scrambled, which would expose code
        // that treats the data as text.
        for (int i = 0; i < 5000; ++i)
            contents += static_cast<char>((i * 37) & 0xFF);
        fctest::writeBytes(dir.file("hello"), contents);
        mkdir(dir.file("folder").c_str(), 0755);
    }

    // Writes one container holding block and reads it back without data.
    template <typename T>
    std::unique_ptr<MBDF> roundTrip(const T& block)
    {
        std::unique_ptr<MBDF> out(new MBDF(MBDF::KIND_ARCHIVE));
        const u8 uuid[16] = {1};
        // EXPECT is used here because ASSERT leaves the function with a plain return, which does
        // not compile in one that returns a value.
        EXPECT_EQ(0u, out->initialize("Archive", "R", 1u, uuid, 16));
        EXPECT_EQ(0u, out->addBlock(MBDF::m_BLOCKINDEX_TAIL, block));
        EXPECT_EQ(0u, out->writeAll(dir.file("a.mbdf").c_str(), nullptr, nullptr));
        // Both block types are named before readAll parses the container, since callers go on to
        // ask blockPtr for one of them by type.
        MBDFFileBlock::useThisBlock();
        MBDFFirmwareBlock::useThisBlock();
        std::unique_ptr<MBDF> in(new MBDF(MBDF::KIND_ARCHIVE));
        EXPECT_EQ(0u, in->readAll(dir.file("a.mbdf").c_str(), false, nullptr, nullptr));
        // Ownership passes to the caller. blockPtr hands out raw pointers, so each test keeps the
        // container in a local for as long as it uses a block from it.
        return in;
    }
};

// XOR with the same mask is its own inverse, so this helper both scrambles and unscrambles: 'h' is
// 0x68, 0x68 ^ 0x21 gives 0x49, and 0x49 ^ 0x21 gives 0x68 again.
Bytes unscrambled(const Bytes& in, u8 mask)
{
    Bytes out = in;
    for (char& c : out)
        c = static_cast<char>(c ^ mask);
    return out;
}

TEST_F(FileBlockFixture, OptionLayoutAndScrambledName)
{
    MBDFFileBlock block;
    ASSERT_EQ(0u, block.initialize(nullptr, false, dir.path().c_str(), "hello", true, MBDFFileBlock::LEVEL_STORED, 0x21,
                                   nullptr));
    // The 13 bytes are 8 fixed ones and the 5 letters of the name, with no terminator. Asking for
    // the padded size rounds 13 up to the next multiple of four, 16.
    EXPECT_EQ(13u, block.optionSize());
    EXPECT_EQ(16u, block.optionSize(true));
    const Bytes option(reinterpret_cast<const char*>(block.option()), 13);
    // The length is passed because the expected bytes start with a zero. The second byte matches
    // the 5 letters of the name and the fourth is the mask itself; bytes 4 to 7 are not checked.
    EXPECT_EQ(Bytes("\x00\x05\x00\x21", 4), option.substr(0, 4));
    EXPECT_EQ(unscrambled("hello", 0x21), option.substr(8));
    EXPECT_EQ("hello", block.fileName());
    EXPECT_EQ(unscrambled(contents, 0x21), Bytes(reinterpret_cast<const char*>(block.data()), contents.size()));
}

// XOR with zero changes nothing, so a stored block with mask 0 must hold the file byte for byte
// and at its full length.
TEST_F(FileBlockFixture, MaskZeroStoredKeepsTheBytes)
{
    MBDFFileBlock block;
    ASSERT_EQ(0u, block.initialize(nullptr, false, dir.path().c_str(), "hello", true, MBDFFileBlock::LEVEL_STORED, 0,
                                   nullptr));
    EXPECT_EQ(contents, Bytes(reinterpret_cast<const char*>(block.data()), block.dataSize()));
    EXPECT_FALSE(block.isCompressed());
}

TEST_F(FileBlockFixture, CompressedDataInflatesToTheScrambledFile)
{
    MBDFFileBlock block;
    ASSERT_EQ(0u, block.initialize(nullptr, false, dir.path().c_str(), "hello", true, MBDFFileBlock::LEVEL_BEST, 0x77,
                                   nullptr));
    EXPECT_TRUE(block.isCompressed());
    Bytes inflated(contents.size(), '\0');
    // Goes in as the room in the output and comes back as the number of bytes inflated.
    uLongf size = static_cast<uLongf>(inflated.size());
    ASSERT_EQ(Z_OK, uncompress(reinterpret_cast<Bytef*>(&inflated[0]), &size, block.data(),
                               static_cast<uLong>(block.dataSize())));
    // The inflated bytes are still scrambled, which fixes the order of the two steps: mask first,
    // then compress. exportFile below has to undo both.
    EXPECT_EQ(contents, unscrambled(inflated, 0x77));
    ASSERT_EQ(0u, block.exportFile(dir.file("out").c_str()));
    EXPECT_EQ(contents, fctest::readBytes(dir.file("out/hello")));
}

TEST_F(FileBlockFixture, FolderFlagsAndMistakes)
{
    chmod(dir.file("folder").c_str(), 0555);
    MBDFFileBlock block;
    ASSERT_EQ(
        0u, block.initialize(nullptr, true, dir.path().c_str(), "folder", true, MBDFFileBlock::LEVEL_BEST, 0, nullptr));
    // The attribute is taken from the folder's mode, 0555, and export must give the new folder
    // that same mode.
    EXPECT_EQ(0x85u, block.attribute());
    EXPECT_EQ(0u, block.dataSize());
    ASSERT_EQ(0u, block.exportFile(dir.file("out").c_str()));
    EXPECT_EQ(0555u, fctest::modeOf(dir.file("out/folder")));
    // Gives the owner write permission on both folders again; without it an ordinary process could
    // not add or remove entries in them.
    chmod(dir.file("out/folder").c_str(), 0755);
    chmod(dir.file("folder").c_str(), 0755);

    // The second argument must agree with what is on disk: a folder announced as a file is
    // refused. The same block object is used for each mistake and still initializes properly
    // afterwards.
    EXPECT_EQ(FILECACHE::FCACHE_E_FILE, block.initialize(nullptr, false, dir.path().c_str(), "folder", true,
                                                         MBDFFileBlock::LEVEL_STORED, 0, nullptr));
    EXPECT_EQ(FILECACHE::FCACHE_E_BAD_ARGUMENT,
              block.initialize(nullptr, false, dir.path().c_str(), "hello", true,
                               static_cast<MBDFFileBlock::CompressionLevel>(11), 0, nullptr));
    EXPECT_EQ(FILECACHE::FCACHE_E_FILE, block.initialize(nullptr, false, dir.path().c_str(), "absent", true,
                                                         MBDFFileBlock::LEVEL_STORED, 0, nullptr));
    ASSERT_EQ(0u, block.initialize(nullptr, false, dir.path().c_str(), "hello", true, MBDFFileBlock::LEVEL_STORED, 0,
                                   nullptr));
    const u64 before = block.dataSize();
    // A file block takes its data from its file, so setData is refused and must leave the size as
    // it was.
    EXPECT_EQ(FILECACHE::FCACHE_E_FAILURE, block.setData("x", 1));
    EXPECT_EQ(before, block.dataSize());
}

TEST_F(FileBlockFixture, EmptyFileGetsItsAttributes)
{
    fctest::writeBytes(dir.file("empty"), "");
    chmod(dir.file("empty").c_str(), 0555);
    MBDFFileBlock block;
    ASSERT_EQ(0u, block.initialize(nullptr, false, dir.path().c_str(), "empty", true, MBDFFileBlock::LEVEL_DEFAULT, 9,
                                   nullptr));
    // Zero bytes, although a compressing level was asked for: even an empty zlib stream has a
    // header, so none was stored. Export must still make the file and set its mode.
    EXPECT_EQ(0u, block.dataSize());
    ASSERT_EQ(0u, block.exportFile(dir.file("out").c_str()));
    EXPECT_EQ(Bytes(), fctest::readBytes(dir.file("out/empty")));
    EXPECT_EQ(0555u, fctest::modeOf(dir.file("out/empty")));
}

// With caching off, initialize notes the size but the bytes are fetched by writeAll. The file
// grows from 5000 to 5005 bytes in between, and the container must hold all 5005.
TEST_F(FileBlockFixture, LazyBlockStoresTheSourceAsItIsWhenWritten)
{
    MBDFFileBlock lazy;
    ASSERT_EQ(0u, lazy.initialize(nullptr, false, dir.path().c_str(), "hello", false, MBDFFileBlock::LEVEL_STORED, 0x10,
                                  nullptr));
    EXPECT_EQ(contents.size(), lazy.dataSize());
    contents += "grown";
    fctest::writeBytes(dir.file("hello"), contents);
    auto in = roundTrip(lazy);
    MBDFFileBlock* read = in->blockPtr<MBDFFileBlock>(in->begin());
    ASSERT_NE(nullptr, read);
    EXPECT_EQ(contents.size(), read->dataSize());
    // The block was read without data, so export fails until cacheBlock has loaded it. The pointer
    // taken earlier sees the loaded data.
    EXPECT_EQ(FILECACHE::FCACHE_E_NOT_CACHED, read->exportFile(dir.file("out").c_str()));
    ASSERT_EQ(0u, in->cacheBlock(in->begin(), nullptr));
    ASSERT_EQ(0u, read->exportFile(dir.file("out").c_str()));
    // The second export meets the file left by the first and must replace it.
    ASSERT_EQ(0u, read->exportFile(dir.file("out").c_str()));
    EXPECT_EQ(contents, fctest::readBytes(dir.file("out/hello")));
}

TEST_F(FileBlockFixture, StreamsTenBytesAtATime)
{
    MBDFFileBlock lazy;
    ASSERT_EQ(0u, lazy.initialize(nullptr, false, dir.path().c_str(), "hello", false, MBDFFileBlock::LEVEL_DEFAULT,
                                  0x99, nullptr));
    auto in = roundTrip(lazy);
    MBDFFileBlock* read = in->blockPtr<MBDFFileBlock>(in->begin());
    ASSERT_NE(nullptr, read);
    FileAccessor archive;
    ASSERT_EQ(0u, in->blockAccessor(&archive, in->begin()));
    StreamHandle* handle = nullptr;
    ASSERT_EQ(0u, read->streamOpenFile(&handle, archive));
    // The handle is already set, so opening again is refused, and the open stream stays usable for
    // the reads below.
    EXPECT_EQ(FILECACHE::FCACHE_E_BAD_ARGUMENT, read->streamOpenFile(&handle, archive));
    Bytes got;
    char piece[10];
    u32 n = 10;
    // A piece shorter than 10 bytes ends the loop. 5000 divides evenly, so 500 full pieces are
    // followed by one read that yields nothing.
    while (n == 10) {
        n = 0;
        // Tests for failure and not for zero, since a short read may report a non-zero status that
        // is no error, as FileAccessor::read does with 1 further down.
        ASSERT_FALSE(klib_failed(read->streamReadFile(piece, &n, 10, archive, handle)));
        got.append(piece, n);
    }
    EXPECT_EQ(contents, got);
    EXPECT_EQ(0u, read->streamCloseFile(handle, archive));
    // Closing must leave the archive at the end of this block, which is the last one, so that a
    // following read would start in the right place.
    EXPECT_EQ(in->offset(in->end()), archive.tell());
}

TEST_F(FileBlockFixture, FirmwareTextsAndTheMaskCharacter)
{
    MBDFFirmwareBlock block;
    const std::string texts[2] = {"DSP", "V1.2.3"};
    ASSERT_EQ(0u, block.initialize(nullptr, false, dir.path().c_str(), "hello", false, MBDFFileBlock::LEVEL_DEFAULT,
                                   0x7E, texts));
    // The three texts take 5, 3 and 6 bytes, and the fixed part is 11, three more than in a plain
    // file block.
    EXPECT_EQ(5u + 3u + 6u + 11u, block.optionSize());
    EXPECT_EQ("#FIRMWARE", block.blockTag());
    auto in = roundTrip(block);
    MBDFFirmwareBlock* read = in->blockPtr<MBDFFirmwareBlock>(in->begin());
    ASSERT_NE(nullptr, read);
    EXPECT_EQ("hello", read->fileName());
    EXPECT_EQ("DSP", read->target());
    EXPECT_EQ("V1.2.3", read->version());

    // '3' is the mask: the version could not be read back whole, so it is refused.
    EXPECT_EQ(FILECACHE::FCACHE_E_BAD_ARGUMENT, block.initialize(nullptr, false, dir.path().c_str(), "hello", false,
                                                                 MBDFFileBlock::LEVEL_DEFAULT, '3', texts));
    // Mask 1 is the number, not the character '1' in the version, so the missing texts are what is
    // refused here.
    EXPECT_EQ(FILECACHE::FCACHE_E_BAD_ARGUMENT, block.initialize(nullptr, false, dir.path().c_str(), "hello", false,
                                                                 MBDFFileBlock::LEVEL_DEFAULT, 1, nullptr));
    EXPECT_EQ(FILECACHE::FCACHE_E_FILE, block.initialize(nullptr, false, dir.path().c_str(), "folder", false,
                                                         MBDFFileBlock::LEVEL_DEFAULT, 1, texts));
    // A folder is accepted when announced as one, but the block then carries the plain file tag.
    ASSERT_EQ(0u, block.initialize(nullptr, true, dir.path().c_str(), "folder", false, MBDFFileBlock::LEVEL_DEFAULT, 1,
                                   texts));
    EXPECT_EQ("#FILE", block.blockTag());
}

// The last part of the path is taken as a file name and not created. Parts are made from left to
// right, so x already exists when the dots are met; the failure does not remove it.
TEST(FileBlockNames, SubDirectoriesStopAtDotDot)
{
    testsupport::TempDir dir;
    const std::string base = dir.path() + "/";
    EXPECT_EQ(0u, MBDFFileBlock::createSubDirectories(base + "a/b/c.txt"));
    EXPECT_TRUE(FileAccessor::isDir((base + "a/b").c_str()));
    EXPECT_FALSE(fctest::exists(base + "a/b/c.txt"));
    EXPECT_EQ(FILECACHE::FCACHE_E_INVALID_DATA, MBDFFileBlock::createSubDirectories(base + "x/../y/z"));
    EXPECT_TRUE(fctest::exists(base + "x"));
    EXPECT_FALSE(fctest::exists(base + "y"));
}

TEST(FileAccessorTest, OpenStateAndNames)
{
    testsupport::TempDir dir;
    fctest::writeBytes(dir.file("one"), "1");
    fctest::writeBytes(dir.file("two"), "22");
    FileAccessor file;
    char buffer[4];
    u32 got = 0;
    EXPECT_EQ(FILECACHE::FCACHE_E_INVALID_DATA, file.read(buffer, 1, &got));
    ASSERT_EQ(0u, file.open(dir.file("one").c_str(), FileAccessor::OPEN_READ));
    // A second open is refused and the first file stays open: the next read still gets the '1' of
    // the first file.
    EXPECT_EQ(FILECACHE::FCACHE_E_INVALID_DATA, file.open(dir.file("two").c_str(), FileAccessor::OPEN_READ));
    // Four bytes are asked for and one is there. The short read returns 1 and not 0, and got holds
    // the true count.
    EXPECT_EQ(1u, file.read(buffer, 4, &got));
    EXPECT_EQ(1u, got);
    EXPECT_EQ('1', buffer[0]);
    EXPECT_EQ(FCACHE_E_ACCESS_ARGUMENT, file.seek(static_cast<FileAccessor::SeekOrigin>(3), 0));
    EXPECT_EQ(0u, file.close());
    EXPECT_EQ(FILECACHE::FCACHE_E_INVALID_DATA, file.close());
    EXPECT_EQ(FCACHE_E_ACCESS_ARGUMENT, file.open(nullptr, FileAccessor::OPEN_READ));

    EXPECT_TRUE(FileAccessor::isFileNameValid("dir/sub.d/file.txt"));
    EXPECT_FALSE(FileAccessor::isFileNameValid(""));
    EXPECT_FALSE(FileAccessor::isFileNameValid("c:file"));
    EXPECT_FALSE(FileAccessor::isFileNameValid("tab\there"));
    // Sizes and error codes share one return value, so a caller has to compare with the error code
    // before using the number.
    EXPECT_EQ(FCACHE_E_ACCESS_ARGUMENT, FileAccessor::size(nullptr));
    EXPECT_EQ(2u, FileAccessor::size(dir.file("two").c_str()));
}

TEST(FileAccessorTest, RemovingALinkLeavesWhatItPointsTo)
{
    testsupport::TempDir dir;
    ASSERT_EQ(0, mkdir(dir.file("folder").c_str(), 0755));
    fctest::writeBytes(dir.file("folder/kept"), "k");
    fctest::writeBytes(dir.file("file"), "f");
    for (const char* target : {"folder", "file", "nowhere"}) {
        // Six rounds reuse one link name. symlink fails if the name exists, so each round also
        // proves that the one before removed its link.
        for (bool recursive : {true, false}) {
            ASSERT_EQ(0, symlink(target, dir.file("link").c_str()));
            EXPECT_EQ(0u, FileAccessor::remove(dir.file("link").c_str(), recursive)) << target << recursive;
            struct stat st;
            // lstat looks at the link itself; stat would fail for the dangling link even if it
            // were still there.
            EXPECT_NE(0, lstat(dir.file("link").c_str(), &st)) << target << recursive;
        }
    }
    EXPECT_EQ("k", fctest::readBytes(dir.file("folder/kept")));
    EXPECT_EQ("f", fctest::readBytes(dir.file("file")));
    EXPECT_EQ(0u, FileAccessor::remove(dir.file("folder").c_str(), true));
    EXPECT_FALSE(fctest::exists(dir.file("folder")));
}

TEST(FileAccessorTest, DateTimeIsClamped)
{
    testsupport::TempDir dir;
    fctest::writeBytes(dir.file("t"), "t");
    // Year 1999 comes back as 2000, month 0 as January and hour 24 as 0, while minute 30 is kept.
    // The result is read with stat and localtime_r, independently of dateTime.
    FileAccessor::DateTime in{1999, 0, 15, 24, 30, 10};
    ASSERT_EQ(0u, FileAccessor::setDateTime(dir.file("t").c_str(), FileAccessor::DATETIME_MODIFIED, in));
    FileAccessor::DateTime out{};
    ASSERT_EQ(0u, FileAccessor::dateTime(dir.file("t").c_str(), FileAccessor::DATETIME_MODIFIED, out, false));
    struct stat st;
    ASSERT_EQ(0, stat(dir.file("t").c_str(), &st));
    struct tm local;
    localtime_r(&st.st_mtime, &local);
    EXPECT_EQ(2000, local.tm_year + 1900);
    EXPECT_EQ(0, local.tm_mon);
    EXPECT_EQ(0, local.tm_hour);
    EXPECT_EQ(30, local.tm_min);
    EXPECT_EQ(FCACHE_E_ACCESS_ARGUMENT,
              FileAccessor::dateTime(dir.file("t").c_str(), static_cast<FileAccessor::DateTimeType>(3), out, false));
}

} // namespace
