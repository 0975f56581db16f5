// Socket registrations (one per socket and type) and the socket phase: the pass's only wait.
#include "eventloop/zup_event_loop_private.h"

#include "socket/zup_clock.h"

#include <new>

namespace {

// A type indexes both the set's types and the ready array, whose order is the one select() takes:
// read, write, exception.
constexpr int kTypeCount = 3;

zup_socket_event* eventOf(zup_list_node* node)
{
    return static_cast<zup_socket_event*>(node->item);
}

// The bit test spares the walk for unregistered sockets. It also finds registrations marked
// REMOVED, whose bit stays set until they are unregistered. The socket must be within the range of
// an fd_set.
zup_socket_event* findRegistration(zup_socket_type_set* type_set, zup_socket_t socket)
{
    if (!FD_ISSET(socket, &type_set->bits))
        return nullptr;
    for (zup_list_node* node = type_set->list.head; node; node = node->next) {
        if (eventOf(node)->socket == socket)
            return eventOf(node);
    }
    return nullptr;
}

// The type's bound is not lowered: select() only needs a value above the highest descriptor, and
// finding the new highest would take a walk.
void unregister(zup_socket_event* event)
{
    zup_socket_type_set& type_set = event->parent->types[event->type];
    zup_list_remove(&event->list);
    FD_CLR(event->socket, &type_set.bits);
    delete event;
}

void now(zup_utime* time)
{
    zup_clock_get(time);
}

} // namespace

zup_error_t zup_socket_set_new(zup_socket_set** set)
{
    auto* made = new (std::nothrow) zup_socket_set{};
    if (!made)
        return ZUP_ERR_NOMEMORY;
    for (zup_socket_type_set& type_set : made->types) {
        zup_list_init(&type_set.list);
        FD_ZERO(&type_set.bits);
        type_set.bound = 0;
    }
    *set = made;
    return ZUP_ERR_SUCCESS;
}

void zup_socket_set_delete(zup_socket_set* set)
{
    if (!set)
        return;
    for (zup_socket_type_set& type_set : set->types) {
        // unregister unlinks the head, so the loop ends when the list is empty.
        while (type_set.list.head)
            unregister(eventOf(type_set.list.head));
    }
    delete set;
}

// Waits until a socket is ready or wait_limit passes, calls the ready registrations, then applies
// the removals and additions their callbacks made. The limit is an absolute time; a null limit or
// one already past means no waiting.
zup_error_t zup_socket_set_process(zup_socket_set* set, const zup_utime* wait_limit, zup_event_loop_stats* stats)
{
    fd_set ready[kTypeCount];
    int bound = 0;
    for (int type = 0; type < kTypeCount; ++type) {
        // select() overwrites its sets with the result, so it gets copies and the registered bits
        // stay intact.
        ready[type] = set->types[type].bits;
        if (set->types[type].bound > bound)
            bound = set->types[type].bound;
    }
    zup_utime timeout = ZUP_UTIME_ZERO;
    if (wait_limit) {
        zup_utime current{};
        now(&current);
        // Turns the absolute limit into the duration select() expects: at 100.0 s with a limit of
        // 102.5 s it waits at most 2.5 s.
        if (zup_utime_compare(&current, wait_limit) < 0) {
            timeout = *wait_limit;
            zup_utime_sub(&timeout, &current);
        }
    }
    // With no socket ever registered there is nothing to select on, so the pass just sleeps for
    // its time.
    if (bound == 0)
        return zup_usleep(&timeout);

    const int selected = select(bound, &ready[0], &ready[1], &ready[2], &timeout);
    const bool times = stats && (stats->flags & ZUP_EVENT_LOOP_STATS_TIMES);
    if (selected < 0) {
        // The error is fetched first, because a later call such as reading the clock could replace
        // it. Returning here skips no pending removals, since callbacks have not run yet.
        const zup_error_t failure = zup_error_get_last();
        if (times)
            now(&stats->wait_returned);
        return failure;
    }
    if (selected > 0) {
        if (times)
            now(&stats->wait_returned);
        // From here on, removals only mark the record, so the node pointers held by the loops stay
        // valid.
        set->processing = 1;
        for (int type = 0; type < kTypeCount; ++type) {
            zup_list_node* next = nullptr;
            for (zup_list_node* node = set->types[type].list.head; node; node = next) {
                next = node->next;
                zup_socket_event* event = eventOf(node);
                // The ready bits predate the callbacks. A socket removed and registered again by
                // an earlier callback may still have its bit set, but its ADDED status keeps that
                // old result from reaching the new handler.
                if (event->status != ZUP_EVENT_STATUS_ACTIVE || !FD_ISSET(event->socket, &ready[type]))
                    continue;
                event->fn(0, event->socket, type, event->context);
                if (stats) {
                    stats->events += 1;
                    stats->sockets[type] += 1;
                }
            }
        }
        set->processing = 0;
        if (stats && (stats->flags & ZUP_EVENT_LOOP_STATS_STILL_READY)) {
            zup_utime no_wait = ZUP_UTIME_ZERO;
            if (select(bound, &ready[0], &ready[1], &ready[2], &no_wait) > 0)
                stats->still_ready = static_cast<uint32_t>(bound);
        }
    }
    // Frees the registrations removed by callbacks and makes the added ones ACTIVE, ready for the
    // next pass.
    for (zup_socket_type_set& type_set : set->types) {
        zup_list_node* next = nullptr;
        for (zup_list_node* node = type_set.list.head; node; node = next) {
            next = node->next;
            zup_socket_event* event = eventOf(node);
            if (event->status == ZUP_EVENT_STATUS_REMOVED)
                unregister(event);
            else
                event->status = ZUP_EVENT_STATUS_ACTIVE;
        }
    }
    return ZUP_ERR_SUCCESS;
}

// A non-null fn adds or changes the registration for this socket and type, and a null fn removes
// it. The mode decides whether a registration that is present or absent counts as an error.
zup_error_t zup_event_loop_socket_update(zup_event_loop* loop, zup_socket_t socket, int type, zup_socket_event_fn fn,
                                         void* context, int mode)
{
    // A descriptor outside 0 to 1023 cannot enter a select() set.
    if (!loop || !loop->sockets || type < 0 || type >= kTypeCount || !zup_socket_fits_select(socket))
        return ZUP_ERR_INVALIDPARAMETER;
    zup_socket_set* set = loop->sockets;
    zup_socket_type_set& type_set = set->types[type];
    zup_socket_event* existing = findRegistration(&type_set, socket);
    // A record awaiting removal counts as absent, yet it is reused when the socket is added again,
    // so there is never a second record for the same socket and type. ADDED keeps it out of the
    // current pass.
    if (existing && existing->status == ZUP_EVENT_STATUS_REMOVED) {
        if (mode == ZUP_EVENT_LOOP_UPDATE_MUST_EXIST)
            return ZUP_ERR_NOTFOUND;
        if (fn) {
            existing->fn = fn;
            existing->context = context;
            existing->status = ZUP_EVENT_STATUS_ADDED;
        }
        return ZUP_ERR_SUCCESS;
    }
    if (existing) {
        if (mode == ZUP_EVENT_LOOP_UPDATE_MUST_NOT_EXIST)
            return ZUP_ERR_ALREADY;
        if (fn) {
            // The status is left alone, so a registration not yet reached in this pass is called
            // with the new function and context.
            existing->fn = fn;
            existing->context = context;
        } else if (set->processing) {
            existing->status = ZUP_EVENT_STATUS_REMOVED;
        } else {
            unregister(existing);
        }
        return ZUP_ERR_SUCCESS;
    }
    if (mode == ZUP_EVENT_LOOP_UPDATE_MUST_EXIST)
        return ZUP_ERR_NOTFOUND;
    // Removing what is not there succeeds unless the mode demanded that it exist.
    if (!fn)
        return ZUP_ERR_SUCCESS;
    auto* made = new (std::nothrow) zup_socket_event{};
    if (!made)
        return ZUP_ERR_NOMEMORY;
    made->parent = set;
    made->socket = socket;
    made->type = type;
    made->fn = fn;
    made->context = context;
    made->status = set->processing ? ZUP_EVENT_STATUS_ADDED : ZUP_EVENT_STATUS_ACTIVE;
    zup_list_node_init(&made->list, made);
    zup_list_insert_tail(&type_set.list, &made->list);
    FD_SET(socket, &type_set.bits);
    // select() wants the highest descriptor plus one: socket 7 raises the bound to 8.
    if (type_set.bound < socket + 1)
        type_set.bound = socket + 1;
    return ZUP_ERR_SUCCESS;
}

zup_error_t zup_event_loop_socket_add(zup_event_loop* loop, zup_socket_t socket, int type, zup_socket_event_fn fn,
                                      void* context)
{
    return zup_event_loop_socket_update(loop, socket, type, fn, context, ZUP_EVENT_LOOP_UPDATE_MUST_NOT_EXIST);
}

zup_error_t zup_event_loop_socket_remove(zup_event_loop* loop, zup_socket_t socket, int type)
{
    // Null fn asks for removal, and the mode turns a missing registration into ZUP_ERR_NOTFOUND.
    return zup_event_loop_socket_update(loop, socket, type, nullptr, nullptr, ZUP_EVENT_LOOP_UPDATE_MUST_EXIST);
}

const char* zup_socket_event_type_to_string(int type)
{
    switch (type) {
    case ZUP_SOCKET_EVENT_READ:
        return "READ";
    case ZUP_SOCKET_EVENT_WRITE:
        return "WRITE";
    case ZUP_SOCKET_EVENT_EXCEPTION:
        return "EXCEPTION";
    // Unknown values get printable text rather than null, so the result can go straight into a log
    // line.
    default:
        return "???";
    }
}

const char* zup_event_loop_update_to_string(int mode)
{
    switch (mode) {
    case ZUP_EVENT_LOOP_UPDATE_DONT_CARE:
        return "DONT_CARE";
    case ZUP_EVENT_LOOP_UPDATE_MUST_EXIST:
        return "MUST_EXIST";
    case ZUP_EVENT_LOOP_UPDATE_MUST_NOT_EXIST:
        return "MUST_NOT_EXIST";
    default:
        return "???";
    }
}
