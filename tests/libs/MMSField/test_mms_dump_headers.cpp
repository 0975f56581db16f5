// The dump headers: preparing, byte order, reading and searching, bounded by the dump.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "MMS/mms_DumpHeaderInfo.h"

namespace {

using MMS::DumpHeaderInfo;
using MMS::T_DUMP_FIELD_HEADER;
using MMS::T_DUMP_ROOT_HEADER;

// A dump of records with the given names and image lengths (images filled with their index).
std::vector<u8> makeDump(const std::vector<std::pair<const char*, u32>>& records, u8 mode, bool withField = true)
{
    // Headers are filled in host order and converted by adjustEndian just before they are
    // appended, so the count and lengths must be set by then. With withField false the dump begins
    // at the first root header.
    std::vector<u8> out;
    if (withField) {
        T_DUMP_FIELD_HEADER field;
        EXPECT_EQ(DumpHeaderInfo::prepareFieldHeader(&field), MMS::MMS_OK);
        field.rootCount = static_cast<u32>(records.size());
        EXPECT_EQ(DumpHeaderInfo::adjustEndian(&field, mode), MMS::MMS_OK);
        out.insert(out.end(), reinterpret_cast<u8*>(&field), reinterpret_cast<u8*>(&field) + sizeof(field));
    }
    u8 fill = 1;
    for (const auto& record : records) {
        T_DUMP_ROOT_HEADER root;
        EXPECT_EQ(DumpHeaderInfo::prepareRootHeader(&root), MMS::MMS_OK);
        std::memcpy(root.rootName, record.first, std::min<size_t>(std::strlen(record.first), sizeof(root.rootName)));
        root.imageLength = record.second;
        EXPECT_EQ(DumpHeaderInfo::adjustEndian(&root, mode), MMS::MMS_OK);
        out.insert(out.end(), reinterpret_cast<u8*>(&root), reinterpret_cast<u8*>(&root) + sizeof(root));
        // The first image is filled with 1, the second with 2, so a test can tell from one byte
        // which record it has.
        out.insert(out.end(), record.second, fill++);
    }
    return out;
}

TEST(DumpHeaders, PreparedHeadersCarryMagicAndLength)
{
    T_DUMP_FIELD_HEADER field;
    // Fills the header with rubbish first, so a count of 0 must come from the preparing.
    std::memset(&field, 0xAA, sizeof(field));
    EXPECT_EQ(DumpHeaderInfo::prepareFieldHeader(&field), 0u);
    EXPECT_EQ(std::memcmp(field.magic, "MDF", 3), 0);
    EXPECT_EQ(field.headerLength, 48);
    EXPECT_EQ(field.rootCount, 0u);
    EXPECT_EQ(DumpHeaderInfo::setProductInfo(&field, "ABCDEFGHIJKLMNOPQRSTUVWXYZ", "123456789012345"), 0u);
    // Long texts are cut and still end in a zero: 26 letters become 23, and 15 digits become 11.
    EXPECT_STREQ(field.productName, "ABCDEFGHIJKLMNOPQRSTUVW");
    EXPECT_STREQ(field.productVersion, "12345678901");
    // Null clears the text and is not an error.
    EXPECT_EQ(DumpHeaderInfo::setProductInfo(&field, nullptr, nullptr), 0u);
    EXPECT_EQ(field.productName[0], 0);
    T_DUMP_ROOT_HEADER root;
    EXPECT_EQ(DumpHeaderInfo::prepareRootHeader(&root), 0u);
    EXPECT_EQ(std::memcmp(root.magic, "MDR", 3), 0);
    EXPECT_EQ(root.headerLength, 32);
    EXPECT_EQ(DumpHeaderInfo::prepareFieldHeader(nullptr), MMS::MMS_ERR_ARGUMENT);
    EXPECT_EQ(DumpHeaderInfo::prepareRootHeader(nullptr), MMS::MMS_ERR_ARGUMENT);
}

TEST(DumpHeaders, ByteOrderModes)
{
    T_DUMP_FIELD_HEADER field;
    EXPECT_EQ(DumpHeaderInfo::prepareFieldHeader(&field), MMS::MMS_OK);
    field.rootCount = 0x01020304;
    // The refused mode leaves the count as it was; the next step still finds 0x01020304.
    EXPECT_EQ(DumpHeaderInfo::adjustEndian(&field, 3), MMS::MMS_ERR_ARGUMENT);
    EXPECT_EQ(DumpHeaderInfo::adjustEndian(&field, 0), 0u);
    EXPECT_STREQ(field.marker, "LIT"); // this host
    EXPECT_EQ(field.rootCount, 0x01020304u);
    // Order 2 turns the bytes round on this host, 0x01020304 into 0x04030201, and changes the
    // marker with them. swapEndian then brings both back.
    EXPECT_EQ(DumpHeaderInfo::adjustEndian(&field, 2), 0u);
    EXPECT_STREQ(field.marker, "BIG");
    EXPECT_EQ(field.rootCount, 0x04030201u);
    EXPECT_EQ(DumpHeaderInfo::swapEndian(&field), 0u);
    EXPECT_STREQ(field.marker, "LIT");
    EXPECT_EQ(field.rootCount, 0x01020304u);
    T_DUMP_ROOT_HEADER root;
    EXPECT_EQ(DumpHeaderInfo::prepareRootHeader(&root), MMS::MMS_OK);
    root.imageLength = 0x11223344;
    EXPECT_EQ(DumpHeaderInfo::adjustEndian(&root, 1), 0u);
    EXPECT_EQ(root.imageLength, 0x11223344u);
    EXPECT_EQ(DumpHeaderInfo::adjustEndian(&root, 2), 0u);
    EXPECT_EQ(root.imageLength, 0x44332211u);
    EXPECT_EQ(DumpHeaderInfo::adjustEndian(&root, 7), MMS::MMS_ERR_ARGUMENT);
}

// mode and count are compared just for rows whose expected status is 0; in the others they play no
// part.
struct FieldHeaderCase {
    const char* name;
    std::vector<u8> bytes;
    u32 expected;
    u8 mode;
    u32 count;
};

void PrintTo(const FieldHeaderCase& c, std::ostream* os)
{
    *os << c.name;
}

// Copies four marker bytes: three letters bring their closing zero along, while "LITX" fills the
// fourth place with a letter. count goes in as the host holds it, and the cut to keep comes last,
// after the whole header was written.
std::vector<u8> fieldBytes(const char* marker, u32 count, size_t keep = 48)
{
    std::vector<u8> b(48, 0);
    std::memcpy(b.data(), "MDF", 3);
    b[3] = 48;
    std::memcpy(b.data() + 4, marker, 4);
    std::memcpy(b.data() + 44, &count, 4);
    b.resize(keep);
    return b;
}

class FieldHeaderRead : public ::testing::TestWithParam<FieldHeaderCase> {};

TEST_P(FieldHeaderRead, ReadsOrRefuses)
{
    const FieldHeaderCase& c = GetParam();
    T_DUMP_FIELD_HEADER out;
    // 99 is none of the expected modes, so a mode left unwritten is noticed.
    u8 mode = 99;
    EXPECT_EQ(DumpHeaderInfo::readFieldHeader(&out, &mode, c.bytes.data(), static_cast<u32>(c.bytes.size())),
              c.expected);
    if (c.expected == 0) {
        EXPECT_EQ(mode, c.mode);
        EXPECT_EQ(out.rootCount, c.count);
    }
}

// 0x03000000 is stored on a little-endian host as 00 00 00 03, which is 3 in big-endian order.
// Eight bytes are enough for magic and marker, and the count then reads as 0; with seven the
// marker is incomplete. The host's order is reported as 0 and the other as 2.
INSTANTIATE_TEST_SUITE_P(
    Dumps, FieldHeaderRead,
    ::testing::Values(FieldHeaderCase{"HostOrder", fieldBytes("LIT", 3), 0, 0, 3},
                      FieldHeaderCase{"BigOrder", fieldBytes("BIG", 0x03000000), 0, 2, 3},
                      FieldHeaderCase{"ShortButMarked", fieldBytes("LIT", 3, 8), 0, 0, 0},
                      FieldHeaderCase{"SevenBytes", fieldBytes("LIT", 3, 7), MMS::MMS_ERR_ARGUMENT, 0, 0},
                      FieldHeaderCase{"WrongMagic", std::vector<u8>(48, 'M'), MMS::MMS_ERR_ARGUMENT, 0, 0},
                      FieldHeaderCase{"WrongMarker", fieldBytes("MID", 3), MMS::MMS_ERR_ARGUMENT, 0, 0},
                      FieldHeaderCase{"MarkerWithoutZero", fieldBytes("LITX", 3), MMS::MMS_ERR_ARGUMENT, 0, 0}),
    [](const ::testing::TestParamInfo<FieldHeaderCase>& testInfo) { return std::string(testInfo.param.name); });

TEST(DumpHeaders, RootHeaderReadsConvertTheLength)
{
    std::vector<u8> dump = makeDump({{"Backup", 5}}, 2, false);
    T_DUMP_ROOT_HEADER root;
    // The stored length is 00 00 00 05; reading it with mode 2 gives 5 on this host.
    EXPECT_EQ(DumpHeaderInfo::readRootHeader(&root, dump.data(), static_cast<u32>(dump.size()), 2), 0u);
    EXPECT_EQ(root.imageLength, 5u);
    EXPECT_STREQ(root.rootName, "Backup");
    EXPECT_EQ(DumpHeaderInfo::readRootHeader(&root, dump.data(), 3, 2), MMS::MMS_ERR_ARGUMENT);
    EXPECT_EQ(DumpHeaderInfo::readRootHeader(nullptr, dump.data(), 32, 2), MMS::MMS_ERR_ARGUMENT);
}

TEST(DumpHeaders, SearchFindsWholeRecordsByName)
{
    const char* longName = "ABCDEFGHIJKLMNOPQRSTUVW";
    for (u8 mode : {1, 2}) {
        std::vector<u8> dump = makeDump({{"Backup", 10}, {longName, 7}, {"DevState", 3}}, mode);
        const u8* found = nullptr;
        T_DUMP_ROOT_HEADER header;
        const u32 size = static_cast<u32>(dump.size());
        // 255 is passed for both orders, so the search takes the order from the dump's own header.
        ASSERT_EQ(DumpHeaderInfo::searchRootHeader(&found, &header, dump.data(), size, 0, longName, 255), 0u);
        // The second record starts after the field header, 32 bytes of root header and 10 of
        // image, at byte 90.
        EXPECT_EQ(found, dump.data() + 48 + 32 + 10);
        EXPECT_EQ(header.imageLength, 7u);
        EXPECT_EQ(found[32], 2);
        EXPECT_EQ(DumpHeaderInfo::searchRootHeader(&found, &header, dump.data(), size, 0, "Nobody", 255),
                  MMS::MMS_ERR_NOT_FOUND);
        // The number after the size picks a position counted from 1, and 0 takes the name wherever
        // it stands. longName is second, so 1 misses it, and "DevState" is found at 3 but not at
        // 2.
        EXPECT_EQ(DumpHeaderInfo::searchRootHeader(&found, &header, dump.data(), size, 1, longName, 255),
                  MMS::MMS_ERR_NOT_FOUND);
        EXPECT_EQ(DumpHeaderInfo::searchRootHeader(&found, &header, dump.data(), size, 2, "DevState", 255),
                  MMS::MMS_ERR_NOT_FOUND);
        ASSERT_EQ(DumpHeaderInfo::searchRootHeader(&found, &header, dump.data(), size, 3, "DevState", 255), 0u);
        // The last record cut short is not found.
        EXPECT_EQ(DumpHeaderInfo::searchRootHeader(&found, &header, dump.data(), size - 1, 0, "DevState", 255),
                  MMS::MMS_ERR_NOT_FOUND);
    }
    // Root records without a field header.
    std::vector<u8> bare = makeDump({{"Backup", 4}, {"Event", 4}}, 1, false);
    const u8* found = nullptr;
    T_DUMP_ROOT_HEADER header;
    // With no field header to read, the byte order is given as 1.
    EXPECT_EQ(
        DumpHeaderInfo::searchRootHeader(&found, &header, bare.data(), static_cast<u32>(bare.size()), 0, "Event", 1),
        0u);
    EXPECT_EQ(DumpHeaderInfo::searchRootHeader(&found, &header, bare.data(), 0, 0, "Event", 1), MMS::MMS_ERR_ARGUMENT);
    EXPECT_EQ(DumpHeaderInfo::searchRootHeader(&found, &header, bare.data(), 10, 0, nullptr, 1), MMS::MMS_ERR_ARGUMENT);
}

TEST(DumpHeaders, HostileLengthsEndTheSearch)
{
    std::vector<u8> dump = makeDump({{"Backup", 10}, {"Event", 4}}, 1);
    const u8* found = nullptr;
    T_DUMP_ROOT_HEADER header;
    std::vector<u8> huge = dump;
    const u32 big = 0xFFFFFFF0u;
    // The length at byte 28 of the first root header now reaches far past the end. "Backup" itself
    // is not whole and so not found, and "Event" behind it can't be reached.
    std::memcpy(huge.data() + 48 + 28, &big, 4);
    EXPECT_EQ(
        DumpHeaderInfo::searchRootHeader(&found, &header, huge.data(), static_cast<u32>(huge.size()), 0, "Event", 255),
        MMS::MMS_ERR_NOT_FOUND);
    EXPECT_EQ(
        DumpHeaderInfo::searchRootHeader(&found, &header, huge.data(), static_cast<u32>(huge.size()), 0, "Backup", 255),
        MMS::MMS_ERR_NOT_FOUND);
    // A header claiming no room of its own would stall the walk.
    std::vector<u8> stall = dump;
    // Both lengths are cleared: with an image length of 10 the walk would still move on, and with
    // 0 + 0 it would stay on the same record.
    stall[48 + 3] = 0;
    std::memset(stall.data() + 48 + 28, 0, 4);
    EXPECT_EQ(DumpHeaderInfo::searchRootHeader(&found, &header, stall.data(), static_cast<u32>(stall.size()), 0,
                                               "Event", 255),
              MMS::MMS_ERR_NOT_FOUND);
    // A field header that claims more room than the dump has.
    std::vector<u8> cut(dump.begin(), dump.begin() + 40);
    // 40 bytes hold the magic and marker but not the 48 the header claims. The status is an
    // argument error, not that of a name that was not found.
    EXPECT_EQ(
        DumpHeaderInfo::searchRootHeader(&found, &header, cut.data(), static_cast<u32>(cut.size()), 0, "Event", 255),
        MMS::MMS_ERR_ARGUMENT);
}

} // namespace
