// Link records ("MLH", "MLC", "MLI") written and read in either byte order, the walk to the
// header record, member addresses turned into names, and the registry of linked roots.
#include <gtest/gtest.h>

#include <cstring>

#include "FieldTestSupport.h"
#include "MMS/mms_CommonFunction.h"
#include "MMS/mms_LinkHeaderInfo.h"
#include "MMS/mms_RootLinkList.h"

using MMS::LinkHeaderInfo;

namespace {

// Writes four bytes at the given offset, which must leave room for them. For 0x11223344 the bytes
// are 11 22 33 44 when big is set and 44 33 22 11 otherwise.
void putU32(std::vector<u8>& out, size_t at, u32 v, bool big)
{
    for (int i = 0; i < 4; ++i) {
        out[at + static_cast<size_t>(i)] = static_cast<u8>(big ? v >> (24 - 8 * i) : v >> (8 * i));
    }
}

// A hand-made member record of the given capacity, little-endian.
std::vector<u8> itemRecord(u32 capacity, u32 depth, std::vector<u32> index, std::vector<u32> channel)
{
    // Layout: tag at 0, record length in byte 3, depth at 4, value at 8, then all indices from 12
    // and all channels behind them. Capacity 5 gives 12 + 40 = 52 bytes, capacity 4 gives 44.
    std::vector<u8> r(12 + 8 * capacity, 0);
    std::memcpy(r.data(), "MLI", 3);
    r[3] = static_cast<u8>(r.size());
    putU32(r, 4, depth, false);
    putU32(r, 8, 0x11223344, false);
    // The loop runs over index, so channel must have at least as many entries. Levels not given
    // stay zero.
    for (size_t i = 0; i < index.size(); ++i) {
        putU32(r, 12 + 4 * i, index[i], false);
        putU32(r, 12 + 4 * (capacity + i), channel[i], false);
    }
    return r;
}

TEST(LinkRecords, OneSetOfTwoItemsInBigEndianReadsBack)
{
    // The area is written big-endian whatever the host is, so the host's order decides whether
    // reading has to swap.
    const bool hostBig = MMS::CommonFunction::isBigEndian() != 0;
    MMS::T_LINK_COLLECTION collection = {};
    collection.linkId = 0x01020304;
    collection.linkType = 1;
    collection.onOff = 1;
    MMS::T_LINK_ITEM items[2] = {};
    items[0].depth = 2;
    // The two items differ in depth and value type, and the second has an index using both halves
    // of its 32 bits, so a wrong swap width would show.
    items[0].index[0] = 1;
    items[0].index[1] = 7;
    items[0].channel[1] = 3;
    items[0].value.setInt(-5);
    items[1].depth = 1;
    items[1].index[0] = 0x00010002;
    items[1].value.setFloat(2.5f);

    std::vector<u8> area(12 + 16 + 2 * 52);
    // The header states the length of what follows it: 132 - 12 = 120 bytes, which is the
    // collection record of 16 and its items of 2 * 52 = 104.
    LinkHeaderInfo::writeLinkHeaderData(area.data(), static_cast<u32>(area.size() - 12), 2);
    LinkHeaderInfo::writeLinkCollectionData(area.data() + 12, &collection, 104, 2);
    LinkHeaderInfo::writeLinkItemData(area.data() + 28, &items[0], 4, 2);
    LinkHeaderInfo::writeLinkItemData(area.data() + 80, &items[1], 0x304, 2);
    // These two bytes are checked directly, because a writer and a reader making the same mistake
    // would still agree with each other.
    EXPECT_EQ(area[12 + 4], 0x01); // big-endian link id
    EXPECT_EQ(area[8 + 3], 5);     // dimension 5

    const u8 swap = hostBig ? 0 : 1;
    u8* records = nullptr;
    u32 length = 0;
    u32 dimension = 0;
    ASSERT_EQ(LinkHeaderInfo::linkHeaderCheck(&records, &length, &dimension, area.data(), static_cast<u32>(area.size()),
                                              swap),
              0u);
    // On success the walk hands back a pointer into the caller's buffer, just behind the header
    // record, so the area must outlive it.
    EXPECT_EQ(records, area.data() + 12);
    EXPECT_EQ(length, 120u);
    EXPECT_EQ(dimension, 5u);

    MMS::T_LINK_COLLECTION read = {};
    u32 headerLength = 0, itemsLength = 0;
    ASSERT_EQ(LinkHeaderInfo::readLinkCollectionData(&read, &headerLength, &itemsLength, records, length, swap), 0u);
    EXPECT_EQ(read.linkId, collection.linkId);
    EXPECT_EQ(read.linkType, 1);
    EXPECT_EQ(read.onOff, 1);
    EXPECT_EQ(headerLength, 16u);
    EXPECT_EQ(itemsLength, 104u);
    for (int i = 0; i < 2; ++i) {
        MMS::T_LINK_ITEM item = {};
        u32 recordLength = 0;
        // The first member record follows the 16-byte collection record, and each further one lies
        // 52 bytes on.
        ASSERT_EQ(LinkHeaderInfo::readLinkItemData(&item, &recordLength, records + 16 + 52 * i, 52, dimension, swap),
                  0u);
        EXPECT_EQ(recordLength, 52u);
        EXPECT_EQ(item.depth, items[i].depth);
        // The raw bits are compared, which serves the integer -5 and the float 2.5 alike.
        EXPECT_EQ(item.value.raw(), items[i].value.raw());
        EXPECT_EQ(0, std::memcmp(item.index, items[i].index, sizeof(item.index)));
        EXPECT_EQ(0, std::memcmp(item.channel, items[i].channel, sizeof(item.channel)));
    }
}

TEST(LinkRecords, CapacityFourTakesIndicesFromOffset28)
{
    const std::vector<u8> record = itemRecord(4, 2, {5, 6}, {7, 8});
    ASSERT_EQ(record.size(), 44u);
    MMS::T_LINK_ITEM item = {};
    u32 recordLength = 0;
    ASSERT_EQ(LinkHeaderInfo::readLinkItemData(&item, &recordLength, record.data(), 44, 4, 0), 0u);
    // With capacity 4 the channels begin at 12 + 4 * 4 = 28. A reader assuming five levels would
    // begin at 32 and take the 8 for the first channel instead of the 7.
    EXPECT_EQ(item.index[1], 6u);
    EXPECT_EQ(item.channel[0], 7u);
    EXPECT_EQ(item.channel[1], 8u);
    EXPECT_EQ(recordLength, 44u);
}

// A member record with one thing wrong, the capacity the header record would have announced for
// it, and the status it must be refused with.
struct BadItem {
    const char* name;
    std::vector<u8> record;
    u32 dimension;
    u32 status;
};

void PrintTo(const BadItem& c, std::ostream* os)
{
    *os << c.name;
}

class LinkRecordsBadItem : public ::testing::TestWithParam<BadItem> {};

TEST_P(LinkRecordsBadItem, IsRefused)
{
    const BadItem& c = GetParam();
    MMS::T_LINK_ITEM item = {};
    u32 recordLength = 0;
    EXPECT_EQ(LinkHeaderInfo::readLinkItemData(&item, &recordLength, c.record.data(), static_cast<u32>(c.record.size()),
                                               c.dimension, 0),
              c.status);
}

// Drops the tail but leaves the length byte as it was, so the record claims more than there is.
std::vector<u8> truncated(std::vector<u8> r, size_t length)
{
    r.resize(length);
    return r;
}

// The reverse: the bytes stay and the stated length changes.
std::vector<u8> withLengthByte(std::vector<u8> r, u8 length)
{
    r[3] = length;
    return r;
}

// Too many levels is reported as a missing node, whether the depth exceeds the limit of five or
// the record's own capacity. A record whose shape is wrong is a bad argument: capacity 5 needs 52
// bytes, so a stated length of 44, or 40 bytes of data, is not enough.
INSTANTIATE_TEST_SUITE_P(
    Cases, LinkRecordsBadItem,
    ::testing::Values(
        BadItem{"sixLevels", itemRecord(5, 6, {}, {}), 5, MMS::MMS_ERR_NO_NODE},
        BadItem{"moreLevelsThanCapacity", itemRecord(3, 4, {}, {}), 3, MMS::MMS_ERR_NO_NODE},
        BadItem{"capacityAboveFive", itemRecord(6, 1, {}, {}), 6, MMS::MMS_ERR_ARGUMENT},
        BadItem{"recordShorterThanCapacity", withLengthByte(itemRecord(5, 1, {}, {}), 44), 5, MMS::MMS_ERR_ARGUMENT},
        BadItem{"dataShorterThanRecord", truncated(itemRecord(5, 1, {}, {}), 40), 5, MMS::MMS_ERR_ARGUMENT},
        BadItem{"wrongTag", std::vector<u8>(52, 0), 5, MMS::MMS_ERR_ARGUMENT}),
    [](const ::testing::TestParamInfo<BadItem>& testInfo) { return testInfo.param.name; });

// An area of a foreign record followed by the header record.
std::vector<u8> areaWithSkip(u8 skipLength, u32 skipBody)
{
    // The foreign record is 8 bytes: tag, length byte and body length. The walk advances by the
    // sum of the two lengths, so with 8 and 0 it lands on the header record at offset 8, which
    // announces no body and dimension 5.
    std::vector<u8> area(8 + 12, 0);
    std::memcpy(area.data(), "XYZ", 3);
    area[3] = skipLength;
    putU32(area, 4, skipBody, false);
    std::memcpy(area.data() + 8, "MLH", 3);
    area[11] = 12;
    putU32(area, 12, 0, false);
    putU32(area, 16, 5, false);
    return area;
}

TEST(LinkRecords, HeaderWalkSkipsForeignRecordsAndRefusesBadSkips)
{
    u8* records = nullptr;
    // Length starts at 7 so that the 0 expected below has to come from the call.
    u32 length = 7, dimension = 0;
    std::vector<u8> area = areaWithSkip(8, 0);
    ASSERT_EQ(
        LinkHeaderInfo::linkHeaderCheck(&records, &length, &dimension, area.data(), static_cast<u32>(area.size()), 0),
        0u);
    EXPECT_EQ(dimension, 5u);
    EXPECT_EQ(length, 0u);

    // Both lengths are zero, so a walk that accepted this record would stay on it forever.
    area = areaWithSkip(0, 0); // goes nowhere
    EXPECT_EQ(
        LinkHeaderInfo::linkHeaderCheck(&records, &length, &dimension, area.data(), static_cast<u32>(area.size()), 0),
        MMS::MMS_ERR_ARGUMENT);
    // In 32 bits 8 + 0xFFFFFFF8 is 0, so a check of the sum alone would see no advance past the
    // end.
    area = areaWithSkip(8, 0xFFFFFFF8u); // wraps a 32-bit sum, passes the end
    EXPECT_EQ(
        LinkHeaderInfo::linkHeaderCheck(&records, &length, &dimension, area.data(), static_cast<u32>(area.size()), 0),
        MMS::MMS_ERR_ARGUMENT);
    area = areaWithSkip(8, 0);
    // Offset 12 is the body length of the header record, which is the last thing in the area.
    putU32(area, 12, 100, false); // a body longer than what follows
    EXPECT_EQ(
        LinkHeaderInfo::linkHeaderCheck(&records, &length, &dimension, area.data(), static_cast<u32>(area.size()), 0),
        MMS::MMS_ERR_ARGUMENT);
    EXPECT_EQ(LinkHeaderInfo::linkHeaderCheck(&records, &length, &dimension, area.data(), 0, 0), MMS::MMS_ERR_ARGUMENT);
}

TEST(LinkRecords, CollectionRecordMustCoverItsItems)
{
    MMS::T_LINK_COLLECTION collection = {};
    collection.linkId = 4;
    std::vector<u8> record(16);
    // The record announces 52 bytes of items, but the reader is given just the 16 bytes of the
    // record itself.
    LinkHeaderInfo::writeLinkCollectionData(record.data(), &collection, 52, 0);
    MMS::T_LINK_COLLECTION read = {};
    u32 headerLength = 0, itemsLength = 0;
    EXPECT_EQ(LinkHeaderInfo::readLinkCollectionData(&read, &headerLength, &itemsLength, record.data(), 16, 0),
              MMS::MMS_ERR_ARGUMENT);
    record[3] = 4; // would not advance a walk past itself
    EXPECT_EQ(LinkHeaderInfo::readLinkCollectionData(&read, &headerLength, &itemsLength, record.data(), 16, 0),
              MMS::MMS_ERR_ARGUMENT);
    record[3] = 200; // longer than the bytes given
    EXPECT_EQ(LinkHeaderInfo::readLinkCollectionData(&read, &headerLength, &itemsLength, record.data(), 16, 0),
              MMS::MMS_ERR_ARGUMENT);
}

// A root whose top collection has two parameters and a child collection Mix whose first child is
// a parameter Gain.
struct NamesFixture : ::testing::Test {
    // The names are looked up in an exported image, not in the live memory, so the fixture keeps
    // the image and lets the memory go. In Top the children are First (0), Second (1) and Mix (2),
    // with Gain as child 0 of Mix.
    void SetUp() override
    {
        fieldtest::TestField memory(fieldtest::RootTexts{{"Top", R"(<function name="Top" collections="2" parameters="3">
  <collections>
    <parameter name="First" type="uint8_t"><maximum>1</maximum></parameter>
    <parameter name="Second" type="uint8_t"><maximum>1</maximum></parameter>
    <collection name="Mix"><parameter name="Gain" type="int8_t"/></collection>
  </collections>
</function>)"}});
        // A fatal failure in SetUp keeps gtest from running the test body, so no test works on an
        // empty image.
        ASSERT_TRUE(memory.built());
        image = fieldtest::exportRoot(*memory.field, "Top", 2);
        ASSERT_FALSE(image.empty());
    }
    // The buffer is zeroed first, so path becomes an empty string if the conversion fails before
    // writing anything.
    u32 convert(std::vector<u32> index, std::string* path, u8* isParameter)
    {
        char text[MMS::LINK_PATH_SIZE] = {};
        const u32 status =
            LinkHeaderInfo::cnvLinkPrmAddrRoot(text, isParameter, index.data(), static_cast<u32>(index.size()),
                                               image.data(), static_cast<u32>(image.size()));
        *path = text;
        return status;
    }
    std::vector<u8> image;
};

TEST_F(NamesFixture, AddressesBecomeNames)
{
    std::string path;
    u8 isParameter = 0;
    // Index 2 is Mix and 0 its Gain. A parameter directly under the top collection has no
    // collection name, which leaves the leading slash in "/First".
    ASSERT_EQ(convert({2, 0}, &path, &isParameter), 0u);
    EXPECT_EQ(path, "Mix/Gain");
    EXPECT_EQ(isParameter, 1);
    ASSERT_EQ(convert({0}, &path, &isParameter), 0u);
    EXPECT_EQ(path, "/First");
    // An address must end exactly at a parameter: {2} stops at a collection and {0, 1} goes on
    // below one, both bad arguments. A child that does not exist, six levels or none at all count
    // as a missing node.
    EXPECT_EQ(convert({2}, &path, &isParameter), MMS::MMS_ERR_ARGUMENT);
    EXPECT_EQ(convert({0, 1}, &path, &isParameter), MMS::MMS_ERR_ARGUMENT);
    EXPECT_EQ(convert({3, 0}, &path, &isParameter), MMS::MMS_ERR_NO_NODE);
    EXPECT_EQ(convert({2, 0, 0, 0, 0, 0}, &path, &isParameter), MMS::MMS_ERR_NO_NODE);
    EXPECT_EQ(convert({}, &path, &isParameter), MMS::MMS_ERR_NO_NODE);
}

TEST(RootLinkList, RegistryOfLinkedRoots)
{
    u32 status = 7;
    MMS::RootLinkList list(&status);
    EXPECT_EQ(status, 0u);
    ASSERT_EQ(list.append("A"), 0u);
    ASSERT_EQ(list.append("B"), 0u);
    EXPECT_EQ(list.append("A"), MMS::MMS_ERR_EXISTS);
    EXPECT_EQ(list.append(nullptr), MMS::MMS_ERR_ARGUMENT);
    // 24 characters are too long for a root name.
    EXPECT_EQ(list.append("ABCDEFGHIJKLMNOPQRSTUVWX"), MMS::MMS_ERR_ARGUMENT);
    EXPECT_EQ(list.append(""), MMS::MMS_ERR_ARGUMENT);
    EXPECT_EQ(list.getLinkNum(), 2u);
    // Indices follow the order of appending, so B, added second, is at index 1. Both lookups
    // return the same object.
    EXPECT_EQ(list.getLinkIndex(1), list.getLinkList("B"));
    EXPECT_NE(list.getLinkList("A"), nullptr);
    EXPECT_EQ(list.getLinkIndex(2), nullptr);
    EXPECT_EQ(list.getLinkList(nullptr), nullptr);
    EXPECT_EQ(list.destroy(nullptr), MMS::MMS_ERR_ARGUMENT);
    // Removing a name that is not registered succeeds and changes nothing, while a null name is an
    // error.
    EXPECT_EQ(list.destroy("C"), 0u);
    EXPECT_EQ(list.destroy("A"), 0u);
    EXPECT_EQ(list.getLinkNum(), 1u);
    EXPECT_EQ(list.getLinkList("A"), nullptr);
    list.clear();
    EXPECT_EQ(list.getLinkNum(), 0u);
}

} // namespace
