// The channel set: the channels of one client, the per-network transmit sockets for multicast and
// the multicast interface they send on.
#include "conmon_channel_private.h"

#include <cstdlib>
#include <cstring>
#include <sys/socket.h>

namespace {

// Keeps one client's channels together with a multicast transmit socket per network.
// conmon_channels_new makes the set, conmon_channels_initialise opens the sockets, and later
// updates retry each socket's multicast interface until interface_set marks it done; multicast
// sends skip a network without that mark. Polling, socket collection and address changes are
// passed to each channel that exists. Terminate closes the transmit sockets and clears the marks
// but leaves the channels, which delete frees.
zup_log_t* set_log(const conmon_channels* channels)
{
    return channels->env ? channels->env->log : nullptr;
}

void close_transmit_sockets(conmon_channels* channels)
{
    // Walks the whole array rather than the network count, because the count may have changed
    // since the sockets were opened. Entries that are not valid are passed over.
    for (zup_socket_t& s : channels->transmit_sockets)
        if (zup_socket_is_valid(s))
            zup_socket_close(&s);
}

// Sets the multicast interface of each network's transmit socket once the network is usable.
void set_transmit_interfaces(conmon_channels* channels, const char* function)
{
    zup_log_t* log = set_log(channels);
    const uint16_t count = conmon_channel_network_count(channels->networks);
    for (uint16_t i = 0; i < count; ++i) {
        // The mark makes repeated calls cheap: conmon_channels_get_sockets and address changes
        // both come through here, and a finished network is left as it is.
        if (channels->interface_set[i]) {
            zup_log(log, ZUP_LOGLEVEL_INFO, "%s: Already set multicast interface for network %d\n", function, i);
            continue;
        }
#if ZUP_REFLASHER_BUILD
        // The reflasher build judges by the interface records handed to the set instead of the
        // networks' own address and link state.
        const uint32_t address = zup_sockaddr_host_inet(&channels->interfaces[i].address);
        const int up = channels->interfaces[i].up;
#else
        // This build reads the network record the service reported.
        const uint32_t address = channels->networks->networks[i].address;
        const int up = channels->networks->networks[i].link_up != 0;
#endif
        // The mark stays 0, so the next update tries this network again once it has an address and
        // a link.
        if (address == 0 || !up) {
            zup_log(log, ZUP_LOGLEVEL_INFO,
                    "%s: Not setting multicast interface for network %d: no address or link down\n", function, i);
            continue;
        }
        const zup_error_t result =
            zup_socket_set_multicast_interface(channels->transmit_sockets[i], &channels->interfaces[i]);
        // A failure is just logged and leaves the mark clear, so it is retried like a network that
        // was not ready.
        if (result == ZUP_ERR_SUCCESS) {
            channels->interface_set[i] = 1;
            zup_log(log, ZUP_LOGLEVEL_INFO, "%s: Set multicast interface for tx multicast socket on network %d\n",
                    function, i);
        } else {
            char error_text[ZUP_ERROR_MESSAGE_SIZE];
            zup_log(log, ZUP_LOGLEVEL_WARNING,
                    "%s: Unable to set multicast interface for tx multicast socket on network %d: %s\n", function, i,
                    zup_error_message(result, error_text));
        }
    }
}

void update_transmit(conmon_channels* channels)
{
#if ZUP_REFLASHER_BUILD
    (void)conmon_channels_update_tx_multicast_sockets(channels);
#else
    conmon_channels_update_sockets(channels);
#endif
}

} // namespace

#if ZUP_REFLASHER_BUILD
// Does nothing until initialise has found a channel that sends multicast, as no transmit sockets
// are open before that.
zup_error_t conmon_channels_update_tx_multicast_sockets(conmon_channels* channels)
{
    zup_log(set_log(channels), ZUP_LOGLEVEL_INFO, "%s: starting\n", __func__);
    if (channels->transmit_needed)
        set_transmit_interfaces(channels, __func__);
    return ZUP_ERR_SUCCESS;
}
#else
void conmon_channels_update_sockets(conmon_channels* channels)
{
    zup_log(set_log(channels), ZUP_LOGLEVEL_INFO, "%s: starting\n", __func__);
    set_transmit_interfaces(channels, __func__);
}
#endif

// Creates the channels whose bits are set in the mask: a mask of 5 makes types 0 and 2 and leaves
// the other entries null. env, interfaces and networks are kept as pointers, so they must outlive
// the set, and later changes to the networks are seen through them.
conmon_channels* conmon_channels_new(zup_env* env, const zup_interface* interfaces, const conmon_networks* networks,
                                     uint32_t channel_type_mask, int multicast_loopback)
{
    if (!interfaces || !networks)
        return nullptr;
    auto* channels = static_cast<conmon_channels*>(std::calloc(1, sizeof(conmon_channels)));
    if (!channels)
        return nullptr;
    channels->env = env;
    channels->interfaces = interfaces;
    channels->networks = networks;
    channels->multicast_loopback = multicast_loopback ? 1 : 0;
    // Zeroed memory would read as descriptor 0, which is a real descriptor number. The entries
    // must be marked invalid before any path can reach the closing code.
    for (zup_socket_t& s : channels->transmit_sockets)
        s = ZUP_SOCKET_INVALID;
    for (uint16_t type = 0; type < CONMON_NUM_CHANNEL_TYPES; ++type) {
        if (!(channel_type_mask & (1u << type)))
            continue;
        conmon_channel* channel = conmon_channel_new(type, env, interfaces, networks);
        if (!channel) {
            // The channels made so far are already in the array, so deleting the set releases them
            // too.
            conmon_channels_delete(channels);
            return nullptr;
        }
        // Through its owner a channel reaches the transmit sockets, the interface marks and the
        // instance id used to recognise its own messages.
        channel->owner = channels;
        channels->channels[type] = channel;
    }
    return channels;
}

void conmon_channels_delete(conmon_channels* channels)
{
    if (!channels)
        return;
    for (conmon_channel*& channel : channels->channels) {
        conmon_channel_delete(channel);
        channel = nullptr;
    }
    // Closed by terminate beforehand; closed here too so that nothing is left open.
    close_transmit_sockets(channels);
    std::free(channels);
}

// Copies the id; a null pointer clears it.
void conmon_channels_set_instance_id(conmon_channels* channels, const orvik_instance_id* id)
{
    if (id)
        channels->instance_id = *id;
    else
        std::memset(&channels->instance_id, 0, sizeof channels->instance_id);
}

// Opens one transmit socket per network. It may be called again, as old sockets are closed first.
// A socket that cannot be opened undoes the whole step, while a loopback setting that fails is
// just logged.
zup_error_t conmon_channels_initialise(conmon_channels* channels)
{
    if (!channels)
        return ZUP_ERR_INVALIDPARAMETER;
#if ZUP_REFLASHER_BUILD
    // Here a set in which no channel sends multicast succeeds without opening a socket, and
    // transmit_needed stays as it was.
    int needed = 0;
    for (const conmon_channel* channel : channels->channels)
        if (channel && CHANNEL_MODE_INFO[channel->mode % CONMON_NUM_CHANNEL_MODES].multicast_send)
            needed = 1;
    if (!needed)
        return ZUP_ERR_SUCCESS;
#endif
    // The Halvard build opens a transmit socket for every network whatever its channels' modes.
    channels->transmit_needed = 1;
    zup_log_t* log = set_log(channels);
    const uint16_t count = conmon_channel_network_count(channels->networks);
    for (uint16_t i = 0; i < count; ++i) {
        char error_text[ZUP_ERROR_MESSAGE_SIZE];
        if (zup_socket_is_valid(channels->transmit_sockets[i]))
            zup_socket_close(&channels->transmit_sockets[i]);
        zup_error_t result = zup_socket_init_datagram(&channels->transmit_sockets[i], AF_INET);
        if (result != ZUP_ERR_SUCCESS) {
            zup_log(log, ZUP_LOGLEVEL_ERROR, "%s: Error initialising tx multicast socket on interface %d: %s\n",
                    __func__, i, zup_error_message(result, error_text));
            // Closes the sockets of earlier networks as well: if network 1 fails, the one opened
            // for network 0 goes too.
            close_transmit_sockets(channels);
            return result;
        }
        result = zup_socket_set_multicast_loopback(channels->transmit_sockets[i], channels->multicast_loopback);
        if (result != ZUP_ERR_SUCCESS)
            zup_log(log, ZUP_LOGLEVEL_WARNING,
                    "%s: Error %s multicast loopback for tx multicast socket on network %d: %s\n", __func__,
                    channels->multicast_loopback ? "enabling" : "disabling", i, zup_error_message(result, error_text));
    }
    // Networks that are already usable get their interface now; the others wait for a later
    // update.
    update_transmit(channels);
    return ZUP_ERR_SUCCESS;
}

void conmon_channels_terminate(conmon_channels* channels)
{
    if (!channels)
        return;
    close_transmit_sockets(channels);
    // New transmit sockets start without a multicast interface: the marks go with the sockets.
    channels->interface_set[0] = 0;
    // The marks are cleared entry by entry, so these lines must cover every network the array
    // holds.
    channels->interface_set[1] = 0;
}

// Gives null both for a type out of range and for one left out of the creation mask, so callers
// have to test the result.
conmon_channel* conmon_channels_get_channel(conmon_channels* channels, uint16_t type)
{
    if (!channels || type >= CONMON_NUM_CHANNEL_TYPES)
        return nullptr;
    return channels->channels[type];
}

// Collects the channels' receive sockets; the transmit sockets are not read and are left out.
// Asking for the sockets also retries the transmit interfaces, so the call can change the set.
void conmon_channels_get_sockets(conmon_channels* channels, orvik_sockets* sockets)
{
    update_transmit(channels);
    for (const conmon_channel* channel : channels->channels) {
        if (!channel)
            continue;
        if (zup_socket_is_valid(channel->normal_socket))
            orvik_sockets_add_read(sockets, channel->normal_socket);
        if (zup_socket_is_valid(channel->alternate_socket))
            orvik_sockets_add_read(sockets, channel->alternate_socket);
    }
}

void conmon_channels_on_address_change(conmon_channels* channels)
{
    update_transmit(channels);
    for (conmon_channel* channel : channels->channels)
        if (channel)
            conmon_channel_on_address_change(channel);
}

// Stops at the first channel that reports an error; the channels after it are not read in this
// call.
zup_error_t conmon_channels_process(conmon_channels* channels)
{
    if (!channels)
        return ZUP_ERR_INVALIDPARAMETER;
    for (conmon_channel* channel : channels->channels) {
        if (!channel)
            continue;
        const zup_error_t result = conmon_channel_process(channel);
        if (result != ZUP_ERR_SUCCESS)
            return result;
    }
    return ZUP_ERR_SUCCESS;
}

int conmon_channels_interface_is_set(const conmon_channels* channels, uint16_t network)
{
    return network < CONMON_MAX_NETWORKS ? channels->interface_set[network] : 0;
}

// An invalid socket is the answer for a network number out of range and for a network whose socket
// is not open.
zup_socket_t conmon_channels_get_tx_socket(const conmon_channels* channels, uint16_t network)
{
    return network < CONMON_MAX_NETWORKS ? channels->transmit_sockets[network] : ZUP_SOCKET_INVALID;
}
