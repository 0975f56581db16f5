#pragma once
// The client record and what its parts share: the request slots, the state changes that fire
// events, and the keepalive machinery.
#include "eventloop/zup_event_loop.h"
#include "ngcp2/ngcp2_client.h"

struct ngcp2_client_request {
    ngcp2_client* client;
    uint16_t index;
    int state;
    ngcp2_message message;
};

struct ngcp2_client {
    zup_env* env;
    int loop_mode;
    ngcp2_client_flags_t flags;
    int connect_required;
    int disconnect_waits;
    orvik_instance_id client_id;
    void* context;
    int state;
    int header_version;
    zup_socket_t socket;
    zup_sockaddr server_address;
    uint16_t seqnum;
    zup_utime send_interval;
    zup_utime recv_timeout;
    zup_utime last_send;
    zup_utime last_recv;
    zup_utime next_action;
    zup_timer_event* send_timer;
    zup_timer_event* recv_timer;
    ngcp2_message keepalive;
    int keepalive_sent; // a keepalive has gone out: its sequence number is below
    uint16_t keepalive_seqnum;
    int sleeping;
    ngcp2_client_event_fn event_cb;
    uint16_t num_active;
    uint16_t num_requests;
    ngcp2_client_request* requests;
    ngcp2_message recv_message;
};

zup_log_t* ngcp2_client_log(const ngcp2_client* client);
void ngcp2_client_fire(ngcp2_client* client, uint32_t flags, ngcp2_client_request* request,
                       const ngcp2_message* message, int error);
// Becomes DISCONNECTED and reports it with the flags and error given.
void ngcp2_client_drop(ngcp2_client* client, uint32_t flags, int error);

// Keepalives (ngcp2_client_keepalive.cpp).
[[nodiscard]] zup_error_t ngcp2_client_arm_keepalive_timers(ngcp2_client* client);
void ngcp2_client_remove_keepalive_timers(ngcp2_client* client);
// A request went out: the next keepalive is one interval away.
void ngcp2_client_keepalive_restart(ngcp2_client* client);
// A message from the service: the silence deadline moves out.
void ngcp2_client_keepalive_heard(ngcp2_client* client);
[[nodiscard]] zup_error_t ngcp2_client_check_keepalives(ngcp2_client* client);
