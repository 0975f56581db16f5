#pragma once
// TFTP datagrams (RFC 1350; every number a big-endian u16): read request {1, name, NUL, mode,
// NUL, anything after it ignored}, DATA {3, block, 0..512 bytes}, ACK {4, block}, ERROR {5, code,
// text, NUL}. Modes "netascii" (0), "octet" (1) and "mail" (2), matched ignoring case.
#include "platform/zup_error.h"
#include "socket/zup_sockaddr.h"

#include <cstdint>

#define ZUP_TFTP_MESSAGE_SIZE 1472
#define ZUP_TFTP_BLOCK_SIZE   512
#define ZUP_TFTP_NAME_SIZE    1464 // 1463 characters and the terminator

enum : uint16_t {
    ZUP_TFTP_OPCODE_RRQ = 1,
    ZUP_TFTP_OPCODE_WRQ = 2,
    ZUP_TFTP_OPCODE_DATA = 3,
    ZUP_TFTP_OPCODE_ACK = 4,
    ZUP_TFTP_OPCODE_ERROR = 5,
};

enum zup_tftp_mode : int {
    ZUP_TFTP_MODE_NETASCII = 0,
    ZUP_TFTP_MODE_OCTET = 1,
    ZUP_TFTP_MODE_MAIL = 2,
};

// peer: the sender of a received datagram, the destination of one to send.
struct zup_tftp_message {
    zup_sockaddr peer;
    uint8_t data[ZUP_TFTP_MESSAGE_SIZE];
    uint32_t length;
};

// INVALIDPARAMETER for a NULL message or name, an empty name or a mode of 3 or more; INVALIDDATA
// for a name of 1463 characters or more. Always writes the mode "octet".
[[nodiscard]] zup_error_t zup_tftp_init_read_request(zup_tftp_message* message, const char* name, int mode);
// INVALIDDATA unless the name and the mode text both end inside the length and the mode is known.
// The name points into the message.
[[nodiscard]] zup_error_t zup_tftp_parse_read_request(const zup_tftp_message* message, const char** name, int* mode);
// Opcode 5, the mapped TFTP code, and a non-empty text (at most 1467 characters) with its NUL.
zup_error_t zup_tftp_init_error_message(zup_tftp_message* message, zup_error_t code, const char* text);
// The opcode of a received datagram; 0 for one under 2 bytes.
uint16_t zup_tftp_message_opcode(const zup_tftp_message* message);

// The RFC 1350 code of the first row with that SDK code (0 when none), and back (SYSTEM when none).
int zup_error_to_tftp_error(zup_error_t code);
zup_error_t zup_error_from_tftp_error(int tftp_code);
const char* zup_tftp_mode_to_string(int mode);
const char* zup_tftp_request_state_to_string(int state);
