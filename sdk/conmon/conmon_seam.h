#pragma once
// Stand-ins for the shared identifier, version and name records and for the log object, which
// the SDK's common and environment folders define. Same names and shapes as theirs, so the
// conmon code reads the same either way; this header and conmon_seam.cpp go once those folders
// are part of the build.
#include <cstdint>

struct orvik_id64 {
    uint8_t data[8];
};

struct orvik_instance_id {
    orvik_id64 device_id;
    uint16_t process_id;
};

struct orvik_version {
    uint8_t major;
    uint8_t minor;
    uint16_t bugfix;
};

inline uint32_t orvik_version_to_uint32_8_8_16(const orvik_version* version)
{
    return static_cast<uint32_t>(version->major) << 24 | static_cast<uint32_t>(version->minor) << 16 | version->bugfix;
}

inline void orvik_version_from_uint32_8_8_16(orvik_version* version, uint32_t packed)
{
    if (!version)
        return;
    version->major = static_cast<uint8_t>(packed >> 24);
    version->minor = static_cast<uint8_t>(packed >> 16);
    version->bugfix = static_cast<uint16_t>(packed);
}

// Names compare without regard to ASCII letter case; the same pointer is equal to itself.
int conmon_seam_name_equals(const char* a, const char* b);
#define orvik_name_equals conmon_seam_name_equals

// The log: each formatted line goes to the owner's function.
struct zup_log_t {
    void (*line)(void* context, int level, const char* text);
    void* context;
};

void conmon_seam_log(zup_log_t* log, int level, const char* format, ...) __attribute__((format(printf, 3, 4)));
#define zup_log conmon_seam_log
