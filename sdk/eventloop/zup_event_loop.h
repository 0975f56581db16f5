#pragma once
// The SDK's single-threaded event loop. Its owner calls zup_event_loop_process over and over;
// each pass, in order: fires the due timers, calls every poll event, waits on the registered
// sockets until one is ready or the earliest deadline (60 s at most) and calls their callbacks,
// then runs the post-processing jobs queued during the pass. A pass can report each phase to a
// heartbeat socket ("AT_START", then "sec.usec: PRE_TIMER", "PRE_POLL", "PRE_SOCKET",
// "PRE_POSTPROC", "AT_END" stamped with the pass time).
//
// All times here (pass time, timer times, poll time-outs) are on the SDK clock (zup_clock.h),
// which is monotonic: setting the time of day moves no deadline.
//
// A change that a callback makes to the set it is called from (adding, removing, re-arming)
// takes effect at the end of that phase. A loop, its events and callbacks belong to one thread.
#include "platform/zup_error.h"
#include "socket/zup_socket.h"
#include "socket/zup_time.h"

#include <cstdint>

struct zup_event_loop;
struct zup_timer_event;
struct zup_poll_event;

enum zup_event_status : int {
    ZUP_EVENT_STATUS_ACTIVE = 0,
    ZUP_EVENT_STATUS_ADDED = 1,
    ZUP_EVENT_STATUS_REMOVED = 2,
    ZUP_EVENT_STATUS_FIRED = 3,
    ZUP_EVENT_STATUS_UPDATED = 4,
    ZUP_EVENT_STATUS_STOPPED = 5,
};

// Heartbeat phases (bits of the heartbeat mask). "PRE_POSTPROC" shares the bit of "PRE_TIMER".
enum : uint32_t {
    ZUP_EVENT_LOOP_HEARTBEAT_AT_START = 0x1,
    ZUP_EVENT_LOOP_HEARTBEAT_AT_END = 0x2,
    ZUP_EVENT_LOOP_HEARTBEAT_PRE_TIMER = 0x10,
    ZUP_EVENT_LOOP_HEARTBEAT_PRE_POLL = 0x100,
    ZUP_EVENT_LOOP_HEARTBEAT_PRE_SOCKET = 0x1000,
    ZUP_EVENT_LOOP_HEARTBEAT_PRE_POSTPROC = 0x10,
};

// Statistics flags: keep the caller's flags; take times around the wait; re-check readiness
// after the socket callbacks.
enum : uint32_t {
    ZUP_EVENT_LOOP_STATS_KEEP_FLAGS = 0x1,
    ZUP_EVENT_LOOP_STATS_TIMES = 0x4,
    ZUP_EVENT_LOOP_STATS_STILL_READY = 0x8,
};

struct zup_event_loop_stats {
    uint32_t flags;
    uint32_t events; // every callback of the pass
    uint32_t timers;
    uint32_t polls;
    uint32_t sockets[3]; // read, write, exception
    uint32_t postprocs;
    zup_utime pass_time;
    zup_utime wait_limit;
    zup_utime before_wait;
    zup_utime wait_returned;
    zup_utime after_sockets;
    uint32_t still_ready; // the select() bound when a socket was still ready after its callback
};

// ---- Loop ----
[[nodiscard]] zup_error_t zup_event_loop_new(zup_event_loop** loop);
// INVALIDSTATE while a pass runs. Frees every event (caller-owned timers too) and runs the queued
// post-processing jobs once with cause 1.
[[nodiscard]] zup_error_t zup_event_loop_delete(zup_event_loop* loop);
// One pass. longest_wait NULL: 60 s. INVALIDSTATE from inside a callback; INVALIDPARAMETER for a
// negative longest wait. Returns 0 or the error of the first phase that failed.
[[nodiscard]] zup_error_t zup_event_loop_process(zup_event_loop* loop, const zup_utime* longest_wait,
                                                 zup_event_loop_stats* stats);
// Only the socket phase, without waiting; no heartbeat, timers or jobs.
[[nodiscard]] zup_error_t zup_event_loop_process_sockets(zup_event_loop* loop, zup_event_loop_stats* stats);
// A connected datagram socket the loop owns (and closes) from now on.
[[nodiscard]] zup_error_t zup_event_loop_set_heartbeat_socket(zup_event_loop* loop, zup_socket_t socket);
void zup_event_loop_set_heartbeat_events(zup_event_loop* loop, uint32_t mask);
uint32_t zup_event_loop_heartbeat_events(const zup_event_loop* loop);
// Checks the timer and poll sets; a broken invariant stops the process.
void zup_event_loop_validate(const zup_event_loop* loop);

// ---- Timers ----
typedef void (*zup_timer_event_fn)(int cause, zup_timer_event* event);

#define ZUP_TIMER_EVENT_FLAG_STATIC_ALLOC 0x1u

// Fires once at (at, or now) plus delay; freed after firing unless its callback re-arms it.
[[nodiscard]] zup_error_t zup_event_loop_timer_add_single(zup_event_loop* loop, zup_timer_event_fn fn,
                                                          const zup_utime* at, const zup_utime* delay, void* context,
                                                          zup_timer_event** event);
// Fires at first (or now plus interval), then every interval (> 0). When it is left alone in its
// callback it is rescheduled at the pass time plus the interval (no catching up); a re-arm
// inside its callback keeps the time the re-arm set.
[[nodiscard]] zup_error_t zup_event_loop_timer_add_recurring(zup_event_loop* loop, zup_timer_event_fn fn,
                                                             const zup_utime* first, const zup_utime* interval,
                                                             void* context, zup_timer_event** event);
// A caller-owned event, stopped until armed by an update; freed by zup_timer_event_remove.
[[nodiscard]] zup_error_t zup_event_loop_timer_alloc(zup_event_loop* loop, zup_timer_event_fn fn, void* context,
                                                     zup_timer_event** event);
[[nodiscard]] zup_error_t zup_timer_event_update_single(zup_timer_event* event, const zup_utime* at,
                                                        const zup_utime* delay);
[[nodiscard]] zup_error_t zup_timer_event_update_recurring(zup_timer_event* event, const zup_utime* first,
                                                           const zup_utime* interval);
// Caller-owned events only (else INVALIDPARAMETER).
[[nodiscard]] zup_error_t zup_timer_event_stop(zup_timer_event* event);
// Caller-owned events only: armed to fire once at the absolute time `at`, or stopped for
// ZUP_UTIME_ZERO; left as it is when armed for that time already. For an owner that keeps its
// timer at the earliest of its deadlines.
zup_error_t zup_timer_event_arm_at(zup_timer_event* event, const zup_utime* at);
zup_error_t zup_timer_event_remove(zup_timer_event* event);
int zup_timer_event_is_active(const zup_timer_event* event);
int zup_timer_event_is_recurring(const zup_timer_event* event);
int zup_timer_event_is_static(const zup_timer_event* event);
void* zup_timer_event_user(const zup_timer_event* event);
void zup_timer_event_set_user(zup_timer_event* event, void* context);
// NULL when stopped.
const zup_utime* zup_timer_event_time(const zup_timer_event* event);
// Debugging tag: a function name (kept as a pointer) and a label of at most 15 characters.
zup_error_t zup_timer_event_set_tag(zup_timer_event* event, const char* function, const char* label);
const char* zup_timer_event_tag(const zup_timer_event* event);
const char* zup_timer_event_tag_func(const zup_timer_event* event);

// ---- Poll events: called once in every pass; a time-out or period only bounds the wait ----
typedef void (*zup_poll_event_fn)(int cause, zup_poll_event* event);

[[nodiscard]] zup_error_t zup_event_loop_poll_add(zup_event_loop* loop, zup_poll_event_fn fn, void* context,
                                                  zup_poll_event** event);
zup_error_t zup_poll_event_remove(zup_poll_event* event);
void* zup_poll_event_user(const zup_poll_event* event);
void zup_poll_event_set_user(zup_poll_event* event, void* context);
// NULL when it has none.
const zup_utime* zup_poll_event_timeout(const zup_poll_event* event);
zup_error_t zup_poll_event_set_timeout(zup_poll_event* event, const zup_utime* at);
[[nodiscard]] zup_error_t zup_poll_event_set_delay(zup_poll_event* event, const zup_utime* delay);
[[nodiscard]] zup_error_t zup_poll_event_set_period(zup_poll_event* event, const zup_utime* period);

// ---- Post-processing jobs: run once at the end of the pass (cause 0) or at deletion (1) ----
typedef int32_t zup_postproc_event_id;
#define ZUP_POSTPROC_EVENT_INVALID 0
typedef void (*zup_postproc_event_fn)(unsigned cause, zup_event_loop* loop, zup_postproc_event_id id, void* context);

// Queued during the post-processing phase, a job runs in the next pass.
[[nodiscard]] zup_error_t zup_event_loop_postproc_add(zup_event_loop* loop, zup_postproc_event_id* id,
                                                      zup_postproc_event_fn fn, void* context);
// NOTFOUND once the job has run, or when the id does not hold exactly this fn and context.
[[nodiscard]] zup_error_t zup_event_loop_postproc_remove(zup_event_loop* loop, zup_postproc_event_id id,
                                                         zup_postproc_event_fn fn, void* context);

// ---- Socket events ----
enum zup_socket_event_type : int {
    ZUP_SOCKET_EVENT_READ = 0,
    ZUP_SOCKET_EVENT_WRITE = 1,
    ZUP_SOCKET_EVENT_EXCEPTION = 2,
};

enum zup_event_loop_update_mode : int {
    ZUP_EVENT_LOOP_UPDATE_DONT_CARE = 0,
    ZUP_EVENT_LOOP_UPDATE_MUST_EXIST = 1,
    ZUP_EVENT_LOOP_UPDATE_MUST_NOT_EXIST = 2,
};

typedef void (*zup_socket_event_fn)(int cause, zup_socket_t socket, int type, void* context);

// Registers, changes or (fn NULL) removes the callback of one socket and type. INVALIDPARAMETER
// for a socket outside 0 to 1023 (select() sets hold no other) or a type of 3 or more; NOTFOUND
// or ALREADY by mode.
[[nodiscard]] zup_error_t zup_event_loop_socket_update(zup_event_loop* loop, zup_socket_t socket, int type,
                                                       zup_socket_event_fn fn, void* context, int mode);
[[nodiscard]] zup_error_t zup_event_loop_socket_add(zup_event_loop* loop, zup_socket_t socket, int type,
                                                    zup_socket_event_fn fn, void* context);
[[nodiscard]] zup_error_t zup_event_loop_socket_remove(zup_event_loop* loop, zup_socket_t socket, int type);
const char* zup_socket_event_type_to_string(int type);
const char* zup_event_loop_update_to_string(int mode);
