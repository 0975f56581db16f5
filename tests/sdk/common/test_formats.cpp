// Format sets: adding encodings, the preferred encoding of two sets, the legacy list, listing and
// narrowing to one native encoding.
#include "common/orvik_formats.h"
#include "RowNames.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// Builds format sets from a sample rate and a list of encodings and checks what the format
// functions answer for them. setOf fills a set and expects every encoding to find room; listOf
// reads a set back through a call that first counts and then fills. The first encoding added
// becomes the native one, so the order inside the braces matters to the expected results. Values
// such as 16 and 24 are PCM and are kept as byte widths, while values such as 0x100 go into a
// sorted non-PCM list.
orvik_formats setOf(uint32_t rate, std::vector<uint16_t> encodings)
{
    orvik_formats formats{};
    formats.samplerate = rate;
    EXPECT_EQ(orvik_formats_set_encodings(&formats, encodings.data(), encodings.size()), 0);
    return formats;
}

// Calls the listing twice: with a null array it only stores the count in n, and the second call
// takes n as the room in the array.
std::vector<uint16_t> listOf(const orvik_formats& formats)
{
    size_t n = 0;
    orvik_formats_list_encodings(&formats, &n, nullptr);
    std::vector<uint16_t> all(n);
    orvik_formats_list_encodings(&formats, &n, all.data());
    return all;
}

TEST(OrvikFormats, AddingPcmAndNonPcmEncodings)
{
    orvik_formats formats{};
    // 24 goes in first to become native. The two non-PCM values are added in falling order so that
    // the checks below can show them sorted.
    ASSERT_EQ(orvik_formats_add_encoding(&formats, 24), ZUP_ERR_SUCCESS);
    ASSERT_EQ(orvik_formats_add_encoding(&formats, 16), ZUP_ERR_SUCCESS);
    ASSERT_EQ(orvik_formats_add_encoding(&formats, 0x1000), ZUP_ERR_SUCCESS);
    ASSERT_EQ(orvik_formats_add_encoding(&formats, 0x0100), ZUP_ERR_SUCCESS);
    EXPECT_EQ(orvik_formats_get_native_encoding(&formats), 24);
    EXPECT_EQ(orvik_formats_get_native_pcm(&formats), 24);
    // The bit number is the width in bytes less one: 24 bits sets bit 2 (value 4) and 16 bits sets
    // bit 1 (value 2), together 6.
    EXPECT_EQ(orvik_formats_get_pcm_map(&formats), 0x6); // 3-byte and 2-byte
    ASSERT_EQ(orvik_formats_num_non_pcm_encodings(&formats), 2);
    EXPECT_EQ(orvik_formats_non_pcm_encoding_at_index(&formats, 0), 0x0100);
    EXPECT_EQ(orvik_formats_non_pcm_encoding_at_index(&formats, 1), 0x1000);
    // An index at the count gives 0 instead of an entry.
    EXPECT_EQ(orvik_formats_non_pcm_encoding_at_index(&formats, 2), 0);
    EXPECT_EQ(orvik_formats_get_non_pcm_encodings(&formats)[0], 0x0100);
    // Encodings alone do not complete a set; it also needs a sample rate, which is set next.
    EXPECT_FALSE(orvik_formats_is_complete(&formats));
    formats.samplerate = 48000;
    EXPECT_TRUE(orvik_formats_is_complete(&formats));
    EXPECT_EQ(orvik_formats_get_samplerate(&formats), 48000u);
}

TEST(OrvikFormats, EqualNonPcmEncodingsAreKeptInOrderAndANinthIsRefused)
{
    orvik_formats formats{};
    // Nine values for eight places, with 0x100 given twice. The repeat takes a place of its own,
    // so 0x800, the last one, is refused, and the result 1 counts the values left out.
    const uint16_t encodings[] = {0x300, 0x100, 0x200, 0x100, 0x500, 0x400, 0x600, 0x700, 0x800};
    EXPECT_EQ(orvik_formats_set_encodings(&formats, encodings, 9), 1);
    EXPECT_EQ(orvik_formats_get_native_encoding(&formats), 0x300);
    const std::vector<uint16_t> list(formats.non_pcm, formats.non_pcm + formats.num_non_pcm);
    EXPECT_EQ(list, (std::vector<uint16_t>{0x100, 0x100, 0x200, 0x300, 0x400, 0x500, 0x600, 0x700}));
    // Kept to show that a refused add changes nothing in the set.
    orvik_formats before = formats;
    EXPECT_EQ(orvik_formats_add_encoding(&formats, 0x900), ZUP_ERR_TRUNCATED);
    EXPECT_TRUE(orvik_formats_equals(&formats, &before));
    // PCM still fits beside a full list.
    EXPECT_EQ(orvik_formats_add_encoding(&formats, 32), ZUP_ERR_SUCCESS);
}

TEST(OrvikFormats, HasEncodingByByteWidth)
{
    // Matching goes by whole bytes: 20 bits needs 3 bytes, as 24 does, so it is found, while 8
    // bits needs 1 byte and is not.
    const orvik_formats formats = setOf(48000, {24});
    EXPECT_TRUE(orvik_formats_has_encoding(&formats, 20));
    EXPECT_TRUE(orvik_formats_has_encoding(&formats, 24));
    EXPECT_FALSE(orvik_formats_has_encoding(&formats, 8));
    EXPECT_FALSE(orvik_formats_has_encoding(&formats, 0));
    EXPECT_FALSE(orvik_formats_has_encoding(&formats, 0x100));
    // 17 bits also rounds up to 3 bytes, so the format is held at the same rate.
    const orvik_format format{48000, 17};
    EXPECT_TRUE(orvik_formats_has_format(&formats, &format));
    const orvik_format otherRate{44100, 24};
    EXPECT_FALSE(orvik_formats_has_format(&formats, &otherRate));
}

// One row: two sets and the encoding expected when a is the first argument. The arguments are not
// interchangeable, since several answers follow the order of a.
struct PreferredCase {
    std::vector<uint16_t> a;
    std::vector<uint16_t> b;
    uint16_t preferred;
};

// The test library finds this by the namespace of the row type, so it has to stay beside
// PreferredCase; otherwise a failing row is printed as raw bytes.
void PrintTo(const PreferredCase& row, std::ostream* out)
{
    *out << testsupport::rowList(row.a) << " and " << testsupport::rowList(row.b);
}

class PreferredEncoding : public testing::TestWithParam<PreferredCase> {};

TEST_P(PreferredEncoding, OfTwoSets)
{
    const orvik_formats a = setOf(48000, GetParam().a);
    const orvik_formats b = setOf(48000, GetParam().b);
    EXPECT_EQ(orvik_formats_get_preferred_encoding(&a, &b), GetParam().preferred);
}

// In the third row both sets also hold 24, yet 0x100 wins because it is native in a. In the last
// row the widths are 2 and 3 bytes against 4 and 2, so only 2 bytes is shared and the answer is
// 16.
INSTANTIATE_TEST_SUITE_P(Sets, PreferredEncoding,
                         testing::Values(PreferredCase{{24, 32}, {32}, 32}, // first shared width from the smaller
                                         PreferredCase{{16}, {24}, 24},     // no shared width: 24
                                         PreferredCase{{0x100, 24}, {24, 0x100}, 0x100}, // a's non-PCM native
                                         PreferredCase{
                                             {24, 0x100}, {0x200, 0x100}, 0x100}, // a's list when only one side has PCM
                                         PreferredCase{{0x300, 0x200}, {0x200}, 0x200}, // a's list, b has it
                                         PreferredCase{{0x300}, {0x400, 0x300}, 0x300}, // a's native non-PCM, b has it
                                         PreferredCase{{0x300}, {0x400}, 0},            // nothing shared
                                         PreferredCase{{16, 24}, {32, 16}, 16}));

TEST(OrvikFormats, PreferredFormatNeedsEqualRates)
{
    orvik_formats a = setOf(48000, {24});
    const orvik_formats b = setOf(48000, {24});
    orvik_format format{};
    ASSERT_EQ(orvik_formats_get_preferred_format(&a, &b, &format), 1);
    EXPECT_EQ(format.samplerate, 48000u);
    EXPECT_EQ(format.encoding, 24);
    // The output may be null when only the yes or no is wanted.
    EXPECT_EQ(orvik_formats_get_preferred_format(&a, &b, nullptr), 1);
    // 24 is still shared, so the different rate alone turns the result to 0.
    a.samplerate = 96000;
    EXPECT_EQ(orvik_formats_get_preferred_format(&a, &b, &format), 0);
}

TEST(OrvikFormats, LegacyListStandsForAllPcmWith24)
{
    // 24 and eight non-PCM values make nine legacy entries, but the structure takes eight. The
    // count function reports 9, the copy reports 8, and 0x108 is the one dropped.
    const orvik_formats formats = setOf(48000, {24, 0x101, 0x102, 0x103, 0x104, 0x105, 0x106, 0x107, 0x108});
    EXPECT_EQ(orvik_formats_num_legacy_encodings(&formats), 9u);
    orvik_legacy_encodings legacy{};
    EXPECT_EQ(orvik_formats_get_legacy_encodings(&formats, &legacy), 8u);
    ASSERT_EQ(legacy.count, 8);
    EXPECT_EQ(legacy.encodings[0], 24);
    EXPECT_EQ(legacy.encodings[1], 0x101);
    EXPECT_EQ(legacy.encodings[7], 0x107);
    // Without PCM there is no leading 24, and the reused structure gets a new count of 1.
    const orvik_formats nonPcm = setOf(48000, {0x200});
    EXPECT_EQ(orvik_formats_get_legacy_encodings(&nonPcm, &legacy), 1u);
    EXPECT_EQ(legacy.count, 1);
    EXPECT_EQ(legacy.encodings[0], 0x200);
}

TEST(OrvikFormats, ListingInPreferenceOrderCountsBeyondTheRoom)
{
    // The native 0x300 leads, then come the other non-PCM values in rising order, then PCM from
    // the narrowest width up.
    const orvik_formats formats = setOf(48000, {0x300, 16, 0x100, 24, 32});
    EXPECT_EQ(listOf(formats), (std::vector<uint16_t>{0x300, 0x100, 16, 24, 32}));
    // A native PCM encoding is listed first. 20 shares the 3-byte width with 24, so it adds no
    // entry of its own.
    const orvik_formats pcmFirst = setOf(48000, {24, 8, 20});
    EXPECT_EQ(listOf(pcmFirst), (std::vector<uint16_t>{24, 8}));
    uint16_t two[2] = {};
    // n goes in as the room and comes out as the full count: 5 here, though only two entries are
    // written.
    size_t n = 2;
    orvik_formats_list_encodings(&formats, &n, two);
    EXPECT_EQ(n, 5u);
    EXPECT_EQ(two[1], 0x100);
    orvik_formats empty{};
    n = 4;
    orvik_formats_list_encodings(&empty, &n, two);
    EXPECT_EQ(n, 0u);
}

TEST(OrvikFormats, FilterNativeKeepsCompatibleEncodings)
{
    const orvik_formats source = setOf(48000, {24, 0x100, 16, 32});
    orvik_formats narrowed{};
    // Narrowing to a PCM encoding keeps the whole width map, because PCM widths count as
    // compatible with each other, and drops the non-PCM list.
    ASSERT_EQ(orvik_formats_filter_native(&narrowed, &source, 16), ZUP_ERR_SUCCESS);
    EXPECT_EQ(narrowed.samplerate, 48000u);
    EXPECT_EQ(narrowed.native, 16);
    EXPECT_EQ(narrowed.native_pcm, 16);
    EXPECT_EQ(narrowed.pcm_map, source.pcm_map);
    EXPECT_EQ(narrowed.num_non_pcm, 0);
    // The result is reused on purpose: the PCM fields left by the call before must be reset to 0.
    ASSERT_EQ(orvik_formats_filter_native(&narrowed, &source, 0x100), ZUP_ERR_SUCCESS);
    EXPECT_EQ(narrowed.native, 0x100);
    EXPECT_EQ(narrowed.native_pcm, 0);
    EXPECT_EQ(narrowed.pcm_map, 0);
    EXPECT_EQ(narrowed.num_non_pcm, 1);
    // 0 asks for the native encoding of the source, here 24.
    ASSERT_EQ(orvik_formats_filter_native(&narrowed, &source, 0), ZUP_ERR_SUCCESS);
    EXPECT_EQ(narrowed.native, 24);
    EXPECT_EQ(orvik_formats_filter_native(&narrowed, &source, 0x200), ZUP_ERR_INVALIDDATA);
    // The source still holds 24, but with no sample rate it is incomplete and is refused before
    // any narrowing.
    orvik_formats incomplete = source;
    incomplete.samplerate = 0;
    EXPECT_EQ(orvik_formats_filter_native(&narrowed, &incomplete, 24), ZUP_ERR_INVALIDPARAMETER);
    EXPECT_EQ(orvik_formats_filter_native(nullptr, &source, 24), ZUP_ERR_INVALIDPARAMETER);
}

TEST(OrvikFormats, CopyClearAndEquals)
{
    const orvik_formats source = setOf(48000, {24, 0x100});
    orvik_formats copy{};
    // A rate unlike the source shows that copying encodings leaves the rate alone and that
    // equality compares the rate too.
    copy.samplerate = 44100;
    ASSERT_EQ(orvik_formats_copy_encodings(&copy, &source), ZUP_ERR_SUCCESS);
    EXPECT_EQ(copy.samplerate, 44100u);
    EXPECT_FALSE(orvik_formats_equals(&copy, &source));
    copy.samplerate = 48000;
    EXPECT_TRUE(orvik_formats_equals(&copy, &source));
    EXPECT_TRUE(orvik_formats_equals(&copy, &copy));
    EXPECT_FALSE(orvik_formats_equals(&copy, nullptr));
    EXPECT_EQ(orvik_formats_copy_encodings(nullptr, &source), ZUP_ERR_INVALIDPARAMETER);
    // Clearing the encodings keeps the rate; the full clear below resets that as well.
    orvik_formats_clear_encodings(&copy);
    EXPECT_EQ(copy.samplerate, 48000u);
    EXPECT_EQ(copy.native, 0);
    orvik_formats_clear(&copy);
    EXPECT_EQ(copy.samplerate, 0u);
    // Setting encodings replaces those already set.
    orvik_formats replaced = source;
    const uint16_t only[] = {16};
    EXPECT_EQ(orvik_formats_set_encodings(&replaced, only, 1), 0);
    EXPECT_EQ(listOf(replaced), (std::vector<uint16_t>{16}));
    // Any two PCM widths go together here, a non-PCM value goes with itself, and PCM does not mix
    // with non-PCM.
    EXPECT_TRUE(orvik_encodings_are_compatible(16, 24));
    EXPECT_TRUE(orvik_encodings_are_compatible(0x100, 0x100));
    EXPECT_FALSE(orvik_encodings_are_compatible(24, 0x100));
}

} // namespace
