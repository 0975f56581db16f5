#pragma once
// Name tables and texts of the control-and-monitoring records, and the log form of a device
// message head. Every text goes into a buffer the caller gives and is cut to fit it.
#include "conmon/conmon_message.h"
#include "conmon/conmon_records.h"
#include "env/zup_log.h"

#include <cstddef>
#include <cstdint>

// A row of a {u16, text} table; the table ends with a row whose name is NULL.
struct conmon_uint16_map {
    uint16_t id;
    const char* name;
};

extern const conmon_uint16_map CONMON_CHANNEL_TYPE_STRINGS[];
extern const conmon_uint16_map CONMON_RXSTATUS_STRINGS[];

#define CONMON_DEVICE_ID_STRING_SIZE   17 // 16 hex digits and the terminator
#define CONMON_INSTANCE_ID_STRING_SIZE 22 // 16 hex digits, '/', 4 hex digits, terminator

const char* conmon_uint16_map_id_to_name(uint16_t id, const conmon_uint16_map* map);
uint16_t conmon_uint16_map_name_to_id(const char* name, const conmon_uint16_map* map, uint16_t fallback);
const char* conmon_channel_type_to_string(conmon_channel_type type);
// 0xFFFF when no name is exactly equal.
conmon_channel_type conmon_channel_type_from_string(const char* name);
const char* conmon_rxstatus_to_string(uint16_t rxstatus);

// 16 lowercase hex digits; NULL for a NULL id.
char* conmon_device_id_to_str(const uint8_t* id, char* buffer);
// Leading white space and "0x" skipped, then 16 hex digits. NULL for NULL arguments, fewer than 16
// characters or a character that is not a hex digit.
uint8_t* conmon_device_id_from_str(uint8_t* id, const char* text);
// 16 hex digits from a text of `length` characters (not terminated); NULL when shorter or bad.
uint8_t* conmon_device_id_from_buf(uint8_t* id, const char* text, size_t length);
char* conmon_device_id_to_string(const uint8_t* id, char* buffer);
// "null" for NULL.
char* conmon_vendor_id_to_string(const uint8_t* id, char* buffer);
char* conmon_instance_id_to_string(const orvik_instance_id* id, char* buffer);

char* conmon_networks_to_string(const conmon_networks* networks, char* buffer, size_t size);
char* conmon_endpoint_addresses_to_string(const conmon_endpoint_addresses* addresses, char* buffer, size_t size);

// Six lines, each beginning with the prefix: size, seqnum, class, source, process, vendor.
void conmon_log_message(zup_log_t* log, int level, const conmon_message_head* head, const char* prefix);
