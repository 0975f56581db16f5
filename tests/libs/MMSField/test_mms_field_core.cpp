// The memory core through its facade: build states, root routing, subscribers and change events.
#include <gtest/gtest.h>

#include <cstring>

#include "FieldTestSupport.h"
#include "KLIB/kvariant.h"

using namespace fieldtest;

namespace {

constexpr u32 kState = MMS::MMS_ERR_STATE;
constexpr u32 kNoNode = MMS::MMS_ERR_NO_NODE;

u8 statusOf(MMS::IField& field)
{
    // 1 means building and 2 ready in the checks below.
    u8 status = 0;
    EXPECT_FALSE(klib_failed(field.getStatus(&status)));
    return status;
}

TEST(FieldBuild, NewFieldIsReadyAndBuildStatesMove)
{
    RecordingTrigger trigger;
    FieldPtr field(new MMS::Field(&trigger, nullptr, nullptr, nullptr, nullptr));
    ASSERT_NE(field, nullptr);
    EXPECT_EQ(statusOf(*field), 2);
    EXPECT_EQ(field->finishBuild(1), 0u); // ready: nothing to do
    EXPECT_EQ(field->startBuild(), 0u);
    // A second start while building is accepted and changes nothing in the status.
    EXPECT_EQ(field->startBuild(), 0u);
    EXPECT_EQ(statusOf(*field), 1);
    EXPECT_EQ(field->setPrm(KVariant(1), nullptr, "Version", 7, nullptr, 0, 1, 0, 0, 1, nullptr), kState);
    EXPECT_EQ(field->createRoot("Backup", "Backup", 2, 2, 0), 0u);
    // The first name decides: it is taken already, though the second one differs.
    EXPECT_EQ(field->createRoot("Backup", "Other", 2, 2, 0), MMS::MMS_ERR_EXISTS);
    u32 index = 99;
    EXPECT_EQ(field->addPrmFast(&index, "Backup", nullptr, 0, "Version", 1, 0x102, nullptr, nullptr, nullptr, nullptr,
                                nullptr, nullptr, 0, 1, 0),
              0u);
    EXPECT_EQ(index, 0u);
    EXPECT_EQ(field->delPrm("Backup", "Version", 7), MMS::MMS_ERR_UNSUPPORTED);
    EXPECT_EQ(field->delCollection("Nobody", "x", 1), kNoNode);
    EXPECT_EQ(field->finishBuild(0), 0u);
    EXPECT_EQ(statusOf(*field), 2);
    ASSERT_EQ(trigger.count(), 1u); // the finished root announces itself
    // No subscriber is entered here; the event still comes, with flag 1 and subscriber id 0.
    EXPECT_EQ(trigger.wakeups()[0].flag, 1);
    EXPECT_EQ(trigger.wakeups()[0].subscribeId, 0u);
    // The same deletion that was unsupported while building is refused for the state once the
    // memory is ready.
    EXPECT_EQ(field->delPrm("Backup", "Version", 7), kState);
}

TEST(FieldBuild, DefinitionsBuildTwoRoots)
{
    TestField t(twoRoots());
    ASSERT_TRUE(t.built());
    u32 roots = 0;
    EXPECT_EQ(t.field->getRootNum(&roots), 0u);
    EXPECT_EQ(roots, 2u);
    char name[24] = {};
    // Indexes follow the order of building, so 1 is the second text.
    EXPECT_EQ(t.field->getRootIdentifier(name, 1), 0u);
    EXPECT_STREQ(name, "DevState");
    EXPECT_EQ(t.field->getRootIdentifier(name, 2), kNoNode);
    EXPECT_EQ(getText(*t.field, "Backup", "InCh/Label", {2, 0}).toString(), std::string("Ch"));
    EXPECT_EQ(getText(*t.field, "Backup", "Out/Level", {1, 1}).toUInt32(), 50u);
}

// In a new build phase the roots finished in the earlier one still refuse deletion as such, not
// with the state of the root.
TEST(FieldBuild, DeletionOnAFinishedRootIsNotProvided)
{
    TestField t(twoRoots());
    ASSERT_TRUE(t.built());
    ASSERT_EQ(t.field->startBuild(), 0u);
    const u32 addr[1] = {0};
    EXPECT_EQ(t.field->delPrm("Backup", "Version", 7), MMS::MMS_ERR_UNSUPPORTED);
    EXPECT_EQ(t.field->delPrmFast("Backup", addr, 1), MMS::MMS_ERR_UNSUPPORTED);
    EXPECT_EQ(t.field->delCollection("DevState", "devstate", 8), MMS::MMS_ERR_UNSUPPORTED);
    // Null names the first root, here the finished "Backup", so the answer is the same as with its
    // name.
    EXPECT_EQ(t.field->delCollectionFast(nullptr, addr, 1), MMS::MMS_ERR_UNSUPPORTED);
    EXPECT_EQ(t.field->delPrmFast("Nobody", addr, 1), kNoNode);
    EXPECT_EQ(t.field->finishBuild(0), 0u);
    EXPECT_EQ(t.field->delPrmFast("Backup", addr, 1), kState);
    EXPECT_EQ(getText(*t.field, "Backup", "Version", {0}).toUInt32(), 1u);
}

TEST(FieldBuild, NullRootNameActsOnTheFirstRoot)
{
    TestField t(twoRoots());
    ASSERT_TRUE(t.built());
    // Version stands in "Backup" and not in "DevState", so reading 1 shows that the first root was
    // used.
    EXPECT_EQ(getText(*t.field, nullptr, "Version", {0}).toUInt32(), 1u);
    u32 status = 0;
    getText(*t.field, "Nobody", "Version", {0}, &status);
    EXPECT_EQ(status, kNoNode);
}

TEST(FieldBuild, DestroyRootEndsTheBuild)
{
    TestField t(twoRoots());
    ASSERT_TRUE(t.built());
    ASSERT_EQ(t.field->subscribe(0, 1, 1, false), 0u);
    EXPECT_EQ(t.field->startBuild(), 0u);
    // Even an unknown name ends the building, so the status is 2 and the next removal needs a new
    // startBuild.
    EXPECT_EQ(t.field->destroyRoot("Unknown"), kNoNode);
    EXPECT_EQ(statusOf(*t.field), 2);
    t.trigger.clear();
    EXPECT_EQ(t.field->startBuild(), 0u);
    EXPECT_EQ(t.field->destroyRoot(nullptr), 0u); // the first root
    EXPECT_EQ(statusOf(*t.field), 2);
    ASSERT_EQ(t.trigger.count(), 1u);
    EXPECT_EQ(t.trigger.wakeups()[0].subscribers, std::vector<u32>{1});
    u32 roots = 0;
    EXPECT_FALSE(klib_failed(t.field->getRootNum(&roots)));
    EXPECT_EQ(roots, 1u);
    char name[24] = {};
    // The remaining root moves up from index 1 to 0.
    EXPECT_FALSE(klib_failed(t.field->getRootIdentifier(name, 0)));
    EXPECT_STREQ(name, "DevState");
}

TEST(FieldSubscribers, IdsAreCheckedAndRootsBuiltLaterInheritThem)
{
    TestField t(RootTexts{{"Backup", backupDefinition()}});
    ASSERT_TRUE(t.built());
    // Id 0 is refused; events that come from building, not from a subscriber's write, carry it.
    EXPECT_EQ(t.field->subscribe(0, 0, 1, false), MMS::MMS_ERR_ARGUMENT);
    EXPECT_EQ(t.field->subscribe(0, 1, 1, false), 0u);
    EXPECT_EQ(t.field->subscribe(0, 1, 1, false), MMS::MMS_ERR_EXISTS);
    EXPECT_EQ(t.field->subscribe(0, 2, 1, false), 0u);
    const std::string text = devStateDefinition();
    ASSERT_EQ(MMS::XmlParser::Parse(t.field.get(), nullptr, 0, "DevState", 9, text.c_str(),
                                    static_cast<u32>(text.size()), MMS::BUILD_FINISH),
              0);
    // The later root carries both subscribers: a write by 1 marks 2.
    EXPECT_EQ(setText(*t.field, "DevState", "devstate/ConnectReq", {0, 0}, KVariant(1u), 1) & 0x100u, 0x100u);
    u8 changed = 0;
    // The last argument is the subscriber that asks. The write by 1 with markWriter 0 marks the
    // value for 2 and not for 1 itself, so the second question gives 0.
    EXPECT_EQ(
        t.field->isChanged(&changed, "DevState", "devstate/ConnectReq", 19, std::vector<u32>{0, 0}.data(), 2, 0, 2),
        0u);
    EXPECT_EQ(changed, 1);
    EXPECT_EQ(
        t.field->isChanged(&changed, "DevState", "devstate/ConnectReq", 19, std::vector<u32>{0, 0}.data(), 2, 0, 1),
        0u);
    EXPECT_EQ(changed, 0);
    // The event names both subscribers, the writer included, although the writer got no mark.
    const auto last = t.trigger.wakeups().back();
    EXPECT_EQ(last.subscribers, (std::vector<u32>{1, 2}));
}

TEST(FieldSubscribers, RaiseMarksEverythingAndNamesTheNewSubscriber)
{
    TestField t(twoRoots());
    ASSERT_TRUE(t.built());
    // Building the two roots raised events of its own; they are removed so the one from subscribe
    // can be counted.
    t.trigger.clear();
    ASSERT_EQ(t.field->subscribe(0, 7, 1, true), 0u);
    ASSERT_EQ(t.trigger.count(), 1u);
    EXPECT_EQ(t.trigger.wakeups()[0].flag, 1);
    EXPECT_EQ(t.trigger.wakeups()[0].subscribeId, 0u);
    EXPECT_EQ(t.trigger.wakeups()[0].subscribers, std::vector<u32>{7});
    u8 changed = 0;
    EXPECT_EQ(t.field->isChanged(&changed, "DevState", "devstate/ConnectionState", 24, std::vector<u32>{0, 0}.data(), 2,
                                 1, 7),
              0x100u);
    EXPECT_EQ(changed, 1);
    EXPECT_EQ(t.field->unsubscribe(7), 0u);
    // Taking out an id that is gone is no error, and the id can be used again; while still entered
    // it would give MMS_ERR_EXISTS.
    EXPECT_EQ(t.field->unsubscribe(7), 0u);
    EXPECT_EQ(t.field->subscribe(0, 7, 1, false), 0u);
}

TEST(FieldEvents, WritesFireOncePerChangeWithTheWritersFlag)
{
    TestField t(twoRoots());
    ASSERT_TRUE(t.built());
    ASSERT_EQ(t.field->subscribe(0, 1, 1, false), 0u);
    ASSERT_EQ(t.field->subscribe(0, 2, 1, false), 0u);
    t.trigger.clear();
    EXPECT_EQ(setText(*t.field, "Backup", "InCh/HAGain", {3, 0}, KVariant(12), 2, 0), 0x100u);
    EXPECT_EQ(setText(*t.field, "Backup", "InCh/HAGain", {3, 0}, KVariant(12), 2, 0), 0u);     // no change
    // 90 is cut to the maximum of 66. The status has 0x100 for the change from 12 to 66 and 0x200
    // for the cut, together 0x300.
    EXPECT_EQ(setText(*t.field, "Backup", "InCh/HAGain", {3, 0}, KVariant(90), 1, 1), 0x300u); // clamped
    const auto wakeups = t.trigger.wakeups();
    ASSERT_EQ(wakeups.size(), 2u);
    // Three writes give two events, since the second stored 12 over 12. The flag is the writer's
    // markWriter value, 0 and then 1, and subscribeId is the writer.
    EXPECT_EQ(wakeups[0].flag, 0);
    EXPECT_EQ(wakeups[0].subscribeId, 2u);
    EXPECT_EQ(wakeups[1].flag, 1);
    EXPECT_EQ(wakeups[1].subscribeId, 1u);
    EXPECT_EQ(getText(*t.field, "Backup", "InCh/HAGain", {3, 0}).toInt32(), 66);
}

TEST(FieldEvents, DefaultsAndImportsFollowTheirRules)
{
    TestField t(twoRoots());
    ASSERT_TRUE(t.built());
    ASSERT_EQ(t.field->subscribe(0, 1, 1, false), 0u);
    // Exported while Version is still 1, so importing it after the write of 9 brings back 1.
    const std::vector<u8> image = exportRoot(*t.field, "Backup");
    ASSERT_FALSE(image.empty());
    ASSERT_EQ(setText(*t.field, "Backup", "Version", {0}, KVariant(9u)), 0x100u);
    t.trigger.clear();
    EXPECT_EQ(t.field->setDefaultPrms("Backup", 3, 0, 1), 0x100u);
    EXPECT_EQ(t.trigger.count(), 1u);
    EXPECT_EQ(getText(*t.field, "Backup", "Version", {0}).toUInt32(), 1u);

    ASSERT_EQ(setText(*t.field, "Backup", "Version", {0}, KVariant(9u)), 0x100u);
    t.trigger.clear();
    std::vector<u8> copy = image;
    // Option bit 1 asks for no event; the value still comes back.
    EXPECT_EQ(t.field->importData(copy.data(), static_cast<u32>(copy.size()), nullptr, 0, "Backup", nullptr, 0, nullptr,
                                  0, 4, 0, 0x02, 1, nullptr),
              0u);
    EXPECT_EQ(t.trigger.count(), 0u);
    EXPECT_EQ(getText(*t.field, "Backup", "Version", {0}).toUInt32(), 1u);
    // The memory already equals the image here, because the import before it applied the values
    // without an event.
    EXPECT_EQ(t.field->importDataUsingMuchMemory(image.data(), static_cast<u32>(image.size()), nullptr, 0, "Backup",
                                                 nullptr, 0, nullptr, 0, 4, 0, 0, 1, nullptr),
              0u);
    EXPECT_EQ(t.trigger.count(), 0u); // nothing changed: no event
}

// Tags: 0 COL Backup, 48 PR Version, 80 COL InCh (HAGain, Phantom, Label), 224 COL Out (Level).
TEST(FieldImport, DamagedImageReportsItsCodeAndAnnouncesWhatItTook)
{
    TestField t(twoRoots());
    ASSERT_TRUE(t.built());
    ASSERT_EQ(t.field->subscribe(0, 1, 1, false), 0u);
    ASSERT_EQ(setText(*t.field, "Backup", "Version", {0}, KVariant(9u)), 0x100u);
    ASSERT_EQ(setText(*t.field, "Backup", "Out/Level", {1, 1}, KVariant(7u)), 0x100u);
    // The image holds 9 and 7, and the memory is then set back to 1 and 50, so a read tells for
    // each value whether the import reached it.
    std::vector<u8> image = exportRoot(*t.field, "Backup");
    ASSERT_GT(image.size(), 88u + 272u);
    ASSERT_EQ(std::memcmp(image.data() + 88 + 224, "COL", 3), 0);
    // A COL tag takes 48 bytes: the root's runs from 0 to 48, where Version's tag begins. Writing
    // 47 to the length byte damages Out's tag at 224, behind Version and InCh.
    image[88 + 224 + 3] = 47;
    ASSERT_EQ(setText(*t.field, "Backup", "Version", {0}, KVariant(1u)), 0x100u);
    ASSERT_EQ(setText(*t.field, "Backup", "Out/Level", {1, 1}, KVariant(50u)), 0x100u);
    t.trigger.clear();
    // The import works from front to back and does not undo what it took: Version is 9 afterwards
    // although the status is an error.
    EXPECT_EQ(t.field->importData(image.data(), static_cast<u32>(image.size()), nullptr, 0, "Backup", nullptr, 0,
                                  nullptr, 0, 4, 0, 0, 2, nullptr),
              MMS::MMS_ERR_ARGUMENT);
    EXPECT_EQ(getText(*t.field, "Backup", "Version", {0}).toUInt32(), 9u);       // before the damage
    EXPECT_EQ(getText(*t.field, "Backup", "Out/Level", {1, 1}).toUInt32(), 50u); // after it
    ASSERT_EQ(t.trigger.count(), 1u);
    EXPECT_EQ(t.trigger.wakeups()[0].subscribers, std::vector<u32>{1});
    // Damage before anything was taken: no event.
    image[88 + 48 + 2] = 31;
    t.trigger.clear();
    ASSERT_EQ(setText(*t.field, "Backup", "Version", {0}, KVariant(1u)), 0x100u);
    t.trigger.clear();
    // Version's PR tag runs from 48 to 80, 32 bytes, and now claims 31. It is the first value in
    // the image, so the import stops before it has taken one.
    EXPECT_EQ(t.field->importData(image.data(), static_cast<u32>(image.size()), nullptr, 0, "Backup", nullptr, 0,
                                  nullptr, 0, 4, 0, 0, 2, nullptr),
              MMS::MMS_ERR_ARGUMENT);
    EXPECT_EQ(getText(*t.field, "Backup", "Version", {0}).toUInt32(), 1u);
    EXPECT_EQ(t.trigger.count(), 0u);
}

TEST(FieldWalks, ChangedAddressesAreWalkedUntilNoneIsLeft)
{
    TestField t(twoRoots());
    ASSERT_TRUE(t.built());
    ASSERT_EQ(t.field->subscribe(0, 1, 1, false), 0u);
    ASSERT_EQ(t.field->subscribe(0, 2, 1, false), 0u);
    // Written by 1, so the marks are set for 2, in whose name the walk below is made.
    setText(*t.field, "Backup", "InCh/HAGain", {1, 0}, KVariant(3), 1);
    setText(*t.field, "Backup", "Out/Level", {1, 1}, KVariant(7u), 1);
    std::vector<std::string> found;
    char text[255] = {};
    u32 ch[10] = {};
    u32 n = 0;
    std::string start;
    std::vector<u32> startCh;
    // Each round passes the address it found as the start of the next search, which goes on behind
    // it; the first round starts with an empty address. The guard ends the loop after 10 rounds
    // should the walk not come to an end.
    for (int guard = 0; guard < 10; ++guard) {
        const u32 r =
            t.field->getChangedPrmAddr(text, 255, ch, &n, 10, "Backup", start.c_str(), static_cast<u32>(start.size()),
                                       startCh.data(), static_cast<u32>(startCh.size()), 1, 2, 0);
        if (r == MMS::MMS_ERR_NOT_FOUND) {
            break;
        }
        ASSERT_FALSE(klib_failed(r)) << std::hex << r;
        std::string entry = text;
        for (u32 i = 0; i < n; ++i) {
            entry += ":" + std::to_string(ch[i]);
        }
        found.push_back(entry);
        start = text;
        startCh.assign(ch, ch + n);
    }
    EXPECT_EQ(found, (std::vector<std::string>{"InCh/HAGain:1:0", "Out/Level:1:1"}));
    // A found address deeper than the room given.
    setText(*t.field, "Backup", "Out/Level", {0, 0}, KVariant(9u), 2);
    // Subscriber 2 wrote, so 1 sees the change. Out/Level needs two channels and there is room for
    // one, which is an error and not a shortened address.
    EXPECT_EQ(t.field->getChangedPrmAddr(text, 255, ch, &n, 1, "Backup", nullptr, 0, nullptr, 0, 1, 1, 0),
              MMS::MMS_ERR_ARGUMENT);
    u32 outCh[2] = {};
    u32 outN = 0;
    const u32 addr[3] = {0, 0, 0};
    // Three levels are asked for with room for two. The root does not exist either, but the
    // argument error is what comes back.
    EXPECT_EQ(t.field->getChangedPrmChFast(outCh, &outN, 2, "Nobody", addr, addr, 3, 0, 1), MMS::MMS_ERR_ARGUMENT);
}

TEST(FieldCopy, CopyBetweenRootsAndFields)
{
    TestField a(twoRoots());
    // "Mirror" has the definition of "Backup" under another name; the copy goes by the definition,
    // not by the name.
    TestField b(RootTexts{{"Mirror", backupDefinition()}, {"DevState", devStateDefinition()}});
    ASSERT_TRUE(a.built());
    ASSERT_TRUE(b.built());
    ASSERT_EQ(b.field->subscribe(0, 1, 1, false), 0u);
    setText(*a.field, "Backup", "InCh/HAGain", {2, 0}, KVariant(-4), 1);
    // A root can't be copied onto itself. Null twice means the first root twice, so that is the
    // same case.
    EXPECT_EQ(a.field->copyPrm("Backup", "Backup", 1, 1), MMS::MMS_ERR_ARGUMENT);
    EXPECT_EQ(a.field->copyPrm(nullptr, nullptr, 1, 1), MMS::MMS_ERR_ARGUMENT);
    // Different definitions: refused.
    EXPECT_EQ(a.field->copyPrm("Backup", "DevState", 1, 1), MMS::MMS_ERR_ARGUMENT);
    b.trigger.clear();
    EXPECT_EQ(a.field->copyPrm("Backup", b.field.get(), "Mirror", 1, 1), 0u);
    EXPECT_EQ(getText(*b.field, "Mirror", "InCh/HAGain", {2, 0}).toInt32(), -4);
    ASSERT_EQ(b.trigger.count(), 1u);
    EXPECT_EQ(b.trigger.wakeups()[0].subscribeId, 1u);
    u8 changed = 0;
    // Subscriber 1 is the writer of this copy and still finds the value marked, unlike after a
    // setText with markWriter 0.
    EXPECT_EQ(b.field->isChanged(&changed, "Mirror", "InCh/HAGain", 11, std::vector<u32>{2, 0}.data(), 2, 0, 1), 0u);
    EXPECT_EQ(changed, 1);
    EXPECT_EQ(a.field->copyPrm("Backup", nullptr, "Mirror", 1, 1), MMS::MMS_ERR_ARGUMENT);
}

TEST(FieldPlugins, QueriesNeedARoot)
{
    TestField t(twoRoots());
    ASSERT_TRUE(t.built());
    u8 attached = 9;
    EXPECT_EQ(t.field->isPlugin(&attached, "Backup", "InCh", 4), 0u);
    // 0 replaces the 9 set before: the root was found and nothing is attached to InCh.
    EXPECT_EQ(attached, 0);
    EXPECT_EQ(t.field->isPlugin(nullptr, "Backup", "InCh", 4), MMS::MMS_ERR_ARGUMENT);
    EXPECT_EQ(t.field->isPlugin(&attached, "Nobody", "InCh", 4), kNoNode);
}

} // namespace
