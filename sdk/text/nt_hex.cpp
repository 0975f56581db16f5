/*
 * Converts between bytes and hex text, and builds the EUI-48 and EUI-64 text forms on top of that.
 * The parsers return how many bytes they completed, and the address parsers turn a wrong count
 * into an error. They differ in what they tolerate: nt_hex_to_bytes fills up short text with
 * zeros, the skipping ones pass over other characters, and the separator ones demand an exact
 * layout. Output is lower case and terminated, in a buffer the caller must make large enough.
 */
#include "text/nt_hex.h"

#include <cctype>
#include <cstring>

namespace {

using SkipTest = bool (*)(char c);

bool isWhite(char c)
{
    // isspace is undefined for negative values other than EOF, hence the cast.
    return std::isspace(static_cast<unsigned char>(c)) != 0;
}

// The terminator is not accepted, otherwise the skip loops would run past the end of the text.
bool isNotDigit(char c)
{
    return c != '\0' && nt_hexchar_to_value(static_cast<unsigned char>(c)) < 0;
}

// Reads digit pairs, skipping the characters `skip` accepts before each digit.
size_t readSkipping(const char* text, uint8_t* bytes, size_t n, SkipTest skip)
{
    size_t count = 0;
    const char* at = text;
    while (count < n) {
        while (skip(*at))
            ++at;
        const int high = nt_hexchar_to_value(static_cast<unsigned char>(*at));
        if (high < 0)
            return count;
        ++at;
        while (skip(*at))
            ++at;
        // A last single digit is stored as the high half but not counted: "abc" writes AB and C0
        // and returns 1.
        if (*at == '\0') {
            bytes[count] = static_cast<uint8_t>(high << 4);
            return count;
        }
        const int low = nt_hexchar_to_value(static_cast<unsigned char>(*at));
        if (low < 0)
            return count;
        ++at;
        bytes[count++] = static_cast<uint8_t>((high << 4) | low);
    }
    return count;
}

} // namespace

int nt_hexchar_to_value(int c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

char nt_value_to_hexchar(int value)
{
    // The mask lets callers pass a whole byte to get its low digit.
    return "0123456789abcdef"[value & 0xF];
}

// Text that ends early counts as complete: "abc" with n = 4 gives AB C0 00 00 and returns 4. A
// character that is no hex digit returns the index of its byte, and the bytes from there on are
// not written.
size_t nt_hex_to_bytes(const char* text, uint8_t* bytes, size_t n)
{
    for (size_t i = 0; i < n; ++i) {
        const char first = text[2 * i];
        if (first == '\0') {
            std::memset(bytes + i, 0, n - i);
            return n;
        }
        const int high = nt_hexchar_to_value(static_cast<unsigned char>(first));
        if (high < 0)
            return i;
        const char second = text[2 * i + 1];
        if (second == '\0') {
            bytes[i] = static_cast<uint8_t>(high << 4);
            std::memset(bytes + i + 1, 0, n - i - 1);
            return n;
        }
        const int low = nt_hexchar_to_value(static_cast<unsigned char>(second));
        if (low < 0)
            return i;
        bytes[i] = static_cast<uint8_t>((high << 4) | low);
    }
    return n;
}

size_t nt_hex_to_bytes_ws(const char* text, uint8_t* bytes, size_t n)
{
    return readSkipping(text, bytes, n, isWhite);
}

size_t nt_hex_to_bytes_padded(const char* text, uint8_t* bytes, size_t n)
{
    return readSkipping(text, bytes, n, isNotDigit);
}

size_t nt_hex_to_bytes_with_separator(const char* text, uint8_t* bytes, size_t n, char separator)
{
    return nt_hex_to_bytes_with_periodic_separator(text, bytes, n, separator, 1);
}

// A separator is required after every period bytes except at the end; period 0 means none. Short
// text is not filled up, unlike in nt_hex_to_bytes.
size_t nt_hex_to_bytes_with_periodic_separator(const char* text, uint8_t* bytes, size_t n, char separator,
                                               size_t period)
{
    size_t count = 0;
    const char* at = text;
    while (count < n) {
        const int high = nt_hexchar_to_value(static_cast<unsigned char>(at[0]));
        if (high < 0)
            return count;
        // Read only once at[0] is known to be a digit, so a terminator there is never passed.
        const int low = nt_hexchar_to_value(static_cast<unsigned char>(at[1]));
        if (low < 0)
            return count;
        at += 2;
        bytes[count++] = static_cast<uint8_t>((high << 4) | low);
        // Leaves before the separator test, so the last byte needs none and whatever follows it is
        // ignored.
        if (count == n)
            return n;
        if (period > 0 && count % period == 0) {
            if (*at != separator)
                return count;
            ++at;
        }
    }
    return count;
}

// text needs 2 * n + 1 bytes; the result is the number of bytes converted, not of characters.
size_t nt_bytes_to_hex(const uint8_t* bytes, size_t n, char* text)
{
    for (size_t i = 0; i < n; ++i) {
        text[2 * i] = nt_value_to_hexchar(bytes[i] >> 4);
        text[2 * i + 1] = nt_value_to_hexchar(bytes[i]);
    }
    text[2 * n] = '\0';
    return n;
}

size_t nt_bytes_to_hex_padded(const uint8_t* bytes, size_t n, char* text, const char* separator, size_t period)
{
    const size_t separator_length = separator ? std::strlen(separator) : 0;
    char* at = text;
    for (size_t i = 0; i < n; ++i) {
        *at++ = nt_value_to_hexchar(bytes[i] >> 4);
        *at++ = nt_value_to_hexchar(bytes[i]);
        // No separator follows the last byte: 8 bytes with period 2 and ":" give
        // "0011:2233:4455:6677", 20 bytes with the terminator.
        if (period > 0 && (i + 1) % period == 0 && i + 1 < n) {
            std::memcpy(at, separator, separator_length);
            at += separator_length;
        }
    }
    *at = '\0';
    return n;
}

size_t nt_bytes_to_hex_padded_char(const uint8_t* bytes, size_t n, char* text, char separator, size_t period)
{
    const char separator_text[2] = {separator, '\0'};
    return nt_bytes_to_hex_padded(bytes, n, text, separator_text, period);
}

char* nt_eui64_to_str(const uint8_t* eui, char* text)
{
    nt_bytes_to_hex(eui, 8, text);
    return text;
}

char* nt_eui64_to_formatted_str(const uint8_t* eui, char* text)
{
    nt_bytes_to_hex_padded_char(eui, 8, text, ':', 2);
    return text;
}

// Because short text is filled with zeros, only a character that is no hex digit gives TRUNCATED.
zup_error_t nt_eui64_from_str(uint8_t* eui, const char* text)
{
    return nt_hex_to_bytes(text, eui, 8) == 8 ? ZUP_ERR_SUCCESS : ZUP_ERR_TRUNCATED;
}

zup_error_t nt_eui64_from_formatted_str(uint8_t* eui, const char* text)
{
    return nt_hex_to_bytes_with_periodic_separator(text, eui, 8, ':', 2) == 8 ? ZUP_ERR_SUCCESS : ZUP_ERR_INVALIDDATA;
}

// Puts FF FE between the two halves of the MAC and leaves the universal/local bit as it is, unlike
// the IPv6 interface identifier. The buffers must not overlap, since eui[3] is written before
// mac[3] is read.
uint8_t* nt_eui64_from_eui48(uint8_t* eui, const uint8_t* mac)
{
    eui[0] = mac[0];
    eui[1] = mac[1];
    eui[2] = mac[2];
    eui[3] = 0xFF;
    eui[4] = 0xFE;
    eui[5] = mac[3];
    eui[6] = mac[4];
    eui[7] = mac[5];
    return eui;
}

char* nt_eui48_to_str(const uint8_t* mac, char* text)
{
    nt_bytes_to_hex(mac, 6, text);
    return text;
}

char* nt_eui48_to_formatted_str(const uint8_t* mac, char* text)
{
    nt_bytes_to_hex_padded_char(mac, 6, text, ':', 1);
    return text;
}

zup_error_t nt_eui48_from_str(uint8_t* mac, const char* text)
{
    return nt_hex_to_bytes(text, mac, 6) == 6 ? ZUP_ERR_SUCCESS : ZUP_ERR_TRUNCATED;
}

zup_error_t nt_eui48_from_formatted_str(uint8_t* mac, const char* text)
{
    return nt_hex_to_bytes_with_separator(text, mac, 6, ':') == 6 ? ZUP_ERR_SUCCESS : ZUP_ERR_INVALIDDATA;
}

// mac is filled in every case; the result is 1 only when the middle bytes are FF FE, that is when
// the EUI-64 has the form nt_eui64_from_eui48 makes. The buffers must not overlap, as eui[3] and
// eui[4] are tested after mac is written.
int nt_eui48_from_eui64(uint8_t* mac, const uint8_t* eui)
{
    mac[0] = eui[0];
    mac[1] = eui[1];
    mac[2] = eui[2];
    mac[3] = eui[5];
    mac[4] = eui[6];
    mac[5] = eui[7];
    return eui[3] == 0xFF && eui[4] == 0xFE;
}
