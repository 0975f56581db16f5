/*
 * Reads and writes datagram heads in place as big-endian 16-bit fields at fixed offsets, picks
 * message versions, and turns statuses into texts and errors. ngcp2_message_prepare must run
 * first, because the sizes it sets decide where the body starts. An init function then writes a
 * head whose size field covers the head alone, and the caller raises that field with
 * ngcp2_message_inc_size as the body grows. The message-level accessors only view the packet as a
 * head and pass on to the head accessors, so these fields live nowhere but in the packet bytes.
 */
#include "ngcp2/ngcp2_message.h"

#include <cstring>

namespace {

// Byte offsets into the packet. Both heads share the first five fields; the HEAD2 ones start at
// 10, where a version 1 message already has its body.
enum : size_t {
    HEAD_VERSION = 0,
    HEAD_SIZE = 2,
    HEAD_SEQNUM = 4,
    HEAD_OPCODE = 6,
    HEAD_STATUS = 8,
    HEAD2_PROCESS_ID = 10,
    HEAD2_DEVICE_ID = 12,
};

// Works byte by byte, so neither host byte order nor alignment matters: 0x12, 0x34 reads as
// 0x1234.
uint16_t get16(const uint8_t* bytes, size_t offset)
{
    return static_cast<uint16_t>(bytes[offset] << 8 | bytes[offset + 1]);
}

void put16(uint8_t* bytes, size_t offset, uint16_t value)
{
    bytes[offset] = static_cast<uint8_t>(value >> 8);
    bytes[offset + 1] = static_cast<uint8_t>(value);
}

} // namespace

uint16_t ngcp2_head_get_version(const ngcp2_head* head)
{
    return get16(head->bytes, HEAD_VERSION);
}

uint16_t ngcp2_head_get_size(const ngcp2_head* head)
{
    return get16(head->bytes, HEAD_SIZE);
}

uint16_t ngcp2_head_get_seqnum(const ngcp2_head* head)
{
    return get16(head->bytes, HEAD_SEQNUM);
}

uint16_t ngcp2_head_get_opcode(const ngcp2_head* head)
{
    return get16(head->bytes, HEAD_OPCODE);
}

uint16_t ngcp2_head_get_status(const ngcp2_head* head)
{
    return get16(head->bytes, HEAD_STATUS);
}

void ngcp2_head_set_version(ngcp2_head* head, uint16_t version)
{
    put16(head->bytes, HEAD_VERSION, version);
}

// The size field counts head and body together, which is why ngcp2_message_get_body_size subtracts
// the head.
void ngcp2_head_set_size(ngcp2_head* head, uint16_t size)
{
    put16(head->bytes, HEAD_SIZE, size);
}

void ngcp2_head_set_seqnum(ngcp2_head* head, uint16_t seqnum)
{
    put16(head->bytes, HEAD_SEQNUM, seqnum);
}

void ngcp2_head_set_opcode(ngcp2_head* head, uint16_t opcode)
{
    put16(head->bytes, HEAD_OPCODE, opcode);
}

void ngcp2_head_set_status(ngcp2_head* head, uint16_t status)
{
    put16(head->bytes, HEAD_STATUS, status);
}

// Reads, adds and writes back in host order: a bare version 2 head with a 12-byte body goes from
// 20 to 32. The caller keeps the body within max_body_size.
void ngcp2_head_inc_size(ngcp2_head* head, uint16_t n)
{
    ngcp2_head_set_size(head, static_cast<uint16_t>(ngcp2_head_get_size(head) + n));
}

uint16_t ngcp2_head2_get_process_id(const ngcp2_head2* head)
{
    return get16(head->bytes, HEAD2_PROCESS_ID);
}

// Points into the packet itself, so the bytes change when the message is reused.
const uint8_t* ngcp2_head2_get_device_id(const ngcp2_head2* head)
{
    return head->bytes + HEAD2_DEVICE_ID;
}

// The process id is converted to host order, while the device id is copied as raw bytes in wire
// order.
void ngcp2_head2_get_instance_id(const ngcp2_head2* head, orvik_instance_id* id)
{
    std::memcpy(id->device_id.data, head->bytes + HEAD2_DEVICE_ID, sizeof id->device_id.data);
    id->process_id = ngcp2_head2_get_process_id(head);
}

// Client id and instance id share the same bytes, so a head holds one or the other, and setting
// either replaces both.
void ngcp2_head2_get_client_id(const ngcp2_head2* head, orvik_instance_id* id)
{
    ngcp2_head2_get_instance_id(head, id);
}

void ngcp2_head2_set_process_id(ngcp2_head2* head, uint16_t process_id)
{
    put16(head->bytes, HEAD2_PROCESS_ID, process_id);
}

void ngcp2_head2_set_device_id(ngcp2_head2* head, const orvik_id64* id)
{
    std::memcpy(head->bytes + HEAD2_DEVICE_ID, id->data, sizeof id->data);
}

void ngcp2_head2_set_instance_id(ngcp2_head2* head, const orvik_instance_id* id)
{
    ngcp2_head2_set_process_id(head, id->process_id);
    ngcp2_head2_set_device_id(head, &id->device_id);
}

void ngcp2_head2_set_client_id(ngcp2_head2* head, const orvik_instance_id* id)
{
    ngcp2_head2_set_instance_id(head, id);
}

// Changing the header version later moves the place where the body is looked for (byte 10 or 20)
// without moving bytes already written there.
void ngcp2_message_prepare(ngcp2_message* message, int header_version)
{
    switch (header_version) {
    case 2:
        message->header_version = 2;
        message->head_size = NGCP2_HEAD2_SIZE;
        message->max_body_size = NGCP2_MAX_BODY2_SIZE;
        break;
    case 1:
        message->header_version = 1;
        message->head_size = NGCP2_HEAD1_SIZE;
        message->max_body_size = NGCP2_MAX_BODY1_SIZE;
        break;
    default:
        message->header_version = 0;
        message->head_size = 0;
        message->max_body_size = 0;
        break;
    }
}

int ngcp2_message_get_header_version(const ngcp2_message* message)
{
    return message->header_version;
}

uint8_t* ngcp2_message_get_packet(ngcp2_message* message)
{
    return message->packet;
}

const uint8_t* ngcp2_message_get_const_packet(const ngcp2_message* message)
{
    return message->packet;
}

// The cast works at any address because ngcp2_head is a plain byte array. Unlike the body
// accessors, this gives a pointer even when the message has no head.
ngcp2_head* ngcp2_message_get_head(ngcp2_message* message)
{
    return reinterpret_cast<ngcp2_head*>(message->packet);
}

const ngcp2_head* ngcp2_message_get_const_head(const ngcp2_message* message)
{
    return reinterpret_cast<const ngcp2_head*>(message->packet);
}

// Meaningful only for header version 2; in a version 1 message, writing through bytes 10 to 19
// would overwrite the body.
ngcp2_head2* ngcp2_message_get_head2(ngcp2_message* message)
{
    return reinterpret_cast<ngcp2_head2*>(message->packet);
}

const ngcp2_head2* ngcp2_message_get_const_head2(const ngcp2_message* message)
{
    return reinterpret_cast<const ngcp2_head2*>(message->packet);
}

uint8_t* ngcp2_message_get_body(ngcp2_message* message)
{
    return message->head_size ? message->packet + message->head_size : nullptr;
}

const uint8_t* ngcp2_message_get_const_body(const ngcp2_message* message)
{
    return message->head_size ? message->packet + message->head_size : nullptr;
}

uint16_t ngcp2_message_get_head_size(const ngcp2_message* message)
{
    return message->head_size;
}

uint16_t ngcp2_message_get_max_body_size(const ngcp2_message* message)
{
    return message->max_body_size;
}

// This is what the head says, not a count of bytes received.
uint16_t ngcp2_message_get_size(const ngcp2_message* message)
{
    return ngcp2_head_get_size(ngcp2_message_get_const_head(message));
}

// Size 52 with a 20-byte head gives 32. Size 8 gives 0; without the comparison the subtraction
// would wrap to 65524.
uint16_t ngcp2_message_get_body_size(const ngcp2_message* message)
{
    uint16_t size = ngcp2_message_get_size(message);
    return size > message->head_size ? static_cast<uint16_t>(size - message->head_size) : 0;
}

uint16_t ngcp2_message_get_opcode(const ngcp2_message* message)
{
    return ngcp2_head_get_opcode(ngcp2_message_get_const_head(message));
}

uint16_t ngcp2_message_get_status(const ngcp2_message* message)
{
    return ngcp2_head_get_status(ngcp2_message_get_const_head(message));
}

uint16_t ngcp2_message_get_seqnum(const ngcp2_message* message)
{
    return ngcp2_head_get_seqnum(ngcp2_message_get_const_head(message));
}

// Call it after ngcp2_message_init_request or ngcp2_message_init_event, since both reset the
// seqnum to 0.
void ngcp2_message_set_seqnum(ngcp2_message* message, uint16_t seqnum)
{
    ngcp2_head_set_seqnum(ngcp2_message_get_head(message), seqnum);
}

void ngcp2_message_inc_size(ngcp2_message* message, uint16_t n)
{
    ngcp2_head_inc_size(ngcp2_message_get_head(message), n);
}

// Needs header version 2. The init functions leave these bytes alone, so it may be called before
// or after them.
void ngcp2_message_set_instance_id(ngcp2_message* message, const orvik_instance_id* id)
{
    ngcp2_head2_set_instance_id(ngcp2_message_get_head2(message), id);
}

// Starting from head_size makes the body empty, so body sizes must be added after this call, not
// before.
static void init_head(ngcp2_message* message, uint16_t version, uint16_t seqnum, uint16_t opcode, uint16_t status)
{
    ngcp2_head* head = ngcp2_message_get_head(message);
    ngcp2_head_set_version(head, version);
    ngcp2_head_set_size(head, message->head_size);
    ngcp2_head_set_seqnum(head, seqnum);
    ngcp2_head_set_opcode(head, opcode);
    ngcp2_head_set_status(head, status);
}

void ngcp2_message_init_request(ngcp2_message* message, uint16_t version, uint16_t opcode)
{
    init_head(message, version, 0, opcode, NGCP2_SC_REQUEST);
}

// Only fields common to both heads are read from the request. They are all fetched before
// init_head writes, so message and request may be the same object.
void ngcp2_message_init_response(ngcp2_message* message, const ngcp2_message* request, uint16_t version)
{
    const ngcp2_head* head = ngcp2_message_get_const_head(request);
    init_head(message, version ? version : ngcp2_head_get_version(head), ngcp2_head_get_seqnum(head),
              ngcp2_head_get_opcode(head), NGCP2_SC_RESPONSE);
}

void ngcp2_message_init_event(ngcp2_message* message, uint16_t version, uint16_t opcode)
{
    init_head(message, version, 0, opcode, NGCP2_SC_EVENT);
}

// Whole words can be compared because the major sits in the top bits. Ours 0x1000 to 0x1003 and
// theirs 0x1001 to 0x2000 give 0x1003.
uint16_t ngcp2_select_request_version(const ngcp2_version_range* ours, const ngcp2_version_range* theirs)
{
    if (theirs->maximum < ours->minimum || ours->maximum < theirs->minimum)
        return 0;
    return ours->maximum < theirs->maximum ? ours->maximum : theirs->maximum;
}

// A version above our maximum is no failure: with maximum 0x1003, 0x1005 yields 0x1003.
uint16_t ngcp2_select_response_version(const ngcp2_version_range* ours, uint16_t version)
{
    if (version < ours->minimum)
        return 0;
    return version < ours->maximum ? version : ours->maximum;
}

// The result is a status word, so success is NGCP2_SC_RESPONSE, not 0. *version is changed only on
// success.
uint16_t ngcp2_validate_request_version(const ngcp2_version_range* ours, uint16_t* version)
{
    if (ngcp2_version_major(*version) < ngcp2_version_major(ours->minimum))
        return 0x0014;
    if (ngcp2_version_minor_bugfix(*version) < ngcp2_version_minor_bugfix(ours->minimum))
        return 0x0016;
    if (*version > ours->maximum)
        *version = ours->maximum;
    return NGCP2_SC_RESPONSE;
}

const char* ngcp2_status_to_string(uint16_t status)
{
    switch (status) {
    case NGCP2_SC_REQUEST:
        return "Request";
    case NGCP2_SC_RESPONSE:
        return "Response";
    case NGCP2_SC_EVENT:
        return "Event";
    case NGCP2_SC_OPCODE_ERROR:
        return "Opcode error";
    case NGCP2_SC_UNRECOGNISED_OPCODE:
        return "Unrecognised opcode";
    case NGCP2_SC_UNSUPPORTED_OPCODE:
        return "Unsupported opcode";
    case NGCP2_SC_SERVER_ERROR:
        return "Server error";
    case NGCP2_SC_NOT_CONNECTED:
        return "Not connected";
    case NGCP2_SC_TOO_MANY_CLIENTS:
        return "Too many clients";
    default:
        return "?";
    }
}

const char* ngcp2_opcode_to_string(uint16_t opcode)
{
    switch (opcode) {
    case NGCP2_OPCODE_NULL:
        return "Null";
    case NGCP2_OPCODE_CONNECT:
        return "Connect";
    case NGCP2_OPCODE_DISCONNECT:
        return "Disconnect";
    default:
        return "???";
    }
}

// 0x0014 and 0x0016 are the failures of ngcp2_validate_request_version. NGCP2_SC_SERVER_ERROR and
// statuses a service defines for itself fall to the default, so a service wanting a finer error
// must map its own first.
zup_error_t ngcp2_status_to_error(uint16_t status)
{
    switch (status) {
    case NGCP2_SC_REQUEST:
    case NGCP2_SC_RESPONSE:
    case NGCP2_SC_EVENT:
        return ZUP_ERR_SUCCESS;
    case 0x0010:
    case 0x0014:
    case 0x0015:
    case 0x0016:
        return ZUP_ERR_VERSION;
    case 0x0020:
    case 0x0021:
    case 0x0022:
    case 0x0023:
        return ZUP_ERR_MSGSIZE;
    case NGCP2_SC_OPCODE_ERROR:
    case NGCP2_SC_UNRECOGNISED_OPCODE:
    case 0x0040:
        return ZUP_ERR_INVALIDDATA;
    case NGCP2_SC_UNSUPPORTED_OPCODE:
        return ZUP_ERR_NOTSUPPORTED;
    case NGCP2_SC_NOT_CONNECTED:
        return ZUP_ERR_NOTCONN;
    case NGCP2_SC_TOO_MANY_CLIENTS:
        return ZUP_ERR_NOBUFS;
    default:
        return ZUP_ERR_SYSTEM;
    }
}
