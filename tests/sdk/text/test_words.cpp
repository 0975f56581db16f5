/*
 * Tests helpers that walk through text: words, line ends, white space, prefixes and keyword
 * lookup. The word and line splitters write terminators into the text they are given, so those
 * tests use local arrays and not literals.
 */
#include "text/nt_words.h"
#include "RowNames.h"

#include <gtest/gtest.h>

#include <cctype>
#include <string>

namespace {

TEST(NtWords, NextWordSplitsInPlace)
{
    char text[] = "  abc def";
    char* rest = nullptr;
    // Leading blanks are skipped and the space after abc becomes the terminator, which leaves rest
    // at the d.
    char* word = nt_get_next_word(text, &rest);
    EXPECT_STREQ(word, "abc");
    EXPECT_EQ(*rest, 'd');
    // The same variable may serve as the start and as the place for the rest.
    word = nt_get_next_word(rest, &rest);
    EXPECT_STREQ(word, "def");
    EXPECT_EQ(*rest, '\0');
    char* untouched = rest;
    // With no word left the result is null and rest keeps its value.
    EXPECT_EQ(nt_get_next_word(rest, &rest), nullptr);
    EXPECT_EQ(rest, untouched);
}

TEST(NtWords, LineEndsOfEveryKind)
{
    char crlf[] = "a\r\nb";
    // CR LF counts as one line end, and so does LF CR below, but two CRs are two.
    char* next = nt_next_line(crlf);
    EXPECT_STREQ(crlf, "a");
    EXPECT_STREQ(next, "b");
    char crcr[] = "a\r\rb";
    next = nt_next_line(crcr);
    EXPECT_EQ(next, crcr + 2); // the second CR starts an empty line
    char lfcr[] = "a\n\rb";
    EXPECT_STREQ(nt_next_line(lfcr), "b");
    char none[] = "no end";
    EXPECT_EQ(nt_next_line(none), nullptr);
    EXPECT_STREQ(none, "no end");
}

TEST(NtWords, WhiteSpaceAndPrefixes)
{
    EXPECT_STREQ(nt_str_skip_whitespace(" \t\v\f\r\nx"), "x");
    EXPECT_EQ(nt_str_skip_whitespace_char("   "), '\0');
    EXPECT_TRUE(nt_str_is_blank(" \t"));
    EXPECT_TRUE(nt_str_is_blank(""));
    EXPECT_FALSE(nt_str_is_blank(" x"));
    EXPECT_STREQ(nt_str_skip_non_whitespace("word rest"), " rest");
    EXPECT_STREQ(nt_str_match_prefix("v=0", "v="), "0");
    EXPECT_STREQ(nt_str_match_prefix("abc", ""), "abc");
    EXPECT_EQ(nt_str_match_prefix("V=0", "v="), nullptr);
    EXPECT_STREQ(nt_str_skip_ctype("abc123", isalpha), "123");
    char trailing[] = "name123";
    EXPECT_STREQ(nt_str_drop_trailing_ctype(trailing, isdigit), "name");
}

struct PrefixCase {
    const char* text;
    int expected;
};

// googletest finds this function through the namespace of PrefixCase, so the two must stay
// together.
void PrintTo(const PrefixCase& row, std::ostream* out)
{
    *out << testsupport::rowText(row.text);
}

class NtMatchPrefix : public testing::TestWithParam<PrefixCase> {};

TEST_P(NtMatchPrefix, AgainstVersionAndVerbose)
{
    static const char* const keywords[] = {"version", "verbose", nullptr};
    // The result is the keyword's index, -1 for no match or -2 for several: "ver" fits both
    // keywords, "verb" only the one at index 1, and "versions" is longer than either.
    EXPECT_EQ(nt_match_prefix(GetParam().text, keywords), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Cases, NtMatchPrefix,
                         testing::Values(PrefixCase{"ver", -2}, PrefixCase{"verb", 1}, PrefixCase{"x", -1},
                                         PrefixCase{"version", 0}, PrefixCase{"versions", -1}));

TEST(NtMatchPrefix, ExactMatchWinsOverLongerKeywords)
{
    static const char* const keywords[] = {"version", "versions", nullptr};
    // "version" is also a prefix of "versions", but the exact match decides.
    EXPECT_EQ(nt_match_prefix("version", keywords), 0);
    EXPECT_EQ(nt_match_prefix("versi", keywords), -2);
    EXPECT_EQ(nt_match_prefix_case("VERSIONS", keywords), 1);
    EXPECT_EQ(nt_match_prefix("VERSIONS", keywords), -1);
}

} // namespace
