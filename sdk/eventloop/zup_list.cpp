/*
 * Keeps doubly linked lists of nodes that the caller supplies, so nothing is allocated or freed
 * here. Each insert first takes the node off whatever list it is on, then linkBetween joins it to
 * its neighbours or the list's ends and raises the count. A node's list pointer tells whether it
 * is linked, so a node has to be initialised before its first insert or removal. The validators
 * change no list and report the first fault they meet.
 */
#include "eventloop/zup_list.h"

#include "platform/zup_assert.h"

namespace {

// A null neighbour makes the node that end of the list; in an empty list both are null, so it
// becomes head and tail. The node must be unlinked already, as its old links are overwritten.
void linkBetween(zup_list* list, zup_list_node* node, zup_list_node* prev, zup_list_node* next)
{
    node->list = list;
    node->prev = prev;
    node->next = next;
    if (prev)
        prev->next = node;
    else
        list->head = node;
    if (next)
        next->prev = node;
    else
        list->tail = node;
    list->count += 1;
}

} // namespace

void zup_list_init(zup_list* list)
{
    list->count = 0;
    list->head = nullptr;
    list->tail = nullptr;
}

void zup_list_node_init(zup_list_node* node, void* item)
{
    node->item = item;
    node->list = nullptr;
    node->next = nullptr;
    node->prev = nullptr;
}

void zup_list_insert_head(zup_list* list, zup_list_node* node)
{
    zup_list_remove(node);
    // The head is read after the removal: a node that was already the head would otherwise be
    // linked to itself.
    linkBetween(list, node, nullptr, list->head);
}

void zup_list_insert_tail(zup_list* list, zup_list_node* node)
{
    zup_list_remove(node);
    linkBetween(list, node, list->tail, nullptr);
}

void zup_list_insert_before(zup_list_node* anchor, zup_list_node* node)
{
    ZUP_ASSERT(anchor->list != nullptr);
    // Removing the node would take the anchor itself off the list.
    ZUP_ASSERT(anchor != node);
    zup_list* list = anchor->list;
    if (!anchor->prev) {
        zup_list_insert_head(list, node);
        return;
    }
    // Comes before anchor->prev is read. Moving B before C in A, B, C first makes A the neighbour
    // of C, and B then goes between them; read earlier, the neighbour would be B itself.
    zup_list_remove(node);
    linkBetween(list, node, anchor->prev, anchor);
}

void zup_list_insert_after(zup_list_node* anchor, zup_list_node* node)
{
    ZUP_ASSERT(anchor->list != nullptr);
    ZUP_ASSERT(anchor != node);
    zup_list* list = anchor->list;
    if (!anchor->next) {
        zup_list_insert_tail(list, node);
        return;
    }
    zup_list_remove(node);
    linkBetween(list, node, anchor, anchor->next);
}

void zup_list_remove(zup_list_node* node)
{
    zup_list* list = node->list;
    // A node on no list is left alone, which lets the inserts call this for new nodes too.
    if (!list)
        return;
    ZUP_ASSERT(list->count > 0);
    if (node->prev) {
        ZUP_ASSERT(node->prev->next == node);
        node->prev->next = node->next;
    } else {
        ZUP_ASSERT(list->head == node);
        list->head = node->next;
    }
    if (node->next) {
        ZUP_ASSERT(node->next->prev == node);
        node->next->prev = node->prev;
    } else {
        ZUP_ASSERT(list->tail == node);
        list->tail = node->prev;
    }
    list->count -= 1;
    // The links are gone after this, so a loop that removes nodes as it walks must fetch the next
    // one first.
    node->list = nullptr;
    node->next = nullptr;
    node->prev = nullptr;
}

int zup_list_node_validate(const zup_list_node* node)
{
    if (!node)
        return ZUP_LIST_NULL;
    const zup_list* list = node->list;
    if (!list)
        return ZUP_LIST_NODE_NOT_ON_LIST;
    if (node->prev && node->prev->list != list)
        return ZUP_LIST_PREV_ON_OTHER_LIST;
    // Having no predecessor and being the head must go together; either one alone is a mismatch.
    if ((!node->prev) != (list->head == node))
        return ZUP_LIST_HEAD_MISMATCH;
    if ((!node->next) != (list->tail == node))
        return ZUP_LIST_TAIL_MISMATCH;
    if (node->prev && node->prev->next != node)
        return ZUP_LIST_PREV_LINK_BROKEN;
    if (node->next && node->next->prev != node)
        return ZUP_LIST_NEXT_LINK_BROKEN;
    return ZUP_LIST_SOUND;
}

int zup_list_validate(const zup_list* list, const zup_list_node** bad_node)
{
    if (bad_node)
        *bad_node = nullptr;
    if (!list)
        return ZUP_LIST_NULL;
    if (!list->head && !list->tail)
        return ZUP_LIST_SOUND;
    if (!list->head || !list->tail)
        return ZUP_LIST_ENDS_MISMATCH;
    uint32_t walked = 0;
    for (const zup_list_node* node = list->head; node; node = node->next) {
        // A walk longer than the count has met a loop or a foreign node: stop there.
        if (walked == list->count)
            return ZUP_LIST_COUNT_MISMATCH;
        // Membership is checked here because zup_list_node_validate judges a node against its own
        // list pointer, and would find a node of another list sound.
        int result = node->list == list ? zup_list_node_validate(node) : ZUP_LIST_NODE_NOT_ON_LIST;
        if (result != ZUP_LIST_SOUND) {
            if (bad_node)
                *bad_node = node;
            return result;
        }
        ++walked;
    }
    // A walk that ends early is a fault too: two nodes under a count of 3 give a mismatch, with no
    // bad node named.
    return walked == list->count ? ZUP_LIST_SOUND : ZUP_LIST_COUNT_MISMATCH;
}
