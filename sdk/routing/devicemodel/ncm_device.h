#pragma once
// The component model of one device: the settings that travel as control-and-monitoring messages
// (clock source, preferred-master flag, subdomain; the sample rate). The device-model client
// fills it from status messages and builds controls from it. A clock field counts only while its
// valid bit is set.
#include <cstdint>

enum : uint32_t {
    NCM_CLOCK_VALID_SOURCE = 0x1,
    NCM_CLOCK_VALID_PREFERRED = 0x2,
    NCM_CLOCK_VALID_SUBDOMAIN = 0x4,
};

enum : uint16_t {
    NCM_CLOCK_SOURCE_INTERNAL = 0,
    NCM_CLOCK_SOURCE_BNC = 1,
    NCM_CLOCK_SOURCE_AES = 2,
    NCM_CLOCK_SOURCE_UNKNOWN = 3,
};

#define NCM_CLOCK_NUM_SOURCES 3
#define NCM_FORMATS_MAX_RATES 8

extern const char* const NCM_CLOCK_SOURCE_NAMES[NCM_CLOCK_NUM_SOURCES];

struct ncm_clock {
    uint32_t valid;
    uint16_t source;
    uint32_t preferred;
    uint16_t subdomain;
};

// In mode 1 a new rate waits for a reboot; mode 0 is unknown.
struct ncm_formats {
    uint32_t mode;
    uint32_t num_rates;
    uint32_t rates[NCM_FORMATS_MAX_RATES];
    uint32_t current_rate;
    uint32_t new_rate; // 0: none
};

struct ncm_device {
    ncm_clock* clock;
    ncm_formats* formats;
};

// A zeroed clock and formats; NULL when memory runs out (nothing stays allocated).
ncm_device* ncm_device_new();
void ncm_device_delete(ncm_device* device);
ncm_clock* ncm_device_get_clock(const ncm_device* device);
ncm_formats* ncm_device_get_formats(const ncm_device* device);

// 1 equal, 0 different. Both NULL are equal, one NULL differs.
int ncm_clock_equal_config(const ncm_clock* a, const ncm_clock* b);
// effective 1 compares only the rate in force (mode 1 with a new rate: the new rate); 0 compares
// current and new rates. The rate lists are never compared.
int ncm_formats_equal_config(const ncm_formats* a, const ncm_formats* b, int effective);
int ncm_device_equal_config(const ncm_device* a, const ncm_device* b, int effective);

// 1 when mode 1 holds a new rate that differs from the current one.
int ncm_formats_needs_reboot(const ncm_formats* formats);
int ncm_device_needs_reboot(const ncm_device* device);

// "internal", "bnc", "aes"; NULL for any other value.
const char* ncm_clock_source_to_string(uint16_t source);
// The index of the name equal to text (case-sensitive); NCM_CLOCK_SOURCE_UNKNOWN when none.
uint16_t ncm_clock_source_from_string(const char* text);
