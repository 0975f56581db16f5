#pragma once
// The client's own channels for device messages. A channel is the client's end for one channel
// type: its sockets, where its messages go (multicast group, subscribers), and the receive path
// that validates and de-duplicates incoming messages before handing each new one on. The channel
// set holds the channels of one client and the per-network transmit sockets for multicast.
//
// The set and its channels read the client's networks record and interface records (two, one per
// network) and never change them. Everything runs on the thread that drives the client.
#include "common/orvik_id.h"
#include "common/orvik_sockets.h"
#include "conmon/conmon_message.h"
#include "conmon/conmon_records.h"
#include "env/zup_env.h"
#include "platform/zup_error.h"
#include "platform/zup_profile.h"
#include "socket/zup_interface.h"
#include "socket/zup_socket.h"

#include <cstdint>

enum : uint16_t {
    CONMON_CHANNEL_MODE_PUSH = 0,
    CONMON_CHANNEL_MODE_PASSIVE_ANYCAST = 1,
    CONMON_CHANNEL_MODE_PASSIVE_MULTICAST = 2,
    CONMON_CHANNEL_MODE_REMOTE_ANYCAST = 3,
    CONMON_CHANNEL_MODE_REMOTE_MULTICAST = 4,
    CONMON_CHANNEL_MODE_MULTICAST_ONLY = 5,
    CONMON_CHANNEL_MODE_COMBO_UNICAST_RECV = 6,
    CONMON_CHANNEL_MODE_COMBO_MULTICAST_RECV = 7,
    CONMON_CHANNEL_MODE_LOCAL = 8,
    CONMON_CHANNEL_MODE_SUBSCRIBE_ONLY = 9,
    CONMON_NUM_CHANNEL_MODES = 10,
};

// Datagrams read per socket in one processing pass unless configured otherwise.
#define CONMON_CHANNEL_DEFAULT_MAX_PACKETS 32

struct conmon_channel;
struct conmon_channels;

// The message lives in the channel's receive buffer and is valid only during the call.
typedef void (*conmon_channel_message_fn)(conmon_channel* channel, const conmon_message* message, void* context);

// Properties of a channel mode (one row per mode).
struct conmon_channel_mode_info {
    const char* name;
    int subscribers;       // sends by unicast to every tx subscriber with an address on the network
    int multicast_send;    // sends to its group through the set's transmit socket of each network
    int multicast_receive; // joins its group, shares its port, accepts only multicast datagrams
    int event_loop;        // sockets watched by the env's event loop instead of polled
};
extern const conmon_channel_mode_info CHANNEL_MODE_INFO[CONMON_NUM_CHANNEL_MODES];

// ---- Channel set ----
// One new channel for every type (0 to 8) whose bit is in the mask; NULL when memory runs out.
conmon_channels* conmon_channels_new(zup_env* env, const zup_interface* interfaces, const conmon_networks* networks,
                                     uint32_t channel_type_mask, int multicast_loopback);
// Deletes every channel and the set; the transmit sockets are closed by terminate beforehand.
void conmon_channels_delete(conmon_channels* channels);
void conmon_channels_set_instance_id(conmon_channels* channels, const orvik_instance_id* id);
[[nodiscard]] zup_error_t conmon_channels_initialise(conmon_channels* channels);
void conmon_channels_terminate(conmon_channels* channels);
#if ZUP_REFLASHER_BUILD
zup_error_t conmon_channels_update_tx_multicast_sockets(conmon_channels* channels);
#else
// The Halvard build's form: runs for every set, whether or not a channel sends by multicast.
void conmon_channels_update_sockets(conmon_channels* channels);
#endif
conmon_channel* conmon_channels_get_channel(conmon_channels* channels, uint16_t type);
void conmon_channels_get_sockets(conmon_channels* channels, orvik_sockets* sockets);
void conmon_channels_on_address_change(conmon_channels* channels);
[[nodiscard]] zup_error_t conmon_channels_process(conmon_channels* channels);
// The interface-set mark of a network (tests and the client's log).
int conmon_channels_interface_is_set(const conmon_channels* channels, uint16_t network);
zup_socket_t conmon_channels_get_tx_socket(const conmon_channels* channels, uint16_t network);

// ---- Channel ----
conmon_channel* conmon_channel_new(uint16_t type, zup_env* env, const zup_interface* interfaces,
                                   const conmon_networks* networks);
void conmon_channel_delete(conmon_channel* channel);
[[nodiscard]] zup_error_t conmon_channel_initialise_push(conmon_channel* channel, uint16_t unicast_port);
[[nodiscard]] zup_error_t conmon_channel_initialise_passive_anycast(conmon_channel* channel, uint16_t unicast_port);
[[nodiscard]] zup_error_t conmon_channel_initialise_passive_multicast(conmon_channel* channel);
[[nodiscard]] zup_error_t conmon_channel_initialise_remote_unicast(conmon_channel* channel, uint16_t unicast_port,
                                                                   conmon_client_subscriptions* tx_subscriptions,
                                                                   conmon_client_subscriptions* rx_subscriptions);
[[nodiscard]] zup_error_t conmon_channel_initialise_remote_multicast(conmon_channel* channel, uint16_t multicast_port,
                                                                     uint32_t group);
[[nodiscard]] zup_error_t conmon_channel_initialise_multicast(conmon_channel* channel, uint16_t multicast_port,
                                                              uint32_t group);
[[nodiscard]] zup_error_t conmon_channel_initialise_combo_unicast_recv(conmon_channel* channel, uint16_t unicast_port,
                                                                       uint16_t multicast_port, uint32_t group,
                                                                       conmon_client_subscriptions* tx_subscriptions,
                                                                       conmon_client_subscriptions* rx_subscriptions);
[[nodiscard]] zup_error_t conmon_channel_initialise_combo_multicast_recv(conmon_channel* channel, uint16_t unicast_port,
                                                                         uint16_t multicast_port, uint32_t group,
                                                                         conmon_client_subscriptions* tx_subscriptions,
                                                                         conmon_client_subscriptions* rx_subscriptions);
[[nodiscard]] zup_error_t conmon_channel_initialise_local(conmon_channel* channel);
[[nodiscard]] zup_error_t conmon_channel_initialise_subscribe_only(conmon_channel* channel, uint16_t unicast_port);
zup_error_t conmon_channel_terminate(conmon_channel* channel);
void conmon_channel_set_max_packets_per_process(conmon_channel* channel, uint32_t count);
uint32_t conmon_channel_get_max_packets_per_process(const conmon_channel* channel);
void conmon_channel_set_message_callback(conmon_channel* channel, conmon_channel_message_fn fn, void* context);
uint16_t conmon_channel_get_mode(const conmon_channel* channel);
uint16_t conmon_channel_get_channel_type(const conmon_channel* channel);
uint16_t conmon_channel_get_unicast_port(const conmon_channel* channel);
uint16_t conmon_channel_get_multicast_port(const conmon_channel* channel);
const conmon_endpoint_addresses* conmon_channel_get_unicast_addresses(const conmon_channel* channel);
int conmon_channel_is_active(const conmon_channel* channel);
int conmon_channel_use_alternate_unicast_socket(const conmon_channel* channel);
zup_socket_t conmon_channel_get_normal_socket(const conmon_channel* channel);
zup_socket_t conmon_channel_get_alternate_socket(const conmon_channel* channel);
void conmon_channel_on_address_change(conmon_channel* channel);
// Joins the group on every usable network (multicast-receive modes only).
void conmon_channel_update_sockets(conmon_channel* channel);
// Writes the channel's tx seqnum into the head and advances it.
void conmon_channel_prepare_message(conmon_channel* channel, conmon_message* message);
[[nodiscard]] zup_error_t conmon_channel_send_message(conmon_channel* channel, const conmon_message* message);
[[nodiscard]] zup_error_t conmon_channel_send_message_to(conmon_channel* channel, const conmon_message* message,
                                                         const conmon_endpoint_addresses* addresses,
                                                         uint16_t* sent_mask);
[[nodiscard]] zup_error_t conmon_channel_process(conmon_channel* channel);
// The event-loop callback of the channel's sockets (context: the channel).
void conmon_channel_handle_message(int cause, zup_socket_t socket, int type, void* context);
