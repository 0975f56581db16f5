#pragma once
// 8-byte device, model and manufacturer identifiers, device identifiers with a process id, and
// their texts: 16 lowercase hex digits, and the DNS-SD form (the bytes as text when they are
// DNS-SD text characters, else '_' and hex digits, trailing zero bytes left out).
#include <cstddef>
#include <cstdint>

struct orvik_id64 {
    uint8_t data[8];
};

extern const orvik_id64 k_orvik_id64_zero;

struct orvik_instance_id {
    orvik_id64 device_id;
    uint16_t process_id;
};

// Buffer sizes with the terminator.
#define ORVIK_DEVICE_ID_STRING_SIZE   17
#define ORVIK_INSTANCE_ID_STRING_SIZE 23
#define ORVIK_ID64_DNSSD_TEXT_SIZE    18

// Flags of orvik_id64_from_dnssd_text_prefix.
enum : unsigned {
    ORVIK_ID64_PREFIX_SHORTER = 1,      // the text may end before the maximum
    ORVIK_ID64_PREFIX_KEEP_FIRST_8 = 2, // a longer identifier keeps its first 8 bytes
};

// Letters, digits, '-' and '_'.
int is_dnssd_text(int c);
// The lowercase hex digit of 0-15.
char zup_nibble_to_hex(unsigned value);

int orvik_id64_equals(const orvik_id64* a, const orvik_id64* b);
int orvik_id64_is_zero(const orvik_id64* id);

// "001dc1fffe0a0b0c"; returns buffer.
char* orvik_device_id_to_string(const orvik_id64* id, char* buffer);
// "001dc1fffe0a0b0c:7"; returns buffer.
char* orvik_instance_id_to_string(const orvik_instance_id* id, char* buffer);
// "abc12", "_001dc1", "_00" for all zeros; returns buffer.
char* orvik_id64_to_dnssd_text(const orvik_id64* id, char* buffer);
// Always the '_' and hex form.
char* orvik_id64_to_dnssd_hex(const orvik_id64* id, char* buffer);
// Either form: 1, or 0 (the output may then hold the bytes read before the failure).
int orvik_id64_from_dnssd_text(orvik_id64* id, const char* text);
// The same over the first `maximum` characters (0: 18, and a shorter text is accepted).
int orvik_id64_from_dnssd_text_prefix(orvik_id64* id, const char* text, size_t maximum, unsigned flags);
