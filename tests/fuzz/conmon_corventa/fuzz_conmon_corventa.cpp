// Feeds arbitrary vendor bodies to every reader: the body lies in a 1448-byte heap buffer as a
// channel hands it over, with a received length taken from the first two input bytes. Whatever
// offsets and counts the body claims, no reader may look outside the buffer, and every pointer
// or text handed out must lie inside it.
#include "corventa/conmon_corventa_halvard.h"
#include "corventa/conmon_corventa_upgrade.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

// Points into a buffer that lives for one run only. The entry point sets it anew for each input,
// before the first check that compares against it.
const uint8_t* g_body;

// Aborts rather than using assert, so the check also holds in builds with NDEBUG and the fuzzer
// keeps the input as a crash.
void require(bool condition)
{
    if (!condition)
        std::abort();
}

// Null passes, because a reader may answer that there is nothing to hand out. Otherwise the whole
// width must fit: in the 1448-byte body, 8 bytes at offset 1440 end exactly at the limit and pass,
// while at 1441 they abort.
void inside(const void* pointer, size_t width)
{
    if (!pointer)
        return;
    const auto* p = static_cast<const uint8_t*>(pointer);
    // The limit is the whole buffer, not the received length, so a pointer behind that length but
    // still inside the buffer passes.
    require(p >= g_body && p + width <= g_body + CONMON_MESSAGE_MAX_BODY_SIZE);
}

// The terminator counts as part of the text, hence the added 1. strlen runs before the check, so a
// text without a terminator in the buffer is first noticed as a heap over-read, which needs a
// sanitizer to be seen reliably.
void insideText(const char* text)
{
    if (text)
        inside(text, std::strlen(text) + 1);
}

void clocking(const uint8_t* b)
{
    (void)conmon_corventa_clocking_status_get_clock_state(b);
    (void)conmon_corventa_clocking_status_get_servo_state(b);
    (void)conmon_corventa_clocking_status_get_clock_source(b);
    (void)conmon_corventa_clocking_status_is_clock_preferred(b);
    (void)conmon_corventa_clocking_status_get_clock_stratum(b);
    (void)conmon_corventa_clocking_status_get_drift(b);
    inside(conmon_corventa_clocking_status_get_uuid(b), 8);
    inside(conmon_corventa_clocking_status_get_master_uuid(b), 8);
    inside(conmon_corventa_clocking_status_get_grandmaster_uuid(b), 8);
    (void)conmon_corventa_clocking_status_get_max_drift(b);
    (void)conmon_corventa_clocking_status_get_capabilities(b);
    (void)conmon_corventa_clocking_status_get_subdomain(b);
    insideText(conmon_corventa_clocking_status_get_subdomain_name(b));
    (void)conmon_corventa_clocking_status_get_unicast_delay_requests(b);
    (void)conmon_corventa_clocking_status_get_multicast_ports_enabled(b);
    (void)conmon_corventa_clocking_status_get_slave_only_enabled(b);
    (void)conmon_corventa_clocking_status_get_mute_flags(b);
    (void)conmon_corventa_clocking_status_get_ext_wc_state(b);
    const uint16_t ports = conmon_corventa_clocking_status_num_ports(b);
    // The count is the body's own claim and can be as high as 65535; the loop relies on the reader
    // returning null for an index it cannot serve.
    for (uint32_t i = 0; i < ports; ++i) {
        const uint8_t* port = conmon_corventa_clocking_status_port_at_index(b, static_cast<uint16_t>(i));
        if (!port)
            break;
        // Checked before the state is read, since that accessor gets only the record pointer and
        // has no body to measure it against.
        inside(port, 4);
        (void)conmon_corventa_port_status_get_port_state(port);
    }
    const uint16_t total = conmon_corventa_clocking_status_total_num_ports(b);
    // A second walk, over the 16-byte records. Their accessors take the body as well as the
    // record, unlike the 4-byte ones above.
    for (uint32_t i = 0; i < total; ++i) {
        const uint8_t* r = conmon_corventa_port_status_ext2_get_port_at_index(b, static_cast<uint16_t>(i));
        if (!r)
            break;
        inside(r, 16);
        (void)conmon_corventa_clocking_status_get_port_state(b, r);
        (void)conmon_corventa_clocking_status_get_port_flags(b, r);
        (void)conmon_corventa_clocking_status_get_port_interface_index(b, r);
        (void)conmon_corventa_clocking_status_get_port_transport_layer(b, r);
#if ZUP_REFLASHER_BUILD
        (void)conmon_corventa_clocking_status_get_port_flag_user_disabled(b, r);
        (void)conmon_corventa_clocking_status_get_port_flag_link_down(b, r);
        (void)conmon_corventa_clocking_status_get_port_flag_unicast_delay_request(b, r);
#endif
        // Looks the record up again by its own port id. Arbitrary bodies can repeat an id, so the
        // lookup may find another record than r; only its bounds are checked, not that it is the
        // same one.
        inside(
            conmon_corventa_port_status_ext2_get_port_at_port_id(b, conmon_corventa_clocking_status_get_port_id(b, r)),
            16);
    }
    // An id asked for whatever the body holds, so the search also runs when no record matches,
    // even with a port count of zero. A null result passes.
    inside(conmon_corventa_port_status_ext2_get_port_at_port_id(b, 0xBEEF), 16);
    (void)conmon_corventa_clocking_status_get_v2_port_state(b);
#if ZUP_REFLASHER_BUILD
    const uint16_t uuids = conmon_corventa_get_lock_reset_num_uuids(b);
    // The <= asks for one entry past the claimed count, which must come back as null or still lie
    // inside the buffer. The cap of 4096 keeps a claim such as 65535 from slowing each run. The
    // width checked is the one the body itself states.
    for (uint32_t i = 0; i <= uuids && i < 4096; ++i)
        inside(conmon_corventa_get_lock_reset_uuid_at_index(b, static_cast<uint16_t>(i)),
               conmon_corventa_get_lock_reset_uuid_size(b));
    (void)conmon_corventa_get_lock_status(b);
#endif
}

// The received length goes only to the domain name readers; the others work from the body and the
// record alone.
void interfaces(const uint8_t* b, uint32_t length)
{
    const uint16_t n = conmon_corventa_interface_status_num_interfaces(b);
    (void)conmon_corventa_interface_status_get_mode(b);
    (void)conmon_corventa_interface_status_get_flags(b);
    for (uint32_t i = 0; i < n; ++i) {
        const uint8_t* r = conmon_corventa_interface_status_interface_at_index(b, static_cast<uint16_t>(i));
        if (!r)
            break;
        // The 28 bytes of the record are checked before any accessor reads its fields.
        inside(r, 28);
        inside(conmon_corventa_interface_get_mac_address(r, b), 6);
        (void)conmon_corventa_interface_get_link_speed(r, b);
        (void)conmon_corventa_interface_get_flags(r, b);
        (void)conmon_corventa_interface_get_ip_address(r, b);
        (void)conmon_corventa_interface_get_gateway(r, b);
        (void)conmon_corventa_interface_is_reboot_configured(r, b);
        (void)conmon_corventa_interface_get_reboot_flags(r, b);
        (void)conmon_corventa_interface_get_reboot_ip_address(r, b);
        (void)conmon_corventa_interface_get_reboot_gateway(r, b);
        insideText(conmon_corventa_interface_status_get_domain_name(r, b, length));
        insideText(conmon_corventa_interface_status_get_reboot_domain_name(r, b, length));
    }
    (void)conmon_corventa_interface_control_get_mask(b);
    (void)conmon_corventa_interface_control_get_size(b);
    // Runs through 256 indexes without asking for a count, so the reader also meets indexes the
    // body has no interface for.
    for (uint16_t i = 0; i < 256; ++i)
        insideText(conmon_corventa_interface_control_get_interface_domain_name(b, i, length));
}

void upgrade(const uint8_t* b, uint32_t length)
{
    conmon_corventa_upgrade_status_info info;
    (void)conmon_corventa_upgrade_status_get_upgrade_status(b, length, &info);
    conmon_corventa_upgrade_file_info file;
    // The name is looked at only on success: file starts uninitialised, and before the second call
    // it still holds what the first one stored, so after a failure its pointer may mean nothing.
    if (conmon_corventa_upgrade_status_get_source_file_info(b, length, &file) == ZUP_ERR_SUCCESS)
        insideText(file.file_name);
    if (conmon_corventa_upgrade_control_get_source_file_info(b, length, &file) == ZUP_ERR_SUCCESS)
        insideText(file.file_name);
    conmon_corventa_upgrade_xmodem_params params;
    (void)conmon_corventa_upgrade_control_get_xmodem_params(b, length, &params);
    (void)conmon_corventa_upgrade_control_message_get_actions(b);
    (void)conmon_corventa_upgrade_state_to_string(conmon_corventa_upgrade_status_get_status(b));
}

void rates(const uint8_t* b)
{
    (void)conmon_corventa_srate_get_mode(b);
    (void)conmon_corventa_srate_get_current(b);
    (void)conmon_corventa_srate_status_get_size(b);
    const uint16_t count = conmon_corventa_srate_get_available_count(b);
    // There is no null to stop at here, so every claimed entry up to 65535 is asked for. The
    // results are dropped, which leaves it to a sanitizer to notice a read outside the buffer.
    for (uint32_t i = 0; i < count; ++i)
        (void)conmon_corventa_srate_get_available(b, static_cast<uint16_t>(i));
}

#if !ZUP_REFLASHER_BUILD
// The statuses only the Halvard build reads.
void halvardStatuses(const uint8_t* b)
{
    (void)conmon_corventa_access_status_get_mode(b);
    (void)conmon_corventa_sys_reset_status_get_mode(b);
    (void)conmon_corventa_enc_get_mode(b);
    (void)conmon_corventa_enc_get_current(b);
    (void)conmon_corventa_enc_status_get_size(b);
    const uint16_t encodings = conmon_corventa_enc_get_available_count(b);
    for (uint32_t i = 0; i < encodings; ++i)
        (void)conmon_corventa_enc_get_available(b, static_cast<uint16_t>(i));
    (void)conmon_corventa_srate_pullup_get_flags(b);
    (void)conmon_corventa_srate_pullup_get_flags_known(b);
    insideText(conmon_corventa_srate_pullup_get_subdomain(b));
    const uint16_t pullups = conmon_corventa_srate_pullup_get_available_count(b);
    for (uint32_t i = 0; i < pullups; ++i)
        (void)conmon_corventa_srate_pullup_get_available(b, static_cast<uint16_t>(i));
    // The call that fills these two gets the full buffer size as its length, not the length taken
    // from the input.
    uint32_t first = 0;
    uint32_t second = 0;
    (void)conmon_corventa_clear_config_status_get_status(b, CONMON_MESSAGE_MAX_BODY_SIZE, &first, &second);
}
#endif

void versions(const uint8_t* b)
{
    // Output space shared by the three version calls below. Each may overwrite it, and the values
    // are never read.
    orvik_version version;
    uint32_t build;
    conmon_corventa_versions_status_get_orvik_software_version_build(b, &version, &build);
    conmon_corventa_versions_status_get_orvik_firmware_version_build(b, &version, &build);
    // The model id is checked as 8 fixed bytes and needs no terminator, while the model name is
    // checked as text.
    inside(conmon_corventa_versions_status_get_orvik_model_id(b), 8);
    insideText(conmon_corventa_versions_status_get_orvik_model_name(b));
    (void)conmon_corventa_versions_status_infer_all_capability_flags(b);
    (void)conmon_corventa_versions_status_get_upgrade_version(b);
    (void)conmon_corventa_versions_status_get_clock_protocols(b);
    (void)conmon_corventa_versions_status_get_sprat_monitoring_flags(b);
#if ZUP_REFLASHER_BUILD
    (void)conmon_corventa_versions_status_get_capability1_flags(b);
#endif
    insideText(conmon_corventa_manf_versions_status_get_manufacturer_name(b));
    insideText(conmon_corventa_manf_versions_status_get_model_name(b));
    insideText(conmon_corventa_manf_versions_status_get_model_version_string(b));
    conmon_corventa_manf_versions_status_get_software_version_build(b, &version, &build);
    (void)conmon_corventa_manf_versions_status_get_capabilities(b);
    (void)conmon_corventa_manf_versions_status_get_model_version(b);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // Two bytes are needed for the length. An input of exactly two bytes still runs, with a body
    // of zeros.
    if (size < 2)
        return 0;
    // High byte first: 0x05 0xA8 gives 1448. The value is passed on unclamped, so it can be
    // smaller or larger than the bytes really copied, up to 65535.
    const uint32_t length = static_cast<uint32_t>(data[0] << 8 | data[1]);
    // A heap block of exactly the body size lets AddressSanitizer catch a read one byte past it.
    // The zero fill makes the part behind a short input the same in each run, so a crash can be
    // repeated.
    std::vector<uint8_t> buffer(CONMON_MESSAGE_MAX_BODY_SIZE, 0);
    // Input beyond the body size is ignored; without the limit the copy would overrun the buffer.
    std::memcpy(buffer.data(), data + 2, std::min(size - 2, buffer.size()));
    g_body = buffer.data();
    const uint8_t* b = buffer.data();
    (void)conmon_corventa_message_get_type(b);
    clocking(b);
    interfaces(b, length);
    upgrade(b, length);
    rates(b);
#if !ZUP_REFLASHER_BUILD
    halvardStatuses(b);
#endif
    versions(b);
    return 0;
}
