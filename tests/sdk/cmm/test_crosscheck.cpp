// The SDK's conmon manager codecs against the python3 codec under tests/peers/cmm, written from the
// record tables: both write the same bytes for every record, configs at versions 0x1000 and
// 0x1001, and each reads back what the other wrote.
#include "CmmJson.h"
#include "CmmSamples.h"
#include "TestPaths.h"
#include "TestProcess.h"

#include <gtest/gtest.h>

#include <functional>
#include <sstream>
#include <vector>

namespace {

using cmmsamples::interface;
using cmmsamples::process;

// One row of the comparison. The json goes to the python codec and write fills a message with the
// same record; read later renders the codec's bytes. The functions run after cases() has returned,
// so they must not refer to its locals.
struct Case {
    std::string name;
    std::string kind;
    uint16_t version;
    std::string json;                                      // the record as the codec takes it
    std::function<zup_error_t(ngcp2_message*)> write;      // the SDK's writer
    std::function<std::string(const ngcp2_message*)> read; // the SDK's reader, rendered
};

// Gives two lowercase digits per body byte, so 10 becomes 0a. The result is compared as text with
// the codec's line, so case and leading zeros count.
std::string hex(const ngcp2_message& message)
{
    std::string out;
    const uint8_t* body = ngcp2_message_get_const_body(&message);
    for (uint16_t i = 0; i < ngcp2_message_get_body_size(&message); ++i) {
        char pair[3];
        std::snprintf(pair, sizeof pair, "%02x", body[i]);
        out += pair;
    }
    return out;
}

// The reverse of hex: it turns digit pairs into bytes, and a single digit left at the end is
// ignored. The decoded bytes have to fit in a message body.
ngcp2_message fromHex(const std::string& text)
{
    ngcp2_message message = cmmsamples::emptyMessage();
    std::vector<uint8_t> bytes;
    for (size_t i = 0; i + 1 < text.size(); i += 2)
        bytes.push_back(static_cast<uint8_t>(std::stoi(text.substr(i, 2), nullptr, 16)));
    std::memcpy(ngcp2_message_get_body(&message), bytes.data(), bytes.size());
    // Copying into the body does not change the size in the head. Without this step the readers
    // would take the message as empty.
    ngcp2_message_inc_size(&message, static_cast<uint16_t>(bytes.size()));
    return message;
}

// Serves the readers that take no offset: state, info and options. A failed read becomes text
// instead of a test failure here, so it shows up as a mismatch against the codec's line.
template <typename Record>
std::string readRendered(const ngcp2_message* message, zup_error_t (*read)(const ngcp2_message*, Record*))
{
    Record record;
    zup_error_t error = read(message, &record);
    return error ? "error " + std::string(zup_error_get_name(error)) : cmmjson::json(record);
}

std::string readConfig(const ngcp2_message* message)
{
    cmm_config config;
    zup_error_t error = cmmp_read_config(message, 0, &config);
    return error ? "error" : cmmjson::json(&config);
}

std::string readSystemConfig(const ngcp2_message* message)
{
    cmm_config config;
    // The reader needs a config to fill, so one is lent here. The rendering is finished before
    // that config goes out of scope.
    cmm_system_config system{0, &config, 0};
    zup_error_t error = cmmp_read_system_config(message, 0, &system);
    return error ? "error" : cmmjson::json(system);
}

// Serves the interface and process readers, which take an offset. It is 0 because the writers put
// these records first in an empty message.
template <typename Record>
std::string readAt0(const ngcp2_message* message, zup_error_t (*read)(const ngcp2_message*, uint16_t, Record*))
{
    Record record;
    zup_error_t error = read(message, 0, &record);
    return error ? "error" : cmmjson::json(record);
}

// Builds the rows for both directions. The lambdas capture their records by value, since the loop
// variables are gone when the test calls them.
std::vector<Case> cases()
{
    std::vector<Case> all;
    // The names cover plain ASCII, a character outside ASCII, an empty name and the longest one of
    // 63 characters.
    const cmm_interface ifaces[] = {interface(L"eth0", 1), interface(L"en\u00e9-2", 2), interface(L"", 0),
                                    interface(std::wstring(63, L'w').c_str(), 0xff)};
    for (const cmm_interface& one : ifaces) {
        all.push_back({"interface " + cmmjson::json(one), "interface", 0x1001, cmmjson::json(one),
                       [one](ngcp2_message* m) { return cmmp_write_interface(m, &one, nullptr); },
                       [](const ngcp2_message* m) { return readAt0(m, cmmp_read_interface); }});
    }
    // The ids cover 0, the largest 32-bit value and 65536, which is 0x10000: its low 16 bits are
    // zero, so an id cut to 16 bits would read as 0.
    const cmm_process processes[] = {process("conmon_cmm", 1, 0), process("", 0, 1), process("halvard", 0xFFFFFFFF, 1),
                                     process("x", 65536, 0)};
    for (const cmm_process& one : processes) {
        all.push_back({"process " + cmmjson::json(one), "process", 0x1001, cmmjson::json(one),
                       [one](ngcp2_message* m) { return cmmp_write_process(m, &one, nullptr); },
                       [](const ngcp2_message* m) { return readAt0(m, cmmp_read_process); }});
    }
    const cmm_info infos[] = {{{1, 0, 0}, 1}, {{255, 7, 65535}, 2}};
    for (const cmm_info& one : infos) {
        all.push_back({"info " + cmmjson::json(one), "info", 0x1001, cmmjson::json(one),
                       [one](ngcp2_message* m) { return cmmp_write_info(m, &one); },
                       [](const ngcp2_message* m) { return readRendered(m, cmmp_read_info); }});
    }
    // The counts run from an empty list to the 16 interfaces an options record keeps.
    for (int count : {0, 1, 3, 16}) {
        const cmm_options one = cmmsamples::options(count);
        all.push_back({"options of " + std::to_string(count), "options", 0x1001, cmmjson::json(one),
                       [one](ngcp2_message* m) { return cmmp_write_options(m, &one); },
                       [](const ngcp2_message* m) { return readRendered(m, cmmp_read_options); }});
    }
    // Configs, and the states that contain them, are compared at both versions because 0x1000
    // carries the primary interface alone.
    for (uint16_t version : {0x1000, 0x1001}) {
        for (uint16_t count : {0, 1, 2}) {
            cmm_config config{};
            config.count = count;
            config.interfaces[0] = ifaces[0];
            config.interfaces[1] = count == 2 ? ifaces[1] : k_cmm_interface_zero;
            all.push_back(
                {"config of " + std::to_string(count) + " at " + std::to_string(version), "config", version,
                 cmmjson::json(&config),
                 [config, version](ngcp2_message* m) { return cmmp_write_config(m, &config, nullptr, version); },
                 readConfig});
        }
        // This config counts two interfaces but leaves the second zero, so both writers have to
        // treat an unconfigured secondary alike.
        cmm_config nullSecond{};
        nullSecond.count = 2;
        nullSecond.interfaces[0] = ifaces[3];
        for (uint16_t status : {0, 1, 2, 3}) {
            cmm_state state{};
            state.system_status = status;
            std::strcpy(state.orvik_device_name, status ? "stagebox" : "");
            state.current_config = nullSecond;
            // The pending config is filled at each status, Ready included, so both writers have to
            // agree on when to leave it out.
            state.pending_config.count = 1;
            state.pending_config.interfaces[0] = ifaces[1];
            // The status doubles as the process count, giving lists of 0 to 3 entries; the highest
            // index used is 2, within the four processes above.
            state.num_processes = static_cast<uint16_t>(status);
            for (uint16_t i = 0; i < status; ++i)
                state.processes[i] = processes[i];
            all.push_back({"state " + std::to_string(status) + " at " + std::to_string(version), "state", version,
                           cmmjson::json(state),
                           [state, version](ngcp2_message* m) { return cmmp_write_state(m, &state, version); },
                           [](const ngcp2_message* m) { return readRendered(m, cmmp_read_state); }});
        }
    }
    // These are static because a cmm_system_config holds a pointer. Capturing it by value copies
    // the pointer, and a local array would be gone by the time the writers run. The second config
    // stays zeroed and serves as the empty one.
    static cmm_config sysConfigs[2];
    sysConfigs[0].count = 2;
    sysConfigs[0].interfaces[0] = ifaces[0];
    sysConfigs[0].interfaces[1] = ifaces[1];
    // The first row has a config attached but no bit for it. The lock is 0 in the rows without the
    // lock bit, which matches the 0 that readSystemConfig starts with.
    const cmm_system_config systems[] = {
        {0, &sysConfigs[0], 0},
        {CMM_SYSTEM_CONFIG_VALID_CONFIG, &sysConfigs[0], 0},
        {CMM_SYSTEM_CONFIG_VALID_LOCK, &sysConfigs[1], 1},
        {CMM_SYSTEM_CONFIG_VALID_CONFIG | CMM_SYSTEM_CONFIG_VALID_LOCK, &sysConfigs[1], 0}};
    for (const cmm_system_config& one : systems) {
        // The record as it reads back: the lock and config only with their bits.
        std::string text = "{\"config\":" +
                           std::string(one.valid & CMM_SYSTEM_CONFIG_VALID_CONFIG ? cmmjson::json(one.config) : "[]") +
                           ",\"lock\":" + std::to_string(one.lock) + ",\"valid\":" + std::to_string(one.valid) + "}";
        all.push_back({"sysconfig " + text, "sysconfig", 0x1001, text,
                       [one](ngcp2_message* m) { return cmmp_write_system_config(m, &one, nullptr); },
                       readSystemConfig});
    }
    return all;
}

// Runs the codec once for a whole batch, with one request per line in and one answer per line out.
// The exit code is checked with EXPECT because ASSERT cannot be used in a function that returns a
// value.
std::vector<std::string> runCodec(const std::string& input)
{
    const auto result = testsupport::runProcess(
        {testsupport::python3(), testsupport::sourcePath("tests/peers/cmm/cmm_codec.py")}, input);
    EXPECT_EQ(result.exitCode, 0) << result.err;
    std::vector<std::string> lines;
    std::istringstream stream(result.out);
    for (std::string line; std::getline(stream, line);)
        lines.push_back(line);
    return lines;
}

TEST(CmmCrosscheck, BothWriteTheSameBytesAndReadWhatTheOtherWrote)
{
    const std::vector<Case> all = cases();
    std::string writes;
    std::vector<std::string> sdkHex;
    for (const Case& c : all) {
        // The version is sent in decimal, so 0x1001 goes out as 4097.
        writes += "write " + c.kind + " " + std::to_string(c.version) + " " + c.json + "\n";
        ngcp2_message message = cmmsamples::emptyMessage();
        EXPECT_EQ(c.write(&message), 0) << c.name;
        // The hex is stored even if the write failed, which keeps the index of sdkHex in step with
        // the rows.
        sdkHex.push_back(hex(message));
    }
    const std::vector<std::string> codecHex = runCodec(writes);
    // This has to stop the test on a mismatch, because the loops below index the answers by row.
    ASSERT_EQ(codecHex.size(), all.size());
    std::string reads;
    for (size_t i = 0; i < all.size(); ++i) {
        SCOPED_TRACE(all[i].name);
        EXPECT_EQ(sdkHex[i], codecHex[i]);
        // The codec is given the SDK's bytes here, and further down the SDK reads the codec's. A
        // read request names no version, so the bytes alone have to suffice.
        reads += "read " + all[i].kind + " " + sdkHex[i] + "\n";
    }
    const std::vector<std::string> codecRead = runCodec(reads);
    ASSERT_EQ(codecRead.size(), all.size());
    for (size_t i = 0; i < all.size(); ++i) {
        SCOPED_TRACE(all[i].name);
        const ngcp2_message fromCodec = fromHex(codecHex[i]);
        // The two readers are compared with each other and not with the row's json: a config of
        // two interfaces written at 0x1000 reads back with one.
        EXPECT_EQ(all[i].read(&fromCodec), codecRead[i]);
    }
}

} // namespace
