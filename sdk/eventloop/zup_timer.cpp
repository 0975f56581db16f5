// Timers: a list sorted by firing time, and the timer phase of a pass.
#include "eventloop/zup_event_loop_private.h"

#include "platform/zup_assert.h"
#include "socket/zup_clock.h"

#include <cstring>
#include <initializer_list>
#include <new>

namespace {

// Holds for nodes set up by makeEvent, which stores the event as its own node's item.
zup_timer_event* eventOf(zup_list_node* node)
{
    return static_cast<zup_timer_event*>(node->item);
}

// Static events outlive their firing: they move to the stopped list and can be armed again, while
// other one-shot events are freed after their call.
bool isStatic(const zup_timer_event* event)
{
    return (event->flags & ZUP_TIMER_EVENT_FLAG_STATIC_ALLOC) != 0;
}

bool isPositive(const zup_utime* t)
{
    return t->tv_sec > 0 || (t->tv_sec == 0 && t->tv_usec > 0);
}

// Walks back from the latest event, so events added in time order cost one comparison; equal
// times keep the order they were scheduled in.
void insertSorted(zup_timer_set* set, zup_timer_event* event)
{
    for (zup_list_node* node = set->list.tail; node; node = node->prev) {
        // With 10, 20, 20 in the list, a new 20 goes after the second 20 and a new 15 after the
        // 10.
        if (zup_utime_compare(&eventOf(node)->time, &event->time) <= 0) {
            zup_list_insert_after(node, &event->list);
            return;
        }
    }
    // Reached when the list is empty or the event is earlier than all the others.
    zup_list_insert_head(&set->list, &event->list);
}

// (at, or now) plus delay, normalised.
void firingTime(const zup_utime* at, const zup_utime* delay, zup_utime* time)
{
    // With no at, a clock of 100.25 s and a delay of 1.5 s give 101.75 s; with at 200 s and a
    // delay of 3 s the result is 203 s. Both inputs are const, so copies are normalised.
    if (at) {
        *time = *at;
        zup_utime_normalise(time);
    } else {
        zup_clock_get(time);
    }
    if (delay) {
        zup_utime step = *delay;
        zup_utime_normalise(&step);
        zup_utime_add(time, &step);
    }
}

// Puts an event whose time changed where it belongs: at once outside the timer phase, at the end
// of the phase inside it.
bool isScheduled(const zup_timer_event* event)
{
    // True on the sorted list and on the delayed list of a running timer phase; false on the
    // stopped list and for an event on no list.
    return event->list.list && event->list.list != &event->parent->stopped;
}

// The insertion takes the event off its present list first, so this works from the schedule, the
// delayed list or no list.
void keepStopped(zup_timer_event* event)
{
    zup_list_insert_tail(&event->parent->stopped, &event->list);
}

// Expects the new time to be stored already. Inside the timer phase a scheduled event stays where
// it is, so the walk is not disturbed, and UPDATED tells the end of the phase to sort it in again.
// A stopped event joins the delayed list for the same treatment.
void reschedule(zup_timer_event* event)
{
    zup_timer_set* set = event->parent;
    if (set->processing) {
        if (!isScheduled(event))
            zup_list_insert_tail(set->processing, &event->list);
        event->status = ZUP_EVENT_STATUS_UPDATED;
        return;
    }
    // The event must be off the list before sorting, or insertSorted could pick the event itself
    // as the node to insert after.
    zup_list_remove(&event->list);
    event->status = ZUP_EVENT_STATUS_ACTIVE;
    insertSorted(set, event);
}

// The new event is STOPPED and has no time yet. A static one goes on the stopped list, where
// zup_timer_set_delete can find it; any other is on no list until scheduleNew places it.
zup_error_t makeEvent(zup_event_loop* loop, zup_timer_event_fn fn, void* context, uint32_t flags,
                      zup_timer_event** made)
{
    auto* event = new (std::nothrow) zup_timer_event{};
    if (!event)
        return ZUP_ERR_NOMEMORY;
    event->parent = loop->timers;
    event->fn = fn;
    event->user = context;
    event->flags = flags;
    event->status = ZUP_EVENT_STATUS_STOPPED;
    zup_list_node_init(&event->list, event);
    if (flags & ZUP_TIMER_EVENT_FLAG_STATIC_ALLOC)
        keepStopped(event);
    *made = event;
    return ZUP_ERR_SUCCESS;
}

// A new loop-owned event: straight into the schedule, or (inside the timer phase) added at its end.
void scheduleNew(zup_timer_event* event)
{
    zup_timer_set* set = event->parent;
    // Keeping the new event off the sorted list means a callback that adds a timer already due
    // does not get it fired in the same phase, which could otherwise go on without end.
    if (set->processing) {
        event->status = ZUP_EVENT_STATUS_ADDED;
        zup_list_insert_tail(set->processing, &event->list);
    } else {
        event->status = ZUP_EVENT_STATUS_ACTIVE;
        insertSorted(set, event);
    }
}

bool canAdd(const zup_event_loop* loop, zup_timer_event_fn fn, zup_timer_event** event)
{
    return loop && loop->timers && fn && event;
}

} // namespace

zup_error_t zup_timer_set_new(zup_timer_set** set)
{
    auto* made = new (std::nothrow) zup_timer_set{};
    if (!made)
        return ZUP_ERR_NOMEMORY;
    zup_list_init(&made->list);
    zup_list_init(&made->stopped);
    made->processing = nullptr;
    *set = made;
    return ZUP_ERR_SUCCESS;
}

// Frees static events too, stopped or armed, so handles the caller still holds are dead
// afterwards.
void zup_timer_set_delete(zup_timer_set* set)
{
    if (!set)
        return;
    for (zup_list* list : {&set->list, &set->stopped}) {
        while (list->head) {
            zup_timer_event* event = eventOf(list->head);
            zup_list_remove(&event->list);
            delete event;
        }
    }
    delete set;
}

// The list is sorted, so the head is the earliest. The pointer leads into that event and is good
// only while the event exists.
const zup_utime* zup_timer_set_earliest(const zup_timer_set* set)
{
    return set->list.head ? &eventOf(set->list.head)->time : nullptr;
}

// Runs in three steps: fire what is due, clear changed events off the schedule, then sort the
// survivors back in. Callbacks may add, re-arm, stop or remove timers throughout, because
// set->processing makes those calls leave the sorted list's links alone.
zup_error_t zup_timer_set_process(zup_timer_set* set, const zup_utime* pass_time, uint32_t* fired)
{
    zup_list delayed_timers;
    zup_list_init(&delayed_timers);
    // Points at a local list, so it must be cleared before returning.
    set->processing = &delayed_timers;
    uint32_t count = 0;

    zup_list_node* next = nullptr;
    for (zup_list_node* node = set->list.head; node; node = next) {
        next = node->next;
        zup_timer_event* event = eventOf(node);
        // A callback has already changed this event in this phase. Its time may be new and out of
        // order, so it must not reach the comparison below, which could end the walk too early.
        if (event->status != ZUP_EVENT_STATUS_ACTIVE)
            continue;
        // Events due exactly at the pass time fire; the first later one ends the walk because the
        // list is sorted.
        if (zup_utime_compare(&event->time, pass_time) > 0)
            break;
        if (zup_utime_nonzero(&event->interval)) {
            // FIRED serves as a mark: if it is still there after the call, the callback neither
            // re-armed, stopped nor removed the event.
            event->status = ZUP_EVENT_STATUS_FIRED;
            event->fn(0, event);
            // Left alone, it comes back one interval after this pass (no catching up); re-armed
            // in its callback, it keeps the time the re-arm gave it.
            if (event->status == ZUP_EVENT_STATUS_FIRED) {
                // A timer due at 100 s with an interval of 10 s, served by a pass at 135 s, is
                // called once and comes back at 145 s.
                event->time = *pass_time;
                zup_utime_add(&event->time, &event->interval);
            }
        } else {
            // The outcome is set before the call so that the callback can change it: re-arming
            // turns it into UPDATED, and the event is kept and scheduled again. Without that, a
            // static event stops and any other is freed.
            event->status = isStatic(event) ? ZUP_EVENT_STATUS_STOPPED : ZUP_EVENT_STATUS_REMOVED;
            event->fn(0, event);
        }
        ++count;
    }

    // Covers the whole list, not just the due part, since a callback can change events that lie
    // further on.
    for (zup_list_node* node = set->list.head; node; node = next) {
        next = node->next;
        zup_timer_event* event = eventOf(node);
        switch (event->status) {
        case ZUP_EVENT_STATUS_ACTIVE:
            break;
        case ZUP_EVENT_STATUS_STOPPED:
            keepStopped(event);
            break;
        case ZUP_EVENT_STATUS_REMOVED:
            zup_list_remove(node);
            delete event;
            break;
        default:
            // FIRED and UPDATED events have new times. They leave the schedule before any is
            // sorted in, so insertSorted only ever compares against events in proper order.
            zup_list_insert_tail(&delayed_timers, node);
            break;
        }
    }

    zup_error_t result = ZUP_ERR_SUCCESS;
    while (delayed_timers.head) {
        zup_list_node* node = delayed_timers.head;
        zup_timer_event* event = eventOf(node);
        zup_list_remove(node);
        // A callback may have added or armed this event and another call stopped it before the
        // phase ended; the removal case below arises the same way.
        if (event->status == ZUP_EVENT_STATUS_STOPPED) {
            keepStopped(event);
            continue;
        }
        if (event->status == ZUP_EVENT_STATUS_REMOVED) {
            delete event;
            continue;
        }
        // Whatever puts an event on the delayed list gives it another status, so ACTIVE here means
        // the bookkeeping is broken.
        if (event->status == ZUP_EVENT_STATUS_ACTIVE)
            result = ZUP_ERR_INVALIDSTATE;
        ZUP_ASSERT(event->status != ZUP_EVENT_STATUS_ACTIVE);
        event->status = ZUP_EVENT_STATUS_ACTIVE;
        insertSorted(set, event);
    }
    set->processing = nullptr;
    if (fired)
        *fired = count;
    return result;
}

void zup_timer_set_validate(const zup_timer_set* set)
{
    ZUP_ASSERT(zup_list_validate(&set->list, nullptr) == ZUP_LIST_SOUND);
    for (const zup_list_node* node = set->list.head; node; node = node->next) {
        const auto* event = static_cast<const zup_timer_event*>(node->item);
        ZUP_ASSERT(event != nullptr);
        ZUP_ASSERT(&event->list == node);
        ZUP_ASSERT(event->parent == set);
        // Order and status hold only between phases; during one, callbacks leave changed times and
        // marks in the list.
        if (!set->processing) {
            ZUP_ASSERT(event->status == ZUP_EVENT_STATUS_ACTIVE);
            if (node->next)
                ZUP_ASSERT(zup_utime_compare(&event->time, &eventOf(node->next)->time) <= 0);
        }
    }
    if (set->processing) {
        for (const zup_list_node* node = set->processing->head; node; node = node->next)
            ZUP_ASSERT(static_cast<const zup_timer_event*>(node->item)->status != ZUP_EVENT_STATUS_ACTIVE);
    }
}

zup_error_t zup_event_loop_timer_add_single(zup_event_loop* loop, zup_timer_event_fn fn, const zup_utime* at,
                                            const zup_utime* delay, void* context, zup_timer_event** event)
{
    // Either time will do, and with both the delay counts from at.
    if (!canAdd(loop, fn, event) || (!at && !delay))
        return ZUP_ERR_INVALIDPARAMETER;
    zup_timer_event* made = nullptr;
    const zup_error_t result = makeEvent(loop, fn, context, 0, &made);
    if (result != ZUP_ERR_SUCCESS)
        return result;
    firingTime(at, delay, &made->time);
    scheduleNew(made);
    *event = made;
    return ZUP_ERR_SUCCESS;
}

zup_error_t zup_event_loop_timer_add_recurring(zup_event_loop* loop, zup_timer_event_fn fn, const zup_utime* first,
                                               const zup_utime* interval, void* context, zup_timer_event** event)
{
    if (!canAdd(loop, fn, event) || !interval)
        return ZUP_ERR_INVALIDPARAMETER;
    zup_utime step = *interval;
    zup_utime_normalise(&step);
    // Checked after normalising, so 0 s and 1500000 us counts as 1.5 s. Zero is refused because a
    // zero interval is what marks a one-shot timer.
    if (!isPositive(&step))
        return ZUP_ERR_INVALIDPARAMETER;
    zup_timer_event* made = nullptr;
    const zup_error_t result = makeEvent(loop, fn, context, 0, &made);
    if (result != ZUP_ERR_SUCCESS)
        return result;
    made->interval = step;
    // Without a first time, the first call comes one interval from now; with one, the interval
    // only matters after that call.
    firingTime(first, first ? nullptr : &step, &made->time);
    scheduleNew(made);
    *event = made;
    return ZUP_ERR_SUCCESS;
}

zup_error_t zup_event_loop_timer_alloc(zup_event_loop* loop, zup_timer_event_fn fn, void* context,
                                       zup_timer_event** event)
{
    if (!canAdd(loop, fn, event))
        return ZUP_ERR_INVALIDPARAMETER;
    // The event starts out stopped and never fires until it is given a time by an update or by
    // zup_timer_event_arm_at.
    return makeEvent(loop, fn, context, ZUP_TIMER_EVENT_FLAG_STATIC_ALLOC, event);
}

zup_error_t zup_timer_event_update_single(zup_timer_event* event, const zup_utime* at, const zup_utime* delay)
{
    if (!event || (!at && !delay))
        return ZUP_ERR_INVALIDPARAMETER;
    firingTime(at, delay, &event->time);
    // Turns a recurring timer into a one-shot one. It must happen before the event can fire again,
    // as the interval decides how firing is handled.
    event->interval = ZUP_UTIME_ZERO;
    reschedule(event);
    return ZUP_ERR_SUCCESS;
}

zup_error_t zup_timer_event_update_recurring(zup_timer_event* event, const zup_utime* first, const zup_utime* interval)
{
    if (!event || !interval)
        return ZUP_ERR_INVALIDPARAMETER;
    zup_utime step = *interval;
    zup_utime_normalise(&step);
    // All checks come before the first change, so a refused call leaves the timer running as it
    // was.
    if (!isPositive(&step))
        return ZUP_ERR_INVALIDPARAMETER;
    event->interval = step;
    firingTime(first, first ? nullptr : &step, &event->time);
    reschedule(event);
    return ZUP_ERR_SUCCESS;
}

// Only for static events, which have a stopped list to rest on; other events are ended with
// zup_timer_event_remove.
zup_error_t zup_timer_event_stop(zup_timer_event* event)
{
    if (!event || !isStatic(event))
        return ZUP_ERR_INVALIDPARAMETER;
    if (event->status == ZUP_EVENT_STATUS_STOPPED)
        return ZUP_ERR_SUCCESS;
    event->status = ZUP_EVENT_STATUS_STOPPED;
    // During the timer phase the event stays linked, and the end of the phase moves it to the
    // stopped list by its status.
    if (!event->parent->processing)
        keepStopped(event);
    return ZUP_ERR_SUCCESS;
}

zup_error_t zup_timer_event_arm_at(zup_timer_event* event, const zup_utime* at)
{
    if (!event || !at || !isStatic(event))
        return ZUP_ERR_INVALIDPARAMETER;
    // A zero time means disarm, so a caller can pass on its next deadline without a separate case
    // for having none.
    if (!zup_utime_nonzero(at))
        return zup_timer_event_stop(event);
    const zup_utime* armed = zup_timer_event_time(event);
    // Arming again for the same time changes nothing, which saves the sorting and keeps the
    // event's place among equal times.
    if (armed && zup_utime_compare(armed, at) == 0)
        return ZUP_ERR_SUCCESS;
    return zup_timer_event_update_single(event, at, nullptr);
}

zup_error_t zup_timer_event_remove(zup_timer_event* event)
{
    if (!event)
        return ZUP_ERR_INVALIDPARAMETER;
    // The phase may hold a pointer to a scheduled event, so its end does the freeing. A stopped
    // event is on neither list the phase walks and can go at once, even from a callback.
    if (event->parent->processing && isScheduled(event)) {
        event->status = ZUP_EVENT_STATUS_REMOVED;
        return ZUP_ERR_SUCCESS;
    }
    zup_list_remove(&event->list);
    delete event;
    return ZUP_ERR_SUCCESS;
}

// A static one-shot timer already reads as inactive inside its own callback, because its status is
// STOPPED before the call. Events that are not static give 0 whatever their state.
int zup_timer_event_is_active(const zup_timer_event* event)
{
    if (!event || !isStatic(event))
        return 0;
    return event->status == ZUP_EVENT_STATUS_ACTIVE || event->status == ZUP_EVENT_STATUS_FIRED ||
           event->status == ZUP_EVENT_STATUS_UPDATED;
}

int zup_timer_event_is_recurring(const zup_timer_event* event)
{
    return event && zup_utime_nonzero(&event->interval);
}

int zup_timer_event_is_static(const zup_timer_event* event)
{
    return event && isStatic(event);
}

void* zup_timer_event_user(const zup_timer_event* event)
{
    return event ? event->user : nullptr;
}

void zup_timer_event_set_user(zup_timer_event* event, void* context)
{
    if (event)
        event->user = context;
}

// Null while stopped, even though the old time is still stored. Otherwise the pointer leads into
// the event and shows later re-arming.
const zup_utime* zup_timer_event_time(const zup_timer_event* event)
{
    if (!event || event->status == ZUP_EVENT_STATUS_STOPPED)
        return nullptr;
    return &event->time;
}

zup_error_t zup_timer_event_set_tag(zup_timer_event* event, const char* function, const char* label)
{
    if (!event)
        return ZUP_ERR_INVALIDPARAMETER;
    // Only the pointer is kept, so the function string must stay valid as long as the tag is read;
    // the label is copied.
    event->tag.func = function;
    // Clearing the array wipes a longer earlier label and leaves the last byte zero, so a label
    // cut off by strncpy is still terminated.
    std::memset(event->tag.label, 0, sizeof event->tag.label);
    if (label)
        std::strncpy(event->tag.label, label, sizeof event->tag.label - 1);
    return ZUP_ERR_SUCCESS;
}

const char* zup_timer_event_tag(const zup_timer_event* event)
{
    // An empty label and no label look the same here: both give null.
    return event && event->tag.label[0] ? event->tag.label : nullptr;
}

const char* zup_timer_event_tag_func(const zup_timer_event* event)
{
    return event ? event->tag.func : nullptr;
}
