// The byte reader and writer: every width and order, short reads that fail once and stay failed,
// text fields, sub-readers, peeks and rollback for stream input.
#include "KLIB/kbytes.h"

#include "NamedCases.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

using KLIB::ByteOrder;
using KLIB::ByteReader;
using KLIB::ByteWriter;

namespace {

// Has to stand in this namespace, where the case records below are declared, or gtest would not
// find the printer.
NAMED_CASE_PRINTER

// Bytes in a heap block of exactly their size, so AddressSanitizer sees a read past the span.
class ExactBytes {
public:
    // An empty vector still gets a block of one byte while size_ stays 0, so the reader receives a
    // real pointer with an empty span.
    explicit ExactBytes(const std::vector<u8>& bytes)
        : data_(new u8[bytes.size() + (bytes.empty() ? 1 : 0)]), size_(bytes.size())
    {
        std::copy(bytes.begin(), bytes.end(), data_.get());
    }
    // The reader points into this object's block, so the object must outlive it. Each call starts
    // a new reader at position 0 with no failure.
    ByteReader reader() const { return ByteReader(data_.get(), size_); }

private:
    std::unique_ptr<u8[]> data_;
    size_t size_;
};

// Eight different bytes, so that a swapped order or a wrong offset changes the result.
const std::vector<u8> kEight = {0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF};

// Each read is widened to u64 so that one table can hold all widths. Widths start at 1, because
// the short-read test subtracts one.
struct ReadCase {
    const char* name;
    std::function<u64(ByteReader&)> read;
    size_t width;
    u64 expected; // from kEight
};

class ByteReaderRead : public ::testing::TestWithParam<ReadCase> {};

TEST_P(ByteReaderRead, DecodesTheOrderAndConsumesTheWidth)
{
    const ReadCase& c = GetParam();
    ExactBytes bytes(kEight);
    ByteReader reader = bytes.reader();
    EXPECT_EQ(c.expected, c.read(reader));
    EXPECT_TRUE(reader.ok());
    EXPECT_EQ(c.width, reader.position());
    EXPECT_EQ(kEight.size() - c.width, reader.remaining());
}

// Cuts the input to one byte less than needed: a 32-bit read gets 01 23 45 and must return zero,
// not a partial value. For U8 nothing is left, which is why the follow-up read is conditional.
TEST_P(ByteReaderRead, OneByteShortYieldsZeroConsumesNothingAndStaysFailed)
{
    const ReadCase& c = GetParam();
    std::vector<u8> shorter(kEight.begin(), kEight.begin() + static_cast<long>(c.width - 1));
    ExactBytes bytes(shorter);
    ByteReader reader = bytes.reader();
    EXPECT_EQ(0u, c.read(reader));
    EXPECT_TRUE(reader.failed());
    EXPECT_EQ(0u, reader.position());
    // Sticky: even a read that would fit now yields zero.
    if (!shorter.empty()) {
        EXPECT_EQ(0u, reader.readU8());
    }
    EXPECT_TRUE(reader.failed());
}

// For 01 23 the big-endian value is 0x0123 and the little-endian one 0x2301. The last row picks
// its order by argument and must agree with U32LE.
INSTANTIATE_TEST_SUITE_P(
    Widths, ByteReaderRead,
    ::testing::Values(ReadCase{"U8", [](ByteReader& r) { return u64{r.readU8()}; }, 1, 0x01},
                      ReadCase{"U16BE", [](ByteReader& r) { return u64{r.readU16BE()}; }, 2, 0x0123},
                      ReadCase{"U16LE", [](ByteReader& r) { return u64{r.readU16LE()}; }, 2, 0x2301},
                      ReadCase{"U32BE", [](ByteReader& r) { return u64{r.readU32BE()}; }, 4, 0x01234567},
                      ReadCase{"U32LE", [](ByteReader& r) { return u64{r.readU32LE()}; }, 4, 0x67452301},
                      ReadCase{"U64BE", [](ByteReader& r) { return r.readU64BE(); }, 8, 0x0123456789ABCDEFull},
                      ReadCase{"U64LE", [](ByteReader& r) { return r.readU64LE(); }, 8, 0xEFCDAB8967452301ull},
                      ReadCase{"U32ByOrderLittle", [](ByteReader& r) { return u64{r.readU32(ByteOrder::Little)}; }, 4,
                               0x67452301}),
    named_cases::ByName());

// Widths 2, 4 and 2 use up the eight bytes exactly. Standing at the end is no failure; the next
// read is. The middle read takes 45 67 89 AB, lowest byte first, hence 0xAB896745.
TEST(ByteReader, ReadsInSequenceUpToTheExactEnd)
{
    ExactBytes bytes(kEight);
    ByteReader reader = bytes.reader();
    EXPECT_EQ(0x0123u, reader.readU16BE());
    EXPECT_EQ(0xAB896745u, reader.readU32LE());
    EXPECT_EQ(0xEFCDu, reader.readU16LE());
    EXPECT_TRUE(reader.atEnd());
    EXPECT_TRUE(reader.ok());
    EXPECT_EQ(0u, reader.readU8());
    EXPECT_TRUE(reader.failed());
}

// A null pointer makes the size 0 whatever length is claimed. An empty take still returns a
// non-null pointer, so null can stand for failure alone.
TEST(ByteReader, NullOrEmptySpanReadsNothingButAcceptsEmptyReads)
{
    ByteReader none(nullptr, 100);
    EXPECT_EQ(0u, none.size());
    EXPECT_TRUE(none.skip(0));
    EXPECT_NE(nullptr, none.take(0));
    EXPECT_TRUE(none.ok());
    EXPECT_EQ(0u, none.readU32BE());
    EXPECT_TRUE(none.failed());
}

TEST(ByteReader, BytesAreCopiedOrZeroFilled)
{
    ExactBytes bytes(kEight);
    ByteReader reader = bytes.reader();
    u8 head[3] = {};
    ASSERT_TRUE(reader.readBytes(head, sizeof head));
    EXPECT_EQ(0x45, head[2]);
    // Five bytes are left and six are asked for. The buffer starts as nines to show that a failed
    // read clears all of it, without copying the five available bytes or moving the position.
    u8 tail[6] = {9, 9, 9, 9, 9, 9};
    EXPECT_FALSE(reader.readBytes(tail, sizeof tail));
    EXPECT_EQ(std::vector<u8>(6, 0), std::vector<u8>(tail, tail + 6));
    EXPECT_EQ(3u, reader.position());
}

// At position 1, adding SIZE_MAX wraps round to 0, so a check on the sum would pass. The peek at
// SIZE_MAX - 1 would likewise end at 2. Failed peeks leave the reader ok, whereas take marks it
// failed.
TEST(ByteReader, HugeCountsDoNotWrapTheBoundsCheck)
{
    ExactBytes bytes(kEight);
    ByteReader reader = bytes.reader();
    reader.readU8();
    EXPECT_EQ(nullptr, reader.take(SIZE_MAX));
    EXPECT_TRUE(reader.failed());
    ByteReader again = bytes.reader();
    EXPECT_FALSE(again.peekable(1, SIZE_MAX));
    EXPECT_FALSE(again.peekable(SIZE_MAX, 1));
    EXPECT_EQ(0u, again.peekU32(ByteOrder::Big, SIZE_MAX - 1));
    EXPECT_TRUE(again.ok());
}

TEST(ByteReader, SubReaderCoversTheNextBytesAndTheOuterSkipsThem)
{
    ExactBytes bytes(kEight);
    ByteReader reader = bytes.reader();
    reader.readU8();
    // Covers 23 45 67. After the first inner read one byte remains, so the second fails although
    // the outer span goes on.
    ByteReader inner = reader.sub(3);
    EXPECT_EQ(4u, reader.position());
    EXPECT_EQ(3u, inner.size());
    EXPECT_EQ(0x2345u, inner.readU16BE());
    EXPECT_EQ(0u, inner.readU16BE()); // the inner end, not the outer one
    EXPECT_TRUE(inner.failed());
    EXPECT_TRUE(reader.ok()); // failing inside a record leaves the outer reader alone
    EXPECT_EQ(0x89u, reader.readU8());
}

// Nine bytes are wanted from eight. The outer reader fails without moving, and the inner one is
// born failed and empty, so a caller may check either.
TEST(ByteReader, ShortSubReaderFailsBothSides)
{
    ExactBytes bytes(kEight);
    ByteReader reader = bytes.reader();
    ByteReader inner = reader.sub(9);
    EXPECT_TRUE(inner.failed());
    EXPECT_EQ(0u, inner.size());
    EXPECT_TRUE(reader.failed());
    EXPECT_EQ(0u, reader.position());
}

TEST(ByteReader, PeekLooksAheadWithoutConsumingOrFailing)
{
    ExactBytes bytes(kEight);
    ByteReader reader = bytes.reader();
    reader.readU16BE();
    EXPECT_EQ(0x45u, reader.peekU8());
    // Offsets count from the current position, here 2: offset 1 reads bytes 3 and 4, which are 67
    // 89. At offset 3 a 32-bit peek would need bytes 5 to 8, and the last index is 7.
    EXPECT_EQ(0x6789u, reader.peekU16(ByteOrder::Big, 1));
    EXPECT_EQ(0xEFCDAB89u, reader.peekU32(ByteOrder::Little, 2));
    EXPECT_EQ(0u, reader.peekU32(ByteOrder::Big, 3)); // one byte past the end
    EXPECT_TRUE(reader.ok());
    EXPECT_EQ(2u, reader.position());
}

TEST(ByteReader, RollbackToAMarkWaitsForTheRestOfAStreamRecord)
{
    // A stream record: 16-bit length, then that many bytes. The first chunk stops inside it.
    const std::vector<u8> stream = {0x00, 0x04, 'a', 'b'};
    ByteReader reader(stream.data(), stream.size());
    // Taken before the length is read, so that a retry sees the whole record again.
    ByteReader::Mark start = reader.mark();
    u16 length = reader.readU16BE();
    // The length says 4 but two bytes have arrived, so both readers fail.
    ByteReader body = reader.sub(length);
    ASSERT_TRUE(reader.failed());
    ASSERT_TRUE(body.failed());
    // Restores the position and also clears the failure, which is otherwise sticky. The length can
    // then be peeked to learn how much to wait for.
    reader.rollback(start);
    EXPECT_TRUE(reader.ok());
    EXPECT_EQ(0u, reader.position());
    EXPECT_EQ(4u, reader.peekU16(ByteOrder::Big));
}

// The end, offset 8, is a valid target and moving back is allowed. Offset 9 lies past the span and
// marks the reader failed.
TEST(ByteReader, SeekStaysInsideTheSpan)
{
    ExactBytes bytes(kEight);
    ByteReader reader = bytes.reader();
    EXPECT_TRUE(reader.seek(8));
    EXPECT_TRUE(reader.atEnd());
    EXPECT_TRUE(reader.seek(4));
    EXPECT_EQ(0x89ABCDEFu, reader.readU32BE());
    EXPECT_FALSE(reader.seek(9));
    EXPECT_TRUE(reader.failed());
}

// The flag fits turns false when the output is too small for the text and its terminator.
struct FixedTextCase {
    const char* name;
    std::vector<u8> field;
    size_t outSize;
    bool fits;
    std::string text;
};

class ByteReaderFixedText : public ::testing::TestWithParam<FixedTextCase> {};

// The whole field is consumed even if the text ends early or is cut, so the next field starts in
// the right place. A cut shows in the return value and does not fail the reader. The output is
// filled with 'x' first, so a missing terminator would show.
TEST_P(ByteReaderFixedText, CopiesUpToTheNulAndAlwaysTerminates)
{
    const FixedTextCase& c = GetParam();
    ExactBytes bytes(c.field);
    ByteReader reader = bytes.reader();
    std::vector<char> out(c.outSize, 'x');
    EXPECT_EQ(c.fits, reader.readFixedText(out.data(), out.size(), c.field.size()));
    EXPECT_EQ(c.text, std::string(out.data()));
    EXPECT_TRUE(reader.ok());
    EXPECT_TRUE(reader.atEnd());
}

// An output of 3 holds two characters and the terminator: "ab" fits, "abcd" is cut to "ab". A
// field without a NUL ends at its own width.
INSTANTIATE_TEST_SUITE_P(Fields, ByteReaderFixedText,
                         ::testing::Values(FixedTextCase{"Padded", {'a', 'b', 0, 0, 0, 0}, 8, true, "ab"},
                                           FixedTextCase{"FillsTheField", {'a', 'b', 'c', 'd'}, 8, true, "abcd"},
                                           FixedTextCase{"StopsAtFirstNul", {'a', 0, 'c', 0}, 8, true, "a"},
                                           FixedTextCase{"CutToTheOutput", {'a', 'b', 'c', 'd', 0}, 3, false, "ab"},
                                           FixedTextCase{"ExactOutput", {'a', 'b', 0, 0}, 3, true, "ab"},
                                           FixedTextCase{"Empty", {0, 0}, 1, true, ""}),
                         named_cases::ByName());

// Here the span itself is too short, 2 bytes for a field of 3. Unlike a cut text this fails the
// reader, and the output becomes an empty string.
TEST(ByteReader, ShortFixedFieldFailsWithEmptyText)
{
    ExactBytes bytes({'a', 'b'});
    ByteReader reader = bytes.reader();
    char out[8] = "xxxxxxx";
    EXPECT_FALSE(reader.readFixedText(out, sizeof out, 3));
    EXPECT_STREQ("", out);
    EXPECT_TRUE(reader.failed());
}

struct TerminatedTextCase {
    const char* name;
    std::vector<u8> bytes;
    size_t maxLength;
    bool found;
    std::string text;
    // On success this counts the text and its NUL, so "ab" ends at 3; on failure nothing is
    // consumed.
    size_t position; // after the read
};

class ByteReaderTerminatedText : public ::testing::TestWithParam<TerminatedTextCase> {};

TEST_P(ByteReaderTerminatedText, FindsTheNulWithinTheLimit)
{
    const TerminatedTextCase& c = GetParam();
    ExactBytes bytes(c.bytes);
    ByteReader reader = bytes.reader();
    // Starts at 99 so that the failing cases prove the length is set to 0.
    size_t length = 99;
    const char* text = reader.readTerminatedText(c.maxLength, &length);
    EXPECT_EQ(c.found, text != nullptr);
    EXPECT_EQ(c.found, reader.ok());
    EXPECT_EQ(c.position, reader.position());
    if (c.found) {
        EXPECT_EQ(c.text, std::string(text, length));
    } else {
        EXPECT_EQ(0u, length);
    }
}

// The limit counts characters without the NUL: "ab" passes a limit of 2, while "abc" does not,
// although its NUL follows directly.
INSTANTIATE_TEST_SUITE_P(Texts, ByteReaderTerminatedText,
                         ::testing::Values(TerminatedTextCase{"Found", {'a', 'b', 0, 'z'}, 10, true, "ab", 3},
                                           TerminatedTextCase{"AtTheLimit", {'a', 'b', 0}, 2, true, "ab", 3},
                                           TerminatedTextCase{"PastTheLimit", {'a', 'b', 'c', 0}, 2, false, "", 0},
                                           TerminatedTextCase{"NoNulInTheSpan", {'a', 'b', 'c'}, 10, false, "", 0},
                                           TerminatedTextCase{"EmptyText", {0}, 0, true, "", 1},
                                           TerminatedTextCase{"EmptySpan", {}, 10, false, "", 0}),
                         named_cases::ByName());

// The widths 1, 2, 2, 4, 4 and 2 fill the 15 bytes, and the values are chosen so that memory
// counts from 1 to 15. Little-endian 0x0504 is therefore stored as 04 05.
TEST(ByteWriter, WritesEveryWidthInItsOrder)
{
    u8 buffer[15] = {};
    ByteWriter writer(buffer, sizeof buffer);
    EXPECT_TRUE(writer.writeU8(0x01));
    EXPECT_TRUE(writer.writeU16BE(0x0203));
    EXPECT_TRUE(writer.writeU16LE(0x0504));
    EXPECT_TRUE(writer.writeU32BE(0x06070809));
    EXPECT_TRUE(writer.writeU32(0x0D0C0B0A, ByteOrder::Little));
    EXPECT_TRUE(writer.writeBytes("\x0E\x0F", 2));
    EXPECT_TRUE(writer.ok());
    EXPECT_EQ(15u, writer.position());
    for (u8 i = 0; i < 15; ++i) {
        EXPECT_EQ(i + 1, buffer[i]) << int(i);
    }

    u8 wide[16] = {};
    ByteWriter both(wide, sizeof wide);
    both.writeU64BE(0x0123456789ABCDEFull);
    both.writeU64LE(0x0123456789ABCDEFull);
    // Reading back shows that writer and reader agree on 64-bit values; the reader's own orders
    // are checked by the table above.
    ByteReader back(wide, sizeof wide);
    EXPECT_EQ(0x0123456789ABCDEFull, back.readU64BE());
    EXPECT_EQ(0x0123456789ABCDEFull, back.readU64LE());
}

TEST(ByteWriter, AWriteThatDoesNotFitWritesNothingAndStaysFailed)
{
    u8 buffer[5] = {0xAA, 0xAA, 0xAA, 0xAA, 0xAA};
    // The writer is told 3 of the 5 bytes, so the last two would reveal a write past its capacity.
    // After the first write one byte is free, and the refused write must not fill even that.
    ByteWriter writer(buffer, 3);
    EXPECT_TRUE(writer.writeU16BE(0x0102));
    EXPECT_FALSE(writer.writeU16BE(0x0304));
    EXPECT_TRUE(writer.failed());
    EXPECT_FALSE(writer.writeU8(0x05)); // would fit, but the record is already lost
    EXPECT_EQ(2u, writer.position());
    EXPECT_EQ((std::vector<u8>{0x01, 0x02, 0xAA, 0xAA, 0xAA}), std::vector<u8>(buffer, buffer + 5));
}

TEST(ByteWriter, TextsAndReservedFields)
{
    u8 buffer[16];
    std::fill(buffer, buffer + sizeof buffer, 0xAA);
    ByteWriter writer(buffer, sizeof buffer);
    // Keeps two bytes for a length that is not yet known and returns where they are, to be filled
    // in by store.
    u8* length = writer.reserve(2);
    ASSERT_NE(nullptr, length);
    EXPECT_TRUE(writer.writeFixedText("abc", 6));
    EXPECT_TRUE(writer.writeTerminatedText("de"));
    // The position is 2 + 6 + 3 = 11. store writes through the pointer, so the writer's position
    // does not move.
    ByteWriter::store(length, writer.position(), 2, ByteOrder::Big);
    // Five bytes are still free, so it is the field width that refuses this text: it is not cut,
    // and the position stays at 11.
    EXPECT_FALSE(writer.writeFixedText("abcd", 4)); // no room for the terminator
    EXPECT_EQ(11u, writer.position());

    ByteReader reader(buffer, writer.position());
    EXPECT_EQ(11u, reader.readU16BE());
    char field[8];
    EXPECT_TRUE(reader.readFixedText(field, sizeof field, 6));
    EXPECT_STREQ("abc", field);
    EXPECT_STREQ("de", reader.readTerminatedText(10));
    EXPECT_TRUE(reader.atEnd());
}

TEST(ByteWriter, SeekFillsFieldsAtFixedOffsets)
{
    u8 buffer[8] = {};
    ByteWriter writer(buffer, sizeof buffer);
    EXPECT_TRUE(writer.seek(4));
    EXPECT_TRUE(writer.writeU32BE(0x01020304));
    // Going back is allowed and overwrites nothing by itself. Bytes 2 and 3, which are skipped,
    // keep their initial zeros.
    EXPECT_TRUE(writer.seek(0));
    EXPECT_TRUE(writer.writeU16LE(0x0605));
    EXPECT_EQ((std::vector<u8>{5, 6, 0, 0, 1, 2, 3, 4}), std::vector<u8>(buffer, buffer + 8));
    EXPECT_FALSE(writer.seek(9));
    EXPECT_TRUE(writer.failed());
}

// Mirrors the reader: a null buffer has capacity 0 whatever size is claimed, an empty write
// succeeds, and the first real byte fails the writer.
TEST(ByteWriter, NullBufferAcceptsOnlyEmptyWrites)
{
    ByteWriter writer(nullptr, 64);
    EXPECT_EQ(0u, writer.capacity());
    EXPECT_TRUE(writer.writeZeros(0));
    EXPECT_FALSE(writer.writeU8(1));
    EXPECT_TRUE(writer.failed());
}

} // namespace
