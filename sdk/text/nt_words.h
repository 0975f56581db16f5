#pragma once
// In-place word and line splitting, white-space and prefix tests, and keyword look-up for the
// SDK's text protocols. White space is the C locale's: space, \t, \n, \v, \f, \r. The parsers
// never read past the terminator of their text.

// A character class test such as isalpha, given the character as an unsigned char value.
typedef int (*nt_ctype_fn)(int c);

// Skips white space; NULL (rest untouched) when nothing is left. Otherwise ends the word at the
// next white space (rest: the character after it) or at the end (rest: the terminator).
char* nt_get_next_word(char* text, char** rest);
// Ends the first line (CR, LF, CR LF or LF CR) and returns the start of the next; NULL with the
// text unchanged when there is no line end.
char* nt_next_line(char* text);
const char* nt_str_skip_whitespace(const char* text);
char nt_str_skip_whitespace_char(const char* text);
int nt_str_is_blank(const char* text);
const char* nt_str_skip_non_whitespace(const char* text);
// Just past the prefix when text starts with it (case-sensitive), else NULL.
const char* nt_str_match_prefix(const char* text, const char* prefix);
const char* nt_str_skip_ctype(const char* text, nt_ctype_fn test);
// Cuts off the longest run at the end whose characters all pass the test; returns text.
char* nt_str_drop_trailing_ctype(char* text, nt_ctype_fn test);
// The index of the keyword equal to text; else of the one keyword text is a proper prefix of;
// -2 when it is a prefix of several, -1 of none. keywords ends with NULL.
int nt_match_prefix(const char* text, const char* const* keywords);
int nt_match_prefix_case(const char* text, const char* const* keywords);
