/*
 * Turns ids, address lists and message heads into readable text, and text back into ids. The name
 * maps serve both directions through linear scans that stop at a null name. The id parsers share
 * one reader, which checks the digits before it writes the id. The _to_string functions that take
 * a buffer write through ConmonTextBuffer and return that same buffer, so a call can stand
 * directly among the arguments of a log line, as in conmon_log_message.
 */
#include "conmon/conmon_text.h"

#include "conmon/conmon_text_buffer.h"
#include "socket/zup_resolve.h"
#include "text/nt_hex.h"

#include <cctype>
#include <cstring>

// The last entry ends the table by its null name. Its id 0 cannot serve as the mark, because 0 is
// also the id of "control".
const conmon_uint16_map CONMON_CHANNEL_TYPE_STRINGS[] = {
    {CONMON_CHANNEL_TYPE_CONTROL, "control"},       {CONMON_CHANNEL_TYPE_METERING, "metering"},
    {CONMON_CHANNEL_TYPE_STATUS, "status"},         {CONMON_CHANNEL_TYPE_BROADCAST, "broadcast"},
    {CONMON_CHANNEL_TYPE_LOCAL, "local"},           {CONMON_CHANNEL_TYPE_SERIAL, "serial"},
    {CONMON_CHANNEL_TYPE_KEEPALIVE, "keepalive"},   {CONMON_CHANNEL_TYPE_VENDOR_BROADCAST, "vendor_broadcast"},
    {CONMON_CHANNEL_TYPE_MONITORING, "monitoring"}, {0, nullptr},
};

// The order does not matter to the scans, but the null name must stay last.
const conmon_uint16_map CONMON_RXSTATUS_STRINGS[] = {
    {CONMON_RXSTATUS_NONE, "none"},
    {CONMON_RXSTATUS_PREPARING, "preparing"},
    {CONMON_RXSTATUS_UNRESOLVED, "unresolved"},
    {CONMON_RXSTATUS_RESOLVED, "resolved"},
    {CONMON_RXSTATUS_UNICAST, "unicast"},
    {CONMON_RXSTATUS_MULTICAST, "multicast"},
    {CONMON_RXSTATUS_COMMS_ERROR, "comms error"},
    {CONMON_RXSTATUS_NO_CONNECTION, "no connection"},
    {CONMON_RXSTATUS_INVALID_REPLY, "invalid reply"},
    {CONMON_RXSTATUS_TX_NO_CHANNEL, "tx no channel"},
    {0, nullptr},
};

namespace {

constexpr size_t kIdSize = 8;
constexpr size_t kIdDigits = 2 * kIdSize;

// Reads exactly count characters and does not look for a terminator, so the caller must know that
// they are there.
bool allHex(const char* text, size_t count)
{
    for (size_t i = 0; i < count; ++i) {
        if (nt_hexchar_to_value(static_cast<unsigned char>(text[i])) < 0)
            return false;
    }
    return true;
}

// Reads 16 hex digits known to be there.
uint8_t* readId(uint8_t* id, const char* text)
{
    // Checking the digits first leaves id untouched on bad input and lets the loop below use the
    // digit values without testing for a negative result.
    if (!allHex(text, kIdDigits))
        return nullptr;
    for (size_t i = 0; i < kIdSize; ++i) {
        // The first digit of each pair is the high half: "3f" gives 3 << 4 | 15 = 0x3F.
        id[i] = static_cast<uint8_t>(nt_hexchar_to_value(static_cast<unsigned char>(text[2 * i])) << 4 |
                                     nt_hexchar_to_value(static_cast<unsigned char>(text[2 * i + 1])));
    }
    return id;
}

struct Dotted {
    char text[16];
    explicit Dotted(uint32_t address) { zup_inet_ntoa(address, text, sizeof text); }
};

} // namespace

const char* conmon_uint16_map_id_to_name(uint16_t id, const conmon_uint16_map* map)
{
    for (; map->name; ++map) {
        if (map->id == id)
            return map->name;
    }
    return nullptr;
}

uint16_t conmon_uint16_map_name_to_id(const char* name, const conmon_uint16_map* map, uint16_t fallback)
{
    if (!name)
        return fallback;
    // The comparison is exact, so "Control" does not find "control".
    for (; map->name; ++map) {
        if (std::strcmp(map->name, name) == 0)
            return map->id;
    }
    return fallback;
}

const char* conmon_channel_type_to_string(conmon_channel_type type)
{
    return conmon_uint16_map_id_to_name(type, CONMON_CHANNEL_TYPE_STRINGS);
}

conmon_channel_type conmon_channel_type_from_string(const char* name)
{
    // 0xFFFF stands for an unknown or null name. It lies outside the defined types, whereas 0
    // would mean control.
    return conmon_uint16_map_name_to_id(name, CONMON_CHANNEL_TYPE_STRINGS, 0xFFFF);
}

const char* conmon_rxstatus_to_string(uint16_t rxstatus)
{
    return conmon_uint16_map_id_to_name(rxstatus, CONMON_RXSTATUS_STRINGS);
}

char* conmon_device_id_to_str(const uint8_t* id, char* buffer)
{
    if (!id || !buffer)
        return nullptr;
    nt_bytes_to_hex(id, kIdSize, buffer);
    return buffer;
}

uint8_t* conmon_device_id_from_str(uint8_t* id, const char* text)
{
    if (!id || !text)
        return nullptr;
    // The cast keeps characters above 127 from reaching isspace as negative values, which it does
    // not allow.
    while (std::isspace(static_cast<unsigned char>(*text)))
        ++text;
    if (text[0] == '0' && (text[1] == 'x' || text[1] == 'X'))
        text += 2;
    // Text after the sixteenth digit is ignored. With the prefix skipped, "0x0123456789abcdef"
    // gives the bytes 01, 23 and so on up to ef.
    if (strnlen(text, kIdDigits) < kIdDigits)
        return nullptr;
    return readId(id, text);
}

// For text that need not be terminated: length bounds the read, and neither spaces nor a 0x prefix
// are skipped.
uint8_t* conmon_device_id_from_buf(uint8_t* id, const char* text, size_t length)
{
    if (!id || !text || length < kIdDigits)
        return nullptr;
    return readId(id, text);
}

// The id must not be null; conmon_vendor_id_to_string handles that case before it calls this.
char* conmon_device_id_to_string(const uint8_t* id, char* buffer)
{
    ConmonTextBuffer out(buffer, CONMON_DEVICE_ID_STRING_SIZE);
    for (size_t i = 0; i < kIdSize; ++i)
        out.append("%02x", id[i]);
    return buffer;
}

char* conmon_vendor_id_to_string(const uint8_t* id, char* buffer)
{
    if (!id) {
        ConmonTextBuffer(buffer, CONMON_DEVICE_ID_STRING_SIZE).append("null");
        return buffer;
    }
    return conmon_device_id_to_string(id, buffer);
}

char* conmon_instance_id_to_string(const orvik_instance_id* id, char* buffer)
{
    ConmonTextBuffer out(buffer, CONMON_INSTANCE_ID_STRING_SIZE);
    if (!id) {
        out.append("null");
        return buffer;
    }
    const uint8_t* d = id->device_id.data;
    // Sixteen digits of device id, a slash, then the process id as at least four: process 10 ends
    // in "/000a".
    out.append("%02x%02x%02x%02x%02x%02x%02x%02x/%04x", d[0], d[1], d[2], d[3], d[4], d[5], d[6], d[7], id->process_id);
    return buffer;
}

char* conmon_networks_to_string(const conmon_networks* networks, char* buffer, size_t size)
{
    ConmonTextBuffer out(buffer, size);
    // Capped because the array holds two entries, whatever count says.
    const int count = networks->count < CONMON_MAX_NETWORKS ? networks->count : CONMON_MAX_NETWORKS;
    for (int i = 0; i < count; ++i) {
        const conmon_network& n = networks->networks[i];
        const uint8_t* m = n.mac;
        out.append("  %d: %d %s/%d %02x:%02x:%02x:%02x:%02x:%02x addr:%s mask:%s gw:%s dns:%s\n", i,
                   static_cast<int>(n.interface_index), n.link_up ? "up" : "down", static_cast<int>(n.link_speed), m[0],
                   m[1], m[2], m[3], m[4], m[5], Dotted(n.address).text, Dotted(n.netmask).text, Dotted(n.gateway).text,
                   Dotted(n.dns_server).text);
    }
    return buffer;
}

char* conmon_endpoint_addresses_to_string(const conmon_endpoint_addresses* addresses, char* buffer, size_t size)
{
    ConmonTextBuffer out(buffer, size);
    out.append("[");
    const uint16_t count = addresses->count < CONMON_MAX_ENDPOINTS ? addresses->count : CONMON_MAX_ENDPOINTS;
    for (uint16_t i = 0; i < count; ++i) {
        const conmon_address& entry = addresses->addresses[i];
        out.append("%s%s:%u", i > 0 ? "," : "", Dotted(entry.address).text, entry.port);
    }
    out.append("]");
    return buffer;
}

// Writes one log line for each field, each starting with prefix. A null vendor id is logged as
// "null".
void conmon_log_message(zup_log_t* log, int level, const conmon_message_head* head, const char* prefix)
{
    char source[CONMON_DEVICE_ID_STRING_SIZE];
    char vendor[CONMON_DEVICE_ID_STRING_SIZE];
    zup_log(log, level, "%ssize  =%u\n", prefix, conmon_message_head_get_size(head));
    zup_log(log, level, "%sseqnum=%u\n", prefix, conmon_message_head_get_seqnum(head));
    zup_log(log, level, "%sclass =%u\n", prefix, conmon_message_head_get_message_class(head));
    zup_log(log, level, "%ssource=%s\n", prefix,
            conmon_device_id_to_string(conmon_message_head_get_source_id(head), source));
    zup_log(log, level, "%sprocess=%u\n", prefix, conmon_message_head_get_process_id(head));
    zup_log(log, level, "%svendor=%s\n", prefix,
            conmon_vendor_id_to_string(conmon_message_head_get_vendor_id(head), vendor));
}
