#pragma once
// The records behind the channel and channel-set handles, shared by the channel's source files.
#include "conmon_channel.h"
#include "conmon/conmon_text.h"

struct conmon_channel {
    conmon_channels* owner;
    uint16_t type;
    uint16_t mode;
    conmon_endpoint_addresses unicast_addresses;
    const conmon_networks* networks;
    const zup_interface* interfaces; // one per network
    zup_interface loopback_interface;
    zup_env* env;
    uint16_t unicast_port;
    uint16_t multicast_port;
    zup_sockaddr multicast_address;
    zup_socket_t normal_socket;
    zup_socket_t alternate_socket;
    uint32_t joined[CONMON_MAX_NETWORKS];
    conmon_channel_message_fn callback;
    void* callback_context;
    conmon_message_window* window;
    conmon_client_subscriptions* tx_subscriptions;
    conmon_client_subscriptions* rx_subscriptions;
    uint16_t tx_seqnum;
    uint32_t max_packets_per_process;
    // One message of the largest size; received messages are handed on from here.
    conmon_message receive_buffer;
};

struct conmon_channels {
    zup_env* env;
    const conmon_networks* networks;
    const zup_interface* interfaces;
    int multicast_loopback;
    int transmit_needed;
    orvik_instance_id instance_id;
    conmon_channel* channels[CONMON_NUM_CHANNEL_TYPES];
    int interface_set[CONMON_MAX_NETWORKS];
    zup_socket_t transmit_sockets[CONMON_MAX_NETWORKS];
};

inline zup_log_t* conmon_channel_log(const conmon_channel* channel)
{
    return channel->env ? channel->env->log : nullptr;
}

inline const char* conmon_channel_name(const conmon_channel* channel)
{
    return conmon_channel_type_to_string(channel->type);
}

// The networks the channel serves: the networks' count, at most two.
inline uint16_t conmon_channel_network_count(const conmon_networks* networks)
{
    return networks->count < CONMON_MAX_NETWORKS ? networks->count : CONMON_MAX_NETWORKS;
}

// Runs the receive checks on a datagram read into the channel's buffer and hands a new message on.
void conmon_channel_accept(conmon_channel* channel, size_t length, const zup_recv_destination* info, int event_path);
