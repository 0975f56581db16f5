/*
 * Writes and reads the 8-byte head that starts each Corventa vendor message, and turns numeric
 * states into text. Fields are reached by fixed byte offsets through the private header's helpers,
 * so no struct is laid over the body. A query consists of the head alone; the lock-status readers
 * exist only in the reflasher build.
 */
#include "corventa/conmon_corventa.h"

#include "corventa/conmon_corventa_private.h"

using namespace conmon_corventa_detail;

namespace {

// Listed letter by letter because a string literal would add a terminating zero, which C++ rejects
// if the array has no room for it. Treat it as raw bytes, not as a string.
const uint8_t kVendorIdToken[CONMON_VENDOR_ID_SIZE] = {'C', 'o', 'r', 'v', 'e', 'n', 't', 'a'};

// The table's length is deduced from its type, so the bound follows the table. Clock state 3 gives
// "DISCIPLINED", 4 gives "unknown".
template <size_t N>
const char* lookup(const char* const (&table)[N], uint16_t value)
{
    return value < N ? table[value] : CONMON_CORVENTA_UNKNOWN;
}

} // namespace

const uint8_t* const CONMON_VENDOR_ID_CORVENTA = kVendorIdToken;

const char* const CONMON_CORVENTA_UNKNOWN = "unknown";
// The received value is the index, so the order must not change: 6 is "MASTER".
const char* const CONMON_CORVENTA_PORT_STATE_STRINGS[10] = {"STARTUP",      "INITIALIZING", "FAULTY", "DISABLED",
                                                            "LISTENING",    "PRE_MASTER",   "MASTER", "PASSIVE",
                                                            "UNCALIBRATED", "SLAVE"};
const char* const CONMON_CORVENTA_CLOCK_STATE_STRINGS[4] = {"NONE", "PASSIVE", "UNDISCIPLINED", "DISCIPLINED"};
// Entry 4, "UNKNOWN", is a real state, distinct from the lowercase fallback for values out of
// range.
const char* const CONMON_CORVENTA_SERVO_STATE_STRINGS[7] = {"FAULTY",  "RESET",       "SYNCING", "SYNC",
                                                            "UNKNOWN", "DELAY RESET", "NONE"};
const char* const CONMON_CORVENTA_CLOCK_SOURCE_STRINGS[11] = {"INTERNAL", "BNC",   "AES",   "AES 1", "AES 2", "AES 3",
                                                              "AES 4",    "AES 5", "AES 6", "AES 7", "AES 8"};

uint16_t conmon_corventa_message_get_head_size()
{
    return CONMON_CORVENTA_MESSAGE_HEAD_SIZE;
}

uint16_t conmon_corventa_message_get_version(const uint8_t* body)
{
    return version(body);
}

uint16_t conmon_corventa_message_get_type(const uint8_t* body)
{
    return u16(body, 2);
}

uint32_t conmon_corventa_message_get_congestion_delay(const uint8_t* body)
{
    return u32(body, 4);
}

// Fills bytes 0 to 7 and leaves the rest alone. In the reflasher build, type 0x61 gives 07 1F 00
// 61, then the delay.
void conmon_corventa_message_head_initialise(uint8_t* body, uint16_t type, uint32_t congestion_delay)
{
    putU16(body, 0, CONMON_CORVENTA_MESSAGE_VERSION);
    putU16(body, 2, type);
    putU32(body, 4, congestion_delay);
}

void conmon_corventa_init_query_message(uint8_t* body, uint16_t type, uint32_t congestion_delay)
{
    conmon_corventa_message_head_initialise(body, type, congestion_delay);
}

uint16_t conmon_corventa_query_message_get_size(const uint8_t*)
{
    return CONMON_CORVENTA_MESSAGE_HEAD_SIZE;
}

#if ZUP_REFLASHER_BUILD
int conmon_corventa_get_lock_status(const uint8_t* body)
{
    return u16(body, 8) != 0;
}

uint16_t conmon_corventa_get_lock_reset_status(const uint8_t* body)
{
    return u16(body, 10);
}

uint16_t conmon_corventa_get_lock_reset_num_uuids(const uint8_t* body)
{
    return u16(body, 12);
}

uint16_t conmon_corventa_get_lock_reset_uuid_size(const uint8_t* body)
{
    return u16(body, 14);
}

const uint8_t* conmon_corventa_get_lock_reset_uuid_at_index(const uint8_t* body, uint16_t index)
{
    const uint16_t count = u16(body, 12);
    const uint16_t size = u16(body, 14);
    const uint16_t offset = u16(body, 16);
    if (count == 0 || offset == 0 || index >= count)
        return nullptr;
    // The cast keeps the product from overflowing int. With offset 20 and size 8, index 2 starts
    // at byte 36.
    return at(body, offset + static_cast<size_t>(index) * size, size);
}
#endif

const char* conmon_corventa_port_state_string(uint16_t value)
{
    return lookup(CONMON_CORVENTA_PORT_STATE_STRINGS, value);
}

const char* conmon_corventa_clock_state_string(uint16_t value)
{
    return lookup(CONMON_CORVENTA_CLOCK_STATE_STRINGS, value);
}

const char* conmon_corventa_servo_state_string(uint16_t value)
{
    return lookup(CONMON_CORVENTA_SERVO_STATE_STRINGS, value);
}

const char* conmon_corventa_clock_source_string(uint16_t value)
{
    return lookup(CONMON_CORVENTA_CLOCK_SOURCE_STRINGS, value);
}
