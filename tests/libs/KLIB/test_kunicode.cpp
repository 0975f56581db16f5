// KUnicode and KChar: decoding tables (well-formed and malformed input), encoders, ranges,
// Latin-1, wide characters and the ASCII classes.
#include "KLIB/kchar.h"
#include "KLIB/kunicode.h"
#include "KLIB/kutf.h"

#include "char_test_codes.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

using KLIB::KChar;
using KLIB::KUnicode;

using namespace kstring_test;

// Joins two upper-case digits per byte without separators, so {0xC3, 0xBF} gives "C3BF". Comparing
// these texts makes a mismatch readable, and "empty" keeps a row without bytes visible in
// messages.
std::string hex(const std::vector<u8>& bytes)
{
    std::string out;
    char buffer[4];
    for (u8 b : bytes) {
        std::snprintf(buffer, sizeof buffer, "%02X", b);
        out += buffer;
    }
    return out.empty() ? "empty" : out;
}

// One decoding case: the bytes (the length handed over may be shorter) and what KUnicode makes
// of them. KChar's result follows from it (see expectedForKChar).
struct DecodeCase {
    std::vector<u8> bytes;
    u32 length;
    u32 value;
    // Bytes consumed: 0 for short input, the first byte or unit for malformed input, and the whole
    // sequence when its value is out of range.
    u32 used;
    u32 status;
};

std::ostream& operator<<(std::ostream& out, const DecodeCase& c)
{
    return out << hex(c.bytes) << " length " << c.length;
}

// The 8-bit character decodes alike but cannot hold 256 or more, and its replacement is a space.
void expectedForKChar(const DecodeCase& c, u32* value, u32* status)
{
    // The decoder's own error takes precedence. U+0100 decodes well but becomes a space with
    // kOutOfRange, whereas a short sequence becomes a space and keeps kShort.
    if (c.status == kOk && c.value < 0x100) {
        *value = c.value;
        *status = kOk;
    } else {
        *value = 0x20;
        *status = c.status == kOk ? kOutOfRange : c.status;
    }
}

DecodeCase whole(std::vector<u8> bytes, u32 value, u32 used, u32 status)
{
    // Read before the next line moves the vector away.
    const u32 length = static_cast<u32>(bytes.size());
    return {std::move(bytes), length, value, used, status};
}

// The same rows drive both character types; the KChar test derives its value and status from the
// KUnicode columns, while the bytes used are the same for both.
class Utf8Decoding : public ::testing::TestWithParam<DecodeCase> {};

TEST_P(Utf8Decoding, KUnicode)
{
    const DecodeCase& c = GetParam();
    // Starting from 'A' shows that an error replaces the old value. The marker in used likewise
    // shows that the count is written on failure too, as 0xDEAD is in no row.
    KUnicode character(u32(0x41));
    u32 used = 0xDEAD;
    EXPECT_EQ(character.fromUTF8(c.bytes.data(), c.length, &used), c.status);
    EXPECT_EQ(character.get(), c.value);
    EXPECT_EQ(used, c.used);
}

TEST_P(Utf8Decoding, KChar)
{
    const DecodeCase& c = GetParam();
    u32 value = 0, status = 0;
    expectedForKChar(c, &value, &status);
    KChar character(u32(0x41));
    u32 used = 0xDEAD;
    EXPECT_EQ(character.fromUTF8(c.bytes.data(), c.length, &used), status);
    EXPECT_EQ(character.get(), value);
    EXPECT_EQ(used, c.used);
}

// A lead byte gives the length, and each further byte adds its low six bits: 0xC3, 0xA9 is (3 <<
// 6) | 0x29 = 0xE9. Since the top bits of later bytes are not checked, 0xC3, 0x41 gives (3 << 6) |
// 1 = 0xC1. The length is tested before the content: 0xE2, 0x00, 0xAC is short when 2 bytes are
// passed and malformed with 3. Malformed input uses one byte, so decoding can resume at the next.
INSTANTIATE_TEST_SUITE_P(
    Sequences, Utf8Decoding,
    ::testing::Values(whole({0x41}, 0x41, 1, kOk), whole({0x00}, 0x00, 1, kOk), whole({0xC3, 0xA9}, 0xE9, 2, kOk),
                      whole({0xC4, 0x80}, 0x100, 2, kOk), whole({0xE2, 0x82, 0xAC}, 0x20AC, 3, kOk),
                      whole({0xF0, 0x9F, 0x98, 0x80}, 0x1F600, 4, kOk),
                      whole({0xF4, 0x8F, 0xBF, 0xBF}, 0x10FFFF, 4, kOk),
                      // only as many bytes as the sequence needs are read
                      whole({0xC3, 0xA9, 0x41}, 0xE9, 2, kOk),
                      // too short for the sequence its lead announces
                      DecodeCase{{0xE2, 0x82, 0xAC}, 2, 0xFFFD, 0, kShort},
                      DecodeCase{{0xF0, 0x9F, 0x98, 0x80}, 3, 0xFFFD, 0, kShort},
                      DecodeCase{{0x41}, 0, 0xFFFD, 0, kShort}, DecodeCase{{0xE2, 0x00, 0xAC}, 2, 0xFFFD, 0, kShort},
                      // a terminator inside a sequence
                      whole({0xC3, 0x00}, 0xFFFD, 1, kMalformed), whole({0xE2, 0x00, 0xAC}, 0xFFFD, 1, kMalformed),
                      whole({0xE2, 0x82, 0x00}, 0xFFFD, 1, kMalformed),
                      whole({0xFC, 0x84, 0x80, 0x80, 0x80, 0x00}, 0xFFFD, 1, kMalformed),
                      // bytes that cannot start a character
                      whole({0xC0, 0x80}, 0xFFFD, 1, kMalformed), whole({0xC1, 0xBF}, 0xFFFD, 1, kMalformed),
                      whole({0x80}, 0xFFFD, 1, kMalformed), whole({0xBF, 0x41}, 0xFFFD, 1, kMalformed),
                      whole({0xFE, 0x80}, 0xFFFD, 1, kMalformed), whole({0xFF}, 0xFFFD, 1, kMalformed),
                      // beyond the last code point, including the five- and six-byte forms
                      whole({0xF4, 0x90, 0x80, 0x80}, 0xFFFD, 4, kOutOfRange),
                      whole({0xF7, 0xBF, 0xBF, 0xBF}, 0xFFFD, 4, kOutOfRange),
                      whole({0xF8, 0x88, 0x80, 0x80, 0x80}, 0xFFFD, 5, kOutOfRange),
                      whole({0xFC, 0x84, 0x80, 0x80, 0x80, 0x80}, 0xFFFD, 6, kOutOfRange),
                      whole({0xFD, 0xBF, 0xBF, 0xBF, 0xBF, 0xBF}, 0xFFFD, 6, kOutOfRange),
                      // overlong forms and bad continuation bytes other than NUL are taken as they come
                      whole({0xE0, 0x80, 0xAF}, 0x2F, 3, kOk), whole({0xF8, 0x80, 0x80, 0x81, 0x81}, 0x41, 5, kOk),
                      whole({0xC3, 0x41}, 0xC1, 2, kOk), whole({0xED, 0xA0, 0x80}, 0xD800, 3, kOk)));

class Utf16Decoding : public ::testing::TestWithParam<DecodeCase> {};

// The table holds big-endian units; the little-endian decoder gets each unit swapped.
std::vector<u8> swappedUnits(std::vector<u8> bytes)
{
    // Exchanges the bytes within each pair, so {0x00, 0x41} becomes {0x41, 0x00}. The order of the
    // units stays, which keeps a high surrogate first in both encodings.
    for (size_t i = 0; i + 1 < bytes.size(); i += 2)
        std::swap(bytes[i], bytes[i + 1]);
    return bytes;
}

TEST_P(Utf16Decoding, KUnicodeBigAndLittleEndian)
{
    const DecodeCase& c = GetParam();
    KUnicode big(u32(0x41)), little(u32(0x41));
    u32 usedBig = 0xDEAD, usedLittle = 0xDEAD;
    // Swapping keeps the number of bytes, so the length, value, count and status of the row hold
    // for both decoders.
    const std::vector<u8> swapped = swappedUnits(c.bytes);
    EXPECT_EQ(big.fromUTF16BE(c.bytes.data(), c.length, &usedBig), c.status);
    EXPECT_EQ(little.fromUTF16LE(swapped.data(), c.length, &usedLittle), c.status);
    EXPECT_EQ(big.get(), c.value);
    EXPECT_EQ(little.get(), c.value);
    EXPECT_EQ(usedBig, c.used);
    EXPECT_EQ(usedLittle, c.used);
}

TEST_P(Utf16Decoding, KCharBigAndLittleEndian)
{
    const DecodeCase& c = GetParam();
    u32 value = 0, status = 0;
    // Worked out once, as the byte order has no influence on what fits a KChar.
    expectedForKChar(c, &value, &status);
    KChar big(u32(0x41)), little(u32(0x41));
    u32 usedBig = 0xDEAD, usedLittle = 0xDEAD;
    const std::vector<u8> swapped = swappedUnits(c.bytes);
    EXPECT_EQ(big.fromUTF16BE(c.bytes.data(), c.length, &usedBig), status);
    EXPECT_EQ(little.fromUTF16LE(swapped.data(), c.length, &usedLittle), status);
    EXPECT_EQ(big.get(), value);
    EXPECT_EQ(little.get(), value);
    EXPECT_EQ(usedBig, c.used);
    EXPECT_EQ(usedLittle, c.used);
}

// A high surrogate takes the next unit along: 0xD83D, 0xDE00 gives 0x10000 + (0x3D << 10) + 0x200
// = 0x1F600. Only the low ten bits of the second unit count, so 0xD800, 0x0041 gives 0x10041. With
// 2 or 3 bytes such a sequence is short and uses nothing. A leading low surrogate uses its own 2
// bytes, leaving the unit after it to be decoded next. U+FFFD itself is valid input, so only the
// status tells it from a replacement.
INSTANTIATE_TEST_SUITE_P(Units, Utf16Decoding,
                         ::testing::Values(whole({0x00, 0x41}, 0x41, 2, kOk), whole({0x00, 0xE9}, 0xE9, 2, kOk),
                                           whole({0x01, 0x00}, 0x100, 2, kOk), whole({0xFF, 0xFD}, 0xFFFD, 2, kOk),
                                           whole({0xD7, 0xFF}, 0xD7FF, 2, kOk), whole({0xE0, 0x00}, 0xE000, 2, kOk),
                                           whole({0xD8, 0x3D, 0xDE, 0x00}, 0x1F600, 4, kOk),
                                           whole({0xDB, 0xFF, 0xDF, 0xFF}, 0x10FFFF, 4, kOk),
                                           // the unit after a high surrogate is taken without checking it is a low one
                                           whole({0xD8, 0x00, 0x00, 0x41}, 0x10041, 4, kOk),
                                           // a low surrogate first
                                           whole({0xDC, 0x00, 0x00, 0x41}, 0xFFFD, 2, kMalformed),
                                           whole({0xDF, 0xFF}, 0xFFFD, 2, kMalformed),
                                           // short input
                                           DecodeCase{{0xD8, 0x3D, 0xDE, 0x00}, 3, 0xFFFD, 0, kShort},
                                           DecodeCase{{0xD8, 0x3D, 0xDE, 0x00}, 2, 0xFFFD, 0, kShort},
                                           DecodeCase{{0x00, 0x41}, 1, 0xFFFD, 0, kShort},
                                           DecodeCase{{0x00, 0x41}, 0, 0xFFFD, 0, kShort}));

// Null has its own status, distinct from short input, although both store the replacement and a
// count of 0.
TEST(CharacterDecoding, NullInputStoresTheReplacement)
{
    KUnicode unicode(u32(0x41));
    KChar character(u32(0x41));
    u32 used = 0xDEAD;
    EXPECT_EQ(unicode.fromUTF8(nullptr, 4, &used), kNull);
    EXPECT_EQ(used, 0u);
    EXPECT_EQ(unicode.get(), 0xFFFDu);
    used = 0xDEAD;
    EXPECT_EQ(character.fromUTF16LE(nullptr, 4, &used), kNull);
    EXPECT_EQ(used, 0u);
    EXPECT_EQ(character.get(), 0x20);
    // The count pointer is optional.
    EXPECT_EQ(unicode.fromUTF16BE(nullptr, 4, nullptr), kNull);
}

TEST(KUnicode, RangeIsBelow0x110000)
{
    // A default character is the null character, not the replacement.
    KUnicode c;
    EXPECT_EQ(c.get(), 0u);
    EXPECT_TRUE(c.isNull());
    EXPECT_EQ(c.set(0x10FFFF), kOk);
    EXPECT_EQ(c.get(), 0x10FFFFu);
    // A refused value does not leave the old one in place; the replacement is stored along with
    // the error.
    EXPECT_EQ(c.set(0x110000), kOutOfRange);
    EXPECT_EQ(c.get(), 0xFFFDu);
    // A constructor has no status to return, so the replacement is the only sign of a bad value.
    EXPECT_EQ(KUnicode(u32(0xFFFFFFFF)).get(), 0xFFFDu);
    EXPECT_EQ(c.fromWChar(static_cast<wchar_t>(0x110000)), kOutOfRange);
    EXPECT_EQ(c.get(), 0xFFFDu);
    // Converted to 32 bits this is 0xFFFFFFFF, far beyond the last code point.
    EXPECT_EQ(c.fromWChar(static_cast<wchar_t>(-1)), kOutOfRange);
    EXPECT_EQ(c.fromWChar(L'\x20AC'), kOk);
    EXPECT_EQ(c.get(), 0x20ACu);
    EXPECT_EQ(KUnicode(L'\x1F600').get(), 0x1F600u);
}

TEST(KChar, RangeIsOneByteWithSpaceAsReplacement)
{
    KChar c;
    EXPECT_EQ(c.get(), 0);
    EXPECT_EQ(c.set(0xFF), kOk);
    EXPECT_EQ(c.get(), 0xFF);
    EXPECT_EQ(c.set(0x100), kOutOfRange);
    EXPECT_EQ(c.get(), 0x20);
    // The constructor applies the same limit: 0x1F600 becomes a space, not its low byte 0x00.
    EXPECT_EQ(c.fromWChar(L'\x20AC'), kOutOfRange);
    EXPECT_EQ(c.get(), 0x20);
    EXPECT_EQ(KChar(u32(0x1F600)).get(), 0x20);
    // The value byte is all there is room for, so a status field or a virtual function would break
    // this.
    EXPECT_EQ(sizeof(KChar), 1u);
}

// Bytes 0x80..0xFF are the Latin-1 characters U+0080..U+00FF.
TEST(Latin1, BytesStandForTheirOwnCodePoints)
{
    for (int byte = 0; byte < 0x100; ++byte) {
        // From 0x80 on this char is negative. The expected values are unsigned, so a conversion
        // that extends the sign would turn 0xE9 into 0xFFFFFFE9 and fail.
        const char c = static_cast<char>(byte);
        KUnicode unicode;
        KChar narrow;
        EXPECT_EQ(unicode.fromLatin1(c), kOk) << byte;
        EXPECT_EQ(unicode.get(), static_cast<u32>(byte));
        EXPECT_EQ(narrow.fromLatin1(c), kOk) << byte;
        EXPECT_EQ(narrow.get(), byte);
        // The constructors taking a char must agree with fromLatin1 for all 256 bytes.
        EXPECT_EQ(KUnicode(c).get(), static_cast<u32>(byte));
        EXPECT_EQ(KChar(c).get(), byte);
        char out = 0;
        // The way back restores the same char, including the negative ones. The second argument is
        // stored only if the character has no Latin-1 form.
        EXPECT_EQ(unicode.toLatin1(out, '?'), kOk);
        EXPECT_EQ(out, c);
        EXPECT_EQ(narrow.toLatin1(out, '?'), kOk);
        EXPECT_EQ(out, c);
    }
    char out = 0;
    // 0x100 is the first value without a Latin-1 byte; plain truncation would store 0 instead of
    // the '?'.
    EXPECT_EQ(KUnicode(u32(0x100)).toLatin1(out, '?'), kNotRepresentable);
    EXPECT_EQ(out, '?');
}

TEST(Ascii, OnlyBytesBelow0x80)
{
    KUnicode unicode;
    KChar narrow;
    EXPECT_EQ(unicode.fromAscii('a'), kOk);
    EXPECT_EQ(unicode.get(), 0x61u);
    // The byte that fromLatin1 accepts as U+00E9 is an error here, and the replacement is stored
    // with it.
    EXPECT_EQ(unicode.fromAscii(static_cast<char>(0xE9)), kNotRepresentable);
    EXPECT_EQ(unicode.get(), 0xFFFDu);
    EXPECT_EQ(narrow.fromAscii(static_cast<char>(0x80)), kNotRepresentable);
    EXPECT_EQ(narrow.get(), 0x20);

    char out = 0;
    // 0x7F is the last character accepted, control character or not.
    EXPECT_EQ(KUnicode(u32(0x7F)).toAscii(out, '?'), kOk);
    EXPECT_EQ(out, 0x7F);
    EXPECT_EQ(KUnicode(u32(0xE9)).toAscii(out, '?'), kNotRepresentable);
    EXPECT_EQ(out, '?');
    // A different substitute shows that the stored char comes from the argument. A KChar can hold
    // 0xE9, yet it has no ASCII form.
    EXPECT_EQ(KChar(u32(0xE9)).toAscii(out, '_'), kNotRepresentable);
    EXPECT_EQ(out, '_');
}

TEST(WideCharacters, SurrogatePairsCombine)
{
    KUnicode c;
    u32 used = 0;
    // A separate success status tells that both units were consumed; an ordinary first unit gives
    // kOk and a count of 1.
    EXPECT_EQ(c.fromWChar(L'\xD83D', L'\xDE00', &used), kPair);
    EXPECT_EQ(c.get(), 0x1F600u);
    EXPECT_EQ(used, 2u);
    // only the low 16 bits of each unit are tested
    EXPECT_EQ(c.fromWChar(static_cast<wchar_t>(0x1D83D), static_cast<wchar_t>(0x3DE00), &used), kPair);
    EXPECT_EQ(c.get(), 0x1F600u);
    // A low surrogate in second place does not matter unless the first unit is a high one; it is
    // left for the next call.
    EXPECT_EQ(c.fromWChar(L'a', L'\xDE00', &used), kOk);
    EXPECT_EQ(c.get(), 0x61u);
    EXPECT_EQ(used, 1u);
    // In the wrong order the units do not combine: the first is stored as a lone surrogate and the
    // second is not consumed.
    EXPECT_EQ(c.fromWChar(L'\xDE00', L'\xD83D', &used), kOk);
    EXPECT_EQ(c.get(), 0xDE00u);
    EXPECT_EQ(used, 1u);
    // Even an unusable unit counts as consumed, so a loop over a text moves on.
    EXPECT_EQ(c.fromWChar(static_cast<wchar_t>(0x110000), L'a', &used), kOutOfRange);
    EXPECT_EQ(used, 1u);

    KChar narrow;
    // The pair is recognised and both units are consumed, but 0x1F600 does not fit a byte. The
    // status stays kPair, so the space is the only sign of the loss.
    EXPECT_EQ(narrow.fromWChar(L'\xD83D', L'\xDE00', &used), kPair);
    EXPECT_EQ(narrow.get(), 0x20);
    EXPECT_EQ(used, 2u);

    // Both start at 1 so that the 0 expected in the second unit has to be written by the call. The
    // code point fits one wchar_t here, so no surrogates are produced.
    wchar_t first = 1, second = 1;
    u32 count = 0;
    EXPECT_EQ(KUnicode(u32(0x1F600)).toWChar(first, second, &count), kOk);
    EXPECT_EQ(first, static_cast<wchar_t>(0x1F600));
    EXPECT_EQ(second, 0);
    EXPECT_EQ(count, 1u);
    EXPECT_EQ(KChar(u32(0xE9)).toWChar(first), kOk);
    EXPECT_EQ(first, static_cast<wchar_t>(0xE9));
}

TEST(MultibyteCodePages, AreNotSupported)
{
    KUnicode c(u32(0x41));
    const u8 bytes[] = {0x82, 0xA0};
    EXPECT_EQ(c.fromMBCS(bytes, 2), kMultibyte);
    // The old value survives, unlike after a failed UTF-8 or UTF-16 decoding, which stores the
    // replacement.
    EXPECT_EQ(c.get(), 0x41u);
    u8 out[4];
    u32 used = 7;
    EXPECT_EQ(c.toMBCS(out, sizeof out, &used), kMultibyte);
    // The count is cleared although nothing is encoded; the next call shows that it may also be
    // null.
    EXPECT_EQ(used, 0u);
    EXPECT_EQ(c.toMBCS(out, sizeof out, nullptr), kMultibyte);
    KChar narrow(u32(0x41));
    EXPECT_EQ(narrow.fromMBCS(bytes, 2), kMultibyte);
    EXPECT_EQ(narrow.get(), 0x41);
}

struct EncodeCase {
    u32 codePoint;
    std::vector<u8> utf8;
    // The little-endian form is derived from this one by swappedUnits, so the two cannot disagree.
    std::vector<u8> utf16be;
};

std::ostream& operator<<(std::ostream& out, const EncodeCase& c)
{
    return out << std::hex << "U+" << c.codePoint;
}

class Encoding : public ::testing::TestWithParam<EncodeCase> {};

TEST_P(Encoding, WritesExactlyTheBytesAndRefusesSmallBuffers)
{
    const EncodeCase& c = GetParam();
    const KUnicode character(c.codePoint);
    // The three encoders share one signature, so a member pointer lets the same checks run over
    // each of them.
    struct Form {
        u32 (KUnicode::*encode)(u8*, u32, u32*) const;
        std::vector<u8> expected;
    };
    const Form forms[] = {{&KUnicode::toUTF8, c.utf8},
                          {&KUnicode::toUTF16BE, c.utf16be},
                          {&KUnicode::toUTF16LE, swappedUnits(c.utf16be)}};
    for (const Form& form : forms) {
        const u32 needed = static_cast<u32>(form.expected.size());
        // Two spare bytes behind the exact size hold a marker. The call is told only the exact
        // size, so a changed marker means it wrote past its limit.
        std::vector<u8> buffer(needed + 2, 0xEE);
        u32 used = 0xDEAD;
        EXPECT_EQ((character.*form.encode)(buffer.data(), needed, &used), kOk);
        EXPECT_EQ(used, needed);
        EXPECT_EQ(hex(std::vector<u8>(buffer.begin(), buffer.begin() + needed)), hex(form.expected));
        EXPECT_EQ(buffer[needed], 0xEE) << "wrote past the sequence";

        std::vector<u8> small(needed, 0xEE);
        used = 0xDEAD;
        // One byte too few must leave the buffer untouched, with no partial sequence, and set the
        // count to 0. For a one-byte sequence the size passed is 0.
        EXPECT_EQ((character.*form.encode)(small.data(), needed - 1, &used), kTooSmall);
        EXPECT_EQ(used, 0u);
        EXPECT_EQ(hex(small), hex(std::vector<u8>(needed, 0xEE))) << "wrote into a small buffer";

        used = 0xDEAD;
        EXPECT_EQ((character.*form.encode)(nullptr, 8, &used), kNull);
        // A null buffer is refused before the count is touched, unlike a small buffer, which
        // clears it.
        EXPECT_EQ(used, 0xDEADu);
    }
}

// The rows sit on both sides of each length change: 0x7F and 0x80, 0x7FF and 0x800, 0xFFFF and
// 0x10000. For 0x20AC the parts 2, 2 and 0x2C give 0xE2, 0x82, 0xAC. For 0x1F600 in UTF-16, 0xF600
// remains after subtracting 0x10000 and splits into 0x3D and 0x200, giving 0xD83D, 0xDE00. A lone
// surrogate such as 0xD800 is encoded like any other value.
INSTANTIATE_TEST_SUITE_P(CodePoints, Encoding,
                         ::testing::Values(EncodeCase{0x41, {0x41}, {0x00, 0x41}},
                                           EncodeCase{0x7F, {0x7F}, {0x00, 0x7F}},
                                           EncodeCase{0x80, {0xC2, 0x80}, {0x00, 0x80}},
                                           EncodeCase{0xE9, {0xC3, 0xA9}, {0x00, 0xE9}},
                                           EncodeCase{0x7FF, {0xDF, 0xBF}, {0x07, 0xFF}},
                                           EncodeCase{0x800, {0xE0, 0xA0, 0x80}, {0x08, 0x00}},
                                           EncodeCase{0x20AC, {0xE2, 0x82, 0xAC}, {0x20, 0xAC}},
                                           EncodeCase{0xD800, {0xED, 0xA0, 0x80}, {0xD8, 0x00}},
                                           EncodeCase{0xFFFF, {0xEF, 0xBF, 0xBF}, {0xFF, 0xFF}},
                                           EncodeCase{0x10000, {0xF0, 0x90, 0x80, 0x80}, {0xD8, 0x00, 0xDC, 0x00}},
                                           EncodeCase{0x1F600, {0xF0, 0x9F, 0x98, 0x80}, {0xD8, 0x3D, 0xDE, 0x00}},
                                           EncodeCase{0x10FFFF, {0xF4, 0x8F, 0xBF, 0xBF}, {0xDB, 0xFF, 0xDF, 0xFF}}));

// Values a KUnicode never holds still have their long UTF-8 forms, and decode back.
TEST(Utf8LongForms, FiveAndSixBytes)
{
    struct Case {
        u32 value;
        std::vector<u8> bytes;
    };
    // Four, five and six bytes carry 21, 26 and 31 bits, so the rows take the largest value of
    // each form and the smallest of the two longer ones.
    const Case cases[] = {{0x1FFFFF, {0xF7, 0xBF, 0xBF, 0xBF}},
                          {0x200000, {0xF8, 0x88, 0x80, 0x80, 0x80}},
                          {0x3FFFFFF, {0xFB, 0xBF, 0xBF, 0xBF, 0xBF}},
                          {0x4000000, {0xFC, 0x84, 0x80, 0x80, 0x80, 0x80}},
                          {0x7FFFFFFF, {0xFD, 0xBF, 0xBF, 0xBF, 0xBF, 0xBF}}};
    for (const Case& c : cases) {
        u8 buffer[6];
        u32 used = 0;
        // The functions are called directly because a KUnicode would already have replaced these
        // values with U+FFFD.
        EXPECT_EQ(KLIB::utf::encodeUTF8(c.value, buffer, sizeof buffer, &used), kOk);
        EXPECT_EQ(hex(std::vector<u8>(buffer, buffer + used)), hex(c.bytes));
        const KLIB::utf::Decoded decoded = KLIB::utf::decodeUTF8(c.bytes.data(), static_cast<u32>(c.bytes.size()));
        // The decoder itself accepts these values. The kOutOfRange that KUnicode reports for the
        // same bytes comes from its own range check.
        EXPECT_EQ(decoded.status, kOk);
        EXPECT_EQ(decoded.value, c.value);
        EXPECT_EQ(decoded.used, c.bytes.size());
    }
}

TEST(KChar, EncodesOneOrTwoUtf8BytesAndOneUtf16Unit)
{
    u8 buffer[4] = {};
    u32 used = 0;
    EXPECT_EQ(KChar(u32(0x7F)).toUTF8(buffer, 1, &used), kOk);
    EXPECT_EQ(used, 1u);
    EXPECT_EQ(buffer[0], 0x7F);
    // Two bytes are needed from 0x80 on: 0xFF splits into 3 and 0x3F, giving 0xC3, 0xBF. The
    // failed call also resets the count left by the call before.
    EXPECT_EQ(KChar(u32(0xFF)).toUTF8(buffer, 1, &used), kTooSmall);
    EXPECT_EQ(used, 0u);
    EXPECT_EQ(KChar(u32(0xFF)).toUTF8(buffer, 2, &used), kOk);
    EXPECT_EQ(hex({buffer[0], buffer[1]}), "C3BF");
    EXPECT_EQ(KChar(u32(0xE9)).toUTF16LE(buffer, 2, &used), kOk);
    EXPECT_EQ(used, 2u);
    // The low byte comes first, and the high byte of a KChar is 0.
    EXPECT_EQ(hex({buffer[0], buffer[1]}), "E900");
    EXPECT_EQ(KChar(u32(0xE9)).toUTF16BE(buffer, 1, &used), kTooSmall);
}

TEST(CharacterClasses, AsciiOnly)
{
    EXPECT_TRUE(KUnicode(' ').isBlank());
    EXPECT_TRUE(KUnicode('\t').isBlank());
    // A line feed is white space but not a blank; the blanks tested here are the space and the
    // tab.
    EXPECT_FALSE(KUnicode('\n').isBlank());
    EXPECT_TRUE(KUnicode('\r').isSpace());
    EXPECT_TRUE(KUnicode('!').isPunct());
    EXPECT_TRUE(KUnicode('7').isDigit());
    EXPECT_TRUE(KUnicode('f').isHexDigit());
    EXPECT_FALSE(KUnicode('g').isHexDigit());
    EXPECT_TRUE(KUnicode('z').isAlNum());
    EXPECT_TRUE(KUnicode('Q').isAlphabet());
    EXPECT_TRUE(KUnicode('Q').isUpper());
    EXPECT_TRUE(KUnicode('q').isLower());
    // Latin-1 letters, the NBSP and the fullwidth digit are in no ASCII class
    EXPECT_FALSE(KUnicode(u32(0xE9)).isAlphabet());
    EXPECT_FALSE(KUnicode(u32(0xC9)).isUpper());
    EXPECT_FALSE(KUnicode(u32(0xA0)).isBlank());
    EXPECT_FALSE(KUnicode(u32(0xFF11)).isDigit());
    // ... and a code point whose low byte is an ASCII letter is none either
    EXPECT_FALSE(KUnicode(u32(0x141)).isAlphabet());
    EXPECT_FALSE(KChar(u32(0xE9)).isAlphabet());
}

// The bounds lie at 0x20, 0x7E and 0x80, with 0x7F as a gap between them. This differs from
// klib_isprint, which must not return 1 for codes above 127.
TEST(CharacterClasses, PrintableIsAsciiGraphicOrBeyondAscii)
{
    EXPECT_FALSE(KUnicode(u32(0x1F)).isPrint());
    EXPECT_TRUE(KUnicode(u32(0x20)).isPrint());
    EXPECT_TRUE(KUnicode(u32(0x7E)).isPrint());
    EXPECT_FALSE(KUnicode(u32(0x7F)).isPrint());
    EXPECT_TRUE(KUnicode(u32(0x80)).isPrint());
    EXPECT_TRUE(KUnicode(u32(0x10FFFF)).isPrint());
    EXPECT_FALSE(KChar(u32(0x7F)).isPrint());
    EXPECT_TRUE(KChar(u32(0x80)).isPrint());
    EXPECT_TRUE(KChar(u32(0xFF)).isPrint());
}

TEST(CaseMapping, AsciiLettersOnly)
{
    KUnicode c('a');
    // Returns the mapped value and leaves the character alone, as the next line checks; toUpper
    // and toLower change it in place and return a status.
    EXPECT_EQ(c.getUpperChar(), u32('A'));
    EXPECT_EQ(c.get(), u32('a'));
    EXPECT_EQ(c.toUpper(), kOk);
    EXPECT_EQ(c.get(), u32('A'));
    EXPECT_EQ(c.toLower(), kOk);
    EXPECT_EQ(c.get(), u32('a'));
    KUnicode accented(u32(0xE9));
    // Having no mapping is not an error: the letter stays as it is and the status is still kOk.
    EXPECT_EQ(accented.toUpper(), kOk);
    EXPECT_EQ(accented.get(), 0xE9u);
    // The low byte of 0x161 is 0x61, the code of 'a', so a mapping that looked at the low byte
    // alone would wrongly change it.
    EXPECT_EQ(KUnicode(u32(0x161)).getUpperChar(), 0x161u);
    EXPECT_EQ(KChar(u32(0xC9)).getLowerChar(), 0xC9);
    EXPECT_EQ(KChar('Z').getLowerChar(), 'z');
}

TEST(Surrogates, RangesOfTheValueAndOfUnits)
{
    // High surrogates run from 0xD800 to 0xDBFF and low ones from 0xDC00 to 0xDFFF; the checks sit
    // on the edges of these ranges.
    EXPECT_TRUE(KUnicode(u32(0xD800)).isHighSurrogate());
    EXPECT_TRUE(KUnicode(u32(0xDBFF)).isHighSurrogate());
    EXPECT_FALSE(KUnicode(u32(0xDC00)).isHighSurrogate());
    EXPECT_TRUE(KUnicode(u32(0xDC00)).isLowSurrogate());
    EXPECT_TRUE(KUnicode(u32(0xDFFF)).isSurrogate());
    EXPECT_FALSE(KUnicode(u32(0xE000)).isSurrogate());
    // The whole value is tested, not its low 16 bits, which would be 0xD800 here. The two-unit
    // fromWChar does look at the low 16 bits only.
    EXPECT_FALSE(KUnicode(u32(0x1D800)).isSurrogate());
    // The static overloads judge a raw 16-bit unit, without a character object.
    EXPECT_TRUE(KUnicode::isHighSurrogate(u16(0xDABC)));
    EXPECT_TRUE(KUnicode::isLowSurrogate(u16(0xDEAD)));
    EXPECT_FALSE(KUnicode::isSurrogate(u16(0xD7FF)));
    EXPECT_TRUE(KChar::isSurrogate(u16(0xD900)));
    // A KChar ends at 0xFF, so none of its values is a surrogate; its static overload above still
    // recognises surrogate units.
    for (u32 v = 0; v < 0x100; ++v) {
        const KChar c(v);
        EXPECT_FALSE(c.isHighSurrogate() || c.isLowSurrogate() || c.isSurrogate());
    }
}

TEST(Comparisons, OfCodePoints)
{
    // The same letter built from a char and from a wchar_t has to compare equal.
    const KUnicode a('a'), b('b'), alsoA(L'a');
    EXPECT_TRUE(a == alsoA);
    EXPECT_TRUE(a != b);
    EXPECT_TRUE(a < b);
    EXPECT_TRUE(b > a);
    EXPECT_FALSE(a < alsoA);
    // The values compare as unsigned: read as signed chars, 0xFF would be -1 and sort below 0x7F.
    EXPECT_TRUE(KChar(u32(0xFF)) > KChar(u32(0x7F)));
}

} // namespace
