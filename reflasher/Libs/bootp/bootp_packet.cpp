/*
 * Reads the fields and options of a BOOTP request and rewrites the same buffer into its reply.
 * bootp_find_option is the one walk over the options; the typed readers and bootp_build_reply rest
 * on it and its bounds checks. Building the reply overwrites the options after the message type,
 * so whatever is needed from those must be read first; xid, flags and chaddr stay as received.
 */
#include "Libs/bootp/bootp_packet.h"

#include "platform/zup_reader.h"

#include <cstdio>
#include <cstring>

bool bootp_find_option(const uint8_t* packet, uint8_t code, bootp_option* found)
{
    zup_reader options = zup_reader_make(packet + BOOTP_OPTIONS_OFFSET, BOOTP_PACKET_SIZE - BOOTP_OPTIONS_OFFSET);
    while (zup_reader_left(&options) > 0) {
        // Taken before the code byte is read, so it points at that byte: with all 308 option bytes
        // left, 548 - 308 = 240.
        const size_t offset = BOOTP_PACKET_SIZE - zup_reader_left(&options);
        uint8_t option = 0;
        uint8_t length = 0;
        zup_reader data{};
        if (!zup_reader_u8(&options, &option))
            return false;
        // Pads fill, the end option ends (RFC 2132); neither has a length byte.
        if (option == BOOTP_OPTION_PAD)
            continue;
        if (option == BOOTP_OPTION_END)
            return false;
        // A missing length byte or data running past the packet ends the walk, as nothing after it
        // can be located.
        if (!zup_reader_u8(&options, &length) || !zup_reader_split(&options, length, &data))
            return false;
        if (option == code) {
            *found = bootp_option{offset, length, data.at};
            return true;
        }
    }
    return false;
}

bool bootp_message_type(const uint8_t* packet, uint8_t* type)
{
    bootp_option option{};
    if (!bootp_find_option(packet, BOOTP_OPTION_MESSAGE_TYPE, &option) || option.length < 1)
        return false;
    *type = option.data[0];
    return true;
}

bool bootp_requested_address(const uint8_t* packet, uint32_t* address)
{
    bootp_option option{};
    if (!bootp_find_option(packet, BOOTP_OPTION_REQUESTED_ADDRESS, &option) || option.length != 4)
        return false;
    // Copied bytewise because option data can stand at any alignment.
    std::memcpy(address, option.data, 4);
    return true;
}

void bootp_chaddr_text(const uint8_t* packet, char* text, size_t size)
{
    const uint8_t* mac = packet + BOOTP_OFFSET_CHADDR;
    // The lower-case form matters: bootp_rx_pkt compares this text exactly with the device table's
    // MAC text.
    std::snprintf(text, size, "%02x:%02x:%02x:%02x:%02x:%02x", mac[0], mac[1], mac[2], mac[3], mac[4], mac[5]);
}

uint32_t bootp_xid(const uint8_t* packet)
{
    uint32_t xid = 0;
    std::memcpy(&xid, packet + BOOTP_OFFSET_XID, sizeof xid);
    return xid;
}

bool bootp_broadcast_flag(const uint8_t* packet)
{
    // The field is in network order, so its first byte holds bit 15.
    return (packet[BOOTP_OFFSET_FLAGS] & 0x80) != 0;
}

bootp_reply_result bootp_build_reply(uint8_t* packet, uint32_t your_address, uint32_t host_address,
                                     const char* host_name)
{
    packet[0] = BOOTP_OP_REPLY;
    std::memcpy(packet + BOOTP_OFFSET_YIADDR, &your_address, 4);
    std::memcpy(packet + BOOTP_OFFSET_SIADDR, &host_address, 4);
    // Copies 64 bytes whatever the name's length, so host_name must be that large; a name of 64 or
    // more characters leaves sname without a terminator.
    std::memcpy(packet + BOOTP_OFFSET_SNAME, host_name, BOOTP_SNAME_SIZE);

    bootp_option type{};
    if (!bootp_find_option(packet, BOOTP_OPTION_MESSAGE_TYPE, &type) || type.length < 1)
        return BOOTP_REPLY_NO_MESSAGE_TYPE;
    uint8_t* data = packet + type.offset + 2;
    if (data[0] == DHCP_MSG_DISCOVER || data[0] == DHCP_MSG_REQUEST)
        data[0] = DHCP_MSG_ACK;
    // First byte after the message type option: at offset 240 with length 1 it is 243.
    const size_t end = type.offset + 2 + type.length;
    if (end >= BOOTP_PACKET_SIZE)
        return BOOTP_REPLY_NO_SPACE;
    // At most 255, and the terminator could make it 256, more than a length byte holds; hence the
    // first test below. A three-letter name at 243 fills 243 to 249, end option included.
    const size_t nameLength = strnlen(host_name, BOOTP_HOST_NAME_SIZE - 1);
    // Code, length, the name and its terminator, then the new end option.
    if (nameLength + 1 > 255 || end + 2 + nameLength + 1 + 1 > BOOTP_PACKET_SIZE) {
        // Still closes the list, so the request's later options are not read as part of the reply.
        packet[end] = BOOTP_OPTION_END;
        return BOOTP_REPLY_NO_SPACE;
    }
    packet[end] = BOOTP_OPTION_HOST_NAME;
    packet[end + 1] = static_cast<uint8_t>(nameLength + 1);
    std::memcpy(packet + end + 2, host_name, nameLength);
    packet[end + 2 + nameLength] = 0;
    packet[end + 3 + nameLength] = BOOTP_OPTION_END;
    return BOOTP_REPLY_OK;
}
