// Clear configuration: a u32 action (control, sized through the size info) and two u32 status words.
#include "corventa/conmon_corventa_halvard.h"

#if !ZUP_REFLASHER_BUILD

#include "corventa/conmon_corventa_private.h"

using namespace conmon_corventa_detail;

namespace {

// Builds the clear configuration control and status bodies and reads the status back. The
// control's size goes into the caller's size info at init, while the status reports its size
// through a getter. Init must come before the action setter, because it resets the action to 0.
constexpr uint32_t kClearConfigControlSize = 12;
constexpr uint16_t kClearConfigStatusSize = 16;

} // namespace

void conmon_corventa_init_clear_config_control(uint8_t* body, conmon_corventa_message_size_info* info,
                                               uint32_t congestion_delay)
{
    conmon_corventa_message_head_initialise(body, CONMON_CORVENTA_CLEAR_CONFIG_CONTROL, congestion_delay);
    (void)init_message_size_info(info, kClearConfigControlSize);
    putU32(body, 8, 0);
}

// There is no valid mask here: the action word alone carries the request, and a repeated call
// replaces it. The size info is only checked for NULL, since the size was fixed at init.
zup_error_t conmon_corventa_clear_config_control_set_action(uint8_t* body, conmon_corventa_message_size_info* info,
                                                            uint32_t action)
{
    if (!body || !info)
        return ZUP_ERR_INVALIDPARAMETER;
    putU32(body, 8, action);
    return ZUP_ERR_SUCCESS;
}

void conmon_corventa_init_clear_config_status(uint8_t* body, uint32_t first, uint32_t second)
{
    conmon_corventa_message_head_initialise(body, CONMON_CORVENTA_CLEAR_CONFIG_STATUS, 0);
    putU32(body, 8, first);
    putU32(body, 12, second);
}

uint16_t conmon_corventa_clear_config_status_get_size(const uint8_t*)
{
    return kClearConfigStatusSize;
}

zup_error_t conmon_corventa_clear_config_status_get_status(const uint8_t* body, uint32_t, uint32_t* first,
                                                           uint32_t* second)
{
    if (!body || !first || !second)
        return ZUP_ERR_INVALIDPARAMETER;
    *first = u32(body, 8);
    *second = u32(body, 12);
    return ZUP_ERR_SUCCESS;
}

#endif
