/*
 * Classifies and converts character codes by comparing them with fixed ASCII ranges. The argument
 * is never used as a table index, so negative values may be passed too.
 */
#include "KLIB/klib_ctype.h"

int klib_isblank(int c)
{
    return c == ' ' || c == '\t';
}

int klib_isspace(int c)
{
    // 9 to 13 are tab, line feed, vertical tab, form feed and carriage return.
    return c == ' ' || (c >= 9 && c <= 13);
}

int klib_isdigit(int c)
{
    return c >= '0' && c <= '9';
}

int klib_isxdigit(int c)
{
    return klib_isdigit(c) || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f');
}

int klib_isupper(int c)
{
    return c >= 'A' && c <= 'Z';
}

int klib_islower(int c)
{
    return c >= 'a' && c <= 'z';
}

int klib_isalpha(int c)
{
    return klib_isupper(c) || klib_islower(c);
}

int klib_isalnum(int c)
{
    return klib_isdigit(c) || klib_isalpha(c);
}

int klib_iscntrl(int c)
{
    return (c >= 0 && c < 32) || c == 127;
}

int klib_isprint(int c)
{
    return c >= 32 && c <= 126;
}

int klib_isgraph(int c)
{
    return c >= 33 && c <= 126;
}

int klib_ispunct(int c)
{
    // The four ranges are the printable codes left between and around digits, capitals and small
    // letters.
    return (c >= 33 && c <= 47) || (c >= 58 && c <= 64) || (c >= 91 && c <= 96) || (c >= 123 && c <= 126);
}

int klib_toupper(int c)
{
    // The cases lie 32 apart: 'a' is 97, 'A' is 65.
    return klib_islower(c) ? c - 32 : c;
}

int klib_tolower(int c)
{
    return klib_isupper(c) ? c + 32 : c;
}

void klib_unused(void) {}
