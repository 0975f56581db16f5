/*
 * Checks the text helpers and small platform services at their edges: buffers that are too short,
 * missing terminators, null input and characters of several bytes. The copying functions return
 * the length the full text would have had, so the tests compare that number as well as the cut
 * result. One test switches the process-wide locale and sets it back to "C" at its end. The random
 * test runs between startup and shutdown of the platform layer, and the DNS name and system
 * information tests exist only in the reflasher build.
 */
#include "platform/zup_platform.h"
#include "platform/zup_string.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cstring>
#include <string>

namespace {

TEST(ZupStrlConcat, CutsAtTheBufferAndReturnsTheWholeLength)
{
    char buffer[8] = "ab";
    // "ab", "cdef" and "ghij" make 10 characters, of which 7 and the terminator fit into 8 bytes.
    // A result not below the buffer size therefore tells the caller that text was cut. The closing
    // nullptr ends the argument list.
    EXPECT_EQ(zup_strl_concat(buffer, sizeof buffer, "cdef", "ghij", nullptr), 10u);
    EXPECT_STREQ(buffer, "abcdefg");
}

TEST(ZupStrlConcat, BufferWithoutTerminatorIsLeftAlone)
{
    char buffer[8];
    std::memset(buffer, 'x', sizeof buffer);
    // With no terminator inside the given size there is no place to append to, so the result is 0
    // and no byte changes.
    EXPECT_EQ(zup_strl_concat(buffer, sizeof buffer, "cd", nullptr), 0u);
    EXPECT_EQ(std::string(buffer, sizeof buffer), "xxxxxxxx");
}

TEST(ZupStrlConcat, FittingTextsAreJoined)
{
    char buffer[16] = "";
    EXPECT_EQ(zup_strl_concat(buffer, sizeof buffer, "one", "-", "two", nullptr), 7u);
    EXPECT_STREQ(buffer, "one-two");
}

TEST(ZupCharLcpy, AlwaysTerminates)
{
    char buffer[4];
    EXPECT_EQ(zup_char_lcpy(buffer, "abcdef", sizeof buffer), 6u);
    EXPECT_STREQ(buffer, "abc");
}

TEST(ZupWideText, StrlcpyFromWcharCountsWhatDidNotFit)
{
    char buffer[3];
    EXPECT_EQ(zup_strlcpy_from_wchar(buffer, L"abc", sizeof buffer), 3u);
    EXPECT_STREQ(buffer, "ab");
}

TEST(ZupWideText, MultibyteCharactersAreNeverCutInHalf)
{
    // The conversions depend on LC_CTYPE; in the default "C" locale the accented character could
    // not be converted.
    std::setlocale(LC_CTYPE, "C.UTF-8");
    char buffer[3];
    // "a" then e-acute (two bytes in UTF-8): the second does not fit before the terminator.
    EXPECT_EQ(zup_strlcpy_from_wchar(buffer, L"a\u00e9", sizeof buffer), 3u);
    EXPECT_STREQ(buffer, "a");
    wchar_t wide[2];
    // The result counts characters and not bytes: a, e-acute and z are 3, although they take 4
    // bytes. Room for 2 wide characters leaves one plus the terminator.
    EXPECT_EQ(zup_wcslcpy_from_str(wide, "a\xc3\xa9z", 2), 3u);
    EXPECT_EQ(wide[0], L'a');
    EXPECT_EQ(wide[1], L'\0');
    std::setlocale(LC_CTYPE, "C");
}

TEST(ZupWideText, PrintsAsciiAsIsAndOthersAsHex)
{
    char buffer[32];
    zup_wchar_print_to_ascii_or_hex(L"Plain", buffer, sizeof buffer);
    EXPECT_STREQ(buffer, "Plain");
    // A single character outside ASCII switches the whole text to hex, including the plain A,
    // which becomes 0041.
    zup_wchar_print_to_ascii_or_hex(L"A\u00e9\u4e2d", buffer, sizeof buffer);
    EXPECT_STREQ(buffer, "0041 00e9 4e2d");
    // Two groups with their space take 9 characters, plus the terminator 10. The third group is
    // dropped whole and leaves no trailing space.
    zup_wchar_print_to_ascii_or_hex(L"A\u00e9\u4e2d", buffer, 10);
    EXPECT_STREQ(buffer, "0041 00e9");
    zup_wchar_print_to_ascii_or_hex(nullptr, buffer, sizeof buffer);
    EXPECT_STREQ(buffer, "");
}

TEST(ZupText, EmptinessOfNullAndEmpty)
{
    EXPECT_TRUE(zup_str_is_empty(nullptr));
    EXPECT_TRUE(zup_str_is_empty(""));
    EXPECT_TRUE(zup_str_is_non_empty("x"));
}

TEST(ZupPlatform, BasenameAndMemdup)
{
    EXPECT_STREQ(zup_basename("/tmp/dir/file.ovk"), "file.ovk");
    EXPECT_STREQ(zup_basename("file"), "file");
    EXPECT_EQ(zup_basename(nullptr), nullptr);
    // The zero in the middle shows that the copy goes by length and does not stop at a terminator.
    // The caller frees the copy.
    const char bytes[] = {1, 0, 2};
    void* copy = zup_memdup(bytes, sizeof bytes);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(std::memcmp(copy, bytes, sizeof bytes), 0);
    std::free(copy);
}

TEST(ZupPlatform, RandomIsSeededAndThirtyOneBits)
{
    ASSERT_EQ(zup_platform_startup(), ZUP_ERR_SUCCESS);
    EXPECT_TRUE(zup_random32_is_seeded());
    uint32_t all = 0;
    for (int i = 0; i < 1000; ++i) {
        const uint32_t value = zup_random32();
        EXPECT_LE(value, 0x7FFFFFFFu);
        // Collects every bit seen. With 1000 draws, a working generator leaves a bit unset with
        // practically no chance.
        all |= value;
    }
    EXPECT_EQ(all, 0x7FFFFFFFu); // every one of the 31 bits shows up
    EXPECT_EQ(zup_platform_shutdown(), ZUP_ERR_SUCCESS);
}

#if ZUP_REFLASHER_BUILD
TEST(ZupDnsName, EscapedDotStaysInTheLabel)
{
    char name[] = "My\\.Device.local";
    char* rest = nullptr;
    EXPECT_STREQ(zup_dns_name_first_label(name, &rest), "My\\.Device");
    EXPECT_STREQ(rest, "local");
    char single[] = "host";
    EXPECT_STREQ(zup_dns_name_first_label(single, &rest), "host");
    EXPECT_EQ(rest, nullptr);
    // In memory this is a, two backslashes, a dot and b. The first backslash escapes the second,
    // so the dot at index 3 is a real separator.
    char escaped_backslash[] = "a\\\\.b";
    EXPECT_EQ(zup_dns_name_find_separator(escaped_backslash), escaped_backslash + 3);
}

TEST(ZupOsInfo, TextsAndShortBuffers)
{
    char buffer[64];
    EXPECT_EQ(zup_os_get_vendor(buffer, sizeof buffer), ZUP_ERR_SUCCESS);
    EXPECT_STREQ(buffer, "Linux");
    EXPECT_EQ(zup_os_get_name(buffer, sizeof buffer), ZUP_ERR_SUCCESS);
    EXPECT_STREQ(buffer, "Linux");
    ASSERT_EQ(zup_os_get_version(buffer, sizeof buffer), ZUP_ERR_SUCCESS);
    int major = -1;
    int minor = -1;
    int maintenance = -1;
    // All three numbers must be found, so a version text with only two parts would fail.
    EXPECT_EQ(std::sscanf(buffer, "%d.%d.%d", &major, &minor, &maintenance), 3) << buffer;
    char small[3];
    EXPECT_EQ(zup_os_get_vendor(small, sizeof small), ZUP_ERR_INVALIDPARAMETER);
    EXPECT_STREQ(small, "Li"); // the cut text is still written
    EXPECT_EQ(zup_os_get_version(nullptr, 8), ZUP_ERR_INVALIDPARAMETER);
}
#endif

} // namespace
