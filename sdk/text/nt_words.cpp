/*
 * Splits texts in place by writing terminators into them, and looks up words in keyword lists. The
 * splitters hand back where to go on, so a caller loops by passing that pointer in again until it
 * gets NULL. The skipping functions change nothing and return a pointer into the same text.
 */
#include "text/nt_words.h"

#include <cctype>
#include <cstring>
#include <strings.h>

namespace {

bool isWhite(char c)
{
    // isspace is undefined for negative values other than EOF, which a signed char above 127 would
    // give.
    return std::isspace(static_cast<unsigned char>(c)) != 0;
}

// With "get", "getall", "set": "get" gives 0 because equality wins at once, "ge" gives -2 and "s"
// gives 2. An empty text is a proper prefix of each non-empty keyword.
int matchPrefix(const char* text, const char* const* keywords, bool ignore_case)
{
    const size_t length = std::strlen(text);
    int found = -1;
    for (int index = 0; keywords[index]; ++index) {
        const char* keyword = keywords[index];
        const bool equal = ignore_case ? strcasecmp(keyword, text) == 0 : std::strcmp(keyword, text) == 0;
        if (equal)
            return index;
        const bool prefix = std::strlen(keyword) > length && (ignore_case ? strncasecmp(keyword, text, length) == 0
                                                                          : std::strncmp(keyword, text, length) == 0);
        // Once at -2 it stays there, but the loop goes on because a later keyword may still be
        // equal.
        if (prefix)
            found = found == -1 ? index : -2;
    }
    return found;
}

} // namespace

// "ab cd" gives "ab" with rest at "cd", then "cd" with rest at the terminator, then NULL.
char* nt_get_next_word(char* text, char** rest)
{
    while (isWhite(*text))
        ++text;
    if (*text == '\0')
        return nullptr;
    char* end = text;
    while (*end != '\0' && !isWhite(*end))
        ++end;
    if (*end != '\0') {
        *end = '\0';
        ++end;
    }
    if (rest)
        *rest = end;
    return text;
}

// On NULL, text itself is still the last, unended line.
char* nt_next_line(char* text)
{
    char* end = std::strpbrk(text, "\r\n");
    if (!end)
        return nullptr;
    const char first = *end;
    *end++ = '\0';
    // Only two different characters form one line end, so LF LF leaves an empty line between.
    if ((first == '\r' && *end == '\n') || (first == '\n' && *end == '\r'))
        *end++ = '\0';
    return end;
}

const char* nt_str_skip_whitespace(const char* text)
{
    while (isWhite(*text))
        ++text;
    return text;
}

char nt_str_skip_whitespace_char(const char* text)
{
    return *nt_str_skip_whitespace(text);
}

int nt_str_is_blank(const char* text)
{
    return nt_str_skip_whitespace_char(text) == '\0';
}

const char* nt_str_skip_non_whitespace(const char* text)
{
    while (*text != '\0' && !isWhite(*text))
        ++text;
    return text;
}

const char* nt_str_match_prefix(const char* text, const char* prefix)
{
    const size_t length = std::strlen(prefix);
    return std::strncmp(text, prefix, length) == 0 ? text + length : nullptr;
}

const char* nt_str_skip_ctype(const char* text, nt_ctype_fn test)
{
    // The terminator is checked separately, since a test might accept 0.
    while (*text != '\0' && test(static_cast<unsigned char>(*text)))
        ++text;
    return text;
}

char* nt_str_drop_trailing_ctype(char* text, nt_ctype_fn test)
{
    size_t length = std::strlen(text);
    while (length > 0 && test(static_cast<unsigned char>(text[length - 1])))
        --length;
    text[length] = '\0';
    return text;
}

int nt_match_prefix(const char* text, const char* const* keywords)
{
    return matchPrefix(text, keywords, false);
}

int nt_match_prefix_case(const char* text, const char* const* keywords)
{
    return matchPrefix(text, keywords, true);
}
