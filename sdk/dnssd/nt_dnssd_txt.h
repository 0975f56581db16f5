#pragma once
// DNS-SD TXT records as name-value pairs. The wire form is a run of strings, each preceded by a
// one-byte length; the packers here end it with a zero length byte (counted in the size they
// return) and the unpackers skip zero-length strings.
//
// Results: lengths or counts, or -1 (no room, too many pairs), -2 (bad argument or key), -3 (a
// length byte runs past the end of the data), -4 (the pair has no key).
#include <cstdint>
#include <cstdio>

// The text holds the key, a NUL and the value bytes (not NUL-terminated); value_offset is the
// index of the value (key length + 1), 0 when the pair has no value.
struct nt_dnssd_txt_nvpair {
    char text[256];
    uint32_t value_offset;
    uint32_t value_len;
};

// A position inside a TXT buffer and the bytes left from there; the caller sets both first.
struct nt_dnssd_txt_iter {
    uint8_t* ptr;
    uint32_t currlen;
};

// A NULL or empty key gives an empty pair. The key is stored in lower case.
[[nodiscard]] int nt_dnssd_txt_nvpair_init(nt_dnssd_txt_nvpair* pair, const char* key, const void* value,
                                           uint32_t value_len);
[[nodiscard]] int nt_dnssd_txt_nvpair_init_str(nt_dnssd_txt_nvpair* pair, const char* key, const char* text);
[[nodiscard]] int nt_dnssd_txt_nvpair_init_str_num(nt_dnssd_txt_nvpair* pair, const char* key, int32_t number,
                                                   int base);
// A NULL value removes the value.
[[nodiscard]] int nt_dnssd_txt_nvpair_set_value(nt_dnssd_txt_nvpair* pair, const void* value, uint32_t value_len);
[[nodiscard]] int nt_dnssd_txt_nvpair_set_value_str(nt_dnssd_txt_nvpair* pair, const char* text);
// Base 10 ("%ld") or 16 ("0x%lx").
[[nodiscard]] int nt_dnssd_txt_nvpair_set_value_str_num(nt_dnssd_txt_nvpair* pair, int32_t number, int base);

const char* nt_dnssd_txt_nvpair_name(const nt_dnssd_txt_nvpair* pair);
// The value bytes (not NUL-terminated) or NULL without value.
const char* nt_dnssd_txt_nvpair_value(const nt_dnssd_txt_nvpair* pair, uint32_t* value_len);
uint32_t nt_dnssd_txt_nvpair_value_len(const nt_dnssd_txt_nvpair* pair);
// C number syntax (decimal, 0x hexadecimal, leading 0 octal); 0 without value.
long nt_dnssd_txt_nvpair_value_int(const nt_dnssd_txt_nvpair* pair);
// Packed length ("key=value", "key=" or "key"); 0 for NULL.
uint32_t nt_dnssd_txt_nvpair_len(const nt_dnssd_txt_nvpair* pair);

// The packed form without length byte or NUL.
[[nodiscard]] int nt_dnssd_txt_nvpair_pack_one(const nt_dnssd_txt_nvpair* pair, char* destination, uint32_t room);
[[nodiscard]] int nt_dnssd_txt_nvpair_to_str(const nt_dnssd_txt_nvpair* pair, char* buffer, uint32_t size);
[[nodiscard]] int nt_dnssd_txt_nvpair_pack(const nt_dnssd_txt_nvpair* pairs, uint32_t count, uint8_t* buffer,
                                           uint32_t size);
uint32_t nt_dnssd_txt_nvpair_packlen(const nt_dnssd_txt_nvpair* pairs, uint32_t count);
// Texts of at most 255 bytes; NULL entries are skipped. Each text must leave a byte unused.
[[nodiscard]] int nt_dnssd_txt_pack(const char* const* texts, uint32_t count, uint8_t* buffer, uint32_t size);

// Keys are kept as received.
[[nodiscard]] int nt_dnssd_txt_unpack(nt_dnssd_txt_nvpair* pairs, uint32_t maximum, const uint8_t* data,
                                      uint32_t length);
[[nodiscard]] int nt_dnssd_txt_count_pairs(const uint8_t* data, uint32_t length);

[[nodiscard]] int nt_dnssd_txt_nvpair_pack_next(nt_dnssd_txt_iter* cursor, const nt_dnssd_txt_nvpair* pair);
[[nodiscard]] int nt_dnssd_txt_nvpair_unpack_next(nt_dnssd_txt_iter* cursor, nt_dnssd_txt_nvpair* pair);

// One line per string on standard output; the bytes consumed, -1 for a string past the end.
int nt_dnssd_txt_dump(const uint8_t* data, uint32_t length);
int nt_dnssd_txt_dump_to(FILE* stream, const uint8_t* data, uint32_t length);
