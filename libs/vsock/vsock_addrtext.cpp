#include "vsock/vsock_addrtext.h"

#include <cstring>

const netc_addr netc_addr_any = {};

namespace {

bool isDecimalDigit(char c)
{
    return c >= '0' && c <= '9';
}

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

// A dotted quad that must make up the whole rest of the text. A part is a lone 0 or starts with
// 1 to 9; a lone 0 with more digits after it in the last part is the one case answered with
// VSOCK_E_FAIL, every other fault with 0x80000000.
s32 parseDottedQuad(const char* text, u8 out[4])
{
    const char* p = text;
    for (int part = 0; part < 4; ++part) {
        const bool last = part == 3;
        u32 value = 0;
        if (*p == '0') {
            ++p;
            if (!last && *p != '.')
                return VSOCK_E_GENERIC;
            if (last && *p != '\0')
                return VSOCK_E_FAIL;
        } else if (*p >= '1' && *p <= '9') {
            while (isDecimalDigit(*p)) {
                value = value * 10 + static_cast<u32>(*p - '0');
                if (value > 255)
                    return VSOCK_E_GENERIC;
                ++p;
            }
            if (*p != (last ? '\0' : '.'))
                return VSOCK_E_GENERIC;
        } else {
            return VSOCK_E_GENERIC;
        }
        out[part] = static_cast<u8>(value);
        if (!last)
            ++p; // the '.'
    }
    return VSOCK_OK;
}

// True when the groups written so far allow a dotted tail after them: all zero but the last,
// which may be 0 or FFFF.
bool dottedTailAllowed(const u8* bytes, int used)
{
    for (int i = 0; i + 2 < used; ++i) {
        if (bytes[i] != 0)
            return false;
    }
    if (used < 2)
        return true;
    const u16 lastGroup = static_cast<u16>(bytes[used - 2] << 8 | bytes[used - 1]);
    return lastGroup == 0 || lastGroup == 0xFFFF;
}

s32 parseIpv6(const char* text, u8 out[16])
{
    u8 bytes[16] = {};
    int used = 0; // bytes written
    int gap = -1; // byte position of the double colon
    const char* p = text;

    if (p[0] == ':') {
        if (p[1] != ':')
            return VSOCK_E_GENERIC;
        gap = 0;
        p += 2;
        if (*p == '\0') {
            std::memcpy(out, bytes, 16);
            return VSOCK_OK;
        }
    }
    for (;;) {
        // One group, or a dotted tail parsed again from the group's start.
        const char* groupStart = p;
        u32 value = 0;
        int digits = 0;
        while (hexValue(*p) >= 0) {
            value = value << 4 | static_cast<u32>(hexValue(*p));
            // A dotted part never needs more than three digits, so an overflowing run is
            // wrong either way.
            if (value > 0xFFFF)
                return VSOCK_E_GENERIC;
            ++p;
            ++digits;
        }
        if (*p == '.') {
            if (used > 12 || !dottedTailAllowed(bytes, used))
                return VSOCK_E_GENERIC;
            u8 quad[4];
            if (parseDottedQuad(groupStart, quad) != VSOCK_OK)
                return VSOCK_E_GENERIC;
            std::memcpy(bytes + used, quad, 4);
            used += 4;
            break;
        }
        if (digits == 0)
            return VSOCK_E_GENERIC; // a colon without a group, or a stray character
        if (used >= 16)
            return VSOCK_E_GENERIC;
        bytes[used++] = static_cast<u8>(value >> 8);
        bytes[used++] = static_cast<u8>(value);
        if (*p == '\0')
            break;
        if (*p != ':')
            return VSOCK_E_GENERIC;
        ++p;
        if (*p == ':') {
            if (gap >= 0)
                return VSOCK_E_GENERIC;
            gap = used;
            ++p;
        }
        if (*p == '\0')
            return VSOCK_E_GENERIC; // a single or double colon ending the text
    }
    if (gap < 0) {
        if (used != 16)
            return VSOCK_E_GENERIC;
    } else {
        const int tail = used - gap;
        u8 result[16] = {};
        std::memcpy(result, bytes, static_cast<size_t>(gap));
        std::memcpy(result + 16 - tail, bytes + gap, static_cast<size_t>(tail));
        std::memcpy(bytes, result, 16);
    }
    std::memcpy(out, bytes, 16);
    return VSOCK_OK;
}

// Appends text to a bounded output, remembering overflow instead of writing past the end.
struct TextOut {
    char text[48];
    u32 length = 0;

    void put(char c)
    {
        if (length < sizeof(text) - 1)
            text[length++] = c;
    }
    void putDecimal(u32 value)
    {
        char digits[10];
        int n = 0;
        do {
            digits[n++] = static_cast<char>('0' + value % 10);
            value /= 10;
        } while (value != 0);
        while (n > 0)
            put(digits[--n]);
    }
    void putHex(u32 value)
    {
        static const char kHex[] = "0123456789ABCDEF";
        char digits[8];
        int n = 0;
        do {
            digits[n++] = kHex[value & 0xF];
            value >>= 4;
        } while (value != 0);
        while (n > 0)
            put(digits[--n]);
    }
    void putQuad(const u8* b)
    {
        for (int i = 0; i < 4; ++i) {
            if (i != 0)
                put('.');
            putDecimal(b[i]);
        }
    }
};

void formatIpv6(const u8* b, TextOut& out)
{
    static const u8 kMappedPrefix[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF};
    if (std::memcmp(b, kMappedPrefix, 12) == 0) {
        for (const char* s = "::FFFF:"; *s != '\0'; ++s)
            out.put(*s);
        out.putQuad(b + 12);
        return;
    }
    u32 groups[8];
    for (int i = 0; i < 8; ++i)
        groups[i] = static_cast<u32>(b[2 * i] << 8 | b[2 * i + 1]);
    int bestStart = -1;
    int bestLength = 1; // a lone zero group is never shortened
    for (int i = 0; i < 8;) {
        if (groups[i] != 0) {
            ++i;
            continue;
        }
        int j = i;
        while (j < 8 && groups[j] == 0)
            ++j;
        if (j - i > bestLength) {
            bestStart = i;
            bestLength = j - i;
        }
        i = j;
    }
    for (int i = 0; i < 8; ++i) {
        if (i == bestStart) {
            out.put(':');
            if (i == 0)
                out.put(':');
            i += bestLength - 1;
            continue;
        }
        out.putHex(groups[i]);
        if (i != 7)
            out.put(':');
    }
}

} // namespace

s32 vsock_pton(s32 family, const char* text, netc_addr* out)
{
    if (text == nullptr || out == nullptr)
        return VSOCK_E_PARAM;
    netc_addr result = {};
    s32 status;
    if (family == NETC_AF_INET) {
        status = parseDottedQuad(text, result.addr);
    } else if (family == NETC_AF_INET6) {
        status = parseIpv6(text, result.addr);
    } else {
        return VSOCK_E_PARAM;
    }
    if (status != VSOCK_OK)
        return status;
    result.family = family;
    *out = result;
    return VSOCK_OK;
}

s32 vsock_ntop(const netc_addr* address, char* buffer, u32 size)
{
    if (address == nullptr || buffer == nullptr || size == 0)
        return VSOCK_E_PARAM;
    TextOut out;
    if (address->family == NETC_AF_INET)
        out.putQuad(address->addr);
    else if (address->family == NETC_AF_INET6)
        formatIpv6(address->addr, out);
    else
        return VSOCK_E_PARAM;
    if (out.length + 1 > size)
        return VSOCK_E_GENERIC;
    std::memcpy(buffer, out.text, out.length);
    buffer[out.length] = '\0';
    return VSOCK_OK;
}
