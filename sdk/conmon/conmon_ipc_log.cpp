// The log form of an IPC message: the head always, then the body by opcode. Bodies are read
// through the same bounded readers as everywhere else, and the body of an error response is
// never read.
#include "conmon/conmon_ipc_private.h"

#include <cstdio>

using namespace conmon_ipc_detail;

namespace {

// A null pointer for %s is undefined behaviour in printf-style formatting, so names and texts that
// may be null pass through here first.
const char* orNull(const char* text)
{
    return text ? text : "(null)";
}

// Any direction other than 0 is shown as rx.
const char* directionText(uint16_t direction)
{
    return direction ? "rx" : "tx";
}

const char* typeName(conmon_channel_type type)
{
    return orNull(conmon_channel_type_to_string(type));
}

// The locals have no initial values, so this relies on conmon_ipc_read_connect_response setting
// each of them, also for older versions whose layout lacks a field.
void logConnectResponse(zup_log_t* log, int level, const uint8_t* msg, const char* prefix)
{
    uint16_t flags;
    orvik_version version;
    uint32_t build;
    char name[CONMON_DEVICE_NAME_SIZE];
    char domain[CONMON_DNS_DOMAIN_NAME_SIZE];
    orvik_instance_id id;
    conmon_networks networks;
    conmon_ipc_read_connect_response(msg, &flags, &version, &build, name, domain, &id, &networks);
    char idText[CONMON_INSTANCE_ID_STRING_SIZE];
    char networksText[512];
    zup_log(log, level, "%sserver_flags=0x%04x\n", prefix, flags);
    zup_log(log, level, "%sserver_version=%u.%u.%u.%u\n", prefix, version.major, version.minor, version.bugfix, build);
    zup_log(log, level, "%sorvik_device_name=%s\n", prefix, name);
    zup_log(log, level, "%sdns_domain_name=%s\n", prefix, domain);
    zup_log(log, level, "%sid=%s\n", prefix, conmon_instance_id_to_string(&id, idText));
    // The list starts on the line after the count, and the format adds no newline of its own after
    // the list.
    zup_log(log, level, "%snetworks=%d:\n%s", prefix, networks.count,
            conmon_networks_to_string(&networks, networksText, sizeof networksText));
}

// Timeout and target name are shown for the control channel only; for other types just the channel
// is named.
void logSendMessage(zup_log_t* log, int level, const uint8_t* msg, const char* prefix)
{
    conmon_channel_type type;
    zup_utime timeout;
    const char* target;
    const conmon_message_head* message;
    conmon_ipc_read_send_message(msg, &type, &timeout, &target, &message);
    if (type == CONMON_CHANNEL_TYPE_CONTROL)
        zup_log(log, level, "%schannel=control timeout=%u.%06u device_name=%s\n", prefix,
                static_cast<unsigned>(timeout.tv_sec), static_cast<unsigned>(timeout.tv_usec), orNull(target));
    else
        zup_log(log, level, "%schannel=%s\n", prefix, typeName(type));
    // The head accessors read through this pointer, so without an embedded message the size and
    // class line is left out.
    if (message)
        zup_log(log, level, "%ssize=0x%04x class=0x%04x\n", prefix, conmon_message_head_get_size(message),
                conmon_message_head_get_message_class(message));
}

// Serves both channel message events, which differ in the source name that only the named form
// carries.
void logChannelMessage(zup_log_t* log, int level, const uint8_t* msg, const char* prefix, bool named)
{
    conmon_channel_type type;
    uint16_t direction;
    // Only the named reader sets this, so it starts as null to have a defined value for the plain
    // form.
    const char* source = nullptr;
    const conmon_message_head* message;
    if (named)
        conmon_ipc_read_named_channel_message(msg, &type, &direction, &source, &message);
    else
        conmon_ipc_read_channel_message(msg, &type, &direction, &message);
    // Unlike in logSendMessage, the line is printed even without an embedded message, with size
    // and class shown as 0.
    const unsigned size = message ? conmon_message_head_get_size(message) : 0;
    const unsigned messageClass = message ? conmon_message_head_get_message_class(message) : 0;
    if (named)
        zup_log(log, level, "%schannel=%s-%s  source='%s' size=0x%04x class=0x%04x\n", prefix, typeName(type),
                directionText(direction), orNull(source), size, messageClass);
    else if (type == CONMON_CHANNEL_TYPE_CONTROL)
        zup_log(log, level, "%schannel=control size=0x%04x class=0x%04x\n", prefix, size, messageClass);
    else
        zup_log(log, level, "%schannel=%s-%s  size=0x%04x class=0x%04x\n", prefix, typeName(type),
                directionText(direction), size, messageClass);
}

// Chooses by opcode and then, where request and response have different bodies, by status. The
// caller lets only request, response and event statuses in here. An unknown opcode adds nothing to
// the head already logged.
void logBody(zup_log_t* log, int level, const uint8_t* msg, const char* prefix)
{
    // Offsets into this view count from the start of the message, so the body begins at 10, right
    // after the head.
    const zup_bytes in = view(msg);
    const uint16_t version = conmon_ipc_get_version(msg);
    // Without the mask, a request that wants no response (0xF000) would match neither REQUEST nor
    // RESPONSE below, and its body would be skipped.
    const uint16_t status = conmon_ipc_get_status(msg) & CONMON_IPC_STATUS_MASK;
    // From version 1.1 on, a two-byte port sits at offset 12 of Subscribe and Unsubscribe
    // requests, which moves the device name from 12 to 14.
    const bool extended = atLeast(version, CONMON_IPC_VERSION_1_1);
    // One buffer serves device names and the domain name, so CONMON_DNS_DOMAIN_NAME_SIZE must not
    // become smaller than CONMON_DEVICE_NAME_SIZE.
    char name[CONMON_DNS_DOMAIN_NAME_SIZE];
    switch (conmon_ipc_get_opcode(msg)) {
    case CONMON_IPC_OPCODE_CONNECT:
        if (status == CONMON_IPC_STATUS_REQUEST) {
            // The name field takes 32 bytes from offset 10, which puts the keepalive of a version
            // 1.4 request at 42 and the end of that request at 44.
            readText(&in, 10, CONMON_DEVICE_NAME_SIZE, name);
            zup_log(log, level, "%sname=%s\n", prefix, name);
            if (atLeast(version, CONMON_IPC_VERSION_1_4))
                zup_log(log, level, "%s=keepalive=%u\n", prefix, zup_bytes_u16_host(&in, 42));
            else
                zup_log(log, level, "%skeepalive=0\n", prefix);
        } else if (status == CONMON_IPC_STATUS_RESPONSE) {
            logConnectResponse(log, level, msg, prefix);
        }
        return;
    case CONMON_IPC_OPCODE_SET_ORVIK_DEVICE_NAME:
    case CONMON_IPC_OPCODE_ORVIK_DEVICE_NAME_CHANGED:
        // The Set request, its response and the Changed event share one layout, so the status need
        // not be looked at.
        conmon_ipc_read_orvik_device_name_changed(msg, name);
        zup_log(log, level, "orvik_device_name=%s\n", name);
        return;
    case CONMON_IPC_OPCODE_DNS_DOMAIN_NAME_CHANGED:
        conmon_ipc_read_dns_domain_name_changed(msg, name);
        zup_log(log, level, "dns_domain_name=%s\n", name);
        return;
    case CONMON_IPC_OPCODE_SET_REMOTE_CONTROL_ALLOWED:
        zup_log(log, level, "remote_control_allowed=%s\n", zup_bytes_u16_host(&in, 10) ? "true" : "false");
        return;
    case CONMON_IPC_OPCODE_REGISTER:
    case CONMON_IPC_OPCODE_DEREGISTER:
        // Only the request's body is read; a response to either opcode logs nothing beyond its
        // head.
        if (status == CONMON_IPC_STATUS_REQUEST) {
            conmon_channel_type type;
            uint16_t direction;
            uint16_t port;
            conmon_ipc_read_register(msg, &type, &direction, &port);
            // Direction and port are left out for the control channel.
            if (type == CONMON_CHANNEL_TYPE_CONTROL)
                zup_log(log, level, "%scontrol\n", prefix);
            else
                zup_log(log, level, "%s%s-%s/%u\n", prefix, typeName(type), directionText(direction), port);
        }
        return;
    case CONMON_IPC_OPCODE_SUBSCRIBE:
    case CONMON_IPC_OPCODE_UNSUBSCRIBE:
        if (status == CONMON_IPC_STATUS_REQUEST) {
            readText(&in, extended ? 14 : 12, CONMON_DEVICE_NAME_SIZE, name);
            const conmon_channel_type type = zup_bytes_u16_host(&in, 10);
            if (extended)
                zup_log(log, level, "%s%s@%s/%u\n", prefix, typeName(type), name, zup_bytes_u16_host(&in, 12));
            else
                zup_log(log, level, "%s%s@%s\n", prefix, typeName(type), name);
        } else if (status == CONMON_IPC_STATUS_RESPONSE && conmon_ipc_get_opcode(msg) == CONMON_IPC_OPCODE_SUBSCRIBE &&
                   conmon_ipc_get_size(msg) >= 11) {
            // The size test lets through only a response with something after its 10-byte head; a
            // bare head has no direction or count to read. An Unsubscribe response is not read at
            // all.
            conmon_ipc_log_subscriptions(log, level, msg, prefix);
        }
        return;
    case CONMON_IPC_OPCODE_SEND_MESSAGE:
        if (status == CONMON_IPC_STATUS_REQUEST)
            logSendMessage(log, level, msg, prefix);
        return;
    case CONMON_IPC_OPCODE_NETWORKS_CHANGED: {
        conmon_networks networks;
        char text[512];
        conmon_ipc_read_networks_changed(msg, &networks);
        zup_log(log, level, "networks=%d:\n%s", networks.count,
                conmon_networks_to_string(&networks, text, sizeof text));
        return;
    }
    case CONMON_IPC_OPCODE_CHANNEL_MESSAGE:
        logChannelMessage(log, level, msg, prefix, false);
        return;
    case CONMON_IPC_OPCODE_NAMED_CHANNEL_MESSAGE:
        logChannelMessage(log, level, msg, prefix, true);
        return;
    case CONMON_IPC_OPCODE_LEGACY_METERING_ADDRESSES:
        conmon_ipc_log_legacy_subscription_addresses(log, level, msg, prefix);
        return;
    case CONMON_IPC_OPCODE_SUBSCRIPTIONS_CHANGED:
        conmon_ipc_log_subscriptions(log, level, msg, prefix);
        return;
    default:
        return;
    }
}

} // namespace

// Expects a message that conmon_ipc_validate has accepted, because the body readers rely on its
// size field.
void conmon_ipc_log_message(zup_log_t* log, int level, const uint8_t* msg, const char* prefix)
{
    const uint16_t opcode = conmon_ipc_get_opcode(msg);
    const uint16_t status = conmon_ipc_get_status(msg);
    zup_log(log, level, "%svers  =0x%04x\n", prefix, conmon_ipc_get_version(msg));
    zup_log(log, level, "%ssize  =0x%04x\n", prefix, conmon_ipc_get_size(msg));
    zup_log(log, level, "%sseqnum=0x%04x\n", prefix, conmon_ipc_get_seqnum(msg));
    zup_log(log, level, "%sopcode=0x%04x (%s)\n", prefix, opcode, orNull(conmon_ipc_opcode_to_string(opcode)));
    // The number is the raw status while the name comes from the masked one, so a request that
    // wants no response shows as 0xf000 (Request).
    zup_log(log, level, "%sstatus=0x%04x (%s)\n", prefix, status, orNull(conmon_ipc_status_to_string(status)));
    // The three statuses up to Event mark ordinary messages, and anything above is an error.
    // 0xF000 masks to 0 and gets its body logged, while 3 (Invalid version) stops after the head.
    if ((status & CONMON_IPC_STATUS_MASK) <= CONMON_IPC_STATUS_EVENT)
        logBody(log, level, msg, prefix);
}

// Used for the Subscriptions Changed event and for a Subscribe response alike; the readers deal
// with the differences in layout, so the loop sees only the in-memory record.
void conmon_ipc_log_subscriptions(zup_log_t* log, int level, const uint8_t* msg, const char* prefix)
{
    uint16_t direction;
    uint16_t count;
    conmon_ipc_read_subscription_changes(msg, &direction, &count);
    zup_log(log, level, "%sdirection=%s num_subscriptions=%d:\n", prefix, directionText(direction), count);
    for (uint16_t i = 0; i < count; ++i) {
        conmon_client_subscription record;
        // The count comes from the message itself, so the first record that cannot be read ends
        // the list and its contents are not used.
        if (conmon_ipc_read_subscription_change(msg, i, &record) != ZUP_ERR_SUCCESS)
            break;
        // The placeholders stay for whatever the record does not have. Eight bytes are enough for
        // the longest port, "65535", and its NUL.
        char port[8] = "[N/A]";
        char id[CONMON_INSTANCE_ID_STRING_SIZE] = "[N/A]";
        char addresses[64] = "[N/A]";
        // The port is shown only when the record marks it as valid, so a missing port is not
        // mistaken for a real number.
        if (record.valid & CONMON_SUBSCRIPTION_VALID_PORT)
            std::snprintf(port, sizeof port, "%u", record.port);
        if (const orvik_instance_id* instance = conmon_client_subscription_get_instance_id(&record))
            conmon_instance_id_to_string(instance, id);
        if (const conmon_endpoint_addresses* list = conmon_client_subscription_get_addresses(&record))
            conmon_endpoint_addresses_to_string(list, addresses, sizeof addresses);
        // Null means the status has no name, and the placeholder is printed instead.
        const char* rxstatus = conmon_rxstatus_to_string(record.rxstatus);
        zup_log(log, level, "%s  '%s@%s/%s': status=%s instance_id=%s addresses=%s connections=%x/%x\n", prefix,
                typeName(record.channel_type), record.device_name, port, rxstatus ? rxstatus : "[N/A]", id, addresses,
                record.connections_active, record.connections_available);
    }
}

// Logs the older metering event, whose entries hold just an instance id and addresses.
void conmon_ipc_log_legacy_subscription_addresses(zup_log_t* log, int level, const uint8_t* msg, const char* prefix)
{
    conmon_channel_type type;
    uint16_t direction;
    uint16_t count;
    uint16_t addresses;
    conmon_ipc_legacy_read_subscription_counts(msg, &type, &direction, &count, &addresses);
    zup_log(log, level, "%schannel=%s-%s subscriptions=%d addresses=%d\n", prefix, directionText(direction),
            typeName(type), count, addresses);
    // The number of subscriptions drives the loop; the total of addresses is only printed. As with
    // the newer records, the first entry that cannot be read ends the list.
    for (uint16_t i = 0; i < count; ++i) {
        conmon_ipc_legacy_subscription_address entry;
        if (conmon_ipc_legacy_read_subscription_address(msg, i, &entry) != ZUP_ERR_SUCCESS)
            break;
        char id[CONMON_INSTANCE_ID_STRING_SIZE];
        char list[64];
        // Both texts are used in the same call, so each needs its own buffer.
        zup_log(log, level, "%s  %u: id=%s addresses=%s\n", prefix, i,
                conmon_instance_id_to_string(&entry.instance_id, id),
                conmon_endpoint_addresses_to_string(&entry.addresses, list, sizeof list));
    }
}
