/*
 * Formats text into a fixed buffer for narrow and wide characters, using one template
 * implementation for both. The public variadic functions forward to their va_list forms, which
 * check the arguments, let the formatter write through a bounded output and then terminate the
 * text. Truncation is not an error: output stops when the buffer is full, and the reported count
 * is what was stored, not what the full text would need. The conversions are d, u, x, X, c and s,
 * with zero padding, plus sign and width for numbers only.
 */
#include "KLIB/klib_printf.h"

#include <climits>

namespace {

// Stores at most capacity characters; everything beyond is dropped silently.
template <class Char>
class BoundedOutput {
public:
    // capacity excludes the terminator; the buffer must hold one element more.
    BoundedOutput(Char* buffer, u32 capacity) : m_buffer(buffer), m_capacity(capacity) {}

    void put(Char c)
    {
        if (m_count < m_capacity)
            m_buffer[m_count++] = c;
    }
    void repeat(Char c, u32 times)
    {
        // Stopping when full matters for speed as well: a saturated width would otherwise loop
        // about four billion times.
        for (u32 i = 0; i < times && !full(); ++i)
            put(c);
    }
    bool full() const { return m_count >= m_capacity; }
    u32 count() const { return m_count; }
    // m_count never exceeds m_capacity, so this lands at worst in the element reserved for the
    // terminator.
    void terminate() { m_buffer[m_count] = Char(0); }

private:
    Char* m_buffer;
    u32 m_capacity;
    u32 m_count = 0;
};

struct Conversion {
    bool zeroPad = false;
    bool plusSign = false;
    u32 width = 0;
};

// Writes sign, padding and digits; sign 0 means none. The value -42 at width 5 becomes "-0042"
// with zero padding and "  -42" without, so the sign goes before zeros but after blanks.
template <class Char>
void putNumber(BoundedOutput<Char>& out, const Conversion& conversion, char sign, u32 magnitude, u32 base,
               bool upperCase)
{
    const char* digitSet = upperCase ? "0123456789ABCDEF" : "0123456789abcdef";
    // Digits come out lowest first and are written back in reverse. 32 places would do even for
    // base 2; the do loop gives zero its single digit.
    char digits[32];
    u32 length = 0;
    do {
        digits[length++] = digitSet[magnitude % base];
        magnitude /= base;
    } while (magnitude != 0);

    const u32 used = length + (sign ? 1 : 0);
    const u32 padding = conversion.width > used ? conversion.width - used : 0;
    if (conversion.zeroPad) {
        if (sign)
            out.put(Char(sign));
        out.repeat(Char('0'), padding);
    } else {
        out.repeat(Char(' '), padding);
        if (sign)
            out.put(Char(sign));
    }
    while (length > 0)
        out.put(Char(digits[--length]));
}

bool isDigit(u32 c)
{
    return c >= '0' && c <= '9';
}

template <class Char>
void formatInto(BoundedOutput<Char>& out, const Char* format, va_list args)
{
    const Char* f = format;
    // A full buffer ends the formatting at once, leaving any further arguments unread.
    while (*f != Char(0) && !out.full()) {
        if (*f != Char('%')) {
            out.put(*f++);
            continue;
        }
        ++f;
        if (*f == Char('%')) {
            out.put(*f++);
            continue;
        }
        Conversion conversion;
        // Flags may come in any order and repeat. A '0' counts as a flag only before the width, so
        // "%010d" means zero padding and width 10.
        for (;; ++f) {
            if (*f == Char('0'))
                conversion.zeroPad = true;
            else if (*f == Char('+'))
                conversion.plusSign = true;
            else
                break;
        }
        // Widths beyond the buffer change nothing, so the number saturates instead of wrapping.
        for (; isDigit(u32(*f)); ++f) {
            const u32 digit = u32(*f) - '0';
            conversion.width = conversion.width > (UINT_MAX - digit) / 10 ? UINT_MAX : conversion.width * 10 + digit;
        }
        switch (u32(*f)) {
        case 'd': {
            const int value = va_arg(args, int);
            char sign = 0;
            if (value < 0)
                sign = '-';
            else if (value > 0 && conversion.plusSign)
                sign = '+';
            // Negating in unsigned arithmetic also works for INT_MIN, whose magnitude 2147483648
            // does not fit in an int.
            const u32 magnitude = value < 0 ? 0u - u32(value) : u32(value);
            putNumber(out, conversion, sign, magnitude, 10, false);
            break;
        }
        case 'u':
            putNumber(out, conversion, 0, u32(va_arg(args, int)), 10, false);
            break;
        case 'x':
            putNumber(out, conversion, 0, u32(va_arg(args, int)), 16, false);
            break;
        case 'X':
            putNumber(out, conversion, 0, u32(va_arg(args, int)), 16, true);
            break;
        case 'c':
            out.put(Char(va_arg(args, int)));
            break;
        case 's': {
            // The string has the character type of the format, so the wide functions expect a wide
            // string for 's'. A null pointer prints nothing.
            const Char* text = va_arg(args, const Char*);
            for (; text != nullptr && *text != Char(0) && !out.full(); ++text)
                out.put(*text);
            break;
        }
        // The format ended inside a conversion; returning here keeps the increment below from
        // stepping past the terminator.
        case 0:
            return;
        default:
            // Not a conversion: the character stands for itself and takes no argument.
            out.put(*f);
            break;
        }
        ++f;
    }
}

// Count is a parameter because the narrow functions report the length as u32 and the wide ones as
// int.
template <class Char, class Count>
u32 formatBounded(Char* buf, int size, Count* written, const Char* format, va_list args)
{
    if (buf == nullptr || format == nullptr || size <= 0)
        return KLIB_E_FAIL;
    // size counts elements, not bytes, and one is kept for the terminator; with size 1 the result
    // is an empty string.
    BoundedOutput<Char> out(buf, u32(size) - 1);
    formatInto(out, format, args);
    out.terminate();
    // Set only on success, and without counting the terminator.
    if (written != nullptr)
        *written = static_cast<Count>(out.count());
    return KLIB_OK;
}

} // namespace

u32 klib_vsnprintf(char* buf, int size, u32* written, const char* format, va_list args)
{
    return formatBounded(buf, size, written, format, args);
}

u32 klib_snprintf(char* buf, int size, u32* written, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    const u32 status = klib_vsnprintf(buf, size, written, format, args);
    va_end(args);
    return status;
}

u32 klib_vwsnprintf(wchar_t* buf, int size, int* written, const wchar_t* format, va_list args)
{
    return formatBounded(buf, size, written, format, args);
}

u32 klib_wsnprintf(wchar_t* buf, int size, int* written, const wchar_t* format, ...)
{
    va_list args;
    va_start(args, format);
    const u32 status = klib_vwsnprintf(buf, size, written, format, args);
    va_end(args);
    return status;
}
