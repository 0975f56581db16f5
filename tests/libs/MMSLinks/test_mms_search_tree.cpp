// The search tree: one slot per node of a memory's roots, reached by child numbers and walked in
// depth-first order.
#include <gtest/gtest.h>

#include "FieldTestSupport.h"
#include "MMS/mms_SearchTree.h"

namespace {

// Backup: Version (0), InCh (1: HAGain, Phantom, Label), Out (2: Level).
struct TreeFixture : ::testing::Test {
    TreeFixture() : memory(fieldtest::twoRoots()) {}
    void SetUp() override
    {
        // A fatal failure in SetUp makes gtest skip the test body, so the tests only run on a
        // built memory and an initialised tree.
        ASSERT_TRUE(memory.built());
        ASSERT_EQ(tree.initialize(memory.field.get()), 0u);
    }
    // Members are destroyed in reverse order, so the tree goes before the memory whose field it
    // was initialised from.
    fieldtest::TestField memory;
    MMS::SearchTree tree;
    // Only the addresses of these three matter: they are distinct pointers to store in slots, and
    // their numbers are not read.
    int a = 1, b = 2, c = 3;
};

TEST_F(TreeFixture, OneEntryPerRootSizedFromTheCounts)
{
    u32 roots = 0;
    ASSERT_EQ(tree.getRootNum(&roots), 0u);
    EXPECT_EQ(roots, 2u);
    char name[24] = {};
    ASSERT_EQ(tree.getRootId(name, sizeof(name), 1), 0u);
    EXPECT_STREQ(name, "DevState");
    // Four bytes hold three characters and the terminator, so "Backup" is cut to "Bac" and the
    // call still succeeds.
    char small[4] = {};
    ASSERT_EQ(tree.getRootId(small, sizeof(small), 0), 0u);
    EXPECT_STREQ(small, "Bac");
    // With room for the terminator alone, the 'x' must be overwritten by it.
    char one[1] = {'x'};
    ASSERT_EQ(tree.getRootId(one, sizeof(one), 0), 0u);
    EXPECT_EQ(one[0], '\0');
    // Two roots have the indices 0 and 1, so 2 is the first one out of range.
    EXPECT_EQ(tree.getRootId(name, sizeof(name), 2), MMS::MMS_ERR_ARGUMENT);
    EXPECT_EQ(tree.addRoot(memory.field.get(), "Backup"), MMS::MMS_ERR_EXISTS);
}

TEST_F(TreeFixture, SlotsByAddress)
{
    // Each number picks a child one level down: 1 is InCh under the root, then 0 is HAGain within
    // it.
    const u32 hagain[2] = {1, 0};
    const u32 level[2] = {2, 0};
    ASSERT_EQ(tree.set(&a, "Backup", hagain, 2), 0u);
    ASSERT_EQ(tree.set(&b, "Backup", level, 2), 0u);
    ASSERT_EQ(tree.set(&c, "Backup", nullptr, 0), 0u);
    void* value = nullptr;
    // Starting from 9 shows that get really writes the kind: 1 for a parameter such as HAGain, 0
    // for a collection.
    u8 kind = 9;
    ASSERT_EQ(tree.get(&value, &kind, "Backup", hagain, 2), 0u);
    EXPECT_EQ(value, &a);
    EXPECT_EQ(kind, 1);
    // A null root name stands for the first root, and an empty address for its own slot, so this
    // finds what was set on "Backup" with no address.
    ASSERT_EQ(tree.get(&value, &kind, nullptr, nullptr, 0), 0u);
    EXPECT_EQ(value, &c);
    EXPECT_EQ(kind, 0);
    const u32 inch[1] = {1};
    // An existing node with an empty slot is no error: the call succeeds with a null value and
    // still reports the kind.
    ASSERT_EQ(tree.get(&value, &kind, "Backup", inch, 1), 0u);
    EXPECT_EQ(value, nullptr);
    EXPECT_EQ(kind, 0);
    // The same node in the other root is another slot.
    const u32 connect[2] = {0, 0};
    ASSERT_EQ(tree.get(&value, &kind, "DevState", connect, 2), 0u);
    EXPECT_EQ(value, nullptr);
}

struct BadAddress {
    const char* name;
    std::vector<u32> addr;
    u32 status;
};

void PrintTo(const BadAddress& c, std::ostream* os)
{
    *os << c.name;
}

// Each case gets its own fixture and so starts on a newly built tree.
class TreeBadAddress : public TreeFixture, public ::testing::WithParamInterface<BadAddress> {};

TEST_P(TreeBadAddress, IsRefused)
{
    // The output starts as a known pointer, to show that a refused lookup leaves it untouched.
    void* value = &a;
    u8 kind = 0;
    const BadAddress& bad = GetParam();
    EXPECT_EQ(tree.get(&value, &kind, "Backup", bad.addr.data(), static_cast<u32>(bad.addr.size())), bad.status);
    EXPECT_EQ(value, &a);
}

// Child 0 of Backup is the parameter Version, which has nothing below it, so {0, 0} fails. The
// root's children end at 2, and so do InCh's, which rules out {3} and {1, 5}.
INSTANTIATE_TEST_SUITE_P(Cases, TreeBadAddress,
                         ::testing::Values(BadAddress{"parameterInTheMiddle", {0, 0}, MMS::MMS_ERR_NO_NODE},
                                           BadAddress{"noSuchChild", {3}, MMS::MMS_ERR_NO_NODE},
                                           BadAddress{"noSuchParameter", {1, 5}, MMS::MMS_ERR_NO_NODE}),
                         [](const ::testing::TestParamInfo<BadAddress>& testInfo) { return testInfo.param.name; });

TEST_F(TreeFixture, UnknownRootAndNullAddress)
{
    void* value = nullptr;
    EXPECT_EQ(tree.get(&value, nullptr, "Nope", nullptr, 0), MMS::MMS_ERR_NO_NODE);
    // A null address is accepted with length 0, where it means the root itself, but not with a
    // length that promises a number.
    EXPECT_EQ(tree.get(&value, nullptr, "Backup", nullptr, 1), MMS::MMS_ERR_ARGUMENT);
}

TEST_F(TreeFixture, AssignFillsOnlyEmptySlotsAndUnsetEmptiesThem)
{
    const u32 version[1] = {0};
    void* old = &c;
    u8 kind = 9;
    ASSERT_EQ(tree.assign(&old, &kind, &a, "Backup", version, 1), 0u);
    EXPECT_EQ(old, nullptr);
    // The slot already holds &a, so assign hands that back and does not store &b; the unset below
    // returns &a and proves it.
    ASSERT_EQ(tree.assign(&old, &kind, &b, "Backup", version, 1), 0u);
    EXPECT_EQ(old, &a);
    ASSERT_EQ(tree.unset(&old, &kind, "Backup", version, 1), 0u);
    EXPECT_EQ(old, &a);
    EXPECT_EQ(kind, 1);
    ASSERT_EQ(tree.get(&old, &kind, "Backup", version, 1), 0u);
    EXPECT_EQ(old, nullptr);
}

TEST_F(TreeFixture, SearchWalksDepthFirst)
{
    const u32 version[1] = {0};
    const u32 label[2] = {1, 2};
    const u32 out[1] = {2};
    // The slots are filled in the order c, b, a, but the walk must give a at {0}, c at {1, 2} and
    // b at {2}: the order comes from the tree, not from the insertion.
    EXPECT_EQ(tree.set(&c, "Backup", label, 2), MMS::MMS_OK);
    EXPECT_EQ(tree.set(&b, "Backup", out, 1), MMS::MMS_OK);
    EXPECT_EQ(tree.set(&a, "Backup", version, 1), MMS::MMS_OK);
    void* value = nullptr;
    u8 kind = 0;
    u32 addr[5] = {};
    u32 depth = 0;
    ASSERT_EQ(tree.search(&value, &kind, addr, &depth, 5, "Backup", nullptr, 0), 0u);
    EXPECT_EQ(value, &a);
    EXPECT_EQ(depth, 1u);
    // The address and depth just found serve as the start of the next search, which resumes behind
    // that node. The same array is input and output here, so the search must cope with the
    // overlap.
    ASSERT_EQ(tree.search(&value, &kind, addr, &depth, 5, "Backup", addr, depth), 0u);
    EXPECT_EQ(value, &c);
    EXPECT_EQ(kind, 1);
    EXPECT_EQ(std::vector<u32>(addr, addr + depth), (std::vector<u32>{1, 2}));
    ASSERT_EQ(tree.search(&value, &kind, addr, &depth, 5, "Backup", addr, depth), 0u);
    EXPECT_EQ(value, &b);
    EXPECT_EQ(kind, 0);
    EXPECT_EQ(tree.search(&value, &kind, addr, &depth, 5, "Backup", addr, depth), MMS::MMS_ERR_NOT_FOUND);

    // From the top the root collection's own slot comes first; after a start never.
    EXPECT_EQ(tree.set(&a, "Backup", nullptr, 0), MMS::MMS_OK);
    ASSERT_EQ(tree.search(&value, &kind, addr, &depth, 5, "Backup", nullptr, 0), 0u);
    EXPECT_EQ(depth, 0u);
    // The capacity of 1 limits only the address written back: the start has two numbers, while the
    // result {2} needs one.
    ASSERT_EQ(tree.search(&value, &kind, addr, &depth, 1, "Backup", label, 2), 0u);
    EXPECT_EQ(value, &b);
}

TEST_F(TreeFixture, ClearAndDelete)
{
    const u32 hagain[2] = {1, 0};
    EXPECT_EQ(tree.set(&a, "Backup", hagain, 2), MMS::MMS_OK);
    ASSERT_EQ(tree.clear("Backup"), 0u);
    void* value = nullptr;
    // Clearing empties the slots but keeps the root, so the search ends with not found rather than
    // no node. Kind, address and depth may be null when they are not wanted.
    EXPECT_EQ(tree.search(&value, nullptr, nullptr, nullptr, 0, "Backup", nullptr, 0), MMS::MMS_ERR_NOT_FOUND);
    EXPECT_EQ(tree.deleteRoot("Nope"), MMS::MMS_ERR_ARGUMENT);
    EXPECT_EQ(tree.deleteRoot("DevState"), 0u);
    // With DevState gone, the null name takes the remaining root, Backup. The next delete then has
    // nothing left, and clearing Backup finds no node.
    EXPECT_EQ(tree.deleteRoot(nullptr), 0u);
    EXPECT_EQ(tree.deleteRoot(nullptr), MMS::SearchTree::NOTHING_TO_DELETE);
    EXPECT_EQ(tree.clear("Backup"), MMS::MMS_ERR_NO_NODE);
}

TEST(SearchTree, NullField)
{
    MMS::SearchTree tree;
    EXPECT_EQ(tree.initialize(nullptr), MMS::MMS_ERR_ARGUMENT);
    EXPECT_EQ(tree.addRoot(nullptr, "x"), MMS::MMS_ERR_ARGUMENT);
    u32 count = 7;
    // A tree that was never successfully initialised still answers, and the count of 7 must be
    // overwritten with 0.
    EXPECT_EQ(tree.getRootNum(&count), 0u);
    EXPECT_EQ(count, 0u);
}

} // namespace
