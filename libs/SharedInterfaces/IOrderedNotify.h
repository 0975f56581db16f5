#pragma once
// The two sides of an ordered notification queue and its shared layout. Links are byte offsets
// from the queue's head block (0 means none), so the head block and the item tables may live in
// memory that several processes map.
#include "KLIB/klib_status.h"
#include "KLIB/ktypes.h"

namespace OrderedNotify {

const u32 ORDERED_NOTIFY_NAME_SIZE = 24; // a table name: 1..23 characters, NUL-padded

// Results: KLIB_OK, ORDERED_NOTIFY_EMPTY (the reader found no notice) or KLIB_E_FAIL.
const u32 ORDERED_NOTIFY_EMPTY = 1;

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
    virtual u32 release() = 0;                       // deletes the notifier; KLIB_OK
    [[nodiscard]] virtual u32 notify(u32 index) = 0; // KLIB_OK, or KLIB_E_FAIL
    virtual ~ISetOrderedNotify() {}
};

// Reader side: takes the oldest notice.
class IGetOrderedNotify {
public:
    // KLIB_OK with the table name and item index (the item leaves the queue); ORDERED_NOTIFY_EMPTY
    // when the queue is empty; KLIB_E_FAIL on bad arguments or when no table holds the head item.
    [[nodiscard]] virtual u32 getFirst(char name[ORDERED_NOTIFY_NAME_SIZE], u32* index) = 0;
    virtual ~IGetOrderedNotify() {}
};

} // namespace OrderedNotify
