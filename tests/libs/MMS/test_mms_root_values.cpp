// Values of a ready root: who is marked by a write, reads that clear, collection bits kept
// consistent, range writes and reads, the walks over changed elements and channels, rings,
// defaults, checkers and the ordered-notification receiver.
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "MmsTestRoot.h"
#include "SharedInterfaces/IOrderedNotify.h"

using namespace MMS;
using namespace mmstest;

namespace {

// Backup: Mode(u8) | InCh[4]: Gain(int16)[2], Name(string 8) | Eq[3]: Band[2]: Freq(float)[2]
class RootValues : public ::testing::Test {
protected:
    // The order of these calls is the tree order that the walks are compared with. The non-zero
    // defaults let tests tell a restored value from one never set. Subscribers 1, 2 and 3 get one
    // area each; 1 is usually the writer and the others observe.
    void SetUp() override
    {
        ASSERT_EQ(t.addPrm({}, PrmSpec("Mode", MMS_TYPE_UINT8).withDefault(1u), &mode), 0u);
        ASSERT_EQ(t.addCollection({}, "InCh", 4, &inCh), 0u);
        ASSERT_EQ(t.addPrm({inCh}, PrmSpec("Gain", MMS_TYPE_INT16, 2).range(-60, 20).withDefault(-10), &gain), 0u);
        ASSERT_EQ(t.addPrm({inCh}, PrmSpec("Name", MMS_TYPE_STRING).withMax(8u).withDefault("ch"), &name), 0u);
        ASSERT_EQ(t.addCollection({}, "Eq", 3, &eq), 0u);
        ASSERT_EQ(t.addCollection({eq}, "Band", 2, &band), 0u);
        ASSERT_EQ(t.addPrm({eq, band}, PrmSpec("Freq", MMS_TYPE_FLOAT, 2).withDefault(1000.0f), &freq), 0u);
        ASSERT_EQ(t.root->finishBuild(1), 0u);
        for (u32 id : {1u, 2u, 3u}) {
            ASSERT_EQ(t.root->subscribe(0, id, 1), 0u);
        }
    }

    // The writer number is used twice: as the origin byte stored with the value, and as the
    // subscriber whose mark is left out unless markWriter is set.
    u32 setGain(u32 element, u32 channel, int value, u32 writer, u8 markWriter = 0)
    {
        const u32 addr[2] = {inCh, gain};
        const u32 ch[2] = {element, channel};
        return t.root->setPrmFast(i32(value), addr, ch, 2, static_cast<u8>(writer), markWriter, 0, writer, nullptr);
    }
    // Unlike setGain(), this stores origin 0 whoever writes; the writer only decides who is not
    // marked.
    u32 setFreq(u32 eqElement, u32 bandElement, u32 channel, float value, u32 writer)
    {
        const u32 addr[3] = {eq, band, freq};
        const u32 ch[3] = {eqElement, bandElement, channel};
        return t.root->setPrmFast(f32(value), addr, ch, 3, 0, 0, 0, writer, nullptr);
    }
    u8 gainChanged(u32 element, u32 channel, u32 reader, u8 clear = 0)
    {
        const u32 addr[2] = {inCh, gain};
        const u32 ch[2] = {element, channel};
        // 9 is neither answer, so a call that leaves the output untouched shows up in the
        // comparison.
        u8 out = 9;
        EXPECT_FALSE(klib_failed(t.root->isChangedFast(&out, addr, ch, 2, clear, reader)));
        return out;
    }
    // An address of one level names an element of the collection, so the answer covers everything
    // below that element.
    u8 collectionChanged(u32 element, u32 reader)
    {
        const u32 addr[1] = {inCh};
        const u32 ch[1] = {element};
        u8 out = 9;
        EXPECT_FALSE(klib_failed(t.root->isChangedFast(&out, addr, ch, 1, 0, reader)));
        return out;
    }
    // Every changed element of a subscriber, walked with clearing, as "text[ch,ch..]".
    std::vector<std::string> walk(u32 reader, u8 clear = 1)
    {
        // Depth 0 means the walk starts at the beginning. Afterwards the address just found is
        // passed back in as the position to continue from.
        std::vector<std::string> found;
        u32 addr[5] = {}, ch[5] = {}, depth = 0;
        // The bound ends the loop should a walk never report its end; without clearing, only the
        // passed-back position moves it forward.
        for (int guard = 0; guard < 1000; ++guard) {
            u32 nextAddr[5] = {}, nextCh[5] = {}, nextDepth = 0;
            const u32 status =
                t.root->getChangedPrmAddrFast(nextAddr, nextCh, &nextDepth, 5, addr, ch, depth, clear, reader);
            // The normal way for a walk to finish, not a failure.
            if (status == MMS_ERR_NOT_FOUND) {
                break;
            }
            EXPECT_EQ(status, 0u);
            if (status != 0) {
                break;
            }
            char text[64];
            EXPECT_EQ(t.root->cnvFastToStrAddr(text, sizeof(text), nextAddr, nextDepth, 0), MMS_OK);
            std::string entry = text;
            for (u32 k = 0; k < nextDepth; ++k) {
                // Channels are joined level by level, so Gain of element 3, channel 1 reads
                // "InCh/Gain[3,1]".
                entry += (k == 0 ? "[" : ",") + std::to_string(nextCh[k]);
            }
            found.push_back(entry + "]");
            std::copy(nextAddr, nextAddr + 5, addr);
            std::copy(nextCh, nextCh + 5, ch);
            depth = nextDepth;
        }
        return found;
    }

    TestRoot t{"Backup"};
    u32 mode = 0, inCh = 0, gain = 0, name = 0, eq = 0, band = 0, freq = 0;
};

TEST_F(RootValues, DefaultsAreInPlaceEverywhere)
{
    KVariant v;
    const u32 addr[3] = {eq, band, freq};
    // The last index at every level (Eq has 3 elements, Band 2, Freq 2), so a default that only
    // reached the first elements would be noticed.
    const u32 ch[3] = {2, 1, 1};
    ASSERT_EQ(t.root->getPrmFast(&v, nullptr, addr, ch, 3, 0, 1), 0u);
    EXPECT_FLOAT_EQ(v.toFloat(), 1000.0f);
    const u32 nameAddr[2] = {inCh, name};
    const u32 nameCh[2] = {3, 0};
    ASSERT_EQ(t.root->getPrmFast(&v, nullptr, nameAddr, nameCh, 2, 0, 1), 0u);
    EXPECT_STREQ(v.toString(), "ch");
    EXPECT_TRUE(walk(1).empty()); // building marks nothing
}

TEST_F(RootValues, WriterIsNotMarkedUnlessAsked)
{
    EXPECT_EQ(setGain(1, 0, 5, 1), MMS_CHANGED);
    EXPECT_EQ(gainChanged(1, 0, 1), 0);
    EXPECT_EQ(gainChanged(1, 0, 2), 1);
    EXPECT_EQ(gainChanged(1, 0, 3), 1);
    // Uses the other channel of the same element, so the marks of the first write cannot pass for
    // those of this one.
    EXPECT_EQ(setGain(1, 1, 6, 1, 1), MMS_CHANGED);
    EXPECT_EQ(gainChanged(1, 1, 1), 1);
    EXPECT_EQ(gainChanged(1, 1, 2), 1);
}

TEST_F(RootValues, SameValueMarksNobody)
{
    ASSERT_EQ(setGain(0, 0, 5, 1), MMS_CHANGED);
    // Called for its side effect: it clears subscriber 2's marks, so that any mark seen later
    // comes from the second write.
    walk(2);
    const u32 addr[2] = {inCh, gain};
    const u32 ch[2] = {0, 0};
    u8 origin = 0;
    KVariant v;
    // An equal value counts as no write at all: the result is 0, nobody is marked and the origin
    // stays with subscriber 1, although subscriber 3 wrote last.
    EXPECT_EQ(setGain(0, 0, 5, 3), 0u);
    EXPECT_EQ(gainChanged(0, 0, 2), 0);
    ASSERT_EQ(t.root->getPrmFast(&v, &origin, addr, ch, 2, 0, 2), 0u);
    EXPECT_EQ(origin, 1); // still the first writer's
}

TEST_F(RootValues, ChannelPastAnArrayChangesNothing)
{
    // InCh has elements 0 to 3 and Gain channels 0 and 1, so 4 and 2 are each the first index past
    // the end.
    EXPECT_EQ(setGain(4, 0, 5, 1), MMS_ERR_ARGUMENT);
    EXPECT_EQ(setGain(0, 2, 5, 1), MMS_ERR_ARGUMENT);
    EXPECT_TRUE(walk(2).empty());
    // No child of InCh has index 7. A missing node is told apart from a bad channel by its error
    // code.
    const u32 addr[2] = {inCh, 7};
    const u32 ch[2] = {0, 0};
    EXPECT_EQ(t.root->setPrmFast(i32(1), addr, ch, 2, 0, 0, 0, 1, nullptr), MMS_ERR_NO_NODE);
    // The path has two levels but only one channel index is given, which also answers
    // MMS_ERR_NO_NODE.
    EXPECT_EQ(t.root->setPrm(i32(1), "InCh/Gain", 255, ch, 1, 0, 0, 0, 1, nullptr), MMS_ERR_NO_NODE);
}

TEST_F(RootValues, CollectionBitFollowsItsElements)
{
    ASSERT_EQ(setGain(2, 0, 1, 1), MMS_CHANGED);
    ASSERT_EQ(setGain(2, 1, 2, 1), MMS_CHANGED);
    EXPECT_EQ(collectionChanged(2, 2), 1);
    EXPECT_EQ(collectionChanged(1, 2), 0);
    EXPECT_EQ(gainChanged(2, 0, 2, 1), 1); // read and clear the first
    EXPECT_EQ(collectionChanged(2, 2), 1); // the second keeps the element dirty
    KVariant v;
    const u32 addr[2] = {inCh, gain};
    const u32 ch[2] = {2, 1};
    // Reading with the clear switch on reports MMS_CHANGED for a marked value and removes the
    // mark. It was the last one under element 2, so the collection bit must fall with it.
    EXPECT_EQ(t.root->getPrmFast(&v, nullptr, addr, ch, 2, 1, 2), MMS_CHANGED);
    EXPECT_EQ(collectionChanged(2, 2), 0);
    u8 top = 9;
    // No address and depth 0 ask about the root as a whole, which must be unmarked as well once
    // its last changed element is cleared.
    ASSERT_EQ(t.root->isChangedFast(&top, nullptr, nullptr, 0, 0, 2), 0u);
    EXPECT_EQ(top, 0);
}

TEST_F(RootValues, CollectionClearTakesItsWholeRange)
{
    ASSERT_EQ(setGain(3, 0, 1, 1), MMS_CHANGED);
    ASSERT_EQ(setGain(3, 1, 1, 1), MMS_CHANGED);
    const u32 addr[1] = {inCh};
    const u32 ch[1] = {3};
    u8 out = 0;
    // Clearing at the collection element removes the marks of both Gain channels in one call, for
    // subscriber 2 only; subscriber 3 still finds its two.
    EXPECT_EQ(t.root->isChangedFast(&out, addr, ch, 1, 1, 2), MMS_CHANGED);
    EXPECT_EQ(out, 1);
    EXPECT_TRUE(walk(2).empty());
    EXPECT_EQ(walk(3).size(), 2u);
}

TEST_F(RootValues, ChangedWalkInTreeOrderThenNothing)
{
    // The writes go in nearly the reverse of tree order, so the expected list can only come from
    // the tree and not from the time of writing.
    ASSERT_EQ(setFreq(2, 0, 1, 50.0f, 1), MMS_CHANGED);
    ASSERT_EQ(setGain(3, 1, 4, 1), MMS_CHANGED);
    ASSERT_EQ(setGain(0, 0, 4, 1), MMS_CHANGED);
    const u32 modeAddr[1] = {mode};
    const u32 ch0[1] = {0};
    ASSERT_EQ(t.root->setPrmFast(u32v(9), modeAddr, ch0, 1, 0, 0, 0, 1, nullptr), MMS_CHANGED);
    // Without clearing, a walk from the start finds the same first element again.
    EXPECT_EQ(walk(2, 0).size(), 4u);
    // A second walk that does not clear still starts with Mode, which shows that the first one
    // left its marks.
    EXPECT_EQ(walk(2, 0).front(), "Mode[0]");
    const std::vector<std::string> expected = {"Mode[0]", "InCh/Gain[0,0]", "InCh/Gain[3,1]", "Eq/Band/Freq[2,0,1]"};
    EXPECT_EQ(walk(2), expected);
    EXPECT_TRUE(walk(2).empty());
    EXPECT_EQ(walk(3), expected); // every subscriber has its own marks
}

TEST_F(RootValues, ChangedWalkByText)
{
    ASSERT_EQ(setGain(1, 1, 3, 1), MMS_CHANGED);
    char text[64];
    u32 ch[5] = {}, depth = 0;
    // The last argument asks for the root's name in the text, hence "/Backup/InCh/Gain" here and
    // plain "InCh/Gain" in walk().
    ASSERT_EQ(t.root->getChangedPrmAddr(text, sizeof(text), ch, &depth, 5, nullptr, 0, nullptr, 0, 1, 2, 1), 0u);
    EXPECT_STREQ(text, "/Backup/InCh/Gain");
    EXPECT_EQ(depth, 2u);
    EXPECT_EQ(ch[0], 1u);
    EXPECT_EQ(ch[1], 1u);
    // The same ch array is the starting position and the output. The only mark was cleared by the
    // call above, so nothing follows.
    EXPECT_EQ(t.root->getChangedPrmAddr(text, sizeof(text), ch, &depth, 5, "/Backup/InCh/Gain", 255, ch, 2, 1, 2, 1),
              MMS_ERR_NOT_FOUND);
    u32 addr[5] = {};
    // Number 42 was never subscribed, so this is an argument error and not an empty walk.
    EXPECT_EQ(t.root->getChangedPrmAddrFast(addr, ch, &depth, 5, nullptr, nullptr, 0, 1, 42), MMS_ERR_ARGUMENT);
    ASSERT_EQ(setFreq(0, 0, 0, 5.0f, 1), MMS_CHANGED);
    // Freq needs three levels and the caller offers room for two; the call is refused instead of
    // returning a cut-off address.
    EXPECT_EQ(t.root->getChangedPrmAddrFast(addr, ch, &depth, 2, nullptr, nullptr, 0, 1, 2), MMS_ERR_ARGUMENT);
}

TEST_F(RootValues, RaisedFlagsWalkEveryElementOnce)
{
    ASSERT_EQ(t.root->raiseDirtyFlag(2), 0u);
    const std::vector<std::string> all = walk(2);
    // The set exposes an element visited twice, which the count alone would miss if another had
    // been skipped. The layout holds 1 + 4 * (2 + 1) + 3 * 2 * 2 = 25 elements, well inside the
    // bound in walk().
    std::set<std::string> unique(all.begin(), all.end());
    u32 total = 0;
    ASSERT_EQ(t.root->getPrmNum(&total), 0u);
    EXPECT_EQ(all.size(), total);
    EXPECT_EQ(unique.size(), total);
    EXPECT_TRUE(walk(2).empty());
    EXPECT_EQ(t.root->raiseDirtyFlag(42), MMS_ERR_ARGUMENT);
}

TEST_F(RootValues, ChannelScanOfOneParameter)
{
    ASSERT_EQ(setFreq(0, 1, 0, 1.0f, 1), MMS_CHANGED);
    ASSERT_EQ(setFreq(2, 0, 1, 2.0f, 1), MMS_CHANGED);
    ASSERT_EQ(setGain(0, 0, 3, 1), MMS_CHANGED);
    const u32 addr[3] = {eq, band, freq};
    u32 ch[3] = {}, depth = 0;
    // A null start position means from the first channel. The search stays within Freq, although
    // Gain is marked too and comes earlier in the tree.
    ASSERT_EQ(t.root->getChangedPrmChFast(ch, &depth, 3, addr, nullptr, 3, 0, 2), 0u);
    EXPECT_EQ(std::vector<u32>(ch, ch + 3), (std::vector<u32>{0, 1, 0}));
    u32 next[3] = {};
    // Continues after the position given, so the hit at 0,1,0 is not reported again even though
    // its mark is still set.
    ASSERT_EQ(t.root->getChangedPrmChFast(next, &depth, 3, addr, ch, 3, 0, 2), 0u);
    EXPECT_EQ(std::vector<u32>(next, next + 3), (std::vector<u32>{2, 0, 1}));
    EXPECT_EQ(t.root->getChangedPrmChFast(ch, &depth, 3, addr, next, 3, 0, 2), MMS_ERR_NOT_FOUND);
    // With clearing on, each call can start from the beginning: the mark found first is gone by
    // the next call, so two calls use up the two marks.
    ASSERT_EQ(t.root->getChangedPrmChFast(ch, &depth, 3, addr, nullptr, 3, 1, 2), 0u); // clearing
    ASSERT_EQ(t.root->getChangedPrmChFast(ch, &depth, 3, addr, nullptr, 3, 1, 2), 0u);
    EXPECT_EQ(t.root->getChangedPrmChFast(ch, &depth, 3, addr, nullptr, 3, 1, 2), MMS_ERR_NOT_FOUND);
    // The scan cleared Freq only; the mark on Gain has to survive it.
    EXPECT_EQ(walk(2), (std::vector<std::string>{"InCh/Gain[0,0]"}));
}

TEST_F(RootValues, RingOfTwoAreas)
{
    ASSERT_EQ(t.root->subscribe(0, 7, 2), 0u);
    // Moves only the area that new marks go into. Reading follows when exchangeGettingDirtyArea()
    // is called, so marks can gather while the other area is being read.
    ASSERT_EQ(t.root->exchangeSettingDirtyArea(7), 0u);
    ASSERT_EQ(setGain(0, 0, 1, 1), MMS_CHANGED);
    EXPECT_TRUE(walk(7).empty()); // marked in the second area, still reading the first
    ASSERT_EQ(t.root->exchangeGettingDirtyArea(7), 0u);
    EXPECT_EQ(walk(7).size(), 1u);
    EXPECT_EQ(t.root->exchangeGettingDirtyArea(99), MMS_ERR_NOT_FOUND);
}

TEST_F(RootValues, RangeWritesAndReads)
{
    KVariantArray one(KVARIANT_TYPE_INT32, 4, 1);
    EXPECT_EQ(KVARIANT_SUCCESS, one.setValue(0, i32(7)));
    const u32 addr[2] = {inCh, gain};
    const u32 from[2] = {0, 0};
    const u32 to[2] = {3, 1};
    // The 1 after the origin spreads the single value over the whole range, 4 elements times 2
    // channels.
    EXPECT_EQ(t.root->setPrmArrayFast(one, addr, from, to, 2, 0, 1, 0, 0, 1, nullptr), MMS_CHANGED);
    // Two bytes per value match Gain's int16, and 8 places match the range.
    KVariantArray read(KVARIANT_TYPE_INT32, 2, 8);
    u8 origins[8] = {};
    ASSERT_EQ(t.root->getPrmArrayFast(&read, origins, 8, addr, from, to, 2, 1, 2), MMS_CHANGED);
    for (u32 i = 0; i < 8; ++i) {
        KVariant v;
        EXPECT_EQ(KVARIANT_SUCCESS, read.getValue(&v, i));
        EXPECT_EQ(v.toInt32(), 7) << i;
    }
    EXPECT_TRUE(walk(2).empty()); // the read cleared them
    // One byte is too narrow for an int16 value, so the read is refused and not truncated.
    KVariantArray narrow(KVARIANT_TYPE_INT32, 1, 8);
    EXPECT_EQ(t.root->getPrmArrayFast(&narrow, nullptr, 0, addr, from, to, 2, 0, 2), MMS_ERR_ARGUMENT);
    // The width is right, but an unsigned array does not fit a signed parameter.
    KVariantArray unsignedArray(KVARIANT_TYPE_UINT32, 2, 8);
    EXPECT_EQ(t.root->getPrmArrayFast(&unsignedArray, nullptr, 0, addr, from, to, 2, 0, 2), MMS_ERR_ARGUMENT);
    EXPECT_EQ(t.root->getPrmArrayFast(&read, nullptr, 7, addr, from, to, 2, 0, 2), MMS_ERR_ARGUMENT);
    // The first level runs 0 to 3, but the second runs from 1 down to 0; one reversed level is
    // enough to refuse the whole range.
    const u32 reversed[2] = {0, 1};
    const u32 reversedTo[2] = {3, 0};
    EXPECT_EQ(t.root->setPrmArrayFast(one, addr, reversed, reversedTo, 2, 0, 1, 0, 0, 1, nullptr), MMS_ERR_NO_NODE);
}

TEST_F(RootValues, RangePastAnArrayKeepsValuesInPlace)
{
    // Eq has 3 elements: a range over Eq 1..4 and Freq 0..1 writes Eq 1 and 2 only, and the
    // value positions of the missing Eq elements are skipped, not shifted.
    KVariantArray values(KVARIANT_TYPE_FLOAT, 4, 8);
    // Each value equals its own position, so what lands in an element tells which position it was
    // taken from.
    for (u32 i = 0; i < 8; ++i) {
        EXPECT_EQ(KVARIANT_SUCCESS, values.setValue(i, f32(static_cast<float>(i))));
    }
    const u32 addr[3] = {eq, band, freq};
    const u32 from[3] = {1, 1, 0};
    const u32 to[3] = {4, 1, 1};
    // The range has 4 * 1 * 2 = 8 positions: Eq 1 takes 0 and 1, Eq 2 takes 2 and 3, and 4 to 7
    // belong to the missing Eq 3 and 4. A range may reach past the array, while a single write
    // there is an error.
    EXPECT_EQ(t.root->setPrmArrayFast(values, addr, from, to, 3, 0, 0, 0, 0, 1, nullptr), MMS_CHANGED);
    KVariant v;
    const u32 ch12[3] = {2, 1, 1};
    ASSERT_EQ(t.root->getPrmFast(&v, nullptr, addr, ch12, 3, 0, 2), 0u);
    // Position 3 is the second channel of the second Eq element in the range.
    EXPECT_FLOAT_EQ(v.toFloat(), 3.0f);
    const u32 ch01[3] = {1, 1, 0};
    ASSERT_EQ(t.root->getPrmFast(&v, nullptr, addr, ch01, 3, 0, 2), 0u);
    EXPECT_FLOAT_EQ(v.toFloat(), 0.0f);
    EXPECT_EQ(walk(2).size(), 4u);
    // Three values cannot cover the eight positions of the range. The size is checked against the
    // full range, not just the four elements that exist.
    KVariantArray tooShort(KVARIANT_TYPE_FLOAT, 4, 3);
    EXPECT_EQ(t.root->setPrmArrayFast(tooShort, addr, from, to, 3, 0, 0, 0, 0, 1, nullptr), MMS_ERR_ARGUMENT);
}

TEST_F(RootValues, DefaultsRestoredAndMarked)
{
    ASSERT_EQ(setGain(1, 1, 9, 1), MMS_CHANGED);
    ASSERT_EQ(setFreq(2, 1, 0, 1.0f, 1), MMS_CHANGED);
    walk(2);
    // 5 becomes the origin of the restored values, and subscriber 1 is the writer and so stays
    // unmarked.
    const u32 restored = t.root->setDefaultPrms(5, 0, 1);
    EXPECT_EQ(restored, MMS_CHANGED);
    // Only the two elements that differed from their defaults are marked; the rest already held
    // them.
    EXPECT_EQ(walk(2), (std::vector<std::string>{"InCh/Gain[1,1]", "Eq/Band/Freq[2,1,0]"}));
    EXPECT_TRUE(walk(1).empty());
    const u32 addr[2] = {inCh, gain};
    const u32 ch[2] = {1, 1};
    KVariant v;
    u8 origin = 0;
    ASSERT_EQ(t.root->getPrmFast(&v, &origin, addr, ch, 2, 0, 1), 0u);
    EXPECT_EQ(v.toInt32(), -10);
    EXPECT_EQ(origin, 5);
    // Everything is at its default by now, so a second restore changes nothing and returns 0.
    EXPECT_EQ(t.root->setDefaultPrms(5, 0, 1), 0u);
}

// Returning true refuses the write. Despite its name it refuses a single case: a value stored with
// origin 1 that origin 2 wants to replace.
class RefuseAll : public ISetChecker {
public:
    bool check(u8 stored, u8 incoming) const override { return stored == 1 && incoming == 2; }
};

TEST_F(RootValues, CheckerRefusesWrites)
{
    RefuseAll checker;
    ASSERT_EQ(setGain(0, 0, 3, 1), MMS_CHANGED);
    walk(3);
    const u32 addr[2] = {inCh, gain};
    const u32 ch[2] = {0, 0};
    // A refused write is not an error: it returns 0, just like one that changes nothing, and marks
    // nobody.
    EXPECT_EQ(t.root->setPrmFast(i32(4), addr, ch, 2, 2, 0, 0, 2, &checker), 0u);
    EXPECT_TRUE(walk(3).empty());
    // Same value and same writer, but origin 3, so the checker lets it through. The decision rests
    // on the origin byte and not on the subscriber number.
    EXPECT_EQ(t.root->setPrmFast(i32(4), addr, ch, 2, 3, 0, 0, 2, &checker), MMS_CHANGED);
}

class RecordingNotify : public OrderedNotify::ISetOrderedNotify {
public:
    // Results go into variables of the test because the object deletes itself in release(); those
    // variables must outlive the root that holds it.
    explicit RecordingNotify(std::vector<u32>* seen, bool* released) : m_seen(seen), m_released(released) {}
    u32 release() override
    {
        *m_released = true;
        // Requires an object created with new. Nothing may touch a member after this line.
        delete this;
        return 0;
    }
    u32 notify(u32 index) override
    {
        m_seen->push_back(index);
        return 0;
    }

private:
    std::vector<u32>* m_seen;
    bool* m_released;
};

TEST(RootNotify, SerialNumbersOfChangedElements)
{
    std::vector<u32> seen;
    bool released = false;
    {
        TestRoot t("N");
        u32 c = 0, p = 0;
        ASSERT_EQ(t.addPrm({}, PrmSpec("First", MMS_TYPE_UINT8, 3)), 0u);
        ASSERT_EQ(t.addCollection({}, "C", 2, &c), 0u);
        ASSERT_EQ(t.addPrm({c}, PrmSpec("V", MMS_TYPE_UINT8, 2), &p), 0u);
        ASSERT_EQ(t.root->finishBuild(0), 0u);
        EXPECT_EQ(t.root->attachOrderedNotify(new RecordingNotify(&seen, &released)), 0u);
        RecordingNotify* second = new RecordingNotify(&seen, &released);
        // Only one receiver can be attached. The second is turned away with 2 and still belongs to
        // the caller, so it is deleted directly and its release() does not run.
        EXPECT_EQ(t.root->attachOrderedNotify(second), 2u);
        delete second;
        const u32 addr[2] = {c, p};
        const u32 ch[2] = {1, 1};
        ASSERT_EQ(t.root->setPrmFast(u32v(5), addr, ch, 2, 0, 0, 0, 0, nullptr), MMS_CHANGED);
        // Writing the same value again must not notify; otherwise seen would hold two entries.
        ASSERT_EQ(t.root->setPrmFast(u32v(5), addr, ch, 2, 0, 0, 0, 0, nullptr), 0u);
        // Reset just before the root is destroyed, so a true afterwards can only come from that
        // destruction.
        released = false;
    }
    // Elements are numbered in tree order from 0. First takes 0 to 2, element 0 of C takes 3 and
    // 4, and V at element 1, channel 1 is 3 + 2 + 1 = 6.
    EXPECT_EQ(seen, (std::vector<u32>{3 + 2 + 1}));
    EXPECT_TRUE(released);
}

} // namespace
