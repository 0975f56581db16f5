/*
 * Scans, compares and copies byte strings under an explicit limit, checking pointers before any
 * text is read. Both length functions share one scan and differ only in how many bytes it may look
 * at. Positive results carry detail and still pass klib_failed as success.
 */
#include "KLIB/klib_text.h"

namespace {

// Shared by both length functions; window is the number of bytes that may hold the terminator.
u32 findTerminator(const char* text, u64 window, u32 max, u32* length)
{
    if (length == nullptr)
        return KLIB_E_PARAM;
    if (text == nullptr) {
        *length = 0;
        return KLIB_E_PARAM;
    }
    for (u64 i = 0; i < window; ++i) {
        if (text[i] == '\0') {
            *length = static_cast<u32>(i);
            return KLIB_OK;
        }
    }
    *length = max;
    return KLIB_E_NOT_FOUND;
}

} // namespace

u32 klib_strnlen(const char* text, u32 max, u32* length)
{
    // Widened before adding, so a max of 0xFFFFFFFF does not wrap to an empty window.
    return findTerminator(text, u64(max) + 1, max, length);
}

u32 klib_strnlen_s(const char* text, u32 max, u32* length)
{
    return findTerminator(text, max, max, length);
}

u32 klib_strncmp(const char* a, const char* b, int n)
{
    if (a == nullptr || b == nullptr || n <= 0)
        return KLIB_E_PARAM;
    for (int i = 0; i < n; ++i) {
        if (a[i] != b[i])
            return a[i] > b[i] ? 1 : 2;
        // Both characters are equal here, so one test finds the end of both texts.
        if (a[i] == '\0')
            break;
    }
    return KLIB_OK;
}

u32 klib_strcpy_s(char* dst, u32 size, const char* src)
{
    if (dst == nullptr || src == nullptr || size == 0)
        return KLIB_E_PARAM;
    u32 i = 0;
    // Comparing i + 1 keeps one byte for the terminator: size 4 copies at most 3 characters, and
    // size 1 stores just the terminator.
    for (; i + 1 < size && src[i] != '\0'; ++i)
        dst[i] = src[i];
    dst[i] = '\0';
    return src[i] == '\0' ? KLIB_OK : KLIB_E_TOO_SMALL;
}

u32 klib_strncpy(char* dst, const char* src, int n)
{
    if (dst == nullptr || src == nullptr || n <= 0)
        return KLIB_E_PARAM;
    int i = 0;
    for (; i < n && src[i] != '\0'; ++i)
        dst[i] = src[i];
    dst[i] = '\0';
    // Reaching n gives KLIB_LIMIT_COPIED even when src ends exactly there, because src[n] is not
    // read.
    return i == n ? KLIB_LIMIT_COPIED : KLIB_OK;
}

u32 klib_strnchr(const char* text, int ch, int n, char** found)
{
    if (found == nullptr)
        return KLIB_E_PARAM;
    *found = nullptr;
    if (text == nullptr || n <= 0)
        return KLIB_E_PARAM;
    const unsigned char wanted = static_cast<unsigned char>(ch);
    for (int i = 0; i < n; ++i) {
        // Tested before the terminator check, which is what lets a search for 0 succeed.
        if (static_cast<unsigned char>(text[i]) == wanted) {
            *found = const_cast<char*>(text + i);
            return KLIB_OK;
        }
        if (text[i] == '\0')
            break;
    }
    return KLIB_E_NOT_FOUND;
}
