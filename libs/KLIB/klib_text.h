#pragma once
// Bounded text functions on signed 8-bit characters; each reports a status instead of failing
// on NULL.
#include "KLIB/klib_status.h"

// Terminator among the first max + 1 bytes: length = its index, 0; else length = max, KLIB_E_NOT_FOUND.
[[nodiscard]] u32 klib_strnlen(const char* text, u32 max, u32* length);
// As klib_strnlen, among the first max bytes only.
[[nodiscard]] u32 klib_strnlen_s(const char* text, u32 max, u32* length);
// 0 equal, 1 a after b, 2 a before b (signed chars, at most n); KLIB_E_PARAM for NULL or n <= 0.
[[nodiscard]] u32 klib_strncmp(const char* a, const char* b, int n);
// At most size - 1 characters, always terminated; KLIB_E_TOO_SMALL when src was cut.
[[nodiscard]] u32 klib_strcpy_s(char* dst, u32 size, const char* src);
// Up to n characters plus a terminator (dst holds n + 1 bytes); KLIB_LIMIT_COPIED when n characters were copied.
[[nodiscard]] u32 klib_strncpy(char* dst, const char* src, int n);
// ch (as a byte) within the first n characters; the terminator ends the search and can be found.
[[nodiscard]] u32 klib_strnchr(const char* text, int ch, int n, char** found);
