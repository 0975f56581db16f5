#pragma once
// Routing results and names: the routing client's own results beside the SDK's error codes, the
// mapping of a response's ngcp status onto them, the names of properties, states, components and
// change indices for the logs, and small conversions between crcp data and the SDK's records.
#include "common/orvik_formats.h"
#include "platform/zup_error.h"
#include "routing/libs/lib_crcp/crcp_channel_format.h"

#include <cstdint>

enum : zup_error_t {
    NR_RESULT_INVALID_HANDLE = 0x100,
    NR_RESULT_NO_MORE_HANDLES = 0x101,
    NR_RESULT_CAPABILITIES_CHANGED = 0x140,
    NR_RESULT_LABEL_IS_OWN_CANONICAL_NAME = 0x150,
    NR_RESULT_LABEL_IS_OTHER_CANONICAL_NAME = 0x151,
    NR_RESULT_LABEL_EXISTS_ON_OTHER_CHANNEL = 0x152,
    NR_RESULT_LABEL_DOES_NOT_EXIST = 0x153,
};

struct nr_result_string {
    zup_error_t code;
    const char* text;
};

// Ended by an entry with a NULL text.
extern const nr_result_string NR_RESULT_STRINGS[];
extern const char* const NR_DEVICE_PROPERTY_NAMES[12];

// text holds ZUP_ERROR_MESSAGE_SIZE bytes; the routing result's text, else zup_error_message.
char* nr_error_message(zup_error_t code, char* text);
// SUCCESS for 0x0001 and warnings; the SDK code or routing result of an error status.
zup_error_t ngcp_status_to_zup_error(uint16_t status);

const char* nr_device_property_to_string(unsigned index);
const char* nr_device_state_to_string(unsigned state);
const char* nr_device_component_to_string(unsigned component);
const char* nr_device_change_index_to_string(unsigned index);

// Fills the set from the format (footer fields 0 in the short form), then adds the listed
// encodings in order; the number of listed encodings.
unsigned nr_read_crcp_channel_formats(const crcp_channel_format* format, orvik_formats* formats);
// INVALIDSTATE when the set has no native encoding; else the short format {rate, native}.
[[nodiscard]] zup_error_t nr_get_preferred_format(const orvik_formats* formats, crcp_channel_format* format);
// 1 when the range is usable after clamping to limit (start 0: the single id end), else 0.
int nr_check_crcp_range(uint16_t* start, uint16_t* end, uint16_t limit);
// Whether the file at a local routing service's unix path may be trusted: anyone may create
// "/tmp/crcp" first. SUCCESS for a socket owned by root or by this process's user, and when
// nothing is there (a send then fails on its own); ACCES for another owner; NOTSOCK for anything
// but a socket (a link included: it is not followed).
[[nodiscard]] zup_error_t nr_check_local_service_path(const char* path);
