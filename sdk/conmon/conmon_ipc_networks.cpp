// The networks of the local device in the Connect response and the Networks Changed event: 88-byte
// records below IPC version 0x1200, 36-byte records placed by count, record size and offset from it.
#include "conmon/conmon_ipc_private.h"

using namespace conmon_ipc_detail;

namespace {

// The build number at 320 takes 4 bytes, so the records start at 324. The writer also stores this
// value at 314, and the reader follows the stored offset rather than this constant.
constexpr size_t kResponseNetworksAt = 324;
// Count, record size and offset fill bytes 10 to 15 of the event, so the records start at 16. The
// older event has the count alone and starts its records at 12.
constexpr size_t kEventNetworksAt = 16;

// Keeps a count from a message or a caller within the CONMON_MAX_NETWORKS entries that the loops
// index. A larger count is cut, not rejected, so the surplus networks are dropped.
uint16_t clampCount(uint16_t count)
{
    return count < CONMON_MAX_NETWORKS ? count : CONMON_MAX_NETWORKS;
}

// Records of the 1.2.0 layout at offset + i * record size; those not wholly inside the message, or
// of a declared size below 36, stay zero.
void readNetworks120(const zup_bytes* bytes, uint16_t count, uint16_t record_size, size_t offset,
                     conmon_networks* networks)
{
    networks->count = clampCount(count);
    for (uint16_t i = 0; i < networks->count; ++i) {
        // Stepping by the declared size lets a sender use records longer than 36 bytes, whose tail
        // is then skipped. With offset 324 and record size 40, record 2 covers bytes 404 to 443.
        const uint8_t* record = zup_bytes_at(bytes, offset + static_cast<size_t>(i) * record_size, record_size);
        if (record)
            conmon_ipc_read_network_1_2_0(&networks->networks[i], record, record_size);
    }
}

// The old layout declares no record size, so the stride is fixed at 88 bytes. A record that runs
// past the message leaves its entry as the caller set it, while count keeps the clamped value.
void readNetworks100(const zup_bytes* bytes, uint16_t count, size_t offset, conmon_networks* networks)
{
    networks->count = clampCount(count);
    for (uint16_t i = 0; i < networks->count; ++i) {
        const uint8_t* record =
            zup_bytes_at(bytes, offset + i * CONMON_IPC_NETWORK_1_0_0_SIZE, CONMON_IPC_NETWORK_1_0_0_SIZE);
        if (record)
            conmon_ipc_read_network_1_0_0(&networks->networks[i], record);
    }
}

// A null list counts as 0 networks, so the writers' loops do not run and the null pointer is not
// dereferenced.
uint16_t networkCount(const conmon_networks* networks)
{
    return networks ? clampCount(networks->count) : 0;
}

} // namespace

// Fills one 36-byte record in host byte order. The layout has no place for the name, so it is not
// sent. A record_size below 36 leaves the record untouched.
void conmon_ipc_write_network_1_2_0(const conmon_network* network, uint8_t* record, uint16_t record_size)
{
    if (record_size < CONMON_IPC_NETWORK_1_2_0_SIZE)
        return;
    zup_bytes_out out = zup_bytes_out_make(record, record_size);
    // Clears the 36 bytes of this layout and no more: in a longer record the bytes after them keep
    // their old content.
    zup_bytes_fill(&out, 0, 0, CONMON_IPC_NETWORK_1_2_0_SIZE);
    zup_bytes_put_u32_host(&out, 0, network->interface_index);
    zup_bytes_put_u32_host(&out, 4, network->flags);
    zup_bytes_put_u16_host(&out, 8, static_cast<uint16_t>(network->link_up));
    zup_bytes_put(&out, 10, network->mac, sizeof network->mac);
    zup_bytes_put_u32_host(&out, 16, network->link_speed);
    zup_bytes_put_u32_host(&out, 20, network->address);
    zup_bytes_put_u32_host(&out, 24, network->netmask);
    zup_bytes_put_u32_host(&out, 28, network->gateway);
    zup_bytes_put_u32_host(&out, 32, network->dns_server);
}

// Fills one 88-byte record, for which the caller must provide the room. Flags, gateway and DNS
// server have no place in this layout and are lost to older peers.
void conmon_ipc_write_network_1_0_0(const conmon_network* network, uint8_t* record)
{
    zup_bytes_out out = zup_bytes_out_make(record, CONMON_IPC_NETWORK_1_0_0_SIZE);
    zup_bytes_fill(&out, 0, 0, CONMON_IPC_NETWORK_1_0_0_SIZE);
    // The fields start at 64; the bytes before them stay zero from the fill above.
    zup_bytes_put_u32_host(&out, 64, network->interface_index);
    zup_bytes_put(&out, 68, network->mac, sizeof network->mac);
    zup_bytes_put_u16_host(&out, 74, static_cast<uint16_t>(network->link_up));
    zup_bytes_put_u32_host(&out, 76, network->link_speed);
    zup_bytes_put_u32_host(&out, 80, network->address);
    zup_bytes_put_u32_host(&out, 84, network->netmask);
}

// Mirrors conmon_ipc_write_network_1_2_0, so offsets must change in both together. With a
// record_size below 36 the network is left as it was, which is zero when called from the message
// readers here.
void conmon_ipc_read_network_1_2_0(conmon_network* network, const uint8_t* record, uint16_t record_size)
{
    if (record_size < CONMON_IPC_NETWORK_1_2_0_SIZE)
        return;
    zup_bytes in = zup_bytes_make(record, record_size);
    // The record carries no name, so the entry gets an empty one instead of keeping an old string.
    network->name[0] = '\0';
    network->interface_index = zup_bytes_u32_host(&in, 0);
    network->flags = zup_bytes_u32_host(&in, 4);
    network->link_up = zup_bytes_u16_host(&in, 8);
    zup_bytes_copy(&in, 10, network->mac, sizeof network->mac);
    network->link_speed = zup_bytes_u32_host(&in, 16);
    network->address = zup_bytes_u32_host(&in, 20);
    network->netmask = zup_bytes_u32_host(&in, 24);
    network->gateway = zup_bytes_u32_host(&in, 28);
    network->dns_server = zup_bytes_u32_host(&in, 32);
}

// Mirrors conmon_ipc_write_network_1_0_0. It sets the fields this layout lacks as well, so the
// result does not depend on what the entry held before.
void conmon_ipc_read_network_1_0_0(conmon_network* network, const uint8_t* record)
{
    zup_bytes in = zup_bytes_make(record, CONMON_IPC_NETWORK_1_0_0_SIZE);
    network->name[0] = '\0';
    network->interface_index = zup_bytes_u32_host(&in, 64);
    zup_bytes_copy(&in, 68, network->mac, sizeof network->mac);
    network->link_up = zup_bytes_u16_host(&in, 74);
    network->link_speed = zup_bytes_u32_host(&in, 76);
    network->address = zup_bytes_u32_host(&in, 80);
    network->netmask = zup_bytes_u32_host(&in, 84);
    network->flags = 0;
    network->gateway = 0;
    network->dns_server = 0;
}

// Reads either layout, chosen by the version in the message head. The server flags, version and
// build pointers may be null; the other outputs must be valid, with both name buffers as large as
// their fields.
void conmon_ipc_read_connect_response(const uint8_t* msg, uint16_t* server_flags, orvik_version* server_version,
                                      uint32_t* server_build, char* device_name, char* dns_domain_name,
                                      orvik_instance_id* instance_id, conmon_networks* networks)
{
    const zup_bytes in = view(msg);
    const uint16_t version = conmon_ipc_get_version(msg);
    *networks = conmon_networks{};
    // The device name sits at 12 in both layouts, so it is read before the version is looked at.
    readText(&in, 12, CONMON_DEVICE_NAME_SIZE, device_name);
    if (atLeast(version, CONMON_IPC_VERSION_1_2)) {
        if (server_flags)
            *server_flags = zup_bytes_u16_host(&in, 10);
        readText(&in, 44, CONMON_DNS_DOMAIN_NAME_SIZE, dns_domain_name);
        readInstanceId(&in, 300, instance_id);
        // Count, record size and offset come from the message, so the records are found even if
        // the sender places them somewhere other than 324.
        readNetworks120(&in, zup_bytes_u16_host(&in, 310), zup_bytes_u16_host(&in, 312), zup_bytes_u16_host(&in, 314),
                        networks);
    } else {
        if (server_flags)
            *server_flags = 0;
        dns_domain_name[0] = '\0';
        // Without the domain name the instance ID moves up to 44. Its 10 bytes end at 54, where
        // the count follows, and the records start at 56.
        readInstanceId(&in, 44, instance_id);
        readNetworks100(&in, zup_bytes_u16_host(&in, 54), 56, networks);
    }
    // Version and build are reported from 1.4 on. For older messages both come back as zero,
    // although the writer below fills these bytes from 1.2 on.
    const bool versioned = atLeast(version, CONMON_IPC_VERSION_1_4);
    if (server_version) {
        *server_version = orvik_version{};
        if (versioned) {
            server_version->major = zup_bytes_u8(&in, 316);
            server_version->minor = zup_bytes_u8(&in, 317);
            server_version->bugfix = zup_bytes_u16_host(&in, 318);
        }
    }
    if (server_build)
        *server_build = versioned ? zup_bytes_u32_host(&in, 320) : 0;
}

// Clears the whole list first, so entries beyond the count, or whose record does not fit in the
// message, read as zero.
void conmon_ipc_read_networks_changed(const uint8_t* msg, conmon_networks* networks)
{
    const zup_bytes in = view(msg);
    *networks = conmon_networks{};
    if (atLeast(conmon_ipc_get_version(msg), CONMON_IPC_VERSION_1_2))
        readNetworks120(&in, zup_bytes_u16_host(&in, 10), zup_bytes_u16_host(&in, 12), zup_bytes_u16_host(&in, 14),
                        networks);
    else
        readNetworks100(&in, zup_bytes_u16_host(&in, 10), 12, networks);
}

// Needs a msg buffer of CONMON_IPC_MAX_MESSAGE_SIZE bytes, the bound that writable assumes. Null
// is accepted for the server version, instance ID, networks and both names, and leaves the
// matching fields zero.
void conmon_ipc_write_connect_response(uint8_t* msg, const uint8_t* request, uint16_t server_flags,
                                       const orvik_version* server_version, uint32_t server_build,
                                       const char* device_name, const char* dns_domain_name,
                                       const orvik_instance_id* instance_id, const conmon_networks* networks)
{
    conmon_ipc_init_response(msg, request);
    // The layout follows the version now in the response head, so head and body agree.
    const uint16_t version = conmon_ipc_get_version(msg);
    const uint16_t count = networkCount(networks);
    const zup_bytes_out out = writable(msg);
    const orvik_instance_id noId{};
    if (atLeast(version, CONMON_IPC_VERSION_1_2)) {
        // Must come before the field writes, because sizeMessage clears the body. Three networks
        // give 324 + 3 * 36 = 432 bytes.
        sizeMessage(msg, kResponseNetworksAt + CONMON_IPC_NETWORK_1_2_0_SIZE * count);
        zup_bytes_put_u16_host(&out, 10, server_flags);
        writeText(&out, 12, CONMON_DEVICE_NAME_SIZE, device_name);
        writeText(&out, 44, CONMON_DNS_DOMAIN_NAME_SIZE, dns_domain_name);
        writeInstanceId(&out, 300, instance_id ? instance_id : &noId);
        zup_bytes_put_u16_host(&out, 310, count);
        zup_bytes_put_u16_host(&out, 312, CONMON_IPC_NETWORK_1_2_0_SIZE);
        zup_bytes_put_u16_host(&out, 314, kResponseNetworksAt);
        if (server_version) {
            zup_bytes_put_u8(&out, 316, server_version->major);
            zup_bytes_put_u8(&out, 317, server_version->minor);
            zup_bytes_put_u16_host(&out, 318, server_version->bugfix);
        }
        zup_bytes_put_u32_host(&out, 320, server_build);
        for (uint16_t i = 0; i < count; ++i)
            conmon_ipc_write_network_1_2_0(&networks->networks[i],
                                           msg + kResponseNetworksAt + CONMON_IPC_NETWORK_1_2_0_SIZE * i,
                                           CONMON_IPC_NETWORK_1_2_0_SIZE);
        return;
    }
    // Layout below 1.2: server flags, domain name, server version and build are left out. Two
    // networks give 56 + 2 * 88 = 232 bytes.
    sizeMessage(msg, 56 + CONMON_IPC_NETWORK_1_0_0_SIZE * count);
    writeText(&out, 12, CONMON_DEVICE_NAME_SIZE, device_name);
    writeInstanceId(&out, 44, instance_id ? instance_id : &noId);
    zup_bytes_put_u16_host(&out, 54, count);
    for (uint16_t i = 0; i < count; ++i)
        conmon_ipc_write_network_1_0_0(&networks->networks[i], msg + 56 + CONMON_IPC_NETWORK_1_0_0_SIZE * i);
}

void conmon_ipc_write_networks_changed(uint8_t* msg, uint16_t version, uint16_t seqnum, const conmon_networks* networks)
{
    conmon_ipc_init_event(msg, version, seqnum, CONMON_IPC_OPCODE_NETWORKS_CHANGED);
    // Takes the version back from the head, so the layout chosen below matches what the receiver
    // will read there, whatever value was passed in.
    version = conmon_ipc_get_version(msg);
    const uint16_t count = networkCount(networks);
    const zup_bytes_out out = writable(msg);
    if (atLeast(version, CONMON_IPC_VERSION_1_2)) {
        // Two networks give 16 + 2 * 36 = 88 bytes; in the old layout below they give 12 + 2 * 88
        // = 188.
        sizeMessage(msg, kEventNetworksAt + CONMON_IPC_NETWORK_1_2_0_SIZE * count);
        zup_bytes_put_u16_host(&out, 10, count);
        zup_bytes_put_u16_host(&out, 12, CONMON_IPC_NETWORK_1_2_0_SIZE);
        zup_bytes_put_u16_host(&out, 14, kEventNetworksAt);
        for (uint16_t i = 0; i < count; ++i)
            conmon_ipc_write_network_1_2_0(&networks->networks[i],
                                           msg + kEventNetworksAt + CONMON_IPC_NETWORK_1_2_0_SIZE * i,
                                           CONMON_IPC_NETWORK_1_2_0_SIZE);
        return;
    }
    sizeMessage(msg, 12 + CONMON_IPC_NETWORK_1_0_0_SIZE * count);
    zup_bytes_put_u16_host(&out, 10, count);
    for (uint16_t i = 0; i < count; ++i)
        conmon_ipc_write_network_1_0_0(&networks->networks[i], msg + 12 + CONMON_IPC_NETWORK_1_0_0_SIZE * i);
}
