#pragma once
// The queue's link walking over offsets from the head block. Used by the notifier and the queue
// owner; every queue operation runs under the queue's task-layer semaphore (OswrapSemaphoreHold:
// a queue without one, id 0, refuses to work).
#include "SharedInterfaces/IOrderedNotify.h"

namespace OrderedNotify {
namespace detail {

const u32 kCountSize = 4; // the u32 item count in front of a table's items
const u32 kItemSize = sizeof(T_ORDERED_NOTIFY_LIST_ITEM);

class QueueLinks {
public:
    explicit QueueLinks(void* head) : head_(static_cast<u8*>(head)) {}

    s64 offsetOf(const void* item) const;
    const u8* address(s64 offset) const;

    // Puts the item at the tail; an item already queued moves there.
    void moveToTail(s64 item);
    // Takes the first item off the queue; its offset, or 0 when the queue is empty.
    s64 takeFirst();
    s64 first() const { return info().first; }

private:
    T_ORDERED_NOTIFY_INFO info() const;
    void setInfo(const T_ORDERED_NOTIFY_INFO& info);
    T_ORDERED_NOTIFY_LIST_ITEM item(s64 offset) const;
    void setItem(s64 offset, const T_ORDERED_NOTIFY_LIST_ITEM& item);

    u8* head_;
};

u32 readCount(const void* memory);
void writeCount(void* memory, u32 count);

} // namespace detail
} // namespace OrderedNotify
