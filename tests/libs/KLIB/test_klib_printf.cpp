/*
 * Checks the KLIB formatted print functions, narrow and wide, for the text they produce, the count
 * they report and the way they cut output to the buffer. One test builds random number formats and
 * compares with the C library; the tables pin down the forms where KLIB differs from it. Narrow
 * formats that are not literals reach klib_vsnprintf through callVsnprintf, which turns its
 * variable arguments into a va_list. The limit tests cover small buffers, a huge width and refused
 * arguments.
 */
#include "KLIB/klib_base.h"
#include "RowNames.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <ostream>
#include <random>
#include <string>
#include <cwchar>

namespace {

// Formats made at run time go through the va_list entry points, which take a format that the
// compiler cannot check.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
u32 callVsnprintf(char* buffer, int size, u32* written, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    // The status is kept in a variable because va_end has to run before the function returns.
    const u32 status = klib_vsnprintf(buffer, size, written, format, args);
    va_end(args);
    return status;
}

// Drops the return value of vsnprintf, which is the length before cutting; the caller measures the
// cut text instead.
void cLibraryFormat(char* buffer, size_t size, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    std::vsnprintf(buffer, size, format, args);
    va_end(args);
}
#pragma GCC diagnostic pop

} // namespace

// Numbers with zero padding and widths print exactly as the C library prints them.
TEST(KlibSnprintfAgreement, NumbersMatchTheCLibrary)
{
    std::mt19937 random(2024);
    const char conversions[] = {'d', 'u', 'x', 'X'};
    const int specials[] = {0, 1, -1, INT_MAX, INT_MIN, 255, -255, 10};
    for (int i = 0; i < 60000; ++i) {
        const char conversion = conversions[random() % 4];
        // The angle brackets make padding visible on both sides. A finished format looks like
        // "<%0+12d>".
        std::string format = "<%";
        if (random() % 2)
            format += '0';
        // Of the four conversions only d is signed, so only d is given the plus sign.
        if (conversion == 'd' && random() % 3 == 0)
            format += '+';
        if (random() % 4)
            format += std::to_string(random() % 22);
        format += conversion;
        format += '>';
        // The first 32 rounds go through the special values four times. After that the shift
        // spreads the magnitudes from 32 bits down to one; only a shift of 0 can leave the top bit
        // set and so give a negative number.
        const int value = i < 8 * 4 ? specials[i % 8] : static_cast<int>(random() >> (random() % 32));
        if (format.find('+') != std::string::npos && value == 0)
            continue; // zero takes no '+' here, unlike the C library
        // About a third of the rounds get a buffer of 1 to 12 characters, to force cuts. The
        // longest text is 23 characters, a width of 21 and two brackets, so 64 never cuts.
        const int size = random() % 3 ? 64 : int(random() % 12 + 1);

        char expected[64];
        cLibraryFormat(expected, size_t(size), format.c_str(), value);
        char actual[64];
        // Without the fill, a zero already in the buffer could hide a missing terminator.
        std::memset(actual, '#', sizeof actual);
        u32 written = 9999;
        ASSERT_EQ(0u, callVsnprintf(actual, size, &written, format.c_str(), value));
        ASSERT_STREQ(expected, actual) << format << " of " << value << " into " << size;
        // The count is of characters stored, without the terminator, and not the uncut length that
        // the C function returns.
        ASSERT_EQ(std::strlen(expected), written);
    }
}

template <class Argument>
struct FormCase {
    const char* format;
    Argument argument;
    const char* expected;
};
using FormatCase = FormCase<int>;
using TextCase = FormCase<const char*>;

// Serves both tables; the argument goes through the variable arguments as an int or as a const
// char*, to match the conversion in the row.
template <class Argument>
void expectFormatted(const FormCase<Argument>& c)
{
    char buffer[64];
    u32 written = 0;
    EXPECT_EQ(0u, callVsnprintf(buffer, sizeof buffer, &written, c.format, c.argument));
    EXPECT_STREQ(c.expected, buffer);
    EXPECT_EQ(std::strlen(c.expected), written);
}

void PrintTo(const FormatCase& c, std::ostream* os)
{
    *os << '"' << c.format << "\" with " << c.argument;
}

// The argument goes through rowText and not straight to the stream, as one row holds a null
// pointer, which operator<< does not accept.
void PrintTo(const TextCase& c, std::ostream* os)
{
    *os << '"' << c.format << "\" with " << testsupport::rowText(c.argument);
}

class KlibSnprintfForms : public ::testing::TestWithParam<FormatCase> {};

TEST_P(KlibSnprintfForms, PrintsTheExpectedText)
{
    expectFormatted(GetParam());
}

// A plus sign has no effect on zero, on u or on x, and c ignores its width. An unknown letter is
// printed without using up an argument, so in "%5q%d" the width is dropped, q is printed and 7
// goes to the d. At a length, minus or point the conversion ends at once: "%-5d|%d" prints "-5d|"
// and then 7. A format that ends inside a conversion prints nothing for it.
INSTANTIATE_TEST_SUITE_P(
    Table, KlibSnprintfForms,
    ::testing::Values(FormatCase{"%05d", -42, "-0042"}, FormatCase{"%5d", -42, "  -42"}, FormatCase{"%+d", 0, "0"},
                      FormatCase{"%+5d", 0, "    0"}, FormatCase{"%+d", 42, "+42"}, FormatCase{"%+05d", 42, "+0042"},
                      FormatCase{"%0+5d", 42, "+0042"}, FormatCase{"%+u", 42, "42"}, FormatCase{"%+x", 255, "ff"},
                      FormatCase{"%x", 255, "ff"}, FormatCase{"%X", 255, "FF"}, FormatCase{"%04x", 10, "000a"},
                      FormatCase{"%d", INT_MIN, "-2147483648"}, FormatCase{"%u", -1, "4294967295"},
                      FormatCase{"%08X", int(0xDEADBEEF), "DEADBEEF"}, FormatCase{"%5c", 'z', "z"},
                      FormatCase{"[%c]", 'A', "[A]"},
                      // not conversions: the letter stands for itself and takes no argument
                      FormatCase{"%q", 7, "q"}, FormatCase{"%ld|%d", 7, "ld|7"}, FormatCase{"%-5d|%d", 7, "-5d|7"},
                      FormatCase{"%5q%d", 7, "q7"}, FormatCase{"%.2d|%d", 7, ".2d|7"}, FormatCase{"100%%", 0, "100%"},
                      FormatCase{"%5%%d", 7, "%7"}, FormatCase{"end%", 7, "end"}, FormatCase{"end%05", 7, "end"}));

class KlibSnprintfTexts : public ::testing::TestWithParam<TextCase> {};

TEST_P(KlibSnprintfTexts, PrintsTheExpectedText)
{
    expectFormatted(GetParam());
}

// Width and zero flag are ignored for s, a null text prints as empty, and bytes above 0x7F pass
// through unchanged.
INSTANTIATE_TEST_SUITE_P(Table, KlibSnprintfTexts,
                         ::testing::Values(TextCase{"%5s", "ab", "ab"}, TextCase{"%05s|", "ab", "ab|"},
                                           TextCase{"<%s>", nullptr, "<>"}, TextCase{"%s", "", ""},
                                           TextCase{"%s!", "\xE9t\xE9", "\xE9t\xE9!"}));

TEST(KlibSnprintfLimits, OutputIsCutAndTerminated)
{
    char buffer[8];
    std::memset(buffer, '#', sizeof buffer);
    u32 written = 0;
    EXPECT_EQ(0u, klib_snprintf(buffer, 4, &written, "abcdef"));
    EXPECT_STREQ("abc", buffer);
    EXPECT_EQ(3u, written);
    // The size of 4 includes the terminator at index 3, so index 4 must keep its fill.
    EXPECT_EQ('#', buffer[4]);

    EXPECT_EQ(0u, klib_snprintf(buffer, 1, &written, "abc"));
    EXPECT_STREQ("", buffer);
    EXPECT_EQ(0u, written);

    // The count pointer may be null. The full text would be "abcd-12"; six characters of room
    // leave five, which cuts off the whole number.
    EXPECT_EQ(0u, klib_snprintf(buffer, 6, nullptr, "%s-%d", "abcd", 12));
    EXPECT_STREQ("abcd-", buffer);
}

TEST(KlibSnprintfLimits, HugeWidthOnlyFillsTheBuffer)
{
    // Twelve nines exceed 32 bits, so the width must neither wrap to a small or negative number
    // nor write past the buffer. The padding comes before the digit, so the 1 never gets in.
    const std::string format = "%" + std::string(12, '9') + "d";
    char buffer[64];
    u32 written = 0;
    EXPECT_EQ(0u, callVsnprintf(buffer, sizeof buffer, &written, format.c_str(), 1));
    EXPECT_EQ(std::string(63, ' '), buffer);
    EXPECT_EQ(63u, written);
}

TEST(KlibSnprintfLimits, BadArgumentsAreRefused)
{
    char buffer[8] = "keep";
    u32 written = 77;
    EXPECT_EQ(KLIB_E_FAIL, klib_snprintf(nullptr, 8, &written, "x"));
    EXPECT_EQ(KLIB_E_FAIL, klib_snprintf(buffer, 8, &written, nullptr));
    EXPECT_EQ(KLIB_E_FAIL, klib_snprintf(buffer, 0, &written, "x"));
    EXPECT_EQ(KLIB_E_FAIL, klib_snprintf(buffer, -1, &written, "x"));
    // A refused call leaves both the buffer and the count as they were.
    EXPECT_STREQ("keep", buffer);
    EXPECT_EQ(77u, written);
}

TEST(KlibVsnprintf, TakesArgumentsFromTheList)
{
    char buffer[32];
    u32 written = 0;
    EXPECT_EQ(0u, callVsnprintf(buffer, sizeof buffer, &written, "%s=%04X", "id", 0xBEE));
    EXPECT_STREQ("id=0BEE", buffer);
    EXPECT_EQ(7u, written);
}

TEST(KlibWsnprintf, WideFormsFollowTheSameGrammar)
{
    wchar_t buffer[32];
    int written = 0;
    // As q takes no argument, 255 goes to the x. The count is an int here, where the narrow
    // functions use u32.
    EXPECT_EQ(0u, klib_wsnprintf(buffer, 32, &written, L"%05d|%s|%c|%q|%x", -42, L"\u00E9t\u00E9", 0x20AC, 255));
    EXPECT_EQ(std::wstring(L"-0042|\u00E9t\u00E9|\u20AC|q|ff"), buffer);
    EXPECT_EQ(int(std::wcslen(buffer)), written);

    // The size counts wide characters and not bytes: 4 leaves room for three and the terminator.
    EXPECT_EQ(0u, klib_wsnprintf(buffer, 4, &written, L"abcdef"));
    EXPECT_EQ(std::wstring(L"abc"), buffer);
    EXPECT_EQ(3, written);

    const wchar_t* noText = nullptr;
    EXPECT_EQ(0u, klib_wsnprintf(buffer, 32, &written, L"<%s>", noText));
    EXPECT_EQ(std::wstring(L"<>"), buffer);
    EXPECT_EQ(KLIB_E_FAIL, klib_wsnprintf(buffer, 0, &written, L"x"));
    EXPECT_EQ(KLIB_E_FAIL, klib_wsnprintf(nullptr, 4, &written, L"x"));
    EXPECT_EQ(KLIB_E_FAIL, klib_wsnprintf(buffer, 4, &written, nullptr));
}
