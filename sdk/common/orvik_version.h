#pragma once
// Versions major.minor.bugfix: the text "%u.%u.%u", packed 8.8.16 (major << 24 | minor << 16 |
// bugfix), and read from an 8.8.8.8 word (its lowest byte dropped).
#include <cstdint>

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

inline void orvik_version_from_uint32_8888(orvik_version* version, uint32_t word)
{
    version->major = static_cast<uint8_t>(word >> 24);
    version->minor = static_cast<uint8_t>(word >> 16);
    version->bugfix = static_cast<uint8_t>(word >> 8);
}

// 1 when the whole text is three decimal numbers "major.minor.bugfix" with major and minor at most
// 255 and bugfix at most 65535 (version filled); else 0 (version untouched).
int orvik_version_parse_checked(const char* text, orvik_version* version);
// "major[.minor[.bugfix]]" with whatever follows (missing numbers count as 0): 1 when the major
// number is not 0 (version filled); 0 for NULL, a major of 0, or a number past its width.
int orvik_version_parse(const char* text, orvik_version* version);
