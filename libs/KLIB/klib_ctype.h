#pragma once
// ASCII character classes without locale: 1 or 0. Codes outside 0..127 belong to no class.

int klib_isblank(int c);
int klib_isspace(int c);
int klib_isdigit(int c);
int klib_isxdigit(int c);
int klib_isalpha(int c);
int klib_isalnum(int c);
int klib_isupper(int c);
int klib_islower(int c);
int klib_iscntrl(int c);
int klib_isprint(int c);
int klib_isgraph(int c);
int klib_ispunct(int c);
// a-z and A-Z change case; every other value comes back unchanged.
int klib_toupper(int c);
int klib_tolower(int c);
// Does nothing; keeps a reference alive where a build needs one.
void klib_unused(void);
