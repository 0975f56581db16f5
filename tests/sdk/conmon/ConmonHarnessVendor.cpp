// Vendor bodies read and built through the SDK.
#include "ConmonHarness.h"
#include "ConmonHarnessFields.h"

#include "corventa/conmon_corventa_upgrade.h"

#include <set>

namespace conmonharness {

namespace {

// Turns vendor message bodies into flat string fields and builds bodies from such fields, so that
// what the SDK's readers and writers do can be compared as plain text. decodeVendor copies the
// bytes into a zeroed full-size buffer, reads the type and hands the body to the decoder for that
// type. encodeVendor goes the other way: a "recipe" field picks which SDK init and setter calls
// run on a prefilled buffer, and the resulting bytes come back as hex. No state outlives a call;
// the body pointer and the field map are passed down to the helpers. In both directions a missing
// key has a meaning: a null pointer from a reader writes no key, and several recipes pass null to
// a setter when the key is absent.
void putBytes(Fields& out, const std::string& key, const uint8_t* data, size_t size)
{
    if (data)
        out[key] = hex(data, size);
}

// Text is stored as hex of its bytes up to the terminating zero, so any character survives the
// flat output. The null check has to come first because hexText measures the text with strlen. An
// empty string still writes its key, with no hex digits, which keeps it distinct from a null
// pointer.
void putText(Fields& out, const std::string& key, const char* text)
{
    if (text)
        out[key] = hexText(text);
}

// Reads the fixed fields first, then the plain port list, then the ext2 records, and last looks
// the records up again by port id. The two port lists have separate counts, num_ports and
// total_ports, and each is reported in full even where the entries written are capped.
void decodeClocking(Fields& out, const uint8_t* b)
{
    out["clock_state"] = num(conmon_corventa_clocking_status_get_clock_state(b));
    out["servo_state"] = num(conmon_corventa_clocking_status_get_servo_state(b));
    out["clock_source"] = num(conmon_corventa_clocking_status_get_clock_source(b));
    out["preferred"] = num(conmon_corventa_clocking_status_is_clock_preferred(b));
    out["stratum"] = num(conmon_corventa_clocking_status_get_clock_stratum(b));
    out["drift"] = num(conmon_corventa_clocking_status_get_drift(b));
    putBytes(out, "uuid", conmon_corventa_clocking_status_get_uuid(b), 8);
    putBytes(out, "master_uuid", conmon_corventa_clocking_status_get_master_uuid(b), 8);
    putBytes(out, "grandmaster_uuid", conmon_corventa_clocking_status_get_grandmaster_uuid(b), 8);
    out["max_drift"] = num(conmon_corventa_clocking_status_get_max_drift(b));
    out["capabilities"] = num(conmon_corventa_clocking_status_get_capabilities(b));
    out["subdomain"] = num(conmon_corventa_clocking_status_get_subdomain(b));
    putText(out, "subdomain_name", conmon_corventa_clocking_status_get_subdomain_name(b));
    out["unicast"] = num(conmon_corventa_clocking_status_get_unicast_delay_requests(b));
    out["multicast"] = num(conmon_corventa_clocking_status_get_multicast_ports_enabled(b));
    out["slave_only"] = num(conmon_corventa_clocking_status_get_slave_only_enabled(b));
    out["mute"] = num(conmon_corventa_clocking_status_get_mute_flags(b));
    out["ext_wc"] = num(conmon_corventa_clocking_status_get_ext_wc_state(b));
    const uint16_t ports = conmon_corventa_clocking_status_num_ports(b);
    out["num_ports"] = num(ports);
    // At most eight ports are written, though num_ports keeps the real count. With 10 ports the
    // output has num_ports 10 and at most ports.0 to ports.7. An index for which the SDK returns
    // null leaves its key out and the loop goes on.
    for (uint16_t i = 0; i < ports && i < 8; ++i) {
        if (const uint8_t* port = conmon_corventa_clocking_status_port_at_index(b, i))
            out["ports." + std::to_string(i)] = num(conmon_corventa_port_status_get_port_state(port));
    }
    const uint16_t total = conmon_corventa_clocking_status_total_num_ports(b);
    out["total_ports"] = num(total);
    // Collects the distinct ids of the records walked below. Being a set, it makes two records
    // with the same id lead to one lookup and one "find" key.
    std::set<uint16_t> ids;
    // Address of record 0, kept as the base from which the lookups below turn a pointer into a
    // record index.
    const uint8_t* first = conmon_corventa_port_status_ext2_get_port_at_index(b, 0);
    for (uint16_t i = 0; i < total; ++i) {
        const uint8_t* r = conmon_corventa_port_status_ext2_get_port_at_index(b, i);
        // The first null record ends the walk, so later indexes are not tried even if total is
        // larger.
        if (!r)
            break;
        // The id is taken before the cap of eight is applied, so records from the ninth on still
        // take part in the lookup by id although their own fields are not written.
        ids.insert(conmon_corventa_clocking_status_get_port_id(b, r));
        if (i >= 8)
            continue;
        // Keys take the form "records.2.flags". The record getters below need both the body and
        // the record, since the record pointer alone is not what they accept.
        const std::string p = "records." + std::to_string(i) + ".";
        out[p + "flags"] = num(conmon_corventa_clocking_status_get_port_flags(b, r));
        out[p + "id"] = num(conmon_corventa_clocking_status_get_port_id(b, r));
        out[p + "ptp"] = num(conmon_corventa_clocking_status_get_port_ptp_version(b, r));
        out[p + "transport"] = num(conmon_corventa_clocking_status_get_port_transport_layer(b, r));
        out[p + "path"] = num(conmon_corventa_clocking_status_get_port_path_type(b, r));
        out[p + "ifindex"] = num(conmon_corventa_clocking_status_get_port_interface_index(b, r));
        out[p + "state"] = num(conmon_corventa_clocking_status_get_port_state(b, r));
#if ZUP_REFLASHER_BUILD
        // These three keys exist only in builds with ZUP_REFLASHER_BUILD set, so outputs from the
        // two kinds of build differ here for the same input.
        out[p + "user_disabled"] = num(conmon_corventa_clocking_status_get_port_flag_user_disabled(b, r));
        out[p + "link_down"] = num(conmon_corventa_clocking_status_get_port_flag_link_down(b, r));
        out[p + "unicast"] = num(conmon_corventa_clocking_status_get_port_flag_unicast_delay_request(b, r));
#endif
    }
    // Checks the lookup by id against the walk by index. Ids come out of the set in ascending
    // order, not in record order.
    for (uint16_t id : ids) {
        const uint8_t* found = conmon_corventa_port_status_ext2_get_port_at_port_id(b, id);
        // The byte distance from record 0 divided by the 16-byte record stride gives the index of
        // the record found. A pointer 32 bytes past the first yields 2. Where two records share an
        // id, the number shows which of them the SDK chose.
        if (found)
            out["find." + std::to_string(id)] = num((found - first) / 16);
    }
    out["v2_state"] = num(conmon_corventa_clocking_status_get_v2_port_state(b));
}

// Writes up to four interfaces, each under its own "interfaces.N." prefix. The length is passed
// through to the two domain name readers, the only calls here that take it; the other getters work
// from the record and the body.
void decodeInterfaceStatus(Fields& out, const uint8_t* b, uint32_t length)
{
    const uint16_t n = conmon_corventa_interface_status_num_interfaces(b);
    out["num"] = num(n);
    out["mode"] = num(conmon_corventa_interface_status_get_mode(b));
    out["flags"] = num(conmon_corventa_interface_status_get_flags(b));
    for (uint16_t i = 0; i < n && i < 4; ++i) {
        const uint8_t* r = conmon_corventa_interface_status_interface_at_index(b, i);
        // A null record is skipped rather than ending the loop, so the keys of later interfaces
        // keep their own index and a gap in the numbering is possible.
        if (!r)
            continue;
        const std::string p = "interfaces." + std::to_string(i) + ".";
        out[p + "speed"] = num(conmon_corventa_interface_get_link_speed(r, b));
        out[p + "flags"] = num(conmon_corventa_interface_get_flags(r, b));
        putBytes(out, p + "mac", conmon_corventa_interface_get_mac_address(r, b), 6);
        // Addresses go through raw32, which prints the four bytes as they lie in memory. The text
        // therefore does not depend on the byte order of the host, as a decimal number would.
        out[p + "ip"] = raw32(conmon_corventa_interface_get_ip_address(r, b));
        out[p + "netmask"] = raw32(conmon_corventa_interface_get_netmask(r, b));
        out[p + "dns"] = raw32(conmon_corventa_interface_get_dns_server(r, b));
        out[p + "gateway"] = raw32(conmon_corventa_interface_get_gateway(r, b));
        out[p + "reboot_configured"] = num(conmon_corventa_interface_is_reboot_configured(r, b));
        out[p + "reboot_flags"] = num(conmon_corventa_interface_get_reboot_flags(r, b));
        out[p + "reboot_ip"] = raw32(conmon_corventa_interface_get_reboot_ip_address(r, b));
        out[p + "reboot_netmask"] = raw32(conmon_corventa_interface_get_reboot_netmask(r, b));
        out[p + "reboot_dns"] = raw32(conmon_corventa_interface_get_reboot_dns_server(r, b));
        out[p + "reboot_gateway"] = raw32(conmon_corventa_interface_get_reboot_gateway(r, b));
        putText(out, p + "domain", conmon_corventa_interface_status_get_domain_name(r, b, length));
        putText(out, p + "reboot_domain", conmon_corventa_interface_status_get_reboot_domain_name(r, b, length));
    }
}

// Shared by the upgrade status and upgrade control decoders, so both report a source file under
// the same key names. The SDK's result code is written next to the file fields and does not
// suppress them. A null file_name leaves out the name key.
void putSource(Fields& out, const std::string& p, zup_error_t result, const conmon_corventa_upgrade_file_info& file)
{
    out[p + "result"] = num(result);
    out[p + "protocol"] = num(file.protocol);
    out[p + "port"] = num(file.port);
    out[p + "address"] = raw32(file.address);
    out[p + "length"] = num(file.file_length);
    putText(out, p + "name", file.file_name);
}

// Reports three SDK calls: the plain status, the detailed upgrade status and the source file. The
// last two return a result code besides filling a struct, and each code gets its own key,
// "upgrade.result" and "source.result".
void decodeUpgradeStatus(Fields& out, const uint8_t* b, uint32_t length)
{
    out["status"] = num(conmon_corventa_upgrade_status_get_status(b));
    conmon_corventa_upgrade_status_info info;
    out["upgrade.result"] = num(conmon_corventa_upgrade_status_get_upgrade_status(b, length, &info));
    out["upgrade.state"] = num(info.state);
    out["upgrade.error"] = num(info.last_error);
    out["upgrade.done"] = num(info.progress_done);
    out["upgrade.total"] = num(info.progress_total);
    // The two ids are fixed 8-byte fields inside the struct, so they are printed whole, zero bytes
    // included, and need no null check.
    out["upgrade.manufacturer"] = hex(info.manufacturer_id, 8);
    out["upgrade.model"] = hex(info.model_id, 8);
    conmon_corventa_upgrade_file_info file;
    const zup_error_t result = conmon_corventa_upgrade_status_get_source_file_info(b, length, &file);
    putSource(out, "source.", result, file);
}

// Reads the action bits together with the mask of valid ones, then the source file, then the
// xmodem parameters. The file and xmodem parts are both asked for whatever the actions say, so
// their result codes show which of them the SDK could read.
void decodeUpgradeControl(Fields& out, const uint8_t* b, uint32_t length)
{
    out["actions"] = num(conmon_corventa_upgrade_control_message_get_actions(b));
    out["actions_valid"] = num(conmon_corventa_upgrade_control_message_get_actions_valid(b));
    conmon_corventa_upgrade_file_info file;
    const zup_error_t result = conmon_corventa_upgrade_control_get_source_file_info(b, length, &file);
    putSource(out, "source.", result, file);
    conmon_corventa_upgrade_xmodem_params params;
    out["xmodem.result"] = num(conmon_corventa_upgrade_control_get_xmodem_params(b, length, &params));
    out["xmodem.mode"] = num(params.mode);
    out["xmodem.parameter"] = num(params.parameter);
    // The 2 by 2 table is flattened to one key per cell, row first: pairs[1][0] becomes
    // "xmodem.pairs.1.0".
    for (int i = 0; i < 2; ++i)
        for (int j = 0; j < 2; ++j)
            out["xmodem.pairs." + std::to_string(i) + "." + std::to_string(j)] = num(params.pairs[i][j]);
}

// Writes one key per getter. Versions are read in two ways: as a single number, and through the
// getters that split off the build number.
void decodeVersions(Fields& out, const uint8_t* b)
{
    out["software"] = num(conmon_corventa_versions_status_get_orvik_software_version(b));
    out["firmware"] = num(conmon_corventa_versions_status_get_orvik_firmware_version(b));
    // Both out-parameters are used for software and then again for firmware, so software_build
    // must be stored before the second call overwrites build. Only the build is reported from
    // these calls; the version itself comes from the single-number getters above.
    orvik_version version;
    uint32_t build;
    conmon_corventa_versions_status_get_orvik_software_version_build(b, &version, &build);
    out["software_build"] = num(build);
    conmon_corventa_versions_status_get_orvik_firmware_version_build(b, &version, &build);
    out["firmware_build"] = num(build);
    out["api"] = num(conmon_corventa_versions_status_get_orvik_api_version(b));
    out["uboot"] = num(conmon_corventa_versions_status_get_uboot_version(b));
    out["upgrade_version"] = num(conmon_corventa_versions_status_get_upgrade_version(b));
    putBytes(out, "model_id", conmon_corventa_versions_status_get_orvik_model_id(b), 8);
    putText(out, "model_name", conmon_corventa_versions_status_get_orvik_model_name(b));
    out["capabilities"] = num(conmon_corventa_versions_status_get_capability_flags(b));
    out["audio"] = num(conmon_corventa_versions_status_has_audio_interface(b));
    out["all_capabilities"] = num(conmon_corventa_versions_status_infer_all_capability_flags(b));
    out["readonly"] = num(conmon_corventa_versions_status_get_readonly_capability_flags(b));
    out["link_speed"] = num(conmon_corventa_versions_status_get_preferred_link_speed(b));
    out["device_status"] = num(conmon_corventa_versions_status_get_device_status(b));
    out["clock_protocols"] = num(conmon_corventa_versions_status_get_clock_protocols(b));
    out["monitoring"] = num(conmon_corventa_versions_status_get_sprat_monitoring_flags(b));
#if ZUP_REFLASHER_BUILD
    out["capability1"] = num(conmon_corventa_versions_status_get_capability1_flags(b));
#endif
}

// Ids are printed as 8 raw bytes and names as text, and any of them the SDK returns as null is
// left out. The numeric fields are always written.
void decodeManf(Fields& out, const uint8_t* b)
{
    putBytes(out, "manufacturer", conmon_corventa_manf_versions_status_get_manufacturer(b), 8);
    putBytes(out, "model_id", conmon_corventa_manf_versions_status_get_model_id(b), 8);
    putBytes(out, "serial_id", conmon_corventa_manf_versions_status_get_serial_id(b), 8);
    putText(out, "manufacturer_name", conmon_corventa_manf_versions_status_get_manufacturer_name(b));
    putText(out, "model_name", conmon_corventa_manf_versions_status_get_model_name(b));
    putText(out, "model_version_text", conmon_corventa_manf_versions_status_get_model_version_string(b));
    out["software"] = num(conmon_corventa_manf_versions_status_get_software_version(b));
    out["firmware"] = num(conmon_corventa_manf_versions_status_get_firmware_version(b));
    // The same pair of variables serves both calls, so each build number is written out before the
    // next call replaces it.
    orvik_version version;
    uint32_t build;
    conmon_corventa_manf_versions_status_get_software_version_build(b, &version, &build);
    out["software_build"] = num(build);
    conmon_corventa_manf_versions_status_get_firmware_version_build(b, &version, &build);
    out["firmware_build"] = num(build);
    out["model_version"] = num(conmon_corventa_manf_versions_status_get_model_version(b));
    out["capabilities"] = num(conmon_corventa_manf_versions_status_get_capabilities(b));
}

// ops.N.op with ints ops.N.a / ops.N.b and hex ops.N.c .. ops.N.f, ops.N.text.
struct Op {
    // Selects the setter to call. The encoders compare it with the names they know and pass over
    // any other without an error.
    std::string name;
    // Depending on the operation this is either the value itself, such as the clock source, or the
    // index, port id or version that the operation applies to.
    long long a;
    // The on or off value for operations whose first number already names a target; anything other
    // than zero means on.
    long long b;
    // Filled from the keys c, d, e and f in that order, as raw memory values. Only the "static"
    // operation uses them.
    uint32_t addresses[4];
    std::string text;
    // Tells a missing text from an empty one, which the string alone cannot, so that an encoder
    // can pass null for the former.
    bool hasText;
};

std::vector<Op> operations(const Fields& in)
{
    std::vector<Op> ops;
    for (int i = 0; in.count("ops." + std::to_string(i) + ".op"); ++i) {
        const std::string p = "ops." + std::to_string(i) + ".";
        // The loop condition has already found the "op" key, so at() cannot throw here. Missing
        // numbers become 0 and missing text becomes empty.
        Op op{in.at(p + "op"),        intOf(in, p + "a"),      intOf(in, p + "b"), {},
              textOf(in, p + "text"), in.count(p + "text") > 0};
        const char* keys[] = {"c", "d", "e", "f"};
        // A missing address key yields four zero bytes, so that slot is 0.
        for (int k = 0; k < 4; ++k)
            op.addresses[k] = raw32Of(in, p + keys[k]);
        ops.push_back(op);
    }
    return ops;
}

// Builds the struct that the SDK's source file setters take. The struct stores only a pointer to
// the name, so the text lives in the caller's string, which must stay unchanged and in scope until
// the setter has run.
conmon_corventa_upgrade_file_info fileOf(const Fields& in, const std::string& p, std::string& name)
{
    name = textOf(in, p + "name");
    // The initialisers follow the field order of the struct. The name is null when its key is
    // absent, rather than pointing at an empty string, while missing numbers become 0.
    return conmon_corventa_upgrade_file_info{static_cast<uint16_t>(intOf(in, p + "protocol")),
                                             static_cast<uint16_t>(intOf(in, p + "port")), raw32Of(in, p + "address"),
                                             static_cast<uint32_t>(intOf(in, p + "length")),
                                             in.count(p + "name") ? name.c_str() : nullptr};
}

// Initialises the control body and then applies the listed operations one after another, so a
// sequence such as setting a value twice can be exercised. The init has to come first because the
// setters modify the body it lays out.
size_t encodeClockingControl(uint8_t* b, const Fields& in)
{
    conmon_corventa_init_clocking_control(b, static_cast<uint32_t>(intOf(in, "delay")));
    for (const Op& op : operations(in)) {
        // Both narrow forms are made up front and each setter takes the width it needs. Values
        // that do not fit wrap: 257 becomes 1 in the 8-bit form but stays 257 in the 16-bit one.
        const auto a16 = static_cast<uint16_t>(op.a);
        const auto a8 = static_cast<uint8_t>(op.a);
        if (op.name == "source")
            conmon_corventa_clocking_control_set_source(b, a16);
        else if (op.name == "preferred")
            conmon_corventa_clocking_control_set_preferred(b, op.a != 0);
        else if (op.name == "subdomain")
            conmon_corventa_clocking_control_set_subdomain(b, a16);
        else if (op.name == "subdomain_name")
            conmon_corventa_clocking_control_set_subdomain_name(b, op.hasText ? op.text.c_str() : nullptr);
        else if (op.name == "unicast")
            conmon_corventa_clocking_control_set_unicast_delay_requests(b, op.a != 0);
        else if (op.name == "multicast")
            conmon_corventa_clocking_control_set_multicast_ports_enabled(b, op.a != 0);
        else if (op.name == "slave_only")
            conmon_corventa_clocking_control_set_slave_only_enabled(b, op.a != 0);
        else if (op.name == "version_ports")
            conmon_corventa_clocking_control_set_version_specific_ports_enabled(b, a8, op.b != 0);
        else if (op.name == "transport_ports")
            conmon_corventa_clocking_control_set_transport_layer_ports_enabled(b, a8, op.b != 0);
        else if (op.name == "port_id")
            conmon_corventa_clocking_control_set_port_id_enabled(b, a16, op.b != 0);
#if ZUP_REFLASHER_BUILD
        else if (op.name == "port_unicast")
            conmon_corventa_clocking_control_set_port_unicast_delay_requests(b, a16, op.b != 0);
        else if (op.name == "version_unicast")
            conmon_corventa_clocking_control_set_version_specific_unicast_delay_requests(b, a8, op.b != 0);
#endif
    }
    // The size is asked of the SDK only after the last operation, so it describes the body as the
    // setters left it.
    return conmon_corventa_clocking_control_get_size(b);
}

// Same scheme as encodeClockingControl, with a size record kept alongside for domain names, since
// their setter is the only one here that takes it.
size_t encodeInterfaceControl(uint8_t* b, const Fields& in)
{
    conmon_corventa_init_interface_control(b, static_cast<uint32_t>(intOf(in, "delay")));
    conmon_corventa_message_size_info info{};
    (void)init_message_size_info(&info, 44);
    for (const Op& op : operations(in)) {
        // For most operations the first number is the interface index and the second the switch.
        // "redundancy" has no interface, so it reads its switch from the first number instead.
        const auto index = static_cast<uint16_t>(op.a);
        if (op.name == "redundancy")
            conmon_corventa_interface_control_set_switch_redundancy(b, op.a != 0);
        else if (op.name == "link_local")
            conmon_corventa_interface_control_set_link_local_enabled(b, index, op.b != 0);
        else if (op.name == "link_local_delayed")
            conmon_corventa_interface_control_set_link_local_delayed(b, index, op.b != 0);
        else if (op.name == "dhcp")
            conmon_corventa_interface_control_set_dhcp_enabled(b, index, op.b != 0);
        else if (op.name == "dynamic")
            conmon_corventa_interface_control_set_interface_address_dynamic(b, index);
        else if (op.name == "static")
            conmon_corventa_interface_control_set_interface_address_static(b, index, op.addresses[0], op.addresses[1],
                                                                           op.addresses[2], op.addresses[3]);
        else if (op.name == "domain")
            conmon_corventa_interface_control_set_interface_domain_name(b, &info, index, op.text.c_str());
    }
    // If the size record has moved past its starting 44, it gives the length, so that bytes added
    // by a domain name are included. Otherwise the SDK's own size is used. With used at 60 the
    // result is 60; with used at 44 the getter decides.
    return info.used > 44 ? info.used : conmon_corventa_interface_control_get_size(b);
}

// Works in three stages on one body: the init with its optional networks, then the reboot
// settings, then the domain names. The init's return value seeds the size record that the domain
// setters update, so the stages cannot be reordered freely.
size_t encodeInterfaceStatus(uint8_t* b, const Fields& in)
{
    conmon_networks networks{};
    // Presence is tested apart from the value: "networks.count" of 0 passes a struct holding no
    // networks, while a missing key passes null. These are two different calls to the SDK.
    const bool withNetworks = in.count("networks.count") > 0;
    networks.count = static_cast<uint16_t>(intOf(in, "networks.count"));
    for (int i = 0; i < networks.count && i < 2; ++i) {
        const std::string p = "networks." + std::to_string(i) + ".";
        // Writes go straight into the zeroed struct through the reference. Keys that are absent
        // read as 0, and a short mac is padded with zero bytes.
        conmon_network& n = networks.networks[i];
        n.link_speed = static_cast<uint32_t>(intOf(in, p + "speed"));
        n.link_up = static_cast<uint32_t>(intOf(in, p + "link_up"));
        n.flags = static_cast<uint32_t>(intOf(in, p + "flags"));
        copyBytes(in, p + "mac", n.mac, 6);
        n.address = raw32Of(in, p + "ip");
        n.netmask = raw32Of(in, p + "netmask");
        n.dns_server = raw32Of(in, p + "dns");
        n.gateway = raw32Of(in, p + "gateway");
    }
    const uint16_t size = conmon_corventa_init_interface_status(b, static_cast<uint16_t>(intOf(in, "mode")),
                                                                static_cast<uint16_t>(intOf(in, "flags")),
                                                                withNetworks ? &networks : nullptr);
    // Starts the size record at the length the init returned, so names are accounted for from the
    // end of that body.
    conmon_corventa_message_size_info info{};
    (void)init_message_size_info(&info, size);
    for (int i = 0; i < intOf(in, "reboots.count"); ++i) {
        // The prefix counts the entries, while the interface that an entry applies to comes from
        // its own "index" key. Entries may thus name interfaces in any order or the same one
        // twice.
        const std::string p = "reboots." + std::to_string(i) + ".";
        conmon_corventa_interface_status_set_reboot_config(
            b, static_cast<uint16_t>(intOf(in, p + "index")), static_cast<uint16_t>(intOf(in, p + "flags")),
            raw32Of(in, p + "ip"), raw32Of(in, p + "netmask"), raw32Of(in, p + "dns"), raw32Of(in, p + "gateway"));
    }
    for (int i = 0; i < intOf(in, "domains.count"); ++i) {
        const std::string p = "domains." + std::to_string(i) + ".";
        const std::string text = textOf(in, p + "text");
        const auto index = static_cast<uint16_t>(intOf(in, p + "index"));
        // Slot 0, which is also what a missing key gives, sets the current domain name; any other
        // value sets the one for after a reboot.
        if (intOf(in, p + "slot") == 0)
            conmon_corventa_interface_status_set_domain_name(b, &info, index, text.c_str());
        else
            conmon_corventa_interface_status_set_reboot_domain_name(b, &info, index, text.c_str());
    }
    return info.used;
}

} // namespace

// Returns version, type and congestion delay for any body, then adds the fields of the message
// type. A type without a case gives just those three keys.
Fields decodeVendor(const Bytes& received)
{
    // Getters read at fixed offsets, so a short body is placed in a full-size zeroed buffer:
    // fields past its end read as zero instead of running off the input. Input longer than the
    // buffer is cut.
    Bytes buffer(CONMON_MESSAGE_MAX_BODY_SIZE, 0);
    std::copy(received.begin(), received.begin() + std::min(received.size(), buffer.size()), buffer.begin());
    const uint8_t* b = buffer.data();
    // Counts the bytes received, not the buffer size, so the readers that take a length can tell
    // the message from its zero padding.
    const auto length = static_cast<uint32_t>(received.size());
    Fields out;
    out["v"] = num(conmon_corventa_message_get_version(b));
    out["type"] = num(conmon_corventa_message_get_type(b));
    out["delay"] = num(conmon_corventa_message_get_congestion_delay(b));
    switch (conmon_corventa_message_get_type(b)) {
#if ZUP_REFLASHER_BUILD
    case CONMON_CORVENTA_LOCK_STATUS: {
        const uint16_t count = conmon_corventa_get_lock_reset_num_uuids(b);
        out["locked"] = num(conmon_corventa_get_lock_status(b));
        out["reset_status"] = num(conmon_corventa_get_lock_reset_status(b));
        out["num_uuids"] = num(count);
        out["uuid_size"] = num(conmon_corventa_get_lock_reset_uuid_size(b));
        // The indexes to probe: up to four that lie within the count, plus one that does not.
        std::vector<uint16_t> indexes;
        for (uint16_t i = 0; i < count && i < 4; ++i)
            indexes.push_back(i);
        // Adds the first index past the end to show how the SDK answers it; a null answer writes
        // no key. With a count of 2 the indexes are 0, 1, 2. With a count of 6 they are 0, 1, 2,
        // 3, 6, and the last one appears under "uuids.4", since keys follow the position in this
        // list.
        indexes.push_back(count);
        for (size_t k = 0; k < indexes.size(); ++k)
            putBytes(out, "uuids." + std::to_string(k), conmon_corventa_get_lock_reset_uuid_at_index(b, indexes[k]),
                     conmon_corventa_get_lock_reset_uuid_size(b));
        break;
    }
#endif
    case CONMON_CORVENTA_CLOCKING_STATUS:
        decodeClocking(out, b);
        break;
    case CONMON_CORVENTA_INTERFACE_STATUS:
        decodeInterfaceStatus(out, b, length);
        break;
    case CONMON_CORVENTA_INTERFACE_CONTROL:
        out["mask"] = num(conmon_corventa_interface_control_get_mask(b));
        out["flags"] = num(conmon_corventa_interface_control_get_flags(b));
        out["size"] = num(conmon_corventa_interface_control_get_size(b));
        // Only the domain name of interface 0 is read, whatever the control message holds for
        // others.
        putText(out, "domain", conmon_corventa_interface_control_get_interface_domain_name(b, 0, length));
        break;
    case CONMON_CORVENTA_UPGRADE_STATUS:
        decodeUpgradeStatus(out, b, length);
        break;
    case CONMON_CORVENTA_UPGRADE_CONTROL_V3:
        decodeUpgradeControl(out, b, length);
        break;
    case CONMON_CORVENTA_SRATE_STATUS: {
        const uint16_t available = conmon_corventa_srate_get_available_count(b);
        out["mode"] = num(conmon_corventa_srate_get_mode(b));
        out["current"] = num(conmon_corventa_srate_get_current(b));
        out["new"] = num(conmon_corventa_srate_get_new(b));
        out["available"] = num(available);
        out["size"] = num(conmon_corventa_srate_status_get_size(b));
        // At most eight rates are listed, while "available" and "size" still reflect the full
        // count.
        for (uint16_t i = 0; i < available && i < 8; ++i)
            out["rates." + std::to_string(i)] = num(conmon_corventa_srate_get_available(b, i));
        break;
    }
    case CONMON_CORVENTA_VERSIONS_STATUS:
        decodeVersions(out, b);
        break;
    case CONMON_CORVENTA_MANF_VERSIONS_STATUS:
        decodeManf(out, b);
        break;
    default:
        break;
    }
    return out;
}

// Runs one recipe and returns the built body under "hex", with SDK result codes under "result."
// keys where a recipe records them. Each branch must set size, which decides how many bytes of the
// buffer are printed; an unknown recipe leaves it at 0 and prints none.
Fields encodeVendor(const Fields& in)
{
    // The fill is deliberately not zero: a byte inside the message that the SDK never writes shows
    // up as EE in the output, where a zero fill would hide it.
    Bytes buffer(CONMON_MESSAGE_MAX_BODY_SIZE, 0xEE);
    uint8_t* b = buffer.data();
    const std::string recipe = in.count("recipe") ? in.at("recipe") : "";
    const auto delay = static_cast<uint32_t>(intOf(in, "delay"));
    Fields out;
    size_t size = 0;
    conmon_corventa_message_size_info info{};
    // Lets a test set the limit the SDK sees. Only the upgrade_status and upgrade_control_v3
    // recipes use this record; the interface encoders keep their own.
    info.max_size = static_cast<uint32_t>(intOf(in, "max"));
    if (recipe == "query") {
        conmon_corventa_init_query_message(b, static_cast<uint16_t>(intOf(in, "type")), delay);
        size = conmon_corventa_query_message_get_size(b);
    } else if (recipe == "clocking_control") {
        size = encodeClockingControl(b, in);
    } else if (recipe == "clocking_status") {
        // The init call hands back pointers into the body through these. The recipe only needs the
        // size, so they are not read again.
        uint8_t* ports = nullptr;
        uint8_t* ext = nullptr;
        size = conmon_corventa_init_clocking_status(b, static_cast<uint16_t>(intOf(in, "ports")), &ports, &ext);
        if (in.count("ext2")) {
            uint8_t* header = nullptr;
            uint8_t* records = nullptr;
            // The size from the first init goes in as an argument and the return value replaces
            // it, so the ext2 part can only be added after the basic status has been laid out.
            size = conmon_corventa_init_clocking_status_ext2(b, static_cast<uint16_t>(intOf(in, "ext2")),
                                                             static_cast<uint16_t>(size), &header, &records);
        }
    } else if (recipe == "interface_status") {
        size = encodeInterfaceStatus(b, in);
    } else if (recipe == "interface_control") {
        size = encodeInterfaceControl(b, in);
    } else if (recipe == "upgrade_status") {
        conmon_corventa_init_upgrade_status(b, &info);
        if (in.count("file.protocol")) {
            // Declared next to the file because the struct points into it; both have to last until
            // the setter returns.
            std::string name;
            const conmon_corventa_upgrade_file_info file = fileOf(in, "file.", name);
            out["result.0"] = num(conmon_corventa_upgrade_status_set_source_file(b, &info, &file));
        }
        // Read after the optional setter, so a source file that was added is counted.
        size = info.used;
    } else if (recipe == "upgrade_control_v3") {
        out["result.init"] = num(conmon_corventa_init_upgrade_control_v3(b, &info, delay));
        // Numbers the results by the calls actually made, not by kind. With both parts, the source
        // file is result.0 and xmodem is result.1; with xmodem alone, xmodem is result.0.
        int results = 0;
        if (in.count("source.protocol")) {
            std::string name;
            const conmon_corventa_upgrade_file_info file = fileOf(in, "source.", name);
            out["result." + std::to_string(results++)] =
                num(conmon_corventa_upgrade_control_set_source_file(b, &info, &file));
        }
        if (in.count("xmodem")) {
            const Bytes params = bytesOf(in, "xmodem");
            out["result." + std::to_string(results++)] =
                num(conmon_corventa_upgrade_control_set_xmodem_params(b, &info, params.data()));
        }
        // Both ids are held in locals so that the pointers passed below stay valid during the
        // call. An absent key passes null, which allows overriding one id and not the other.
        const Bytes manufacturer = bytesOf(in, "manufacturer");
        const Bytes model = bytesOf(in, "model");
        (void)conmon_corventa_upgrade_control_set_override(b, in.count("manufacturer") ? manufacturer.data() : nullptr,
                                                           in.count("model") ? model.data() : nullptr);
        // Clears the write action after the other setters have run, so they cannot switch it back
        // on.
        if (intOf(in, "no_write"))
            conmon_corventa_upgrade_control_message_set_actions_enable(b, CONMON_CORVENTA_UPGRADE_ACTION_WRITE, false);
        size = info.used;
    } else if (recipe == "upgrade_control") {
        // Here the address is given as a decimal integer, unlike the file addresses in the other
        // upgrade recipes, which are given as hex bytes in memory order.
        conmon_corventa_init_upgrade_control(b, delay, static_cast<uint32_t>(intOf(in, "address")),
                                             static_cast<uint16_t>(intOf(in, "port")), textOf(in, "name").c_str());
        size = conmon_corventa_upgrade_control_get_size(b);
    } else if (recipe == "srate_control") {
        conmon_corventa_init_srate_control(b, delay);
        conmon_corventa_srate_control_set_rate(b, static_cast<uint32_t>(intOf(in, "rate")));
        size = conmon_corventa_srate_control_get_size(b);
    } else if (recipe == "srate_status") {
        std::vector<uint32_t> rates;
        // A number missing below rates.count adds a rate of 0, so the list always has as many
        // entries as the count says.
        for (int i = 0; i < intOf(in, "rates.count"); ++i)
            rates.push_back(static_cast<uint32_t>(intOf(in, "rates." + std::to_string(i))));
        out["result.0"] = num(conmon_corventa_init_srate_status(
            b, static_cast<uint16_t>(intOf(in, "mode")), static_cast<uint32_t>(intOf(in, "current")),
            static_cast<uint32_t>(intOf(in, "after")), static_cast<uint16_t>(rates.size()), rates.data()));
        size = conmon_corventa_srate_status_get_size(b);
    } else if (recipe == "manf") {
        // Init comes first, then every id and name setter is called even when its key is absent,
        // with null in that case. That covers the setters' handling of null as well as of real
        // values.
        conmon_corventa_manf_versions_status_init(b);
        const Bytes manufacturer = bytesOf(in, "manufacturer");
        const Bytes model = bytesOf(in, "model");
        const Bytes serial = bytesOf(in, "serial");
        conmon_corventa_manf_versions_status_set_manufacturer(b,
                                                              in.count("manufacturer") ? manufacturer.data() : nullptr);
        conmon_corventa_manf_versions_status_set_model_id(b, in.count("model") ? model.data() : nullptr);
        conmon_corventa_manf_versions_status_set_serial_id(b, in.count("serial") ? serial.data() : nullptr);
        // Keeps the three texts alive while their c_str() pointers are in use. Whether a pointer
        // or null is passed depends on the key being present, so an empty text can still be sent
        // as such.
        const std::string names[] = {textOf(in, "manufacturer_name"), textOf(in, "model_name"),
                                     textOf(in, "model_version_text")};
        conmon_corventa_manf_versions_status_set_manufacturer_name(b, in.count("manufacturer_name") ? names[0].c_str()
                                                                                                    : nullptr);
        conmon_corventa_manf_versions_status_set_model_name(b, in.count("model_name") ? names[1].c_str() : nullptr);
        conmon_corventa_manf_versions_status_set_model_version_string(
            b, in.count("model_version_text") ? names[2].c_str() : nullptr);
        // The "major" key decides whether a version is set at all. Without software.major, any
        // software.minor or software.build is ignored and the setter is not called; with it, the
        // missing parts count as 0.
        for (const char* which : {"software", "firmware"}) {
            const std::string p = std::string(which) + ".";
            if (!in.count(p + "major"))
                continue;
            const orvik_version version{static_cast<uint8_t>(intOf(in, p + "major")),
                                        static_cast<uint8_t>(intOf(in, p + "minor")),
                                        static_cast<uint16_t>(intOf(in, p + "bugfix"))};
            const auto build = static_cast<uint32_t>(intOf(in, p + "build"));
            if (std::string(which) == "software")
                conmon_corventa_manf_versions_status_set_software_version_build(b, &version, &build);
            else
                conmon_corventa_manf_versions_status_set_firmware_version_build(b, &version, &build);
        }
        conmon_corventa_manf_versions_status_set_model_version(b, static_cast<uint32_t>(intOf(in, "model_version")));
        conmon_corventa_manf_versions_status_set_capabilities(b, static_cast<uint32_t>(intOf(in, "capabilities")));
        size = conmon_corventa_manf_versions_status_get_size(b);
    } else if (recipe == "versions_set_name") {
        // Starts from a body supplied by the test instead of an SDK init, then changes only the
        // model name. The output has the length of that body, so input and output can be compared
        // byte by byte.
        const Bytes body = bytesOf(in, "body");
        std::copy(body.begin(), body.end(), buffer.begin());
        const std::string name = textOf(in, "name");
        conmon_corventa_versions_status_set_orvik_model_name(b, in.count("name") ? name.c_str() : nullptr);
        size = body.size();
    }
    // The smaller of the two sizes is used so that a reported size beyond the buffer cannot make
    // hex read past its end.
    out["hex"] = hex(b, std::min(size, buffer.size()));
    return out;
}

} // namespace conmonharness
