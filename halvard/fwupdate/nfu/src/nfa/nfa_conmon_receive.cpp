// Status messages of the modules: their versions, interfaces and manufacturer versions go into
// the device table; the first message of a rebooting module starts a new query. The names of the
// vendor message types for the log.
#include "corventa/conmon_corventa_interface.h"
#include "corventa/conmon_corventa_upgrade.h"
#include "fwupdate/nfu/src/nfa/nfa_conmon_private.h"
#include "fwupdate/nfu/src/nfa/nfa_debug.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

using namespace nfa_conmon_detail;

namespace {

// Handles incoming module messages and keeps the device table current. cb_monitoring drops empty
// and other-vendor messages, works out the sender's name, finds the device record under that name
// and picks a store function by message type. Each store function copies the body into its own
// part of the record and then sets its own bit in received, so the bits tell which kinds have
// arrived. Upgrade statuses go on to on_upgrade_status, which drives the flash state.
// cb_monitoring_local touches no device record and just raises the shared local_ready flag.
const u16 kOrvikReady = 0x130;

// The members are not const because the sort moves whole rows.
struct TypeName {
    u16 type;
    const char* name;
};

// In the order kept since the table began; sorted on first use.
TypeName zuptype2string[] = {
    {0x10, "TOPOLOGY_CHANGE"},
    {0x11, "INTERFACE_STATUS"},
    {0x13, "INTERFACE_CONTROL"},
    {0x20, "CLOCKING_STATUS"},
    {0x21, "CLOCKING_CONTROL"},
    {0x22, "MASTER_STATUS"},
    {0x23, "MASTER_QUERY"},
    {0x24, "UNICAST_CLOCKING_STATUS"},
    {0x25, "UNICAST_CLOCKING_CONTROL"},
    {0x26, "NAME_ID_STATUS"},
    {0x27, "NAME_ID_CONTROL"},
    {0x40, "IFSTATS_STATUS"},
    {0x41, "IFSTATS_QUERY"},
    {0x50, "IGMP_VERS_STATUS"},
    {0x51, "IGMP_VERS_CONTROL"},
    {0x60, "VERSIONS_STATUS"},
    {0x61, "VERSIONS_QUERY"},
    {0x62, "IDENTIFY_STATUS"},
    {0x63, "IDENTIFY_QUERY"},
    {0x70, "UPGRADE_STATUS"},
    {0x71, "UPGRADE_CONTROL"},
    {0x73, "CONFIG_CONTROL"},
    {0x80, "SRATE_STATUS"},
    {0x81, "SRATE_CONTROL"},
    {0x82, "ENC_STATUS"},
    {0x83, "ENC_CONTROL"},
    {0x84, "SRATE_PULLUP_STATUS"},
    {0x85, "SRATE_PULLUP_CONTROL"},
    {0x86, "AUDIO_INTERFACE_STATUS"},
    {0x87, "AUDIO_INTERFACE_QUERY"},
    {0x90, "SYS_RESET"},
    {0xA0, "EDK_BOARD_STATUS"},
    {0xA1, "EDK_BOARD_CONTROL"},
    {0xB0, "ACCESS_STATUS"},
    {0xB1, "ACCESS_CONTROL"},
    {0xC0, "MANF_VERSIONS_STATUS"},
    {0xC1, "MANF_VERSIONS_QUERY"},
    {0xD0, "LED_STATUS"},
    {0xD1, "LED_QUERY"},
    {0xE0, "METERING_STATUS"},
    {0xE1, "METERING_CONTROL"},
    {0xF0, "SERIAL_PORT_STATUS"},
    {0xF1, "SERIAL_PORT_CONTROL"},
    {0x100, "ROUTING_READY"},
    {0x101, "TX_CHANNEL_CHANGE"},
    {0x102, "RX_CHANNEL_CHANGE"},
    {0x103, "TX_LABEL_CHANGE"},
    {0x104, "TX_FLOW_CHANGE"},
    {0x105, "RX_FLOW_CHANGE"},
    {0x106, "PROPERTY_CHANGE"},
    {0x10F, "ROUTING_READY_QUERY"},
    {0x110, "RX_CHANNEL_RX_ERROR"},
    {0x111, "RX_CHANNEL_RX_ERROR_QUERY"},
    {0x112, "RX_ERROR_THRES_STATUS"},
    {0x113, "RX_ERROR_THRES_CONTROL"},
    {0x120, "ROUTING_DEVICE_CHANGE"},
    {0x1000, "HAREMOTE_STATUS"},
    {0x1001, "HAREMOTE_QUERY"},
    {0x1002, "HAREMOTE"},
    {0x1004, "HAREMOTE_STATS_STATUS"},
    {0x1005, "HAREMOTE_STATS_QUERY"},
    {0x14, "SWITCH_VLAN_STATUS"},
    {0x15, "SWITCH_VLAN_CONTROL"},
    {0x130, "ORVIK_READY"},
    {0x131, "ORVIK_READY_QUERY"},
};

bool is_corventa(const conmon_message_head* head)
{
    // The vendor ID is a fixed-size byte field, not a string, so all its bytes are compared. Both
    // callbacks check it before they read the message type, as type numbers have their meaning
    // only within one vendor.
    return std::memcmp(conmon_message_head_get_vendor_id(head), CONMON_VENDOR_ID_CORVENTA, CONMON_VENDOR_ID_SIZE) == 0;
}

void copy_address(u8 (&to)[4], uint32_t network_order)
{
    std::memcpy(to, &network_order, sizeof(to));
}

// Stores at most CONMON_MAX_NETWORKS interfaces: the record has room for no more.
void store_interface_status(nfa_device_t* device, const uint8_t* body)
{
    const u16 version = conmon_corventa_message_get_version(body);
    // Messages below version 0x0602 set the flags to 0, so that nothing from an earlier message
    // remains.
    device->interface_flags = version >= 0x0602 ? conmon_corventa_interface_status_get_flags(body) : 0;
    const u16 count = std::min<u16>(conmon_corventa_interface_status_num_interfaces(body), CONMON_MAX_NETWORKS);
    u16 stored = 0;
    for (u16 i = 0; i < count; ++i) {
        const uint8_t* record = conmon_corventa_interface_status_interface_at_index(body, i);
        // A missing record ends the list, and those before it stay valid: with two announced and
        // none at index 1, interface_count becomes 1.
        if (record == nullptr) {
            break;
        }
        nfa_device_interface_t& out = device->interfaces[i];
        // Clearing the slot first makes everything not filled below read as zero: the reboot
        // settings of a message below 0x0600, the reboot addresses when none are configured, and
        // the MAC address when there is none. Without it the values of an earlier message would
        // show through.
        std::memset(&out, 0, sizeof(out));
        out.flags = conmon_corventa_interface_get_flags(record, body);
        copy_address(out.address, conmon_corventa_interface_get_ip_address(record, body));
        copy_address(out.netmask, conmon_corventa_interface_get_netmask(record, body));
        copy_address(out.dns_server, conmon_corventa_interface_get_dns_server(record, body));
        copy_address(out.gateway, conmon_corventa_interface_get_gateway(record, body));
        if (version >= 0x0600) {
            out.reboot_configured = static_cast<u32>(conmon_corventa_interface_is_reboot_configured(record, body));
            if (out.reboot_configured != 0) {
                out.reboot_flags = conmon_corventa_interface_get_reboot_flags(record, body);
                copy_address(out.reboot_address, conmon_corventa_interface_get_reboot_ip_address(record, body));
                copy_address(out.reboot_netmask, conmon_corventa_interface_get_reboot_netmask(record, body));
                copy_address(out.reboot_dns_server, conmon_corventa_interface_get_reboot_dns_server(record, body));
                copy_address(out.reboot_gateway, conmon_corventa_interface_get_reboot_gateway(record, body));
            }
        }
        out.link_speed = static_cast<s32>(conmon_corventa_interface_get_link_speed(record, body));
        if (const uint8_t* mac = conmon_corventa_interface_get_mac_address(record, body)) {
            std::memcpy(out.mac, mac, sizeof(out.mac));
        }
        ++stored;
    }
    // Slots from this count upwards are not cleared and may hold interfaces of an earlier, longer
    // message, so readers must stop at interface_count.
    device->interface_count = stored;
    // The bit is set even when no interface was stored; it says that a status came, not that the
    // list has entries.
    device->received |= NFA_DEVICE_CONMON_INTERFACE;
}

void store_version(nfa_device_version_t& to, const orvik_version& version, uint32_t build)
{
    to.version.major = version.major;
    to.version.minor = version.minor;
    to.version.bugfix = version.bugfix;
    to.build = build;
}

void store_versions_status(nfa_device_t* device, const uint8_t* body)
{
    const u16 version = conmon_corventa_message_get_version(body);
    // Without a model ID in the message, the one already in the record stays.
    if (const uint8_t* model = conmon_corventa_versions_status_get_orvik_model_id(body)) {
        std::memcpy(device->model_id, model, sizeof(device->model_id));
    }
    device->capability_flags = conmon_corventa_versions_status_get_capability_flags(body);
    // Both getters below write into this one pair, so the firmware result has to be stored before
    // the software version is fetched.
    orvik_version orvik{};
    uint32_t build = 0;
    conmon_corventa_versions_status_get_orvik_firmware_version_build(body, &orvik, &build);
    store_version(device->orvik_firmware, orvik, build);
    conmon_corventa_versions_status_get_orvik_software_version_build(body, &orvik, &build);
    store_version(device->orvik_software, orvik, build);
    // Both fields are reset first because older messages do not carry them.
    // nfa_conmon_start_update later reads upgrade_version to choose the form of the flash request,
    // and 0 leads to the legacy form.
    device->status = 0;
    device->upgrade_version = 0;
    // The two limits are nested: version 0x0700 delivers the device status but leaves
    // upgrade_version at 0, while 0x0709 delivers both.
    if (version >= 0x0607) {
        device->status = conmon_corventa_versions_status_get_device_status(body);
        // The two bits are tested separately, so a status of 0x3 logs both lines. They affect
        // nothing but the log here; the message is stored all the same.
        if ((device->status & 0x1) != 0) {
            nfa_debug_printf(stderr, "[CONMON][ERROR]The capability partition is corrupted: status=0x%X\n",
                             device->status);
        }
        if ((device->status & 0x2) != 0) {
            nfa_debug_printf(stderr, "[CONMON][ERROR]The user partition is corrupted: status=0x%X\n", device->status);
        }
        if (version >= 0x0709) {
            device->upgrade_version = conmon_corventa_versions_status_get_upgrade_version(body);
        }
    }
    device->conmon_message_version = version;
    device->received |= NFA_DEVICE_CONMON_VERSION;
}

// At most 31 characters; the last byte of the field stays as it was.
void copy_name(char (&to)[32], const char* from)
{
    if (from != nullptr) {
        // strncpy fills the rest of the 31 bytes with zeros, so a short name fully replaces a
        // longer one. A name of 31 or more characters gets no terminator from it, so the last byte
        // of the field must already be zero.
        std::strncpy(to, from, sizeof(to) - 1);
    }
}

void store_manufacturer_versions(nfa_device_t* device, const uint8_t* body)
{
    // The IDs are raw bytes copied at the full size of the field, without a terminator. An ID or
    // name missing from the message leaves the earlier value in the record.
    if (const uint8_t* id = conmon_corventa_manf_versions_status_get_manufacturer(body)) {
        std::memcpy(device->manf_id, id, sizeof(device->manf_id));
    }
    if (const uint8_t* id = conmon_corventa_manf_versions_status_get_model_id(body)) {
        std::memcpy(device->manf_model_id, id, sizeof(device->manf_model_id));
    }
    if (const uint8_t* id = conmon_corventa_manf_versions_status_get_serial_id(body)) {
        std::memcpy(device->serial_id, id, sizeof(device->serial_id));
    }
    copy_name(device->manf_name, conmon_corventa_manf_versions_status_get_manufacturer_name(body));
    copy_name(device->model_name, conmon_corventa_manf_versions_status_get_model_name(body));
    device->model_version = conmon_corventa_manf_versions_status_get_model_version(body);
    device->manf_capability_flags = conmon_corventa_manf_versions_status_get_capabilities(body);
    orvik_version version{};
    uint32_t build = 0;
    conmon_corventa_manf_versions_status_get_firmware_version_build(body, &version, &build);
    store_version(device->manf_firmware, version, build);
    conmon_corventa_manf_versions_status_get_software_version_build(body, &version, &build);
    store_version(device->manf_software, version, build);
    device->received |= NFA_DEVICE_CONMON_MANUFACTURER;
}

} // namespace

const char* nfa_conmon_type_name(u16 type)
{
    // The initialiser of a local static runs once, and concurrent first callers wait for it, so no
    // search sees a half-sorted table. The sort is needed because the rows are not ascending as
    // written: 0x14 follows 0x1005. A new row may therefore go anywhere in the table.
    static const bool sorted = [] {
        std::sort(std::begin(zuptype2string), std::end(zuptype2string),
                  [](const TypeName& a, const TypeName& b) { return a.type < b.type; });
        return true;
    }();
    (void)sorted;
    TypeName* end = std::end(zuptype2string);
    // This finds the first row whose type is not below the wanted one, which need not be a match:
    // 0x12 lands on the row of 0x13, and 0x2000 lands on the end.
    const TypeName* found = std::lower_bound(std::begin(zuptype2string), end, type,
                                             [](const TypeName& row, u16 wanted) { return row.type < wanted; });
    // The end is tested before the row is read. The result is never null, so callers can print or
    // compare it directly.
    return found != end && found->type == type ? found->name : "unknown";
}

namespace nfa_conmon_detail {

// The direction goes into the log line only; sent and received messages are stored alike.
void cb_monitoring(conmon_client* client, conmon_channel_type, uint16_t direction, const conmon_message_head* head,
                   const uint8_t* body)
{
    if (head == nullptr || body == nullptr || !is_corventa(head)) {
        return;
    }
    orvik_instance_id id{};
    conmon_message_head_get_instance_id(head, &id);
    char name[NFA_DEVICE_NAME_SIZE + 16] = {};
    // The name is also the key for the device table below, not just text for the log.
    if (const char* known = conmon_client_device_name_for_instance_id(client, &id)) {
        std::snprintf(name, sizeof(name), "%s", known);
    } else {
        const u8* d = id.device_id.data;
        // Without a known name, the device ID in hex and the process ID stand in: bytes 01 to 08
        // with process 0 give "0102030405060708/0".
        std::snprintf(name, sizeof(name), "%02x%02x%02x%02x%02x%02x%02x%02x/%x", d[0], d[1], d[2], d[3], d[4], d[5],
                      d[6], d[7], id.process_id);
    }
    const u16 type = conmon_corventa_message_get_type(body);
    const char* type_name = nfa_conmon_type_name(type);
    // An unknown type is logged but does not end the handling, so even such a message counts as a
    // sign of life from a rebooting module.
    if (std::strcmp(type_name, "unknown") == 0) {
        nfa_debug_printf(stdout, "[CONMON]unknown type 0x%04X\n", type);
    }
    nfa_debug_printf(stdout, "[CONMON]conmon_cb_monitoring fired [%s] %s(%s)\n", name, type_name,
                     direction == 1 ? "rx" : "tx");
    nfa_device_t* device = nfa_device_get(name);
    // Senders that are not in the device table are logged and otherwise ignored; no record is
    // created for them here.
    if (device == nullptr) {
        return;
    }
    // nfa_conmon_reboot set this state and put its request ID in slot 1, which is set back to 0
    // here once the query has been asked for. The block stands before the switch and does not
    // return, so the message that revealed the restart is stored as well.
    if (device->state == NFA_DEVICE_STATE_REBOOTING) {
        nfa_debug_printf(stdout, "[CONMON]restart checked %s\n", name);
        (void)nfa_conmon_query(name, 0);
        (void)nfa_device_set_request_id(device, 0, 1);
    }
    switch (type) {
    case CONMON_CORVENTA_INTERFACE_STATUS:
        store_interface_status(device, body);
        break;
    case CONMON_CORVENTA_VERSIONS_STATUS:
        store_versions_status(device, body);
        break;
    case CONMON_CORVENTA_MANF_VERSIONS_STATUS:
        store_manufacturer_versions(device, body);
        break;
    case CONMON_CORVENTA_UPGRADE_STATUS:
        // The head goes along because on_upgrade_status takes the body size from it to parse the
        // body. This call can also change the device state and report to the application.
        on_upgrade_status(device, head, body);
        break;
    default:
        break;
    }
}

void cb_monitoring_local(conmon_client*, conmon_channel_type, uint16_t, const conmon_message_head* head,
                         const uint8_t* body)
{
    if (head == nullptr || body == nullptr || !is_corventa(head)) {
        return;
    }
    if (conmon_corventa_message_get_type(body) == kOrvikReady) {
        // The flag is only ever raised here, so repeated ready messages change nothing.
        context().local_ready = 1;
    }
}

} // namespace nfa_conmon_detail
