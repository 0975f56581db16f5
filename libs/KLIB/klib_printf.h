#pragma once
// Formatted printing: %d %u %x %X %c %s %%, flags '0' and '+', a decimal width; no precision, no
// length modifiers. Output is cut silently at size - 1 characters and always terminated;
// written receives the characters stored. 0, or KLIB_E_FAIL for NULL buf or format or size <= 0
// (so a caller with a fixed buffer need not check).
#include "KLIB/klib_status.h"

#include <cstdarg>
#include <cwchar>

u32 klib_snprintf(char* buf, int size, u32* written, const char* format, ...) __attribute__((format(printf, 4, 5)));
u32 klib_vsnprintf(char* buf, int size, u32* written, const char* format, va_list args);
u32 klib_wsnprintf(wchar_t* buf, int size, int* written, const wchar_t* format, ...);
u32 klib_vwsnprintf(wchar_t* buf, int size, int* written, const wchar_t* format, va_list args);
