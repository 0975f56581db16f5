// One datagram for the device being served: only its own BOOTREQUESTs are answered, a repeat
// of the last request handled is dropped, a DHCPREQUEST gives the device its address.
#include "Shared/WizardLog.h"
#include "Libs/bootp/bootp.h"
#include "Libs/bootp/bootp_packet.h"

#include <arpa/inet.h>
#include <cstdio>
#include <cstring>
#include <unistd.h>

namespace {

// The last request handled, for every device and every run: a repeat is dropped.
uint32_t prev_bp_xid = 0;
uint8_t prev_msg_type = 6;

// "<what>(<error text>)\n" into the device's status text.
zup_error_t failed(device_info_s* device, const char* what, zup_error_t error)
{
    char message[ZUP_ERROR_MESSAGE_SIZE];
    std::snprintf(device->status_text, sizeof device->status_text, "%s(%s)\n", what, zup_error_message(error, message));
    return error;
}

} // namespace

zup_error_t bootp_rx_pkt(zup_socket_t socket, uint32_t host_address, uint32_t* next_client, const zup_sockaddr* client,
                         device_info_s* device)
{
    uint8_t packet[BOOTP_RECEIVE_SIZE] = {};
    size_t length = sizeof packet;
    zup_sockaddr from{};
    zup_error_t error = zup_socket_recvfrom(socket, packet, &length, &from);
    if (error != ZUP_ERR_SUCCESS)
        return failed(device, "Recv err", error);

    char mac[RFL_TEXT_SIZE];
    bootp_chaddr_text(packet, mac, sizeof mac);
    if (std::strcmp(mac, device->mac_text) != 0 || packet[0] != BOOTP_OP_REQUEST)
        return ZUP_ERR_SUCCESS;

    // A plain BOOTP request (no message type) is answered but neither filtered nor recorded.
    uint8_t type = 0;
    const bool typed = bootp_message_type(packet, &type);
    if (typed) {
        const uint32_t xid = bootp_xid(packet);
        if (xid == prev_bp_xid && type == prev_msg_type)
            return ZUP_ERR_SUCCESS;
        prev_bp_xid = xid;
        prev_msg_type = type;
        log_printf("*p_opt->opt_data=%d\n", type);
        std::snprintf(device->status_text, sizeof device->status_text, "Acquiring IP addr..");
    }
    // A REQUEST is told the address it is recorded with, also when its option 50 is unusable.
    uint32_t offered = *next_client;
    if (typed && type == DHCP_MSG_REQUEST) {
        log_printf("DHCP_MSG_REQUEST received from %08x\n", static_cast<unsigned>(*next_client));
        device->ipv4_address = *next_client;
        std::snprintf(device->status_text, sizeof device->status_text, "IP address acquired");
        (void)bootp_get_next_client_addr(next_client, host_address);
    }

    char hostName[BOOTP_HOST_NAME_SIZE] = {};
    (void)gethostname(hostName, sizeof hostName - 1);
    const char* sname = reinterpret_cast<const char*>(packet + BOOTP_OFFSET_SNAME);
    if (sname[0] != '\0' && strncmp(sname, hostName, BOOTP_SNAME_SIZE) != 0)
        return failed(device, "Handle message err", ZUP_ERR_HOSTUNREACH);

    const bootp_reply_result built = bootp_build_reply(packet, offered, host_address, hostName);
    if (built == BOOTP_REPLY_NO_MESSAGE_TYPE)
        log_printf("BOOTP: ERROR: Failed to get VENDOR_OPT_DHCP_MSG_TYPE opt(%d)\n", BOOTP_OPTION_MESSAGE_TYPE);
    else if (built == BOOTP_REPLY_NO_SPACE)
        log_printf("BOOTP: ERROR: Not enough space in opt array\n");

    if (bootp_broadcast_flag(packet)) {
        char to[64] = {};
        const uint8_t* hw = packet + BOOTP_OFFSET_CHADDR;
        log_printf("BOOTP: Sending reply to %s, hw=%02x:%02x:%02x:%02x:%02x:%02x\n",
                   zup_sockaddr_to_string(client, to, sizeof to), hw[0], hw[1], hw[2], hw[3], hw[4], hw[5]);
        log_printf("BOOTP: REPLY:\n");
        log_printf("\n");
        size_t size = BOOTP_PACKET_SIZE;
        error = zup_socket_sendto(socket, packet, &size, client);
        if (error != ZUP_ERR_SUCCESS)
            return failed(device, "Handle message err", error);
    }
    log_printf("BOOTP: Reply sent.\n");
    return ZUP_ERR_SUCCESS;
}
