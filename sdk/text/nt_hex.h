#pragma once
// Hexadecimal texts of bytes, and EUI-64 and EUI-48 (MAC) texts. Input digits are 0-9, a-f and
// A-F; output is lowercase. The readers report by their count and never read past the terminator.
#include "platform/zup_error.h"

#include <cstddef>
#include <cstdint>

// 0-15, or -1 for a character that is not a hex digit.
int nt_hexchar_to_value(int c);
char nt_value_to_hexchar(int value);

// Two digits per byte, no separators. A text that ends early succeeds with the rest zero-filled
// (a lone last digit counts as the high half). Returns n, or the index of the first bad byte.
size_t nt_hex_to_bytes(const char* text, uint8_t* bytes, size_t n);
// White space may stand between any digits; returns the number of complete bytes (a lone last
// digit is stored as the high half but not counted).
size_t nt_hex_to_bytes_ws(const char* text, uint8_t* bytes, size_t n);
// The same, skipping every character that is not a hex digit.
size_t nt_hex_to_bytes_padded(const char* text, uint8_t* bytes, size_t n);
size_t nt_hex_to_bytes_with_separator(const char* text, uint8_t* bytes, size_t n, char separator);
// Pairs of digits; after every period bytes the separator must follow while more are expected.
// Returns the number of bytes stored.
size_t nt_hex_to_bytes_with_periodic_separator(const char* text, uint8_t* bytes, size_t n, char separator,
                                               size_t period);

// 2n digits and a terminator; returns n.
size_t nt_bytes_to_hex(const uint8_t* bytes, size_t n, char* text);
// The separator after every period bytes but the last byte; returns n.
size_t nt_bytes_to_hex_padded(const uint8_t* bytes, size_t n, char* text, const char* separator, size_t period);
size_t nt_bytes_to_hex_padded_char(const uint8_t* bytes, size_t n, char* text, char separator, size_t period);

// Output sizes with the terminator.
#define NT_EUI64_STR_SIZE           17
#define NT_EUI64_FORMATTED_STR_SIZE 20
#define NT_EUI48_STR_SIZE           13
#define NT_EUI48_FORMATTED_STR_SIZE 18

char* nt_eui64_to_str(const uint8_t* eui, char* text);
// "0011:2233:4455:6677"
char* nt_eui64_to_formatted_str(const uint8_t* eui, char* text);
// TRUNCATED unless 8 bytes are read.
[[nodiscard]] zup_error_t nt_eui64_from_str(uint8_t* eui, const char* text);
// INVALIDDATA unless 8 bytes are read in the grouped form.
[[nodiscard]] zup_error_t nt_eui64_from_formatted_str(uint8_t* eui, const char* text);
// MAC bytes 0-2, FF FE, bytes 3-5.
uint8_t* nt_eui64_from_eui48(uint8_t* eui, const uint8_t* mac);
char* nt_eui48_to_str(const uint8_t* mac, char* text);
// "aa:bb:cc:dd:ee:ff"
char* nt_eui48_to_formatted_str(const uint8_t* mac, char* text);
[[nodiscard]] zup_error_t nt_eui48_from_str(uint8_t* mac, const char* text);
[[nodiscard]] zup_error_t nt_eui48_from_formatted_str(uint8_t* mac, const char* text);
// Bytes 0-2 and 5-7; 1 when bytes 3 and 4 are FF FE (made from a MAC), else 0.
int nt_eui48_from_eui64(uint8_t* mac, const uint8_t* eui);
