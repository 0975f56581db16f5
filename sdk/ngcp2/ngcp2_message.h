#pragma once
// Local-service datagram messages: one UDP datagram of at most 1472 bytes, a 10-byte head
// (header version 1) or a 20-byte head (header version 2, adding the sender's process id and
// device id), then the body. Every number on the wire is big-endian. Both ends agree on the header
// version beforehand: nothing in a message tells which head it carries.
//
// An ngcp2_message is the datagram buffer with what its header version implies; its owner embeds
// it by value. The body is found from the head size on every call, so a copied message stays whole.
#include "common/orvik_id.h"
#include "platform/zup_error.h"

#include <cstddef>
#include <cstdint>

#define NGCP2_MAX_PACKET_SIZE 1472
#define NGCP2_HEAD1_SIZE      10
#define NGCP2_HEAD2_SIZE      20
#define NGCP2_MAX_BODY1_SIZE  (NGCP2_MAX_PACKET_SIZE - NGCP2_HEAD1_SIZE)
#define NGCP2_MAX_BODY2_SIZE  (NGCP2_MAX_PACKET_SIZE - NGCP2_HEAD2_SIZE)

// Statuses of every service; a service puts its own above these.
enum : uint16_t {
    NGCP2_SC_REQUEST = 0x0000,
    NGCP2_SC_RESPONSE = 0x0001,
    NGCP2_SC_EVENT = 0x0002,
    NGCP2_SC_OPCODE_ERROR = 0x0030,
    NGCP2_SC_UNRECOGNISED_OPCODE = 0x0031,
    NGCP2_SC_UNSUPPORTED_OPCODE = 0x0032,
    NGCP2_SC_SERVER_ERROR = 0x0080,
    NGCP2_SC_NOT_CONNECTED = 0x0081,
    NGCP2_SC_TOO_MANY_CLIENTS = 0x0082,
};

// The generic opcodes; every other opcode belongs to the service.
enum : uint16_t {
    NGCP2_OPCODE_NULL = 0x0000, // the keepalive request, empty body
    NGCP2_OPCODE_CONNECT = 0x0001,
    NGCP2_OPCODE_DISCONNECT = 0x0002,
};

// Heads as they lie in the packet (big-endian bytes); read and written only through the accessors.
struct ngcp2_head {
    uint8_t bytes[NGCP2_HEAD1_SIZE];
};

struct ngcp2_head2 {
    uint8_t bytes[NGCP2_HEAD2_SIZE];
};

struct ngcp2_message {
    uint8_t header_version; // 1 or 2; anything else: no head at all
    uint16_t head_size;     // 10, 20 or 0
    uint16_t max_body_size; // 1462, 1452 or 0
    uint8_t packet[NGCP2_MAX_PACKET_SIZE];
};

// Message version word: major in bits 12-15, minor and bugfix in bits 0-11.
inline uint16_t ngcp2_version_major(uint16_t version)
{
    return static_cast<uint16_t>(version >> 12);
}

inline uint16_t ngcp2_version_minor_bugfix(uint16_t version)
{
    return static_cast<uint16_t>(version & 0x0FFF);
}

struct ngcp2_version_range {
    uint16_t minimum;
    uint16_t maximum;
};

// ---- Head accessors ----
uint16_t ngcp2_head_get_version(const ngcp2_head* head);
uint16_t ngcp2_head_get_size(const ngcp2_head* head);
uint16_t ngcp2_head_get_seqnum(const ngcp2_head* head);
uint16_t ngcp2_head_get_opcode(const ngcp2_head* head);
uint16_t ngcp2_head_get_status(const ngcp2_head* head);
void ngcp2_head_set_version(ngcp2_head* head, uint16_t version);
void ngcp2_head_set_size(ngcp2_head* head, uint16_t size);
void ngcp2_head_set_seqnum(ngcp2_head* head, uint16_t seqnum);
void ngcp2_head_set_opcode(ngcp2_head* head, uint16_t opcode);
void ngcp2_head_set_status(ngcp2_head* head, uint16_t status);
// Adds n to the size (16-bit wrap).
void ngcp2_head_inc_size(ngcp2_head* head, uint16_t n);

uint16_t ngcp2_head2_get_process_id(const ngcp2_head2* head);
const uint8_t* ngcp2_head2_get_device_id(const ngcp2_head2* head);
void ngcp2_head2_get_instance_id(const ngcp2_head2* head, orvik_instance_id* id);
void ngcp2_head2_get_client_id(const ngcp2_head2* head, orvik_instance_id* id);
void ngcp2_head2_set_process_id(ngcp2_head2* head, uint16_t process_id);
void ngcp2_head2_set_device_id(ngcp2_head2* head, const orvik_id64* id);
void ngcp2_head2_set_instance_id(ngcp2_head2* head, const orvik_instance_id* id);
void ngcp2_head2_set_client_id(ngcp2_head2* head, const orvik_instance_id* id);

// ---- Message accessors ----
// 2: head 20, body 1452; 1: head 10, body 1462; anything else: no head. The packet is not touched.
void ngcp2_message_prepare(ngcp2_message* message, int header_version);
int ngcp2_message_get_header_version(const ngcp2_message* message);
uint8_t* ngcp2_message_get_packet(ngcp2_message* message);
const uint8_t* ngcp2_message_get_const_packet(const ngcp2_message* message);
ngcp2_head* ngcp2_message_get_head(ngcp2_message* message);
const ngcp2_head* ngcp2_message_get_const_head(const ngcp2_message* message);
ngcp2_head2* ngcp2_message_get_head2(ngcp2_message* message);
const ngcp2_head2* ngcp2_message_get_const_head2(const ngcp2_message* message);
// The body: the packet after the head; NULL when the message has no head.
uint8_t* ngcp2_message_get_body(ngcp2_message* message);
const uint8_t* ngcp2_message_get_const_body(const ngcp2_message* message);
uint16_t ngcp2_message_get_head_size(const ngcp2_message* message);
uint16_t ngcp2_message_get_max_body_size(const ngcp2_message* message);
uint16_t ngcp2_message_get_size(const ngcp2_message* message);
// Size field minus head size; 0 when the size field is not larger than the head.
uint16_t ngcp2_message_get_body_size(const ngcp2_message* message);
uint16_t ngcp2_message_get_opcode(const ngcp2_message* message);
uint16_t ngcp2_message_get_status(const ngcp2_message* message);
uint16_t ngcp2_message_get_seqnum(const ngcp2_message* message);
void ngcp2_message_set_seqnum(ngcp2_message* message, uint16_t seqnum);
void ngcp2_message_inc_size(ngcp2_message* message, uint16_t n);
void ngcp2_message_set_instance_id(ngcp2_message* message, const orvik_instance_id* id);
// Request head: version, empty body, seqnum 0, opcode, status Request. Version-2 fields untouched.
void ngcp2_message_init_request(ngcp2_message* message, uint16_t version, uint16_t opcode);
// Response head: version (the request's when 0), empty body, the request's seqnum and opcode.
void ngcp2_message_init_response(ngcp2_message* message, const ngcp2_message* request, uint16_t version);
void ngcp2_message_init_event(ngcp2_message* message, uint16_t version, uint16_t opcode);

// ---- Version selection (the serving side) ----
// 0 when the ranges do not overlap, else the smaller of the two maxima.
uint16_t ngcp2_select_request_version(const ngcp2_version_range* ours, const ngcp2_version_range* theirs);
// 0 when version is below our minimum, else the smaller of version and our maximum.
uint16_t ngcp2_select_response_version(const ngcp2_version_range* ours, uint16_t version);
// 0x0014 (major too old), 0x0016 (minor and bugfix too old), else 0x0001 with version lowered to
// our maximum when above it.
uint16_t ngcp2_validate_request_version(const ngcp2_version_range* ours, uint16_t* version);

// ---- Texts and errors ----
// "Request", "Response", "Event", "Opcode error", ... ; "?" for a status without a name.
const char* ngcp2_status_to_string(uint16_t status);
// "Null", "Connect", "Disconnect"; "???" for a service's opcode.
const char* ngcp2_opcode_to_string(uint16_t opcode);
zup_error_t ngcp2_status_to_error(uint16_t status);
