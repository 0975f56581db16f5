// One datagram for the run: only the BOOTREQUESTs of the selected devices it serves are answered,
// each with the device's one address; a DHCPREQUEST records that address.
#include "Shared/WizardLog.h"
#include "Libs/bootp/bootp.h"
#include "Libs/bootp/bootp_packet.h"

#include <arpa/inet.h>
#include <cstdio>
#include <cstring>
#include <unistd.h>

namespace {

// Writes the status text; true when it said something else before. Under device_set_lock().
bool setStatus(device_info_s& device, const char* text)
{
    if (std::strncmp(device.status_text, text, sizeof device.status_text) == 0)
        return false;
    std::snprintf(device.status_text, sizeof device.status_text, "%s", text);
    return true;
}

// "<what>(<error text>)\n" into the status text of the record at, if any.
zup_error_t failed(bootp_run* run, int at, const char* what, zup_error_t error)
{
    char buffer[ZUP_ERROR_MESSAGE_SIZE];
    const char* message = zup_error_message(error, buffer);
    if (at >= 0) {
        char text[RFL_TEXT_SIZE];
        std::snprintf(text, sizeof text, "%s(%s)\n", what, message);
        std::lock_guard<std::mutex> lock(device_set_lock());
        run->changed = setStatus(run->devices->devices[at], text) || run->changed;
    }
    return error;
}

// The selected record with the MAC text, or -1.
int selectedWithMac(const device_set_s* devices, const char* mac)
{
    const int count = static_cast<int>(devices->count < RFL_MAX_DEVICES ? devices->count : RFL_MAX_DEVICES);
    for (int i = 0; i < count; ++i) {
        if (devices->devices[i].selected && std::strcmp(devices->devices[i].mac_text, mac) == 0)
            return i;
    }
    return -1;
}

} // namespace

void bootp_take_probe(bootp_run* run, uint32_t* next_client)
{
    if (run->probe.valid())
        *next_client = run->probe.get();
}

zup_error_t bootp_rx_pkt(zup_socket_t socket, uint32_t host_address, uint32_t* next_client, const zup_sockaddr* client,
                         bootp_run* run)
{
    run->handled = -1;
    uint8_t packet[BOOTP_RECEIVE_SIZE] = {};
    size_t length = sizeof packet;
    zup_sockaddr from{};
    const zup_error_t error = zup_socket_recvfrom(socket, packet, &length, &from);
    if (error != ZUP_ERR_SUCCESS) {
        run->handled = run->current;
        return failed(run, run->current, "Recv err", error);
    }

    char mac[RFL_TEXT_SIZE];
    bootp_chaddr_text(packet, mac, sizeof mac);
    if (packet[0] != BOOTP_OP_REQUEST)
        return ZUP_ERR_SUCCESS;
    // A request that names another server is that server's (RFC 951), whoever sent it: it must
    // not touch the device it names.
    char hostName[BOOTP_HOST_NAME_SIZE] = {};
    (void)gethostname(hostName, sizeof hostName - 1);
    const char* sname = reinterpret_cast<const char*>(packet + BOOTP_OFFSET_SNAME);
    if (sname[0] != '\0' && strncmp(sname, hostName, BOOTP_SNAME_SIZE) != 0) {
        log_printf("BOOTP: a request for %s names another server: not for us\n", mac);
        return ZUP_ERR_SUCCESS;
    }
    int at = -1;
    {
        std::lock_guard<std::mutex> lock(device_set_lock());
        at = selectedWithMac(run->devices, mac);
        // Served: the device being given an address, or one that has it and has not fetched yet;
        // never one whose serving has ended (given up, or its transfer over).
        if (at < 0 || run->devices->devices[at].done != RFL_DONE_NOT ||
            (at != run->current && (run->state[at].address == 0 || run->devices->devices[at].fetch_started)))
            return ZUP_ERR_SUCCESS;
    }
    run->handled = at;
    bootp_device_state& state = run->state[at];

    // A plain BOOTP request (no message type) is answered but neither filtered nor recorded.
    uint8_t type = 0;
    const bool typed = bootp_message_type(packet, &type);
    const uint32_t xid = bootp_xid(packet);
    const bool repeat = typed && state.seen && xid == state.last_xid && type == state.last_type;
    if (typed && !repeat) {
        state.seen = true;
        state.last_xid = xid;
        state.last_type = type;
        log_printf("*p_opt->opt_data=%d\n", type);
    }
    // The device keeps the address it was first given for the whole run; the next free one is
    // looked for beside the serving, from then on.
    bool given = false;
    if (state.address == 0) {
        bootp_take_probe(run, next_client);
        state.address = *next_client;
        given = true;
    }
    bool recorded = false;
    {
        std::lock_guard<std::mutex> lock(device_set_lock());
        device_info_s& device = run->devices->devices[at];
        if (typed && !repeat)
            run->changed = setStatus(device, "Acquiring IP addr..") || run->changed;
        if (typed && type == DHCP_MSG_REQUEST && device.ipv4_address == 0) {
            device.ipv4_address = state.address;
            recorded = true;
            run->changed = true;
        }
    }
    if (recorded)
        log_printf("DHCP_MSG_REQUEST received from %08x\n", static_cast<unsigned>(state.address));
    else if (repeat)
        log_printf("BOOTP: %s asked again (xid %08x), answered again\n", mac, static_cast<unsigned>(ntohl(xid)));

    const bootp_reply_result built = bootp_build_reply(packet, state.address, host_address, hostName);
    if (built == BOOTP_REPLY_NO_MESSAGE_TYPE)
        log_printf("BOOTP: ERROR: Failed to get VENDOR_OPT_DHCP_MSG_TYPE opt(%d)\n", BOOTP_OPTION_MESSAGE_TYPE);
    else if (built == BOOTP_REPLY_NO_SPACE)
        log_printf("BOOTP: ERROR: Not enough space in opt array\n");

    zup_error_t sent = ZUP_ERR_SUCCESS;
    if (bootp_broadcast_flag(packet)) {
        char to[64] = {};
        const uint8_t* hw = packet + BOOTP_OFFSET_CHADDR;
        log_printf("BOOTP: Sending reply to %s, hw=%02x:%02x:%02x:%02x:%02x:%02x\n",
                   zup_sockaddr_to_string(client, to, sizeof to), hw[0], hw[1], hw[2], hw[3], hw[4], hw[5]);
        log_printf("BOOTP: REPLY:\n");
        log_printf("\n");
        size_t size = BOOTP_PACKET_SIZE;
        sent = zup_socket_sendto(socket, packet, &size, client);
    }
    if (sent == ZUP_ERR_SUCCESS)
        log_printf("BOOTP: Reply sent.\n");
    // The free-address probe (pings of a second or more) must not hold up any reply: a device
    // that retries every second would give up.
    if (given) {
        const uint32_t given_address = state.address;
        run->probe = std::async(std::launch::async, [given_address, host_address] {
            uint32_t next = given_address;
            (void)bootp_get_next_client_addr(&next, host_address);
            return next;
        });
    }
    if (sent != ZUP_ERR_SUCCESS)
        return failed(run, at, "Handle message err", sent);
    return ZUP_ERR_SUCCESS;
}
