// A random sequence of writes and reads from several subscribers, checked against a simple model:
// each subscriber's walk returns every element that others changed since it last looked, exactly
// once, and then reports that nothing is left.
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "MmsTestRoot.h"

using namespace MMS;
using namespace mmstest;

namespace {

// One addressable element of the tree. addr and ch hold one entry per level and so have the same
// length, which later serves as the depth.
struct Element {
    std::vector<u32> addr;
    std::vector<u32> ch;
    u32 type;
};

// Turns an address into text for the model's sets. With addr {1, 0}, ch {2, 1} and depth 2 it
// gives "1:2/0:1/"; the separators keep 1,12 apart from 11,2.
std::string keyOf(const u32* addr, const u32* ch, u32 depth)
{
    std::string key;
    for (u32 k = 0; k < depth; ++k) {
        key += std::to_string(addr[k]) + ":" + std::to_string(ch[k]) + "/";
    }
    return key;
}

class SubscriberModel : public ::testing::TestWithParam<u32> {
protected:
    // Builds collections three levels deep with mixed types. The tree declares 5 + 3 * (2 + 3 + 2
    // * 2) + 4 = 36 elements.
    void SetUp() override
    {
        u32 a = 0, b = 0, c = 0;
        ASSERT_EQ(t.addPrm({}, PrmSpec("Top", MMS_TYPE_BIT, 5)), 0u);
        ASSERT_EQ(t.addCollection({}, "A", 3, &a), 0u);
        ASSERT_EQ(t.addPrm({a}, PrmSpec("X", MMS_TYPE_INT8, 2)), 0u);
        ASSERT_EQ(t.addPrm({a}, PrmSpec("Y", MMS_TYPE_BIT, 3)), 0u);
        ASSERT_EQ(t.addCollection({a}, "B", 2, &b), 0u);
        ASSERT_EQ(t.addPrm({a, b}, PrmSpec("Z", MMS_TYPE_UINT16, 2)), 0u);
        ASSERT_EQ(t.addCollection({}, "C", 4, &c), 0u);
        ASSERT_EQ(t.addPrm({c}, PrmSpec("W", MMS_TYPE_FLOAT)), 0u);
        ASSERT_EQ(t.root->finishBuild(0), 0u);
        // The model starts with empty sets, so subscribing must leave nothing marked.
        for (u32 id : kSubscribers) {
            ASSERT_EQ(t.root->subscribe(0, id, 1), 0u);
        }
        u32 total = 0;
        ASSERT_EQ(t.root->getPrmNum(&total), 0u);
        // The addresses come from the root's own serial numbering, so the list follows the tree
        // when SetUp changes. The buffers take five levels; the deepest path, to Z, needs three.
        for (u32 serial = 0; serial < total; ++serial) {
            u32 addr[5] = {}, ch[5] = {}, depth = 0;
            ASSERT_EQ(t.root->cnvPrmIndexToFastAddr(addr, ch, &depth, 5, serial), 0u);
            u32 type = 0;
            ASSERT_EQ(t.root->getPrmTypeFast(&type, addr, depth), 0u);
            elements.push_back({std::vector<u32>(addr, addr + depth), std::vector<u32>(ch, ch + depth), type});
        }
    }

    // The range is small on purpose: many writes repeat the stored value and so exercise the
    // unchanged case. Each value fits its type, so no write is clamped.
    KVariant randomValue(u32 type)
    {
        std::uniform_int_distribution<int> small(0, 3);
        switch (type) {
        case MMS_TYPE_BIT:
            return u32v(static_cast<unsigned>(small(random)) & 1u);
        case MMS_TYPE_FLOAT:
            return f32(static_cast<float>(small(random)));
        case MMS_TYPE_INT8:
            return i32(small(random) - 1);
        default:
            return u32v(static_cast<unsigned>(small(random)));
        }
    }

    // Walks one subscriber's changed elements with clearing; each must be expected, and once.
    void walkAndCompare(u32 id)
    {
        std::set<std::string> found;
        u32 addr[5] = {}, ch[5] = {}, depth = 0;
        // Each address found is passed back as the starting point of the next search. Depth 0 on
        // the first round starts at the beginning.
        for (;;) {
            u32 nextAddr[5] = {}, nextCh[5] = {}, nextDepth = 0;
            const u32 status = t.root->getChangedPrmAddrFast(nextAddr, nextCh, &nextDepth, 5, addr, ch, depth, 1, id);
            if (status == MMS_ERR_NOT_FOUND) {
                break;
            }
            ASSERT_EQ(status, 0u);
            const std::string key = keyOf(nextAddr, nextCh, nextDepth);
            // This also bounds the loop, since a repeated element ends the function.
            ASSERT_TRUE(found.insert(key).second) << "walked twice: " << key;
            std::copy(nextAddr, nextAddr + 5, addr);
            std::copy(nextCh, nextCh + 5, ch);
            depth = nextDepth;
        }
        // Comparing whole sets catches a missed element as well as an unexpected one.
        EXPECT_EQ(found, dirty[id]) << "subscriber " << id;
        dirty[id].clear();
        // Nothing is left: a second walk from the start finds nothing.
        u32 a[5], c[5], d = 0;
        EXPECT_EQ(t.root->getChangedPrmAddrFast(a, c, &d, 5, nullptr, nullptr, 0, 1, id), MMS_ERR_NOT_FOUND);
    }

    static constexpr u32 kSubscribers[3] = {1, 2, 3};
    TestRoot t{"Model"};
    std::vector<Element> elements;
    std::map<u32, std::set<std::string>> dirty;
    // All random choices draw from this one engine, so a seed repeats the same sequence with the
    // same standard library.
    std::mt19937 random{GetParam()};
};

// Before C++17 a static constexpr array that is used by reference, as in the range-for loops,
// needs this definition outside the class.
constexpr u32 SubscriberModel::kSubscribers[3];

// Of ten equally likely actions, six write, two read with clearing, one only asks, and one walks.
// The model is updated after each step from the status that the root returned.
TEST_P(SubscriberModel, EachChangeWalkedOncePerSubscriber)
{
    std::uniform_int_distribution<size_t> pickElement(0, elements.size() - 1);
    std::uniform_int_distribution<int> pickSubscriber(0, 2);
    std::uniform_int_distribution<int> pickAction(0, 9);
    for (int step = 0; step < 3000; ++step) {
        const u32 id = kSubscribers[pickSubscriber(random)];
        const Element& e = elements[pickElement(random)];
        const std::string key = keyOf(e.addr.data(), e.ch.data(), static_cast<u32>(e.addr.size()));
        const int action = pickAction(random);
        if (action < 6) {
            // Only action 0 marks the writer as well.
            const u8 markWriter = action == 0 ? 1 : 0;
            const u32 status = t.root->setPrmFast(randomValue(e.type), e.addr.data(), e.ch.data(),
                                                  static_cast<u32>(e.addr.size()), 0, markWriter, 0, id, nullptr);
            ASSERT_FALSE(klib_failed(status));
            // Writing the value already stored must mark nobody. A second change before a
            // subscriber looks adds nothing, as the set already holds the key.
            if ((status & MMS_CHANGED) != 0) {
                for (u32 other : kSubscribers) {
                    if (other != id || markWriter != 0) {
                        dirty[other].insert(key);
                    }
                }
            }
        } else if (action < 8) {
            // A read that clears takes the element out of the reader's marks.
            KVariant v;
            const u32 status =
                t.root->getPrmFast(&v, nullptr, e.addr.data(), e.ch.data(), static_cast<u32>(e.addr.size()), 1, id);
            ASSERT_FALSE(klib_failed(status));
            // erase checks and updates the model at once: it returns 1 only if the key was still
            // pending.
            EXPECT_EQ((status & MMS_CHANGED) != 0, dirty[id].erase(key) == 1) << key;
        } else if (action == 8) {
            u8 changed = 0;
            ASSERT_FALSE(klib_failed(
                t.root->isChangedFast(&changed, e.addr.data(), e.ch.data(), static_cast<u32>(e.addr.size()), 0, id)));
            // count leaves the model alone, because this query must not clear the mark.
            EXPECT_EQ(changed != 0, dirty[id].count(key) == 1) << key;
        } else {
            walkAndCompare(id);
        }
    }
    // Compares the marks still pending when the random steps end.
    for (u32 id : kSubscribers) {
        walkAndCompare(id);
    }
}

INSTANTIATE_TEST_SUITE_P(Seeds, SubscriberModel, ::testing::Values(1u, 2u, 3u, 20240601u));

} // namespace
