// Rack and network-audio version words and their text form.
#include "KLIB/klib_makeVersion.h"
#include "KLIB/klib_status.h"
#include "HookRecorder.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace {

// letter is an int so that the table can pass values wider than a byte. word is the value expected
// in the output after the call, for refusals too.
struct EncodeCase {
    u32 isV, major, minor, sub;
    int letter;
    u32 status;
    u32 word;
};

void PrintTo(const EncodeCase& c, std::ostream* out)
{
    *out << c.isV << "_" << c.major << "_" << c.minor << "_" << c.sub << "_" << c.letter;
}

class EncodeVersion : public ::testing::TestWithParam<EncodeCase> {};

} // namespace

TEST_P(EncodeVersion, PacksOrRefuses)
{
    const EncodeCase& c = GetParam();
    // The preset value shows that a refused call stores 0 instead of leaving the output as it was.
    u32 word = 0xDEADBEEF;
    EXPECT_EQ(c.status, klib_encodeVersion(&word, c.isV, c.major, c.minor, c.sub, c.letter));
    EXPECT_EQ(c.word, word);
}

// The bytes from the top are 'V' (0x56) or 'R' (0x52), major, minor x 10 + sub, and the letter
// counted from 'a'. For 1, 2, 3, 4, 'B' that is 56, 02, 34 = 0x22 and 01; upper and lower case
// give the same word. Minor and sub must be single digits, or 2.10 and 3.0 style pairs would share
// a byte. '{' and '`' are the neighbours of 'z' and 'a', and 0x161 would pass for 'a' if it were
// cut to a byte.
INSTANTIATE_TEST_SUITE_P(
    Table, EncodeVersion,
    ::testing::Values(EncodeCase{1, 2, 3, 4, 'B', 0, 0x56022201}, EncodeCase{0, 2, 3, 4, 'b', 0, 0x52022201},
                      EncodeCase{1, 0, 0, 0, 'a', 0, 0x56000000}, EncodeCase{0, 255, 9, 9, 'Z', 0, 0x52FF6319},
                      EncodeCase{1, 2, 10, 4, 'b', KLIB_E_FAIL, 0}, EncodeCase{1, 2, 3, 10, 'b', KLIB_E_FAIL, 0},
                      EncodeCase{2, 2, 3, 4, 'b', KLIB_E_FAIL, 0}, EncodeCase{1, 256, 3, 4, 'b', KLIB_E_FAIL, 0},
                      EncodeCase{1, 2, 3, 4, '{', KLIB_E_FAIL, 0}, EncodeCase{1, 2, 3, 4, '`', KLIB_E_FAIL, 0},
                      EncodeCase{1, 2, 3, 4, '1', KLIB_E_FAIL, 0}, EncodeCase{1, 2, 3, 4, 0x161, KLIB_E_FAIL, 0}));

TEST(KlibVersion, NullWordReportsDebugBreak)
{
    // The recorder has to exist before the calls to collect what they report. The texts are
    // compared whole, location included, so a change to the reported location must be repeated
    // here.
    testsupport::HookRecorder recorder;
    EXPECT_EQ(KLIB_E_FAIL, klib_encodeVersion(nullptr, 1, 1, 1, 1, 'a'));
    EXPECT_EQ(KLIB_E_FAIL, klib_encodeVersion_orvik(nullptr, 1, 2, 3, 4));
    auto texts = recorder.texts(KLIB_CFG_HOOK_DBGBRK);
    ASSERT_EQ(2u, texts.size());
    EXPECT_EQ("[K_DEBUGBRK] file = KLIB/klib_makeVersion, line = 30", texts[0]);
    EXPECT_EQ("[K_DEBUGBRK] file = KLIB/klib_makeVersion, line = 77", texts[1]);
}

TEST(KlibVersion, DecodeSplitsValidWords)
{
    int isV = -1, major = -1, minor = -1, sub = -1;
    u8 letter = 0;
    // 0x63 is 99, split into 9 and 9, and 0x19 is 25, which gives 'z'. The letter comes back in
    // lower case even if it was packed as 'Z'.
    EXPECT_EQ(0u, klib_decodeVersion(&isV, &major, &minor, &sub, &letter, 0x52FF6319));
    EXPECT_EQ(0, isV);
    EXPECT_EQ(255, major);
    EXPECT_EQ(9, minor);
    EXPECT_EQ(9, sub);
    EXPECT_EQ('z', letter);
    // Null outputs are skipped one by one. The byte 0x02 splits into minor 0 and sub 2.
    EXPECT_EQ(0u, klib_decodeVersion(&isV, nullptr, &minor, nullptr, nullptr, 0x56010203));
    EXPECT_EQ(1, isV);
    EXPECT_EQ(0, minor);
}

TEST(KlibVersion, DecodeLeavesOutputsOnBadWords)
{
    // Each word breaks a rule: 0x64 is 100, above the largest two-digit pair; 0x53 and 0x76 are
    // neither 'V' nor 'R'; 0x1A is 26, one past 'z'; and 0 has no leading letter at all. The word
    // is checked before the first output is stored, so the presets survive.
    for (u32 word : {0x5201641Au, 0x5301000Au, 0x5601001Au, 0u, 0x76010203u}) {
        int isV = -1, major = -1, minor = -1, sub = -1;
        u8 letter = 7;
        EXPECT_EQ(KLIB_E_FAIL, klib_decodeVersion(&isV, &major, &minor, &sub, &letter, word)) << word;
        EXPECT_EQ(-1, isV);
        EXPECT_EQ(-1, major);
        EXPECT_EQ(-1, minor);
        EXPECT_EQ(-1, sub);
        EXPECT_EQ(7, letter);
    }
}

TEST(KlibVersion, TextForm)
{
    char text[16];
    EXPECT_EQ(0u, klib_makeVersionString(text, sizeof text, 0x56010203));
    // Minor and sub are printed as two digits, 02, and the letter value 3 becomes 'd'.
    EXPECT_STREQ("V1.02d", text);
    EXPECT_EQ(0u, klib_makeVersionString(text, sizeof text, 0x52FF6319));
    EXPECT_STREQ("R255.99z", text);
    // A bad word fails but still leaves a printable placeholder in the buffer.
    EXPECT_EQ(KLIB_E_FAIL, klib_makeVersionString(text, sizeof text, 0));
    EXPECT_STREQ("V?.???", text);
    // A short buffer cuts the text to size - 1 characters plus the terminator, and this counts as
    // success.
    EXPECT_EQ(0u, klib_makeVersionString(text, 4, 0x56010203));
    EXPECT_STREQ("V1.", text);
    EXPECT_EQ(KLIB_E_FAIL, klib_makeVersionString(nullptr, 16, 0x56010203));
    EXPECT_EQ(KLIB_E_FAIL, klib_makeVersionString(text, 0, 0x56010203));
}

// Every valid combination packs, unpacks and prints consistently.
TEST(KlibVersion, RoundTripOverTheValidRange)
{
    for (u32 isV = 0; isV < 2; ++isV) {
        // major is sampled, with both ends of its byte, while the other fields run through their
        // full ranges: 2 x 4 x 10 x 10 x 26 = 20800 words. The ASSERT macros stop at the first
        // mismatch.
        for (u32 major : {0u, 1u, 42u, 255u}) {
            for (u32 minor = 0; minor < 10; ++minor) {
                for (u32 sub = 0; sub < 10; ++sub) {
                    for (int letter = 'a'; letter <= 'z'; ++letter) {
                        u32 word = 0;
                        ASSERT_EQ(0u, klib_encodeVersion(&word, isV, major, minor, sub, letter));
                        int outV, outMajor, outMinor, outSub;
                        u8 outLetter;
                        ASSERT_EQ(0u, klib_decodeVersion(&outV, &outMajor, &outMinor, &outSub, &outLetter, word));
                        ASSERT_EQ(static_cast<int>(isV), outV);
                        ASSERT_EQ(static_cast<int>(major), outMajor);
                        ASSERT_EQ(static_cast<int>(minor), outMinor);
                        ASSERT_EQ(static_cast<int>(sub), outSub);
                        ASSERT_EQ(letter, outLetter);
                        char expected[16], text[16];
                        std::snprintf(expected, sizeof expected, "%c%u.%u%u%c", isV ? 'V' : 'R', major, minor, sub,
                                      letter);
                        ASSERT_EQ(0u, klib_makeVersionString(text, sizeof text, word));
                        ASSERT_STREQ(expected, text);
                    }
                }
            }
        }
    }
}

// These words are four plain bytes, the first argument on top, with no leading letter and no limit
// to decimal digits.
TEST(KlibVersion, NetworkAudioModuleWords)
{
    u32 word = 0xDEADBEEF;
    EXPECT_EQ(0u, klib_encodeVersion_orvik(&word, 1, 2, 3, 4));
    EXPECT_EQ(0x01020304u, word);
    EXPECT_EQ(0u, klib_encodeVersion_orvik(&word, 255, 255, 255, 255));
    EXPECT_EQ(0xFFFFFFFFu, word);
    // Puts 256, one more than a byte holds, in each position in turn. One bad part refuses the
    // whole word and sets it to 0.
    for (int wrong = 0; wrong < 4; ++wrong) {
        u32 parts[4] = {1, 2, 3, 4};
        parts[wrong] = 256;
        EXPECT_EQ(KLIB_E_FAIL, klib_encodeVersion_orvik(&word, parts[0], parts[1], parts[2], parts[3]));
        EXPECT_EQ(0u, word);
    }
    int a = 0, b = 0, c = 0, d = 0;
    EXPECT_EQ(0u, klib_decodeVersion_orvik(&a, &b, &c, &d, 0xFFFE0201));
    EXPECT_EQ(255, a);
    EXPECT_EQ(254, b);
    EXPECT_EQ(2, c);
    EXPECT_EQ(1, d);
    EXPECT_EQ(0u, klib_decodeVersion_orvik(nullptr, nullptr, &c, nullptr, 0x00000900));
    EXPECT_EQ(9, c);
}
