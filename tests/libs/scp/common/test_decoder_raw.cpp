// The raw line decoder: tokens, quotes, escapes, line ends, limits and UTF-8 across reads.
#include "scp/common/ScpDecoderRAW.h"

#include "ScpTestSupport.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using scptest::decodeInChunks;
using Lines = std::vector<std::vector<std::string>>;

// One row of the line table. The input is decoded in one read and again byte by byte, and both
// runs must complete the same lines. Each inner list is the data table of one line, so an empty
// line appears as an empty list and still counts.
struct RawCase {
    const char* name;
    std::string input;
    Lines lines; // the data tables of every completed line, empty lines included
};

std::ostream& operator<<(std::ostream& out, const RawCase& c)
{
    return out << c.name;
}

// A blank follows every token, the last included: numberedTokens(2) gives "t0 t1 " and the line
// end. With 65 tokens, the one too many is thus finished by a blank and not by the line end.
std::string numberedTokens(int count)
{
    std::string out;
    for (int i = 0; i < count; ++i)
        out += "t" + std::to_string(i) + " ";
    return out + "\n";
}

// The tokens expected back, without blanks. The table asks for 64 of them against 65 sent.
std::vector<std::string> numberedList(int count)
{
    std::vector<std::string> out;
    for (int i = 0; i < count; ++i)
        out.push_back("t" + std::to_string(i));
    return out;
}

// U+FFFD in UTF-8, expected once for each rejected byte. It must stay above the table, because
// namespace-scope objects in one source file are initialised in order of definition.
const std::string kReplacement = "\xEF\xBF\xBD";

// Carriage return, line feed and zero byte each end a line, so "get\r\nset\n" gives get, an empty
// line and set. The zero byte row passes its length of 6, since a plain literal would end at that
// byte. Overlong forms must not act as the character they spell: C0 A2 would come out as a quote
// and E0 80 8A as a line feed. The truncated row splits its literal because the A would otherwise
// be read as another hex digit of the escape.
const RawCase kRawCases[] = {
    {"TwoBlanksAfterCommand", "get  address 0\n", {{"get", "address", "0"}}},
    {"TabsAndRunsOfBlanks", " \tset\t\t a  \t1 \n", {{"set", "a", "1"}}},
    {"OpenQuoteAtLineEndIsDropped", "get addr \"open text\n", {{"get", "addr"}}},
    {"LettersBeforeQuoteAreDropped", "abc\"two words\"\n", {{"\"two words\""}}},
    {"TextAfterClosingQuoteJoinsToken", "\"a b\"cd e\n", {{"\"a b\"cd", "e"}}},
    {"EscapeInsideQuotes", "\"a\\tb\"\n", {{"\"a\tb\""}}},
    {"BackslashOutsideQuotesIsPlain", "a\\tb\n", {{"a\\tb"}}},
    {"EscapedQuoteSurvives", "set \"say \\\"hi\\\"\"\n", {{"set", "\"say \"hi\"\""}}},
    {"AllEscapesOfTheTable", "\"\\\\\\/\\\"\\b\\f\\n\\r\\t\"\n", {{"\"\\/\"\b\f\n\r\t\""}}},
    {"UnknownEscapeIsDropped", "\"a\\qb\"\n", {{"\"ab\""}}},
    {"CrLfEndsTwoLines", "get\r\nset\n", {{"get"}, {}, {"set"}}},
    {"NulEndsLine", std::string("a b\0c\n", 6), {{"a", "b"}, {"c"}}},
    {"EmptyLine", "\n", {{}}},
    {"TokenCutTo64", scptest::repeat("x", 70) + "\n", {{scptest::repeat("x", 64)}}},
    {"LongTokenAssembledAs256StoredAs64", scptest::repeat("y", 300) + " z\n", {{scptest::repeat("y", 64), "z"}}},
    {"Token65IsDropped", numberedTokens(65), {numberedList(64)}},
    {"Utf8Texts",
     "devinfo \"Ch 1 \xC3\xBC\" \xF0\x9F\x8E\xB5\n",
     {{"devinfo", "\"Ch 1 \xC3\xBC\"", "\xF0\x9F\x8E\xB5"}}},
    {"InvalidByteIsReplacedAndDecodingGoesOn", "get\xFF x\nset y\n", {{"get" + kReplacement, "x"}, {"set", "y"}}},
    {"OverlongQuoteIsNoQuote", "a\xC0\xA2 b\n", {{"a" + kReplacement + kReplacement, "b"}}},
    {"OverlongLineEndIsNoLineEnd", "a\xE0\x80\x8A b\n", {{"a" + kReplacement + kReplacement + kReplacement, "b"}}},
    {"SurrogateIsReplaced", "\xED\xA0\x80\n", {{kReplacement + kReplacement + kReplacement}}},
    {"AboveUnicodeIsReplaced", "\xF4\x90\x80\x80\n", {{scptest::repeat(kReplacement, 4)}}},
    {"TruncatedSequenceBeforeAscii",
     "\xE2\x82"
     "A\n",
     {{kReplacement + kReplacement + "A"}}},
};

class ScpRawDecoderCases : public ::testing::TestWithParam<RawCase> {
protected:
    // Decodes the row with the given read sizes and compares line by line. An empty list means one
    // read.
    void expectLines(const std::vector<u32>& chunks)
    {
        SCP::ScpDecoderRAW decoder;
        const scptest::DecodeLog log = decodeInChunks(decoder, GetParam().input, chunks);
        // The loop indexes the expected lines by the position of the decoded ones, so differing
        // counts have to end the function here.
        ASSERT_EQ(log.messages.size(), GetParam().lines.size());
        for (size_t i = 0; i < log.messages.size(); ++i) {
            EXPECT_EQ(log.messages[i].data, GetParam().lines[i]) << "line " << i;
            // Raw tokens carry no names, so a line must leave the key table empty.
            EXPECT_TRUE(log.messages[i].keys.empty());
        }
        // Reads that end inside a character stop early; nothing else may.
        for (u32 stop : log.stops)
            EXPECT_EQ(stop, SCP::ScpDecodeResult::Stopped);
    }
};

TEST_P(ScpRawDecoderCases, OneRead)
{
    expectLines({});
}

// This also cuts each multi-byte character after every one of its bytes, so the decoder has to
// keep its beginning between reads.
TEST_P(ScpRawDecoderCases, ByteByByte)
{
    expectLines(std::vector<u32>(GetParam().input.size(), 1));
}

// The row name becomes part of the test name, which must be unique and made of letters, digits or
// underscores.
INSTANTIATE_TEST_SUITE_P(ScpLines, ScpRawDecoderCases, ::testing::ValuesIn(kRawCases),
                         [](const ::testing::TestParamInfo<RawCase>& testInfo) {
                             return std::string(testInfo.param.name);
                         });

// Only the pointer is converted. Callers state the byte count themselves, which lets a read end in
// the middle of a character.
const u8* rawBytesOf(const char* text)
{
    return reinterpret_cast<const u8*>(text);
}

// The count covers just "ab", yet the decoder keeps the two bytes after it. The next read brings
// only the missing 0xAC, so a caller must not send the held bytes again.
TEST(ScpRawDecoder, ReadCutInsideThreeByteCharacterStopsBeforeIt)
{
    SCP::ScpDecoderRAW decoder;
    // The odd start value shows that decode() writes the count itself.
    u32 used = 99;
    EXPECT_EQ(decoder.decode(rawBytesOf("ab\xE2\x82"), 4, used), SCP::ScpDecodeResult::Stopped);
    EXPECT_EQ(used, 2u);
    EXPECT_EQ(decoder.decode(rawBytesOf("\xAC\n"), 2, used), SCP::ScpDecodeResult::Complete);
    // Held bytes from the earlier read are not counted again: this read had two bytes and reports
    // two.
    EXPECT_EQ(used, 2u);
    ASSERT_EQ(decoder.getDataTable().size(), 1u);
    EXPECT_EQ(scptest::utf8(decoder.getDataTable().at(0)), "ab\xE2\x82\xAC");
}

// One character arrives as 1, 1 and 2 bytes. The reads that do not finish it report Stopped, and
// the first shows that none of its bytes count as used.
TEST(ScpRawDecoder, FourByteCharacterAcrossThreeReads)
{
    SCP::ScpDecoderRAW decoder;
    u32 used = 0;
    EXPECT_EQ(decoder.decode(rawBytesOf("\xF0"), 1, used), SCP::ScpDecodeResult::Stopped);
    EXPECT_EQ(used, 0u);
    EXPECT_EQ(decoder.decode(rawBytesOf("\x9F"), 1, used), SCP::ScpDecodeResult::Stopped);
    EXPECT_EQ(decoder.decode(rawBytesOf("\x8E\xB5\n"), 3, used), SCP::ScpDecodeResult::Complete);
    EXPECT_EQ(used, 3u);
    EXPECT_EQ(scptest::utf8(decoder.getDataTable().at(0)), "\xF0\x9F\x8E\xB5");
}

// An A can't continue E2 82, so both held bytes turn into one U+FFFD each while the A stays an
// ordinary letter of the token.
TEST(ScpRawDecoder, HeldStartThatTheNextReadBreaksIsReplacedAlone)
{
    SCP::ScpDecoderRAW decoder;
    u32 used = 0;
    EXPECT_EQ(decoder.decode(rawBytesOf("x\xE2\x82"), 3, used), SCP::ScpDecodeResult::Stopped);
    EXPECT_EQ(decoder.decode(rawBytesOf("A\n"), 2, used), SCP::ScpDecodeResult::Complete);
    EXPECT_EQ(used, 2u);
    // The literal is split so that the A is not taken as part of the hex escape before it.
    EXPECT_EQ(scptest::utf8(decoder.getDataTable().at(0)), "x\xEF\xBF\xBD\xEF\xBF\xBD"
                                                           "A");
}

// Each line is 6 bytes with its line end. The count for the first must stop there, as the caller
// uses it as the offset of the second.
TEST(ScpRawDecoder, CompleteLineReportsBytesUpToItsEnd)
{
    SCP::ScpDecoderRAW decoder;
    u32 used = 0;
    const char* two = "get a\nset b\n";
    EXPECT_EQ(decoder.decode(rawBytesOf(two), 12, used), SCP::ScpDecodeResult::Complete);
    EXPECT_EQ(used, 6u);
    decoder.clearAll();
    EXPECT_EQ(decoder.decode(rawBytesOf(two + 6), 6, used), SCP::ScpDecodeResult::Complete);
    EXPECT_EQ(used, 6u);
    EXPECT_EQ(scptest::utf8(decoder.getDataTable().at(0)), "set");
}

// The open quote outlives the read, so the blank that begins the second read belongs to the text
// and does not end the token.
TEST(ScpRawDecoder, PartialLineStaysUntilItsEnd)
{
    SCP::ScpDecoderRAW decoder;
    u32 used = 0;
    EXPECT_EQ(decoder.decode(rawBytesOf("get \"a b"), 8, used), SCP::ScpDecodeResult::Continue);
    EXPECT_EQ(used, 8u);
    EXPECT_EQ(decoder.decode(rawBytesOf(" c\" 1\n"), 6, used), SCP::ScpDecodeResult::Complete);
    ASSERT_EQ(decoder.getDataTable().size(), 3u);
    EXPECT_EQ(scptest::utf8(decoder.getDataTable().at(1)), "\"a b c\"");
}

// The blank after b has ended that token, so two entries are stored while the quoted c is still
// open. clear() drops the open token but not the entries, which is why d lands at index 2.
TEST(ScpRawDecoder, ClearKeepsTablesAndClearAllEmptiesThem)
{
    SCP::ScpDecoderRAW decoder;
    u32 used = 0;
    ASSERT_EQ(decoder.decode(rawBytesOf("a b \"c"), 6, used), SCP::ScpDecodeResult::Continue);
    EXPECT_EQ(decoder.getDataTable().size(), 2u);
    decoder.clear();
    EXPECT_EQ(decoder.getDataTable().size(), 2u);
    // The open quote was forgotten: the next blank ends a plain token.
    ASSERT_EQ(decoder.decode(rawBytesOf("d e\n"), 4, used), SCP::ScpDecodeResult::Complete);
    EXPECT_EQ(scptest::utf8(decoder.getDataTable().at(2)), "d");
    decoder.clearAll();
    EXPECT_EQ(decoder.getDataTable().size(), 0u);
    EXPECT_EQ(decoder.getKeyTable().capacity(), 0u);
}

// A null pointer counts as no input even with a length of 5, and the byte count is set back from 7
// to 0.
TEST(ScpRawDecoder, NothingToDecode)
{
    SCP::ScpDecoderRAW decoder;
    u32 used = 7;
    EXPECT_EQ(decoder.decode(nullptr, 5, used), SCP::ScpDecodeResult::Continue);
    EXPECT_EQ(used, 0u);
    EXPECT_EQ(decoder.decode(rawBytesOf("x"), 0, used), SCP::ScpDecodeResult::Continue);
}

} // namespace
