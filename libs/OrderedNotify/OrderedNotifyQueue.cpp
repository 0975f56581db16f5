// Link walking of the ordered notification queue.
#include "OrderedNotify/OrderedNotifyQueue.h"

#include <cstdint>
#include <cstring>

namespace OrderedNotify {
namespace detail {

// Offsets may point into other allocations than the head block: they are computed on addresses
// as integers, and every field is copied bytewise (items stand at 4-byte boundaries only).
s64 QueueLinks::offsetOf(const void* item) const
{
    // Negative when the item lies below the head block. Another process can follow an offset only
    // if its mapping keeps the same distance between the two blocks.
    return static_cast<s64>(reinterpret_cast<intptr_t>(item) - reinterpret_cast<intptr_t>(head_));
}

const u8* QueueLinks::address(s64 offset) const
{
    return reinterpret_cast<const u8*>(reinterpret_cast<intptr_t>(head_) + static_cast<intptr_t>(offset));
}

T_ORDERED_NOTIFY_INFO QueueLinks::info() const
{
    // This is a copy, so changes count only after setInfo.
    T_ORDERED_NOTIFY_INFO info;
    std::memcpy(&info, head_, sizeof info);
    return info;
}

void QueueLinks::setInfo(const T_ORDERED_NOTIFY_INFO& info)
{
    std::memcpy(head_, &info, sizeof info);
}

T_ORDERED_NOTIFY_LIST_ITEM QueueLinks::item(s64 offset) const
{
    T_ORDERED_NOTIFY_LIST_ITEM item;
    std::memcpy(&item, address(offset), sizeof item);
    return item;
}

void QueueLinks::setItem(s64 offset, const T_ORDERED_NOTIFY_LIST_ITEM& item)
{
    std::memcpy(const_cast<u8*>(address(offset)), &item, sizeof item);
}

// With A, B, C queued, moving A gives B, C, A. The cases are an empty queue, an item already last,
// one queued elsewhere and one not queued.
void QueueLinks::moveToTail(s64 x)
{
    T_ORDERED_NOTIFY_INFO queue = info();
    if (queue.first == 0) {
        queue.first = x;
        queue.last = x;
        setItem(x, T_ORDERED_NOTIFY_LIST_ITEM{0, 0});
        setInfo(queue);
        return;
    }
    // Besides saving work, this keeps out the one queued item without a successor, which the
    // unlinking below could not handle.
    if (queue.last == x) {
        return;
    }
    T_ORDERED_NOTIFY_LIST_ITEM moving = item(x);
    // An item outside the queue has both links 0, as create and takeFirst leave it.
    bool queued = queue.first == x || moving.previous != 0 || moving.next != 0;
    if (queued) {
        // Not the last item, so it has a successor.
        if (moving.previous != 0) {
            T_ORDERED_NOTIFY_LIST_ITEM before = item(moving.previous);
            before.next = moving.next;
            setItem(moving.previous, before);
        } else {
            queue.first = moving.next;
        }
        T_ORDERED_NOTIFY_LIST_ITEM after = item(moving.next);
        after.previous = moving.previous;
        setItem(moving.next, after);
    }
    // Must be read after the unlinking, which may have changed this very item. Moving B in A, B, C
    // sets C's previous to A; an earlier copy of C would write B back.
    T_ORDERED_NOTIFY_LIST_ITEM oldLast = item(queue.last);
    oldLast.next = x;
    setItem(queue.last, oldLast);
    setItem(x, T_ORDERED_NOTIFY_LIST_ITEM{queue.last, 0});
    queue.last = x;
    setInfo(queue);
}

s64 QueueLinks::takeFirst()
{
    T_ORDERED_NOTIFY_INFO queue = info();
    s64 taken = queue.first;
    if (taken == 0) {
        return 0;
    }
    T_ORDERED_NOTIFY_LIST_ITEM first = item(taken);
    queue.first = first.next;
    // The only item was taken, so both ends become 0 together; moveToTail tests first alone for
    // emptiness.
    if (first.next == 0) {
        queue.last = 0;
    } else {
        T_ORDERED_NOTIFY_LIST_ITEM successor = item(first.next);
        // The new head must not point back at the taken item, or a later move of it would write
        // into that item.
        successor.previous = 0;
        setItem(first.next, successor);
    }
    setItem(taken, T_ORDERED_NOTIFY_LIST_ITEM{0, 0}); // like an item never queued
    setInfo(queue);
    return taken;
}

u32 readCount(const void* memory)
{
    u32 count;
    std::memcpy(&count, memory, sizeof count);
    return count;
}

void writeCount(void* memory, u32 count)
{
    std::memcpy(memory, &count, sizeof count);
}

} // namespace detail
} // namespace OrderedNotify
