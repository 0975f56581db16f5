// Connect, Register, Send Message, the name and remote-control messages and the channel message
// events, on both sides of the protocol.
#include "conmon/conmon_ipc_private.h"

using namespace conmon_ipc_detail;

namespace {

// Head of 10 bytes, name field from 10 to 41 and keepalive at 42: 44 bytes in all. This fixed size
// applies from version 1.4 on.
constexpr size_t kConnectRequestSize = 44;
// A control message puts the timeout at 12 and 16 and the target name at 20 ahead of the embedded
// message; other channel types have it straight after the channel type, at 12.
constexpr size_t kControlMessageAt = 52;
constexpr size_t kOtherMessageAt = 12;
// Channel type at 10 and direction at 12 are followed by two bytes that stay zero. The named
// variant puts the source name at 16, which moves the embedded message to 48.
constexpr size_t kChannelMessageAt = 16;
constexpr size_t kNamedChannelMessageAt = 48;

// Body shared by the device name messages. The head must already be written, since this sets just
// the size field and the body. A null name gives a field of zeros.
void writeNameMessage(uint8_t* msg, const char* name)
{
    sizeMessage(msg, CONMON_IPC_HEAD_SIZE + CONMON_DEVICE_NAME_SIZE);
    const zup_bytes_out out = writable(msg);
    writeText(&out, 10, CONMON_DEVICE_NAME_SIZE, name);
}

// The embedded device message at offset, or NULL when it does not lie inside the message.
const conmon_message_head* embeddedAt(const zup_bytes* in, size_t offset)
{
    // The embedded message states its own length in big-endian order at offset 2, unlike the
    // host-order fields around it. A length smaller than its head is refused, so callers can read
    // the head fields of a non-null result.
    const uint16_t size = zup_bytes_u16_be(in, offset + 2);
    if (size < CONMON_MESSAGE_HEAD_SIZE)
        return nullptr;
    return reinterpret_cast<const conmon_message_head*>(zup_bytes_at(in, offset, size));
}

// Returns a pointer into the message, not a copy, so it is valid as long as the message buffer is.
// The result is null when no NUL is found within the field width, which spares callers an
// unterminated string.
const char* nameAt(const zup_bytes* in, size_t offset)
{
    return zup_bytes_find_nul(in, offset, CONMON_DEVICE_NAME_SIZE) >= 0
               ? reinterpret_cast<const char*>(in->data + offset)
               : nullptr;
}

// Common part of the two channel message events; the opcode decides whether a source name is
// written and where the embedded message starts.
zup_error_t writeChannelMessage(uint8_t* msg, uint16_t version, uint16_t seqnum, uint16_t opcode,
                                conmon_channel_type channel_type, uint16_t direction, const char* source_name,
                                const conmon_message* message)
{
    // The length comes from the message's own head and is checked before msg is touched, so on an
    // error msg keeps its old content.
    const uint16_t size = conmon_message_head_get_size(&message->head);
    if (size < CONMON_MESSAGE_HEAD_SIZE || size > CONMON_MESSAGE_MAX_SIZE)
        return ZUP_ERR_INVALIDPARAMETER;
    conmon_ipc_init_event(msg, version, seqnum, opcode);
    const size_t at = opcode == CONMON_IPC_OPCODE_NAMED_CHANNEL_MESSAGE ? kNamedChannelMessageAt : kChannelMessageAt;
    // A 100-byte message ends at 116 in the plain event and at 148 in the named one. The call
    // clears the body, so it has to precede the field writes.
    sizeMessage(msg, at + size);
    const zup_bytes_out out = writable(msg);
    zup_bytes_put_u16_host(&out, 10, channel_type);
    zup_bytes_put_u16_host(&out, 12, direction);
    if (opcode == CONMON_IPC_OPCODE_NAMED_CHANNEL_MESSAGE)
        writeText(&out, 16, CONMON_DEVICE_NAME_SIZE, source_name);
    zup_bytes_put(&out, at, message, size);
    return ZUP_ERR_SUCCESS;
}

} // namespace

// From 1.4 on the name has a fixed field followed by the keepalive. Older versions get a name of
// variable length, and the keepalive is not sent.
void conmon_ipc_write_connect_request(uint8_t* msg, uint16_t version, uint16_t seqnum, const char* client_name,
                                      uint16_t keepalive)
{
    conmon_ipc_init_request(msg, version, seqnum, CONMON_IPC_OPCODE_CONNECT);
    const zup_bytes_out out = writable(msg);
    if (atLeast(version, CONMON_IPC_VERSION_1_4)) {
        sizeMessage(msg, kConnectRequestSize);
        writeText(&out, 10, CONMON_DEVICE_NAME_SIZE, client_name);
        zup_bytes_put_u16_host(&out, 42, keepalive);
        return;
    }
    // The old message ends right after the name's NUL: "abc" gives 10 + 3 + 1 = 14 bytes, and a
    // null name gives 11 with a lone NUL.
    const size_t length = client_name ? strnlen(client_name, CONMON_DEVICE_NAME_SIZE - 1) : 0;
    sizeMessage(msg, CONMON_IPC_HEAD_SIZE + length + 1);
    // The width counts the NUL, because writeText copies at most width - 1 characters. Passing
    // length alone would lose the last one.
    writeText(&out, 10, length + 1, client_name);
}

// The name is at 10 in both layouts, so one lookup serves them. client_name points into msg, or is
// null if the name has no terminator; keepalive is 0 below 1.4.
void conmon_ipc_read_connect_request(const uint8_t* msg, const char** client_name, uint16_t* keepalive)
{
    const zup_bytes in = view(msg);
    *client_name = nameAt(&in, 10);
    *keepalive = atLeast(conmon_ipc_get_version(msg), CONMON_IPC_VERSION_1_4) ? zup_bytes_u16_host(&in, 42) : 0;
}

// One layout serves both directions of the request; register_ affects the opcode alone.
void conmon_ipc_write_register_messages_request(uint8_t* msg, uint16_t version, uint16_t seqnum, bool register_,
                                                conmon_channel_type channel_type, uint16_t direction, uint16_t port)
{
    conmon_ipc_init_request(msg, version, seqnum,
                            register_ ? CONMON_IPC_OPCODE_REGISTER : CONMON_IPC_OPCODE_DEREGISTER);
    // The port at 14 exists from 1.1 on, making the message 16 bytes instead of 14. For older
    // peers the port argument is dropped.
    const bool withPort = atLeast(version, CONMON_IPC_VERSION_1_1);
    sizeMessage(msg, withPort ? 16 : 14);
    const zup_bytes_out out = writable(msg);
    zup_bytes_put_u16_host(&out, 10, channel_type);
    zup_bytes_put_u16_host(&out, 12, direction);
    if (withPort)
        zup_bytes_put_u16_host(&out, 14, port);
}

void conmon_ipc_read_register(const uint8_t* msg, conmon_channel_type* channel_type, uint16_t* direction,
                              uint16_t* port)
{
    const zup_bytes in = view(msg);
    *channel_type = zup_bytes_u16_host(&in, 10);
    *direction = zup_bytes_u16_host(&in, 12);
    *port = atLeast(conmon_ipc_get_version(msg), CONMON_IPC_VERSION_1_1) ? zup_bytes_u16_host(&in, 14) : 0;
}

// Echoes channel type, direction and port from the request, so the client can see what the answer
// refers to.
void conmon_ipc_write_register_messages_response(uint8_t* msg, const uint8_t* request)
{
    conmon_channel_type type;
    uint16_t direction;
    uint16_t port;
    // The values are held in locals before anything is written to msg, so the later steps do not
    // depend on the request's body.
    conmon_ipc_read_register(request, &type, &direction, &port);
    conmon_ipc_init_response(msg, request);
    const bool withPort = atLeast(conmon_ipc_get_version(msg), CONMON_IPC_VERSION_1_1);
    sizeMessage(msg, withPort ? 16 : 14);
    const zup_bytes_out out = writable(msg);
    zup_bytes_put_u16_host(&out, 10, type);
    zup_bytes_put_u16_host(&out, 12, direction);
    if (withPort)
        zup_bytes_put_u16_host(&out, 14, port);
}

// Builds the embedded message in place inside msg: size first, then the routing fields, then its
// head and body. An oversized body is refused before msg is changed.
zup_error_t conmon_ipc_write_send_message(uint8_t* msg, uint16_t version, uint16_t seqnum,
                                          conmon_channel_type channel_type, const zup_utime* timeout,
                                          const char* target_name, uint16_t message_class, const uint8_t* vendor_id,
                                          const void* body, uint16_t body_size)
{
    if (body_size > CONMON_MESSAGE_MAX_BODY_SIZE)
        return ZUP_ERR_INVALIDPARAMETER;
    conmon_ipc_init_request(msg, version, seqnum, CONMON_IPC_OPCODE_SEND_MESSAGE);
    const bool control = channel_type == CONMON_CHANNEL_TYPE_CONTROL;
    const size_t at = control ? kControlMessageAt : kOtherMessageAt;
    // Clears the area for the embedded head too, so head bytes that the setters below do not write
    // are zero. Calling it later would erase them.
    sizeMessage(msg, at + CONMON_MESSAGE_HEAD_SIZE + body_size);
    const zup_bytes_out out = writable(msg);
    zup_bytes_put_u16_host(&out, 10, channel_type);
    if (control) {
        // Seconds and microseconds travel as 32-bit values, so larger ones are truncated. A null
        // timeout is sent as 0 and 0.
        zup_bytes_put_u32_host(&out, 12, timeout ? static_cast<uint32_t>(timeout->tv_sec) : 0);
        zup_bytes_put_u32_host(&out, 16, timeout ? static_cast<uint32_t>(timeout->tv_usec) : 0);
        writeText(&out, 20, CONMON_DEVICE_NAME_SIZE, target_name);
    }
    auto* head = reinterpret_cast<conmon_message_head*>(msg + at);
    conmon_message_head_set_message_class(head, message_class);
    // This size covers head and body of the embedded message, as embeddedAt expects, and not the
    // routing fields before it.
    conmon_message_head_set_size(head, static_cast<uint16_t>(CONMON_MESSAGE_HEAD_SIZE + body_size));
    conmon_message_head_set_vendor_id(head, vendor_id);
    // With an empty body the pointer is not used, so it may be null.
    if (body_size > 0)
        zup_bytes_put(&out, at + CONMON_MESSAGE_HEAD_SIZE, body, body_size);
    return ZUP_ERR_SUCCESS;
}

// Timeout and target_name may be null if the caller does not need them. For other channel types
// than control they give 0 and null. The returned message and name point into msg; message is null
// if its declared length does not fit.
void conmon_ipc_read_send_message(const uint8_t* msg, conmon_channel_type* channel_type, zup_utime* timeout,
                                  const char** target_name, const conmon_message_head** message)
{
    const zup_bytes in = view(msg);
    *channel_type = zup_bytes_u16_host(&in, 10);
    const bool control = *channel_type == CONMON_CHANNEL_TYPE_CONTROL;
    if (timeout) {
        timeout->tv_sec = control ? zup_bytes_u32_host(&in, 12) : 0;
        timeout->tv_usec = control ? zup_bytes_u32_host(&in, 16) : 0;
    }
    // A control message written without a target has a zeroed name field, so it reads back as an
    // empty string, not as null. Null here means another channel type or a missing terminator.
    if (target_name)
        *target_name = control ? nameAt(&in, 20) : nullptr;
    *message = embeddedAt(&in, control ? kControlMessageAt : kOtherMessageAt);
}

// The choice lies in the opcode itself, so no body is written.
void conmon_ipc_write_set_tx_metering_enabled_request(uint8_t* msg, uint16_t version, uint16_t seqnum, bool enable)
{
    conmon_ipc_init_request(msg, version, seqnum,
                            enable ? CONMON_IPC_OPCODE_ENABLE_TX_METERING : CONMON_IPC_OPCODE_DISABLE_TX_METERING);
}

void conmon_ipc_write_set_orvik_device_name_request(uint8_t* msg, uint16_t version, uint16_t seqnum, const char* name)
{
    conmon_ipc_init_request(msg, version, seqnum, CONMON_IPC_OPCODE_SET_ORVIK_DEVICE_NAME);
    writeNameMessage(msg, name);
}

void conmon_ipc_write_set_orvik_device_name_response(uint8_t* msg, const uint8_t* request, const char* name)
{
    conmon_ipc_init_response(msg, request);
    writeNameMessage(msg, name);
}

void conmon_ipc_write_orvik_device_name_changed(uint8_t* msg, uint16_t version, uint16_t seqnum, const char* name)
{
    conmon_ipc_init_event(msg, version, seqnum, CONMON_IPC_OPCODE_ORVIK_DEVICE_NAME_CHANGED);
    writeNameMessage(msg, name);
}

// Does not go through writeNameMessage, because the domain name field is wider than the device
// name field.
void conmon_ipc_write_dns_domain_name_changed(uint8_t* msg, uint16_t version, uint16_t seqnum, const char* name)
{
    conmon_ipc_init_event(msg, version, seqnum, CONMON_IPC_OPCODE_DNS_DOMAIN_NAME_CHANGED);
    sizeMessage(msg, CONMON_IPC_HEAD_SIZE + CONMON_DNS_DOMAIN_NAME_SIZE);
    const zup_bytes_out out = writable(msg);
    writeText(&out, 10, CONMON_DNS_DOMAIN_NAME_SIZE, name);
}

// Copies the name out, so it outlives the message. The buffer needs CONMON_DEVICE_NAME_SIZE bytes,
// and a field without a NUL is cut to fit.
void conmon_ipc_read_orvik_device_name_changed(const uint8_t* msg, char* name)
{
    const zup_bytes in = view(msg);
    readText(&in, 10, CONMON_DEVICE_NAME_SIZE, name);
}

// As for the device name, but the buffer needs CONMON_DNS_DOMAIN_NAME_SIZE bytes.
void conmon_ipc_read_dns_domain_name_changed(const uint8_t* msg, char* name)
{
    const zup_bytes in = view(msg);
    readText(&in, 10, CONMON_DNS_DOMAIN_NAME_SIZE, name);
}

// The flag is one 16-bit value at 10, hence the size of 12.
void conmon_ipc_write_set_remote_control_allowed_request(uint8_t* msg, uint16_t version, uint16_t seqnum, bool allowed)
{
    conmon_ipc_init_request(msg, version, seqnum, CONMON_IPC_OPCODE_SET_REMOTE_CONTROL_ALLOWED);
    sizeMessage(msg, 12);
    const zup_bytes_out out = writable(msg);
    zup_bytes_put_u16_host(&out, 10, allowed ? 1 : 0);
}

// Hands over the 16-bit value as it stands, without reducing it to 0 or 1.
void conmon_ipc_read_set_remote_control_allowed(const uint8_t* msg, uint16_t* allowed)
{
    const zup_bytes in = view(msg);
    *allowed = zup_bytes_u16_host(&in, 10);
}

zup_error_t conmon_ipc_write_channel_message(uint8_t* msg, uint16_t version, uint16_t seqnum,
                                             conmon_channel_type channel_type, uint16_t direction,
                                             const conmon_message* message)
{
    // This opcode has no source name field, so the null passed for it is not looked at.
    return writeChannelMessage(msg, version, seqnum, CONMON_IPC_OPCODE_CHANNEL_MESSAGE, channel_type, direction,
                               nullptr, message);
}

// A null source_name is allowed and leaves the name field zero. An embedded message of invalid
// length gives ZUP_ERR_INVALIDPARAMETER.
zup_error_t conmon_ipc_write_named_channel_message(uint8_t* msg, uint16_t version, uint16_t seqnum,
                                                   conmon_channel_type channel_type, uint16_t direction,
                                                   const char* source_name, const conmon_message* message)
{
    return writeChannelMessage(msg, version, seqnum, CONMON_IPC_OPCODE_NAMED_CHANNEL_MESSAGE, channel_type, direction,
                               source_name, message);
}

// The message pointer refers into msg and is null if the embedded length is too small or runs past
// the end, so check it before use.
void conmon_ipc_read_channel_message(const uint8_t* msg, conmon_channel_type* channel_type, uint16_t* direction,
                                     const conmon_message_head** message)
{
    const zup_bytes in = view(msg);
    *channel_type = zup_bytes_u16_host(&in, 10);
    *direction = zup_bytes_u16_host(&in, 12);
    *message = embeddedAt(&in, kChannelMessageAt);
}

// The name and the embedded message are checked separately: one can be null while the other is
// valid. Both point into msg.
void conmon_ipc_read_named_channel_message(const uint8_t* msg, conmon_channel_type* channel_type, uint16_t* direction,
                                           const char** source_name, const conmon_message_head** message)
{
    const zup_bytes in = view(msg);
    *channel_type = zup_bytes_u16_host(&in, 10);
    *direction = zup_bytes_u16_host(&in, 12);
    *source_name = nameAt(&in, 16);
    *message = embeddedAt(&in, kNamedChannelMessageAt);
}
