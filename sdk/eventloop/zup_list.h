#pragma once
// The intrusive doubly linked list the SDK keeps its records in. A node is embedded in the record
// it links (item points back at that record) and is on at most one list at a time; misuse (a
// node on a list it does not belong to, a removal from an empty list) stops with an assertion.
#include <cstdint>

struct zup_list;

struct zup_list_node {
    void* item;
    zup_list* list; // NULL exactly when the node is on no list
    zup_list_node* next;
    zup_list_node* prev;
};

struct zup_list {
    uint32_t count;
    zup_list_node* head;
    zup_list_node* tail;
};

void zup_list_init(zup_list* list);
void zup_list_node_init(zup_list_node* node, void* item);

// Each takes the node off whatever list it is on first.
void zup_list_insert_head(zup_list* list, zup_list_node* node);
void zup_list_insert_tail(zup_list* list, zup_list_node* node);
// The anchor must be on a list.
void zup_list_insert_before(zup_list_node* anchor, zup_list_node* node);
void zup_list_insert_after(zup_list_node* anchor, zup_list_node* node);
// Nothing when the node is on no list.
void zup_list_remove(zup_list_node* node);

// Check results.
enum : int {
    ZUP_LIST_SOUND = 0,
    ZUP_LIST_NULL = 1,
    ZUP_LIST_ENDS_MISMATCH = 2, // exactly one of head and tail is NULL
    ZUP_LIST_NODE_NOT_ON_LIST = 3,
    ZUP_LIST_PREV_ON_OTHER_LIST = 4,
    ZUP_LIST_HEAD_MISMATCH = 5,
    ZUP_LIST_TAIL_MISMATCH = 6,
    ZUP_LIST_PREV_LINK_BROKEN = 7, // the previous node's next is not this node
    ZUP_LIST_NEXT_LINK_BROKEN = 8, // the next node's prev is not this node
    ZUP_LIST_COUNT_MISMATCH = 9,
};

int zup_list_node_validate(const zup_list_node* node);
// The first bad node goes to bad_node (NULL when sound or when the list itself is bad).
int zup_list_validate(const zup_list* list, const zup_list_node** bad_node);
