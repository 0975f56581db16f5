#pragma once
// The records behind the TFTP server and its requests.
#include "eventloop/zup_list.h"
#include "tftp/zup_tftp_server.h"

#include <cstdio>

struct zup_tftp_server {
    zup_env* env;
    zup_socket_t socket;
    zup_tftp_server_request_accept_fn accept_fn;
    zup_tftp_server_request_event_fn event_fn;
    void* context;
    zup_utime retry_timeout;
    zup_utime abort_timeout;
    char root[ZUP_TFTP_ROOT_SIZE];
    zup_list requests; // in creation order
    zup_tftp_message received;
    char error_text[ZUP_ERROR_MESSAGE_SIZE]; // shared with the requests
    uint32_t failure_percent;
};

struct zup_tftp_server_request {
    zup_list_node node;
    zup_tftp_server* server;
    void* context;
    zup_sockaddr server_addr;
    zup_socket_t socket;
    FILE* file;
    int in_callback; // depth of the owner's callbacks running for it
    int release_pending;
    zup_timer_event* retry_timer;
    zup_timer_event* abort_timer;
    zup_sockaddr client;
    uint32_t type;
    char filename[ZUP_TFTP_NAME_SIZE];
    int state;
    zup_error_t error;
    uint16_t block;
    uint16_t block_bytes;
    uint32_t transferred;
    zup_tftp_message out;
    zup_tftp_message in;
};

zup_log_t* zup_tftp_server_log(const zup_tftp_server* server);
// Drops or swallows a datagram at the chosen percentage.
bool zup_tftp_server_simulated_failure(const zup_tftp_server* server);
// The start of both socket callbacks: logs, checks the event, receives one datagram (the
// simulated failures drop it). False when there is nothing to look at.
bool zup_tftp_socket_event_received(zup_tftp_server* server, const char* step, const char* receive_step, int cause,
                                    zup_socket_t socket, int type, zup_tftp_message* message);
// One datagram into message; the failure is logged and returned.
zup_error_t zup_tftp_receive(zup_tftp_server* server, zup_socket_t socket, zup_tftp_message* message, const char* step);

// Requests (zup_tftp_request.cpp).
zup_error_t zup_tftp_server_request__new(zup_tftp_server* server, const zup_sockaddr* client, const char* name,
                                         zup_tftp_server_request** made);
// Opens the file or sends the next block; 1 when the request was freed inside a callback.
int zup_tftp_server_request__progress(zup_tftp_server_request* request);
// Runs the owner's accept callback; -1 when the owner released the request inside it.
int zup_tftp_server_request__accept(zup_tftp_server_request* request);
