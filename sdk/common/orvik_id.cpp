/*
 * Converts 8-byte identifiers to and from text and compares them. Both DNS-SD writers drop
 * trailing zero bytes and share hexForm; both readers check their arguments, settle a length and
 * hand over to parseForm, which zeroes the identifier first and so restores the dropped bytes. A
 * leading '_' is what tells the hex form from the plain one, on both sides. Writers fill the
 * caller's buffer, which must have the size the header defines for that form.
 */
#include "common/orvik_id.h"

#include <cstdio>
#include <cstring>

const orvik_id64 k_orvik_id64_zero = {};

namespace {

constexpr size_t kIdSize = sizeof(orvik_id64::data);
constexpr size_t kDefaultPrefixMaximum = ORVIK_ID64_DNSSD_TEXT_SIZE;

int hexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// The number of bytes left when trailing zero bytes are dropped.
size_t significantBytes(const orvik_id64* id)
{
    size_t length = kIdSize;
    while (length > 0 && id->data[length - 1] == 0)
        --length;
    return length;
}

// Writes at most '_', 16 digits and the terminator, 18 bytes. A length of 0 gives "_00" because
// parseForm refuses a '_' with no digits after it.
char* hexForm(const uint8_t* bytes, size_t length, char* buffer)
{
    char* at = buffer;
    *at++ = '_';
    if (length == 0) {
        *at++ = '0';
        *at++ = '0';
    }
    for (size_t i = 0; i < length; ++i) {
        *at++ = zup_nibble_to_hex(bytes[i] >> 4);
        *at++ = zup_nibble_to_hex(bytes[i] & 0x0F);
    }
    *at = '\0';
    return buffer;
}

// Parses exactly `length` characters of text.
int parseForm(orvik_id64* id, const char* text, size_t length, bool keepFirst8)
{
    *id = k_orvik_id64_zero;
    if (length == 0)
        return 0;
    if (text[0] != '_') {
        if (length > kIdSize && !keepFirst8)
            return 0;
        std::memcpy(id->data, text, length < kIdSize ? length : kIdSize);
        return 1;
    }
    // "_001dc1" has 6 digits and gives the bytes 00 1d c1, the rest staying zero. An odd digit
    // count is refused even when only the first 8 bytes are kept.
    const size_t digits = length - 1;
    if (digits == 0 || digits % 2 != 0 || (digits / 2 > kIdSize && !keepFirst8))
        return 0;
    // Pairs past the eighth byte are not stored but are still checked, so a bad digit there fails
    // the whole text.
    for (size_t i = 0; i < digits / 2; ++i) {
        const int high = hexValue(text[1 + 2 * i]);
        const int low = hexValue(text[2 + 2 * i]);
        if (high < 0 || low < 0)
            return 0;
        if (i < kIdSize)
            id->data[i] = static_cast<uint8_t>(high << 4 | low);
    }
    return 1;
}

} // namespace

int is_dnssd_text(int c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
}

char zup_nibble_to_hex(unsigned value)
{
    return "0123456789abcdef"[value & 0x0F];
}

int orvik_id64_equals(const orvik_id64* a, const orvik_id64* b)
{
    return std::memcmp(a->data, b->data, kIdSize) == 0 ? 1 : 0;
}

int orvik_id64_is_zero(const orvik_id64* id)
{
    return orvik_id64_equals(id, &k_orvik_id64_zero);
}

char* orvik_device_id_to_string(const orvik_id64* id, char* buffer)
{
    const uint8_t* d = id->data;
    std::snprintf(buffer, ORVIK_DEVICE_ID_STRING_SIZE, "%02x%02x%02x%02x%02x%02x%02x%02x", d[0], d[1], d[2], d[3], d[4],
                  d[5], d[6], d[7]);
    return buffer;
}

char* orvik_instance_id_to_string(const orvik_instance_id* id, char* buffer)
{
    const uint8_t* d = id->device_id.data;
    // 16 digits, ':', up to 5 digits for 65535 and the terminator make exactly 23 bytes.
    std::snprintf(buffer, ORVIK_INSTANCE_ID_STRING_SIZE, "%02x%02x%02x%02x%02x%02x%02x%02x:%d", d[0], d[1], d[2], d[3],
                  d[4], d[5], d[6], d[7], id->process_id);
    return buffer;
}

char* orvik_id64_to_dnssd_text(const orvik_id64* id, char* buffer)
{
    const size_t length = significantBytes(id);
    // An identifier whose first byte is '_' must go out as hex, or parseForm would read its text
    // as hex digits. A zero byte between text characters also forces hex, as it is no text
    // character.
    bool plain = length > 0 && id->data[0] != '_';
    for (size_t i = 0; plain && i < length; ++i)
        plain = is_dnssd_text(id->data[i]) != 0;
    if (!plain)
        return hexForm(id->data, length, buffer);
    std::memcpy(buffer, id->data, length);
    buffer[length] = '\0';
    return buffer;
}

char* orvik_id64_to_dnssd_hex(const orvik_id64* id, char* buffer)
{
    return hexForm(id->data, significantBytes(id), buffer);
}

int orvik_id64_from_dnssd_text(orvik_id64* id, const char* text)
{
    if (!id || !text || !*text)
        return 0;
    return parseForm(id, text, std::strlen(text), false);
}

int orvik_id64_from_dnssd_text_prefix(orvik_id64* id, const char* text, size_t maximum, unsigned flags)
{
    if (!id || !text || !*text)
        return 0;
    // The longest valid form has 17 characters, so the default of 18 must also allow a shorter
    // text. A hex text cut at 18 has 17 digits and is refused as odd.
    if (maximum == 0) {
        maximum = kDefaultPrefixMaximum;
        flags |= ORVIK_ID64_PREFIX_SHORTER;
    }
    const size_t length = strnlen(text, maximum);
    if (length < maximum && !(flags & ORVIK_ID64_PREFIX_SHORTER))
        return 0;
    return parseForm(id, text, length, (flags & ORVIK_ID64_PREFIX_KEEP_FIRST_8) != 0);
}
