// Heap blocks of a root's areas, which the tree and the subscriber lists refer to only by
// offsets: a leak check while the root is in use finds nothing lost, and blocks outlive the
// wrapper that made them.
#include <memory>

#include <gtest/gtest.h>

#include "MmsTestRoot.h"

#if defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(leak_sanitizer)
#define MMS_TEST_HAS_LEAK_CHECK 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define MMS_TEST_HAS_LEAK_CHECK 1
#endif
#ifdef MMS_TEST_HAS_LEAK_CHECK
#include <sanitizer/lsan_interface.h>
#endif

using namespace MMS;
using namespace mmstest;

namespace {

// A program that checks for leaks while a document holds its memory (a fuzzer does after any
// input that leaves memory allocated) saw every child list and subscriber record as lost.
TEST(HeapReach, RootInUseHasNothingLost)
{
#ifndef MMS_TEST_HAS_LEAK_CHECK
    GTEST_SKIP() << "needs LeakSanitizer";
#else
    // Nodes in a pool, as the definition reader builds them.
    TestRoot t("Fn", 3, 3);
    ASSERT_EQ(t.status, 0u);
    u32 a = 0, b = 0;
    ASSERT_EQ(t.addCollection({}, "A", 2, &a), 0u);
    ASSERT_EQ(t.addPrm({a}, PrmSpec("X", MMS_TYPE_INT8, 2)), 0u);
    ASSERT_EQ(t.addCollection({a}, "B", 3, &b), 0u);
    ASSERT_EQ(t.addPrm({a, b}, PrmSpec("Y", MMS_TYPE_UINT16)), 0u);
    ASSERT_EQ(t.root->finishBuild(0), 0u);
    ASSERT_EQ(t.root->subscribe(0, 1, 1), 0u);
    ASSERT_EQ(t.root->subscribe(0, 2, 3), 0u);
    EXPECT_EQ(__lsan_do_recoverable_leak_check(), 0);
#endif
}

// A joined root frees records another wrapper made, and a root may go after its wrapper: a
// block unlinks from whatever ring it is on (a fault here is a use after free under ASan).
TEST(HeapReach, BlocksOutliveTheirWrapper)
{
    auto first = std::make_unique<SharedMemWrapper>(nullptr);
    SharedMemWrapper second(nullptr);
    void* a = first->malloc(8);
    void* b = first->malloc(24);
    void* c = second.malloc(16);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    ASSERT_NE(c, nullptr);
    first.reset();
    EXPECT_EQ(second.free(b), 0u);
    EXPECT_EQ(second.free(a), 0u);
    void* grown = second.realloc(c, 16, 32);
    ASSERT_NE(grown, nullptr);
    EXPECT_EQ(second.free(grown), 0u);
    EXPECT_EQ(second.malloc(0), nullptr);
}

} // namespace
