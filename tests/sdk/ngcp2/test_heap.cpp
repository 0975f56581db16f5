// The body heap: where each field lands, what it allocates, how it reads back, and that reads
// stay inside the received body whatever the stored lengths, counts and offsets claim.
#include "ngcp2/ngcp2_heap.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <cstring>
#include <functional>
#include <string>

namespace {

// A version-2 request whose body already holds `length` zero bytes.
ngcp2_message messageWithBody(uint16_t length)
{
    ngcp2_message message{};
    ngcp2_message_prepare(&message, 2);
    ngcp2_message_init_request(&message, 0x1001, 0x0110);
    // A length of 0 skips the write and leaves the body empty. Otherwise a null source makes the
    // heap reserve the bytes, which are zero.
    if (length) {
        uint16_t offset = 0;
        EXPECT_EQ(ngcp2_heap_write_fixed_raw(&message, length, nullptr, &offset), 0);
    }
    return message;
}

std::string bodyHex(const ngcp2_message& message, uint16_t from)
{
    std::string hex;
    const uint8_t* body = ngcp2_message_get_const_body(&message);
    // Starting at the end of the body gives an empty string. Refused appends rely on this: their
    // rows expect "" because nothing was added after `start`.
    for (uint16_t i = from; i < ngcp2_message_get_body_size(&message); ++i) {
        char pair[3];
        std::snprintf(pair, sizeof pair, "%02x", body[i]);
        hex += pair;
    }
    return hex;
}

// One append to a body of known length. For a row that expects an error, `offset` is not compared,
// and `end` equals `start` to show that the body did not grow.
struct AppendCase {
    const char* name;
    uint16_t start; // body length before the append
    std::function<zup_error_t(ngcp2_message*, uint16_t*)> append;
    zup_error_t result;
    uint16_t offset;   // the offset handed back
    uint16_t end;      // body length afterwards
    const char* bytes; // body bytes from `start` on (fillers zero here), or nullptr
};

void PrintTo(const AppendCase& c, std::ostream* out)
{
    *out << c.name;
}

class Ngcp2HeapAppend : public testing::TestWithParam<AppendCase> {};

TEST_P(Ngcp2HeapAppend, LandsAndAllocatesAsLaidOut)
{
    const AppendCase& c = GetParam();
    ngcp2_message message = messageWithBody(c.start);
    // A value no row expects, so a successful append that forgot to hand back its offset would
    // fail.
    uint16_t offset = 0xFFFF;
    EXPECT_EQ(c.append(&message, &offset), c.result);
    EXPECT_EQ(ngcp2_message_get_body_size(&message), c.end);
    if (c.result == 0) {
        EXPECT_EQ(offset, c.offset);
    }
    // A row gives nullptr when its bytes depend on the byte order of the host.
    if (c.bytes) {
        EXPECT_EQ(bodyHex(message, c.start), c.bytes);
    }
}

// Uses EXPECT because a fatal assertion can't return from a function with a result.
zup_sockaddr inet(const char* text, uint16_t port)
{
    zup_sockaddr address;
    EXPECT_EQ(zup_sockaddr_init(&address, AF_INET, text, port), 0);
    return address;
}

// The rows pin down three layout rules. Four-byte values start at a multiple of 4, so a uint32 at
// 10 gets two filler bytes and lands at 12. Strings include their terminator and are padded to an
// even length: "AB" needs 3 bytes and takes 4. The body holds at most 1452 bytes, so 2 more at
// 1450 fit and 3 are refused. The returned offset points past any leading filler, at the field
// itself.
const AppendCase appendCases[] = {
    {"LastFieldEndsExactlyAtTheMaximum", 1450,
     [](ngcp2_message* m, uint16_t* o) { return ngcp2_heap_write_fixed_raw(m, 2, "ab", o); }, 0, 1450, 1452, "6162"},
    {"OneByteMoreIsRefusedAndChangesNothing", 1450,
     [](ngcp2_message* m, uint16_t* o) { return ngcp2_heap_write_fixed_raw(m, 3, "abc", o); }, ZUP_ERR_MSGSIZE, 0, 1450,
     ""},
    {"EmptyStringTakesTwoBytes", 0, [](ngcp2_message* m, uint16_t* o) { return ngcp2_heap_write_str(m, "", o); }, 0, 0,
     2, "0000"},
    {"OneCharacterStringTakesTwoBytes", 0,
     [](ngcp2_message* m, uint16_t* o) { return ngcp2_heap_write_str(m, "A", o); }, 0, 0, 2, "4100"},
    {"TwoCharacterStringTakesFourBytes", 2,
     [](ngcp2_message* m, uint16_t* o) { return ngcp2_heap_write_str(m, "AB", o); }, 0, 2, 6, "41420000"},
    {"U32AtTenGetsAFiller", 10, [](ngcp2_message* m, uint16_t* o) { return ngcp2_heap_write_uint32(m, 0x01020304, o); },
     0, 12, 16, "000001020304"},
    {"U32AtTwelveIsAligned", 12,
     [](ngcp2_message* m, uint16_t* o) { return ngcp2_heap_write_uint32(m, 0x01020304, o); }, 0, 12, 16, "01020304"},
    {"Array32AtEightHasItsFillerAfterTheCount", 8,
     [](ngcp2_message* m, uint16_t* o) {
         // The count sits at 8 and the values need a multiple of 4, so two filler bytes at 10 push
         // them to 12. The offset handed back is still that of the count.
         const uint32_t values[] = {0xA1A2A3A4};
         return ngcp2_heap_write_array32(m, 1, values, o);
     },
     0, 8, 16, "00010000a1a2a3a4"},
    {"Array32AtTenHasNoFiller", 10,
     [](ngcp2_message* m, uint16_t* o) {
         // The count at 10 ends at 12, which is already aligned, so the value follows at once.
         const uint32_t values[] = {0xA1A2A3A4};
         return ngcp2_heap_write_array32(m, 1, values, o);
     },
     0, 10, 16, "0001a1a2a3a4"},
    {"WideStringOfThreeAtFourTakesSixteen", 4,
     [](ngcp2_message* m, uint16_t* o) { return ngcp2_heap_write_wcs32(m, L"ab\u00e9", o); }, 0, 4, 20,
     "0000006100000062000000e900000000"},
    {"WideStringAtSixGetsAFiller", 6, [](ngcp2_message* m, uint16_t* o) { return ngcp2_heap_write_wcs32(m, L"a", o); },
     0, 8, 16, "00000000006100000000"},
    {"ZeroLengthSizedRaw", 4, [](ngcp2_message* m, uint16_t* o) { return ngcp2_heap_write_sized_raw(m, 0, "", o); }, 0,
     4, 6, "0000"},
    {"OddSizedRawGetsAFillByte", 0,
     [](ngcp2_message* m, uint16_t* o) { return ngcp2_heap_write_sized_raw(m, 3, "xyz", o); }, 0, 0, 6, "000378797a00"},
    {"Array16", 2,
     [](ngcp2_message* m, uint16_t* o) {
         // Two-byte values need no filler behind the two-byte count: 2 + 2 * 2 = 6 bytes, from 2
         // to 8.
         const uint16_t values[] = {0x0102, 0x0304};
         return ngcp2_heap_write_array16(m, 2, values, o);
     },
     0, 2, 8, "000201020304"},
    {"NullAddressIsFamilyZeroInTwoBytes", 2,
     [](ngcp2_message* m, uint16_t* o) {
         // A family word of 0 stands alone, with no port or address behind it.
         zup_sockaddr null;
         zup_sockaddr_init_null(&null);
         return ngcp2_heap_write_sockaddr(m, &null, o);
     },
     0, 2, 4, "0000"},
    // The address word is the record's network-order address taken as a native word.
    {"Ipv4AddressTravelsAsANativeWord", 2,
     [](ngcp2_message* m, uint16_t* o) {
         // The field is aligned to 4 and so moves from 2 to 4, then takes 8 bytes: family, port
         // and a four-byte address. Its bytes are compared in a test of their own, which works out
         // the expected word on the running host.
         const zup_sockaddr address = inet("10.1.2.3", 8850);
         return ngcp2_heap_write_sockaddr(m, &address, o);
     },
     0, 4, 12, nullptr},
    {"UnixAddressIsNotSupported", 0,
     [](ngcp2_message* m, uint16_t* o) {
         zup_sockaddr address;
         // Building the address must succeed, so that the error of this row comes from the write.
         EXPECT_EQ(zup_sockaddr_init_unix(&address, "/tmp/x"), 0);
         return ngcp2_heap_write_sockaddr(m, &address, o);
     },
     ZUP_ERR_NOTSUPPORTED, 0, 0, ""},
    {"NullMessage", 0, [](ngcp2_message*, uint16_t* o) { return ngcp2_heap_write_str(nullptr, "a", o); },
     ZUP_ERR_INVALIDPARAMETER, 0, 0, ""},
};

// gtest uses the row names as test names, so they must be unique and hold letters and digits
// alone.
INSTANTIATE_TEST_SUITE_P(Table, Ngcp2HeapAppend, testing::ValuesIn(appendCases),
                         [](const testing::TestParamInfo<AppendCase>& row) { return row.param.name; });

TEST(Ngcp2Heap, Ipv4AddressReadsBackUnchangedAndItsOctetsTravelAsTheHostOrdersThem)
{
    ngcp2_message message = messageWithBody(0);
    const zup_sockaddr address = inet("10.1.2.3", 8850);
    uint16_t offset = 0;
    ASSERT_EQ(ngcp2_heap_write_sockaddr(&message, &address, &offset), 0);
    uint32_t word = zup_sockaddr_host_inet(&address);
    char expected[32];
    // Family 2, then port 8850 as 2292, then the address word, which is computed here instead of
    // written out because it follows the host's byte order.
    std::snprintf(expected, sizeof expected, "00022292%08x", static_cast<unsigned>(word));
    EXPECT_EQ(bodyHex(message, 0), expected);
    zup_sockaddr back;
    ASSERT_EQ(ngcp2_heap_read_sockaddr(&message, offset, &back), 0);
    EXPECT_TRUE(zup_sockaddr_equal(&back, &address));
    zup_sockaddr null;
    zup_sockaddr_init_null(&null);
    // Written behind the first address, with `offset` now pointing at it. `back` still holds the
    // IPv4 address, so the check for null proves that the read replaced it.
    ASSERT_EQ(ngcp2_heap_write_sockaddr(&message, &null, &offset), 0);
    ASSERT_EQ(ngcp2_heap_read_sockaddr(&message, offset, &back), 0);
    EXPECT_TRUE(zup_sockaddr_is_null(&back));
}

TEST(Ngcp2Heap, ReadStrCutsToTheBufferAndReportsTheFullLength)
{
    ngcp2_message message = messageWithBody(0);
    uint16_t offset = 0;
    ASSERT_EQ(ngcp2_heap_write_str(&message, "abcdefghijklmnopqrst", &offset), 0);
    char buffer[8];
    // Capacity on the way in, full length without the terminator on the way out. Seven characters
    // and the NUL fill the buffer, while 20 tells the caller that text was cut.
    size_t size = sizeof buffer;
    ASSERT_EQ(ngcp2_heap_read_str(&message, offset, buffer, &size), 0);
    EXPECT_STREQ(buffer, "abcdefg");
    EXPECT_EQ(size, 20u);
}

TEST(Ngcp2Heap, ReadWideStringWithCapacityOneCopiesNothing)
{
    ngcp2_message message = messageWithBody(0);
    uint16_t offset = 0;
    ASSERT_EQ(ngcp2_heap_write_wcs32(&message, L"eth0", &offset), 0);
    // Filled with x, so that a terminator found in buffer[0] must have been written by the read.
    wchar_t buffer[4] = {L'x', L'x', L'x', L'x'};
    // The capacity counts the terminator, so 1 leaves room for no character. Unlike the narrow
    // string read, the count that comes back is the number of characters copied, not the stored
    // length.
    size_t count = 1;
    ASSERT_EQ(ngcp2_heap_read_wcs32(&message, offset, buffer, &count), 0);
    EXPECT_EQ(count, 0u);
    EXPECT_EQ(buffer[0], L'\0');
    // Room for two characters and the terminator, so "eth0" is cut to "et" and the count becomes
    // 2.
    count = 3;
    ASSERT_EQ(ngcp2_heap_read_wcs32(&message, offset, buffer, &count), 0);
    EXPECT_EQ(count, 2u);
    EXPECT_EQ(std::wstring(buffer), L"et");
}

TEST(Ngcp2Heap, ZeroLengthSizedRawAtTheEndReadsBack)
{
    // The length word lands at 6 and ends the body at 8, so the data would begin exactly at the
    // end. With length 0 that is still valid, and neither side needs a data pointer.
    ngcp2_message message = messageWithBody(6);
    uint16_t offset = 0;
    ASSERT_EQ(ngcp2_heap_write_sized_raw(&message, 0, nullptr, &offset), 0);
    // Not 0, so the result below shows that the read stored the length.
    uint16_t length = 99;
    ASSERT_EQ(ngcp2_heap_read_sized_raw(&message, offset, &length, nullptr), 0);
    EXPECT_EQ(length, 0);
}

TEST(Ngcp2Heap, ArraysReadBackThroughViewsAndCopies)
{
    ngcp2_message message = messageWithBody(8);
    const uint32_t wide[] = {1, 0xFFFFFFFF, 3};
    uint16_t offset32 = 0;
    ASSERT_EQ(ngcp2_heap_write_array32(&message, 3, wide, &offset32), 0);
    ngcp2_heap_const_array view{};
    ASSERT_EQ(ngcp2_heap_get_array32(&message, offset32, &view), 0);
    // The same 12 bytes of values seen in both units: six 16-bit words or three 32-bit ones.
    EXPECT_EQ(view.count16, 6);
    EXPECT_EQ(view.count32, 3);
    uint32_t back[2] = {};
    // Room for two of the three values. The read fills those two and reports 3, so a caller must
    // compare n with its own capacity before using the array.
    uint16_t n = 2;
    ASSERT_EQ(ngcp2_heap_read_array32(&message, offset32, &n, back), 0);
    EXPECT_EQ(n, 3) << "the stored count";
    EXPECT_EQ(back[1], 0xFFFFFFFFu);

    ngcp2_heap_array handle{};
    // Reserves the space first and fills it in place afterwards. The handle keeps the offset,
    // through which the same array can be found again.
    ASSERT_EQ(ngcp2_heap_alloc_array16(&message, 2, &handle), 0);
    ngcp2_heap_array_put16(&handle, 1, 0xBEEF);
    ngcp2_heap_array again{};
    ASSERT_EQ(ngcp2_heap_update_array16(&message, handle.offset, &again), 0);
    EXPECT_EQ(again.count16, 2);
    uint16_t values[2] = {};
    // n went in as a capacity before and came back as a count, so it has to be set again for each
    // read.
    n = 2;
    ASSERT_EQ(ngcp2_heap_read_array16(&message, handle.offset, &n, values), 0);
    EXPECT_EQ(values[1], 0xBEEF);
}

// A received body of `bytes` (hex), as the client sees it once its size field matched.
ngcp2_message received(const std::string& hex)
{
    ngcp2_message message{};
    ngcp2_message_prepare(&message, 2);
    // The message serves as its own request, since the read tests need a valid header and not a
    // real exchange.
    ngcp2_message_init_response(&message, &message, 0x1001);
    uint8_t* body = ngcp2_message_get_body(&message);
    // Two hex digits make one byte; the bytes go straight into the body, past the writers, so a
    // row can hold lengths and counts that no writer would produce.
    for (size_t i = 0; i + 1 < hex.size(); i += 2)
        body[i / 2] = static_cast<uint8_t>(std::stoi(hex.substr(i, 2), nullptr, 16));
    // The bytes become part of the body only once the size covers them. The stale ones set below
    // stay outside it and are not zero, so a string read that ran on would not find a terminator
    // there.
    ngcp2_message_inc_size(&message, static_cast<uint16_t>(hex.size() / 2));
    // Stale bytes behind the body must never be read.
    std::memset(body + hex.size() / 2, 0x41, 64);
    return message;
}

// `body` is in hex, and `read` fixes the kind of read and its offset, so a row states one body,
// one access and one result.
struct ReadCase {
    const char* name;
    const char* body;
    std::function<zup_error_t(const ngcp2_message*)> read;
    zup_error_t result;
};

void PrintTo(const ReadCase& c, std::ostream* out)
{
    *out << c.name;
}

class Ngcp2HeapRead : public testing::TestWithParam<ReadCase> {};

TEST_P(Ngcp2HeapRead, StaysInsideTheBody)
{
    // A fresh message for each row, so no row sees bytes left by another.
    const ngcp2_message message = received(GetParam().body);
    EXPECT_EQ(GetParam().read(&message), GetParam().result);
}

zup_error_t readSized(const ngcp2_message* m, uint16_t offset)
{
    // Larger than the lengths the rows claim, so a refusal comes from the end of the body and not
    // from the buffer. "00104142" claims 16 bytes, which would fit here, but has just two.
    uint8_t buffer[64];
    uint16_t length = sizeof buffer;
    return ngcp2_heap_read_sized_raw(m, offset, &length, buffer);
}

zup_error_t readStr(const ngcp2_message* m, uint16_t offset)
{
    // "41424344" fills its body without a NUL, and the read must fail instead of searching the
    // bytes behind it.
    char buffer[64];
    size_t size = sizeof buffer;
    return ngcp2_heap_read_str(m, offset, buffer, &size);
}

zup_error_t readWide(const ngcp2_message* m, uint16_t offset)
{
    // Room for three characters and a terminator. "000000410000" holds one character and half a
    // terminator, which must not count as the end.
    wchar_t buffer[4];
    size_t count = 4;
    return ngcp2_heap_read_wcs32(m, offset, buffer, &count);
}

zup_error_t readU32(const ngcp2_message* m, uint16_t offset)
{
    // All four bytes must lie inside the body: offset 4 of a 6-byte body has two of them and
    // fails. Offset 2 of an 8-byte body fails for its alignment alone.
    uint32_t value = 0;
    return ngcp2_heap_read_uint32(m, offset, &value);
}

zup_error_t readArray16(const ngcp2_message* m, uint16_t offset)
{
    // A count of 3 needs 2 + 3 * 2 = 8 bytes, so a 6-byte body is refused, though eight values
    // would fit here.
    uint16_t values[8];
    uint16_t n = 8;
    return ngcp2_heap_read_array16(m, offset, &n, values);
}

zup_error_t readArray32(const ngcp2_message* m, uint16_t offset)
{
    // The filler counts too: two values at offset 0 need 2 + 2 + 8 = 12 bytes, and the row has 8.
    uint32_t values[8];
    uint16_t n = 8;
    return ngcp2_heap_read_array32(m, offset, &n, values);
}

zup_error_t readAddress(const ngcp2_message* m, uint16_t offset)
{
    // The family word decides how much must follow. An IPv4 address needs 8 bytes and fails in a
    // body of 6, family 0 needs nothing more, and an unknown family gives ZUP_ERR_INVALIDDATA
    // instead.
    zup_sockaddr address;
    return ngcp2_heap_read_sockaddr(m, offset, &address);
}

// Most kinds of read get a row that just fits beside rows that break one rule, such as a length
// past the end, an odd or misaligned offset, or a cut terminator. Limits are taken from the body
// and not from the packet's storage: six bytes at offset 2 of a 4-byte body are refused even
// though memory lies behind them. An empty array in the last word is valid, since its count is all
// it needs.
const ReadCase readCases[] = {
    {"SizedRawInside", "00024142", [](const ngcp2_message* m) { return readSized(m, 0); }, 0},
    {"SizedRawLengthPastTheBody", "00104142", [](const ngcp2_message* m) { return readSized(m, 0); },
     ZUP_ERR_INVALIDPARAMETER},
    {"SizedRawOddOffset", "0000000000", [](const ngcp2_message* m) { return readSized(m, 1); },
     ZUP_ERR_INVALIDPARAMETER},
    {"SizedRawLengthWordOnTheLastByte", "000000", [](const ngcp2_message* m) { return readSized(m, 2); },
     ZUP_ERR_INVALIDPARAMETER},
    {"FixedRawPastTheBody", "41424344",
     [](const ngcp2_message* m) { return ngcp2_heap_read_fixed_raw(m, 2, 6, nullptr); }, ZUP_ERR_INVALIDPARAMETER},
    {"FixedRawOfLengthZero", "41424344",
     [](const ngcp2_message* m) { return ngcp2_heap_read_fixed_raw(m, 0, 0, nullptr); }, ZUP_ERR_INVALIDPARAMETER},
    {"StringEndingInside", "41424300", [](const ngcp2_message* m) { return readStr(m, 0); }, 0},
    {"StringWithoutNulInTheBody", "41424344", [](const ngcp2_message* m) { return readStr(m, 0); },
     ZUP_ERR_INVALIDPARAMETER},
    {"StringAtTheBodyEnd", "41424300", [](const ngcp2_message* m) { return readStr(m, 4); }, ZUP_ERR_INVALIDPARAMETER},
    {"WideStringEndingInside", "0000004100000000", [](const ngcp2_message* m) { return readWide(m, 0); }, 0},
    {"WideStringRunningPastTheBody", "0000004100000042", [](const ngcp2_message* m) { return readWide(m, 0); },
     ZUP_ERR_INVALIDPARAMETER},
    {"WideStringTerminatorCutByTheBodyEnd", "000000410000", [](const ngcp2_message* m) { return readWide(m, 0); },
     ZUP_ERR_INVALIDPARAMETER},
    {"U32Inside", "0000000000000001", [](const ngcp2_message* m) { return readU32(m, 4); }, 0},
    {"U32OnTheLastTwoBytes", "000000000001", [](const ngcp2_message* m) { return readU32(m, 4); },
     ZUP_ERR_INVALIDPARAMETER},
    {"U32Misaligned", "0000000000000001", [](const ngcp2_message* m) { return readU32(m, 2); },
     ZUP_ERR_INVALIDPARAMETER},
    {"Array16Inside", "000200010002", [](const ngcp2_message* m) { return readArray16(m, 0); }, 0},
    {"Array16CountPastTheBody", "000300010002", [](const ngcp2_message* m) { return readArray16(m, 0); },
     ZUP_ERR_INVALIDPARAMETER},
    {"Array16EmptyAtTheLastWord", "00000000", [](const ngcp2_message* m) { return readArray16(m, 2); }, 0},
    {"Array32CountPastTheBody", "0002000000000001", [](const ngcp2_message* m) { return readArray32(m, 0); },
     ZUP_ERR_INVALIDPARAMETER},
    {"AddressFamilyUnknown", "0007", [](const ngcp2_message* m) { return readAddress(m, 0); }, ZUP_ERR_INVALIDDATA},
    {"AddressCutByTheBodyEnd", "000222920a01", [](const ngcp2_message* m) { return readAddress(m, 0); },
     ZUP_ERR_INVALIDPARAMETER},
    {"AddressAtAnOddOffsetIsRead", "0000000000000000", [](const ngcp2_message* m) { return readAddress(m, 1); }, 0},
    {"OffsetBeyondTheBody", "0000", [](const ngcp2_message* m) { return readArray16(m, 0x4000); },
     ZUP_ERR_INVALIDPARAMETER},
};

// Row names become test names here too, under the same rules as the append table.
INSTANTIATE_TEST_SUITE_P(Table, Ngcp2HeapRead, testing::ValuesIn(readCases),
                         [](const testing::TestParamInfo<ReadCase>& row) { return row.param.name; });

TEST(Ngcp2Heap, SizeFieldBeyondThePacketReadsNothing)
{
    ngcp2_message message = received("0000");
    // 1473 is one more than the 20-byte header and the 1452-byte body maximum together. The body
    // itself would read as an empty array or an empty string, so the refusals below come from the
    // size field alone.
    ngcp2_head_set_size(ngcp2_message_get_head(&message), 1473);
    EXPECT_EQ(readArray16(&message, 0), ZUP_ERR_INVALIDPARAMETER);
    EXPECT_EQ(ngcp2_heap_get_str(&message, 0), nullptr);
}

} // namespace
