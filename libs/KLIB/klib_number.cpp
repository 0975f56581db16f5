/*
 * Parses integers and simple decimals from text that may lack a terminator. Each parser limits the
 * text to its budget, skips blanks and one sign, then consumes characters until one does not
 * belong to the number, and finally reports that position through end. The two integer parsers
 * share the prefix and digit handling and differ in how they accumulate and saturate. A text
 * without digits yields 0 and KLIB_OK, so only end can show that nothing was parsed.
 */
#include "KLIB/klib_number.h"

#include "KLIB/kbytes.h"
#include "KLIB/klib_ctype.h"

#include <climits>
#include <string.h>

namespace {

// The text a parse may look at: up to its terminator or max characters, whichever comes first.
// Reads past the end yield '\0', so a number ends there.
KLIB::ByteReader budgetedText(const char* text, int max)
{
    // strnlen reads no further than max characters, so text needs no terminator within them; a
    // zero or negative max gives an empty text.
    return KLIB::ByteReader(text, max > 0 ? ::strnlen(text, static_cast<size_t>(max)) : 0);
}

char peekChar(const KLIB::ByteReader& cursor, size_t ahead = 0)
{
    return static_cast<char>(cursor.peekU8(ahead));
}

void skipBlanksAndSign(KLIB::ByteReader& cursor, bool& negative)
{
    while (klib_isblank(peekChar(cursor)))
        cursor.skip(1);
    negative = false;
    const char sign = peekChar(cursor);
    if (sign == '+' || sign == '-') {
        negative = sign == '-';
        cursor.skip(1);
    }
}

// Base 0: "0x"/"0X" is hexadecimal, '0' before a decimal digit octal, anything else decimal.
u32 detectBase(KLIB::ByteReader& cursor, u32 base)
{
    // An explicit base skips no prefix: "0x1F" in base 16 gives 0 and stops at the 'x'.
    if (base != 0)
        return base;
    // A lone "0" stays decimal, so its zero is still there to be read as a digit.
    if (cursor.remaining() < 2 || peekChar(cursor) != '0')
        return 10;
    const char next = peekChar(cursor, 1);
    if (next == 'x' || next == 'X') {
        cursor.skip(2);
        return 16;
    }
    if (klib_isdigit(next)) {
        cursor.skip(1);
        return 8;
    }
    return 10;
}

// The value of the next character in base, or -1 when it ends the number.
int digitValue(const KLIB::ByteReader& cursor, u32 base)
{
    const int c = klib_tolower(peekChar(cursor));
    int value = -1;
    if (c >= '0' && c <= '9')
        value = c - '0';
    else if (c >= 'a' && c <= 'z')
        value = c - 'a' + 10;
    // Letters reach 35, which is why 36 is the highest base; the comparison rejects digits too
    // large for the base, such as '8' in octal.
    return value >= 0 && u32(value) < base ? value : -1;
}

bool isValidBase(u32 base)
{
    return base == 0 || (base >= 2 && base <= 36);
}

// Blanks, sign and base prefix of an integer; the cursor stops at the first digit.
KLIB::ByteReader startInteger(const char* text, int max, u32& base, bool& negative)
{
    KLIB::ByteReader cursor = budgetedText(text, max);
    skipBlanksAndSign(cursor, negative);
    base = detectBase(cursor, base);
    return cursor;
}

void reportEnd(char** end, const KLIB::ByteReader& cursor)
{
    if (end != nullptr)
        *end = const_cast<char*>(reinterpret_cast<const char*>(cursor.current()));
}

} // namespace

u32 klib_strntol(int* out, const char* text, char** end, u32 base, int max)
{
    if (out == nullptr || text == nullptr || !isValidBase(base))
        return KLIB_E_ARGUMENT;
    bool negative = false;
    KLIB::ByteReader cursor = startInteger(text, max, base, negative);

    // Negative numbers accumulate downwards so that INT_MIN is reachable.
    s64 value = 0;
    u32 status = KLIB_OK;
    for (int digit; (digit = digitValue(cursor, base)) >= 0; cursor.skip(1)) {
        // After saturation the remaining digits are still consumed but ignored, so end points
        // behind the whole number.
        if (status != KLIB_OK)
            continue;
        // value is within the int range before each step, so even times 36 it fits easily in 64
        // bits and the range checks below see the exact result.
        value = value * base + (negative ? -digit : digit);
        if (value > INT_MAX) {
            value = INT_MAX;
            status = KLIB_E_OVERFLOW;
        } else if (value < INT_MIN) {
            value = INT_MIN;
            status = KLIB_E_PARAM;
        }
    }
    *out = static_cast<int>(value);
    reportEnd(end, cursor);
    return status;
}

u32 klib_strntoul(u32* out, const char* text, char** end, u32 base, int max)
{
    if (out == nullptr || text == nullptr || !isValidBase(base))
        return KLIB_E_ARGUMENT;
    bool negative = false;
    KLIB::ByteReader cursor = startInteger(text, max, base, negative);

    u64 value = 0;
    u32 status = KLIB_OK;
    for (int digit; (digit = digitValue(cursor, base)) >= 0; cursor.skip(1)) {
        if (status != KLIB_OK)
            continue;
        // At most 0xFFFFFFFF * 36 + 35, which a u64 holds, so overflow is detected after the fact.
        value = value * base + u32(digit);
        if (value > 0xFFFFFFFFu) {
            value = 0xFFFFFFFFu;
            status = KLIB_E_OVERFLOW;
        }
    }
    // The sign is applied modulo 2^32: "-1" gives 0xFFFFFFFF.
    u32 result = static_cast<u32>(value);
    *out = negative ? 0u - result : result;
    reportEnd(end, cursor);
    return status;
}

u32 klib_strntod(double* out, const char* text, char** end, int max)
{
    if (out == nullptr || text == nullptr)
        return KLIB_E_ARGUMENT;
    KLIB::ByteReader cursor = budgetedText(text, max);
    bool negative = false;
    skipBlanksAndSign(cursor, negative);

    double value = 0.0;
    double divisor = 1.0;
    bool inFraction = false;
    for (char c; (c = peekChar(cursor)) == '.' || klib_isdigit(c); cursor.skip(1)) {
        if (c == '.') {
            inFraction = true;
        } else if (inFraction) {
            // Each fraction digit is added at its own weight: for "12.5" value is 12, divisor
            // becomes 10 and 5 / 10 is added.
            divisor *= 10.0;
            value += (c - '0') / divisor;
        } else {
            value = value * 10.0 + (c - '0');
        }
    }
    *out = negative ? -value : value;
    reportEnd(end, cursor);
    return KLIB_OK;
}
