// Root lists and shared roots: entries by name, restored copies, joined roots, value copies.
#include <gtest/gtest.h>

#include <cstring>

#include "FieldTestSupport.h"
#include "MMS/mms_RootList.h"

using namespace fieldtest;

namespace {

// Fixture with one root list and helpers that build small roots of the same layout. Entry names
// tell the roots apart while all built here share the function name "Backup", so the tests can
// copy, restore and join them among each other.
class RootListTest : public ::testing::Test {
protected:
    // The list's constructor reports through the status, which starts at a nonzero value; reading
    // 0 here shows that it ran and succeeded.
    void SetUp() override { ASSERT_EQ(status, 0u); }

    // A ready root "Backup" with two parameters in a collection of 3 elements.
    MMS::Root* buildRoot(const char* entry, const char* secondName = "Mute")
    {
        // A refused entry gives null, so callers must assert on the result before they use the
        // root.
        if (list.append(entry, "Backup", 2, 2, 0) != 0) {
            return nullptr;
        }
        MMS::Root* root = list.get(entry);
        u32 index = 0;
        KVariant max(100u);
        EXPECT_EQ(root->addCollectionFast(&index, nullptr, 0, "InCh", 3), 0u);
        // The collection's index is saved here because the next calls reuse the variable for the
        // index of the parameter they add; both parameters need the collection as their parent.
        const u32 parent[1] = {index};
        EXPECT_EQ(root->addPrmFast(&index, parent, 1, "Gain", 1, 0x101, nullptr, &max, nullptr, nullptr, nullptr,
                                   nullptr, 0, 1, 0),
                  0u);
        // The second name is what can differ between two roots built here; a different one makes a
        // definition that a value copy must refuse.
        EXPECT_EQ(root->addPrmFast(&index, parent, 1, secondName, 1, 0x100, nullptr, nullptr, nullptr, nullptr, nullptr,
                                   nullptr, 0, 1, 0),
                  0u);
        EXPECT_EQ(root->finishBuild(0), 0u);
        return root;
    }

    // The channel pair is the element in the collection, then 0 for the single-element parameter:
    // gain(b, 2) reads with {2, 0}.
    static u32 gain(MMS::Root* root, u32 element)
    {
        KVariant value;
        const u32 ch[2] = {element, 0};
        EXPECT_EQ(root->getPrm(&value, nullptr, "InCh/Gain", 9, ch, 2, 0, 0), MMS::MMS_OK);
        return value.toUInt32();
    }

    // Writes with origin 5, which the copy test reads back later. The status is returned unchecked
    // so that callers can compare it with 0x100, the answer to a write that changed the value.
    static u32 setGain(MMS::Root* root, u32 element, u32 value)
    {
        const u32 ch[2] = {element, 0};
        return root->setPrm(KVariant(value), "InCh/Gain", 9, ch, 2, 5, 0, 0, 0, nullptr);
    }

    // Must stay declared before the list, whose constructor is given its address; declared after
    // it, this initializer would overwrite the reported status.
    u32 status = 0xFFFFFFFF;
    MMS::RootList list{&status, nullptr, nullptr, nullptr};
};

TEST_F(RootListTest, EntriesKeepTheirOrderAndNames)
{
    EXPECT_EQ(list.append("Backup", "Backup", 0, 0, 0), 0u);
    EXPECT_EQ(list.append("Backup", "Other", 0, 0, 0), MMS::MMS_ERR_EXISTS);
    EXPECT_EQ(list.append("Current", "Backup", 0, 0, 0), 0u);
    EXPECT_EQ(list.append("", "Backup", 0, 0, 0), MMS::MMS_ERR_ARGUMENT);
    // 24 characters are one too many: with the terminator they would not fit the 24-byte buffer
    // used for names below. The next test covers 23, the longest name accepted.
    EXPECT_EQ(list.append("ABCDEFGHIJKLMNOPQRSTUVWX", "Backup", 0, 0, 0), MMS::MMS_ERR_ARGUMENT);
    EXPECT_EQ(list.append(nullptr, "Backup", 0, 0, 0), MMS::MMS_ERR_ARGUMENT);
    EXPECT_EQ(list.append("Bad", "", 0, 0, 0), MMS::MMS_ERR_MISSING); // the root refuses its function name
    // Two of the seven appends succeeded; the refused ones, even the one turned down by the root
    // itself, left no entry behind.
    ASSERT_EQ(list.getNum(), 2u);
    char name[24] = {};
    EXPECT_EQ(list.getIdentifier(name, 1), 0u);
    EXPECT_STREQ(name, "Current");
    EXPECT_EQ(list.getIdentifier(name, 2), MMS::MMS_ERR_NO_NODE);
    EXPECT_EQ(list.getIdentifier(nullptr, 0), MMS::MMS_ERR_ARGUMENT);
    EXPECT_EQ(list.front(), list.get(0u));
    EXPECT_EQ(list.get(1u), list.get("Current"));
    EXPECT_EQ(list.get("current"), nullptr); // no case folding
    EXPECT_EQ(list.get(static_cast<const char*>(nullptr)), nullptr);
    EXPECT_EQ(list.get(2u), nullptr);
    EXPECT_EQ(list.destroy(nullptr), MMS::MMS_ERR_ARGUMENT);
    // An unknown name counts as success, whereas a null name is an error.
    EXPECT_EQ(list.destroy("Nobody"), 0u);
    EXPECT_EQ(list.destroy("Backup"), 0u);
    EXPECT_EQ(list.getNum(), 1u);
    // Removing the first entry moves the later one up, so an index is valid just until the next
    // removal.
    EXPECT_EQ(list.front(), list.get("Current"));
    EXPECT_EQ(list.clear(), 0u);
    EXPECT_EQ(list.getNum(), 0u);
    EXPECT_EQ(list.front(), nullptr);
}

TEST_F(RootListTest, AnEntryNameOfTwentyThreeCharactersIsKept)
{
    const char* name = "ABCDEFGHIJKLMNOPQRSTUVW";
    EXPECT_EQ(list.append(name, "Backup", 0, 0, 0), 0u);
    EXPECT_NE(list.get(name), nullptr);
}

TEST_F(RootListTest, CopyBetweenRootsOfTheSameDefinition)
{
    MMS::Root* a = buildRoot("A");
    MMS::Root* b = buildRoot("B");
    MMS::Root* c = buildRoot("C", "Phase");
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    ASSERT_NE(c, nullptr);
    // Subscriber 1 exists on the destination before the copy, so that there is someone to mark the
    // change for.
    ASSERT_EQ(b->subscribe(0, 1, 1), 0u);
    setGain(a, 2, 40);
    MMS::sharedRootInfo info;
    ASSERT_EQ(a->copySrcPrm(&info), 0u);
    EXPECT_EQ(info.structSize, sizeof(info));
    EXPECT_EQ(c->copyDstPrm(info, 1), MMS::MMS_ERR_ARGUMENT); // one parameter named otherwise
    // Mode 1 compares and marks: the new 40 gives the changed status, and subscriber 1 sees
    // element 2 as changed.
    EXPECT_EQ(b->copyDstPrm(info, 1), 0x100u);
    EXPECT_EQ(gain(b, 2), 40u);
    u8 changed = 0;
    const u32 ch[2] = {2, 0};
    EXPECT_EQ(b->isChanged(&changed, "InCh/Gain", 9, ch, 2, 0, 1), 0u);
    EXPECT_EQ(changed, 1);
    // Byte copy without marking, with the origin bytes.
    setGain(a, 0, 7);
    // The info was taken before 7 was written and is not refreshed, yet the copy delivers 7: it
    // refers to the source's live values and is no snapshot. Mode 2 answers 0 although the value
    // changed.
    EXPECT_EQ(b->copyDstPrm(info, 2), 0u);
    EXPECT_EQ(gain(b, 0), 7u);
    u8 origin = 0;
    KVariant value;
    const u32 first[2] = {0, 0};
    ASSERT_EQ(b->getPrm(&value, &origin, "InCh/Gain", 9, first, 2, 0, 0), MMS::MMS_OK);
    EXPECT_EQ(origin, 5);
}

TEST_F(RootListTest, ARestoredRootHoldsZeroesUntilValuesAreCopied)
{
    MMS::Root* a = buildRoot("A");
    ASSERT_NE(a, nullptr);
    setGain(a, 1, 33);
    MMS::sharedRootInfo info;
    ASSERT_EQ(a->copySrcPrm(&info), 0u);
    ASSERT_EQ(list.append("Copy", info), 0u);
    MMS::Root* copy = list.get("Copy");
    u8 state = 0;
    ASSERT_EQ(copy->getStatus(&state), MMS::MMS_OK);
    // A restored root is not ready yet; finishBuild must run before its values are used.
    EXPECT_EQ(state, 2);
    ASSERT_EQ(copy->finishBuild(0), 0u);
    char uuidA[36], uuidCopy[36];
    ASSERT_EQ(a->getUuid(uuidA), MMS::MMS_OK);
    ASSERT_EQ(copy->getUuid(uuidCopy), MMS::MMS_OK);
    // Compared as 36 raw bytes, because the buffers have no room for a terminator and a string
    // comparison could run past them.
    EXPECT_EQ(std::memcmp(uuidA, uuidCopy, 36), 0);
    EXPECT_EQ(gain(copy, 1), 0u);
    // Appending brought over the definition but not the 33; this call fetches it. Mode 0 answers 0
    // even though element 1 goes from 0 to 33.
    EXPECT_EQ(copy->copyDstPrm(info, 0), 0u);
    EXPECT_EQ(gain(copy, 1), 33u);
    // The copy owns its tree: the original may go.
    ASSERT_EQ(list.destroy("A"), 0u);
    // From here on the info must not be used, since the root it was taken from is gone.
    EXPECT_EQ(setGain(copy, 2, 9), 0x100u);
    EXPECT_EQ(gain(copy, 2), 9u);
    u32 count = 0;
    EXPECT_EQ(copy->getColAddrNum(&count), 0u);
    EXPECT_EQ(count, 2u);
}

TEST_F(RootListTest, ARestoreNeedsSizes)
{
    MMS::Root* a = buildRoot("A");
    ASSERT_NE(a, nullptr);
    MMS::sharedRootInfo info;
    ASSERT_EQ(a->copySrcPrm(&info), 0u);
    info.importFlagSize = 0;
    EXPECT_EQ(list.append("Copy", info), MMS::MMS_ERR_MISSING);
    // Refills the info to undo the zeroed size, so that the next refusal is due to the wrong
    // length alone.
    ASSERT_EQ(a->copySrcPrm(&info), 0u);
    info.valuesLength += 1; // not the tree's layout
    EXPECT_EQ(list.append("Copy", info), MMS::MMS_ERR_MISSING);
    // Neither failed restore left an entry; the one counted is "A".
    EXPECT_EQ(list.getNum(), 1u);
}

// Joined roots read and write the values of "A" in place, so "A" must outlive them; the test
// destroys both before its last read.
TEST_F(RootListTest, AJoinedRootWorksOnTheOthersValues)
{
    MMS::Root* a = buildRoot("A");
    ASSERT_NE(a, nullptr);
    ASSERT_EQ(a->subscribe(0, 1, 1), 0u);
    MMS::sharedRootInfo info;
    ASSERT_EQ(a->shareRootFast(&info, nullptr, nullptr, 0), 0u);
    ASSERT_EQ(a->copySrcPrm(&info), 0u);
    ASSERT_EQ(list.append("Values", info, MMS::Root::JOINT_VALUES_ONLY, false), 0u);
    ASSERT_EQ(list.append("All", info, MMS::Root::JOINT_ALL, false), 0u);
    MMS::Root* values = list.get("Values");
    MMS::Root* all = list.get("All");
    ASSERT_EQ(values->finishBuild(0), 0u);
    ASSERT_EQ(all->finishBuild(0), 0u);
    EXPECT_EQ(setGain(values, 1, 12), 0x100u);
    EXPECT_EQ(gain(a, 1), 12u);
    EXPECT_EQ(setGain(all, 2, 13), 0x100u);
    EXPECT_EQ(gain(a, 2), 13u);
    // The fully joined root shares the subscribers too.
    u8 changed = 0;
    const u32 ch[2] = {2, 0};
    EXPECT_EQ(a->isChanged(&changed, "InCh/Gain", 9, ch, 2, 0, 1), 0u);
    EXPECT_EQ(changed, 1);
    // A joined root's tree is borrowed: it may not be shared on.
    MMS::sharedRootInfo again;
    EXPECT_EQ(values->shareRootFast(&again, nullptr, nullptr, 0), MMS::MMS_ERR_ARGUMENT);
    ASSERT_EQ(list.destroy("Values"), 0u);
    ASSERT_EQ(list.destroy("All"), 0u);
    // Still 13 after both joined roots are gone: destroying them released nothing that belongs to
    // "A".
    EXPECT_EQ(gain(a, 2), 13u);
}

TEST_F(RootListTest, ASingleNodeRootMayNotBeShared)
{
    ASSERT_EQ(list.append("Loose", "Backup", 0, 0, 0), 0u);
    MMS::Root* root = list.get("Loose");
    u32 index = 0;
    ASSERT_EQ(root->addPrmFast(&index, nullptr, 0, "Gain", 1, 0x101, nullptr, nullptr, nullptr, nullptr, nullptr,
                               nullptr, 0, 1, 0),
              0u);
    ASSERT_EQ(root->finishBuild(0), 0u);
    MMS::sharedRootInfo info;
    EXPECT_EQ(root->shareRootFast(&info, nullptr, nullptr, 0), MMS::MMS_ERR_ARGUMENT);
    // Taking the info succeeds even for a root whose parameter has no collection above it; the
    // refusal comes when a copy is restored from it.
    ASSERT_EQ(root->copySrcPrm(&info), 0u);
    EXPECT_EQ(list.append("Copy", info), MMS::MMS_ERR_MISSING); // no pool to copy
}

// Shared roots through the memory: a restored copy inherits the memory's subscribers.
TEST(FieldSharedRoots, AddedRootsCarryTheSubscribers)
{
    TestField t(RootTexts{{"Backup", backupDefinition()}});
    ASSERT_TRUE(t.built());
    ASSERT_EQ(t.field->subscribe(0, 1, 1, false), 0u);
    ASSERT_EQ(t.field->subscribe(0, 2, 1, false), 0u);
    setText(*t.field, "Backup", "InCh/HAGain", {0, 0}, KVariant(20));
    MMS::sharedRootInfo info;
    ASSERT_EQ(t.field->shareRootFast(&info, "Backup", nullptr, nullptr, 0), 0u);
    // Roots are added to a memory that is already built, so the build is reopened first and
    // finished again before any value is read.
    ASSERT_EQ(t.field->startBuild(), 0u);
    ASSERT_EQ(t.field->addRoot("Copy", info), 0u);
    ASSERT_EQ(t.field->jointRoot("Joined", info, MMS::Root::JOINT_VALUES_ONLY), 0u);
    // The duplicate is refused without spoiling the open build, which still finishes with 0.
    EXPECT_EQ(t.field->addRoot("Copy", info), MMS::MMS_ERR_EXISTS);
    ASSERT_EQ(t.field->finishBuild(0), 0u);
    // The joined root sees the 20 written before it existed, while the restored copy starts at 0.
    EXPECT_EQ(getText(*t.field, "Joined", "InCh/HAGain", {0, 0}).toInt32(), 20);
    EXPECT_EQ(getText(*t.field, "Copy", "InCh/HAGain", {0, 0}).toInt32(), 0);
    EXPECT_EQ(setText(*t.field, "Copy", "InCh/HAGain", {0, 0}, KVariant(4), 1), 0x100u);
    u8 changed = 0;
    // Subscriber 2 was registered before "Copy" was added, so a mark here shows that the new root
    // received it. The temporary vector lives until the end of the full expression, which keeps
    // its data valid during the call.
    EXPECT_EQ(t.field->isChanged(&changed, "Copy", "InCh/HAGain", 11, std::vector<u32>{0, 0}.data(), 2, 0, 2), 0u);
    EXPECT_EQ(changed, 1);
}

} // namespace
