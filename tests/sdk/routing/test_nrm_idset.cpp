// Id sets: membership at the edges, runs, ranges, loading from bytes and combining.
#include "routing/model/nrm_idset.h"
#include "RowNames.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

namespace {

// An owning set holding the given ids.
struct Set {
    // Allocates room for ids 1 to max and adds the given ones. An id outside that range is dropped
    // silently, because the result of the add is not looked at here.
    explicit Set(uint16_t max, std::initializer_list<uint16_t> ids = {})
    {
        nrm_idset_initialise_with_max(&set, max);
        for (uint16_t id : ids)
            nrm_idset_add(&set, id);
    }
    ~Set() { nrm_idset_free(&set); }
    // A copy would share the bytes, and both destructors would free them.
    Set(const Set&) = delete;
    Set& operator=(const Set&) = delete;
    std::vector<uint16_t> ids() const
    {
        std::vector<uint16_t> out;
        // The search returns the next id above the one given, or 0 at the end. Since 0 is not a
        // valid id, it serves both as the starting point and as the stop.
        for (uint16_t id = nrm_idset_get_next_in_set(&set, 0); id; id = nrm_idset_get_next_in_set(&set, id))
            out.push_back(id);
        return out;
    }
    nrm_idset set{};
};

struct MembershipCase {
    const char* what;
    uint16_t id;
    int added;
};

void PrintTo(const MembershipCase& row, std::ostream* out)
{
    *out << row.what;
}

class IdSetMembership : public ::testing::TestWithParam<MembershipCase> {};

// The set starts with id 5, so the count is 1 and rises to 2 when the add succeeds. Adding answers
// 1 for a new id and 0 for one that is refused or already there.
TEST_P(IdSetMembership, AddAnswersAndCountsOnce)
{
    Set s(12, {5});
    EXPECT_EQ(GetParam().added, nrm_idset_add(&s.set, GetParam().id)) << GetParam().what;
    EXPECT_EQ(GetParam().added ? 2 : 1, nrm_idset_count(&s.set));
    // Id 5 is present although its add answers 0, so that row is compared with 0 directly instead
    // of asking the set.
    EXPECT_EQ(GetParam().added, GetParam().id != 5 ? nrm_idset_contains(&s.set, GetParam().id) : 0);
}

INSTANTIATE_TEST_SUITE_P(Edges, IdSetMembership,
                         ::testing::Values(MembershipCase{"id 0", 0, 0}, MembershipCase{"max_id", 12, 1},
                                           MembershipCase{"max_id + 1", 13, 0}, MembershipCase{"first", 1, 1},
                                           MembershipCase{"already present", 5, 0}));

TEST(IdSet, AddTwiceThenRemoveTwice)
{
    Set s(16);
    EXPECT_EQ(1, nrm_idset_add(&s.set, 9));
    EXPECT_EQ(0, nrm_idset_add(&s.set, 9));
    EXPECT_EQ(1, nrm_idset_count(&s.set));
    EXPECT_EQ(1, nrm_idset_remove(&s.set, 9));
    EXPECT_EQ(0, nrm_idset_remove(&s.set, 9));
    EXPECT_EQ(0, nrm_idset_remove(&s.set, 0));
    EXPECT_EQ(0, nrm_idset_count(&s.set));
}

TEST(IdSet, RunsAreWalkedInOrder)
{
    Set s(16, {1, 2, 3, 7, 9, 10});
    std::vector<std::pair<uint16_t, uint16_t>> runs;
    uint16_t from = 0, to = 0;
    // Each call looks for the next run after from, so from moves to the end of the run just found.
    // The steps here are 0 to the run 1-3, 3 to 7-7, 7 to 9-10, and from 10 the call answers 0.
    while (nrm_idset_get_next_range(&s.set, &from, &to)) {
        runs.emplace_back(from, to);
        from = to;
    }
    EXPECT_EQ((std::vector<std::pair<uint16_t, uint16_t>>{{1, 3}, {7, 7}, {9, 10}}), runs);
    EXPECT_EQ(3, nrm_idset_get_range_end(&s.set, 1));
    // The id asked about need not be in the set; what counts is how far the ids after it are
    // present without a gap. From 4 nothing follows, so the answer is 4 itself, while from 8 it
    // runs on through 9 to 10.
    EXPECT_EQ(4, nrm_idset_get_range_end(&s.set, 4));
    EXPECT_EQ(10, nrm_idset_get_range_end(&s.set, 8));
}

TEST(IdSet, RangeEndStopsAtMaxId)
{
    Set s(12);
    // The range reaches to 20 but the set ends at 12, so the part above is cut off without an
    // error.
    nrm_idset_add_range(&s.set, 10, 20);
    EXPECT_EQ(12, nrm_idset_get_range_end(&s.set, 10));
    EXPECT_EQ((std::vector<uint16_t>{10, 11, 12}), s.ids());
}

TEST(IdSet, RangeFromZeroStartsAtOne)
{
    Set s(16);
    EXPECT_EQ(5, nrm_idset_add_range(&s.set, 0, 5));
    EXPECT_EQ((std::vector<uint16_t>{1, 2, 3, 4, 5}), s.ids());
    // The result is the count left afterwards, not the number removed: ids 1 and 2 go, and 3, 4
    // and 5 remain.
    EXPECT_EQ(3, nrm_idset_remove_range(&s.set, 0, 2));
}

// Bytes to load, the number of bytes the set has no room for, and the ids expected afterwards.
struct ArrayCase {
    std::vector<uint8_t> input;
    uint32_t unused;
    std::vector<uint16_t> ids;
};

void PrintTo(const ArrayCase& row, std::ostream* out)
{
    *out << testsupport::rowList(row.input) << " unused " << row.unused;
}

class IdSetFromArray : public ::testing::TestWithParam<ArrayCase> {};

TEST_P(IdSetFromArray, LoadsBitsUpToMaxId)
{
    // Id 4 is there beforehand to show that loading replaces the contents: the input 0x01 leaves
    // just id 1, and an empty input leaves nothing.
    Set s(12, {4});
    const ArrayCase& c = GetParam();
    EXPECT_EQ(c.unused, nrm_idset_from_array(&s.set, c.input.data(), static_cast<uint32_t>(c.input.size())));
    EXPECT_EQ(c.ids, s.ids());
    EXPECT_EQ(c.ids.size(), nrm_idset_count(&s.set));
}

// Bit b of byte n is id 8n + b + 1. A maximum of 12 needs two bytes, so a third byte is reported
// as unused, and the upper four bits of the second are dropped. In 0x00, 0x18 the bits stand for
// ids 12 and 13, of which 12 stays.
INSTANTIATE_TEST_SUITE_P(Inputs, IdSetFromArray,
                         ::testing::Values(ArrayCase{{0xFF, 0xFF}, 0, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}},
                                           ArrayCase{{0xFF, 0xFF, 0xFF}, 1, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}},
                                           ArrayCase{{0x01}, 0, {1}}, ArrayCase{{}, 0, {}},
                                           ArrayCase{{0x00, 0x18}, 0, {12}}));

TEST(IdSet, NthElement)
{
    Set s(16, {2, 5, 11});
    EXPECT_EQ(2, nrm_idset_get_nth_element(&s.set, 0));
    EXPECT_EQ(11, nrm_idset_get_nth_element(&s.set, 2));
    // Positions count from 0, so the count itself is the first one past the end and gives 0, which
    // no id can be.
    EXPECT_EQ(0, nrm_idset_get_nth_element(&s.set, nrm_idset_count(&s.set)));
}

// A combining function and the ids it should leave in its first argument; the second is const and
// stays as it was.
struct CombineCase {
    const char* what;
    uint16_t (*combine)(nrm_idset*, const nrm_idset*);
    std::vector<uint16_t> result;
};

void PrintTo(const CombineCase& row, std::ostream* out)
{
    *out << row.what;
}

class IdSetCombine : public ::testing::TestWithParam<CombineCase> {};

TEST_P(IdSetCombine, EqualLengths)
{
    Set a(16, {1, 2, 9});
    Set b(16, {2, 3, 16});
    // The combining functions return the new count of the first set. A null on either side gives
    // 0.
    EXPECT_EQ(GetParam().result.size(), GetParam().combine(&a.set, &b.set)) << GetParam().what;
    EXPECT_EQ(GetParam().result, a.ids());
    EXPECT_EQ(0, GetParam().combine(nullptr, &b.set));
    EXPECT_EQ(0, GetParam().combine(&a.set, nullptr));
}

INSTANTIATE_TEST_SUITE_P(Operations, IdSetCombine,
                         ::testing::Values(CombineCase{"union", nrm_idset_add_idset, {1, 2, 3, 9, 16}},
                                           CombineCase{"intersection", nrm_idset_mask_idset, {2}},
                                           CombineCase{"difference", nrm_idset_exclude_idset, {1, 9}}));

// Sets of unequal length: the count always agrees with the bits.
TEST(IdSet, CombiningWithAShorterSetKeepsTheCountTrue)
{
    Set a(24, {1, 20});
    Set b(8, {1, 3});
    EXPECT_EQ(3, nrm_idset_add_idset(&a.set, &b.set));
    EXPECT_EQ((std::vector<uint16_t>{1, 3, 20}), a.ids());
    // Id 20 lies beyond the single byte of the shorter set. It counts as absent there, so the
    // intersection has to clear it and lower the count from 3 to 2.
    EXPECT_EQ(2, nrm_idset_mask_idset(&a.set, &b.set));
    EXPECT_EQ((std::vector<uint16_t>{1, 3}), a.ids());
}

TEST(IdSet, EqualityAndCopy)
{
    Set a(16, {1, 7});
    Set b(16, {1});
    EXPECT_EQ(0, nrm_idset_equals(&a.set, &b.set));
    EXPECT_EQ(1, nrm_idset_copy(&b.set, &a.set));
    EXPECT_EQ(1, nrm_idset_equals(&a.set, &b.set));
    // The count is stored next to the bits, so a copy has to bring both across.
    EXPECT_EQ(2, nrm_idset_count(&b.set));
}

TEST(IdSet, OverForeignStorageAndWithoutBytes)
{
    uint8_t storage[2] = {0xAA, 0xAA};
    nrm_idset set{};
    // The two bytes belong to the test, so nrm_idset_free is not called. Initialising clears the
    // old 0xAA pattern, and two bytes give ids 1 to 16, with 16 as the top bit of the second byte.
    nrm_idset_initialise(&set, 2, storage);
    EXPECT_EQ(16, set.max_id);
    EXPECT_EQ(0, storage[0]);
    EXPECT_EQ(1, nrm_idset_add(&set, 16));
    EXPECT_EQ(0x80, storage[1]);

    nrm_idset empty{};
    // With no bytes the maximum is 0, so adding and searching stop at the bounds and do not follow
    // the null pointer.
    nrm_idset_initialise(&empty, 0, nullptr);
    EXPECT_EQ(0, empty.max_id);
    EXPECT_EQ(0, nrm_idset_add(&empty, 1));
    EXPECT_EQ(0, nrm_idset_get_next_in_set(&empty, 0));
}

TEST(IdSet, BitCount)
{
    EXPECT_EQ(0u, zup_uint32_count(0));
    EXPECT_EQ(32u, zup_uint32_count(0xFFFFFFFFu));
    // The set bits are 31, 8 and 0, so the highest bit and more than one byte take part.
    EXPECT_EQ(3u, zup_uint32_count(0x80000101u));
}

} // namespace
