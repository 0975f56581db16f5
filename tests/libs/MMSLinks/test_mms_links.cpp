// Link collections: members following each other through writes, the rules of building them,
// link subscribers with their change flags.
#include <gtest/gtest.h>

#include "LinkTestSupport.h"

using linktest::kCh;
using linktest::kGain;
using linktest::kName;
using linktest::kNarrow;
using linktest::kOn;
using linktest::kWide;
using linktest::TestLinkField;

namespace {

KVariant i32(int v)
{
    return KVariant(v);
}

// Gains 10 and 20 keep their distance: writing 15 adds 5 to the second, writing 30 adds 15 and
// would make 40, but the limit is 30.
TEST(LinkPropagation, DifferenceFollowsAndClampedMemberRemembersItsShare)
{
    TestLinkField f;
    ASSERT_TRUE(f.ready());
    f.write(kGain, 0, i32(10));
    f.write(kGain, 1, i32(20));
    f.link(kGain, {0, 1});
    ASSERT_EQ(f.lastAdd, 0u);

    EXPECT_EQ(f.write(kGain, 0, i32(15)), 0u);
    EXPECT_EQ(f.read(kGain, 1), 25);
    f.write(kGain, 0, i32(30));
    EXPECT_EQ(f.read(kGain, 1), 30); // clamped

    u32 addr[5], ch[5], depth = 0;
    KVariant remembered;
    ASSERT_EQ(f.field->getLinkItemInfo(addr, ch, &depth, &remembered, 5, "Mix", 1, 1), 0u);
    // The unclamped 40 is what the link keeps. Going back from 30 to 15 takes 15 off that and
    // gives 25 again; taken off the clamped 30 it would give 15 and the distance would be lost.
    EXPECT_EQ(remembered.toInt32(), 40);
    EXPECT_EQ(depth, 2u);
    // The first channel belongs to Ch, so 1 confirms that item index 1 is the second member.
    EXPECT_EQ(ch[0], 1u);

    f.write(kGain, 0, i32(15));
    EXPECT_EQ(f.read(kGain, 1), 25);
    // A change travels one hop and comes back to nobody.
    EXPECT_EQ(f.read(kGain, 0), 15);
}

TEST(LinkPropagation, SwitchesToggle)
{
    TestLinkField f;
    ASSERT_TRUE(f.ready());
    // Set before linking, so the members start with different states and the test can tell
    // toggling from copying.
    f.write(kOn, 1, i32(1));
    f.link(kOn, {0, 1, 2});
    u16 type = 9;
    ASSERT_EQ(f.field->getLinkType(&type, "Mix", 1), 0u);
    // Type 1 was not asked for; a collection of switches gets it from its first members.
    EXPECT_EQ(type, 1);

    f.write(kOn, 0, i32(1));
    // Channel 0 going from 0 to 1 flips each other member: channel 1 from 1 to 0 and channel 2
    // from 0 to 1.
    EXPECT_EQ(f.read(kOn, 1), 0);
    EXPECT_EQ(f.read(kOn, 2), 1);
    EXPECT_EQ(f.read(kOn, 3), 0); // not a member
}

TEST(LinkPropagation, SameValueAgainPropagatesNothing)
{
    TestLinkField f;
    f.write(kGain, 0, i32(5));
    f.write(kGain, 1, i32(7));
    f.link(kGain, {0, 1});
    // Linking itself raises changes, so both recordings are emptied just before the write under
    // test.
    f.trigger.clear();
    f.linkTrigger.clear();
    EXPECT_EQ(f.write(kGain, 0, i32(5)), 0u);
    EXPECT_EQ(f.read(kGain, 1), 7);
    EXPECT_EQ(f.trigger.count(), 0u);
    EXPECT_EQ(f.linkTrigger.count(), 0u);
}

TEST(LinkPropagation, PendingChangeOfAMemberKeepsItsValue)
{
    TestLinkField f;
    f.write(kGain, 0, i32(10));
    f.write(kGain, 1, i32(10));
    f.link(kGain, {0, 1});
    // Defaults are set past the link layer: both members are pending for it.
    EXPECT_FALSE(klib_failed(f.field->setDefaultPrms("Mix", 1, 0, 1)));
    ASSERT_EQ(f.read(kGain, 1), 0);
    // The difference of 5 would normally take channel 1 to 5. Its own change has not been handled
    // yet, so that value of 0 is taken as the new starting point and the difference is not added.
    f.write(kGain, 0, i32(5));
    EXPECT_EQ(f.read(kGain, 0), 5);
    EXPECT_EQ(f.read(kGain, 1), 0);
    u32 addr[5], ch[5], depth = 0;
    KVariant remembered;
    EXPECT_FALSE(klib_failed(f.field->getLinkItemInfo(addr, ch, &depth, &remembered, 5, "Mix", 1, 1)));
    EXPECT_EQ(remembered.toInt32(), 0);
}

TEST(LinkPropagation, OffCollectionWaitsAndStartsAfreshWhenOn)
{
    TestLinkField f;
    f.write(kGain, 0, i32(10));
    f.write(kGain, 1, i32(10));
    const u32 id = f.link(kGain, {0, 1});
    // An off collection ignores the write from 10 to 20 and does not save it up.
    ASSERT_EQ(f.field->setLinkOnOff("Mix", id, 0, 0, 0, 1), 0u);
    f.write(kGain, 0, i32(20));
    EXPECT_EQ(f.read(kGain, 1), 10);
    ASSERT_EQ(f.field->setLinkOnOff("Mix", id, 1, 0, 0, 1), 0u);
    f.write(kGain, 0, i32(22));
    // From 20 to 22 is a difference of 2, so channel 1 goes from 10 to 12 and does not catch up to
    // 22.
    EXPECT_EQ(f.read(kGain, 1), 12); // only this write's difference
}

TEST(LinkPropagation, FollowsThroughArrayWrites)
{
    TestLinkField f;
    f.link(kGain, {0, 2});
    KVariantArray values(KVARIANT_TYPE_INT32, 4, 2);
    EXPECT_EQ(KVARIANT_SUCCESS, values.setValue(0, i32(3)));
    EXPECT_EQ(KVARIANT_SUCCESS, values.setValue(1, i32(4)));
    const u32 addr[2] = {kCh, kGain};
    // The range runs over channels 0 to 1 of Ch, both ends included, and takes one array value for
    // each.
    const u32 from[2] = {0, 0};
    const u32 to[2] = {1, 0};
    ASSERT_FALSE(klib_failed(f.field->setPrmArrayFast(values, "Mix", addr, from, to, 2, 1, 0, 0, 0, 1, nullptr)));
    // Channel 1 is written but not linked and keeps its own 4. Channel 2 is outside the range and
    // gets its 3 through the link to channel 0.
    EXPECT_EQ(f.read(kGain, 1), 4);
    EXPECT_EQ(f.read(kGain, 2), 3);
}

TEST(LinkBuilding, NewLinkIdFillsTheFirstGap)
{
    TestLinkField f;
    u32 handle = 0;
    ASSERT_EQ(f.field->linkHndlOpen(&handle), 0u);
    u32 id = 0;
    ASSERT_EQ(f.field->createLink(&id, "Mix", handle, 0, 0), 0u);
    EXPECT_EQ(id, 1u);
    for (int i = 0; i < 3; ++i) {
        EXPECT_FALSE(klib_failed(f.field->createLink(&id, "Mix", handle, 0, 0)));
    }
    EXPECT_EQ(id, 4u);
    // Ids 1 to 4 are in use; removing 3 opens a gap that the next collection takes instead of 5.
    ASSERT_EQ(f.field->deleteLink("Mix", 3, handle, 0, 0), 0u);
    EXPECT_FALSE(klib_failed(f.field->createLink(&id, "Mix", handle, 0, 0)));
    EXPECT_EQ(id, 3u);
    u32 count = 0;
    EXPECT_FALSE(klib_failed(f.field->getNumOfLink(&count, "Mix")));
    EXPECT_EQ(count, 4u);
    u32 idAt = 0;
    // Indices follow ascending ids and not the order of creation: id 3 was made last, yet it is at
    // index 2. Index 4 is past the four collections.
    EXPECT_EQ(f.field->cnvIndexToLinkID(&idAt, "Mix", 2), 0u);
    EXPECT_EQ(idAt, 3u);
    EXPECT_EQ(f.field->cnvIndexToLinkID(&idAt, "Mix", 4), MMS::MMS_ERR_NOT_FOUND);
}

// An element that may not join collection 1, given by its index inside Ch and the Ch channel.
struct RefusedMember {
    const char* name;
    u32 element;
    u32 channel;
};

void PrintTo(const RefusedMember& c, std::ostream* os)
{
    *os << c.name;
}

class LinkRefusedMember : public ::testing::TestWithParam<RefusedMember> {};

TEST_P(LinkRefusedMember, IsRefusedWithBadArgument)
{
    TestLinkField f;
    f.link(kWide, {0}); // a collection of range 0..127, id 1
    f.link(kGain, {1}); // id 2
    u32 handle = 0;
    EXPECT_FALSE(klib_failed(f.field->linkHndlOpen(&handle)));
    const u32 addr[2] = {kCh, GetParam().element};
    const u32 ch[2] = {GetParam().channel, 0};
    EXPECT_EQ(f.field->addLinkPrm("Mix", 1, addr, ch, 2, handle, 0, 0), MMS::MMS_ERR_ARGUMENT);
    // The refusal must leave the collection as it was, with its single member.
    u32 members = 0;
    EXPECT_FALSE(klib_failed(f.field->getNumOfLinkPrm(&members, "Mix", 1)));
    EXPECT_EQ(members, 1u);
}

INSTANTIATE_TEST_SUITE_P(Cases, LinkRefusedMember,
                         ::testing::Values(RefusedMember{"alreadyLinkedHere", kWide, 0},
                                           RefusedMember{"alreadyLinkedElsewhere", kGain, 1},
                                           RefusedMember{"text", kName, 0}, RefusedMember{"otherRange", kNarrow, 0}),
                         [](const ::testing::TestParamInfo<RefusedMember>& testInfo) { return testInfo.param.name; });

TEST(LinkBuilding, RemoveFindsTheHoldingCollectionWhateverTheId)
{
    TestLinkField f;
    f.link(kGain, {0, 1});
    u32 handle = 0;
    EXPECT_FALSE(klib_failed(f.field->linkHndlOpen(&handle)));
    const u32 addr[2] = {kCh, kGain};
    const u32 ch[2] = {1, 0};
    // The element's address decides, not the id: there is no collection 77, yet the member leaves
    // collection 1. Once it is in no collection, removing it again is a bad argument.
    EXPECT_EQ(f.field->removeLinkPrm("Mix", 77, addr, ch, 2, handle, 0, 0), 0u);
    u32 members = 0;
    EXPECT_FALSE(klib_failed(f.field->getNumOfLinkPrm(&members, "Mix", 1)));
    EXPECT_EQ(members, 1u);
    EXPECT_EQ(f.field->removeLinkPrm("Mix", 1, addr, ch, 2, handle, 0, 0), MMS::MMS_ERR_ARGUMENT);
    // The last member going leaves an empty collection that any range may fill again.
    const u32 other[2] = {0, 0};
    EXPECT_EQ(f.field->removeLinkPrm("Mix", 1, addr, other, 2, handle, 0, 0), 0u);
    const u32 narrow[2] = {kCh, kNarrow};
    EXPECT_EQ(f.field->addLinkPrm("Mix", 1, narrow, other, 2, handle, 0, 0), 0u);
}

TEST(LinkBuilding, TypeRulesAndTheirMarks)
{
    TestLinkField f;
    f.link(kNarrow, {0, 1});
    u8 changed = 0;
    const u32 type[2] = {0, 2};
    const u32 ch[2] = {0, 0};
    // Reads the flag and clears it, so that whatever linking marked does not reach the check at
    // the end.
    EXPECT_FALSE(klib_failed(f.field->isLinkChangedFast(&changed, "Mix", type, ch, 2, 1, 1)));
    // A collection over the Narrow range cannot become the toggling type.
    EXPECT_EQ(f.field->setLinkType("Mix", 1, 1, 0, 0, 0), MMS::MMS_ERR_ARGUMENT);
    // Setting the type it already has is accepted but is no change, so the flag stays clear.
    EXPECT_EQ(f.field->setLinkType("Mix", 1, 0, 0, 0, 0), 0u);
    EXPECT_FALSE(klib_failed(f.field->isLinkChangedFast(&changed, "Mix", type, ch, 2, 0, 1)));
    EXPECT_EQ(changed, 0);
}

TEST(LinkBuilding, DeletingMarksNothing)
{
    TestLinkField f;
    f.link(kGain, {0});
    u8 changed = 9;
    const u32 link[1] = {0};
    const u32 ch[1] = {0};
    EXPECT_FALSE(klib_failed(f.field->isLinkChangedFast(&changed, "Mix", link, ch, 1, 1, 1)));
    f.linkTrigger.clear();
    u32 handle = 0;
    EXPECT_FALSE(klib_failed(f.field->linkHndlOpen(&handle)));
    // Deleting an id that does not exist succeeds quietly, just like deleting a real one.
    EXPECT_EQ(f.field->deleteLink("Mix", 99, handle, 0, 0), 0u);
    EXPECT_EQ(f.field->deleteLink("Mix", 1, handle, 0, 0), 0u);
    EXPECT_EQ(f.linkTrigger.count(), 0u);
    u32 count = 5;
    EXPECT_FALSE(klib_failed(f.field->getNumOfLink(&count, "Mix")));
    EXPECT_EQ(count, 0u);
}

TEST(LinkBuilding, HandleReservesEditing)
{
    TestLinkField f;
    u32 id = 0;
    // With no handle open any number is refused as a missing handle; once one is open, a wrong
    // number is a bad argument.
    EXPECT_EQ(f.field->createLink(&id, "Mix", 1, 0, 0), MMS::MMS_ERR_NO_LINK_HANDLE);
    u32 handle = 0;
    ASSERT_EQ(f.field->linkHndlOpen(&handle), 0u);
    EXPECT_GE(handle, 1u);
    EXPECT_LE(handle, 32767u);
    u32 second = 5;
    // One handle can be open at a time. The refused call also sets its output to 0, which is
    // outside the range of valid handles.
    EXPECT_EQ(f.field->linkHndlOpen(&second), MMS::MMS_ERR_STATE);
    EXPECT_EQ(second, 0u);
    EXPECT_EQ(f.field->createLink(&id, "Mix", handle + 1, 0, 0), MMS::MMS_ERR_ARGUMENT);
    ASSERT_EQ(f.field->createLink(&id, "Mix", handle, 0, 0), 0u);
    EXPECT_EQ(f.field->linkHndlClose(handle), 0u);
    EXPECT_EQ(f.field->linkHndlClose(handle), MMS::MMS_ERR_NO_LINK_HANDLE);
}

TEST(LinkSubscribers, SameIdTwiceTakesOneSlotAndFlagsFollowTheSlot)
{
    TestLinkField f; // id 1 subscribed
    ASSERT_EQ(f.field->linkSubscribe(7, 0, false), 0u);
    // The second call adds no slot but counts, so the id has to be unsubscribed as often as it was
    // subscribed.
    ASSERT_EQ(f.field->linkSubscribe(7, 0, false), 0u);
    f.link(kGain, {0});
    u8 changed = 0;
    const u32 link[1] = {0};
    const u32 ch[1] = {0};
    // The collection was made after subscribing, so its change is flagged for id 7. The call
    // clears the flag too.
    EXPECT_EQ(f.field->isLinkChangedFast(&changed, "Mix", link, ch, 1, 1, 7), 0u);
    EXPECT_EQ(changed, 1);
    ASSERT_EQ(f.field->linkUnsubscribe(7), 0u);
    EXPECT_FALSE(klib_failed(f.field->isLinkChangedFast(&changed, "Mix", link, ch, 1, 0, 7))); // still a slot
    EXPECT_EQ(f.field->isLinkChangedFast(&changed, "Mix", link, ch, 1, 0, 7), 0u);
    ASSERT_EQ(f.field->linkUnsubscribe(7), 0u);
    // The second unsubscribe frees the slot, and from then on id 7 is unknown.
    EXPECT_EQ(f.field->isLinkChangedFast(&changed, "Mix", link, ch, 1, 0, 7), MMS::MMS_ERR_ARGUMENT);
    EXPECT_EQ(f.field->linkSubscribe(0, 0, false), MMS::MMS_ERR_ARGUMENT);
}

TEST(LinkSubscribers, RaisedSubscriberSeesEverythingAndIsWoken)
{
    TestLinkField f;
    f.link(kGain, {0, 1});
    f.linkTrigger.clear();
    // The last argument asks for a slot with its flags already raised. The wakeup goes to id 9
    // alone, so the subscriber present before is not disturbed.
    ASSERT_EQ(f.field->linkSubscribe(9, 0, true), 0u);
    const auto wakeups = f.linkTrigger.wakeups();
    ASSERT_EQ(wakeups.size(), 1u);
    EXPECT_EQ(wakeups[0].subscribers, std::vector<u32>{9});
    u8 changed = 0;
    const u32 created[3] = {0, 3, 0};
    const u32 ch[3] = {0, 1, 0};
    // Id 9 was not there when the links were made, yet it finds a change on a member three levels
    // down.
    EXPECT_EQ(f.field->isLinkChangedFast(&changed, "Mix", created, ch, 3, 0, 9), 0u);
    EXPECT_EQ(changed, 1);
}

TEST(LinkChanges, NamesAndDepthsSelectTheFlags)
{
    TestLinkField f;
    f.link(kGain, {0, 1});
    EXPECT_FALSE(klib_failed(f.field->setLinkOnOff("Mix", 1, 0, 0, 0, 0)));
    const u32 ch[3] = {0, 0, 0};
    u8 changed = 0;
    // The number of channels must equal the levels in the name, so two names with one channel are
    // refused. The number after the name is its length.
    EXPECT_EQ(f.field->isLinkChanged(&changed, "Mix", "Link/Mode", 9, ch, 1, 0, 1), MMS::MMS_ERR_ARGUMENT);
    // This call clears what it reads, so the same question right after it gets 0.
    EXPECT_EQ(f.field->isLinkChanged(&changed, "Mix", "Link/Mode", 9, ch, 2, 1, 1), 0u);
    EXPECT_EQ(changed, 1);
    EXPECT_EQ(f.field->isLinkChanged(&changed, "Mix", "Link/Mode", 9, ch, 2, 1, 1), 0u);
    EXPECT_EQ(changed, 0);
    // Only the Mode bit went: creation and the summary are still there.
    EXPECT_EQ(f.field->isLinkChanged(&changed, "Mix", "Link/Create", 11, ch, 2, 0, 1), 0u);
    EXPECT_EQ(changed, 1);
    EXPECT_EQ(f.field->isLinkChanged(&changed, "Mix", "Link", 4, ch, 1, 0, 1), 0u);
    EXPECT_EQ(changed, 1);
    EXPECT_EQ(f.field->isLinkChanged(&changed, "Mix", "Link/Prm/Create", 15, ch, 3, 1, 1), 0u);
    EXPECT_EQ(changed, 1);
    // Clearing the summary clears the rest with it.
    EXPECT_EQ(f.field->isLinkChanged(&changed, "Mix", "Link", 4, ch, 1, 1, 1), 0u);
    EXPECT_EQ(f.field->isLinkChanged(&changed, "Mix", "Link/Create", 11, ch, 2, 0, 1), 0u);
    EXPECT_EQ(changed, 0);
    // Link has no child Bad, and Mode is a leaf with nothing below it; both are bad arguments.
    EXPECT_EQ(f.field->isLinkChanged(&changed, "Mix", "Link/Bad", 8, ch, 2, 0, 1), MMS::MMS_ERR_ARGUMENT);
    EXPECT_EQ(f.field->isLinkChanged(&changed, "Mix", "Link/Mode/Create", 16, ch, 3, 0, 1), MMS::MMS_ERR_ARGUMENT);
}

TEST(LinkFloats, DifferencesOfFloatMembers)
{
    // Declared before the field, so it is destroyed after it and the pointer handed over stays
    // valid for the field's whole life.
    fieldtest::RecordingTrigger trigger;
    std::unique_ptr<MMS::LinkField, linktest::LinkFieldDeleter> field(
        new MMS::LinkField(&trigger, nullptr, nullptr, nullptr, nullptr, nullptr));
    ASSERT_EQ(field->startBuild(), 0u);
    ASSERT_EQ(field->createRoot("Fx", "Fx", 1, 1, 0), 0u);
    KVariant low(0.0f), high(10.0f), def(1.0f), step(0.5f);
    u32 index = 0;
    ASSERT_EQ(field->addPrmFast(&index, "Fx", nullptr, 0, "Level", 3, MMS::MMS_TYPE_FLOAT, &low, &high, &def, &step,
                                nullptr, nullptr, 0, 1, 0),
              0u);
    ASSERT_FALSE(klib_failed(field->finishBuild(1)));
    u32 handle = 0, id = 0;
    EXPECT_FALSE(klib_failed(field->linkHndlOpen(&handle)));
    EXPECT_FALSE(klib_failed(field->createLink(&id, "Fx", handle, 0, 0)));
    const u32 addr[1] = {0};
    // Links channels 0 and 1 of the three that Level has, each still at the default of 1.0.
    for (u32 c = 0; c < 2; ++c) {
        const u32 ch[1] = {c};
        ASSERT_EQ(field->addLinkPrm("Fx", id, addr, ch, 1, handle, 0, 0), 0u);
    }
    const u32 ch0[1] = {0}, ch1[1] = {1};
    // From 1.0 to 3.5 is a difference of 2.5, which takes channel 1 from 1.0 to 3.5, inside the
    // limit of 10.
    EXPECT_FALSE(klib_failed(field->setPrmFast(KVariant(3.5f), "Fx", addr, ch0, 1, 1, 0, 0, 1, nullptr)));
    KVariant value;
    EXPECT_FALSE(klib_failed(field->getPrmFast(&value, nullptr, "Fx", addr, ch1, 1, 0, 0)));
    EXPECT_FLOAT_EQ(value.toFloat(), 3.5f);
}

} // namespace
