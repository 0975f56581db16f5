// Encoding and sample-rate pull-up: a control with a u32 valid mask, and a status with the
// current and after-reboot values followed by a list of the available ones.
#include "corventa/conmon_corventa_halvard.h"

#if !ZUP_REFLASHER_BUILD

#include "corventa/conmon_corventa_private.h"

using namespace conmon_corventa_detail;

namespace {

// Builds and reads the encoding and sample-rate pull-up messages. Controls start with an empty
// mask at offset 8, and each setter stores its value and adds its bit. Both statuses share the
// list helpers, which keep the list's offset and count in the body, so the common readers work for
// either although the lists start at different places. Init must come first: it clears the fields,
// and the subdomain functions depend on the version in the head.
constexpr uint16_t kEncListAt = 24;
// The pull-up status holds two flag words and a 16-byte name before its list: 32 + 16 = 48.
constexpr uint16_t kPullupListAt = 48;
constexpr uint16_t kEncControlSize = 16;
constexpr uint16_t kPullupControlSize = 32;
constexpr size_t kSubdomainWidth = 16;
constexpr uint16_t kFlagsSince = 0x070F;
constexpr uint16_t kSubdomainSince = 0x0711;

} // namespace

uint8_t* conmon_corventa_init_enc_control(uint8_t* body, uint32_t congestion_delay)
{
    conmon_corventa_message_head_initialise(body, CONMON_CORVENTA_ENC_CONTROL, congestion_delay);
    putU32(body, 8, 0);
    putU32(body, 12, 0);
    return body;
}

// A 0 also leaves an encoding set earlier in place, together with its mask bit.
void conmon_corventa_enc_control_set_encoding(uint8_t* body, uint16_t encoding)
{
    if (encoding == 0)
        return;
    putU32(body, 12, encoding);
    putU32(body, 8, u32(body, 8) | 0x1);
}

uint16_t conmon_corventa_enc_control_get_size(const uint8_t*)
{
    return kEncControlSize;
}

uint16_t conmon_corventa_init_enc_status(uint8_t* body, uint16_t mode, uint16_t current, uint16_t after_reboot,
                                         uint16_t count, const uint16_t* values)
{
    // The helper returns how many values fit, and only those are stored below. A NULL array is
    // passed on as count 0, so the loop never reads it.
    const uint16_t written =
        initListStatus(body, CONMON_CORVENTA_ENC_STATUS, kEncListAt, mode, current, after_reboot, values ? count : 0);
    // Each u16 is widened to a u32 slot, so three values land at 24, 28 and 32.
    for (uint16_t i = 0; i < written; ++i)
        putU32(body, kEncListAt + 4 * static_cast<size_t>(i), values[i]);
    return written;
}

uint16_t conmon_corventa_enc_status_get_size(const uint8_t* body)
{
    return listStatusSize(body);
}

uint16_t conmon_corventa_enc_get_mode(const uint8_t* body)
{
    return version(body) > 0x0500 ? u16(body, 20) : 1;
}

// The field is a u32 but only its low 16 bits are returned: 0x00010002 would read as 2.
uint16_t conmon_corventa_enc_get_current(const uint8_t* body)
{
    return static_cast<uint16_t>(u32(body, 12));
}

uint16_t conmon_corventa_enc_get_new(const uint8_t* body)
{
    return static_cast<uint16_t>(u32(body, 16));
}

uint16_t conmon_corventa_enc_get_available_count(const uint8_t* body)
{
    return listStatusAvailableCount(body);
}

uint16_t conmon_corventa_enc_get_available(const uint8_t* body, uint16_t index)
{
    return static_cast<uint16_t>(listStatusAvailable(body, index));
}

uint8_t* conmon_corventa_init_srate_pullup_control(uint8_t* body, uint32_t congestion_delay)
{
    conmon_corventa_message_head_initialise(body, CONMON_CORVENTA_SRATE_PULLUP_CONTROL, congestion_delay);
    putU32(body, 8, 0);
    putU32(body, 12, 0);
    zero(body, 16, kSubdomainWidth);
    return body;
}

// Unlike the encoding setter this accepts 0, which is stored and marked valid like any other
// value.
void conmon_corventa_srate_pullup_control_set_rate(uint8_t* body, uint32_t value)
{
    putU32(body, 12, value);
    putU32(body, 8, u32(body, 8) | 0x1);
}

void conmon_corventa_srate_pullup_control_set_subdomain(uint8_t* body, const char* name)
{
    if (version(body) < kSubdomainSince)
        return;
    putText(body, 16, kSubdomainWidth, name);
    putU32(body, 8, u32(body, 8) | 0x2);
}

uint16_t conmon_corventa_srate_pullup_control_get_size(const uint8_t*)
{
    return kPullupControlSize;
}

uint16_t conmon_corventa_init_srate_pullup_status(uint8_t* body, uint16_t mode, uint32_t current, uint32_t after_reboot,
                                                  uint16_t count, const uint32_t* values)
{
    const uint16_t written = initListStatus(body, CONMON_CORVENTA_SRATE_PULLUP_STATUS, kPullupListAt, mode, current,
                                            after_reboot, values ? count : 0);
    // Marks flag 0x1 as known and leaves it clear until
    // conmon_corventa_srate_pullup_status_set_flags is called.
    putU32(body, 24, 1);
    putU32(body, 28, 0);
    zero(body, 32, kSubdomainWidth);
    for (uint16_t i = 0; i < written; ++i)
        putU32(body, kPullupListAt + 4 * static_cast<size_t>(i), values[i]);
    return written;
}

// Replaces the whole flag word and leaves the known mask at 24 as init wrote it.
void conmon_corventa_srate_pullup_status_set_flags(uint8_t* body, uint32_t flags)
{
    putU32(body, 28, flags);
}

void conmon_corventa_srate_pullup_status_set_subdomain(uint8_t* body, const char* name)
{
    if (version(body) >= kSubdomainSince)
        putText(body, 32, kSubdomainWidth, name);
}

uint16_t conmon_corventa_srate_pullup_status_get_size(const uint8_t* body)
{
    return listStatusSize(body);
}

// Read at any version, whereas the encoding mode falls back to 1 for older bodies.
uint16_t conmon_corventa_srate_pullup_get_mode(const uint8_t* body)
{
    return u16(body, 20);
}

uint32_t conmon_corventa_srate_pullup_get_current(const uint8_t* body)
{
    return u32(body, 12);
}

uint32_t conmon_corventa_srate_pullup_get_new(const uint8_t* body)
{
    return u32(body, 16);
}

// Says which bits of the flag word carry meaning. A result of 0 below 0x070F means that none is
// known, not that the flags are off.
uint32_t conmon_corventa_srate_pullup_get_flags_known(const uint8_t* body)
{
    return version(body) >= kFlagsSince ? u32(body, 24) : 0;
}

uint32_t conmon_corventa_srate_pullup_get_flags(const uint8_t* body)
{
    return version(body) >= kFlagsSince ? u32(body, 28) : 0;
}

// Depends on the version alone, so it can be 1 while conmon_corventa_srate_pullup_get_subdomain
// returns NULL for an empty name.
int conmon_corventa_srate_pullup_has_subdomain(const uint8_t* body)
{
    return version(body) >= kSubdomainSince ? 1 : 0;
}

const char* conmon_corventa_srate_pullup_get_subdomain(const uint8_t* body)
{
    if (version(body) < kSubdomainSince)
        return nullptr;
    return text(body, 32, kSubdomainWidth, true);
}

uint16_t conmon_corventa_srate_pullup_get_available_count(const uint8_t* body)
{
    return listStatusAvailableCount(body);
}

// Returns the full 32 bits of the slot, where the encoding counterpart narrows to 16.
uint32_t conmon_corventa_srate_pullup_get_available(const uint8_t* body, uint16_t index)
{
    return listStatusAvailable(body, index);
}

#endif
