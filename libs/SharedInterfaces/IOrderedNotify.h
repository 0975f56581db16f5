#pragma once
// The two sides of an ordered notification queue and its shared layout. Links are byte offsets
// from the queue's head block (0 means none), so the head block and the item tables may live in
// memory that several processes map.
#include "KLIB/ktypes.h"

namespace OrderedNotify {

const u32 ORDERED_NOTIFY_NAME_SIZE = 24; // a table name: 1..23 characters, NUL-padded

// Head block (16 bytes).
struct T_ORDERED_NOTIFY_INFO {
    s64 first; // offset of the first queued item
    s64 last;  // offset of the last queued item
};

// One item of a table (16 bytes). A table's memory is a u32 item count followed by its items,
// so items stand at 4 + 16 x index and their fields are read and written bytewise.
struct T_ORDERED_NOTIFY_LIST_ITEM {
    s64 previous;
    s64 next;
};

static_assert(sizeof(T_ORDERED_NOTIFY_INFO) == 16, "head block layout");
static_assert(sizeof(T_ORDERED_NOTIFY_LIST_ITEM) == 16, "item layout");

// Writer side: queues the index of a changed item.
class ISetOrderedNotify {
public:
    virtual u32 release() = 0;         // deletes the notifier
    virtual u32 notify(u32 index) = 0; // 0, or 0x80000000
    virtual ~ISetOrderedNotify() {}
};

// Reader side: takes the oldest notice.
class IGetOrderedNotify {
public:
    // 0 with the table name and item index (the item leaves the queue); 1 when the queue is
    // empty; 0x80000000 on bad arguments or when no table holds the head item.
    virtual u32 getFirst(char name[ORDERED_NOTIFY_NAME_SIZE], u32* index) = 0;
    virtual ~IGetOrderedNotify() {}
};

} // namespace OrderedNotify
