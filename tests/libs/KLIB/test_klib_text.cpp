/*
 * Checks the C-style text helpers: character classes and case mapping, then bounded length,
 * comparison, copying and search. Each table-driven suite joins a row struct, a PrintTo overload
 * and a parameterised fixture, so one TEST_P body runs once per row and a failure names the row's
 * inputs. Null output and destination pointers are tried in plain tests beside the tables, because
 * the table bodies pass the address of a real variable or buffer. The tests share no changing
 * state and can run in any order.
 */
#include "KLIB/klib_base.h"
#include "KLIB/klib_status.h"
#include "RowNames.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstring>
#include <string>

namespace {

// Null as a row's text. It differs from "", which the length and copy tables accept as a valid
// text, while null is expected to give KLIB_E_PARAM.
const char* const kNoText = nullptr;

} // namespace

// Every code from -128 to 255 against the C library's classes in the "C" locale; codes outside
// ASCII belong to no class.
TEST(KlibCharacterClass, AgreesWithCLocaleForAllByteValues)
{
    // Both ways a byte can reach an int are covered: 0xE9 is 233 from an unsigned char and -23
    // from a signed one.
    for (int c = -128; c < 256; ++c) {
        // Tested before each C library call, since those functions are undefined for negative
        // arguments other than EOF.
        const bool ascii = c >= 0 && c < 128;
        SCOPED_TRACE(c);
        // The C library may return any nonzero value for true, which && reduces to bool; the
        // helper has to return exactly 1.
        EXPECT_EQ(ascii && std::isblank(c), klib_isblank(c) == 1);
        EXPECT_EQ(ascii && std::isspace(c), klib_isspace(c) == 1);
        EXPECT_EQ(ascii && std::isdigit(c), klib_isdigit(c) == 1);
        EXPECT_EQ(ascii && std::isxdigit(c), klib_isxdigit(c) == 1);
        EXPECT_EQ(ascii && std::isalpha(c), klib_isalpha(c) == 1);
        EXPECT_EQ(ascii && std::isalnum(c), klib_isalnum(c) == 1);
        EXPECT_EQ(ascii && std::isupper(c), klib_isupper(c) == 1);
        EXPECT_EQ(ascii && std::islower(c), klib_islower(c) == 1);
        EXPECT_EQ(ascii && std::iscntrl(c), klib_iscntrl(c) == 1);
        EXPECT_EQ(ascii && std::isprint(c), klib_isprint(c) == 1);
        EXPECT_EQ(ascii && std::isgraph(c), klib_isgraph(c) == 1);
        EXPECT_EQ(ascii && std::ispunct(c), klib_ispunct(c) == 1);
        // Outside ASCII the mapping must hand back its argument unchanged, so -23 stays -23 and
        // does not become 233.
        EXPECT_EQ(ascii ? std::toupper(c) : c, klib_toupper(c));
        EXPECT_EQ(ascii ? std::tolower(c) : c, klib_tolower(c));
    }
    klib_unused();
}

struct LengthCase {
    const char* text;
    u32 max;
    // Selects the stricter variant, which needs the terminator inside the first max characters.
    bool secure; // klib_strnlen_s
    u32 length;
    u32 status;
};

void PrintTo(const LengthCase& row, std::ostream* out)
{
    *out << (row.secure ? "strnlen_s " : "strnlen ") << testsupport::rowText(row.text) << " max " << row.max;
}

class KlibStrnlen : public ::testing::TestWithParam<LengthCase> {};

TEST_P(KlibStrnlen, LengthAndStatus)
{
    const LengthCase& c = GetParam();
    // No row expects 12345, so a call that leaves the length unwritten fails, even in the rows for
    // a null text, which expect 0.
    u32 length = 12345;
    const u32 status = c.secure ? klib_strnlen_s(c.text, c.max, &length) : klib_strnlen(c.text, c.max, &length);
    EXPECT_EQ(c.status, status);
    EXPECT_EQ(c.length, length);
}

// The variants part where the terminator sits exactly at index max. For "abc" with max 3,
// klib_strnlen reports success and klib_strnlen_s KLIB_E_NOT_FOUND, both with length 3. With max 2
// klib_strnlen fails too, and still stores the 2 characters it counted.
INSTANTIATE_TEST_SUITE_P(
    Table, KlibStrnlen,
    ::testing::Values(LengthCase{"abc", 3, false, 3, 0}, LengthCase{"abc", 2, false, 2, KLIB_E_NOT_FOUND},
                      LengthCase{"abc", 4, false, 3, 0}, LengthCase{"", 0, false, 0, 0},
                      LengthCase{"abc", 3, true, 3, KLIB_E_NOT_FOUND}, LengthCase{"abc", 4, true, 3, 0},
                      LengthCase{"", 0, true, 0, KLIB_E_NOT_FOUND}, LengthCase{"", 1, true, 0, 0},
                      LengthCase{kNoText, 5, false, 0, KLIB_E_PARAM}, LengthCase{kNoText, 5, true, 0, KLIB_E_PARAM}));

TEST(KlibStrnlenNull, NullLengthIsRefused)
{
    EXPECT_EQ(KLIB_E_PARAM, klib_strnlen("abc", 3, nullptr));
    EXPECT_EQ(KLIB_E_PARAM, klib_strnlen_s("abc", 3, nullptr));
}

struct StrncmpCase {
    const char* a;
    const char* b;
    int n;
    // The order is returned as the status: 0 for equal, 1 when a sorts after b, 2 when it sorts
    // before.
    u32 status;
};

void PrintTo(const StrncmpCase& row, std::ostream* out)
{
    *out << testsupport::rowText(row.a) << " " << testsupport::rowText(row.b) << " n " << row.n;
}

class KlibStrncmp : public ::testing::TestWithParam<StrncmpCase> {};

TEST_P(KlibStrncmp, Order)
{
    const StrncmpCase& c = GetParam();
    EXPECT_EQ(c.status, klib_strncmp(c.a, c.b, c.n));
}

// Comparison ends at a shared terminator, so "ab\0x" and "ab\0y" are equal although n is 4. In
// "ab" against "abc" the terminator meets 'c' at index 2 and sorts lower, giving 2. A count of 0
// is refused rather than reported as equal.
INSTANTIATE_TEST_SUITE_P(Table, KlibStrncmp,
                         ::testing::Values(StrncmpCase{"abc", "abd", 3, 2}, StrncmpCase{"abd", "abc", 3, 1},
                                           StrncmpCase{"abc", "abd", 2, 0}, StrncmpCase{"abc", "abd", 0, KLIB_E_PARAM},
                                           StrncmpCase{"abc", "abd", -1, KLIB_E_PARAM},
                                           StrncmpCase{"ab\0x", "ab\0y", 4, 0}, StrncmpCase{"ab", "abc", 5, 2},
                                           // signed characters: 0xE9 sorts before 'a'
                                           StrncmpCase{"\xE9", "a", 1, 2}, StrncmpCase{kNoText, "a", 1, KLIB_E_PARAM},
                                           StrncmpCase{"a", kNoText, 1, KLIB_E_PARAM}));

struct CopyCase {
    const char* src;
    // The two limits count differently: the size includes the terminator, n does not. With 4,
    // "abcd" becomes "abc" through klib_strcpy_s but stays "abcd" through klib_strncpy, which then
    // writes five bytes.
    int limit;    // size for klib_strcpy_s, n for klib_strncpy
    bool bounded; // klib_strcpy_s
    // Null for refused calls, where only the status is checked.
    const char* result;
    u32 status;
};

void PrintTo(const CopyCase& row, std::ostream* out)
{
    *out << (row.bounded ? "strcpy_s " : "strncpy ") << testsupport::rowText(row.src) << " limit " << row.limit;
}

class KlibCopy : public ::testing::TestWithParam<CopyCase> {};

TEST_P(KlibCopy, CopiesTerminatesAndLeavesTheRest)
{
    const CopyCase& c = GetParam();
    char buffer[16];
    // The filler reveals any write behind the terminator, such as the zero padding that the
    // standard strncpy does.
    std::memset(buffer, '#', sizeof buffer);
    // The argument order differs: destination, size, source for the first, and destination,
    // source, count for the second.
    const u32 status = c.bounded ? klib_strcpy_s(buffer, u32(c.limit), c.src) : klib_strncpy(buffer, c.src, c.limit);
    EXPECT_EQ(c.status, status);
    if (c.result == nullptr)
        return;
    EXPECT_STREQ(c.result, buffer);
    for (size_t i = std::strlen(c.result) + 1; i < sizeof buffer; ++i)
        EXPECT_EQ('#', buffer[i]) << "byte " << i;
}

// klib_strncpy reports 5 whenever n characters were copied without meeting the terminator, even if
// nothing was lost: "abcd" with 4 gives 5, with 5 gives 0.
INSTANTIATE_TEST_SUITE_P(
    Table, KlibCopy,
    ::testing::Values(CopyCase{"abcd", 4, true, "abc", KLIB_E_TOO_SMALL}, CopyCase{"abcd", 5, true, "abcd", 0},
                      CopyCase{"abcd", 1, true, "", KLIB_E_TOO_SMALL}, CopyCase{"", 1, true, "", 0},
                      CopyCase{"abcd", 0, true, nullptr, KLIB_E_PARAM},
                      CopyCase{kNoText, 4, true, nullptr, KLIB_E_PARAM}, CopyCase{"abcd", 4, false, "abcd", 5},
                      CopyCase{"abcd", 5, false, "abcd", 0}, CopyCase{"abcdef", 3, false, "abc", 5},
                      CopyCase{"ab", 9, false, "ab", 0}, CopyCase{"", 1, false, "", 0},
                      CopyCase{"abcd", 0, false, nullptr, KLIB_E_PARAM},
                      CopyCase{kNoText, 4, false, nullptr, KLIB_E_PARAM}));

TEST(KlibCopyNull, NullDestinationIsRefused)
{
    EXPECT_EQ(KLIB_E_PARAM, klib_strcpy_s(nullptr, 4, "abc"));
    EXPECT_EQ(KLIB_E_PARAM, klib_strncpy(nullptr, "abc", 4));
}

struct SearchCase {
    const char* text;
    int ch;
    int n;
    int index; // -1: not found
    u32 status;
};

void PrintTo(const SearchCase& row, std::ostream* out)
{
    *out << testsupport::rowText(row.text) << " char " << row.ch << " n " << row.n;
}

class KlibStrnchr : public ::testing::TestWithParam<SearchCase> {};

TEST_P(KlibStrnchr, FindsWithinTheLimit)
{
    const SearchCase& c = GetParam();
    // A non-null marker, so that a failed search has to store null itself.
    char* found = reinterpret_cast<char*>(1);
    EXPECT_EQ(c.status, klib_strnchr(c.text, c.ch, c.n, &found));
    if (c.index < 0)
        EXPECT_EQ(nullptr, found);
    else
        EXPECT_EQ(c.text + c.index, found);
}

// Searching for 0 finds the terminator if n reaches it: in "abc" that takes n 4 and gives index 3.
// Nothing behind a terminator is found. The codes 0xE9 and -23 name the same byte, so both must
// match it.
INSTANTIATE_TEST_SUITE_P(Table, KlibStrnchr,
                         ::testing::Values(SearchCase{"abc", 'c', 2, -1, KLIB_E_NOT_FOUND},
                                           SearchCase{"abc", 'c', 3, 2, 0}, SearchCase{"abc", 0, 4, 3, 0},
                                           SearchCase{"abc", 0, 3, -1, KLIB_E_NOT_FOUND},
                                           SearchCase{"a\0c", 'c', 3, -1, KLIB_E_NOT_FOUND},
                                           SearchCase{"x\xE9", 0xE9, 2, 1, 0}, SearchCase{"x\xE9", -23, 2, 1, 0},
                                           SearchCase{"abc", 'a', 0, -1, KLIB_E_PARAM},
                                           SearchCase{kNoText, 'a', 3, -1, KLIB_E_PARAM}));

TEST(KlibStrnchrNull, NullResultIsRefused)
{
    EXPECT_EQ(KLIB_E_PARAM, klib_strnchr("abc", 'a', 3, nullptr));
}
