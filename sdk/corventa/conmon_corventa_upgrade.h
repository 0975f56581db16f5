/*
 * Declares the functions that build and read these messages in place, in a byte buffer the caller
 * supplies. For a message with an init function, the sender calls that first, then the setters,
 * then finds the size to send; the setters that add a source file or XMODEM parameters take the
 * size info along from init for this. Readers work on a received body. Those that decode upgrade
 * details into the structs below also take its length and return an error, while the versions
 * readers go by the format version in the body and return a fallback for fields that later formats
 * added.
 */
#pragma once
// Vendor messages with which a host upgrades a device and learns what it is: upgrade status
// (0x70), upgrade control (0x71) and its extended form UPGRADE_CONTROL_V3 (0x75), sample-rate
// status and control (0x80, 0x81), versions status (0x60) and manufacturer versions status (0xC0).
// The Halvard build has no capability1 reader.
#include "common/orvik_version.h"
#include "corventa/conmon_corventa_interface.h"

#include <cstdint>

// Upgrade states and errors.
enum : uint16_t {
    // The numbers do not follow the course of an upgrade: WRITE is 4, above both DONE and FAIL.
    // Test for equality, since a check such as state >= DONE would also take a device that is
    // still writing for a finished one.
    CONMON_CORVENTA_UPGRADE_STATE_NONE = 0,
    CONMON_CORVENTA_UPGRADE_STATE_GET_FILE = 1,
    CONMON_CORVENTA_UPGRADE_STATE_DONE = 2,
    CONMON_CORVENTA_UPGRADE_STATE_FAIL = 3,
    CONMON_CORVENTA_UPGRADE_STATE_WRITE = 4,
};

enum : uint16_t {
    // Zero is not a protocol, so a zeroed file info reads as one without a source file.
    CONMON_CORVENTA_UPGRADE_PROTOCOL_LOCAL = 1,
    CONMON_CORVENTA_UPGRADE_PROTOCOL_TFTP = 2,
};

// Valid bits of the extended upgrade control and actions.
enum : uint32_t {
    // The valid bits and the actions share this enum but not one number space: MANUFACTURER and
    // ACTION_WRITE both equal 2. A word that mixed the two sets could not be told apart again, so
    // keep them in separate variables.
    CONMON_CORVENTA_UPGRADE_CONTROL_MANUFACTURER = 0x02,
    CONMON_CORVENTA_UPGRADE_CONTROL_MODEL = 0x04,
    CONMON_CORVENTA_UPGRADE_CONTROL_SOURCE_FILE = 0x08,
    CONMON_CORVENTA_UPGRADE_CONTROL_XMODEM = 0x10,
    CONMON_CORVENTA_UPGRADE_ACTION_GET = 0x0001,
    CONMON_CORVENTA_UPGRADE_ACTION_WRITE = 0x0002,
};

// Bit 19 of the capability word. A device with a format before 0x0707 can have the interface and
// leave this bit clear, so ask conmon_corventa_versions_status_has_audio_interface or use the
// inferred flags instead of testing the raw word.
#define CONMON_CORVENTA_CAPABILITY_AUDIO_INTERFACE 0x00080000u

struct conmon_corventa_upgrade_file_info {
    uint16_t protocol; // 1 local file, 2 TFTP; 0 absent
    uint16_t port;
    uint32_t address; // IPv4, network order
    uint32_t file_length;
    // The struct holds just the pointer, so copying the struct does not copy the name, and the
    // text must outlive every use of it.
    const char* file_name;
};

struct conmon_corventa_upgrade_status_info {
    uint16_t state;
    uint16_t last_error;
    uint32_t progress_done;
    // Rule out zero before dividing by this to get a percentage.
    uint32_t progress_total;
    // Both ids are held by value, so they stay valid after the message buffer is reused. They are
    // eight raw bytes with no room kept for a terminator: compare them with memcmp, not as
    // strings.
    uint8_t manufacturer_id[8];
    uint8_t model_id[8];
};

// Host order; the wire form is the same layout big-endian.
struct conmon_corventa_upgrade_xmodem_params {
    uint32_t mode; // 1 or 2: one pair, 3: two pairs
    uint32_t parameter;
    // Four 16-bit values bring the struct to 4 + 4 + 8 = 16 bytes without padding. Since the wire
    // form shares the layout, adding or moving a field changes the message. Conversion goes field
    // by field: 32-bit swaps for the two words above, 16-bit swaps for these.
    uint16_t pairs[2][2];
};

// These declarations also give the arrays their linkage. A const array at namespace scope is local
// to its source file in C++ unless an extern declaration comes first, so the file that defines
// them has to include this header.
extern const uint8_t CONMON_CORVENTA_MODEL_ID_QRT6[8];
extern const uint8_t CONMON_CORVENTA_MODEL_ID_SELKIE2[8];
extern const uint8_t CONMON_CORVENTA_MODEL_ID_SELKIE[8];
extern const uint8_t CONMON_CORVENTA_MODEL_ID_PCIE[8];
extern const uint8_t CONMON_CORVENTA_MODEL_ID_KCard[8];
extern const uint8_t CONMON_CORVENTA_MODEL_ID_QLM[8];

// "" for a value not in the table.
const char* conmon_corventa_upgrade_state_to_string(uint16_t state);
const char* conmon_corventa_upgrade_error_to_string(uint16_t error);

// Upgrade status.
void conmon_corventa_init_upgrade_status(uint8_t* body, conmon_corventa_message_size_info* info);
// Pass the size info that was given to init, as it describes this same body. The result must be
// checked before the message is sent.
[[nodiscard]] zup_error_t conmon_corventa_upgrade_status_set_source_file(uint8_t* body,
                                                                         conmon_corventa_message_size_info* info,
                                                                         const conmon_corventa_upgrade_file_info* file);
uint16_t conmon_corventa_upgrade_status_get_status(const uint8_t* body);
[[nodiscard]] zup_error_t conmon_corventa_upgrade_status_get_upgrade_status(const uint8_t* body, uint32_t length,
                                                                            conmon_corventa_upgrade_status_info* out);
[[nodiscard]] zup_error_t conmon_corventa_upgrade_status_get_source_file_info(const uint8_t* body, uint32_t length,
                                                                              conmon_corventa_upgrade_file_info* out);

// Extended upgrade control; the size to send is the size info's bytes used.
[[nodiscard]] zup_error_t conmon_corventa_init_upgrade_control_v3(uint8_t* body,
                                                                  conmon_corventa_message_size_info* info,
                                                                  uint32_t congestion_delay);
[[nodiscard]] zup_error_t
conmon_corventa_upgrade_control_set_source_file(uint8_t* body, conmon_corventa_message_size_info* info,
                                                const conmon_corventa_upgrade_file_info* file);
// Takes a plain byte pointer, whereas the matching getter fills the typed struct, so the compiler
// cannot check the layout of what is passed here.
[[nodiscard]] zup_error_t conmon_corventa_upgrade_control_set_xmodem_params(uint8_t* body,
                                                                            conmon_corventa_message_size_info* info,
                                                                            const uint8_t* params);
// Takes no size info, so it cannot change the number of bytes recorded for sending. The compiler
// does not warn when this result is dropped, unlike those of the setters above.
zup_error_t conmon_corventa_upgrade_control_set_override(uint8_t* body, const uint8_t* manufacturer_id,
                                                         const uint8_t* model_id);
void conmon_corventa_upgrade_control_message_set_actions_enable(uint8_t* body, uint32_t bits, bool enable);
void conmon_corventa_upgrade_control_message_set_actions(uint8_t* body, uint32_t actions);
uint32_t conmon_corventa_upgrade_control_message_get_actions(const uint8_t* body);
uint32_t conmon_corventa_upgrade_control_message_get_actions_valid(const uint8_t* body);
[[nodiscard]] zup_error_t conmon_corventa_upgrade_control_get_source_file_info(const uint8_t* body, uint32_t length,
                                                                               conmon_corventa_upgrade_file_info* out);
[[nodiscard]] zup_error_t conmon_corventa_upgrade_control_get_xmodem_params(const uint8_t* body, uint32_t length,
                                                                            conmon_corventa_upgrade_xmodem_params* out);

// Plain upgrade control (80 bytes); the address is in host order and written big-endian.
void conmon_corventa_init_upgrade_control(uint8_t* body, uint32_t congestion_delay, uint32_t address, uint16_t port,
                                          const char* file_name);
uint16_t conmon_corventa_upgrade_control_get_size(const uint8_t* body);

// Sample rate.
uint8_t* conmon_corventa_init_srate_control(uint8_t* body, uint32_t congestion_delay);
void conmon_corventa_srate_control_set_rate(uint8_t* body, uint32_t rate);
// The control has a fixed size, so its body is not read. The status size does depend on the body,
// so that message must be initialised before its size is asked for.
uint16_t conmon_corventa_srate_control_get_size(const uint8_t* body);
// Returns the number of rates written (those that fit the body buffer).
uint16_t conmon_corventa_init_srate_status(uint8_t* body, uint16_t mode, uint32_t current, uint32_t after_reboot,
                                           uint16_t count, const uint32_t* rates);
uint16_t conmon_corventa_srate_status_get_size(const uint8_t* body);
// This and the readers below expect a sample-rate status. In a control message, offset 12 holds
// the requested rate, so conmon_corventa_srate_get_current would return the request as if it were
// the current rate.
uint16_t conmon_corventa_srate_get_mode(const uint8_t* body);
uint32_t conmon_corventa_srate_get_current(const uint8_t* body);
uint32_t conmon_corventa_srate_get_new(const uint8_t* body);
uint16_t conmon_corventa_srate_get_available_count(const uint8_t* body);
// 0 for a rate beyond the body buffer.
uint32_t conmon_corventa_srate_get_available(const uint8_t* body, uint16_t index);

// Versions status.
uint32_t conmon_corventa_versions_status_get_orvik_software_version(const uint8_t* body);
uint32_t conmon_corventa_versions_status_get_orvik_firmware_version(const uint8_t* body);
// The version output is required; the build may be null when the caller does not want it. A build
// of 0 can also mean that the format is too old to carry one.
void conmon_corventa_versions_status_get_orvik_software_version_build(const uint8_t* body, orvik_version* version,
                                                                      uint32_t* build);
void conmon_corventa_versions_status_get_orvik_firmware_version_build(const uint8_t* body, orvik_version* version,
                                                                      uint32_t* build);
uint32_t conmon_corventa_versions_status_get_orvik_api_version(const uint8_t* body);
// No error is reported for an old format. A result of 0 covers both a field that is zero and one
// the format lacks, and the same holds for most of the readers below.
uint32_t conmon_corventa_versions_status_get_uboot_version(const uint8_t* body);
uint16_t conmon_corventa_versions_status_get_upgrade_version(const uint8_t* body);
const uint8_t* conmon_corventa_versions_status_get_orvik_model_id(const uint8_t* body);
// Null when the format predates the name, so check before printing or comparing.
const char* conmon_corventa_versions_status_get_orvik_model_name(const uint8_t* body);
void conmon_corventa_versions_status_set_orvik_model_name(uint8_t* body, const char* name);
uint32_t conmon_corventa_versions_status_get_capability_flags(const uint8_t* body);
int conmon_corventa_versions_status_has_audio_interface(const uint8_t* body);
uint32_t conmon_corventa_versions_status_infer_all_capability_flags(const uint8_t* body);
uint32_t conmon_corventa_versions_status_get_readonly_capability_flags(const uint8_t* body);
uint32_t conmon_corventa_versions_status_get_preferred_link_speed(const uint8_t* body);
uint32_t conmon_corventa_versions_status_get_device_status(const uint8_t* body);
// The fallback for formats before 0x0707 is 1, not 0, so a nonzero result does not prove that the
// device sent the field.
uint32_t conmon_corventa_versions_status_get_clock_protocols(const uint8_t* body);
uint32_t conmon_corventa_versions_status_get_sprat_monitoring_flags(const uint8_t* body);
#if ZUP_REFLASHER_BUILD
// An undefined macro counts as 0 in #if, so this declaration is absent unless the build sets it.
// Callers need the same guard.
uint32_t conmon_corventa_versions_status_get_capability1_flags(const uint8_t* body);
#endif

// Manufacturer versions status (344 bytes).
const uint8_t* conmon_corventa_manf_versions_status_get_manufacturer(const uint8_t* body);
const uint8_t* conmon_corventa_manf_versions_status_get_model_id(const uint8_t* body);
const uint8_t* conmon_corventa_manf_versions_status_get_serial_id(const uint8_t* body);
// The three text getters can return null, each for a format older than its field: the two names
// need 0x0701, the model version string 0x0712.
const char* conmon_corventa_manf_versions_status_get_manufacturer_name(const uint8_t* body);
const char* conmon_corventa_manf_versions_status_get_model_name(const uint8_t* body);
const char* conmon_corventa_manf_versions_status_get_model_version_string(const uint8_t* body);
uint32_t conmon_corventa_manf_versions_status_get_software_version(const uint8_t* body);
uint32_t conmon_corventa_manf_versions_status_get_firmware_version(const uint8_t* body);
void conmon_corventa_manf_versions_status_get_software_version_build(const uint8_t* body, orvik_version* version,
                                                                     uint32_t* build);
void conmon_corventa_manf_versions_status_get_firmware_version_build(const uint8_t* body, orvik_version* version,
                                                                     uint32_t* build);
uint32_t conmon_corventa_manf_versions_status_get_model_version(const uint8_t* body);
uint32_t conmon_corventa_manf_versions_status_get_capabilities(const uint8_t* body);
// Must come before every setter, because it clears all 344 bytes and would wipe whatever had been
// set.
void conmon_corventa_manf_versions_status_init(uint8_t* body);
void conmon_corventa_manf_versions_status_set_manufacturer(uint8_t* body, const uint8_t* id);
void conmon_corventa_manf_versions_status_set_model_id(uint8_t* body, const uint8_t* id);
void conmon_corventa_manf_versions_status_set_serial_id(uint8_t* body, const uint8_t* id);
void conmon_corventa_manf_versions_status_set_manufacturer_name(uint8_t* body, const char* name);
void conmon_corventa_manf_versions_status_set_model_name(uint8_t* body, const char* name);
void conmon_corventa_manf_versions_status_set_model_version_string(uint8_t* body, const char* text);
void conmon_corventa_manf_versions_status_set_software_version(uint8_t* body, uint32_t packed);
void conmon_corventa_manf_versions_status_set_firmware_version(uint8_t* body, uint32_t packed);
void conmon_corventa_manf_versions_status_set_software_version_build(uint8_t* body, const orvik_version* version,
                                                                     const uint32_t* build);
void conmon_corventa_manf_versions_status_set_firmware_version_build(uint8_t* body, const orvik_version* version,
                                                                     const uint32_t* build);
void conmon_corventa_manf_versions_status_set_model_version(uint8_t* body, uint32_t value);
void conmon_corventa_manf_versions_status_set_capabilities(uint8_t* body, uint32_t value);
uint16_t conmon_corventa_manf_versions_status_get_size(const uint8_t* body);
