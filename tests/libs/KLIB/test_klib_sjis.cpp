// Code page 932 against python3's cp932 codec (decoding) and glibc's iconv (encoding).
#include "KLIB/klib_sjis.h"
#include "KLIB/klib_status.h"
#include "TestPaths.h"
#include "TestProcess.h"

#include <gtest/gtest.h>

#include <map>
#include <random>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

namespace {

// The maps keep their keys in ascending order, and the check of the decode table depends on that
// to walk the cells in step with the array.
struct Cp932Reference {
    std::map<u32, u32> twoByteCells; // code -> code point (0: unassigned)
    std::map<u32, u32> singleBytes;  // byte -> code point
    std::map<u32, u32> iconvCodes;   // code point -> code
};

// Runs the Python script once, at the first call, and keeps the result for the other tests in the
// process. A failure of the script is therefore recorded in whichever test asks first.
const Cp932Reference& reference()
{
    static const Cp932Reference table = [] {
        Cp932Reference loaded;
        auto result = testsupport::runProcess(
            {testsupport::python3(), testsupport::sourcePath("tests/libs/KLIB/cp932_reference.py")});
        EXPECT_EQ(0, result.exitCode) << result.err;
        std::istringstream lines(result.out);
        std::string kind;
        u32 key, value;
        // The stream stays in hexadecimal, so both numbers of each line are read that way. Reading
        // ends at the end of the output or at the first line that does not parse.
        while (lines >> kind >> std::hex >> key >> value) {
            // Lines marked D and S fill the two decode maps; a line of another kind lands in the
            // encode map.
            std::map<u32, u32>& target = kind == "D"   ? loaded.twoByteCells
                                         : kind == "S" ? loaded.singleBytes
                                                       : loaded.iconvCodes;
            target[key] = value;
        }
        return loaded;
    }();
    return table;
}

} // namespace

TEST(KlibSjisTables, EveryTwoByteCellDecodesAsPython)
{
    const auto& cells = reference().twoByteCells;
    // 60 lead bytes, 0x81 to 0x9F and 0xE0 to 0xFC, times 188 trail bytes, 0x40 to 0x7E and 0x80
    // to 0xFC. This also catches a script that printed too little, which would let the loop pass
    // on few cells.
    ASSERT_EQ(60u * 188u, cells.size());
    u32 index = 0;
    for (const auto& [code, point] : cells) {
        ASSERT_EQ(point, klib_sjis2unicode(code)) << std::hex << "code " << code;
        // The array has no gaps: its index counts the valid pairs in code order, unassigned ones
        // included.
        ASSERT_EQ(point, uhCP932ToUnicode[index]) << "cell " << index;
        ++index;
    }
}

// ASCII and the half-width katakana decode as python does; python's private-use and control
// mappings of 0x80, 0xA0 and 0xFD..0xFF stay U+FFFD, since no two-byte code may start there.
TEST(KlibSjisTables, SingleBytesDecodeAsPythonForAsciiAndKatakana)
{
    for (const auto& [byte, point] : reference().singleBytes) {
        bool kept = byte <= 0x7F || (byte >= 0xA1 && byte <= 0xDF);
        EXPECT_EQ(kept ? point : 0xFFFDu, klib_sjis2unicode(byte)) << std::hex << "byte " << byte;
    }
}

TEST(KlibSjisTables, EveryEncodeEntryDecodesBack)
{
    // Starts at 1 because a result of 0 means "no code", which U+0000 could not be told from.
    for (u32 point = 1; point <= 0xFFFF; ++point) {
        u32 code = klib_unicode2sjis(point);
        ASSERT_EQ(code, uhUnicodeToCP932[point]);
        if (code != 0) {
            ASSERT_EQ(point, klib_sjis2unicode(code)) << std::hex << "U+" << point << " -> " << code;
        }
    }
    for (const auto& [code, point] : reference().twoByteCells) {
        if (point != 0) {
            // Asks only for some code, not for the one the character came from, as several cells
            // can decode to the same character.
            ASSERT_NE(0u, klib_unicode2sjis(point)) << std::hex << "U+" << point << " has no code";
        }
    }
}

// iconv's choice wherever its code decodes back; its few one-way (best-fit) codes, such as
// U+00A5 -> 0x5C, have no entry.
TEST(KlibSjisTables, EncodeAgreesWithIconv)
{
    std::map<u32, u32> expected;
    size_t oneWay = 0;
    for (const auto& [point, code] : reference().iconvCodes) {
        // Only codes that decode back to the character they came from count as expected.
        if (klib_sjis2unicode(code) == point) {
            expected[point] = code;
        } else {
            ++oneWay;
        }
    }
    // These bounds keep the filter honest: if decoding broke or the script printed little, the
    // expected map would shrink and the comparison below would prove less.
    EXPECT_LT(oneWay, 20u);
    EXPECT_GT(expected.size(), 9000u);
    for (u32 point = 1; point <= 0xFFFF; ++point) {
        auto found = expected.find(point);
        // A character not in the map must encode to 0, so surplus entries are caught as well as
        // wrong ones.
        u32 want = found == expected.end() ? 0 : found->second;
        ASSERT_EQ(want, klib_unicode2sjis(point)) << std::hex << "U+" << point;
    }
}

struct SjisCase {
    bool decode; // else encode
    u32 input;
    u32 output;
};

void PrintTo(const SjisCase& c, std::ostream* out)
{
    *out << (c.decode ? "decode_" : "encode_") << std::hex << c.input;
}

class KlibSjisCases : public ::testing::TestWithParam<SjisCase> {};

TEST_P(KlibSjisCases, Converts)
{
    const SjisCase& c = GetParam();
    EXPECT_EQ(c.output, c.decode ? klib_sjis2unicode(c.input) : klib_unicode2sjis(c.input)) << std::hex << c.input;
}

// Decoding has two kinds of failure. 0x8540 is a well-formed pair without a character and gives 0,
// while a bad trail such as 0x7F or 0xFF, a first byte that is no lead, a lead byte alone or a
// code above 0xFFFF gives U+FFFD. The buffer decoder needs the difference to know how many bytes
// to take. Encoding has only 0 for "no code".
INSTANTIATE_TEST_SUITE_P(
    Edges, KlibSjisCases,
    ::testing::Values(SjisCase{true, 0x82A0, 0x3042}, SjisCase{true, 0x8140, 0x3000}, SjisCase{true, 0x8540, 0},
                      SjisCase{true, 0x9FFF, 0xFFFD}, SjisCase{true, 0x817F, 0xFFFD}, SjisCase{true, 0x813F, 0xFFFD},
                      SjisCase{true, 0xA040, 0xFFFD}, SjisCase{true, 0xFD40, 0xFFFD}, SjisCase{true, 0x10000, 0xFFFD},
                      SjisCase{true, 0x80, 0xFFFD}, SjisCase{true, 0xA0, 0xFFFD}, SjisCase{true, 0xE0, 0xFFFD},
                      SjisCase{true, 0x7F, 0x7F}, SjisCase{true, 0, 0}, SjisCase{true, 0xA1, 0xFF61},
                      SjisCase{true, 0xDF, 0xFF9F}, SjisCase{true, 0xFC4B, 0x9ED1}, SjisCase{true, 0xF040, 0xE000},
                      SjisCase{false, 0x3042, 0x82A0}, SjisCase{false, 0xFF61, 0xA1}, SjisCase{false, 0xFF9F, 0xDF},
                      SjisCase{false, 0x20AC, 0}, SjisCase{false, 0x10000, 0}, SjisCase{false, 0x00A5, 0},
                      SjisCase{false, 0x0080, 0}, SjisCase{false, 0x5C, 0x5C}, SjisCase{false, 0xFFE2, 0x81CA},
                      SjisCase{false, 0x2170, 0xFA40}, SjisCase{false, 0xE000, 0xF040}));

namespace {

// What one buffer decode returned: used counts the bytes consumed, units holds only what was
// written.
struct DecodedText {
    u32 status;
    size_t used;
    std::vector<u16> units;
};

// The capacity counts u16 units. The length of the text in bytes is always enough, since a
// character takes at least one byte and gives one unit.
DecodedText decodeBuffer(const std::vector<u8>& text, size_t capacity)
{
    DecodedText decoded{0, 0, std::vector<u16>(capacity)};
    size_t written = 0;
    decoded.status =
        klib_sjis2unicodeBuffer(text.data(), text.size(), decoded.units.data(), capacity, &decoded.used, &written);
    // Cuts the vector to the written part, so callers can compare it whole and see the count in
    // its size.
    decoded.units.resize(written);
    return decoded;
}

} // namespace

// Every cell in one text, each behind an ASCII letter: the buffer decodes each as python does,
// and an unassigned cell becomes U+FFFD.
TEST(KlibSjisBuffer, EveryTwoByteCellDecodesAsPython)
{
    std::vector<u8> text;
    std::vector<u16> expected;
    for (const auto& [code, point] : reference().twoByteCells) {
        // Each cell adds three bytes and two units, so a decoder that took the wrong number of
        // bytes for a pair would also get the total wrong.
        text.insert(text.end(), {'a', static_cast<u8>(code >> 8), static_cast<u8>(code)});
        expected.insert(expected.end(), {'a', static_cast<u16>(point != 0 ? point : 0xFFFD)});
    }
    DecodedText decoded = decodeBuffer(text, text.size());
    EXPECT_EQ(KLIB_OK, decoded.status);
    EXPECT_EQ(text.size(), decoded.used);
    ASSERT_EQ(expected.size(), decoded.units.size());
    for (size_t i = 0; i < expected.size(); ++i)
        ASSERT_EQ(expected[i], decoded.units[i]) << "unit " << i;
}

TEST(KlibSjisBuffer, SingleBytesDecodeAsTheCodeFunction)
{
    for (u32 byte = 0; byte < 0x100; ++byte) {
        // In a text of one byte a lead byte has no trail and must become U+FFFD.
        const bool lead = (byte >= 0x81 && byte <= 0x9F) || (byte >= 0xE0 && byte <= 0xFC);
        // Room for four units, so a byte that gave more than one would be noticed.
        DecodedText decoded = decodeBuffer({static_cast<u8>(byte)}, 4);
        ASSERT_EQ(1u, decoded.units.size()) << std::hex << byte;
        EXPECT_EQ(lead ? 0xFFFDu : klib_sjis2unicode(byte), decoded.units[0]) << std::hex << byte;
    }
}

struct SjisTextCase {
    const char* name;
    std::vector<u8> text;
    std::vector<u16> units;
};

void PrintTo(const SjisTextCase& c, std::ostream* out)
{
    *out << c.name;
}

class KlibSjisBufferCases : public ::testing::TestWithParam<SjisTextCase> {};

TEST_P(KlibSjisBufferCases, Decodes)
{
    const SjisTextCase& c = GetParam();
    DecodedText decoded = decodeBuffer(c.text, 64);
    EXPECT_EQ(KLIB_OK, decoded.status);
    // The whole text must be consumed, even where it ends in a lead byte without a trail.
    EXPECT_EQ(c.text.size(), decoded.used);
    EXPECT_EQ(c.units, decoded.units);
}

// A lead byte followed by a byte that cannot be a trail gives U+FFFD and takes only itself, so the
// line end or quote behind it survives. A valid but unassigned pair such as 0x85 0x40 takes both
// bytes for one U+FFFD, and no @ appears. In 0x83 0x5C the second byte belongs to the character;
// only the next 0x5C is a backslash.
INSTANTIATE_TEST_SUITE_P(
    Texts, KlibSjisBufferCases,
    ::testing::Values(
        SjisTextCase{"mixed", {'A', 0x82, 0xA0, 0xB1, 0x88, 0x9F, 0x0A}, {'A', 0x3042, 0xFF71, 0x4E9C, 0x0A}},
        SjisTextCase{"long_ascii_run",
                     {'0', '1', '2', '3', '4', '5', '6', '7', '8', '9', 0x82, 0xA0},
                     {'0', '1', '2', '3', '4', '5', '6', '7', '8', '9', 0x3042}},
        SjisTextCase{"lead_before_line_end_keeps_it", {0x82, 0x0A, 'x'}, {0xFFFD, 0x0A, 'x'}},
        SjisTextCase{"lead_before_quote_keeps_it", {0xE0, '"'}, {0xFFFD, '"'}},
        SjisTextCase{"lead_at_end", {'x', 0x82}, {'x', 0xFFFD}},
        SjisTextCase{"unassigned_code_is_one_character", {0x85, 0x40, 'x'}, {0xFFFD, 'x'}},
        SjisTextCase{"no_character_bytes", {0x80, 0xA0, 0xFD, 0xFE, 0xFF}, {0xFFFD, 0xFFFD, 0xFFFD, 0xFFFD, 0xFFFD}},
        SjisTextCase{"backslash_trail_stays_in_its_character", {0x83, 0x5C, 0x5C}, {0x30BD, 0x5C}},
        SjisTextCase{"nul_is_a_character", {'a', 0, 'b'}, {'a', 0, 'b'}}));

// A full output stops the decode between characters; going on from there gives the same text.
TEST(KlibSjisBuffer, FullOutputStopsBetweenCharactersAndResumes)
{
    // 13 bytes that give 12 units. With a capacity of 9 the output is full just before the pair,
    // and used must be 9: a decoder that had already taken 0x82 would make the rest start at 0xA0
    // and yield U+FFFD.
    const std::vector<u8> text = {'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h', 'i', 0x82, 0xA0, 'j', 0xB1};
    const std::vector<u16> whole = decodeBuffer(text, text.size()).units;
    for (size_t capacity = 0; capacity < whole.size(); ++capacity) {
        // At capacity 0 the empty vector may hand over a null output pointer, which must then
        // count as a full output and not as a missing one.
        DecodedText first = decodeBuffer(text, capacity);
        EXPECT_EQ(KLIB_E_TOO_SMALL, first.status);
        ASSERT_EQ(capacity, first.units.size());
        DecodedText rest = decodeBuffer(std::vector<u8>(text.begin() + first.used, text.end()), text.size());
        EXPECT_EQ(KLIB_OK, rest.status);
        first.units.insert(first.units.end(), rest.units.begin(), rest.units.end());
        EXPECT_EQ(whole, first.units) << "capacity " << capacity;
    }
}

TEST(KlibSjisBuffer, RefusesMissingPointers)
{
    const u8 text[] = {'a'};
    u16 output[4];
    size_t used = 7, written = 7;
    EXPECT_EQ(KLIB_E_PARAM, klib_sjis2unicodeBuffer(nullptr, 1, output, 4, &used, &written));
    EXPECT_EQ(KLIB_E_PARAM, klib_sjis2unicodeBuffer(text, 1, nullptr, 4, &used, &written));
    EXPECT_EQ(KLIB_E_PARAM, klib_sjis2unicodeBuffer(text, 1, output, 4, nullptr, &written));
    EXPECT_EQ(KLIB_E_PARAM, klib_sjis2unicodeBuffer(text, 1, output, 4, &used, nullptr));
    // Null text and output are accepted when both lengths are 0, and the two counts are still set,
    // here from 7 to 0.
    EXPECT_EQ(KLIB_OK, klib_sjis2unicodeBuffer(nullptr, 0, nullptr, 0, &used, &written));
    EXPECT_EQ(0u, used);
    EXPECT_EQ(0u, written);
}

namespace {

// The decisions written out one character at a time, from the code function.
std::vector<u16> decodeOneByOne(const std::vector<u8>& text)
{
    std::vector<u16> units;
    for (size_t at = 0; at < text.size();) {
        const u32 byte = text[at];
        const bool lead = (byte >= 0x81 && byte <= 0x9F) || (byte >= 0xE0 && byte <= 0xFC);
        if (!lead) {
            units.push_back(static_cast<u16>(klib_sjis2unicode(byte)));
            ++at;
            continue;
        }
        // A lead byte at the very end has no trail and is treated like one with a bad trail.
        const u32 point = at + 1 < text.size() ? klib_sjis2unicode(byte << 8 | text[at + 1]) : 0xFFFD;
        units.push_back(static_cast<u16>(point == 0 ? 0xFFFD : point));
        // Uses the code function's own result, before 0 is replaced: a malformed pair gives up
        // only its lead byte, so the second byte is looked at again, while an unassigned pair is
        // passed whole. 0x82 0x0A moves on by 1, 0x85 0x40 by 2.
        at += point == 0xFFFD ? 1 : 2;
    }
    return units;
}

} // namespace

// Long texts go through the decoder in blocks: texts of runs of ASCII, of lead bytes (whose pairs
// straddle block edges), of valid pairs and of stray bytes, against the one-by-one decisions.
TEST(KlibSjisBuffer, LongTextsDecodeAsOneByOne)
{
    std::mt19937 generator(7);
    for (int round = 0; round < 200; ++round) {
        std::vector<u8> text;
        // A lower limit: the last run is added whole, so texts may be longer. At least 1 also
        // keeps the text from being empty, which the modulo by its size below relies on.
        const size_t size = 1 + generator() % 2000;
        while (text.size() < size) {
            const u32 run = 1 + generator() % 90;
            switch (generator() % 5) {
            case 0:
                for (u32 i = 0; i < run; ++i)
                    text.push_back(static_cast<u8>('a' + generator() % 26));
                break;
            case 1: // lead bytes only: every one takes the next as its trail
                // A run of odd length leaves its last lead byte to pair with the first byte of the
                // next run.
                for (u32 i = 0; i < run; ++i)
                    text.push_back(static_cast<u8>(0x81 + generator() % 0x1F));
                break;
            case 2:
                for (u32 i = 0; i < run; ++i) {
                    text.push_back(static_cast<u8>(0x88 + generator() % 0x10));
                    // The trails run from 0x40 to 0xFC and include 0x7F, which is not a trail, so
                    // now and then a run of good pairs is broken by a bad one.
                    text.push_back(static_cast<u8>(0x40 + generator() % 0xBD));
                }
                break;
            case 3:
                for (u32 i = 0; i < run; ++i)
                    text.push_back(static_cast<u8>(0xA1 + generator() % 0x3F));
                break;
            default: // anything, stray and invalid bytes included
                for (u32 i = 0; i < run % 8; ++i)
                    text.push_back(static_cast<u8>(generator()));
                break;
            }
        }
        DecodedText decoded = decodeBuffer(text, text.size());
        ASSERT_EQ(KLIB_OK, decoded.status);
        ASSERT_EQ(decodeOneByOne(text), decoded.units) << "round " << round;
        // From any byte on, as the blocks then fall elsewhere.
        const size_t from = generator() % text.size();
        // The cut may fall inside a pair. Both decoders then start at the same trail byte and must
        // still agree on what follows.
        const std::vector<u8> tail(text.begin() + static_cast<long>(from), text.end());
        ASSERT_EQ(decodeOneByOne(tail), decodeBuffer(tail, tail.size()).units) << "round " << round << " from " << from;
        // Cut outputs stop between characters, whatever path the text took.
        const size_t capacity = decoded.units.size() / 2;
        // Half the units cannot hold the text, so this decode stops early and the next line goes
        // on from the used count. A stop inside a pair would change the joined result.
        DecodedText first = decodeBuffer(text, capacity);
        DecodedText rest = decodeBuffer(std::vector<u8>(text.begin() + first.used, text.end()), text.size());
        first.units.insert(first.units.end(), rest.units.begin(), rest.units.end());
        ASSERT_EQ(decoded.units, first.units) << "round " << round << " cut at " << capacity;
    }
}
