// A channel: creation, the initialise operations of each mode, its sockets and its group
// memberships.
#include "conmon_channel_private.h"

#include "conmon/conmon_text.h"
#include "env/zup_interface_list.h"

#include <cstdlib>
#include <cstring>
#include <netinet/in.h>
#include <sys/socket.h>

// Sets a channel up for one of its modes and takes it down again, steered by this table, whose
// rows must stand in the order of the CONMON_CHANNEL_MODE values because the mode is the index. An
// initialise operation stores the mode first, since the later steps look up their flags through
// it. Modes with sockets then bind them to the recorded ports and join the multicast group where
// the row asks for it. Address changes come in through conmon_channel_on_address_change, which
// refreshes the recorded addresses and the memberships. Terminate and delete both end in
// close_sockets.
const conmon_channel_mode_info CHANNEL_MODE_INFO[CONMON_NUM_CHANNEL_MODES] = {
    {"PUSH", 1, 0, 0, 1},
    {"PASSIVE_ANYCAST", 0, 0, 0, 0},
    {"PASSIVE_MULTICAST", 0, 0, 0, 0},
    {"REMOTE_ANYCAST", 1, 0, 0, 0},
    {"REMOTE_MULTICAST", 0, 1, 1, 0},
    {"MULTICAST_ONLY", 0, 1, 1, 1},
    {"COMBO_UNICAST_RECV", 1, 1, 0, 1},
    {"COMBO_MULTICAST_RECV", 1, 1, 1, 1},
    {"LOCAL", 0, 0, 0, 0},
    {"SUBSCRIBE_ONLY", 0, 0, 0, 0},
};

namespace {

// A mode outside the table is read as LOCAL, whose flags are all 0, so such a channel joins no
// group and uses no event loop.
const conmon_channel_mode_info& mode_info(const conmon_channel* channel)
{
    const uint16_t mode =
        channel->mode < CONMON_NUM_CHANNEL_MODES ? channel->mode : uint16_t{CONMON_CHANNEL_MODE_LOCAL};
    return CHANNEL_MODE_INFO[mode];
}

// Closes whichever of the two sockets is open, so it also serves a channel that was only partly
// opened. It looks at the current mode to decide about the event loop, so it has to run before the
// mode is changed.
void close_sockets(conmon_channel* channel)
{
    zup_socket_t* sockets[] = {&channel->normal_socket, &channel->alternate_socket};
    for (zup_socket_t* s : sockets) {
        if (!zup_socket_is_valid(*s))
            continue;
        // The socket leaves the loop before it is closed, because the system may give a closed
        // descriptor's number to another socket. The result is ignored: after a failed open the
        // socket may not have been added yet.
        if (channel->env && channel->env->loop && mode_info(channel).event_loop)
            (void)zup_event_loop_socket_remove(channel->env->loop, *s, ZUP_SOCKET_EVENT_READ);
        zup_socket_close(s);
    }
    // The system drops a socket's memberships when it closes, so the marks are cleared to let the
    // next socket join again.
    channel->joined[0] = 0;
    channel->joined[1] = 0;
}

// The mode must be below CONMON_NUM_CHANNEL_MODES, as it indexes the table here without the check
// in mode_info. Open sockets are not closed here, so a channel in use is terminated before it is
// initialised again.
void begin_initialise(conmon_channel* channel, uint16_t mode, const char* function)
{
    if (mode == CONMON_CHANNEL_MODE_REMOTE_ANYCAST)
        zup_log(conmon_channel_log(channel), ZUP_LOGLEVEL_DEBUG, "%s (%s): initialising channel as REMOTE_ANYCAST\n",
                function, conmon_channel_name(channel));
    else
        zup_log(conmon_channel_log(channel), ZUP_LOGLEVEL_DEBUG, "%s(%s): initialising channel as %s\n", function,
                conmon_channel_name(channel), CHANNEL_MODE_INFO[mode].name);
    channel->mode = mode;
    // Numbering restarts with each initialise operation; the first message prepared afterwards
    // carries 0.
    channel->tx_seqnum = 0;
}

// Records both ports, the group and one unicast endpoint per network. A unicast port of 0 means no
// unicast endpoints: count and valid stay 0 from the clearing at the top.
void set_addresses(conmon_channel* channel, uint16_t unicast_port, uint16_t multicast_port, uint32_t group)
{
    std::memset(&channel->unicast_addresses, 0, sizeof channel->unicast_addresses);
    channel->unicast_port = unicast_port;
    channel->multicast_port = multicast_port;
    (void)zup_sockaddr_init_inet(&channel->multicast_address, group, multicast_port);
    if (unicast_port == 0)
        return;
    const uint16_t count = conmon_channel_network_count(channel->networks);
    channel->unicast_addresses.count = count;
    // Entry i belongs to network i, and each network gets its valid bit even if its address is not
    // known yet. Two networks give count 2 and valid 0x1 | 0x2 = 0x3.
    for (uint16_t i = 0; i < count; ++i) {
        channel->unicast_addresses.addresses[i].address = channel->networks->networks[i].address;
        channel->unicast_addresses.addresses[i].port = unicast_port;
        channel->unicast_addresses.valid |= static_cast<uint16_t>(1u << i);
    }
    char text[256];
    zup_log(conmon_channel_log(channel), ZUP_LOGLEVEL_DEBUG, "%s(%s): unicast channel addresses are %s\n", __func__,
            conmon_channel_name(channel),
            conmon_endpoint_addresses_to_string(&channel->unicast_addresses, text, sizeof text));
}

// Opens one of the channel's sockets; on a fatal step logs, closes every socket and returns the error.
zup_error_t open_socket(conmon_channel* channel, zup_socket_t* s, const char* which, uint16_t port, int address_reuse,
                        int port_reuse)
{
    // Both callers' log lines carry this one name; "normal" or "alternate" in `which` tells the
    // sockets apart.
    static const char* const function = "conmon_channel_open_sockets";
    zup_log_t* log = conmon_channel_log(channel);
    const char* name = conmon_channel_name(channel);
    char error_text[ZUP_ERROR_MESSAGE_SIZE];
    zup_error_t result = zup_socket_init_datagram(s, AF_INET);
    if (result != ZUP_ERR_SUCCESS) {
        zup_log(log, ZUP_LOGLEVEL_ERROR, "%s(%s/%s): Error initialising socket: %s\n", function, name, which,
                zup_error_message(result, error_text));
        close_sockets(channel);
        return result;
    }
    // Both re-use options have to be set before the bind, which is when the system checks them. A
    // failure here is only logged; if the port really is taken, the bind below reports it.
    if (address_reuse) {
        zup_log(log, ZUP_LOGLEVEL_DEBUG, "%s(%s/%s): socket is %d, setting socket re-use\n", function, name, which, *s);
        result = zup_socket_set_reuse_address(*s, 1);
        if (result != ZUP_ERR_SUCCESS)
            zup_log(log, ZUP_LOGLEVEL_ERROR, "%s(%s/%s): Error enabling address re-use: %s\n", function, name, which,
                    zup_error_message(result, error_text));
    }
    if (port_reuse) {
        result = zup_socket_set_reuse_port(*s, 1);
        if (result == ZUP_ERR_NOTSUPPORTED)
            zup_log(log, ZUP_LOGLEVEL_NOTICE, "%s(%s/%s): Can't enable port re-use, continuing anyway: %s\n", function,
                    name, which, zup_error_message(result, error_text));
        else if (result != ZUP_ERR_SUCCESS)
            zup_log(log, ZUP_LOGLEVEL_ERROR, "%s(%s/%s): Error enabling port re-use: %s\n", function, name, which,
                    zup_error_message(result, error_text));
    }
#ifdef IP_MULTICAST_ALL
    // Linux delivers to a socket bound to the any-address every group that any socket of the host
    // joined on its port; the channel wants only its own groups.
    const int all = 0;
    (void)setsockopt(*s, IPPROTO_IP, IP_MULTICAST_ALL, &all, sizeof all);
#endif
    // Bound to the any-address, the socket takes datagrams for each local address and needs no new
    // bind when an interface address changes. Port 0 lets the system choose a free port.
    zup_sockaddr any;
    (void)zup_sockaddr_init_inet(&any, htonl(INADDR_ANY), port);
    zup_log(log, ZUP_LOGLEVEL_DEBUG, "%s(%s/%s): binding to address 0x%08x:%u\n", function, name, which, 0u,
            static_cast<unsigned>(port));
    result = zup_socket_bind(*s, &any);
    if (result != ZUP_ERR_SUCCESS) {
        char address_text[64];
        zup_log(log, ZUP_LOGLEVEL_ERROR, "%s(%s/%s): Error binding to %s: %s\n", function, name, which,
                zup_sockaddr_to_string(&any, address_text, sizeof address_text), zup_error_message(result, error_text));
        close_sockets(channel);
        return result;
    }
    // A socket on the any-address does not otherwise learn which local address or group a datagram
    // was sent to.
    result = zup_socket_set_recv_destination(*s, 1);
    if (result != ZUP_ERR_SUCCESS) {
        zup_log(log, ZUP_LOGLEVEL_ERROR, "%s(%s/%s): Error enabling recv destination: %s\n", function, name, which,
                zup_error_message(result, error_text));
        close_sockets(channel);
        return result;
    }
    // The mode decides how the socket is read. A watched socket hands the loop a plain pointer to
    // the channel, so it must leave the loop before the channel is freed. A mode that needs the
    // loop fails with ZUP_ERR_INVALIDPARAMETER when the env or its loop is missing.
    if (mode_info(channel).event_loop) {
        result = channel->env && channel->env->loop
                     ? zup_event_loop_socket_add(channel->env->loop, *s, ZUP_SOCKET_EVENT_READ,
                                                 conmon_channel_handle_message, channel)
                     : ZUP_ERR_INVALIDPARAMETER;
        if (result != ZUP_ERR_SUCCESS) {
            zup_log(log, ZUP_LOGLEVEL_ERROR, "%s(%s/%s): Error adding socket to event loop: %s\n", function, name,
                    which, zup_error_message(result, error_text));
            close_sockets(channel);
            return result;
        }
    } else {
        // This socket is polled on the client's thread, so a read with nothing waiting must return
        // at once instead of stalling it.
        result = zup_socket_set_blocking(*s, 0);
        if (result != ZUP_ERR_SUCCESS) {
            zup_log(log, ZUP_LOGLEVEL_ERROR, "%s(%s/%s): Error making socket non-blocking: %s\n", function, name, which,
                    zup_error_message(result, error_text));
            close_sockets(channel);
            return result;
        }
    }
    return ZUP_ERR_SUCCESS;
}

// Opens the normal socket and, where the ports call for it, the alternate one, from the mode and
// ports already stored in the channel. It is all or nothing: if the alternate socket fails,
// open_socket closes the normal one too.
zup_error_t open_sockets(conmon_channel* channel)
{
    zup_log(conmon_channel_log(channel), ZUP_LOGLEVEL_DEBUG, "%s(%s): creating socket\n", "conmon_channel_open_sockets",
            conmon_channel_name(channel));
    // The multicast port has precedence. With unicast port 5000 and multicast port 6000 the normal
    // socket is bound to 6000 and the alternate one to 5000; with only one port set, the normal
    // socket takes that one.
    const uint16_t port = channel->multicast_port ? channel->multicast_port : channel->unicast_port;
    const int remote_anycast = channel->mode == CONMON_CHANNEL_MODE_REMOTE_ANYCAST;
    // Without address re-use, a REMOTE_ANYCAST bind fails on a port that is already held rather
    // than sharing it. Port re-use goes with multicast reception, where several sockets of a host
    // may need the same group port.
    zup_error_t result = open_socket(channel, &channel->normal_socket, "normal", port, !remote_anycast,
                                     mode_info(channel).multicast_receive);
    if (result != ZUP_ERR_SUCCESS)
        return result;
    if (conmon_channel_use_alternate_unicast_socket(channel)) {
        result = open_socket(channel, &channel->alternate_socket, "alternate", channel->unicast_port, 1, 0);
        if (result != ZUP_ERR_SUCCESS)
            return result;
    }
    zup_log(conmon_channel_log(channel), ZUP_LOGLEVEL_DEBUG, "%s(%s): finished\n", "conmon_channel_open_sockets",
            conmon_channel_name(channel));
    // Makes the first joins. A join that fails is logged there and does not fail the opening.
    conmon_channel_update_sockets(channel);
    return ZUP_ERR_SUCCESS;
}

// The order matters: opening reads the mode set by the first step and the ports set by the second.
zup_error_t initialise_with_sockets(conmon_channel* channel, uint16_t mode, const char* function, uint16_t unicast_port,
                                    uint16_t multicast_port, uint32_t group)
{
    begin_initialise(channel, mode, function);
    set_addresses(channel, unicast_port, multicast_port, group);
    return open_sockets(channel);
}

} // namespace

// Returns NULL when the interfaces or networks are missing or memory runs out. Both pointers are
// kept, not copied, and are read again on address changes, so the records must outlive the
// channel. Entry i of one must describe the same network as entry i of the other.
conmon_channel* conmon_channel_new(uint16_t type, zup_env* env, const zup_interface* interfaces,
                                   const conmon_networks* networks)
{
    if (!interfaces || !networks)
        return nullptr;
    // The memory is zeroed and no constructor runs, so ports, join marks, callback and
    // subscriptions start as 0 or NULL. Fields for which zero is the wrong start are set one by
    // one below.
    auto* channel = static_cast<conmon_channel*>(std::calloc(1, sizeof(conmon_channel)));
    if (!channel)
        return nullptr;
    channel->window = conmon_message_window_new(CONMON_MESSAGE_WINDOW_COUNT, CONMON_MESSAGE_WINDOW_SECONDS);
    if (!channel->window) {
        std::free(channel);
        return nullptr;
    }
    channel->type = type;
    // Set explicitly because a zeroed mode would mean PUSH.
    channel->mode = CONMON_CHANNEL_MODE_LOCAL;
    channel->env = env;
    channel->interfaces = interfaces;
    channel->networks = networks;
    // Zero is a valid descriptor on POSIX systems, so the zeroed fields cannot stand for "no
    // socket".
    channel->normal_socket = ZUP_SOCKET_INVALID;
    channel->alternate_socket = ZUP_SOCKET_INVALID;
    channel->max_packets_per_process = CONMON_CHANNEL_DEFAULT_MAX_PACKETS;
    zup_sockaddr_init_null(&channel->multicast_address);
    return channel;
}

// Accepts NULL. Sockets go first, so that the event loop no longer holds a pointer to the channel
// when its memory is freed.
void conmon_channel_delete(conmon_channel* channel)
{
    if (!channel)
        return;
    close_sockets(channel);
    conmon_message_window_delete(channel->window);
    std::free(channel);
}

// With multicast port 0 there is a single socket, bound to the unicast port and watched by the
// event loop.
zup_error_t conmon_channel_initialise_push(conmon_channel* channel, uint16_t unicast_port)
{
    return initialise_with_sockets(channel, CONMON_CHANNEL_MODE_PUSH, __func__, unicast_port, 0, 0);
}

// Opens no socket: the port and the per-network endpoints are only recorded, for
// conmon_channel_get_unicast_addresses to return.
zup_error_t conmon_channel_initialise_passive_anycast(conmon_channel* channel, uint16_t unicast_port)
{
    begin_initialise(channel, CONMON_CHANNEL_MODE_PASSIVE_ANYCAST, __func__);
    set_addresses(channel, unicast_port, 0, 0);
    return ZUP_ERR_SUCCESS;
}

// Records the mode alone; ports and addresses keep their earlier values, which are 0 in a new
// channel.
zup_error_t conmon_channel_initialise_passive_multicast(conmon_channel* channel)
{
    begin_initialise(channel, CONMON_CHANNEL_MODE_PASSIVE_MULTICAST, __func__);
    return ZUP_ERR_SUCCESS;
}

// Opens the socket before recording the endpoints, because the real port may be known only after
// the bind. The subscription pointers are kept, so what they point to must outlive their use by
// the channel.
zup_error_t conmon_channel_initialise_remote_unicast(conmon_channel* channel, uint16_t unicast_port,
                                                     conmon_client_subscriptions* tx_subscriptions,
                                                     conmon_client_subscriptions* rx_subscriptions)
{
    begin_initialise(channel, CONMON_CHANNEL_MODE_REMOTE_ANYCAST, __func__);
    channel->tx_subscriptions = tx_subscriptions;
    channel->rx_subscriptions = rx_subscriptions;
    // Only the ports are stored for now, as open_sockets needs them. Multicast port 0 makes it
    // bind the unicast port and open no alternate socket.
    channel->unicast_port = unicast_port;
    channel->multicast_port = 0;
    zup_error_t result = zup_interface_get_loopback(&channel->loopback_interface);
    if (result != ZUP_ERR_SUCCESS)
        return result;
    result = open_sockets(channel);
    if (result != ZUP_ERR_SUCCESS)
        return result;
    // Asks the socket for its port: a request for 0 that was bound to 49200, say, puts 49200 into
    // unicast_port and into each network's endpoint.
    zup_sockaddr bound;
    result = zup_socket_get_name(channel->normal_socket, &bound);
    if (result != ZUP_ERR_SUCCESS) {
        close_sockets(channel);
        return result;
    }
    // A requested port 0 becomes the port the system chose.
    set_addresses(channel, zup_sockaddr_port(&bound), 0, 0);
    conmon_channel_update_sockets(channel);
    return ZUP_ERR_SUCCESS;
}

// Unicast port 0 leaves the endpoint list empty and gives one socket on the group's port. It is
// polled, unlike the one of conmon_channel_initialise_multicast, which is otherwise set up alike.
zup_error_t conmon_channel_initialise_remote_multicast(conmon_channel* channel, uint16_t multicast_port, uint32_t group)
{
    return initialise_with_sockets(channel, CONMON_CHANNEL_MODE_REMOTE_MULTICAST, __func__, 0, multicast_port, group);
}

zup_error_t conmon_channel_initialise_multicast(conmon_channel* channel, uint16_t multicast_port, uint32_t group)
{
    return initialise_with_sockets(channel, CONMON_CHANNEL_MODE_MULTICAST_ONLY, __func__, 0, multicast_port, group);
}

namespace {

// Keeps the subscription pointers without copying, and they stay set even if opening the sockets
// then fails.
zup_error_t initialise_combo(conmon_channel* channel, uint16_t mode, const char* function, uint16_t unicast_port,
                             uint16_t multicast_port, uint32_t group, conmon_client_subscriptions* tx_subscriptions,
                             conmon_client_subscriptions* rx_subscriptions)
{
    channel->tx_subscriptions = tx_subscriptions;
    channel->rx_subscriptions = rx_subscriptions;
    return initialise_with_sockets(channel, mode, function, unicast_port, multicast_port, group);
}

} // namespace

// Sends both ways but joins no group, as its row has multicast_receive 0. Different non-zero ports
// give two sockets, and unicast to the unicast port then arrives on the alternate one.
zup_error_t conmon_channel_initialise_combo_unicast_recv(conmon_channel* channel, uint16_t unicast_port,
                                                         uint16_t multicast_port, uint32_t group,
                                                         conmon_client_subscriptions* tx_subscriptions,
                                                         conmon_client_subscriptions* rx_subscriptions)
{
    return initialise_combo(channel, CONMON_CHANNEL_MODE_COMBO_UNICAST_RECV, __func__, unicast_port, multicast_port,
                            group, tx_subscriptions, rx_subscriptions);
}

// As the unicast-receive form, but the normal socket also shares its port and joins the group on
// each usable network.
zup_error_t conmon_channel_initialise_combo_multicast_recv(conmon_channel* channel, uint16_t unicast_port,
                                                           uint16_t multicast_port, uint32_t group,
                                                           conmon_client_subscriptions* tx_subscriptions,
                                                           conmon_client_subscriptions* rx_subscriptions)
{
    return initialise_combo(channel, CONMON_CHANNEL_MODE_COMBO_MULTICAST_RECV, __func__, unicast_port, multicast_port,
                            group, tx_subscriptions, rx_subscriptions);
}

// Clears ports, group and endpoints and opens nothing, so conmon_channel_is_active stays 0 for a
// new channel set up this way.
zup_error_t conmon_channel_initialise_local(conmon_channel* channel)
{
    begin_initialise(channel, CONMON_CHANNEL_MODE_LOCAL, __func__);
    set_addresses(channel, 0, 0, 0);
    return ZUP_ERR_SUCCESS;
}

// Does the same recording as passive anycast; the mode value is what sets the two apart.
zup_error_t conmon_channel_initialise_subscribe_only(conmon_channel* channel, uint16_t unicast_port)
{
    begin_initialise(channel, CONMON_CHANNEL_MODE_SUBSCRIBE_ONLY, __func__);
    set_addresses(channel, unicast_port, 0, 0);
    return ZUP_ERR_SUCCESS;
}

// Closes the sockets and clears the join marks, nothing more: mode, ports, endpoints,
// subscriptions and callback remain. The result is always success.
zup_error_t conmon_channel_terminate(conmon_channel* channel)
{
    close_sockets(channel);
    return ZUP_ERR_SUCCESS;
}

// Brings the memberships in line with the interfaces and can be called any number of times.
// joined[i] holds the interface address under which the group was joined on network i, or 0 for
// none. If address A becomes B, the mark A no longer matches, is cleared, and a new join stores B.
void conmon_channel_update_sockets(conmon_channel* channel)
{
    if (!mode_info(channel).multicast_receive || !zup_socket_is_valid(channel->normal_socket))
        return;
    zup_log_t* log = conmon_channel_log(channel);
    const uint32_t group = zup_sockaddr_host_inet(&channel->multicast_address);
    const uint16_t count = conmon_channel_network_count(channel->networks);
    for (uint16_t i = 0; i < count; ++i) {
        const zup_interface* interface = &channel->interfaces[i];
        const uint32_t iface = zup_sockaddr_host_inet(&interface->address);
        // Logged before the mark is touched, so the line shows the old join address beside the
        // current interface address.
        zup_log(log, ZUP_LOGLEVEL_INFO, "%s(%s/%d): link=%s iface=0x%08x join=0x%08x \n", __func__,
                conmon_channel_name(channel), i, interface->up ? "up" : "down", iface, channel->joined[i]);
        // No leave request: the membership went with the address or the link.
        if (!interface->up || iface != channel->joined[i])
            channel->joined[i] = 0;
        // Nothing to do on a network that is down, has no address yet or is already joined under
        // its present address.
        if (!interface->up || iface == 0 || iface == channel->joined[i])
            continue;
        // Joins go on the normal socket, the one bound to the multicast port. After a failure the
        // mark stays 0, so the next update tries again.
        const zup_error_t result = zup_socket_add_membership(channel->normal_socket, group, interface);
        if (result == ZUP_ERR_SUCCESS) {
            channel->joined[i] = iface;
            zup_log(log, ZUP_LOGLEVEL_INFO, "%s(%s/%d): Added multicast membership\n", __func__,
                    conmon_channel_name(channel), i);
        } else {
            char error_text[ZUP_ERROR_MESSAGE_SIZE];
            // Linux answers a repeated join of the same group on the same interface with "address
            // in use", which is logged at the milder level.
            zup_log(log, result == ZUP_ERR_ADDRINUSE ? ZUP_LOGLEVEL_NOTICE : ZUP_LOGLEVEL_ERROR,
                    "%s(%s/%d): Error adding multicast membership: %s\n", __func__, conmon_channel_name(channel), i,
                    zup_error_message(result, error_text));
        }
    }
}

// Call it after the networks and interface records have been updated, since it reads the new
// values from them. Sockets stay open, being bound to the any-address.
void conmon_channel_on_address_change(conmon_channel* channel)
{
    const uint16_t count = conmon_channel_network_count(channel->networks);
    for (uint16_t i = 0; i < channel->unicast_addresses.count && i < CONMON_MAX_ENDPOINTS; ++i) {
        // Only the address is replaced; the port and the valid bits stay as recorded at
        // initialisation.
        if ((channel->unicast_addresses.valid & (1u << i)) && i < count)
            channel->unicast_addresses.addresses[i].address = channel->networks->networks[i].address;
    }
    conmon_channel_update_sockets(channel);
}

// A count of 0 selects the default of 32, so the stored limit is never 0.
void conmon_channel_set_max_packets_per_process(conmon_channel* channel, uint32_t count)
{
    channel->max_packets_per_process = count ? count : CONMON_CHANNEL_DEFAULT_MAX_PACKETS;
}

uint32_t conmon_channel_get_max_packets_per_process(const conmon_channel* channel)
{
    return channel->max_packets_per_process;
}

// A channel has one callback; a second call replaces both function and context. Initialise and
// terminate leave them in place.
void conmon_channel_set_message_callback(conmon_channel* channel, conmon_channel_message_fn fn, void* context)
{
    channel->callback = fn;
    channel->callback_context = context;
}

uint16_t conmon_channel_get_mode(const conmon_channel* channel)
{
    return channel->mode;
}

uint16_t conmon_channel_get_channel_type(const conmon_channel* channel)
{
    return channel->type;
}

// After a successful remote unicast initialise this is the port really bound, even if 0 was
// requested.
uint16_t conmon_channel_get_unicast_port(const conmon_channel* channel)
{
    return channel->unicast_port;
}

uint16_t conmon_channel_get_multicast_port(const conmon_channel* channel)
{
    return channel->multicast_port;
}

// Points into the channel: it is valid until the channel is deleted, and its contents change with
// address changes and new initialise operations.
const conmon_endpoint_addresses* conmon_channel_get_unicast_addresses(const conmon_channel* channel)
{
    return &channel->unicast_addresses;
}

// Looks at the normal socket alone, which is enough because the alternate one is opened only after
// it.
int conmon_channel_is_active(const conmon_channel* channel)
{
    return zup_socket_is_valid(channel->normal_socket);
}

// True only for two different non-zero ports: 5000 and 6000 need a second socket, while 5000 and
// 5000, or 0 and 6000, are served by the normal one.
int conmon_channel_use_alternate_unicast_socket(const conmon_channel* channel)
{
    return channel->unicast_port && channel->multicast_port && channel->unicast_port != channel->multicast_port;
}

zup_socket_t conmon_channel_get_normal_socket(const conmon_channel* channel)
{
    return channel->normal_socket;
}

// Stays ZUP_SOCKET_INVALID in a new channel until an initialise operation with two different
// non-zero ports opens it.
zup_socket_t conmon_channel_get_alternate_socket(const conmon_channel* channel)
{
    return channel->alternate_socket;
}

// Each call uses up a number, so call it once per new message. The 16-bit counter wraps from 65535
// to 0.
void conmon_channel_prepare_message(conmon_channel* channel, conmon_message* message)
{
    conmon_message_head_set_seqnum(&message->head, channel->tx_seqnum);
    channel->tx_seqnum = static_cast<uint16_t>(channel->tx_seqnum + 1);
}
