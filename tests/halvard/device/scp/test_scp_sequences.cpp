// The negotiation and association sequences, and the family objects by model type.
#include "device/scpfamily/ScpDevFactory.h"
#include "device/scpfamily/ScpFamilyAssoSeqs.h"

#include "KLIB/knew.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Holds an object made by ScpDevFactory and frees it with KLIB::KDelete when the test ends, also
// when an ASSERT leaves the test early. A null object is allowed, so the tests can check for it
// after wrapping.
template <class T>
struct Made {
    explicit Made(T* made) : object(made) {}
    ~Made()
    {
        if (object != nullptr)
            KLIB::KDelete(object);
    }
    T* operator->() const { return object; }
    T* object;
};

// Two status items, ten device information items and the keepalive make 13, at positions 0 to 12.
// Position 13 is the first that fails.
TEST(NegotiationSequence, ThirteenItemsInOrder)
{
    Made<Hlvd::NegoSeq> sequence(ScpDevFactory::createNegoSeq(1));
    ASSERT_NE(sequence.object, nullptr);
    ASSERT_EQ(sequence->getCommandNum(), 13u);
    const std::vector<std::string> devinfo = {"protocolver", "paramsetver", "version",    "productname", "manufacturer",
                                              "category",    "deviceid",    "devicename", "inputport",   "outputport"};
    SCP::ScpSequenceItem item;
    ASSERT_EQ(sequence->getCommand(item, 0), 0u);
    EXPECT_EQ(item.type, 0u);
    EXPECT_STREQ(item.firstText, "runmode");
    ASSERT_EQ(sequence->getCommand(item, 1), 0u);
    EXPECT_EQ(item.type, 0u);
    EXPECT_STREQ(item.firstText, "error");
    // Positions 2 to 11 match entries 0 to 9 of the list, so the order of the names above is part
    // of what is tested.
    for (u32 n = 2; n < 12; ++n) {
        ASSERT_EQ(sequence->getCommand(item, n), 0u);
        EXPECT_EQ(item.type, 7u);
        EXPECT_EQ(item.firstText, devinfo[n - 2]);
        EXPECT_STREQ(item.secondText, "");
    }
    ASSERT_EQ(sequence->getCommand(item, 12), 0u);
    EXPECT_EQ(item.type, 2u);
    EXPECT_STREQ(item.firstText, "keepalive");
    // The number travels as text, in the second field.
    EXPECT_STREQ(item.secondText, "10000");
    EXPECT_EQ(sequence->getCommand(item, 13), KLIB_E_FAIL);
}

// Expected association sequence of one model type. The cells of all rows have to add up to items.
struct AssociationCase {
    const char* name;
    u32 modelType;
    u32 items;
    // (parameter row, cells) in order
    std::vector<std::pair<u32, u32>> rows;
};

void PrintTo(const AssociationCase& c, std::ostream* os)
{
    *os << c.name;
}

class AssociationSequence : public testing::TestWithParam<AssociationCase> {};

// n counts through the whole sequence, while x starts again at 0 with each row: with rows of 32
// cells, item 33 is row 1, x 1. The position after the last item has to fail.
TEST_P(AssociationSequence, OneGetPerCellRowsInOrder)
{
    Made<Hlvd::AssoSeq> sequence(ScpDevFactory::createAssoSeq(GetParam().modelType));
    ASSERT_NE(sequence.object, nullptr);
    ASSERT_EQ(sequence->getCommandNum(), GetParam().items);
    u32 n = 0;
    for (const auto& row : GetParam().rows) {
        for (u32 x = 0; x < row.second; ++x, ++n) {
            SCP::ScpSequenceItem item;
            ASSERT_EQ(sequence->getCommand(item, n), 0u) << n;
            EXPECT_EQ(item.type, 3u);
            EXPECT_EQ(item.index, row.first) << n;
            EXPECT_EQ(item.x, x) << n;
            EXPECT_EQ(item.y, 0u);
        }
    }
    // Guards the table of cases itself: the cells listed have to add up to the stated number of
    // items.
    EXPECT_EQ(n, GetParam().items);
    SCP::ScpSequenceItem item;
    EXPECT_EQ(sequence->getCommand(item, n), KLIB_E_FAIL);
}

// Six rows of 32 channels give 192, and the other thirteen rows give 31 more, which makes 223. The
// rows 19 to 21 of the Tarn table are not read.
std::vector<std::pair<u32, u32>> tarnRows()
{
    std::vector<std::pair<u32, u32>> rows;
    const u32 counts[] = {32, 32, 32, 32, 32, 32, 1, 1, 1, 4, 4, 4, 1, 4, 4, 4, 1, 1, 1};
    for (u32 i = 0; i < 19; ++i)
        rows.emplace_back(i, counts[i]);
    return rows;
}

// Rows 0 to 20 have one cell each, six later rows have four and row 24 has one: 21 + 24 + 1 = 46.
std::vector<std::pair<u32, u32>> kovarRows()
{
    std::vector<std::pair<u32, u32>> rows;
    for (u32 i = 0; i <= 20; ++i)
        rows.emplace_back(i, 1);
    const std::vector<std::pair<u32, u32>> rest = {{21, 4}, {22, 4}, {23, 4}, {24, 1}, {25, 4}, {26, 4}, {27, 4}};
    rows.insert(rows.end(), rest.begin(), rest.end());
    return rows;
}

// Strom does not follow the row numbers strictly: row 4 is left out and row 18 comes last. Its row
// 5 alone takes 128 of the 193 items. Model types 1, 7 and 9 share one table, so each reads 32
// channels.
INSTANTIATE_TEST_SUITE_P(
    Families, AssociationSequence,
    testing::Values(AssociationCase{"TarnA", 1, 223, tarnRows()},
                    AssociationCase{"IlmarAReadsThirtyTwoChannels", 7, 223, tarnRows()},
                    AssociationCase{"TarnB2", 9, 223, tarnRows()},
                    AssociationCase{"Strom", 5, 193, {{0, 1},  {1, 1},  {2, 1},  {3, 2},  {5, 128}, {6, 1},
                                                      {7, 4},  {8, 4},  {9, 4},  {10, 1}, {11, 4},  {12, 4},
                                                      {13, 4}, {14, 1}, {15, 1}, {16, 4}, {17, 4},  {19, 4},
                                                      {20, 4}, {21, 4}, {22, 4}, {23, 4}, {18, 4}}},
                    AssociationCase{"Kovar", 6, 46, kovarRows()}),
    [](const testing::TestParamInfo<AssociationCase>& testInfo) { return std::string(testInfo.param.name); });

// The last field of the row picks the rule. 1 gives 32 cells and 2 gives 24, whatever count the
// row holds; 0 uses the count itself, here 8.
TEST(AssociationCountRule, ChannelRulesOverrideTheCount)
{
    EXPECT_EQ(TarnAssoSeq::cellCount(ScpAssoRow{3, 0, 8, 0, 1}), 32u);
    EXPECT_EQ(TarnAssoSeq::cellCount(ScpAssoRow{3, 0, 8, 0, 2}), 24u);
    EXPECT_EQ(TarnAssoSeq::cellCount(ScpAssoRow{3, 0, 8, 0, 0}), 8u);
}

// The base class can be used without rows: it counts no commands, so position 0 is already past
// the end.
TEST(AssociationSequenceBase, WithoutRowsIsEmpty)
{
    Hlvd::AssoSeq sequence;
    SCP::ScpSequenceItem item;
    EXPECT_EQ(sequence.getCommandNum(), 0u);
    EXPECT_EQ(sequence.getCommand(item, 0), KLIB_E_FAIL);
    EXPECT_EQ(sequence.getCommAddrInfo(0), nullptr);
}

// The number of parameter and meter addresses tells the families apart: 22 and 1 for Tarn, 25 and
// 0 for Strom, 28 and 0 for Kovar.
struct FamilyCase {
    u32 modelType;
    u32 addresses;
    u32 meters;
};

void PrintTo(const FamilyCase& row, std::ostream* out)
{
    *out << "Type" << row.modelType;
}

class FactoryByModel : public testing::TestWithParam<FamilyCase> {};

TEST_P(FactoryByModel, MakesTheFamilysObjects)
{
    Made<ScpParameter_Hlvd> parameter(ScpDevFactory::createScpParameter(GetParam().modelType));
    Made<ScpDeviceReporter_Hlvd> reporter(ScpDevFactory::createDeviceReporter(GetParam().modelType));
    Made<ScpMeterReporter_Hlvd> meters(ScpDevFactory::createMeterReporter(GetParam().modelType));
    Made<Hlvd::NegoSeq> negotiation(ScpDevFactory::createNegoSeq(GetParam().modelType));
    Made<Hlvd::AssoSeq> association(ScpDevFactory::createAssoSeq(GetParam().modelType));
    // All five objects are checked before the first of them is used, since the factory can answer
    // null.
    ASSERT_TRUE(parameter.object && reporter.object && meters.object && negotiation.object && association.object);
    EXPECT_EQ(parameter->getAddressNum(), GetParam().addresses);
    EXPECT_EQ(reporter->getNumAddr(), 13u);
    EXPECT_EQ(meters->getAddressNum(), GetParam().meters);
}

// Types 5 and 6 are the two that differ; the other seven get the Tarn tables.
INSTANTIATE_TEST_SUITE_P(Models, FactoryByModel,
                         testing::Values(FamilyCase{1, 22, 1}, FamilyCase{2, 22, 1}, FamilyCase{3, 22, 1},
                                         FamilyCase{4, 22, 1}, FamilyCase{5, 25, 0}, FamilyCase{6, 28, 0},
                                         FamilyCase{7, 22, 1}, FamilyCase{8, 22, 1}, FamilyCase{9, 22, 1}),
                         [](const testing::TestParamInfo<FamilyCase>& testInfo) {
                             return "Type" + std::to_string(testInfo.param.modelType);
                         });

// 0 and 10 are the direct neighbours of the valid range, and the largest u32 covers a look-up that
// would add to the type or use it as an index.
TEST(FactoryByModelOutside, NothingForTypesOutsideOneToNine)
{
    for (u32 type : {0u, 10u, 0xFFFFFFFFu}) {
        EXPECT_EQ(ScpDevFactory::createScpParameter(type), nullptr);
        EXPECT_EQ(ScpDevFactory::createDeviceReporter(type), nullptr);
        EXPECT_EQ(ScpDevFactory::createMeterReporter(type), nullptr);
        EXPECT_EQ(ScpDevFactory::createNegoSeq(type), nullptr);
        EXPECT_EQ(ScpDevFactory::createAssoSeq(type), nullptr);
    }
}

} // namespace
