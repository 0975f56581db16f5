// Schema tags and the export header: what is written, what is read back, byte-order conversion,
// and damaged or crafted tag blocks refused without reading past them.
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "MMS/mms_CollectionTagInfo.h"
#include "MMS/mms_CommonFunction.h"
#include "MmsTestRoot.h"

using namespace MMS;
using namespace mmstest;

namespace {

// Exports the whole root, or the part at addr and ch, and returns just the bytes written. Order 0
// means host order. The check is an EXPECT because ASSERT cannot be used in a function that
// returns a value.
std::vector<u8> exportOf(TestRoot& t, u8 order, const std::vector<u32>& addr = {}, const std::vector<u32>& ch = {})
{
    std::vector<u8> image(2048);
    u32 written = 0;
    const u32 status = t.root->exportDataFast(image.data(), &written, nullptr, 2048, addr.data(), ch.data(),
                                              static_cast<u32>(addr.size()), 1, 0, 0, order, 0);
    EXPECT_FALSE(klib_failed(status));
    // The callers pass size() on as the image length, so the unused tail must go.
    image.resize(written);
    return image;
}

// Checks the header's fixed offsets: the mark at 0, a length of 88 at byte 3, and the name in
// bytes 8 to 31. The tests below rely on the tags starting at byte 88.
TEST(ExportHeader, ProjectNameAndVersionFields)
{
    TestRoot t("Backup");
    ASSERT_EQ(t.root->setDescName("abcdefghijklmnopqrstuvwxyz0123"), 0u); // 30 characters
    ASSERT_EQ(t.addPrm({}, PrmSpec("P", MMS_TYPE_UINT8)), 0u);
    ASSERT_EQ(t.root->finishBuild(0), 0u);
    std::vector<u8> image = exportOf(t, 0);
    // The name field has 24 bytes, so the 30 characters are cut to 23 and byte 31 stays zero as
    // the terminator.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(image.data() + 8)), "abcdefghijklmnopqrstuvw");
    EXPECT_EQ(image[31], 0);
    EXPECT_EQ(std::vector<u8>(image.begin() + 32, image.begin() + 44), std::vector<u8>(12, 0));
    TestRoot unnamed("Backup");
    ASSERT_EQ(unnamed.addPrm({}, PrmSpec("P", MMS_TYPE_UINT8)), 0u);
    ASSERT_EQ(unnamed.root->finishBuild(0), 0u);
    image = exportOf(unnamed, 0);
    // The name given to the constructor does not reach this field; without setDescName all 24
    // bytes are zero.
    EXPECT_EQ(std::vector<u8>(image.begin() + 8, image.begin() + 32), std::vector<u8>(24, 0));
    EXPECT_EQ(std::string(image.begin(), image.begin() + 3), "MMS");
    EXPECT_EQ(image[3], 88);
}

// A small tree with values whose bytes differ from each other, such as 0x1234, so that a swapped
// byte shows.
class SchemaRoot : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_EQ(t.addPrm({}, PrmSpec("Bits", MMS_TYPE_BIT, 3)), 0u);
        ASSERT_EQ(t.addPrm({}, PrmSpec("Word", MMS_TYPE_UINT16)), 0u);
        ASSERT_EQ(t.addCollection({}, "Sub", 2, &sub), 0u);
        ASSERT_EQ(t.addPrm({sub}, PrmSpec("Long", MMS_TYPE_INT32, 2)), 0u);
        ASSERT_EQ(t.addPrm({sub}, PrmSpec("Text", MMS_TYPE_STRING).withMax(5u)), 0u);
        ASSERT_EQ(t.root->finishBuild(0), 0u);
        // These addresses are the positions in which SetUp adds the parameters: Bits is 0 and Word
        // is 1. Adding one before them shifts both.
        const u32 bits[1] = {0}, word[1] = {1};
        const u32 ch1[1] = {1}, ch0[1] = {0};
        // Comparing with MMS_CHANGED alone also proves that the value was not clamped.
        ASSERT_EQ(t.root->setPrmFast(u32v(1), bits, ch1, 1, 0, 0, 0, 0, nullptr), MMS_CHANGED);
        ASSERT_EQ(t.root->setPrmFast(u32v(0x1234), word, ch0, 1, 0, 0, 0, 0, nullptr), MMS_CHANGED);
        // The second channel of Long in the second element of Sub.
        const u32 longAddr[2] = {sub, 0};
        const u32 longCh[2] = {1, 1};
        ASSERT_EQ(t.root->setPrmFast(i32(0x01020304), longAddr, longCh, 2, 0, 0, 0, 0, nullptr), MMS_CHANGED);
    }
    TestRoot t{"Schema"};
    u32 sub = 0;
};

TEST_F(SchemaRoot, SameSchemaOnlyForTheWholeRootInHostOrder)
{
    // 9 is neither answer, so a flag that is never written would fail the checks.
    u8 same = 9, mode = 9;
    u8 *tags = nullptr, *data = nullptr;
    u32 tagBytes = 0, dataBytes = 0;
    std::vector<u8> whole = exportOf(t, 0);
    ASSERT_EQ(t.root->tagInfo().readImportData(&same, &tags, &tagBytes, &data, &dataBytes, &mode, whole.data(),
                                               static_cast<u32>(whole.size())),
              0u);
    EXPECT_EQ(same, 1);
    EXPECT_EQ(mode, 0);
    // The identifier fills all 36 bytes and leaves no room for a terminator, hence the memcmp.
    char uuid[36];
    ASSERT_EQ(t.root->getUuid(uuid), MMS_OK);
    EXPECT_EQ(std::memcmp(uuid, whole.data() + 44, 36), 0);
    // A part of the tree is not the whole schema, even though its tags come from the same root.
    std::vector<u8> part = exportOf(t, 0, {sub}, {1});
    ASSERT_EQ(t.root->tagInfo().readImportData(&same, &tags, &tagBytes, &data, &dataBytes, &mode, part.data(),
                                               static_cast<u32>(part.size())),
              0u);
    EXPECT_EQ(same, 0);
    // The tree is the same, but its bytes are not in host order: same becomes 0 and mode tells the
    // caller which conversion is needed.
    std::vector<u8> big = exportOf(t, MMS_ORDER_BIG);
    ASSERT_EQ(t.root->tagInfo().readImportData(&same, &tags, &tagBytes, &data, &dataBytes, &mode, big.data(),
                                               static_cast<u32>(big.size())),
              0u);
    EXPECT_EQ(same, 0);
    EXPECT_EQ(mode, MMS_ORDER_BIG);
}

// Exports the same values in both orders, checks single bytes, then converts the big-endian image
// back and expects the host image. It takes for granted that the host is little-endian.
TEST_F(SchemaRoot, BigEndianImageConvertsBackToHostOrder)
{
    const std::vector<u8> host = exportOf(t, 0);
    std::vector<u8> big = exportOf(t, MMS_ORDER_BIG);
    ASSERT_EQ(big.size(), host.size());
    EXPECT_EQ(std::string(big.begin() + 4, big.begin() + 7), "BIG");
    u32 tagBytes = 0;
    // The tag size at byte 80 is itself in big-endian order, so it is swapped before use. memcpy
    // avoids reading through a misaligned pointer.
    std::memcpy(&tagBytes, big.data() + 80, 4);
    CommonFunction::swapEndian(&tagBytes, 4);
    // Two collection tags, for the root and Sub, and four parameter tags: 96 + 128 = 224 bytes.
    // Sub has two elements but just one tag.
    EXPECT_EQ(tagBytes, 48u * 2 + 32u * 4);
    EXPECT_NE(std::vector<u8>(big.begin() + 88, big.end()), std::vector<u8>(host.begin() + 88, host.end()));
    // The bit byte stays, the uint16 that follows it is swapped.
    const u8* bigData = big.data() + 88 + tagBytes;
    const u8* hostData = host.data() + 88 + tagBytes;
    // The data starts at 88 + 224 = 312. The three bits share one byte and Word follows directly,
    // without padding: 34 12 in the host image, 12 34 in the big one.
    EXPECT_EQ(bigData[0], hostData[0]);
    EXPECT_EQ(bigData[1], hostData[2]);
    EXPECT_EQ(bigData[2], hostData[1]);
    u8 same = 0, mode = 0;
    u8 *tags = nullptr, *data = nullptr;
    u32 dataBytes = 0;
    // The tags and data pointers lead into big itself, so the conversion in place shows up in the
    // comparison below.
    ASSERT_EQ(t.root->tagInfo().readImportData(&same, &tags, &tagBytes, &data, &dataBytes, &mode, big.data(),
                                               static_cast<u32>(big.size())),
              0u);
    ASSERT_EQ(CollectionTagInfo::endianCnvOfImportData(tags, tagBytes, data, dataBytes, mode), 0u);
    // The first 88 bytes are left out because the header still carries the "BIG" mark.
    EXPECT_EQ(std::vector<u8>(big.begin() + 88, big.end()), std::vector<u8>(host.begin() + 88, host.end()));
}

// Byte 3 of a parameter tag holds the value class. A bit counts as unsigned, and a string's
// capacity comes back as its data size.
TEST(SchemaTags, ParameterTagClassesAndWidths)
{
    u8 tag[32];
    ASSERT_EQ(CollectionTagInfo::appendParameterTag(tag, "Bit", 0, 3, MMS_TYPE_BIT), 0u);
    EXPECT_EQ(tag[3], MMS_CLASS_UNSIGNED);
    ASSERT_EQ(CollectionTagInfo::appendParameterTag(tag, "Text", 12, 1, MMS_TYPE_STRING), 0u);
    EXPECT_EQ(tag[3], MMS_CLASS_TEXT);
    T_PARAMETER_TAG read;
    ASSERT_EQ(CollectionTagInfo::readPrmTagInfo(&read, tag, 32, false), 0u);
    EXPECT_EQ(read.dataSize, 12);
    // An empty name and a missing target are told apart by their codes.
    EXPECT_EQ(CollectionTagInfo::appendParameterTag(tag, "", 1, 1, MMS_TYPE_INT8), MMS_ERR_ARGUMENT);
    EXPECT_EQ(CollectionTagInfo::appendParameterTag(nullptr, "A", 1, 1, MMS_TYPE_INT8), MMS_ERR_MISSING);
}

TEST(SchemaTags, TagsOfOtherSizesAreRefused)
{
    u8 col[48];
    ASSERT_EQ(CollectionTagInfo::appendCollectionTag(col, "C", 0, 0, 0, 1, 1), 0u);
    T_COLLECTION_TAG out;
    EXPECT_EQ(CollectionTagInfo::readCollTagInfo(&out, col, 48, false), 0u);
    // One byte too few for the tag is reported as missing, while three bytes, too short to reach
    // the length field, are a wrong argument.
    EXPECT_EQ(CollectionTagInfo::readCollTagInfo(&out, col, 47, false), MMS_ERR_MISSING);
    EXPECT_EQ(CollectionTagInfo::readCollTagInfo(&out, col, 3, false), MMS_ERR_ARGUMENT);
    // Byte 3 is the length that a collection tag claims for itself. Only 48 is accepted: 40 and 64
    // are both refused, though the block really has 48 bytes.
    col[3] = 40;
    EXPECT_EQ(CollectionTagInfo::readCollTagInfo(&out, col, 48, false), MMS_ERR_MISSING);
    col[3] = 64;
    EXPECT_EQ(CollectionTagInfo::readCollTagInfo(&out, col, 48, false), MMS_ERR_MISSING);
    // The length is still the wrong 64 here, so the different code shows that the mark is checked
    // first.
    col[0] = 'X';
    EXPECT_EQ(CollectionTagInfo::readCollTagInfo(&out, col, 48, false), MMS_ERR_ARGUMENT);
    u8 pr[32];
    ASSERT_EQ(CollectionTagInfo::appendParameterTag(pr, "P", 1, 1, MMS_TYPE_INT8), 0u);
    pr[2] = 0; // a zero length never advances a walk: it is refused
    T_PARAMETER_TAG p;
    EXPECT_EQ(CollectionTagInfo::readPrmTagInfo(&p, pr, 32, false), MMS_ERR_MISSING);
    EXPECT_EQ(CollectionTagInfo::readPrmTagInfo(&p, pr, 2, false), MMS_ERR_ARGUMENT);
}

// Builds a chain of nested collection tags, each holding the next as its only child.
std::vector<u8> nestedTags(u32 levels, u32 dataSize)
{
    std::vector<u8> tags(48 * levels);
    for (u32 i = 0; i < levels; ++i) {
        // Counts the tags of all deeper levels, not just the next one. Three levels give 96, 48
        // and 0.
        const u32 childBytes = 48 * (levels - 1 - i);
        EXPECT_EQ(CollectionTagInfo::appendCollectionTag(tags.data() + 48 * i, "N", 0, childBytes, 0, dataSize, 1),
                  MMS_OK);
    }
    return tags;
}

// Both chains are well formed, so depth alone decides: 64 levels are refused and 6 are accepted.
TEST(SchemaTags, DeepNestingIsRefused)
{
    std::vector<u8> tags = nestedTags(64, 0);
    u32 used = 0;
    EXPECT_EQ(CollectionTagInfo::endianCnvOfExportTags(tags.data(), static_cast<u32>(tags.size()), &used, 0),
              MMS_ERR_ARGUMENT);
    std::vector<u8> shallow = nestedTags(6, 0);
    EXPECT_EQ(CollectionTagInfo::endianCnvOfExportTags(shallow.data(), static_cast<u32>(shallow.size()), &used, 0), 0u);
    // All 6 * 48 = 288 bytes must be reported as used.
    EXPECT_EQ(used, shallow.size());
    EXPECT_EQ(CollectionTagInfo::endianCnvOfImportTags(shallow.data(), static_cast<u32>(shallow.size()), &used, 0), 0u);
}

TEST(SchemaTags, RunsOutsideTheirBlocksAreRefused)
{
    // Claims more child bytes than the block holds.
    u8 col[48];
    // The tag fills the 48-byte block by itself, so none of the 96 child bytes it claims are
    // there.
    ASSERT_EQ(CollectionTagInfo::appendCollectionTag(col, "C", 0, 96, 0, 4, 1), MMS_OK);
    u32 used = 0;
    EXPECT_EQ(CollectionTagInfo::endianCnvOfExportTags(col, 48, &used, 0), MMS_ERR_ARGUMENT);
    // Parameter tags must come whole.
    ASSERT_EQ(CollectionTagInfo::appendCollectionTag(col, "C", 16, 0, 0, 4, 1), MMS_OK);
    EXPECT_EQ(CollectionTagInfo::endianCnvOfExportTags(col, 48, &used, 0), MMS_ERR_ARGUMENT);
    // Data larger than the data block, and a parameter run larger than its element.
    std::vector<u8> tags(80);
    // 1000 elements of 4 bytes need 4000 bytes, but the data block has 8.
    ASSERT_EQ(CollectionTagInfo::appendCollectionTag(tags.data(), "C", 32, 0, 0, 4, 1000), MMS_OK);
    ASSERT_EQ(CollectionTagInfo::appendParameterTag(tags.data() + 48, "P", 4, 1, MMS_TYPE_INT32), MMS_OK);
    u8 data[8] = {};
    EXPECT_EQ(CollectionTagInfo::endianCnvOfExportData(tags.data(), 80, data, 8, MMS_ORDER_BIG), MMS_ERR_ARGUMENT);
    // Now 2 * 4 bytes fit the block, but the parameter claims two int32 values, 8 bytes, inside an
    // element of 4.
    ASSERT_EQ(CollectionTagInfo::appendCollectionTag(tags.data(), "C", 32, 0, 0, 4, 2), MMS_OK);
    ASSERT_EQ(CollectionTagInfo::appendParameterTag(tags.data() + 48, "P", 4, 2, MMS_TYPE_INT32), MMS_OK);
    EXPECT_EQ(CollectionTagInfo::endianCnvOfExportData(tags.data(), 80, data, 8, MMS_ORDER_BIG), MMS_ERR_ARGUMENT);
    // With one int32 per element everything fits, which shows that the refusals above came from
    // the sizes.
    ASSERT_EQ(CollectionTagInfo::appendParameterTag(tags.data() + 48, "P", 4, 1, MMS_TYPE_INT32), MMS_OK);
    ASSERT_EQ(CollectionTagInfo::appendCollectionTag(tags.data(), "C", 32, 0, 0, 4, 2), MMS_OK);
    const u8 before[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    std::memcpy(data, before, 8);
    ASSERT_EQ(CollectionTagInfo::endianCnvOfExportData(tags.data(), 80, data, 8, MMS_ORDER_BIG), 0u);
    // Each int32 is reversed on its own: 1 2 3 4 becomes 4 3 2 1. The 8 at index 4 proves that the
    // second element was converted too.
    EXPECT_EQ(data[0], 4);
    EXPECT_EQ(data[4], 8);
}

// Both roots are named X and differ only in the name of their parameter, so the refusal comes from
// the schema.
TEST(SchemaTags, FilterOfTheSameSchemaOnly)
{
    TestRoot a("X"), b("X");
    ASSERT_EQ(a.addPrm({}, PrmSpec("P", MMS_TYPE_UINT8)), 0u);
    ASSERT_EQ(b.addPrm({}, PrmSpec("Q", MMS_TYPE_UINT8)), 0u);
    ASSERT_EQ(a.root->finishBuild(0), 0u);
    ASSERT_EQ(b.root->finishBuild(0), 0u);
    const std::vector<u8> own = exportOf(a, 0);
    const std::vector<u8> other = exportOf(b, 0);
    const u8* data = nullptr;
    u32 bytes = 0;
    EXPECT_EQ(a.root->tagInfo().readImportFilterData(&data, &bytes, own.data(), static_cast<u32>(own.size())), 0u);
    EXPECT_EQ(bytes, 1u);
    EXPECT_EQ(a.root->tagInfo().readImportFilterData(&data, &bytes, other.data(), static_cast<u32>(other.size())),
              MMS_ERR_ARGUMENT);
    // No image means no filter: the call succeeds and hands back a null pointer.
    EXPECT_EQ(a.root->tagInfo().readImportFilterData(&data, &bytes, nullptr, 0), 0u);
    EXPECT_EQ(data, nullptr);
}

} // namespace
