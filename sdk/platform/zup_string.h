#pragma once
// Bounded text helpers: multibyte/wide conversion, bounded concatenation and copy, and (Reflasher
// build) the splitting of DNS names into labels. Sizes are in units of the destination.
#include "platform/zup_profile.h"

#include <cstdarg>
#include <cstddef>
#include <cwchar>

// Converts with the current locale into at most n-1 wide characters and a terminator (n >= 1),
// stopping early at an invalid sequence. Returns how many wide characters the whole source
// converts to, counted up to an invalid sequence.
size_t zup_wcslcpy_from_str(wchar_t* destination, const char* source, size_t n);

// Converts character by character while each fits before the terminator. Returns the byte length
// of the whole converted source (up to its end or the first character that cannot be converted).
// Size 0 writes nothing.
size_t zup_strlcpy_from_wchar(char* destination, const wchar_t* source, size_t size);

// All characters below 128: copied as bytes. Otherwise each character as four lower-case hex
// digits, blank-separated ("0041 00e9 4e2d"), as many whole groups as fit. Always terminated;
// nothing for a NULL destination or size 0; an empty text for a NULL source.
void zup_wchar_print_to_ascii_or_hex(const wchar_t* source, char* destination, size_t size);

// Appends every text up to the NULL that ends the list to the text already in destination.
// Returns the length the whole concatenation has (size or more: the text was cut), or 0 with
// nothing changed when destination holds no terminator within size bytes.
size_t zup_strl_concat(char* destination, size_t size, ...);
size_t zup_strl_concatv(char* destination, size_t size, va_list texts);

#if ZUP_REFLASHER_BUILD
// The first '.' that ends a label (a backslash makes the next character literal); NULL if none.
char* zup_dns_name_find_separator(char* name);
// Ends the first label in place; rest gets the text after the separator, or NULL when the name
// has one label. Returns name.
char* zup_dns_name_first_label(char* name, char** rest);
#endif

int zup_str_is_non_empty(const char* text);
int zup_str_is_empty(const char* text);

// At most size-1 characters, terminated when size > 0; returns the source's length.
size_t zup_char_lcpy(char* destination, const char* source, size_t size);
