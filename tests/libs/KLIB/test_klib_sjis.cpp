// Code page 932 against python3's cp932 codec (decoding) and glibc's iconv (encoding).
#include "KLIB/klib_sjis.h"
#include "TestPaths.h"
#include "TestProcess.h"

#include <gtest/gtest.h>

#include <map>
#include <ostream>
#include <sstream>
#include <string>

namespace {

struct Cp932Reference {
    std::map<u32, u32> twoByteCells; // code -> code point (0: unassigned)
    std::map<u32, u32> singleBytes;  // byte -> code point
    std::map<u32, u32> iconvCodes;   // code point -> code
};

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
        while (lines >> kind >> std::hex >> key >> value) {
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
    ASSERT_EQ(60u * 188u, cells.size());
    u32 index = 0;
    for (const auto& [code, point] : cells) {
        ASSERT_EQ(point, klib_sjis2unicode(code)) << std::hex << "code " << code;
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
    for (u32 point = 1; point <= 0xFFFF; ++point) {
        u32 code = klib_unicode2sjis(point);
        ASSERT_EQ(code, uhUnicodeToCP932[point]);
        if (code != 0) {
            ASSERT_EQ(point, klib_sjis2unicode(code)) << std::hex << "U+" << point << " -> " << code;
        }
    }
    for (const auto& [code, point] : reference().twoByteCells) {
        if (point != 0) {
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
        if (klib_sjis2unicode(code) == point) {
            expected[point] = code;
        } else {
            ++oneWay;
        }
    }
    EXPECT_LT(oneWay, 20u);
    EXPECT_GT(expected.size(), 9000u);
    for (u32 point = 1; point <= 0xFFFF; ++point) {
        auto found = expected.find(point);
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
