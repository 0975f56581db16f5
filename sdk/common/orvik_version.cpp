/*
 * Parses version texts in a strict and a lenient way, both built on readNumber, which moves the
 * caller's cursor only when it succeeds. Both collect the numbers in locals first, so a refused
 * text leaves the caller's version as it was.
 */
#include "common/orvik_version.h"

namespace {

// Reads decimal digits (at least one) no greater than limit; false otherwise.
bool readNumber(const char** text, uint32_t limit, uint32_t* value)
{
    const char* at = *text;
    uint32_t number = 0;
    while (*at >= '0' && *at <= '9') {
        number = number * 10 + static_cast<uint32_t>(*at - '0');
        // Tested after each digit, so number stays at or below limit * 10 + 9 and cannot wrap,
        // however many digits follow.
        if (number > limit)
            return false;
        ++at;
    }
    if (at == *text)
        return false;
    *text = at;
    *value = number;
    return true;
}

} // namespace

int orvik_version_parse_checked(const char* text, orvik_version* version)
{
    if (!text || !version)
        return 0;
    uint32_t major = 0;
    uint32_t minor = 0;
    uint32_t bugfix = 0;
    const char* at = text;
    // The tests run left to right and stop at the first failure, so nothing is read past the final
    // NUL.
    if (!readNumber(&at, 255, &major) || *at++ != '.' || !readNumber(&at, 255, &minor) || *at++ != '.' ||
        !readNumber(&at, 65535, &bugfix) || *at != '\0')
        return 0;
    version->major = static_cast<uint8_t>(major);
    version->minor = static_cast<uint8_t>(minor);
    version->bugfix = static_cast<uint16_t>(bugfix);
    return 1;
}

int orvik_version_parse(const char* text, orvik_version* version)
{
    if (!text || !version)
        return 0;
    uint32_t numbers[3] = {0, 0, 0};
    const uint32_t limits[3] = {255, 255, 65535};
    const char* at = text;
    for (int i = 0; i < 3; ++i) {
        if (i > 0 && *at++ != '.')
            break;
        if (!readNumber(&at, limits[i], &numbers[i]))
            break;
    }
    // A text without a leading digit also leaves 0 here. "4.2-rc1" passes as 4.2.0.
    if (numbers[0] == 0)
        return 0;
    version->major = static_cast<uint8_t>(numbers[0]);
    version->minor = static_cast<uint8_t>(numbers[1]);
    version->bugfix = static_cast<uint16_t>(numbers[2]);
    return 1;
}
