// The vendor messages' edge cases: received bodies laid out by the python3 codec (one row per
// named body, with what the readers must answer), and the builders' sizes and offsets.
#include "CodecCases.h"
#include "corventa/conmon_corventa_upgrade.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <cstring>
#include <functional>
#include <map>
#include <sstream>

namespace {

// A received body in the form the checks hand to the readers: the received bytes at the front of a
// full-size buffer, zeros behind them, and the count of bytes that really arrived. A reader given
// just b() can look past length and finds zeros there. A reader that also takes length can tell
// that the message ended earlier. The pointer from b() lasts as long as the Body does.
struct Body {
    std::vector<uint8_t> buffer; // the 1448-byte body buffer
    uint32_t length;             // the received length
    const uint8_t* b() const { return buffer.data(); }
};

const std::map<std::string, Body>& bodies()
{
    // The codec runs once, on the first call, and later calls reuse the loaded map. The map is
    // const and static, so references and b() pointers taken from it stay good for the rest of the
    // run.
    static const std::map<std::string, Body> loaded = [] {
        std::map<std::string, Body> out;
        // The codec answers with one flat JSON object per line, and each line becomes one map
        // entry under its name field.
        std::istringstream lines(runCodec({"bodies", codecProfile()}));
        std::string line;
        while (std::getline(lines, line)) {
            const conmonharness::Fields fields = conmonharness::parseFlatJson(line);
            Body body{conmonharness::unhex(fields.at("hex")), 0};
            // The length has to be taken before the resize. A 100-byte row gets length 100 and a
            // 1448-byte buffer; in the other order each row would claim 1448 received bytes and
            // the truncation rows would test nothing. A row longer than the maximum would be cut
            // by the resize while length kept the larger number, so rows must fit the buffer.
            body.length = static_cast<uint32_t>(body.buffer.size());
            body.buffer.resize(CONMON_MESSAGE_MAX_BODY_SIZE, 0);
            // If the codec prints a name twice, the later row replaces the earlier one without a
            // message.
            out[fields.at("name")] = body;
        }
        return out;
    }();
    return loaded;
}

// Building a std::string from a null pointer is undefined, so a reader that answers nullptr where
// a name is expected turns into "(null)" and gives an ordinary failed comparison. An empty name
// stays "", so the two results can be told apart.
std::string text(const char* value)
{
    return value ? value : "(null)";
}

// One row of the table: the key of a body in bodies() and the expectations to run on it. The key
// also becomes the test's name, so it has to be unique in the table.
struct Edge {
    const char* body;
    std::function<void(const Body&)> check;
};

// GoogleTest finds this overload by the argument's type and prints the body name when a row fails;
// without it the report would show the raw bytes of the struct.
void PrintTo(const Edge& row, std::ostream* out)
{
    *out << row.body;
}

// Turns an index into a pointer to that port's record, or nullptr when the reader refuses the
// index. The per-port flag readers take such a pointer beside the body, so the checks pass both.
const uint8_t* record(const Body& x, uint16_t i)
{
    return conmon_corventa_port_status_ext2_get_port_at_index(x.b(), i);
}

// Many rows come in pairs that sit on both sides of a version gate, for example srate-0500 with
// mode 1 and srate-0501 with mode 2. When a gate moves, both rows of the pair need a look. Rows
// inside a ZUP_REFLASHER_BUILD block call readers that are tested in that build alone.
const Edge kEdges[] = {
    {"clocking-0400",
     [](const Body& x) {
         EXPECT_STREQ(conmon_corventa_clock_source_string(conmon_corventa_clocking_status_get_clock_source(x.b())),
                      "unknown");
     }},
    {"clocking-0200",
     [](const Body& x) {
         EXPECT_STREQ(conmon_corventa_clock_source_string(conmon_corventa_clocking_status_get_clock_source(x.b())),
                      "AES 8");
     }},
    {"clocking-0100",
     [](const Body& x) {
         EXPECT_EQ(conmon_corventa_clocking_status_num_ports(x.b()), 3);
         // Port 0 starts at byte 24 here and at byte 48 in the clocking-01ff row, so callers must
         // go through the reader and not compute the place themselves. With three ports the valid
         // indexes are 0 to 2, and index 3 gives nullptr.
         EXPECT_EQ(conmon_corventa_clocking_status_port_at_index(x.b(), 0), x.b() + 24);
         EXPECT_EQ(conmon_corventa_clocking_status_port_at_index(x.b(), 3), nullptr);
     }},
    {"clocking-01ff",
     [](const Body& x) {
         EXPECT_EQ(conmon_corventa_clocking_status_port_at_index(x.b(), 0), x.b() + 48);
         EXPECT_EQ(conmon_corventa_clocking_status_get_uuid(x.b()), nullptr);
     }},
    {"clocking-no-extension-0300",
     [](const Body& x) {
         EXPECT_EQ(conmon_corventa_clocking_status_get_max_drift(x.b()), 0u);
         EXPECT_EQ(conmon_corventa_clocking_status_get_capabilities(x.b()), 0);
         EXPECT_EQ(conmon_corventa_clocking_status_get_subdomain(x.b()), 0);
         EXPECT_EQ(conmon_corventa_clocking_status_get_subdomain_name(x.b()), nullptr);
         // Without the extension the numbers above read 0 and the name reads nullptr, but
         // multicast ports still read as enabled. A change that made this one fall back to 0 like
         // its neighbours would fail here.
         EXPECT_EQ(conmon_corventa_clocking_status_get_multicast_ports_enabled(x.b()), 1);
     }},
    {"clocking-071e",
     [](const Body& x) {
         EXPECT_EQ(conmon_corventa_clocking_status_get_unicast_delay_requests(x.b()), 1);
         EXPECT_EQ(text(conmon_corventa_clocking_status_get_subdomain_name(x.b())), "sub-a");
#if ZUP_REFLASHER_BUILD
         EXPECT_EQ(conmon_corventa_clocking_status_get_port_flag_user_disabled(x.b(), record(x, 0)), 1);
         EXPECT_EQ(conmon_corventa_clocking_status_get_port_flag_unicast_delay_request(x.b(), record(x, 1)), 0);
#endif
     }},
    {"clocking-071f",
     [](const Body& x) {
         // Reported per port only from 0x071F; the Halvard build reads the device-wide flag on.
         EXPECT_EQ(conmon_corventa_clocking_status_get_unicast_delay_requests(x.b()), ZUP_REFLASHER_BUILD ? 0 : 1);
         EXPECT_EQ(conmon_corventa_clocking_status_get_slave_only_enabled(x.b()), 1);
         // Lookup by port id and lookup by index are different things: id 2 belongs to the record
         // at index 1.
         EXPECT_EQ(conmon_corventa_port_status_ext2_get_port_at_port_id(x.b(), 2), record(x, 1));
         EXPECT_EQ(conmon_corventa_clocking_status_get_v2_port_state(x.b()), 9);
#if ZUP_REFLASHER_BUILD
         EXPECT_EQ(conmon_corventa_clocking_status_get_port_flag_user_disabled(x.b(), record(x, 0)), 0);
         // The flag readers answer with more than yes or no. Across these records 0, 1 and 2 all
         // occur, so the checks compare exact values; a check for nonzero would not notice 1 and 2
         // being mixed up.
         EXPECT_EQ(conmon_corventa_clocking_status_get_port_flag_user_disabled(x.b(), record(x, 1)), 2);
         EXPECT_EQ(conmon_corventa_clocking_status_get_port_flag_link_down(x.b(), record(x, 1)), 1);
         EXPECT_EQ(conmon_corventa_clocking_status_get_port_flag_unicast_delay_request(x.b(), record(x, 1)), 2);
         EXPECT_EQ(conmon_corventa_clocking_status_get_port_flag_unicast_delay_request(x.b(), record(x, 2)), 1);
         // A null record must answer 0 and not be read. This matters because the index lookup
         // itself returns nullptr for an index it refuses, and its result can be passed straight
         // on.
         EXPECT_EQ(conmon_corventa_clocking_status_get_port_flag_link_down(x.b(), nullptr), 0);
#endif
     }},
    {"clocking-071b",
     [](const Body& x) {
         EXPECT_EQ(conmon_corventa_clocking_status_total_num_ports(x.b()), 0);
         // With no port records in the body the state reads 10, neither 0 nor the 9 of the
         // previous row.
         EXPECT_EQ(conmon_corventa_clocking_status_get_v2_port_state(x.b()), 10);
     }},
    {"clocking-ext-beyond",
     [](const Body& x) {
         // The drift is still read from this body, while the name, the mute flags and the port
         // count fall back to nullptr or 0. The readers therefore decide field by field what they
         // can reach, and one unreachable field does not blank the rest.
         EXPECT_EQ(conmon_corventa_clocking_status_get_max_drift(x.b()), 0x1000u);
         EXPECT_EQ(conmon_corventa_clocking_status_get_subdomain_name(x.b()), nullptr);
         EXPECT_EQ(conmon_corventa_clocking_status_get_mute_flags(x.b()), 0);
         EXPECT_EQ(conmon_corventa_clocking_status_total_num_ports(x.b()), 0);
     }},
    {"clocking-ext2-records-beyond",
     [](const Body& x) {
         // The count is handed back as the message states it, even though the buffer cannot hold
         // that many records. Record 0 starts at 1430, which leaves 18 bytes up to 1448, and
         // record 1 no longer fits. A loop up to the count must therefore check each record for
         // nullptr, and the search by id has to stop as well.
         EXPECT_EQ(conmon_corventa_clocking_status_total_num_ports(x.b()), 65535);
         EXPECT_EQ(record(x, 0), x.b() + 1430);
         EXPECT_EQ(record(x, 1), nullptr);
         EXPECT_EQ(conmon_corventa_port_status_ext2_get_port_at_port_id(x.b(), 999), nullptr);
         EXPECT_EQ(conmon_corventa_clocking_status_get_v2_port_state(x.b()), 10);
     }},
    {"clocking-many-records",
     [](const Body& x) {
         EXPECT_EQ(conmon_corventa_port_status_ext2_get_port_at_port_id(x.b(), 12345), nullptr);
         // The highest index below 65535 lies far beyond the buffer. If its byte offset were kept
         // in 16 bits it could wrap and land back inside the body, and a pointer would come out in
         // place of nullptr.
         EXPECT_EQ(record(x, 65534), nullptr);
         // At byte 1440 just 8 bytes of the buffer remain, so the reader has to check the end of
         // the record and not merely its start.
         EXPECT_EQ(conmon_corventa_clocking_status_get_port_state(x.b(), x.b() + 1440), 0) << "not a whole record";
     }},
    {"clocking-unterminated-name",
     [](const Body& x) { EXPECT_EQ(conmon_corventa_clocking_status_get_subdomain_name(x.b()), nullptr); }},
#if ZUP_REFLASHER_BUILD
    {"lock-status",
     [](const Body& x) {
         EXPECT_EQ(conmon_corventa_get_lock_status(x.b()), 1);
         // This array has two entries: index 1 gives byte 32 and index 2 is refused. The next two
         // rows expect nullptr even for index 0.
         EXPECT_EQ(conmon_corventa_get_lock_reset_uuid_at_index(x.b(), 1), x.b() + 32);
         EXPECT_EQ(conmon_corventa_get_lock_reset_uuid_at_index(x.b(), 2), nullptr);
     }},
    {"lock-status-no-array",
     [](const Body& x) { EXPECT_EQ(conmon_corventa_get_lock_reset_uuid_at_index(x.b(), 0), nullptr); }},
    {"lock-status-beyond",
     [](const Body& x) { EXPECT_EQ(conmon_corventa_get_lock_reset_uuid_at_index(x.b(), 0), nullptr); }},
#endif
    {"interface-0200", [](const Body& x) { EXPECT_EQ(conmon_corventa_interface_status_get_mode(x.b()), 0); }},
    {"interface-0201", [](const Body& x) { EXPECT_EQ(conmon_corventa_interface_status_get_mode(x.b()), 7); }},
    {"interface-05ff",
     [](const Body& x) {
         const uint8_t* itf = conmon_corventa_interface_status_interface_at_index(x.b(), 0);
         // The configured answer is 0 in this row although the address and flags below it can
         // still be read. The interface-0600 row answers 1, so a caller on an older message cannot
         // take 0 as proof that the reboot values are missing.
         EXPECT_EQ(conmon_corventa_interface_is_reboot_configured(itf, x.b()), 0);
         // Addresses come out in network byte order, as they lie in the message, so the expected
         // number goes through htonl; without it the check would fail on a little-endian host.
         EXPECT_EQ(conmon_corventa_interface_get_reboot_ip_address(itf, x.b()), htonl(0xC0A80005));
         EXPECT_EQ(conmon_corventa_interface_get_reboot_flags(itf, x.b()), 2);
     }},
    {"interface-0600",
     [](const Body& x) {
         const uint8_t* itf = conmon_corventa_interface_status_interface_at_index(x.b(), 0);
         EXPECT_EQ(conmon_corventa_interface_is_reboot_configured(itf, x.b()), 1);
         EXPECT_EQ(conmon_corventa_interface_status_get_flags(x.b()), 0);
         EXPECT_EQ(conmon_corventa_interface_status_get_domain_name(itf, x.b(), x.length), nullptr);
     }},
    {"interface-070b",
     [](const Body& x) {
         const uint8_t* first = conmon_corventa_interface_status_interface_at_index(x.b(), 0);
         const uint8_t* second = conmon_corventa_interface_status_interface_at_index(x.b(), 1);
         EXPECT_EQ(conmon_corventa_interface_status_get_flags(x.b()), 0x11);
         // Three different names are used so that a mix-up shows: the first interface has a
         // current and a reboot name, and the second has its own. Reading the wrong offset or the
         // wrong interface would return one of the other strings.
         EXPECT_EQ(text(conmon_corventa_interface_status_get_domain_name(first, x.b(), x.length)), "a.example");
         EXPECT_EQ(text(conmon_corventa_interface_status_get_reboot_domain_name(first, x.b(), x.length)), "b.example");
         EXPECT_EQ(text(conmon_corventa_interface_status_get_domain_name(second, x.b(), x.length)), "c.example");
         EXPECT_EQ(conmon_corventa_interface_status_interface_at_index(x.b(), 2), nullptr);
     }},
    {"interface-domain-unterminated",
     [](const Body& x) {
         const uint8_t* itf = conmon_corventa_interface_status_interface_at_index(x.b(), 0);
         // The reader gets the received length because the buffer behind it is filled with zeros.
         // A scan that ran beyond length could take that padding for the end of the string and
         // return a name that was cut off.
         EXPECT_EQ(conmon_corventa_interface_status_get_domain_name(itf, x.b(), x.length), nullptr);
     }},
    {"interface-reboot-beyond",
     [](const Body& x) {
         const uint8_t* itf = conmon_corventa_interface_status_interface_at_index(x.b(), 0);
         EXPECT_EQ(conmon_corventa_interface_is_reboot_configured(itf, x.b()), 0);
         EXPECT_EQ(conmon_corventa_interface_get_reboot_ip_address(itf, x.b()), 0u);
     }},
    {"interface-control-0601", [](const Body& x) { EXPECT_EQ(conmon_corventa_interface_control_get_mask(x.b()), 0); }},
    {"interface-control-0602",
     [](const Body& x) {
         EXPECT_EQ(conmon_corventa_interface_control_get_mask(x.b()), 1);
         EXPECT_EQ(conmon_corventa_interface_control_get_flags(x.b()), 1);
     }},
    {"interface-control-070b",
     [](const Body& x) {
         EXPECT_EQ(text(conmon_corventa_interface_control_get_interface_domain_name(x.b(), 0, x.length)), "x.y");
         EXPECT_EQ(conmon_corventa_interface_control_get_size(x.b()), 44);
     }},
    {"upgrade-status-0708",
     [](const Body& x) {
         conmon_corventa_upgrade_status_info info;
         // The reader has to fill info itself, since the struct is declared without values. For
         // this version the status succeeds with a progress of 0, while asking the same body for
         // its source file gives ZUP_ERR_VERSION.
         EXPECT_EQ(conmon_corventa_upgrade_status_get_upgrade_status(x.b(), x.length, &info), ZUP_ERR_SUCCESS);
         EXPECT_EQ(info.state, 4);
         EXPECT_EQ(info.progress_total, 0u);
         conmon_corventa_upgrade_file_info file;
         EXPECT_EQ(conmon_corventa_upgrade_status_get_source_file_info(x.b(), x.length, &file), ZUP_ERR_VERSION);
     }},
    {"upgrade-status-0709",
     [](const Body& x) {
         conmon_corventa_upgrade_status_info info;
         EXPECT_EQ(conmon_corventa_upgrade_status_get_upgrade_status(x.b(), x.length, &info), ZUP_ERR_SUCCESS);
         EXPECT_EQ(info.last_error, 0x305);
         EXPECT_STREQ(conmon_corventa_upgrade_error_to_string(info.last_error), "server timeout");
         EXPECT_EQ(info.progress_total, 20u);
         conmon_corventa_upgrade_file_info file;
         EXPECT_EQ(conmon_corventa_upgrade_status_get_source_file_info(x.b(), x.length, &file), ZUP_ERR_SUCCESS);
         EXPECT_EQ(text(file.file_name), "image.ovk");
         EXPECT_EQ(file.address, htonl(0x0A000009));
     }},
    {"upgrade-status-truncated",
     [](const Body& x) {
         conmon_corventa_upgrade_status_info info;
         // An error does not mean that nothing was written. The error code 0x101 was reached
         // before the body ended and is delivered, and the progress that could not be read is set
         // to 0.
         EXPECT_EQ(conmon_corventa_upgrade_status_get_upgrade_status(x.b(), x.length, &info), ZUP_ERR_TRUNCATED);
         EXPECT_EQ(info.last_error, 0x101);
         EXPECT_EQ(info.progress_done, 0u);
     }},
    {"upgrade-status-block-misaligned",
     [](const Body& x) {
         conmon_corventa_upgrade_file_info file;
         // The rows from here on separate the ways a file block can be bad: a misaligned place is
         // invalid data, a zero place means there is none, and a place or a name running past the
         // received bytes is truncation.
         EXPECT_EQ(conmon_corventa_upgrade_status_get_source_file_info(x.b(), x.length, &file), ZUP_ERR_INVALIDDATA);
     }},
    {"upgrade-status-block-zero",
     [](const Body& x) {
         conmon_corventa_upgrade_file_info file;
         EXPECT_EQ(conmon_corventa_upgrade_status_get_source_file_info(x.b(), x.length, &file), ZUP_ERR_NOTFOUND);
     }},
    {"upgrade-status-block-past",
     [](const Body& x) {
         conmon_corventa_upgrade_file_info file;
         EXPECT_EQ(conmon_corventa_upgrade_status_get_source_file_info(x.b(), x.length, &file), ZUP_ERR_TRUNCATED);
     }},
    {"upgrade-status-name-unterminated",
     [](const Body& x) {
         conmon_corventa_upgrade_file_info file;
         EXPECT_EQ(conmon_corventa_upgrade_status_get_source_file_info(x.b(), x.length, &file), ZUP_ERR_TRUNCATED);
         // After a failure the name must be nullptr, so that a caller who ignores the result has
         // no pointer to unterminated text.
         EXPECT_EQ(file.file_name, nullptr);
     }},
    {"upgrade-v3-0719-mode3",
     [](const Body& x) {
         conmon_corventa_upgrade_xmodem_params params;
         EXPECT_EQ(conmon_corventa_upgrade_control_get_xmodem_params(x.b(), x.length, &params), ZUP_ERR_VERSION);
     }},
    {"upgrade-v3-071a-mode1",
     [](const Body& x) {
         conmon_corventa_upgrade_xmodem_params params;
         EXPECT_EQ(conmon_corventa_upgrade_control_get_xmodem_params(x.b(), x.length, &params), ZUP_ERR_SUCCESS);
         EXPECT_EQ(params.pairs[0][1], 2);
         // The first pair carries a 2, and the second pair must read as zero although params had
         // no values before the call.
         EXPECT_EQ(params.pairs[1][0], 0);
     }},
    {"upgrade-v3-071a-mode4",
     [](const Body& x) {
         conmon_corventa_upgrade_xmodem_params params;
         // An unknown mode is refused, but mode and parameter are still filled in, so the caller
         // can tell which values were refused.
         EXPECT_EQ(conmon_corventa_upgrade_control_get_xmodem_params(x.b(), x.length, &params), ZUP_ERR_INVALIDDATA);
         EXPECT_EQ(params.mode, 4u);
         EXPECT_EQ(params.parameter, 9u);
     }},
    {"srate-0500", [](const Body& x) { EXPECT_EQ(conmon_corventa_srate_get_mode(x.b()), 1); }},
    {"srate-0501", [](const Body& x) { EXPECT_EQ(conmon_corventa_srate_get_mode(x.b()), 2); }},
    {"srate-offset-26", [](const Body& x) { EXPECT_EQ(conmon_corventa_srate_get_available_count(x.b()), 0); }},
    {"srate-count-65535",
     [](const Body& x) {
         // As with port records, the count is the message's own claim. Entry 1 is real, and entry
         // 60000 is beyond the buffer and reads 0, so a loop over the count must expect zeros.
         EXPECT_EQ(conmon_corventa_srate_get_available_count(x.b()), 65535);
         EXPECT_EQ(conmon_corventa_srate_get_available(x.b(), 1), 48000u);
         EXPECT_EQ(conmon_corventa_srate_get_available(x.b(), 60000), 0u) << "past the body buffer";
     }},
    {"versions-0700",
     [](const Body& x) {
         EXPECT_EQ(conmon_corventa_versions_status_has_audio_interface(x.b()), 1);
         // Starting from 7 shows that the reader writes the build number: the expected 0 cannot be
         // left over from the declaration.
         uint32_t build = 7;
         orvik_version version{};
         conmon_corventa_versions_status_get_orvik_software_version_build(x.b(), &version, &build);
         EXPECT_EQ(build, 0u);
         EXPECT_EQ(version.major, 4);
         EXPECT_EQ(version.bugfix, 2);
         EXPECT_EQ(conmon_corventa_versions_status_get_clock_protocols(x.b()), 1u);
     }},
    {"versions-KCard-0700",
     [](const Body& x) { EXPECT_EQ(conmon_corventa_versions_status_has_audio_interface(x.b()), 0); }},
    {"versions-KCard-0704",
     [](const Body& x) { EXPECT_EQ(conmon_corventa_versions_status_has_audio_interface(x.b()), 1); }},
    {"versions-Slky2-0608",
     [](const Body& x) { EXPECT_EQ(conmon_corventa_versions_status_has_audio_interface(x.b()), 0); }},
    {"versions-Slky2-0609",
     [](const Body& x) {
         EXPECT_EQ(conmon_corventa_versions_status_has_audio_interface(x.b()), 1);
         EXPECT_EQ(conmon_corventa_versions_status_infer_all_capability_flags(x.b()), 0x00080000u);
     }},
    {"versions-Other-0706",
     [](const Body& x) { EXPECT_EQ(conmon_corventa_versions_status_has_audio_interface(x.b()), 0); }},
    {"versions-0708", [](const Body& x) { EXPECT_EQ(conmon_corventa_versions_status_get_upgrade_version(x.b()), 0); }},
    {"versions-0709",
     [](const Body& x) { EXPECT_EQ(conmon_corventa_versions_status_get_upgrade_version(x.b()), 0x0300); }},
    {"versions-070b",
     [](const Body& x) { EXPECT_EQ(conmon_corventa_versions_status_get_orvik_model_name(x.b()), nullptr); }},
    {"versions-070c",
     [](const Body& x) { EXPECT_EQ(text(conmon_corventa_versions_status_get_orvik_model_name(x.b())), "model-x"); }},
    {"versions-name-unterminated",
     [](const Body& x) { EXPECT_EQ(conmon_corventa_versions_status_get_orvik_model_name(x.b()), nullptr); }},
#if ZUP_REFLASHER_BUILD
    {"versions-071d",
     [](const Body& x) { EXPECT_EQ(conmon_corventa_versions_status_get_capability1_flags(x.b()), 0u); }},
    {"versions-071e",
     [](const Body& x) { EXPECT_EQ(conmon_corventa_versions_status_get_capability1_flags(x.b()), 0x66u); }},
#endif
    {"manf-0700",
     [](const Body& x) {
         EXPECT_EQ(conmon_corventa_manf_versions_status_get_manufacturer_name(x.b()), nullptr);
         EXPECT_EQ(conmon_corventa_manf_versions_status_get_capabilities(x.b()), 10u);
     }},
    {"manf-0605", [](const Body& x) { EXPECT_EQ(conmon_corventa_manf_versions_status_get_capabilities(x.b()), 0u); }},
    {"manf-0701",
     [](const Body& x) {
         EXPECT_EQ(text(conmon_corventa_manf_versions_status_get_model_name(x.b())), "Tarn A");
         EXPECT_EQ(conmon_corventa_manf_versions_status_get_model_version(x.b()), 0u);
     }},
    {"manf-0711",
     [](const Body& x) { EXPECT_EQ(conmon_corventa_manf_versions_status_get_model_version_string(x.b()), nullptr); }},
    {"manf-0712",
     [](const Body& x) {
         EXPECT_EQ(text(conmon_corventa_manf_versions_status_get_model_version_string(x.b())), "rev 3");
     }},
    {"manf-unterminated",
     [](const Body& x) {
         EXPECT_EQ(conmon_corventa_manf_versions_status_get_manufacturer_name(x.b()), nullptr);
         EXPECT_EQ(conmon_corventa_manf_versions_status_get_model_version_string(x.b()), nullptr);
     }},
    {"manf-empty",
     [](const Body& x) {
         EXPECT_EQ(conmon_corventa_manf_versions_status_get_model_name(x.b()), nullptr);
         // The two empty fields are treated differently: an empty model name becomes nullptr,
         // while an empty version string is returned as "". Callers of the first must test for
         // null.
         EXPECT_EQ(text(conmon_corventa_manf_versions_status_get_model_version_string(x.b())), "");
     }},
};

class CorventaReceived : public ::testing::TestWithParam<Edge> {};

TEST_P(CorventaReceived, ReadersAnswerWhatTheTablesSay)
{
    const auto found = bodies().find(GetParam().body);
    // The ASSERT stops the test before found is dereferenced. It fires when a row names a body
    // that the codec did not print, and gives the missing name.
    ASSERT_NE(found, bodies().end()) << GetParam().body;
    GetParam().check(found->second);
}

INSTANTIATE_TEST_SUITE_P(Bodies, CorventaReceived, ::testing::ValuesIn(kEdges),
                         [](const ::testing::TestParamInfo<Edge>& testInfo) {
                             // GoogleTest allows letters, digits and underscores in these names,
                             // so "clocking-0400" becomes "clocking_0400". Two bodies that differ
                             // just in punctuation would end up with the same test name.
                             std::string name;
                             for (const char* c = testInfo.param.body; *c; ++c)
                                 name += std::isalnum(static_cast<unsigned char>(*c)) ? *c : '_';
                             return name;
                         });

// A zeroed body for the builders. A zero found later may come from here and not from the builder,
// unlike the filled bodies in the Halvard tests.
std::vector<uint8_t> body()
{
    return std::vector<uint8_t>(CONMON_MESSAGE_MAX_BODY_SIZE, 0);
}

TEST(CorventaBuilders, HeadCarriesThisProfilesFormatVersion)
{
    auto b = body();
    conmon_corventa_init_clocking_control(b.data(), 0);
    const std::vector<uint8_t> head(b.begin(), b.begin() + 4);
    // The second byte is the part that differs between the two builds, 0x1F or 0x1C. It must
    // change together with the format version the builders write.
    EXPECT_EQ(head, (std::vector<uint8_t>{0x07, ZUP_REFLASHER_BUILD ? uint8_t(0x1F) : uint8_t(0x1C), 0x00, 0x21}));
    EXPECT_EQ(conmon_corventa_clocking_control_get_size(b.data()), 40);
}

TEST(CorventaBuilders, ClockingControlSetters)
{
    auto b = body();
    conmon_corventa_init_clocking_control(b.data(), 0);
    conmon_corventa_clocking_control_set_version_specific_ports_enabled(b.data(), 3, true);
    // The OR of the four bytes is 0 only if each of them is 0, so one check covers both masks.
    EXPECT_EQ(b[8] | b[9] | b[32] | b[33], 0) << "both masks stay clear";
    conmon_corventa_clocking_control_set_subdomain_name(b.data(), "twenty-characters-xx");
    // The 20 characters are cut to 15 and a terminator, which fill bytes 16 to 31. One more byte
    // would run into the mask at byte 32.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&b[16])), "twenty-characte");
}

TEST(CorventaBuilders, OffsetsAreAlignedAndStayUnderTheMaximum)
{
    auto b = body();
    conmon_corventa_message_size_info info{0, 0};
    ASSERT_EQ(init_message_size_info(&info, 45), ZUP_ERR_SUCCESS);
    uint8_t field[2];
    uint8_t* place = nullptr;
    // With 45 bytes used, the block moves up to the next aligned place, 48, and its 24 bytes bring
    // used to 72. The offset 48 is also stored in field, high byte first.
    EXPECT_EQ(offset_allocate(b.data(), &info, 3, 24, field, &place), ZUP_ERR_SUCCESS);
    EXPECT_EQ(place, b.data() + 48);
    EXPECT_EQ(info.used, 72u);
    EXPECT_EQ(field[0] << 8 | field[1], 48);
    conmon_corventa_message_size_info small{70, 0};
    ASSERT_EQ(init_message_size_info(&small, 45), ZUP_ERR_SUCCESS);
    // The same request under a maximum of 70 would end at 72 and is refused. The used count stays
    // at 45, without even the padding, so a smaller block can still be tried.
    EXPECT_EQ(offset_allocate(b.data(), &small, 3, 24, field, &place), ZUP_ERR_NOMEMORY);
    EXPECT_EQ(small.used, 45u);
    // Four bytes are copied, so the terminator sits at 103. A limit of 104 includes it and 103
    // does not, and the failed call also clears the pointer left by the successful one. Offset 0
    // means no string.
    std::memcpy(&b[100], "abc", 4);
    const char* found = nullptr;
    EXPECT_EQ(offset_to_string(b.data(), 104, 100, &found), ZUP_ERR_SUCCESS);
    EXPECT_EQ(offset_to_string(b.data(), 103, 100, &found), ZUP_ERR_TRUNCATED);
    EXPECT_EQ(found, nullptr);
    EXPECT_EQ(offset_to_string(b.data(), 103, 0, &found), ZUP_ERR_NOTFOUND);
}

TEST(CorventaBuilders, InterfaceStatusAndControlSizes)
{
    auto b = body();
    conmon_networks networks{};
    networks.count = 2;
    EXPECT_EQ(conmon_corventa_init_interface_status(b.data(), 1, 0x80, &networks), 124);
    EXPECT_EQ(std::vector<uint8_t>(b.begin() + 68, b.begin() + 76),
              (std::vector<uint8_t>{0, 24, 0, 76, 0, 0x80, 0, 0}));
    // No networks is a valid input. The size drops to 20 and the two interfaces from the call
    // above must be gone, since the buffer is reused. The mode reads 0 although 9 was passed.
    EXPECT_EQ(conmon_corventa_init_interface_status(b.data(), 9, 0, nullptr), 20);
    EXPECT_EQ(conmon_corventa_interface_status_num_interfaces(b.data()), 0);
    EXPECT_EQ(conmon_corventa_interface_status_get_mode(b.data()), 0);
    conmon_corventa_init_interface_control(b.data(), 0);
    EXPECT_EQ(conmon_corventa_interface_control_get_size(b.data()), 16);
    conmon_corventa_interface_control_set_link_local_enabled(b.data(), 2, false);
    conmon_corventa_interface_control_set_dhcp_enabled(b.data(), 3, true);
    EXPECT_EQ(conmon_corventa_interface_control_get_size(b.data()), 44);
    EXPECT_EQ(b[8], 1);
    // The setters were called for interface 2 and then 3, and bytes 16 and 17 hold 3: the last
    // call decides which interface the message is for.
    EXPECT_EQ(b[16] << 8 | b[17], 3);
    EXPECT_EQ(b[36] << 8 | b[37], 0x20);
    EXPECT_EQ(b[18] << 8 | b[19], 0);
}

TEST(CorventaBuilders, UpgradeControlActionsFollowTheSourceFile)
{
    auto b = body();
    conmon_corventa_message_size_info info{};
    ASSERT_EQ(conmon_corventa_init_upgrade_control_v3(b.data(), &info, 0), ZUP_ERR_SUCCESS);
    EXPECT_EQ(info.used, 44u);
    EXPECT_EQ(conmon_corventa_upgrade_control_message_get_actions_valid(b.data()), 3u);
    EXPECT_EQ(conmon_corventa_upgrade_control_message_get_actions(b.data()), 0u);
    const conmon_corventa_upgrade_file_info local{1, 0, 0, 0, "a"};
    ASSERT_EQ(conmon_corventa_upgrade_control_set_source_file(b.data(), &info, &local), ZUP_ERR_SUCCESS);
    EXPECT_EQ(conmon_corventa_upgrade_control_message_get_actions(b.data()), 1u);
    // The fixed part takes 44 of the 80 bytes and leaves 36, while the name needs 38 with its
    // terminator. The failed call must leave the action bits clear, or the message would ask for
    // an upgrade without a file.
    conmon_corventa_message_size_info tight{80, 0};
    ASSERT_EQ(conmon_corventa_init_upgrade_control_v3(b.data(), &tight, 0), ZUP_ERR_SUCCESS);
    const conmon_corventa_upgrade_file_info tftp{2, 69, 0, 0, "a-name-that-does-not-fit-in-the-space"};
    EXPECT_EQ(conmon_corventa_upgrade_control_set_source_file(b.data(), &tight, &tftp), ZUP_ERR_NOMEMORY);
    EXPECT_EQ(conmon_corventa_upgrade_control_message_get_actions(b.data()), 0u);
    EXPECT_EQ(b[11] & 0x08, 0);
    EXPECT_EQ(conmon_corventa_upgrade_control_set_source_file(b.data(), &tight, nullptr), ZUP_ERR_INVALIDPARAMETER);
}

TEST(CorventaBuilders, SmallTablesAndSetters)
{
    auto b = body();
    conmon_corventa_init_srate_control(b.data(), 0);
    conmon_corventa_srate_control_set_rate(b.data(), 0);
    EXPECT_EQ(b[11], 0);
    EXPECT_STREQ(conmon_corventa_upgrade_state_to_string(4), "write");
    // The fallback differs from table to table: an unknown upgrade state gives an empty string, an
    // unknown servo state gives "unknown".
    EXPECT_STREQ(conmon_corventa_upgrade_state_to_string(5), "");
    EXPECT_STREQ(conmon_corventa_upgrade_error_to_string(0x30E), "upgrade already in progress");
    EXPECT_STREQ(conmon_corventa_port_state_string(9), "SLAVE");
    EXPECT_STREQ(conmon_corventa_servo_state_string(7), "unknown");
    EXPECT_STREQ(conmon_corventa_clock_state_string(3), "DISCIPLINED");
}

} // namespace
