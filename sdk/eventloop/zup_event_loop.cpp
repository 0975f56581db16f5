// The loop record, one pass, and the heartbeat.
#include "eventloop/zup_event_loop_private.h"

#include "platform/zup_assert.h"
#include "socket/zup_clock.h"

#include <cstdio>
#include <cstring>
#include <new>

namespace {

// The longest a pass waits when its caller gives no limit.
constexpr zup_utime default_delay{60, 0};

void sendHeartbeat(zup_event_loop* loop, uint32_t phase_bit, const char* phase, const zup_utime* pass_time)
{
    // The mask is tested by bit, so a mask of 0x10 lets both PRE_TIMER and PRE_POSTPROC through.
    if (!zup_socket_is_valid(loop->heartbeat_socket) || !(loop->heartbeat_events & phase_bit))
        return;
    char text[512];
    int length = 0;
    if (pass_time) {
        length = std::snprintf(text, sizeof text, "%ld.%lu: %s", static_cast<long>(pass_time->tv_sec),
                               static_cast<unsigned long>(pass_time->tv_usec), phase);
        // snprintf returns the length it wanted to write, so 512 or more means the text was cut.
        // Such a message is dropped, as a size taken from that length would reach past the buffer.
        if (length < 0 || static_cast<size_t>(length) >= sizeof text)
            return;
    } else {
        length = std::snprintf(text, sizeof text, "%s", phase);
    }
    size_t size = static_cast<size_t>(length) + 1; // the terminator travels too
    // A listener that is gone changes nothing in the pass.
    (void)zup_socket_send(loop->heartbeat_socket, text, &size);
}

void clearStats(zup_event_loop_stats* stats)
{
    // Read before the memset wipes it. Without the keep bit the flags become 2, which asks for
    // neither times nor the readiness re-check: a caller's 0x4 is lost, while 0x5 survives as it
    // is.
    const uint32_t flags = stats->flags;
    std::memset(stats, 0, sizeof *stats);
    stats->flags = (flags & ZUP_EVENT_LOOP_STATS_KEEP_FLAGS) ? flags : 2u;
}

// Runs the phases after the clock was read; the caller clears the processing mark.
zup_error_t runPhases(zup_event_loop* loop, const zup_utime* pass_time, const zup_utime* longest_wait,
                      zup_event_loop_stats* stats)
{
    sendHeartbeat(loop, ZUP_EVENT_LOOP_HEARTBEAT_PRE_TIMER, "PRE_TIMER", pass_time);
    uint32_t count = 0;
    zup_error_t result = zup_timer_set_process(loop->timers, pass_time, &count);
    // Filled in before the result is checked, so a phase that fails still leaves its count with
    // the caller.
    if (stats) {
        stats->timers = count;
        stats->events += count;
        stats->pass_time = *pass_time;
    }
    if (result != ZUP_ERR_SUCCESS)
        return result;

    sendHeartbeat(loop, ZUP_EVENT_LOOP_HEARTBEAT_PRE_POLL, "PRE_POLL", pass_time);
    result = zup_poll_set_process(loop->polls, &count);
    if (stats) {
        stats->polls = count;
        stats->events += count;
    }
    if (result != ZUP_ERR_SUCCESS)
        return result;

    // An absolute deadline, counted from the pass time and not from now, so time spent in the
    // timer and poll callbacks already uses up part of it. With a pass time of 100 s and a longest
    // wait of 60 s it starts at 160 s; a timer due at 130 s brings it down to 130 s, and the poll
    // set and the job queue may then lower it further.
    zup_utime wait_limit = *pass_time;
    zup_utime_add(&wait_limit, longest_wait);
    const zup_utime* earliest = zup_timer_set_earliest(loop->timers);
    if (earliest && zup_utime_compare(earliest, &wait_limit) < 0)
        wait_limit = *earliest;
    zup_poll_set_lower_deadline(loop->polls, &wait_limit);
    zup_postproc_queue_lower_deadline(&loop->postproc, &wait_limit);

    sendHeartbeat(loop, ZUP_EVENT_LOOP_HEARTBEAT_PRE_SOCKET, "PRE_SOCKET", pass_time);
    const bool times = stats && (stats->flags & ZUP_EVENT_LOOP_STATS_TIMES);
    if (stats)
        stats->wait_limit = wait_limit;
    if (times)
        zup_clock_get(&stats->before_wait);
    result = zup_socket_set_process(loop->sockets, &wait_limit, stats);
    // Taken before the result is checked, so a failed socket phase has its end time too.
    if (times)
        zup_clock_get(&stats->after_sockets);
    if (result != ZUP_ERR_SUCCESS)
        return result;

    sendHeartbeat(loop, ZUP_EVENT_LOOP_HEARTBEAT_PRE_POSTPROC, "PRE_POSTPROC", pass_time);
    // A failure in an earlier phase returns before this point, so jobs already queued wait for a
    // later pass or for the loop's deletion.
    result = zup_postproc_queue_process(&loop->postproc, loop, 0, &count);
    if (stats) {
        stats->postprocs = count;
        stats->events += count;
    }
    if (result != ZUP_ERR_SUCCESS)
        return result;
    sendHeartbeat(loop, ZUP_EVENT_LOOP_HEARTBEAT_AT_END, "AT_END", pass_time);
    return ZUP_ERR_SUCCESS;
}

// Takes apart a finished loop as well as one whose construction failed halfway. Each set pointer
// is cleared once its set is freed, because the last jobs still receive this loop and would
// otherwise find dangling pointers in it. The record itself stays for the caller to delete.
void freeParts(zup_event_loop* loop)
{
    zup_socket_close(&loop->heartbeat_socket);
    zup_timer_set_delete(loop->timers);
    loop->timers = nullptr;
    zup_poll_set_delete(loop->polls);
    loop->polls = nullptr;
    zup_socket_set_delete(loop->sockets);
    loop->sockets = nullptr;
    // The last jobs run with the sets gone: what they try to register is refused.
    loop->processing = 1;
    zup_postproc_queue_release(&loop->postproc, loop);
    loop->processing = 0;
}

} // namespace

zup_error_t zup_event_loop_new(zup_event_loop** loop)
{
    if (!loop)
        return ZUP_ERR_INVALIDPARAMETER;
    // The braces zero the whole record, so after a failed step below freeParts meets null for the
    // sets not yet made, not garbage.
    auto* made = new (std::nothrow) zup_event_loop{};
    if (!made) {
        *loop = nullptr;
        return ZUP_ERR_NOMEMORY;
    }
    // Set before anything can fail: zero is a valid descriptor, and freeParts would otherwise
    // close descriptor 0, which the loop does not own.
    made->heartbeat_socket = ZUP_SOCKET_INVALID;
    zup_postproc_queue_init(&made->postproc);
    zup_error_t result = zup_timer_set_new(&made->timers);
    if (result == ZUP_ERR_SUCCESS)
        result = zup_poll_set_new(&made->polls);
    if (result == ZUP_ERR_SUCCESS)
        result = zup_socket_set_new(&made->sockets);
    if (result != ZUP_ERR_SUCCESS) {
        freeParts(made);
        delete made;
        return result;
    }
    *loop = made;
    return ZUP_ERR_SUCCESS;
}

zup_error_t zup_event_loop_delete(zup_event_loop* loop)
{
    if (!loop)
        return ZUP_ERR_INVALIDPARAMETER;
    // A callback that deleted its own loop would free the sets that the running pass goes on to
    // use.
    if (loop->processing)
        return ZUP_ERR_INVALIDSTATE;
    freeParts(loop);
    delete loop;
    return ZUP_ERR_SUCCESS;
}

zup_error_t zup_event_loop_process(zup_event_loop* loop, const zup_utime* longest_wait, zup_event_loop_stats* stats)
{
    if (!loop)
        return ZUP_ERR_INVALIDPARAMETER;
    // Sent ahead of the checks below, so a call that is then refused still reports AT_START. It
    // carries no stamp because the clock has not been read yet.
    sendHeartbeat(loop, ZUP_EVENT_LOOP_HEARTBEAT_AT_START, "AT_START", nullptr);
    if (loop->processing)
        return ZUP_ERR_INVALIDSTATE;
    zup_utime longest = default_delay;
    if (longest_wait) {
        // Works on a copy, since normalising changes the value in place. The sign is judged only
        // afterwards, when the seconds field can be relied on. A zero wait is accepted and makes
        // the pass time itself the deadline.
        longest = *longest_wait;
        zup_utime_normalise(&longest);
        if (longest.tv_sec < 0)
            return ZUP_ERR_INVALIDPARAMETER;
    }
    if (stats)
        clearStats(stats);
    zup_utime pass_time{};
    zup_clock_get(&pass_time);
    // While the mark is set, a callback that starts another pass or deletes this loop gets
    // INVALIDSTATE. Clearing it here, not in runPhases, covers each of that function's early
    // returns.
    loop->processing = 1;
    const zup_error_t result = runPhases(loop, &pass_time, &longest, stats);
    loop->processing = 0;
    return result;
}

zup_error_t zup_event_loop_process_sockets(zup_event_loop* loop, zup_event_loop_stats* stats)
{
    if (!loop)
        return ZUP_ERR_INVALIDPARAMETER;
    if (loop->processing)
        return ZUP_ERR_INVALIDSTATE;
    // The flags are wiped as well, KEEP_FLAGS included, so times and the readiness re-check cannot
    // be asked for through this call.
    if (stats)
        std::memset(stats, 0, sizeof *stats);
    loop->processing = 1;
    const zup_error_t result = zup_socket_set_process(loop->sockets, nullptr, stats);
    loop->processing = 0;
    return result;
}

zup_error_t zup_event_loop_set_heartbeat_socket(zup_event_loop* loop, zup_socket_t socket)
{
    if (!loop)
        return ZUP_ERR_INVALIDPARAMETER;
    // Setting the socket the loop already holds must not close it. A different one replaces and
    // closes the old, and ZUP_SOCKET_INVALID turns the heartbeat off.
    if (socket != loop->heartbeat_socket) {
        zup_socket_close(&loop->heartbeat_socket);
        loop->heartbeat_socket = socket;
    }
    return ZUP_ERR_SUCCESS;
}

void zup_event_loop_set_heartbeat_events(zup_event_loop* loop, uint32_t mask)
{
    // A mask of 0 silences every phase, and a new loop starts that way.
    if (loop)
        loop->heartbeat_events = mask;
}

uint32_t zup_event_loop_heartbeat_events(const zup_event_loop* loop)
{
    return loop ? loop->heartbeat_events : 0;
}

void zup_event_loop_validate(const zup_event_loop* loop)
{
    ZUP_ASSERT(loop != nullptr);
    ZUP_ASSERT(loop->timers != nullptr);
    ZUP_ASSERT(loop->polls != nullptr);
    zup_timer_set_validate(loop->timers);
    zup_poll_set_validate(loop->polls);
}
