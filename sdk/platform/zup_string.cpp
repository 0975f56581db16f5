/*
 * Converts, joins, copies and splits C strings within buffers the caller owns. The bounded
 * conversions and copies return the length the full result would need, so a return value equal to
 * or above the size tells the caller that the text was cut. To get that length they keep counting
 * after the buffer is full. No state is kept between calls, though the multibyte conversions
 * depend on the current locale.
 */
#include "platform/zup_string.h"

#include <climits>
#include <cstdio>
#include <cstring>

size_t zup_wcslcpy_from_str(wchar_t* destination, const char* source, size_t n)
{
    std::mbstate_t state{};
    size_t count = 0;
    const char* at = source;
    size_t left = std::strlen(source);
    bool stored = true;
    for (;;) {
        wchar_t wide = 0;
        const size_t used = std::mbrtowc(&wide, at, left, &state);
        // Since left leaves out the terminator, the normal end shows up as -2, the result for zero
        // remaining bytes; -1 marks an invalid sequence.
        if (used == 0 || used == static_cast<size_t>(-1) || used == static_cast<size_t>(-2))
            break;
        // Written as count + 1 < n so that n = 0 stores nothing and does not wrap. With n = 4,
        // "hello" stores "hel" and returns 5.
        if (stored && count + 1 < n)
            destination[count] = wide;
        else
            stored = false;
        ++count;
        at += used;
        left -= used;
    }
    if (n > 0)
        destination[count < n ? count : n - 1] = L'\0';
    return count;
}

size_t zup_strlcpy_from_wchar(char* destination, const wchar_t* source, size_t size)
{
    std::mbstate_t state{};
    size_t total = 0;
    size_t written = 0;
    bool copying = size > 0;
    for (const wchar_t* at = source; *at; ++at) {
        char bytes[MB_LEN_MAX];
        const size_t length = std::wcrtomb(bytes, *at, &state);
        if (length == static_cast<size_t>(-1))
            break;
        if (copying && written + length < size) {
            std::memcpy(destination + written, bytes, length);
            written += length;
        } else {
            // Once one character misses, later ones are only counted; otherwise a shorter one
            // could slip in after the gap.
            copying = false;
        }
        total += length;
    }
    if (size > 0)
        destination[written] = '\0';
    return total;
}

void zup_wchar_print_to_ascii_or_hex(const wchar_t* source, char* destination, size_t size)
{
    if (!destination || size == 0)
        return;
    destination[0] = '\0';
    if (!source)
        return;
    bool ascii = true;
    for (const wchar_t* at = source; *at; ++at) {
        // The unsigned cast makes a negative wchar_t large, so it counts as non-ASCII too.
        if (static_cast<unsigned long>(*at) >= 128)
            ascii = false;
    }
    size_t written = 0;
    if (ascii) {
        for (const wchar_t* at = source; *at && written + 1 < size; ++at)
            destination[written++] = static_cast<char>(*at);
        destination[written] = '\0';
        return;
    }
    for (const wchar_t* at = source; *at; ++at) {
        char group[16];
        const int length =
            std::snprintf(group, sizeof group, "%s%04lx", at == source ? "" : " ", static_cast<unsigned long>(*at));
        if (length < 0 || written + static_cast<size_t>(length) >= size)
            break;
        std::memcpy(destination + written, group, static_cast<size_t>(length));
        written += static_cast<size_t>(length);
    }
    destination[written] = '\0';
}

size_t zup_strl_concatv(char* destination, size_t size, va_list texts)
{
    // Size 0 finds no terminator and returns here, which keeps size - 1 below from wrapping.
    const void* end = std::memchr(destination, '\0', size);
    if (!end)
        return 0;
    size_t len = static_cast<size_t>(static_cast<const char*>(end) - destination);
    const char* text = nullptr;
    while ((text = va_arg(texts, const char*)) != nullptr) {
        const size_t length = std::strlen(text);
        // "ab" in a buffer of 6 plus "cde" and "f" fills to "abcde"; "f" is only counted, and the
        // result is 6.
        if (len < size - 1) {
            const size_t room = size - 1 - len;
            std::memcpy(destination + len, text, length < room ? length : room);
        }
        len += length;
    }
    destination[len < size - 1 ? len : size - 1] = '\0';
    return len;
}

size_t zup_strl_concat(char* destination, size_t size, ...)
{
    va_list texts;
    va_start(texts, size);
    const size_t len = zup_strl_concatv(destination, size, texts);
    va_end(texts);
    return len;
}

#if ZUP_REFLASHER_BUILD
char* zup_dns_name_find_separator(char* name)
{
    for (char* at = name; *at; ++at) {
        // Steps over the escaped character, so in a\.b.c the separator is the second dot. A lone
        // backslash at the end yields no separator.
        if (*at == '\\') {
            if (at[1] == '\0')
                return nullptr;
            ++at;
        } else if (*at == '.') {
            return at;
        }
    }
    return nullptr;
}

char* zup_dns_name_first_label(char* name, char** rest)
{
    char* separator = zup_dns_name_find_separator(name);
    if (separator)
        *separator = '\0';
    // For "host." rest points at an empty string, not NULL, because a separator was found.
    if (rest)
        *rest = separator ? separator + 1 : nullptr;
    return name;
}
#endif

int zup_str_is_non_empty(const char* text)
{
    return text && text[0] != '\0';
}

int zup_str_is_empty(const char* text)
{
    return !zup_str_is_non_empty(text);
}

size_t zup_char_lcpy(char* destination, const char* source, size_t size)
{
    // The source is measured even when size is 0, so it must be terminated and not NULL.
    const size_t length = std::strlen(source);
    if (size > 0) {
        const size_t copied = length < size ? length : size - 1;
        std::memcpy(destination, source, copied);
        destination[copied] = '\0';
    }
    return length;
}
