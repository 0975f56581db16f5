#pragma once
// The records behind the event loop and the phase operations the pass calls. Only the loop's own
// files (and tests that look at its queue) include this.
#include "eventloop/zup_event_loop.h"
#include "eventloop/zup_list.h"

#include <sys/select.h>

struct zup_timer_set {
    zup_list list;        // scheduled events in firing order
    zup_list* processing; // during the timer phase: the events added or re-armed in it
    zup_list stopped;     // caller-owned events not scheduled, kept so the loop can free them
};

struct zup_timer_event {
    zup_timer_set* parent;
    zup_timer_event_fn fn;
    void* user;
    uint32_t flags;
    zup_utime time;
    zup_utime interval; // zero for a one-shot event
    zup_event_status status;
    struct {
        const char* func;
        char label[16];
    } tag;
    zup_list_node list;
};

struct zup_poll_set {
    zup_list list;
    int processing;
};

struct zup_poll_event {
    zup_poll_set* parent;
    zup_poll_event_fn fn;
    void* user;
    zup_utime timeout; // absolute; seconds 0: none
    zup_utime period;  // zero: none
    zup_event_status status;
    zup_list_node list;
};

struct zup_postproc_job {
    zup_postproc_event_fn fn; // NULL: an empty slot
    void* context;
};

struct zup_postproc_list {
    zup_postproc_job* jobs;
    uint32_t capacity;
    uint32_t len;
};

#define ZUP_POSTPROC_INITIAL_CAPACITY 16

struct zup_postproc_queue {
    zup_postproc_list lists[2]; // A and B
    zup_postproc_list* main;    // where new jobs go
};

struct zup_socket_type_set {
    zup_list list;
    fd_set bits;
    int bound; // highest descriptor ever registered + 1, never lowered
};

struct zup_socket_set {
    zup_socket_type_set types[3];
    int processing;
};

struct zup_socket_event {
    zup_socket_set* parent;
    zup_socket_t socket;
    int type;
    zup_socket_event_fn fn;
    void* context;
    zup_event_status status;
    zup_list_node list;
};

struct zup_event_loop {
    zup_timer_set* timers;
    zup_poll_set* polls;
    zup_socket_set* sockets;
    zup_postproc_queue postproc;
    int processing;
    zup_socket_t heartbeat_socket;
    uint32_t heartbeat_events;
};

// Timer set (zup_timer.cpp).
zup_error_t zup_timer_set_new(zup_timer_set** set);
void zup_timer_set_delete(zup_timer_set* set);
zup_error_t zup_timer_set_process(zup_timer_set* set, const zup_utime* pass_time, uint32_t* fired);
// The earliest scheduled time, NULL when nothing is scheduled.
const zup_utime* zup_timer_set_earliest(const zup_timer_set* set);
void zup_timer_set_validate(const zup_timer_set* set);

// Poll set (zup_poll.cpp).
zup_error_t zup_poll_set_new(zup_poll_set** set);
void zup_poll_set_delete(zup_poll_set* set);
zup_error_t zup_poll_set_process(zup_poll_set* set, uint32_t* called);
void zup_poll_set_lower_deadline(zup_poll_set* set, zup_utime* wait_limit);
void zup_poll_set_validate(const zup_poll_set* set);

// Post-processing queue (zup_postproc.cpp).
void zup_postproc_queue_init(zup_postproc_queue* queue);
// Runs the queued jobs once with cause 1, then frees the arrays.
void zup_postproc_queue_release(zup_postproc_queue* queue, zup_event_loop* loop);
zup_error_t zup_postproc_queue_process(zup_postproc_queue* queue, zup_event_loop* loop, unsigned cause, uint32_t* ran);
void zup_postproc_queue_lower_deadline(const zup_postproc_queue* queue, zup_utime* wait_limit);

// Socket set (zup_socket_event.cpp). wait_limit NULL: no wait.
zup_error_t zup_socket_set_new(zup_socket_set** set);
void zup_socket_set_delete(zup_socket_set* set);
zup_error_t zup_socket_set_process(zup_socket_set* set, const zup_utime* wait_limit, zup_event_loop_stats* stats);
