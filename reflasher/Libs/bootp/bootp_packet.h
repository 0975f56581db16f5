#pragma once
// BOOTP requests of failsafe devices and the replies to them (message layout of RFC 951, DHCP
// options of RFC 2131/2132). Works on the receive buffer in place; no sockets, no state.
//
// Options are read from byte 240 (after the magic cookie) up to byte 547: a pad (0) is stepped
// over, the end option (255) ends the walk, any other option is its code, a length byte and that
// many data bytes, and counts only when it lies wholly inside the 548 bytes.
#include <cstddef>
#include <cstdint>

#define BOOTP_PACKET_SIZE    548 // the header, the cookie and 308 bytes of options
#define BOOTP_RECEIVE_SIZE   1500
#define BOOTP_OPTIONS_OFFSET 240
#define BOOTP_HOST_NAME_SIZE 256

enum : uint8_t {
    BOOTP_OP_REQUEST = 1,
    BOOTP_OP_REPLY = 2,
    BOOTP_OPTION_PAD = 0,
    BOOTP_OPTION_HOST_NAME = 12,
    BOOTP_OPTION_REQUESTED_ADDRESS = 50,
    BOOTP_OPTION_MESSAGE_TYPE = 53,
    BOOTP_OPTION_END = 255,
    DHCP_MSG_DISCOVER = 1,
    DHCP_MSG_REQUEST = 3,
    DHCP_MSG_ACK = 5,
};

// Byte offsets of the header fields.
enum : size_t {
    BOOTP_OFFSET_XID = 4,
    BOOTP_OFFSET_FLAGS = 10,
    BOOTP_OFFSET_YIADDR = 16,
    BOOTP_OFFSET_SIADDR = 20,
    BOOTP_OFFSET_CHADDR = 28,
    BOOTP_OFFSET_SNAME = 44,
    BOOTP_SNAME_SIZE = 64,
};

// One option found in a packet: where its code byte stands, its length and its data.
struct bootp_option {
    size_t offset;
    uint8_t length;
    const uint8_t* data;
};

// The first option with the code, or false. packet holds at least BOOTP_PACKET_SIZE bytes.
[[nodiscard]] bool bootp_find_option(const uint8_t* packet, uint8_t code, bootp_option* found);
// The DHCP message type (option 53 with at least one data byte), or false.
[[nodiscard]] bool bootp_message_type(const uint8_t* packet, uint8_t* type);
// The requested address (option 50 of length 4, network order), or false.
[[nodiscard]] bool bootp_requested_address(const uint8_t* packet, uint32_t* address);
// "%02x:%02x:%02x:%02x:%02x:%02x" of chaddr's first six bytes; text holds at least 18 bytes.
void bootp_chaddr_text(const uint8_t* packet, char* text, size_t size);
// The transaction id as it stands on the wire.
uint32_t bootp_xid(const uint8_t* packet);
// Bit 15 of flags.
bool bootp_broadcast_flag(const uint8_t* packet);

enum bootp_reply_result : int {
    BOOTP_REPLY_OK = 0,
    BOOTP_REPLY_NO_MESSAGE_TYPE = 1, // options left as received
    BOOTP_REPLY_NO_SPACE = 2,        // message type set, no host-name option added
};

// Turns the request in packet (BOOTP_PACKET_SIZE bytes) into its reply: op 2, yiaddr
// your_address (the one address the device is given, whatever its option 50 asks for), siaddr
// host_address, sname the first 64 bytes of
// host_name (BOOTP_HOST_NAME_SIZE bytes, zero-filled), option 53 DISCOVER or REQUEST made ACK,
// the options after it replaced by option 12 (the host name and its terminator) and an end.
bootp_reply_result bootp_build_reply(uint8_t* packet, uint32_t your_address, uint32_t host_address,
                                     const char* host_name);
