// One memory written from two threads under its locks, then exported and imported into a
// second memory; one change event per change, none for an import that asks for none.
#include <gtest/gtest.h>

#include <thread>

#include "FieldTestSupport.h"

using namespace fieldtest;

namespace {

constexpr int kRounds = 50;

// Writes every element of one parameter kRounds times, each time to the other of two values;
// returns how many writes reported a change.
int writeAlternately(MMS::IField& field, const char* address, u32 outer, u32 inner, int low, int high, u32 subscriber)
{
    int changes = 0;
    for (int round = 0; round < kRounds; ++round) {
        for (u32 i = 0; i < outer; ++i) {
            for (u32 j = 0; j < inner; ++j) {
                const KVariant value(round % 2 == 0 ? high : low);
                const u32 r = setText(field, "Backup", address, {i, j}, value, subscriber);
                changes += MMS::mmsChanged(r) ? 1 : 0;
            }
        }
    }
    return changes;
}

TEST(FieldThreads, TwoWritersExportAndImportIntoASecondMemory)
{
    TestField source(twoRoots());
    TestField target(twoRoots());
    ASSERT_TRUE(source.built());
    ASSERT_TRUE(target.built());
    for (MMS::Field* field : {source.field.get(), target.field.get()}) {
        ASSERT_EQ(field->subscribe(0, 1, 1, false), 0u);
        ASSERT_EQ(field->subscribe(0, 2, 1, false), 0u);
    }
    source.trigger.clear();
    int gainChanges = 0;
    int levelChanges = 0;
    std::thread user([&] { gainChanges = writeAlternately(*source.field, "InCh/HAGain", 4, 1, -3, 12, 1); });
    std::thread device([&] { levelChanges = writeAlternately(*source.field, "Out/Level", 2, 2, 20, 80, 2); });
    // A reader under the same locks meanwhile.
    std::thread reader([&] {
        for (int i = 0; i < kRounds; ++i) {
            u32 size = 0;
            EXPECT_FALSE(klib_failed(source.field->getDumpSizeFast(&size)));
            getText(*source.field, "Backup", "Out/Level", {1, 1});
        }
    });
    user.join();
    device.join();
    reader.join();
    EXPECT_EQ(gainChanges, kRounds * 4);
    EXPECT_EQ(levelChanges, kRounds * 4);
    EXPECT_EQ(source.trigger.count(), static_cast<size_t>(gainChanges + levelChanges));

    std::vector<u8> image = exportRoot(*source.field, "Backup");
    ASSERT_FALSE(image.empty());
    target.trigger.clear();
    EXPECT_EQ(target.field->importData(image.data(), static_cast<u32>(image.size()), nullptr, 0, "Backup", nullptr, 0,
                                       nullptr, 0, 2, 0, 0, 2, nullptr),
              0u);
    ASSERT_EQ(target.trigger.count(), 1u);
    EXPECT_EQ(target.trigger.wakeups()[0].subscribeId, 2u);
    for (u32 i = 0; i < 4; ++i) {
        EXPECT_EQ(getText(*target.field, "Backup", "InCh/HAGain", {i, 0}).toInt32(),
                  getText(*source.field, "Backup", "InCh/HAGain", {i, 0}).toInt32());
    }
    EXPECT_EQ(getText(*target.field, "Backup", "Out/Level", {1, 1}).toUInt32(),
              getText(*source.field, "Backup", "Out/Level", {1, 1}).toUInt32());

    // Another change comes over without an event when the import asks for none.
    ASSERT_EQ(setText(*source.field, "Backup", "InCh/HAGain", {0, 0}, KVariant(33)), 0x100u);
    image = exportRoot(*source.field, "Backup");
    target.trigger.clear();
    EXPECT_EQ(target.field->importData(image.data(), static_cast<u32>(image.size()), nullptr, 0, "Backup", nullptr, 0,
                                       nullptr, 0, 2, 0, 0x02, 2, nullptr),
              0u);
    EXPECT_EQ(target.trigger.count(), 0u);
    EXPECT_EQ(getText(*target.field, "Backup", "InCh/HAGain", {0, 0}).toInt32(), 33);
    u8 changed = 0;
    const u32 ch[2] = {0, 0};
    EXPECT_EQ(target.field->isChanged(&changed, "Backup", "InCh/HAGain", 11, ch, 2, 0, 1), 0u);
    EXPECT_EQ(changed, 1); // still marked for the other subscriber
}

} // namespace
