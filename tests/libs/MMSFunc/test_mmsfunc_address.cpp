// Address objects: making them, their channels with open levels, matching, attributes and
// writes expanded over every element of an open level.
#include <gtest/gtest.h>

#include "MMSFuncTestDesk.h"
#include "MMSFunc/mmsfunc_MMSAddress.h"

using MMSFUNC::MMSAddress;
using namespace desktest;

namespace {

struct AddressFixture : ::testing::Test {
    // A fatal failure in SetUp keeps the test body from running, so no test works on a tree that
    // did not parse.
    void SetUp() override { ASSERT_EQ(desk.parse, 0); }
    MMSAddress gainAddress() { return MMSAddress(&desk, 0, "Desk", "Ch/InCh/HAGain"); }
    Desk desk;
};

TEST_F(AddressFixture, MadeFromTextOrChildNumbers)
{
    const MMSAddress text = gainAddress();
    // The text resolves to the child numbers 1, 1, 0, one for each of its three names.
    ASSERT_EQ(text.depth(), 3u);
    EXPECT_EQ(text.childNumbers()[1], kInCh);
    char buffer[64] = {};
    ASSERT_EQ(text.getAddress(buffer, sizeof(buffer)), 0u);
    EXPECT_STREQ(buffer, "Ch/InCh/HAGain");
    u32 size = 0;
    EXPECT_FALSE(klib_failed(desk.field->getStrAddrSize(&size, "Desk", text.childNumbers(), 3, 0)));
    EXPECT_EQ(text.getAddressBuffSize(), size);
    // 14 is the length of "Ch/InCh/HAGain": 2 + 1 + 4 + 1 + 6.
    EXPECT_GE(size, 14u);

    // The root has only the children 0 and 1, so 2 leads nowhere in this tree. The address still
    // keeps all three numbers: this form does not refuse a path for missing children.
    const u32 numbers[3] = {2, 0, 1};
    MMSAddress fromNumbers(desk.field.get(), "Desk", numbers, 3);
    EXPECT_EQ(fromNumbers.depth(), 3u);
    EXPECT_EQ(fromNumbers.childNumbers()[2], 1u);
    // Six levels are too many. The constructor then leaves an empty address, and setAddress fails
    // and also drops the three levels held before.
    const u32 six[6] = {};
    MMSAddress tooDeep(desk.field.get(), "Desk", six, 6);
    EXPECT_TRUE(tooDeep.isEmpty());
    EXPECT_EQ(fromNumbers.setAddress(six, 6), KLIB_E_FAIL);
    EXPECT_TRUE(fromNumbers.isEmpty());

    MMSAddress bad(&desk, 0, "Desk", "Ch/Nope");
    EXPECT_TRUE(bad.isEmpty());
    // The desk returns null for field 3, so even a path that exists ends in an empty address.
    MMSAddress noField(&desk, 3, "Desk", "Ch");
    EXPECT_TRUE(noField.isEmpty());
    KVariant value;
    // An empty address fails its calls with an error code, so a caller may use it without testing
    // isEmpty first.
    EXPECT_EQ(bad.getNominal(value), KLIB_E_FAIL);
    EXPECT_EQ(bad.setValue(KVariant(1), 1, 0, 0, 1), KLIB_E_FAIL);
}

TEST_F(AddressFixture, ChildrenOneLevelDeeper)
{
    MMSAddress ch(&desk, 0, "Desk", "Ch");
    EXPECT_EQ(ch.getChildNodeNum(), 2u);
    // The index counts the children of Ch: 0 is Mute and 1 is InCh. The new level starts on
    // channel 0.
    const MMSAddress inch = ch.getChildAddress(1);
    ASSERT_EQ(inch.depth(), 2u);
    EXPECT_EQ(inch.childNumbers()[1], kInCh);
    EXPECT_EQ(inch.getCh(1), 0u);
    // Ch has two children, so index 2 is the first one past the end.
    EXPECT_TRUE(ch.getChildAddress(2).isEmpty());
    // A child of this address would lie on a sixth level, one more than an address takes.
    const u32 five[5] = {1, 1, 0, 0, 0};
    MMSAddress deepest(desk.field.get(), "Desk", five, 5);
    EXPECT_TRUE(deepest.getChildAddress(0).isEmpty());
}

TEST_F(AddressFixture, ChannelsAndOpenLevels)
{
    MMSAddress gain = gainAddress();
    // The highest channel is the array size less one: 32 gives 31 for InCh and 2 gives 1 for Ch.
    EXPECT_EQ(gain.getChMax(1), 31u);
    EXPECT_EQ(gain.getChMax(0), 1u);
    EXPECT_EQ(gain.getChMin(1), 0u);
    EXPECT_FALSE(gain.isValidCh(1, 32));
    EXPECT_TRUE(gain.isValidCh(1, MMSAddress::ANY_CH));
    // Level 3 lies below this address, whose levels are 0 to 2. The open marker is accepted there,
    // but a plain channel is not, not even 0.
    EXPECT_TRUE(gain.isValidCh(3, MMSAddress::ANY_CH));
    EXPECT_FALSE(gain.isValidCh(3, 0));
    EXPECT_EQ(gain.setCh(1, 32), KLIB_E_FAIL);
    EXPECT_EQ(gain.setCh(1, 7), 0u);
    EXPECT_EQ(gain.getCh(1), 7u);
    // Reading a level past the address gives 0 and no error.
    EXPECT_EQ(gain.getCh(4), 0u);
    EXPECT_FALSE(gain.isAnyCh());
    gain.setAnyCh(1);
    EXPECT_TRUE(gain.isAnyCh(1));
    EXPECT_TRUE(gain.isAnyCh());
    EXPECT_EQ(gain.setChVector(1, 40, 0, 0, 0), KLIB_E_FAIL); // 40 refused, the others set
    EXPECT_EQ(gain.getCh(0), 1u);
    // The refused level keeps the open marker set above; it is neither reset to 0 nor cut down to
    // 31. The call fails although level 0 has already changed.
    EXPECT_EQ(gain.getCh(1), MMSAddress::ANY_CH);
    const u32 two[2] = {0, 3};
    EXPECT_EQ(gain.setChVector(two, 2), 0u);
    EXPECT_EQ(gain.getCh(1), 3u);
}

TEST_F(AddressFixture, Matching)
{
    MMSAddress pattern = gainAddress();
    pattern.setAnyCh(1);
    MMSAddress seven = gainAddress();
    EXPECT_EQ(seven.setCh(1, 7), MMSAddress::OK);
    EXPECT_TRUE(pattern.match(seven));
    // Matching works one way: an open level covers channel 7, but a fixed 7 does not cover an open
    // level.
    EXPECT_FALSE(seven.match(pattern));
    MMSAddress ch(&desk, 0, "Desk", "Ch");
    // A shorter address matches what lies below it, here because both have channel 0 on the Ch
    // level. The deeper one does not match its parent.
    EXPECT_TRUE(ch.match(seven));
    EXPECT_FALSE(seven.match(ch));
    MMSAddress label(&desk, 0, "Desk", "Ch/InCh/Label");
    EXPECT_FALSE(pattern.match(label));
}

TEST_F(AddressFixture, Attributes)
{
    const MMSAddress gain = gainAddress();
    u32 type = 0;
    EXPECT_EQ(gain.getType(type), 0u);
    EXPECT_EQ(type, MMS::MMS_TYPE_INT16);
    KVariant nominal;
    EXPECT_EQ(gain.getNominal(nominal), 0u);
    EXPECT_EQ(nominal.toInt32(), 10);
    // Starting from 7 shows that getStep writes the status also on success.
    u32 status = 7;
    EXPECT_EQ(gain.getStep(&status).toInt32(), 1);
    EXPECT_EQ(status, 0u);
    u32 scale = 0;
    EXPECT_EQ(gain.getScale(scale), 0u);
    EXPECT_EQ(scale, 100u);
    u32 kind = 0;
    // getKind hands back the kind as its result, the 3 from the definition, where getType and
    // getScale return a status.
    EXPECT_EQ(gain.getKind(kind), 3u);
    KVariant minimum;
    // The definition gives HAGain a minimum of -6 and a default of 0, yet both queries are
    // expected to fail, and so are the value reads below.
    EXPECT_EQ(gain.getMinimum(minimum), KLIB_E_FAIL);
    EXPECT_EQ(gain.getDefault(&status).isValid(), false);
    EXPECT_EQ(status, KLIB_E_FAIL);
    KVariant value;
    EXPECT_EQ(gain.getValue(value, nullptr, 0, 1), KLIB_E_FAIL);
    // The list starts with one entry to show that a failing getValues empties it instead of
    // leaving old values behind.
    std::vector<KVariant> values{KVariant(1)};
    EXPECT_EQ(gain.getValues(MMSAddress::OPE_VALUE, values, nullptr, 0, 1), KLIB_E_FAIL);
    EXPECT_TRUE(values.empty());
    MMSAddress ch(&desk, 0, "Desk", "Ch");
    // A collection has no value type. The call fails and also resets type, which still held the
    // int16 code from above.
    EXPECT_EQ(ch.getType(type), KLIB_E_FAIL);
    EXPECT_EQ(type, 0u);
}

TEST_F(AddressFixture, OneValueToEveryElementOfAnOpenLevel)
{
    MMSAddress gain = gainAddress();
    EXPECT_EQ(gain.setCh(0, 1), MMSAddress::OK);
    gain.setAnyCh(1);
    EXPECT_EQ(gain.expand().size(), 32u);
    ASSERT_EQ(gain.setValue(KVariant(12), 1, 0, 0, 1), 0u);
    for (u32 in = 0; in < 32; ++in) {
        // Only Ch element 1 is fixed in the address, so its 32 gains change while those of element
        // 0 keep their default.
        EXPECT_EQ(desk.gain(1, in), 12) << in;
        EXPECT_EQ(desk.gain(0, in), 0) << in;
    }
    // Open outer level first: channel 0 of Ch runs through all of InCh before channel 1.
    gain.setAnyCh(0);
    // Both levels are open, giving 2 * 32 = 64 addresses. The position is ch * 32 + in, so 31 is
    // (0, 31) and 32 is (1, 0).
    const std::vector<MMSAddress> all = gain.expand();
    ASSERT_EQ(all.size(), 64u);
    EXPECT_EQ(all[31].getCh(0), 0u);
    EXPECT_EQ(all[31].getCh(1), 31u);
    EXPECT_EQ(all[32].getCh(0), 1u);
    EXPECT_EQ(all[32].getCh(1), 0u);
}

TEST_F(AddressFixture, ValuesInOrderAndAShortListFails)
{
    MMSAddress gain = gainAddress();
    gain.setAnyCh(1);
    std::vector<KVariant> values;
    // 30 values for 32 elements: the list ends two short.
    for (int i = 0; i < 30; ++i) {
        values.emplace_back(i);
    }
    // Values other than the default in the last two elements show that they are left alone, not
    // reset, once the list runs out.
    desk.setGain(0, 30, -3);
    desk.setGain(0, 31, -4);
    EXPECT_EQ(gain.setValues(values, 1, 0, 0, 1), KLIB_E_FAIL);
    for (u32 in = 0; in < 30; ++in) {
        EXPECT_EQ(desk.gain(0, in), static_cast<int>(in));
    }
    EXPECT_EQ(desk.gain(0, 30), -3);
    EXPECT_EQ(desk.gain(0, 31), -4);
    // A write refused on the way fails the whole, the elements before it keep what they got.
    MMSAddress label(&desk, 0, "Desk", "Ch/InCh/Label");
    EXPECT_EQ(label.setValueStr("short", 1, 0, 0, 1), 0u);
    EXPECT_EQ(gain.setValue(KVariant(5), 1, 0, 1, 1), 0u);
    // 99 is above HAGain's maximum of 66, while the 5 written with the same arguments was within
    // range.
    EXPECT_EQ(gain.setValue(KVariant(99), 1, 0, 1, 1), KLIB_E_FAIL);
}

} // namespace
