/*
 * Checks single blocks of the container format: how they are laid out in a file, parsed from a
 * file or from memory, copied, and judged valid. A small file fixture turns hand-built bytes into
 * a block and a block back into bytes, so most tests compare against raw bytes rather than against
 * the writer itself. Later tests cover the top, end and null blocks, and the registry that maps a
 * tag to the factory for its blocks. A block needs a tag before it takes an option.
 */
#include "FileCache/fcache_FileAccessor.h"
#include "FileCache/fcache_MBDF.h"
#include "FileCache/fcache_MBDFAbstractBlock.h"
#include "FileCache/fcache_MBDFEndBlock.h"
#include "FileCache/fcache_MBDFNullBlock.h"
#include "FileCache/fcache_MBDFTopBlock.h"

#include "FileCacheTestUtil.h"
#include "TempDir.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace FILECACHE;
using fctest::Bytes;

namespace {

// A plain block with a tag of its own, as other libraries derive them.
class PlainBlock : public MBDFAbstractBlock {};

// The folder stands before the path because members are initialised in declaration order and the
// path is built from the folder.
struct BlockFile {
    testsupport::TempDir dir;
    std::string path = dir.file("blocks.bin");

    // Returns only the status of parsing; an accessor that fails to open is reported here as a
    // test failure of its own. The accessor is gone once this returns, so a block read without its
    // data cannot lean on it.
    u32 readBack(MBDFAbstractBlock& block, const Bytes& bytes, bool cacheData)
    {
        fctest::writeBytes(path, bytes);
        FileAccessor file;
        EXPECT_EQ(0u, file.open(path.c_str(), FileAccessor::OPEN_READ));
        return block.readFromFile(file, cacheData);
    }
    // The status goes out through rc so that a test can look at both it and the bytes, also when
    // writing fails. The file is closed before it is read back, so that nothing is still waiting
    // to be written.
    Bytes written(MBDFAbstractBlock& block, u32* rc)
    {
        FileAccessor file;
        EXPECT_EQ(0u, file.open(path.c_str(), FileAccessor::OPEN_CREATE_RW));
        *rc = block.writeToFile(file);
        EXPECT_EQ(FCACHE_OK, file.close());
        return fctest::readBytes(path);
    }
};

TEST(MBDFBlock, WritesHeaderOptionAndPadding)
{
    BlockFile f;
    PlainBlock block;
    ASSERT_EQ(0u, block.setBlockTag("#ABC"));
    ASSERT_EQ(0u, block.setOption("12345", 5));
    // The header takes 36 bytes: 24 of tag, 4 each for option size, data size and reserved bytes.
    // The 5 option bytes are padded to 8, which gives 44, with zeros at 41 to 43.
    EXPECT_EQ(44u, block.size());
    u32 rc = 1;
    const Bytes out = f.written(block, &rc);
    EXPECT_EQ(0u, rc);
    EXPECT_EQ(fctest::rawBlock("#ABC", "", "12345", "", 24), out);
    EXPECT_EQ(44u, out.size());
    EXPECT_EQ(Bytes(3, '\0'), out.substr(41));
}

TEST(MBDFBlock, SizeLimitAppliesOnlyToHeldBytes)
{
    BlockFile f;
    // One byte more than 0xA00000 (10 MiB). Without caching the size is only noted and the read
    // succeeds; with caching the bytes would have to be held, so it is refused. The option below
    // is exactly at the limit and passes.
    const Bytes bigData = fctest::rawBlock("#BIG", "", "", Bytes(0xA00001, 'd'), 24);
    PlainBlock block;
    EXPECT_EQ(0u, f.readBack(block, bigData, false));
    EXPECT_EQ(0xA00001u, block.dataSize());
    EXPECT_FALSE(block.isDataCached());
    EXPECT_EQ(FILECACHE::FCACHE_E_INVALID_DATA, f.readBack(block, bigData, true));

    const Bytes bigOption = fctest::rawBlock("#BIG", "", Bytes(0xA00000, 'o'), "", 24);
    EXPECT_EQ(0u, f.readBack(block, bigOption, true));
    EXPECT_EQ(0u, f.readBack(block, bigOption, false));
}

// Sizes from a file never wrap and never move the file backwards: a block that claims more bytes
// than the file holds is invalid data.
TEST(MBDFBlock, SizesPastTheEndOfTheFileAreInvalid)
{
    BlockFile f;
    PlainBlock block;
    // The two largest sizes would wrap to 0 if rounded up to a multiple of 4 in 32 bits. The
    // status value used as a size must not be taken for a returned error, and 9 is simply more
    // than the file holds.
    const Bytes cases[] = {
        fctest::rawBlock("#X", "", "", "abcd", 24, 0xFFFFFFFF),
        fctest::rawBlock("#X", "", "", "abcd", 24, 0xFFFFFFFD),
        fctest::rawBlock("#X", "", "", "abcd", 24, FILECACHE::FCACHE_E_FAILURE),
        fctest::rawBlock("#X", "", "", "abcd", 24, 9),
    };
    for (const Bytes& bytes : cases) {
        EXPECT_EQ(FILECACHE::FCACHE_E_INVALID_DATA, f.readBack(block, bytes, false));
        EXPECT_EQ(FILECACHE::FCACHE_E_INVALID_DATA, f.readBack(block, bytes, true));
    }
    Bytes hugeOption = fctest::rawBlock("#X", "", "", "", 24);
    // The option size follows the 24-byte tag. The 20-byte input after it ends before the 36-byte
    // header is complete.
    hugeOption.replace(24, 4, fctest::be32(0xFFFFFFFF));
    EXPECT_EQ(FILECACHE::FCACHE_E_INVALID_DATA, f.readBack(block, hugeOption, false));
    EXPECT_EQ(FILECACHE::FCACHE_E_INVALID_DATA, f.readBack(block, Bytes(20, 'x'), false));
}

TEST(MBDFBlock, ZeroTagReadsThenIsInvalid)
{
    BlockFile f;
    PlainBlock block;
    Bytes bytes = fctest::rawBlock("#X", "", "opt", "", 24);
    bytes[0] = '\0';
    EXPECT_EQ(FILECACHE::FCACHE_E_INVALID_DATA, f.readBack(block, bytes, true));
    // The option was read although the block is invalid, so the tag is judged after parsing and
    // not before.
    EXPECT_EQ(3u, block.optionSize());
}

TEST(MBDFBlock, ParsesFromMemory)
{
    const Bytes whole = fctest::rawBlock("#ABC", "", "12345", "", 24);
    PlainBlock block;
    u32 used = 99;
    // 40 of the 44 bytes hold the header but only 4 of the 5 option bytes. On failure the count of
    // used bytes is reset to 0 and the block stays invalid.
    EXPECT_EQ(FILECACHE::FCACHE_E_INVALID_DATA, block.initialize(whole.data(), 40, used));
    EXPECT_EQ(0u, used);
    EXPECT_FALSE(block.isValid());
    EXPECT_EQ(0u, block.initialize(whole.data(), static_cast<u32>(whole.size()), used));
    EXPECT_EQ(44u, used);
    EXPECT_EQ("#ABC", block.blockTag());
    EXPECT_EQ(FILECACHE::FCACHE_E_BAD_ARGUMENT, block.initialize(nullptr, 10, used));

    Bytes huge = fctest::rawBlock("#X", "", "", "", 24);
    // Offset 28 is the data size; the 8 bytes added after the header are far fewer than it claims.
    huge.replace(28, 4, fctest::be32(0xFFFFFFFF));
    huge += Bytes(8, '\0');
    EXPECT_EQ(FILECACHE::FCACHE_E_INVALID_DATA, block.initialize(huge.data(), static_cast<u32>(huge.size()), used));
}

TEST(MBDFBlock, OptionNeedsATag)
{
    PlainBlock block;
    EXPECT_EQ(FILECACHE::FCACHE_E_INVALID_BLOCK, block.setOption("x", 1));
    block.setBlockTag("#T");
    EXPECT_EQ(0u, block.setOption("xyz", 3));
    EXPECT_EQ(3u, block.optionSize());
    // Setting zero bytes removes the option, so the pointer becomes null too.
    EXPECT_EQ(0u, block.setOption("xyz", 0));
    EXPECT_EQ(0u, block.optionSize());
    EXPECT_EQ(nullptr, block.option());
}

TEST(MBDFBlock, SubtagRoom)
{
    PlainBlock plain;
    // A plain block's tag takes all 24 bytes, which leaves no room for a sub-tag. The top block
    // splits them into 12 and 12; its 12-character tag fills its half without a terminator, so
    // reading it must stop there and not run into the sub-tag.
    EXPECT_EQ(FILECACHE::FCACHE_E_BAD_ARGUMENT, plain.setBlockSubTag("x"));
    HLVDTopBlock top;
    top.setBlockTag("#VELKOR MBDF");
    EXPECT_EQ(0u, top.setBlockSubTag("ABCDEFGHIJKLMNO"));
    EXPECT_EQ("ABCDEFGHIJKL", top.blockSubTag());
    EXPECT_EQ("#VELKOR MBDF", top.blockTag());
}

TEST(MBDFBlock, ReservedBytesSurviveAReadAndWrite)
{
    BlockFile f;
    const Bytes bytes = fctest::rawBlock("#R", "", "o", "dd", 24, -1, "WXYZ");
    PlainBlock block;
    ASSERT_EQ(0u, f.readBack(block, bytes, true));
    u32 rc = 1;
    EXPECT_EQ(bytes, f.written(block, &rc));
    EXPECT_EQ(0u, rc);

    PlainBlock copy(block);
    EXPECT_EQ(bytes, f.written(copy, &rc));
}

TEST(MBDFBlock, ShallowCopySharesBuffersSafely)
{
    PlainBlock source;
    source.setBlockTag("#S");
    EXPECT_EQ(FCACHE_OK, source.setOption("abc", 3));
    // Declared outside the inner scope so that it outlives the block it shares its option with.
    PlainBlock shallow;
    {
        PlainBlock temporary;
        temporary.setBlockTag("#S");
        EXPECT_EQ(FCACHE_OK, temporary.setOption("shared", 6));
        EXPECT_EQ(FCACHE_OK, shallow.initialize(temporary, false));
        EXPECT_EQ(temporary.option(), shallow.option());
    }
    // The temporary is destroyed by now, so the shared buffer must live as long as any block that
    // uses it.
    EXPECT_EQ(Bytes("shared"), Bytes(reinterpret_cast<const char*>(shallow.option()), 6));
    PlainBlock deep;
    EXPECT_EQ(FCACHE_OK, deep.initialize(source, true));
    EXPECT_NE(source.option(), deep.option());
}

TEST(MBDFBlock, UncachedDataCannotBeWrittenByThePlainWriter)
{
    BlockFile f;
    PlainBlock block;
    // The block knows its data size but does not hold the bytes, so the plain writer has nothing
    // to write and fails. A block without a tag is refused for a different reason, with its own
    // status.
    ASSERT_EQ(0u, f.readBack(block, fctest::rawBlock("#D", "", "", "data", 24), false));
    u32 rc = 0;
    f.written(block, &rc);
    EXPECT_EQ(FILECACHE::FCACHE_E_FILE, rc);
    PlainBlock empty;
    f.written(empty, &rc);
    EXPECT_EQ(FILECACHE::FCACHE_E_INVALID_BLOCK, rc);
}

TEST(MBDFTopBlock, OptionLengthsThatAreValid)
{
    BlockFile f;
    HLVDTopBlock hlvd;
    MBDFTopBlock mbdf;
    EXPECT_EQ(0u, f.readBack(hlvd, fctest::rawTop("P", "x", 48), true));
    EXPECT_TRUE(hlvd.isValid());
    EXPECT_EQ(FILECACHE::FCACHE_E_INVALID_DATA, f.readBack(hlvd, fctest::rawTop("P", "x", 52), true));
    // A full option is 16 bytes each of version, name and UUID, 48 in all. With 36, version and
    // name take 32 and the remaining 4 cannot hold a UUID.
    EXPECT_EQ(0u, f.readBack(mbdf, fctest::rawTop("P", "x", 36), true));
    EXPECT_TRUE(mbdf.isValid());
    // A short option holds no UUID: the accessors do not read past it.
    EXPECT_EQ(nullptr, mbdf.uuid());
    EXPECT_NE(nullptr, mbdf.productVersion());
    EXPECT_EQ("x", mbdf.productName());
}

TEST(MBDFTopBlock, BuildsTheOption)
{
    MBDFTopBlock top;
    const u8 uuid[3] = {1, 2, 3};
    u8 version[16];
    for (int i = 0; i < 16; ++i)
        version[i] = static_cast<u8>(0xA0 + i);
    // The 3 UUID bytes are padded with zeros to 16 and the name is cut to 16 characters. A missing
    // UUID or one of 17 bytes is refused rather than padded or cut.
    ASSERT_EQ(0u, top.initialize("Archive", "A very long product name", version, uuid, 3));
    EXPECT_EQ("Archive", top.blockSubTag());
    EXPECT_EQ("A very long prod", top.productName());
    EXPECT_EQ(0, std::memcmp(top.productVersion(), version, 16));
    EXPECT_EQ(1, top.uuid()[0]);
    EXPECT_EQ(0, top.uuid()[15]);
    EXPECT_EQ(48u, top.optionSize());
    EXPECT_EQ(FILECACHE::FCACHE_E_BAD_ARGUMENT, top.initialize("Archive", "p", version, nullptr, 0));
    const u8 long17[17] = {};
    EXPECT_EQ(FILECACHE::FCACHE_E_BAD_ARGUMENT, top.initialize("Archive", "p", version, long17, 17));

    HLVDTopBlock hlvd;
    // Here the version is a 32-bit number stored with its high byte first, so the option is 4 + 16
    // + 16 = 36 bytes.
    ASSERT_EQ(0u, hlvd.initialize("Project", "p", 0x01020304u, uuid, 3));
    const u8 be[] = {1, 2, 3, 4};
    EXPECT_EQ(0, std::memcmp(hlvd.productVersion(), be, 4));
    EXPECT_EQ(36u, hlvd.optionSize());
}

TEST(MBDFEndBlock, ValidOnlyAsEndWithoutContents)
{
    MBDFEndBlock end;
    EXPECT_FALSE(end.isValid());
    EXPECT_EQ(0u, end.initialize());
    EXPECT_TRUE(end.isValid());
    EXPECT_EQ(36u, end.size());
    // Setting an option succeeds, but an end block may carry no contents, so validity is lost only
    // when it is asked for.
    EXPECT_EQ(0u, end.setOption("x", 1));
    EXPECT_FALSE(end.isValid());
}

TEST(MBDFNullBlock, DoesNothing)
{
    MBDFNullBlock& null = MBDFNullBlock::getInstance();
    EXPECT_TRUE(null.isNull());
    EXPECT_FALSE(null.isValid());
    // Starts at 5 to show that the call sets the count to 0 even though it takes in nothing.
    u32 used = 5;
    EXPECT_EQ(0u, null.initialize("abc", 3, used));
    EXPECT_EQ(0u, used);
    EXPECT_EQ(24u, null.blockTagLength());
}

class CountingFactory : public IMBDFBlockFactory {
public:
    // The nothrow form gives a null pointer instead of an exception when memory runs out.
    MBDFAbstractBlock* create() override { return new (std::nothrow) PlainBlock(); }
};

TEST(MBDFRegistry, FirstFactoryOfATagStays)
{
    // Static because the registry hands back the factory's own address, so the objects must
    // outlive this test.
    static CountingFactory first;
    static CountingFactory second;
    EXPECT_EQ(FILECACHE::FCACHE_E_FAILURE, MBDF::addFactory(nullptr, first));
    EXPECT_EQ(0u, MBDF::addFactory("#REGISTRY TEST", first));
    // A second factory for the same tag is accepted without an error but does not replace the
    // first, so the status does not tell whose factory is in use.
    EXPECT_EQ(0u, MBDF::addFactory("#REGISTRY TEST", second));
    EXPECT_EQ(&first, MBDF::findFactory("#REGISTRY TEST"));

    MBDFEndBlock::useThisBlock();
    IMBDFBlockFactory* end = MBDF::findFactory("#END");
    ASSERT_NE(nullptr, end);
    MBDFEndBlock::useThisBlock();
    EXPECT_EQ(end, MBDF::findFactory("#END"));
}

} // namespace
