// The linked memory facade: the owner's locks around every call, the search tree after builds,
// copies between roots.
#include <gtest/gtest.h>

#include <functional>

#include "LinkTestSupport.h"

using linktest::TestLinkField;

namespace {

// Number of control locks and parameter locks that one call took.
struct LockCount {
    int ctrl;
    int prm;
};

// Works with differences of the running counters, so locks taken while the memory was built, or by
// earlier calls in the same test, do not count.
LockCount taken(TestLinkField& f, const std::function<void()>& call)
{
    const int ctrl = f.locks.ctrlLocks;
    const int prm = f.locks.prmLocks;
    call();
    return {f.locks.ctrlLocks - ctrl, f.locks.prmLocks - prm};
}

TEST(LinkField, LocksPerKindOfOperation)
{
    TestLinkField f;
    ASSERT_TRUE(f.ready());
    const u32 addr[2] = {linktest::kCh, linktest::kGain};
    const u32 ch[2] = {1, 0};
    KVariant value;
    // Reading a value takes the parameter lock alone, reading a range limit the control lock
    // alone, and a link query takes both, once each.
    LockCount c =
        taken(f, [&] { EXPECT_FALSE(klib_failed(f.field->getPrmFast(&value, nullptr, "Mix", addr, ch, 2, 0, 1))); });
    EXPECT_EQ(c.ctrl, 0);
    EXPECT_EQ(c.prm, 1);
    c = taken(f, [&] { EXPECT_FALSE(klib_failed(f.field->getPrmMaxFast(&value, "Mix", addr, 2))); });
    EXPECT_EQ(c.ctrl, 1);
    EXPECT_EQ(c.prm, 0);
    u32 count = 0;
    c = taken(f, [&] { EXPECT_FALSE(klib_failed(f.field->getNumOfLink(&count, "Mix"))); });
    EXPECT_EQ(c.ctrl, 1);
    EXPECT_EQ(c.prm, 1);
    MMS::ILink* link = f.field.get();
    // The same query through the interface must not lock more often than through the object.
    c = taken(f, [&] { EXPECT_FALSE(klib_failed(link->getNumOfLink(&count, "Mix"))); });
    EXPECT_EQ(c.ctrl, 1);
    EXPECT_EQ(c.prm, 1);
}

TEST(LinkField, LinkInterfaceAndObjectAgree)
{
    TestLinkField f;
    f.link(linktest::kGain, {0, 1});
    MMS::ILink* link = f.field.get();
    // The two start out different, so their equality below shows that both calls wrote a result.
    u16 object = 9, interface = 8;
    EXPECT_EQ(f.field->getLinkType(&object, "Mix", 1), link->getLinkType(&interface, "Mix", 1));
    EXPECT_EQ(object, interface);
    // Link 5 does not exist; both routes have to report that with the same status.
    EXPECT_EQ(f.field->getLinkType(&object, "Mix", 5), link->getLinkType(&interface, "Mix", 5));
    u32 handle = 0;
    // Opened through the interface and closed through the object: both work on the same editing
    // handle.
    EXPECT_EQ(link->linkHndlOpen(&handle), 0u);
    EXPECT_EQ(f.field->linkHndlClose(handle), 0u);
}

TEST(LinkField, CopyBetweenRootsOfOneNameIsRefused)
{
    TestLinkField f;
    f.write(linktest::kGain, 0, KVariant(4));
    EXPECT_EQ(f.field->copyPrm("Mix", "Mix", 0, 1), MMS::MMS_ERR_ARGUMENT);
    // Two null names are refused with the same status as two equal ones.
    EXPECT_EQ(f.field->copyPrm(nullptr, nullptr, 0, 1), MMS::MMS_ERR_ARGUMENT);
    EXPECT_EQ(f.read(linktest::kGain, 0), 4);
}

TEST(LinkField, CopyIntoAnotherLinkedMemoryKeepsItsLinks)
{
    TestLinkField source;
    TestLinkField target;
    source.write(linktest::kGain, 0, KVariant(12));
    // Linked while both Gains are still equal, so after the copy the test can tell that the value
    // arrived and the collection kept both members.
    target.link(linktest::kGain, {0, 1});
    fieldtest::TestField plain(fieldtest::twoRoots());
    EXPECT_EQ(source.field->copyPrm("Mix", plain.field.get(), "Backup", 0, 1), MMS::MMS_ERR_ARGUMENT);
    EXPECT_EQ(source.field->copyPrm("Mix", target.field.get(), "Mix", 0, 1), 0u);
    EXPECT_EQ(target.read(linktest::kGain, 0), 12);
    u32 members = 0;
    EXPECT_FALSE(klib_failed(target.field->getNumOfLinkPrm(&members, "Mix", 1)));
    EXPECT_EQ(members, 2u);
}

TEST(LinkField, RootWithoutTreeEntryTakesNoMembersUntilTheNextBuild)
{
    TestLinkField f;
    // Roots and parameters are added between startBuild and finishBuild; finishing is what gives
    // the new root its entry in the search tree.
    ASSERT_EQ(f.field->startBuild(), 0u);
    ASSERT_EQ(f.field->createRoot("Late", "Late", 1, 1, 0), 0u);
    KVariant low(0), high(9), step(1);
    u32 index = 0;
    ASSERT_EQ(f.field->addPrmFast(&index, "Late", nullptr, 0, "Knob", 2, MMS::MMS_TYPE_INT8, &low, &high, &low, &step,
                                  nullptr, nullptr, 0, 1, 0),
              0u);
    ASSERT_FALSE(klib_failed(f.field->finishBuild(1)));
    // The tree gained the new root and kept the old one's entry with its links.
    u32 handle = 0, id = 0;
    EXPECT_FALSE(klib_failed(f.field->linkHndlOpen(&handle)));
    ASSERT_EQ(f.field->createLink(&id, "Late", handle, 0, 0), 0u);
    const u32 addr[1] = {0};
    // Knob was added with two channels, so channel 1 is its second and last.
    const u32 ch[1] = {1};
    EXPECT_EQ(f.field->addLinkPrm("Late", id, addr, ch, 1, handle, 0, 0), 0u);

    // A root that ended its build phase without a finished build has no entry.
    ASSERT_EQ(f.field->startBuild(), 0u);
    ASSERT_EQ(f.field->createRoot("Later", "Later", 1, 1, 0), 0u);
    EXPECT_FALSE(klib_failed(f.field->addPrmFast(&index, "Later", nullptr, 0, "Knob", 1, MMS::MMS_TYPE_INT8, &low,
                                                 &high, &low, &step, nullptr, nullptr, 0, 1, 0)));
    ASSERT_EQ(f.field->destroyRoot("Nope"), MMS::MMS_ERR_NO_NODE); // ends the build phase
    // Creating a collection does not need the tree entry. Adding a member does, because the
    // element has to be looked up there, so the refusal comes at the next step. The handle opened
    // earlier is still valid across the second build phase.
    ASSERT_EQ(f.field->createLink(&id, "Later", handle, 0, 0), 0u);
    // Channel 0 exists in this one-channel Knob, so the refusal below is due to the missing entry
    // and not to the channel.
    const u32 first[1] = {0};
    EXPECT_EQ(f.field->addLinkPrm("Later", id, addr, first, 1, handle, 0, 0), MMS::MMS_ERR_ARGUMENT);
}

TEST(LinkField, DestroyingARootTakesItsLinksAndTreeEntry)
{
    TestLinkField f;
    f.link(linktest::kGain, {0, 1});
    ASSERT_EQ(f.field->startBuild(), 0u);
    ASSERT_EQ(f.field->destroyRoot("Mix"), 0u);
    u32 count = 0;
    // A destroyed root gives an error, not a successful count of zero.
    EXPECT_EQ(f.field->getNumOfLink(&count, "Mix"), MMS::MMS_ERR_ARGUMENT);
}

TEST(LinkField, ARootTheCoreKeepsKeepsItsLinks)
{
    TestLinkField f;
    f.link(linktest::kGain, {0, 1});
    // Outside a build the core refuses and the root stays, so its links and registry stay too.
    ASSERT_EQ(f.field->destroyRoot("Mix"), MMS::MMS_ERR_STATE);
    u32 count = 0;
    ASSERT_EQ(f.field->getNumOfLink(&count, "Mix"), 0u);
    EXPECT_EQ(count, 1u);
    u32 members = 0;
    ASSERT_EQ(f.field->getNumOfLinkPrm(&members, "Mix", 1), 0u);
    EXPECT_EQ(members, 2u);
    // Channel 1 following from 0 to 5 shows that the member can still be found through the tree,
    // beyond the collection being listed.
    f.write(linktest::kGain, 0, KVariant(5));
    EXPECT_EQ(f.read(linktest::kGain, 1), 5);
}

TEST(LinkField, WritesWakeTheFieldTriggerForOtherSubscribers)
{
    TestLinkField f;
    f.link(linktest::kGain, {0, 1});
    // Building and linking may already have woken the trigger, so the recording starts afresh
    // here.
    f.trigger.clear();
    f.write(linktest::kGain, 0, KVariant(5));
    // The write itself, and the member's write made under the link subscriber.
    const auto wakeups = f.trigger.wakeups();
    ASSERT_EQ(wakeups.size(), 2u);
    // The caller's write carries subscriber 1, the propagated one 0xFFFFFFFF. Since a writer's own
    // changes are not flagged for it, this separate id is what lets subscriber 1 learn that
    // channel 1 moved.
    EXPECT_EQ(wakeups[0].subscribeId, 1u);
    EXPECT_EQ(wakeups[1].subscribeId, 0xFFFFFFFFu);
    u8 changed = 0;
    const u32 addr[2] = {linktest::kCh, linktest::kGain};
    const u32 ch[2] = {1, 0};
    EXPECT_FALSE(klib_failed(f.field->isChangedFast(&changed, "Mix", addr, ch, 2, 1, 1)));
    EXPECT_EQ(changed, 1); // the user side sees the member's change
}

} // namespace
