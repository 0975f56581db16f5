// Poll events: called once in every pass; their time-outs and periods only bound the pass's wait.
#include "eventloop/zup_event_loop_private.h"

#include "platform/zup_assert.h"
#include "socket/zup_clock.h"

#include <new>

namespace {

// The cast holds because zup_event_loop_poll_add stores the event itself as the item of its
// embedded node.
zup_poll_event* eventOf(zup_list_node* node)
{
    return static_cast<zup_poll_event*>(node->item);
}

} // namespace

zup_error_t zup_poll_set_new(zup_poll_set** set)
{
    auto* made = new (std::nothrow) zup_poll_set{};
    if (!made)
        return ZUP_ERR_NOMEMORY;
    zup_list_init(&made->list);
    *set = made;
    return ZUP_ERR_SUCCESS;
}

void zup_poll_set_delete(zup_poll_set* set)
{
    if (!set)
        return;
    // The head is read again on each turn, since removing an event makes the next one the head.
    while (set->list.head) {
        zup_poll_event* event = eventOf(set->list.head);
        zup_list_remove(&event->list);
        delete event;
    }
    delete set;
}

// Works in two walks: the first calls the events, the second frees those removed meanwhile and
// makes the rest ACTIVE. While processing is set, add and remove only mark statuses, so a callback
// may remove itself or another event without breaking the walk.
zup_error_t zup_poll_set_process(zup_poll_set* set, uint32_t* called)
{
    set->processing = 1;
    uint32_t count = 0;
    zup_list_node* next = nullptr;
    for (zup_list_node* node = set->list.head; node; node = next) {
        next = node->next;
        zup_poll_event* event = eventOf(node);
        // Skips events an earlier callback of this pass removed, and events added during the pass,
        // which get their first call in the next one.
        if (event->status != ZUP_EVENT_STATUS_ACTIVE)
            continue;
        // Both fields change before the call so that the callback has the last word: a removal
        // overwrites FIRED with REMOVED, and a new time-out set in the callback survives.
        event->status = ZUP_EVENT_STATUS_FIRED;
        event->timeout = ZUP_UTIME_ZERO;
        event->fn(0, event);
        ++count;
    }
    // No callback runs after this point, so the second walk can unlink and free directly.
    set->processing = 0;
    for (zup_list_node* node = set->list.head; node; node = next) {
        next = node->next;
        zup_poll_event* event = eventOf(node);
        if (event->status == ZUP_EVENT_STATUS_REMOVED) {
            zup_list_remove(node);
            delete event;
        } else {
            // Covers events that were called (FIRED) and those added during the pass (ADDED).
            event->status = ZUP_EVENT_STATUS_ACTIVE;
        }
    }
    if (called)
        *called = count;
    return ZUP_ERR_SUCCESS;
}

// Lowers *wait_limit, an absolute time, to the earliest poll time-out and never raises it. With
// the clock at 100 s, a period of 5 s and a limit of 110 s, the event's time-out becomes 105 s and
// so does the limit.
void zup_poll_set_lower_deadline(zup_poll_set* set, zup_utime* wait_limit)
{
    zup_utime now{};
    zup_clock_get(&now);
    for (zup_list_node* node = set->list.head; node; node = node->next) {
        zup_poll_event* event = eventOf(node);
        // A period starts counting only when no time-out is pending. The result is stored, so
        // later calls before the next pass keep the same deadline instead of pushing it back.
        if (event->timeout.tv_sec == 0 && zup_utime_nonzero(&event->period)) {
            event->timeout = now;
            zup_utime_add(&event->timeout, &event->period);
        }
        if (event->timeout.tv_sec > 0 && zup_utime_compare(&event->timeout, wait_limit) < 0)
            *wait_limit = event->timeout;
    }
}

void zup_poll_set_validate(const zup_poll_set* set)
{
    ZUP_ASSERT(zup_list_validate(&set->list, nullptr) == ZUP_LIST_SOUND);
    for (const zup_list_node* node = set->list.head; node; node = node->next) {
        const auto* event = static_cast<const zup_poll_event*>(node->item);
        ZUP_ASSERT(event != nullptr);
        ZUP_ASSERT(&event->list == node);
        ZUP_ASSERT(event->parent == set);
        // During a pass the statuses are in flux, so they are checked only between passes.
        if (!set->processing)
            ZUP_ASSERT(event->status == ZUP_EVENT_STATUS_ACTIVE);
    }
}

zup_error_t zup_event_loop_poll_add(zup_event_loop* loop, zup_poll_event_fn fn, void* context, zup_poll_event** event)
{
    if (!loop || !loop->polls || !fn || !event)
        return ZUP_ERR_INVALIDPARAMETER;
    auto* made = new (std::nothrow) zup_poll_event{};
    if (!made)
        return ZUP_ERR_NOMEMORY;
    made->parent = loop->polls;
    made->fn = fn;
    made->user = context;
    // An event added by a callback must not look ACTIVE, or the walk in progress could reach it at
    // the tail and call it in the same pass.
    made->status = loop->polls->processing ? ZUP_EVENT_STATUS_ADDED : ZUP_EVENT_STATUS_ACTIVE;
    zup_list_node_init(&made->list, made);
    zup_list_insert_tail(&loop->polls->list, &made->list);
    *event = made;
    return ZUP_ERR_SUCCESS;
}

zup_error_t zup_poll_event_remove(zup_poll_event* event)
{
    if (!event)
        return ZUP_ERR_INVALIDPARAMETER;
    // The walk may still hold this node, so the event is only marked and the second walk frees it.
    // Outside a pass the pointer is dead once this returns.
    if (event->parent->processing) {
        event->status = ZUP_EVENT_STATUS_REMOVED;
        return ZUP_ERR_SUCCESS;
    }
    zup_list_remove(&event->list);
    delete event;
    return ZUP_ERR_SUCCESS;
}

void* zup_poll_event_user(const zup_poll_event* event)
{
    return event ? event->user : nullptr;
}

void zup_poll_event_set_user(zup_poll_event* event, void* context)
{
    if (event)
        event->user = context;
}

// The pointer leads into the event, so it follows later changes and must not outlive the event.
const zup_utime* zup_poll_event_timeout(const zup_poll_event* event)
{
    return event && event->timeout.tv_sec != 0 ? &event->timeout : nullptr;
}

zup_error_t zup_poll_event_set_timeout(zup_poll_event* event, const zup_utime* at)
{
    if (!event)
        return ZUP_ERR_INVALIDPARAMETER;
    event->timeout = at ? *at : ZUP_UTIME_ZERO;
    zup_utime_normalise(&event->timeout);
    return ZUP_ERR_SUCCESS;
}

zup_error_t zup_poll_event_set_delay(zup_poll_event* event, const zup_utime* delay)
{
    if (!event)
        return ZUP_ERR_INVALIDPARAMETER;
    if (!delay) {
        event->timeout = ZUP_UTIME_ZERO;
        return ZUP_ERR_SUCCESS;
    }
    if (delay->tv_sec < 0)
        return ZUP_ERR_INVALIDPARAMETER;
    zup_utime step = *delay;
    zup_utime_normalise(&step);
    zup_clock_get(&event->timeout);
    zup_utime_add(&event->timeout, &step);
    return ZUP_ERR_SUCCESS;
}

// A pending time-out is left as it is; a new period counts from the first deadline calculation
// after that time-out is cleared. A negative period is refused, but it also clears the old one.
zup_error_t zup_poll_event_set_period(zup_poll_event* event, const zup_utime* period)
{
    if (!event)
        return ZUP_ERR_INVALIDPARAMETER;
    if (!period) {
        event->period = ZUP_UTIME_ZERO;
        return ZUP_ERR_SUCCESS;
    }
    if (period->tv_sec < 0) {
        event->period = ZUP_UTIME_ZERO;
        return ZUP_ERR_INVALIDPARAMETER;
    }
    event->period = *period;
    zup_utime_normalise(&event->period);
    return ZUP_ERR_SUCCESS;
}
