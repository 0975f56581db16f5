// Access and system reset: one u16 mode behind a u16 valid mask (controls) or alone (statuses).
#include "corventa/conmon_corventa_halvard.h"

#if !ZUP_REFLASHER_BUILD

#include "corventa/conmon_corventa_private.h"

using namespace conmon_corventa_detail;

namespace {

// Builds and reads the access and system reset bodies, which share one layout and differ only in
// message type. The public functions pass their type to the helpers here. A control starts with an
// empty valid mask, so its init must run before its setter; a status carries its mode from the
// start. Offset 8 is the valid mask in a control but the mode in a status, so the mode getters fit
// status bodies only.
constexpr uint16_t kModeControlSize = 12;
constexpr uint16_t kModeValid = 0x0001;

uint8_t* initModeControl(uint8_t* body, uint16_t type, uint32_t congestion_delay)
{
    conmon_corventa_message_head_initialise(body, type, congestion_delay);
    putU16(body, 8, 0);
    putU16(body, 10, 0);
    return body;
}

// ORs the bit in, so the mask must already be initialised. Mode 3 on a fresh control leaves 3 at
// offset 10 and 0x0001 at offset 8.
void setMode(uint8_t* body, uint16_t mode)
{
    putU16(body, 10, mode);
    putU16(body, 8, static_cast<uint16_t>(u16(body, 8) | kModeValid));
}

void initModeStatus(uint8_t* body, uint16_t type, uint16_t mode)
{
    conmon_corventa_message_head_initialise(body, type, 0);
    putU16(body, 8, mode);
    putU16(body, 10, 0);
}

} // namespace

void conmon_corventa_init_access_status(uint8_t* body)
{
    initModeStatus(body, CONMON_CORVENTA_ACCESS_STATUS, 0);
}

uint16_t conmon_corventa_access_status_get_mode(const uint8_t* body)
{
    return u16(body, 8);
}

uint8_t* conmon_corventa_init_access_control(uint8_t* body, uint32_t congestion_delay)
{
    return initModeControl(body, CONMON_CORVENTA_ACCESS_CONTROL, congestion_delay);
}

void conmon_corventa_access_control_set_mode(uint8_t* body, uint16_t mode)
{
    setMode(body, mode);
}

uint16_t conmon_corventa_access_control_get_size(const uint8_t*)
{
    return kModeControlSize;
}

uint8_t* conmon_corventa_init_sys_reset_control(uint8_t* body, uint32_t congestion_delay)
{
    return initModeControl(body, CONMON_CORVENTA_SYS_RESET_CONTROL, congestion_delay);
}

void conmon_corventa_sys_reset_control_set_mode(uint8_t* body, uint16_t mode)
{
    setMode(body, mode);
}

uint16_t conmon_corventa_sys_reset_control_get_size(const uint8_t*)
{
    return kModeControlSize;
}

void conmon_corventa_init_sys_reset_status(uint8_t* body, uint16_t mode)
{
    initModeStatus(body, CONMON_CORVENTA_SYS_RESET_STATUS, mode);
}

uint16_t conmon_corventa_sys_reset_status_get_size(const uint8_t*)
{
    return kModeControlSize;
}

uint16_t conmon_corventa_sys_reset_status_get_mode(const uint8_t* body)
{
    return u16(body, 8);
}

#endif
