// The seven fixed routing patterns of the slot rack, band by band as the rack documents them,
// and the default user patch they give a fresh rack.
#include "FamilyFixture.h"

#include "device/family/PatchRoutingPattern.h"

#include <gtest/gtest.h>
#include <ostream>

using namespace familytest;

namespace {

struct PatternCase {
    int number;
    const s32* pattern;
    int bandSources[4]; // first source of rows 0-15, 16-31, 32-47, 48-63
};

// Googletest uses this operator to print the case, so a failure names the pattern number.
std::ostream& operator<<(std::ostream& out, const PatternCase& row)
{
    return out << "pattern " << row.number;
}

class RoutingPattern : public ::testing::TestWithParam<PatternCase> {};

TEST_P(RoutingPattern, BandsMapInOrderAndTheNetworkCarriesTheSlots)
{
    const PatternCase& row = GetParam();
    // The band is r / 16 and the place within it r % 16. Row 40 of pattern 3 lies in band 2 at
    // place 8, so its source is 80 + 8 = 88.
    for (int r = 0; r < 64; ++r)
        EXPECT_EQ(row.pattern[r], row.bandSources[r / 16] + r % 16) << "row " << r;
    // The upper 64 rows are the same in every pattern: row 100 takes source 36.
    for (int r = 64; r < 128; ++r)
        EXPECT_EQ(row.pattern[r], r - 64) << "row " << r;
    // An end marker follows the 128 rows, so each table has at least 129 entries.
    EXPECT_EQ(row.pattern[128], PatchRoutingPattern::kPatternEnd);
}

// Bands may share sources: pattern 5 gives 64 to 79 to all four, pattern 2 gives 0 to 15 to three.
INSTANTIATE_TEST_SUITE_P(AllSeven, RoutingPattern,
                         ::testing::Values(PatternCase{1, PatchRoutingPattern::pattern_1, {64, 80, 96, 112}},
                                           PatternCase{2, PatchRoutingPattern::pattern_2, {64, 0, 0, 0}},
                                           PatternCase{3, PatchRoutingPattern::pattern_3, {64, 0, 80, 32}},
                                           PatternCase{4, PatchRoutingPattern::pattern_4, {16, 0, 48, 32}},
                                           PatternCase{5, PatchRoutingPattern::pattern_5, {64, 64, 64, 64}},
                                           PatternCase{6, PatchRoutingPattern::pattern_6, {64, 64, 80, 80}},
                                           PatternCase{7, PatchRoutingPattern::pattern_7, {64, 80, 48, 32}}));

// Reads back all 128 rows, so the pattern has to be in place as soon as the rack is built, with no
// call by the user.
TEST(RoutingPatternDefault, FreshRackHoldsPatternOneInEveryRow)
{
    Rack rack = makeRack(Family::Strom, 5);
    ASSERT_EQ(rack.built, 0);
    for (int r = 0; r < 128; ++r) {
        const std::string address = "/Backup/Patch:" + std::to_string(r) + "/UserPatchSrc:0";
        EXPECT_EQ(rack.getInt(address.c_str()), PatchRoutingPattern::pattern_1[r]) << address;
    }
}

} // namespace
