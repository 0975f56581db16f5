// Resolving received offsets and placing heap items.
#include "PacketBuffer.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

// Puts an offset into the byte order that packet fields carry, which is the form the offset
// functions take and return.
uint16_t raw(uint16_t offset)
{
    return ngcp_host_to_raw(offset);
}

} // namespace

// One call of the resolver on a 20-byte packet. A lower of 0 means the end of the 10-byte header,
// an upper of 0 means the packet size, and align is a power of two: 3 asks for a multiple of 8,
// mask 7.
struct ResolveCase {
    const char* name;
    uint16_t offset;
    uint16_t lower;
    uint16_t upper;
    unsigned align;
    size_t minSize;
    bool resolves;
    const char* logged; // a part of the log line, or "" when none
};

void PrintTo(const ResolveCase& row, std::ostream* out)
{
    *out << row.name;
}

class NgcpResolve : public ::testing::TestWithParam<ResolveCase> {};

// A 20-byte packet.
TEST_P(NgcpResolve, RangeSizeAndAlignment)
{
    const ResolveCase& c = GetParam();
    PacketBuffer buffer;
    ASSERT_EQ(ngcp_set_msg_size(buffer.buf(), 20), 20);
    // Captured only from here on, so the text compared below comes from the resolve call and not
    // from the setup.
    LegacyLogCapture log;
    size_t available = 0;
    const uint8_t* at =
        ngcp_offset_resolve_sized(buffer.packet(), raw(c.offset), c.lower, c.upper, c.align, c.minSize, &available);
    EXPECT_EQ(at != nullptr, c.resolves);
    if (at) {
        EXPECT_EQ(at, buffer.bytes() + c.offset);
        // The room left runs to the nearer of upper bound and packet size: 8 bytes for offset 12
        // without a bound, 4 when the bound is 16.
        EXPECT_EQ(available, static_cast<size_t>((c.upper && c.upper < 20 ? c.upper : 20) - c.offset));
    }
    // Searching for an empty string succeeds on any log, so rows that expect silence need the
    // second check below.
    EXPECT_NE(log.text().find(c.logged), std::string::npos) << log.text();
    if (!*c.logged) {
        EXPECT_EQ(log.text(), "");
    }
}

// Offset 0 means no item and is refused without a log line, unlike the other refusals. The rows
// sit on the edges: 19 is the last usable offset and 20 is not, 16 leaves 4 bytes where 8 are
// asked for, and an upper bound of 16 already excludes offset 16.
INSTANTIATE_TEST_SUITE_P(
    Offsets, NgcpResolve,
    ::testing::Values(ResolveCase{"zero", 0, 0, 0, 0, 1, false, ""},
                      ResolveCase{"nine", 9, 0, 0, 0, 1, false,
                                  "ngcp_offset_resolve_sized: offset 9 not in range 10 .. 20"},
                      ResolveCase{"size", 20, 0, 0, 0, 1, false, "offset 20 not in range 10 .. 20"},
                      ResolveCase{"odd", 11, 0, 0, 1, 2, false, "offset 11 mismatched alignment 1 (1)"},
                      ResolveCase{"even", 12, 0, 0, 1, 2, true, ""}, ResolveCase{"last", 19, 0, 0, 0, 1, true, ""},
                      ResolveCase{"tooShort", 16, 0, 0, 2, 8, false, "max size 4 < min size 8"},
                      ResolveCase{"belowLower", 12, 14, 0, 0, 1, false, "offset 12 not in range 14 .. 20"},
                      ResolveCase{"window", 12, 0, 16, 0, 4, true, ""},
                      ResolveCase{"pastWindow", 16, 0, 16, 0, 1, false, "offset 16 not in range 10 .. 16"},
                      ResolveCase{"badWindow", 12, 14, 12, 0, 1, false, "upper bound 12 < lower bound 14"},
                      ResolveCase{"eightAligned", 16, 0, 0, 3, 4, true, ""},
                      ResolveCase{"notEightAligned", 12, 0, 0, 3, 4, false, "mismatched alignment 3 (7)"}),
    [](const ::testing::TestParamInfo<ResolveCase>& caseInfo) { return std::string(caseInfo.param.name); });

TEST(NgcpOffsets, PlacingAFourAlignedItemAtSize13PadsTo16)
{
    PacketBuffer buffer(0, 0xAB);
    ASSERT_EQ(ngcp_set_msg_size(buffer.buf(), 13), 13);
    uint8_t* at = nullptr;
    // 13 is rounded up to the next multiple of 4, which is 16, and the 6 bytes then end the packet
    // at 22.
    EXPECT_EQ(ngcp_offset_allocate(buffer.buf(), 6, NGCP_OFFSET_ALIGN_32, &at), raw(16));
    EXPECT_EQ(at, buffer.bytes() + 16);
    EXPECT_EQ(buffer.size(), 22);
    // The pad bytes keep what the buffer held.
    EXPECT_EQ(buffer.bytes()[13], 0xAB);
    EXPECT_EQ(buffer.bytes()[15], 0xAB);
}

TEST(NgcpOffsets, PlacingFailsAtTheCapacityAndKeepsThePadding)
{
    PacketBuffer buffer(24);
    ASSERT_EQ(ngcp_set_msg_size(buffer.buf(), 13), 13);
    // The item would end at 16 + 9 = 25, over the capacity of 24. The padding was added before
    // that check, so the size stays at 16 after the failure.
    EXPECT_EQ(ngcp_offset_allocate(buffer.buf(), 9, NGCP_OFFSET_ALIGN_32, nullptr), 0);
    EXPECT_EQ(buffer.size(), 16);
    // 16 + 8 = 24 just fits, and no further padding is added because 16 is already aligned.
    EXPECT_EQ(ngcp_offset_allocate(buffer.buf(), 8, NGCP_OFFSET_ALIGN_32, nullptr), raw(16));
    // An item of zero bytes would fit even in the full buffer, but it is refused: 0 is the answer
    // for nothing placed.
    EXPECT_EQ(ngcp_offset_allocate(buffer.buf(), 0, NGCP_OFFSET_ALIGN_8, nullptr), 0);
}

TEST(NgcpStrings, EmptyStoredStringResolvesWithLengthZero)
{
    PacketBuffer buffer;
    // The two calls differ on an empty string: this one places nothing, while ngcp_store_string
    // below writes a lone NUL and returns a real offset. A null text stores nothing there either.
    EXPECT_EQ(ngcp_offset_allocate_string(buffer.buf(), ""), 0);
    EXPECT_EQ(ngcp_store_string(buffer.buf(), nullptr), 0);
    uint16_t offset = ngcp_store_string(buffer.buf(), "");
    ASSERT_EQ(offset, raw(10));
    // Starts at 99 so that the 0 expected below must have been written by the call.
    size_t length = 99;
    const char* text = ngcp_offset_resolve_str_len(buffer.packet(), offset, 0, &length);
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(length, 0u);
}

TEST(NgcpStrings, UnterminatedStringIsRefused)
{
    PacketBuffer buffer;
    // The three letters and the NUL take bytes 10 to 13, which makes the size 14.
    uint16_t offset = ngcp_store_string(buffer.buf(), "abc");
    ASSERT_EQ(buffer.size(), 14);
    LegacyLogCapture log;
    ngcp_set_size(buffer.packet(), 13); // the NUL now lies beyond the packet
    EXPECT_EQ(ngcp_offset_resolve_str_len(buffer.packet(), offset, 0, nullptr), nullptr);
    EXPECT_NE(log.text().find("ngcp_offset_resolve_str_len: string offset 10 does not terminate within packet len 13"),
              std::string::npos)
        << log.text();
    ngcp_set_size(buffer.packet(), 14);
    size_t length = 0;
    EXPECT_STREQ(ngcp_offset_resolve_str_len(buffer.packet(), offset, 0, &length), "abc");
    EXPECT_EQ(length, 3u);
    // The upper bound cuts like the packet size does: at 13 the NUL at byte 13 is outside, at 14
    // it is inside.
    EXPECT_EQ(ngcp_get_string(buffer.packet(), offset, 0, 13, &length), nullptr);
    EXPECT_STREQ(ngcp_get_string(buffer.packet(), offset, 0, 14, &length), "abc");
}

TEST(NgcpOffsets, CalculateAndValidatePointers)
{
    PacketBuffer buffer;
    ASSERT_EQ(ngcp_set_msg_size(buffer.buf(), 30), 30);
    EXPECT_EQ(ngcp_offset_calculate(buffer.bytes(), buffer.bytes() + 18), raw(18));
    // A target before the packet's start has no offset, so the result is 0, the same as for no
    // item.
    EXPECT_EQ(ngcp_offset_calculate(buffer.bytes() + 4, buffer.bytes()), 0);
    // The position just past the last byte still counts as inside, so that end pointers pass.
    // Further on gives 1 and before the start gives -1, which tells the caller the side.
    EXPECT_EQ(ngcp_packet_validate_ptr(buffer.packet(), buffer.bytes() + 30), 0);
    EXPECT_EQ(ngcp_packet_validate_ptr(buffer.packet(), buffer.bytes() + 31), 1);
    EXPECT_EQ(ngcp_packet_validate_ptr(buffer.packet(), buffer.bytes() - 1), -1);
}

TEST(NgcpData, ExtensibleBlockWordsBeyondItsLengthReadZero)
{
    PacketBuffer buffer;
    ASSERT_EQ(ngcp_set_msg_size(buffer.buf(), 12), 12);
    // The last two of the 12 bytes are the field that will hold the block's offset. The block
    // itself goes to 12, which is already a multiple of 4.
    uint8_t* field = buffer.bytes() + 10;
    uint8_t* block = ngcp_extensible_data_allocate_get(buffer.buf(), 6, NGCP_OFFSET_ALIGN_32, field);
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(ngcp_get_u16(field), 12);
    // The first byte is the length in 16-bit words, that word included: 6 bytes are 3 words, so
    // words 1 and 2 are left for values.
    EXPECT_EQ(block[0], 3);
    ngcp_extensible_data_set_value(block, 1, 0x1234);
    ngcp_extensible_data_set_value(block, 2, 0x5678);
    ngcp_extensible_data_set_value(block, 3, 0x9999); // beyond: nothing written
    EXPECT_EQ(buffer.size(), 18);
    const uint8_t* read = ngcp_extensible_data_resolve(buffer.packet(), ngcp_get_raw16(field), 0);
    ASSERT_EQ(read, block);
    EXPECT_EQ(ngcp_extensible_data_value(read, 2), 0x5678);
    EXPECT_EQ(ngcp_extensible_data_value(read, 3), 0);
    // Reads 0 and not 0x12345678, so index 1 of the double-word read does not name the words 1 and
    // 2 written above.
    EXPECT_EQ(ngcp_extensible_data_value_dword(read, 1), 0u);
    // The existing block is returned when long enough, refused when too short.
    EXPECT_EQ(ngcp_extensible_data_allocate_get(buffer.buf(), 6, NGCP_OFFSET_ALIGN_32, field), block);
    // 8 bytes would need 4 words and the block has 3. An existing block is not grown or replaced,
    // so the caller gets null.
    EXPECT_EQ(ngcp_extensible_data_allocate_get(buffer.buf(), 8, NGCP_OFFSET_ALIGN_32, field), nullptr);
    // A block whose length runs past the packet does not resolve.
    block[0] = 4;
    // Four words from offset 12 would end at 20, past the packet size of 18.
    EXPECT_EQ(ngcp_extensible_data_resolve(buffer.packet(), ngcp_get_raw16(field), 0), nullptr);
}

TEST(NgcpData, OffsetArrayKeepsItsCountWithinMax)
{
    PacketBuffer buffer;
    uint16_t arrayOffset = 0;
    // Two leading bytes and two 2-byte slots take 6 bytes, so the array covers 10 to 15 and the
    // packet ends at 16.
    uint8_t* array = ngcp_array_allocate(buffer.buf(), 2, 2, NGCP_OFFSET_ALIGN_16, &arrayOffset);
    ASSERT_NE(array, nullptr);
    EXPECT_EQ(arrayOffset, raw(10));
    EXPECT_EQ(buffer.size(), 16);
    // Does two things: places a 4-byte item at 16 and records its offset in the array's first free
    // slot.
    EXPECT_EQ(ngcp_offset_array_allocate_element(buffer.buf(), array, 4, NGCP_OFFSET_ALIGN_32, nullptr), raw(16));
    EXPECT_EQ(ngcp_offset_array_add_element(array, raw(18)), 2u);
    // Adding returns the new count, so 0 is free to mean that both slots are taken.
    EXPECT_EQ(ngcp_offset_array_add_element(array, raw(18)), 0u);
    const uint8_t* read = ngcp_offset_array_resolve(buffer.packet(), arrayOffset, 0);
    ASSERT_NE(read, nullptr);
    EXPECT_EQ(ngcp_offset_array_element(read, 1), raw(18));
    ngcp_offset_array_remove_last_element(buffer.packet(), array);
    EXPECT_EQ(ngcp_array_count(array), 1u);
    // The read pointer looks at the same bytes as array, so it sees the lowered count at once and
    // slot 1 no longer reads as 18.
    EXPECT_EQ(ngcp_offset_array_element(read, 1), 0);
    EXPECT_EQ(ngcp_array_allocate(buffer.buf(), 0, 2, NGCP_OFFSET_ALIGN_16, nullptr), nullptr);
    // A count that claims more slots than the packet holds is refused.
    array[1] = 9;
    // Nine slots after the two leading bytes would end at 10 + 2 + 9 * 2 = 30, while the packet is
    // shorter than that.
    EXPECT_EQ(ngcp_offset_array_resolve(buffer.packet(), arrayOffset, 0), nullptr);
}
