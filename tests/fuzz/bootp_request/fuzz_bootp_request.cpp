// Reads arbitrary datagrams as BOOTP requests and builds the reply in place: every option found
// lies inside the 548 bytes, and the reply never writes past them.
#include "Libs/bootp/bootp_packet.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // The receive buffer: zeroed, then the datagram; a guard after the reply's 548 bytes.
    uint8_t packet[BOOTP_RECEIVE_SIZE] = {};
    std::memcpy(packet, data, size < sizeof packet ? size : sizeof packet);
    uint8_t guard[BOOTP_RECEIVE_SIZE - BOOTP_PACKET_SIZE];
    std::memcpy(guard, packet + BOOTP_PACKET_SIZE, sizeof guard);

    for (uint8_t code : {BOOTP_OPTION_MESSAGE_TYPE, BOOTP_OPTION_REQUESTED_ADDRESS, BOOTP_OPTION_HOST_NAME}) {
        bootp_option option{};
        if (bootp_find_option(packet, code, &option) &&
            (option.offset < BOOTP_OPTIONS_OFFSET || option.data + option.length > packet + BOOTP_PACKET_SIZE))
            std::abort();
    }
    uint8_t type = 0;
    (void)bootp_message_type(packet, &type);
    uint32_t address = 0;
    (void)bootp_requested_address(packet, &address);
    char mac[32];
    bootp_chaddr_text(packet, mac, sizeof mac);

    char hostName[BOOTP_HOST_NAME_SIZE] = {};
    std::memset(hostName, 'h', size % 300 < BOOTP_HOST_NAME_SIZE - 1 ? size % 300 : BOOTP_HOST_NAME_SIZE - 1);
    (void)bootp_build_reply(packet, 0x0300000a, 0x0200000a, hostName);
    if (std::memcmp(guard, packet + BOOTP_PACKET_SIZE, sizeof guard) != 0)
        std::abort();
    return 0;
}
