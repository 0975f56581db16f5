// The finder's status messages: each answer of a device goes into its record of the shared
// device set, and a changed record is reported to the page.
#include "FrameUpgrade/UpgradeFindPrivate.h"
#include "Shared/WizardLog.h"
#include "common/orvik_version.h"
#include "corventa/conmon_corventa.h"
#include "corventa/conmon_corventa_interface.h"
#include "corventa/conmon_corventa_upgrade.h"

#include <cstdio>
#include <cstring>
#include <mutex>

using namespace upgrade_find;

namespace {

const char kUnknownAddress[] = "Unknown";

// Needs the device-set lock, which monitor_cb takes. The second bound keeps the search inside the
// array whatever count says. The process id must match as well as the eight id bytes.
device_info_s* record_by_instance(const orvik_instance_id& id)
{
    device_set_s& set = *g_find.set;
    for (uint32_t i = 0; i < set.count && i < RFL_MAX_DEVICES; ++i) {
        device_info_s& device = set.devices[i];
        if (device.process_id == id.process_id && std::memcmp(device.device_id, id.device_id.data, 8) == 0)
            return &device;
    }
    return nullptr;
}

device_info_s* record_by_name(const char* name)
{
    device_set_s& set = *g_find.set;
    for (uint32_t i = 0; i < set.count && i < RFL_MAX_DEVICES; ++i) {
        if (std::strcmp(set.devices[i].name, name) == 0)
            return &set.devices[i];
    }
    return nullptr;
}

void set_text(char* to, size_t size, const char* text)
{
    std::snprintf(to, size, "%s", text != nullptr ? text : "");
}

// Network order puts the first number at the lowest address, so copying the bytes out works on any
// host. Four numbers of three digits and three dots make 15 characters, which fit with the
// terminator.
void address_text(char (&text)[16], uint32_t network_order)
{
    uint8_t bytes[4];
    std::memcpy(bytes, &network_order, 4);
    std::snprintf(text, sizeof(text), "%d.%d.%d.%d", bytes[0], bytes[1], bytes[2], bytes[3]);
}

// Takes the address from the first interface; further ones are not looked at. A message without a
// usable interface leaves the record's address as it is.
bool interface_status(device_info_s& device, bool is_new, const uint8_t* body)
{
    if (conmon_corventa_interface_status_num_interfaces(body) == 0)
        return false;
    const uint8_t* record = conmon_corventa_interface_status_interface_at_index(body, 0);
    if (record == nullptr)
        return false;
    const uint32_t address = conmon_corventa_interface_get_ip_address(record, body);
    // A new record is zeroed, so without is_new a device answering with address 0 would look
    // unchanged.
    if (!is_new && address == device.ipv4_address) {
        log_printf("Received Interface status message -Nothing changed '%s'\n", device.name);
        return false;
    }
    device.ipv4_address = address;
    address_text(device.ip_text, address);
    return true;
}

// Reads the answer into locals first, compares them with the record and writes only when something
// differs, so a repeated answer causes no report.
bool versions_status(device_info_s& device, bool is_new, const char* name, const orvik_instance_id& id,
                     const uint8_t* body)
{
    orvik_version version{};
    uint32_t build = 0;
    conmon_corventa_versions_status_get_orvik_software_version_build(body, &version, &build);
    const uint32_t software = orvik_version_to_uint32_8_8_16(&version);
    const uint16_t upgrade = conmon_corventa_versions_status_get_upgrade_version(body);
    // The flag of value 4 is reduced to 0 or 1 before it is compared and stored: flags 6 give 1,
    // flags 3 give 0.
    const uint32_t capability = (conmon_corventa_versions_status_get_capability_flags(body) & 4) != 0 ? 1 : 0;
    uint8_t model[RFL_DEVICE_ID_SIZE] = {};
    if (const uint8_t* given = conmon_corventa_versions_status_get_orvik_model_id(body))
        std::memcpy(model, given, sizeof(model));
    const uint32_t status = conmon_corventa_versions_status_get_device_status(body);
    if (!is_new && device.software_version == software && device.upgrade_version == upgrade &&
        std::strcmp(device.name, name) == 0 && device.capability_bit == capability &&
        std::memcmp(device.model_id, model, sizeof(model)) == 0 && device.device_status == status) {
        log_printf("Received versions message -Nothing changed '%s'\n", name);
        return false;
    }
    device.software_version = software;
    device.upgrade_version = upgrade;
    set_text(device.name, sizeof(device.name), name);
    std::memcpy(device.model_id, model, sizeof(model));
    std::memcpy(device.model_id_copy, model, sizeof(model));
    // Written again because the record may have been found by name while holding another
    // instance's id. From here on record_by_instance finds it directly.
    std::memcpy(device.device_id, id.device_id.data, RFL_DEVICE_ID_SIZE);
    device.process_id = id.process_id;
    std::snprintf(device.version_text, sizeof(device.version_text), "%d.%d.%d.%u", version.major, version.minor,
                  version.bugfix, build);
    device.capability_bit = capability;
    device.selected = 0;
    device.device_status = status;
    // An address already received stays: the interface status may come first.
    if (device.ipv4_address == 0)
        set_text(device.ip_text, sizeof(device.ip_text), kUnknownAddress);
    // The eight model bytes need not end in a zero, so the text buffer has one byte more.
    char model_text[RFL_DEVICE_ID_SIZE + 1] = {};
    std::memcpy(model_text, model, RFL_DEVICE_ID_SIZE);
    log_printf("Device '%s' has type '%.8s'\n", name, model_text);
    return true;
}

// Compares at most RFL_TEXT_SIZE - 1 characters, so a long name that was cut to that length when
// stored still equals its full form and is not taken for a change. A null name counts as
// different.
bool same_name(const char* stored, const char* given)
{
    return given != nullptr && std::strncmp(stored, given, RFL_TEXT_SIZE - 1) == 0;
}

bool manf_versions_status(device_info_s& device, bool is_new, const uint8_t* body)
{
    // Both ids start as zeros, so an id missing from the message is compared and stored as zeros
    // and not as stray bytes.
    uint8_t manufacturer[RFL_DEVICE_ID_SIZE] = {};
    uint8_t model[RFL_DEVICE_ID_SIZE] = {};
    if (const uint8_t* id = conmon_corventa_manf_versions_status_get_manufacturer(body))
        std::memcpy(manufacturer, id, sizeof(manufacturer));
    if (const uint8_t* id = conmon_corventa_manf_versions_status_get_model_id(body))
        std::memcpy(model, id, sizeof(model));
    const char* manufacturer_name = conmon_corventa_manf_versions_status_get_manufacturer_name(body);
    const char* model_name = conmon_corventa_manf_versions_status_get_model_name(body);
    const bool changed = is_new || std::memcmp(device.manufacturer_id, manufacturer, sizeof(manufacturer)) != 0 ||
                         !same_name(device.manufacturer_name, manufacturer_name) ||
                         std::memcmp(device.manufacturer_model_id, model, sizeof(model)) != 0 ||
                         !same_name(device.model_name, model_name);
    if (!changed) {
        log_printf("Received Manufacturer versions message -Nothing changed '%s'\n", device.name);
        return false;
    }
    device.identity_flags |= RFL_IDENTITY_MANUFACTURER_KNOWN | RFL_IDENTITY_MODEL_KNOWN;
    std::memcpy(device.manufacturer_id, manufacturer, sizeof(manufacturer));
    std::memcpy(device.manufacturer_model_id, model, sizeof(model));
    set_text(device.manufacturer_name, sizeof(device.manufacturer_name), manufacturer_name);
    set_text(device.model_name, sizeof(device.model_name), model_name);
    return true;
}

void lock_status(device_info_s& device, bool is_new, const uint8_t* body)
{
    // Any nonzero value is stored as 1, so going from one nonzero value to another is no change.
    const uint8_t lock = conmon_corventa_get_lock_status(body) != 0 ? 1 : 0;
    if (!is_new && lock == device.lock) {
        log_printf("Received Lock Status message - Nothing changed '%s'\n", device.name);
        return;
    }
    device.lock = lock;
}

// Maps an answer to the query it settles. KIND_COUNT stands for any other message and must not be
// used as an index, as requests has just KIND_COUNT elements.
RequestKind kind_of_answer(uint16_t type)
{
    switch (type) {
    case CONMON_CORVENTA_INTERFACE_STATUS:
        return KIND_INTERFACES;
    case CONMON_CORVENTA_VERSIONS_STATUS:
        return KIND_VERSIONS;
    case CONMON_CORVENTA_MANF_VERSIONS_STATUS:
        return KIND_MANF_VERSIONS;
    case CONMON_CORVENTA_LOCK_STATUS:
        return KIND_LOCK;
    default:
        return KIND_COUNT;
    }
}

} // namespace

namespace {

// Writes one answer into the device's record (made when new); true when the record changed.
// Under the device-set lock.
bool record_answer(const orvik_instance_id& id, const char* name, Entry* entry, RequestKind kind, uint16_t type,
                   const uint8_t* body);

} // namespace

namespace upgrade_find {

// Entry point for status messages: checks the size, works out the sender, drops what is not an
// answer, has record_answer update the set and then reports.
void monitor_cb(conmon_client* client, conmon_channel_type, uint16_t, const conmon_message_head* head,
                const uint8_t* body)
{
    // The body size is asked for only when the head is complete and otherwise counts as 0, so a
    // short head and a short body are both refused before the body is read.
    const uint16_t size =
        conmon_message_head_get_size(head) >= CONMON_MESSAGE_HEAD_SIZE ? conmon_message_head_get_body_size(head) : 0;
    if (size < CONMON_CORVENTA_MESSAGE_HEAD_SIZE) {
        // Heard and refused: the page counts it apart from the devices found.
        orvik_instance_id sender{};
        // With an incomplete head the sender stays zero, so all such messages together are noted
        // as one sender.
        if (conmon_message_head_get_size(head) >= CONMON_MESSAGE_HEAD_SIZE)
            conmon_message_head_get_instance_id(head, &sender);
        note_refused(sender);
        log_printf("%s: finished (message body too small for corventa vendor messages)\n",
                   "upgrade_be_find_monitor_cb");
        std::fprintf(stderr, "%s: finished (message body too small for corventa vendor messages)\n",
                     "upgrade_be_find_monitor_cb");
        return;
    }
    orvik_instance_id id{};
    conmon_message_head_get_instance_id(head, &id);
    const uint16_t type = conmon_corventa_message_get_type(body);
    // Looked up by id first and by name second, so a browsed device that answers under another id
    // still finds its entry and open request.
    Entry* entry = entry_by_instance(id);
    const char* name = conmon_client_device_name_for_instance_id(client, &id);
    if (entry == nullptr)
        entry = entry_by_name(name);
    if (name == nullptr)
        name = entry != nullptr ? entry->name : "";
    log_printf("Got message from '%s' with type %x\n", name, static_cast<unsigned>(type));
    // In safe mode only browsed devices are recorded. In update mode a device without an entry is
    // still taken if the client knows its name.
    if (entry == nullptr && g_find.browse_mode == BROWSE_MODE_SAFE)
        return;
    const RequestKind kind = kind_of_answer(type);
    if (kind == KIND_COUNT)
        return;
    // A record needs a name, so a nameless answer is refused. Testing after the kind check keeps
    // other status messages from nameless senders out of the refused count.
    if (name[0] == '\0') {
        note_refused(id);
        return;
    }
    bool changed = false;
    {
        // The page reads the set while the find runs.
        std::lock_guard<std::mutex> lock(device_set_lock());
        changed = record_answer(id, name, entry, kind, type, body);
    }
    // Reported after the lock is released: the callback may want the set itself, and a std::mutex
    // must not be locked again by the thread that holds it.
    if (changed)
        report_change();
}

} // namespace upgrade_find

namespace {

bool record_answer(const orvik_instance_id& id, const char* name, Entry* entry, RequestKind kind, uint16_t type,
                   const uint8_t* body)
{
    device_set_s& set = *g_find.set;
    // The name is tried when the id finds nothing, so a device that comes back under another
    // instance id keeps its one record.
    device_info_s* device = record_by_instance(id);
    if (device == nullptr)
        device = record_by_name(name);
    const bool is_new = device == nullptr;
    if (is_new) {
        if (set.count >= RFL_MAX_DEVICES) {
            log_printf("ERROR: dev_info buffer overflow(size=%d)\n", RFL_MAX_DEVICES);
            return false;
        }
        // The slot just past the counted ones is used. With count 3 this is index 3, and the
        // record joins the set when count becomes 4.
        device = &set.devices[set.count];
        *device = device_info_s{};
        set_text(device->name, sizeof(device->name), name);
        std::memcpy(device->device_id, id.device_id.data, RFL_DEVICE_ID_SIZE);
        device->process_id = id.process_id;
        if (type == CONMON_CORVENTA_INTERFACE_STATUS)
            log_printf("Device info did not exist previously %s %x\n", name, static_cast<unsigned>(type));
        else
            log_printf("Device info did not exist previously %s ..recd %x\n", name, static_cast<unsigned>(type));
        // A versions status counts its record once it is filled.
        if (type != CONMON_CORVENTA_VERSIONS_STATUS)
            set.count += 1;
    }
    // The answer settles the request even if it changes nothing, because check_timeouts skips a
    // request whose sent is zero. A sender without an entry has no request to settle.
    if (entry != nullptr)
        entry->requests[kind].sent = ZUP_UTIME_ZERO;
    bool changed = false;
    switch (kind) {
    case KIND_INTERFACES:
        changed = interface_status(*device, is_new, body);
        break;
    case KIND_VERSIONS:
        changed = versions_status(*device, is_new, name, id, body);
        // The branch above leaves versions answers out of its count, so a new record is counted
        // once on either path.
        if (is_new)
            set.count += 1;
        break;
    case KIND_MANF_VERSIONS:
        changed = manf_versions_status(*device, is_new, body);
        break;
    // Only KIND_LOCK arrives here, as monitor_cb has already dropped KIND_COUNT.
    default:
        lock_status(*device, is_new, body);
        break;
    }
    return changed;
}

} // namespace
