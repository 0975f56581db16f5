// Number literals of parameter definitions: decimal with fraction and exponent, hexadecimal,
// octal, with C-like suffixes. Results are raw 32-bit words plus their category.
#include "KLIB/klib_number.h"

#include "KLIB/klib_ctype.h"

#include <cfloat>
#include <cmath>
#include <cstring>

namespace {

enum class Radix { Decimal, Hexadecimal, Octal };

// Exponents beyond this already give infinity or zero in a float.
const int kExponentLimit = 1000;

struct Literal {
    const char* text;
    size_t max;
    size_t begin = 0; // first digit (behind any prefix)
    size_t end = 0;   // behind the last character, suffixes removed
    Radix radix = Radix::Decimal;
};

struct ParsedValue {
    u32 raw = 0;
    CATEGORY_KLIB_TYPE category = CATEGORY_KLIB_UNSIGNED;
};

bool isChar(char c, char lower)
{
    return klib_tolower(c) == lower;
}

void detectRadix(Literal& literal, size_t length)
{
    const char* text = literal.text;
    if (length > 0 && isChar(text[0], 'x')) {
        literal.radix = Radix::Hexadecimal;
        literal.begin = 1;
    } else if (length > 0 && text[0] == '0') {
        size_t i = 1;
        while (i < length && text[i] == '0')
            ++i;
        if (i < length && isChar(text[i], 'x')) {
            literal.radix = Radix::Hexadecimal;
            literal.begin = i + 1;
        } else if (i < length && text[i] >= '1' && text[i] <= '9') {
            literal.radix = Radix::Octal;
            literal.begin = i;
        }
    }
}

// "u", "l", "ul" in any case; "f" only where it cannot be a hexadecimal digit.
void removeSuffix(Literal& literal)
{
    const char* text = literal.text;
    size_t& end = literal.end;
    if (end > literal.begin && isChar(text[end - 1], 'l')) {
        --end;
        if (end > literal.begin && isChar(text[end - 1], 'u'))
            --end;
    } else if (end > literal.begin && isChar(text[end - 1], 'u')) {
        --end;
    } else if (literal.radix == Radix::Decimal && end > literal.begin && isChar(text[end - 1], 'f')) {
        --end;
    }
}

bool parseInteger(const Literal& literal, u32 base, ParsedValue& result)
{
    if (literal.end <= literal.begin)
        return false;
    u32 value = 0;
    for (size_t i = literal.begin; i < literal.end; ++i) {
        const int c = klib_tolower(literal.text[i]);
        u32 digit;
        if (c >= '0' && c <= '9')
            digit = u32(c - '0');
        else if (c >= 'a' && c <= 'f')
            digit = u32(c - 'a' + 10);
        else
            return false;
        if (digit >= base)
            return false;
        value = value * base + digit; // wraps in 32 bits on purpose
    }
    result.raw = value;
    result.category = CATEGORY_KLIB_UNSIGNED;
    return true;
}

u32 floatBits(double value)
{
    // Out-of-range values become infinities explicitly rather than by an undefined conversion.
    float narrowed;
    if (value > FLT_MAX)
        narrowed = HUGE_VALF;
    else if (value < -FLT_MAX)
        narrowed = -HUGE_VALF;
    else
        narrowed = static_cast<float>(value);
    u32 bits;
    std::memcpy(&bits, &narrowed, sizeof bits);
    return bits;
}

// Exponent digits from position i up to the end; false on a non-digit.
bool parseExponent(const Literal& literal, size_t i, int& exponent)
{
    bool negative = false;
    if (i < literal.end && (literal.text[i] == '+' || literal.text[i] == '-')) {
        negative = literal.text[i] == '-';
        ++i;
    }
    int value = 0;
    for (; i < literal.end; ++i) {
        if (!klib_isdigit(literal.text[i]))
            return false;
        if (value < kExponentLimit)
            value = value * 10 + (literal.text[i] - '0');
    }
    exponent = negative ? -value : value;
    return true;
}

bool parseDecimal(const Literal& literal, ParsedValue& result)
{
    enum class State { Start, AfterSign, Digits, AfterPoint };
    State state = State::Start;
    bool negative = false;
    bool fractionDigits = false;
    u32 mantissa = 0; // integer and fraction digits together, wrapping like the divisor
    u32 divisor = 1;
    int exponent = 0;

    for (size_t i = 0; i < literal.end; ++i) {
        const char c = literal.text[i];
        if (state == State::Start && (c == '+' || c == '-')) {
            negative = c == '-';
            state = State::AfterSign;
        } else if (klib_isdigit(c)) {
            mantissa = mantissa * 10u + u32(c - '0');
            if (state == State::AfterPoint) {
                divisor *= 10u;
                fractionDigits = true;
            } else {
                state = State::Digits;
            }
        } else if (c == '.' && state != State::AfterPoint) {
            state = State::AfterPoint;
        } else if (isChar(c, 'e') && (state == State::Digits || state == State::AfterPoint)) {
            // An 'e' on the last character the caller allowed has no room for its exponent.
            if (i + 1 == literal.max || !parseExponent(literal, i + 1, exponent))
                return false;
            break;
        } else {
            return false;
        }
    }
    if (state == State::Start || state == State::AfterSign)
        return false;

    double numeric;
    if (fractionDigits) {
        numeric = double(mantissa) / double(divisor);
        if (negative)
            numeric = -numeric;
        result.raw = floatBits(numeric);
        result.category = CATEGORY_KLIB_FLOAT;
    } else if (negative) {
        result.raw = 0u - mantissa;
        result.category = CATEGORY_KLIB_SIGNED;
        numeric = double(static_cast<s32>(result.raw));
    } else {
        result.raw = mantissa;
        result.category = CATEGORY_KLIB_UNSIGNED;
        numeric = double(mantissa);
    }
    if (exponent != 0 && mantissa == 0) {
        // Zero times any power of ten is zero, with the text's sign (an infinite power would
        // otherwise turn it into NaN).
        result.raw = floatBits(negative ? -0.0 : 0.0);
        result.category = CATEGORY_KLIB_FLOAT;
    } else if (exponent != 0) {
        const double scale = std::pow(10.0, exponent < 0 ? -exponent : exponent);
        result.raw = floatBits(exponent < 0 ? numeric / scale : numeric * scale);
        result.category = CATEGORY_KLIB_FLOAT;
    }
    return true;
}

} // namespace

u32 klib_str2value(u32* value, CATEGORY_KLIB_TYPE* category, const char* text, size_t max)
{
    if (text == nullptr || category == nullptr || max == 0)
        return KLIB_E_ARGUMENT;
    size_t length = 0;
    while (length < max && text[length] != '\0')
        ++length;

    Literal literal;
    literal.text = text;
    literal.max = max;
    detectRadix(literal, length);
    literal.end = length;
    removeSuffix(literal);

    ParsedValue result;
    bool parsed = false;
    switch (literal.radix) {
    case Radix::Hexadecimal:
        parsed = parseInteger(literal, 16, result);
        break;
    case Radix::Octal:
        parsed = parseInteger(literal, 8, result);
        break;
    case Radix::Decimal:
        parsed = parseDecimal(literal, result);
        break;
    }
    if (!parsed)
        return KLIB_E_OVERFLOW;
    if (value != nullptr)
        *value = result.raw;
    *category = result.category;
    return length == max ? KLIB_NOT_TERMINATED : KLIB_OK;
}
