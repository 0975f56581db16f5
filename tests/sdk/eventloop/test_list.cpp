/*
 * Checks a list whose nodes sit inside the items they link, each node pointing back to its item.
 * The tests build small lists through the insertion calls, read the order back as a string of item
 * values, and compare it with the stored count and the validator's result. The validation test
 * damages one field at a time and mends it before the next step, so its statements depend on their
 * order.
 */
#include "eventloop/zup_list.h"

#include <gtest/gtest.h>

namespace {

struct Item {
    int value;
    zup_list_node node;
};

class ZupList : public testing::Test {
protected:
    void SetUp() override
    {
        zup_list_init(&list_);
        zup_list_init(&other_);
        for (int i = 0; i < 4; ++i) {
            items_[i].value = i;
            zup_list_node_init(&items_[i].node, &items_[i]);
        }
    }

    std::string order(const zup_list& list) const
    {
        std::string text;
        // Walks the next links only, so a wrong prev link or tail does not show in the text; the
        // validator calls look at those.
        for (const zup_list_node* node = list.head; node; node = node->next)
            text += std::to_string(static_cast<const Item*>(node->item)->value);
        return text;
    }

    zup_list list_{};
    zup_list other_{};
    Item items_[4]{};
};

TEST_F(ZupList, InsertionsKeepLinksAndCount)
{
    zup_list_insert_tail(&list_, &items_[1].node);
    zup_list_insert_head(&list_, &items_[0].node);
    zup_list_insert_after(&items_[1].node, &items_[3].node); // after the tail
    // The list now runs 0, 1, 3, so this insertion has to mend links on both sides: 1's next and
    // 3's prev.
    zup_list_insert_before(&items_[3].node, &items_[2].node);
    EXPECT_EQ(order(list_), "0123");
    EXPECT_EQ(list_.count, 4u);
    EXPECT_EQ(zup_list_validate(&list_, nullptr), ZUP_LIST_SOUND);
    zup_list_remove(&items_[2].node);
    zup_list_remove(&items_[2].node); // on no list: nothing
    EXPECT_EQ(order(list_), "013");
    EXPECT_EQ(list_.count, 3u);
    EXPECT_EQ(items_[2].node.list, nullptr);
}

TEST_F(ZupList, InsertingMovesTheNodeOffItsOldList)
{
    zup_list_insert_tail(&list_, &items_[0].node);
    zup_list_insert_tail(&list_, &items_[1].node);
    // Item 1 is still linked in list_ here, so the insertion must unlink it first and bring the
    // old count from 2 down to 1.
    zup_list_insert_tail(&other_, &items_[1].node);
    EXPECT_EQ(order(list_), "0");
    EXPECT_EQ(order(other_), "1");
    EXPECT_EQ(list_.count, 1u);
    EXPECT_EQ(zup_list_validate(&other_, nullptr), ZUP_LIST_SOUND);
}

TEST_F(ZupList, ValidationFindsTheBrokenNode)
{
    EXPECT_EQ(zup_list_validate(nullptr, nullptr), ZUP_LIST_NULL);
    EXPECT_EQ(zup_list_validate(&list_, nullptr), ZUP_LIST_SOUND);
    list_.count = 5; // an empty list is not counted
    EXPECT_EQ(zup_list_validate(&list_, nullptr), ZUP_LIST_SOUND);
    list_.count = 0;
    zup_list_insert_tail(&list_, &items_[0].node);
    zup_list_insert_tail(&list_, &items_[1].node);
    list_.count = 3;
    EXPECT_EQ(zup_list_validate(&list_, nullptr), ZUP_LIST_COUNT_MISMATCH);
    list_.count = 2;
    const zup_list_node* bad = nullptr;
    items_[0].node.next = &items_[2].node; // 2 is on no list
    EXPECT_EQ(zup_list_validate(&list_, &bad), ZUP_LIST_NEXT_LINK_BROKEN);
    EXPECT_EQ(bad, &items_[0].node);
    items_[0].node.next = &items_[1].node;
    // A null prev is the mark of a head node, but list_.head is item 0, hence the head mismatch
    // rather than a broken link.
    items_[1].node.prev = nullptr;
    EXPECT_EQ(zup_list_node_validate(&items_[1].node), ZUP_LIST_HEAD_MISMATCH);
    items_[1].node.prev = &items_[0].node;
    EXPECT_EQ(zup_list_node_validate(&items_[3].node), ZUP_LIST_NODE_NOT_ON_LIST);
    EXPECT_EQ(zup_list_node_validate(nullptr), ZUP_LIST_NULL);
    list_.tail = nullptr;
    EXPECT_EQ(zup_list_validate(&list_, nullptr), ZUP_LIST_ENDS_MISMATCH);
    list_.tail = &items_[1].node;
    EXPECT_EQ(zup_list_validate(&list_, nullptr), ZUP_LIST_SOUND);
}

TEST_F(ZupList, RemovingFromAnEmptyCountStops)
{
    zup_list_insert_tail(&list_, &items_[0].node);
    // A zero count with a node still linked trips the check in the removal. The death test runs
    // the call in a child process, so this process goes on.
    list_.count = 0;
    EXPECT_DEATH(zup_list_remove(&items_[0].node), "zup_list_remove: .*list->count > 0");
}

} // namespace
