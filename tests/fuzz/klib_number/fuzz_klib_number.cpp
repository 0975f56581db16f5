// Number parsers and the formatter over arbitrary bytes. The parsers get the input without a
// terminator and its exact length as budget, so any read past the budget is caught.
// Byte 0 picks the function, byte 1 a base or buffer size, the rest is the text.
#include "KLIB/klib_base.h"

#include <cstdarg>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

const int kArguments = 16;

void check(bool condition)
{
    if (!condition)
        std::abort();
}

void checkEnd(const char* end, const char* text, size_t size)
{
    check(end >= text && end <= text + size);
}

// A format whose conversions all take an int: 's' becomes 'd', and at most kArguments '%'.
template <class Char>
std::basic_string<Char> intOnlyFormat(const std::vector<char>& text)
{
    std::basic_string<Char> format;
    int percents = 0;
    for (char c : text) {
        if (c == '\0')
            break;
        if (c == '%' && ++percents > kArguments)
            break;
        format += Char(c == 's' ? 'd' : c);
    }
    return format;
}

// The fuzzed format reaches the formatter through its va_list entry point, which takes a format
// made at run time.
u32 formatInts(char* buffer, int size, u32* written, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    const u32 status = klib_vsnprintf(buffer, size, written, format, args);
    va_end(args);
    return status;
}

template <class Char, class Count, class Formatter>
void formatOnce(const std::vector<char>& text, u8 sizeByte, Formatter formatter)
{
    const std::basic_string<Char> format = intOnlyFormat<Char>(text);
    const int size = sizeByte % 64 + 1;
    Char buffer[64];
    Count written = 0;
    check(formatter(buffer, size, &written, format.c_str()) == 0);
    check(u32(written) < u32(size));
    check(buffer[written] == Char(0));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 2)
        return 0;
    const u8 selector = data[0];
    const u8 parameter = data[1];
    const std::vector<char> text(data + 2, data + size);
    const size_t length = text.size();
    // An empty vector may have no storage; the parsers then get a valid text and a zero budget.
    const char* start = length != 0 ? text.data() : "";
    const int budget = static_cast<int>(length);
    char* end = nullptr;

    switch (selector % 6) {
    case 0: {
        int value = 0;
        const u32 status = klib_strntol(&value, start, &end, parameter % 38, budget);
        if (status != KLIB_E_ARGUMENT)
            checkEnd(end, start, length);
        break;
    }
    case 1: {
        u32 value = 0;
        const u32 status = klib_strntoul(&value, start, &end, parameter % 38, budget);
        if (status != KLIB_E_ARGUMENT)
            checkEnd(end, start, length);
        break;
    }
    case 2: {
        double value = 0;
        check(klib_strntod(&value, start, &end, budget) == 0);
        checkEnd(end, start, length);
        break;
    }
    case 3: {
        u32 raw = 0;
        CATEGORY_KLIB_TYPE category = CATEGORY_KLIB_UNSIGNED;
        const u32 status = klib_str2value(&raw, &category, start, length);
        check(length == 0 ? status == KLIB_E_ARGUMENT : status <= 1 || status == KLIB_E_OVERFLOW);
        break;
    }
    case 4:
        formatOnce<char, u32>(text, parameter, [](char* buffer, int bufferSize, u32* written, const char* format) {
            return formatInts(buffer, bufferSize, written, format, 1, -2, 3, -40, 500, -6000, 70000, -800000, 9000000,
                              -1, 0, 0x7FFFFFFF, int(0x80000000u), 'A', 'z', 255);
        });
        break;
    default:
        formatOnce<wchar_t, int>(
            text, parameter, [](wchar_t* buffer, int bufferSize, int* written, const wchar_t* format) {
                return klib_wsnprintf(buffer, bufferSize, written, format, 1, -2, 3, -40, 500, -6000, 70000, -800000,
                                      9000000, -1, 0, 0x7FFFFFFF, int(0x80000000u), 'A', 0x20AC, 255);
            });
        break;
    }
    return 0;
}
