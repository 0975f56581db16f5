// Filter images: marking everything or one area, and merging filters root by root, seen through
// imports into a memory.
#include <gtest/gtest.h>

#include "AccessorTestSupport.h"
#include "MMS/mms_DataAccessor.h"
#include "MMS/mms_FilterDataModifier.h"

using MMS::FilterDataModifier;

namespace {

// Position of In among Top's children, behind the parameters Bits and Wide.
const u32 kFilterInBranch = 2;

// Makes a filter's effect visible through Gain. The saved image holds 10, the memory is then set
// to 20, and recall imports the saved image through the filter. A gain that is still 20 was
// protected by a mark; one that is back at 10 was let through.
struct FilterFixture : ::testing::Test {
    FilterFixture() : memory(fieldtest::RootTexts{{"Top", accessortest::topDefinition()}}) {}
    void SetUp() override
    {
        ASSERT_TRUE(memory.built());
        setGains(10);
        saved = fieldtest::exportRoot(*memory.field, "Top", 0);
        setGains(20);
        // A filter is an ordinary export of the same root, so its layout matches the saved image.
        // Its values mean nothing until they are cleared, which the next line does.
        filter = fieldtest::exportRoot(*memory.field, "Top", 0);
        ASSERT_EQ(FilterDataModifier::allClear(filter.data(), size(filter), nullptr), 0u);
    }
    static u32 size(const std::vector<u8>& image) { return static_cast<u32>(image.size()); }
    void setGains(int value)
    {
        for (u32 c = 0; c < 5; ++c) {
            const u32 addr[2] = {kFilterInBranch, 0};
            const u32 ch[2] = {c, 0};
            EXPECT_FALSE(
                klib_failed(memory.field->setPrmFast(KVariant(value), "Top", addr, ch, 2, 1, 0, 0, 1, nullptr)));
        }
    }
    int gain(u32 c)
    {
        const u32 addr[2] = {kFilterInBranch, 0};
        const u32 ch[2] = {c, 0};
        KVariant value;
        EXPECT_FALSE(klib_failed(memory.field->getPrmFast(&value, nullptr, "Top", addr, ch, 2, 0, 0)));
        return value.toInt32();
    }
    // Imports from a copy, so saved stays as it was taken and recall can be called repeatedly.
    void recall()
    {
        std::vector<u8> image = saved;
        ASSERT_EQ(memory.field->importData(image.data(), size(image), filter.data(), size(filter), "Top", nullptr, 0,
                                           nullptr, 0, 1, 0, 0, 1, nullptr),
                  0u);
    }

    fieldtest::TestField memory;
    std::vector<u8> saved;
    std::vector<u8> filter;
};

// The protected case has to come first: after an unfiltered recall the gains are already 10, and a
// second import could not show whether a mark held them back.
TEST_F(FilterFixture, AllSetProtectsEverythingAllClearNothing)
{
    ASSERT_EQ(FilterDataModifier::allSet(filter.data(), size(filter), "Top"), 0u);
    recall();
    EXPECT_EQ(gain(0), 20);
    EXPECT_EQ(gain(4), 20);
    ASSERT_EQ(FilterDataModifier::allClear(filter.data(), size(filter), "Top"), 0u);
    recall();
    EXPECT_EQ(gain(0), 10);
    EXPECT_EQ(gain(4), 10);
}

// Marks Gain of In[3] in a separate filter and merges it, so channel 3 keeps 20 and the other four
// return to 10.
TEST_F(FilterFixture, OneMarkedAreaOredIntoAnEmptyFilter)
{
    std::vector<u8> marks = filter;
    const u32 addr[2] = {kFilterInBranch, 0};
    const u32 ch[2] = {3, 0};
    ASSERT_EQ(FilterDataModifier::setFast(marks.data(), size(marks), addr, ch, 2, nullptr), 0u);
    ASSERT_EQ(FilterDataModifier::orFilters(filter.data(), size(filter), marks.data(), size(marks)), 0u);
    recall();
    for (u32 c = 0; c < 5; ++c) {
        EXPECT_EQ(gain(c), c == 3 ? 20 : 10) << "channel " << c;
    }
    // Cleared again through its text address.
    const u32 chText[2] = {3, 0};
    ASSERT_EQ(FilterDataModifier::clear(filter.data(), size(filter), "In/Gain", 7, chText, 2, nullptr), 0u);
    // The earlier recall left four gains at 10. Putting all back to 20 ensures that a 10 seen
    // afterwards comes from this import.
    setGains(20);
    recall();
    EXPECT_EQ(gain(3), 10);
    EXPECT_EQ(FilterDataModifier::set(filter.data(), size(filter), "In/Nope", 7, chText, 2, nullptr),
              MMS::MMS_ERR_NO_NODE);
}

// Bytes are added one by one and the overflow is dropped: 0xFF + 0xFF = 0x1FE leaves 0xFE. A carry
// into the next byte would show up there as 0xFF. The import still protects with 0xFE, so a mark
// need not be exactly 0xFF.
TEST_F(FilterFixture, AddingTwoFullMarksStillProtects)
{
    std::vector<u8> other = filter;
    EXPECT_EQ(FilterDataModifier::allSet(filter.data(), size(filter), nullptr), MMS::MMS_OK);
    EXPECT_EQ(FilterDataModifier::allSet(other.data(), size(other), nullptr), MMS::MMS_OK);
    ASSERT_EQ(FilterDataModifier::addFilters(filter.data(), size(filter), other.data(), size(other)), 0u);
    u8* data = nullptr;
    MMS::T_COLLECTION_TAG tag;
    ASSERT_EQ(MMS::DataAccessor::getPrmArea(&data, &tag, filter.data(), size(filter), nullptr), 0u);
    EXPECT_EQ(std::vector<u8>(data, data + tag.dataSize), std::vector<u8>(tag.dataSize, 0xFE));
    recall();
    EXPECT_EQ(gain(2), 20);
}

TEST_F(FilterFixture, DifferentSchemasAreNotMerged)
{
    fieldtest::TestField plain(fieldtest::RootTexts{{"DevState", fieldtest::devStateDefinition()}});
    std::vector<u8> other = fieldtest::exportRoot(*plain.field, "DevState", 0);
    // Marked fully because the target is all zero: OR-ing in zeros would change nothing, and a
    // partial merge would go unnoticed.
    EXPECT_EQ(FilterDataModifier::allSet(other.data(), size(other), nullptr), MMS::MMS_OK);
    const std::vector<u8> before = filter;
    EXPECT_EQ(FilterDataModifier::orFilters(filter.data(), size(filter), other.data(), size(other)),
              FilterDataModifier::MERGE_FAILED);
    // The refusal comes before any byte of the target is written.
    EXPECT_EQ(filter, before);
}

// A command that fails makes the merge fail, for one root and root by root.
TEST_F(FilterFixture, FailingCommandFailsTheMerge)
{
    // Stands in for the OR and add commands and refuses each block it is given.
    struct Refusing : MMS::IFilterMergeCommand {
        u32 execute(u8*, const u8*, u32) override { return MMS::MMS_ERR_ARGUMENT; }
    } refusing;
    std::vector<u8> other = filter;
    // The form with a root argument merges one root and hands on the command's own status. The
    // form without it, below, reports only the overall MERGE_FAILED.
    EXPECT_EQ(
        FilterDataModifier::mergeFilters(filter.data(), size(filter), other.data(), size(other), nullptr, refusing),
        MMS::MMS_ERR_ARGUMENT);
    EXPECT_EQ(FilterDataModifier::mergeFilters(filter.data(), size(filter), other.data(), size(other), refusing),
              FilterDataModifier::MERGE_FAILED);
}

// Asks for the size first, then cuts the buffer to what was really written, so callers can use
// size() as the dump's length.
std::vector<u8> dumpOf(MMS::IField& field)
{
    u32 size = 0;
    EXPECT_FALSE(klib_failed(field.getDumpSizeFast(&size)));
    std::vector<u8> dump(size);
    u32 written = 0;
    EXPECT_FALSE(klib_failed(field.getDumpFast(dump.data(), &written, size, 0, 0, 0)));
    dump.resize(written);
    return dump;
}

// Only Backup exists in both dumps. It is merged although DevState finds no partner, and the
// status still reports the missing one, so NO_COUNTERPART does not mean that the target is
// unchanged.
TEST(FilterDumps, MergeRootByRoot)
{
    fieldtest::TestField sourceField(fieldtest::twoRoots()); // Backup, DevState
    fieldtest::TestField targetField(
        fieldtest::RootTexts{{"Backup", fieldtest::backupDefinition()}, {"Other", accessortest::topDefinition()}});
    ASSERT_TRUE(sourceField.built());
    ASSERT_TRUE(targetField.built());
    std::vector<u8> source = dumpOf(*sourceField.field);
    std::vector<u8> target = dumpOf(*targetField.field);
    const u32 sourceSize = static_cast<u32>(source.size());
    const u32 targetSize = static_cast<u32>(target.size());
    // Sources start fully marked and targets empty, so each byte afterwards tells whether its root
    // was merged.
    for (const char* root : {"Backup", "DevState"}) {
        ASSERT_EQ(FilterDataModifier::allSet(source.data(), sourceSize, root), 0u);
    }
    for (const char* root : {"Backup", "Other"}) {
        ASSERT_EQ(FilterDataModifier::allClear(target.data(), targetSize, root), 0u);
    }
    EXPECT_EQ(FilterDataModifier::orFilters(target.data(), targetSize, source.data(), sourceSize),
              FilterDataModifier::NO_COUNTERPART);
    for (const char* root : {"Backup", "Other"}) {
        u8* data = nullptr;
        MMS::T_COLLECTION_TAG tag;
        ASSERT_EQ(MMS::DataAccessor::getPrmArea(&data, &tag, target.data(), targetSize, root), 0u);
        // Backup becomes 0x00 | 0xFF = 0xFF, while Other has no source and must stay 0x00.
        const u8 expected = std::string(root) == "Backup" ? 0xFF : 0x00;
        EXPECT_EQ(std::vector<u8>(data, data + tag.dataSize), std::vector<u8>(tag.dataSize, expected)) << root;
    }
}

} // namespace
