// One device's transfer over control-and-monitoring: the upgrade control sent (or waiting for the
// handler's client) and the device's upgrade status messages.
#include "ConMon/firmware_upgrade_conmon.h"

#include "corventa/conmon_corventa.h"
#include "corventa/conmon_corventa_upgrade.h"
#include "socket/zup_clock.h"

#include <cstdio>

// Starts one device's upgrade and follows it to its end from the status messages the device sends.
// upload_and_flash_enter marks the device as updating and passes it to the handler, which sends
// the control or keeps it waiting; handle_conmon_zup_message later turns the reported states into
// progress, completion or failure. Both depend on the shared status: reports move the transfer on
// only while it is UPDATING. The handler must be a firmware_upgrade_conmon_t, since the cast here
// is unchecked.
firmware_upgrade_conmon_t* device_upgrade_conmon_t::conmon_handler() const
{
    return static_cast<firmware_upgrade_conmon_t*>(handler());
}

zup_error_t device_upgrade_conmon_t::upload_and_flash_enter()
{
    firmware_upgrade_conmon_t* owner = conmon_handler();
    if (owner == nullptr || record() == nullptr)
        return ZUP_ERR_INVALIDSTATE;
    // The legacy upgrade control cannot ask for no flashing: such a device would be flashed.
    if (owner->no_flash != 0 && record()->upgrade_version < UPGRADE_VERSION_3) {
        std::snprintf(status().error_text, sizeof(status().error_text), "%s", UPGRADE_TEXT_NO_FLASH_UNSUPPORTED);
        return ZUP_ERR_NOTSUPPORTED;
    }
    last_reported_state = 0;
    waiting = false;
    set_working(true);
    // The state is set before the send, because handle_conmon_zup_message follows a device's
    // reports, and the handler's time-out check its silence, only in this state.
    set_status(UPGRADE_STATUS_UPDATING);
    // Success can also mean that the control is only waiting for the client; a later send failure
    // then reaches the device through check_for_waiting_children.
    const zup_error_t err = owner->send_upgrade_message_to_device(this);
    if (err != ZUP_ERR_SUCCESS)
        end_transfer();
    return err;
}

void device_upgrade_conmon_t::upload_and_flash_cleanup()
{
    std::fprintf(stderr, "%s:Enter cleanup\n", "upload_and_flash_cleanup");
    set_working(false);
}

zup_error_t device_upgrade_conmon_t::handle_conmon_zup_message(const uint8_t* body, uint32_t size)
{
    const uint16_t type = conmon_corventa_message_get_type(body);
    std::fprintf(stderr, "%s:%s: Received conmon message: %u\n", "handle_conmon_zup_message", name(),
                 static_cast<unsigned>(type));
    if (type != CONMON_CORVENTA_UPGRADE_STATUS)
        return ZUP_ERR_SUCCESS;
    conmon_corventa_upgrade_status_info info{};
    const zup_error_t err = conmon_corventa_upgrade_status_get_upgrade_status(body, size, &info);
    if (err != ZUP_ERR_SUCCESS)
        return err;
    // A DONE or FAIL that arrives outside a transfer changes nothing, but GET_FILE or WRITE shows
    // the device at work on an update that this object is not following, so the device is failed.
    if (state() != UPGRADE_STATUS_UPDATING) {
        std::fprintf(stderr, "%s:Received upgrade status %u when not updating (curr state %u)\n", name(),
                     static_cast<unsigned>(info.state), static_cast<unsigned>(state()));
        if (info.state == CONMON_CORVENTA_UPGRADE_STATE_GET_FILE || info.state == CONMON_CORVENTA_UPGRADE_STATE_WRITE) {
            record_failure(ZUP_ERR_INVALIDSTATE, "Device is already processing an update");
            error_enter();
            return ZUP_ERR_INVALIDSTATE;
        }
        return ZUP_ERR_SUCCESS;
    }
    std::fprintf(stderr, "%s:%s: Upgrade status is %u\n", "handle_conmon_zup_message", name(),
                 static_cast<unsigned>(info.state));
    // Any status, even one the switch below does not handle, restarts the silence that
    // check_device_timeout measures.
    conmon_handler()->touch_status_time(record());
    last_reported_state = info.state;
    switch (info.state) {
    case CONMON_CORVENTA_UPGRADE_STATE_GET_FILE:
        set_update_op(UPGRADE_OP_GET_FILE, true);
        break;
    case CONMON_CORVENTA_UPGRADE_STATE_WRITE:
        set_update_op(UPGRADE_OP_FLASHING, true);
        break;
    case CONMON_CORVENTA_UPGRADE_STATE_DONE:
        set_update_op(UPGRADE_OP_DONE, false);
        end_transfer();
        next_state();
        break;
    case CONMON_CORVENTA_UPGRADE_STATE_FAIL:
        set_update_op(UPGRADE_OP_ERROR, false);
        status().device_error = info.last_error;
        // A status format below 0x0709 carries no error code, and a device may give none: the row
        // then says that the upgrade failed, not "none".
        if (info.last_error == 0)
            std::snprintf(status().error_text, sizeof status().error_text, "%s", UPGRADE_TEXT_FAILED);
        end_transfer();
        record_failure(ZUP_ERR_DONE, "Conmon upgrade failed");
        error_enter();
        break;
    default:
        break;
    }
    return ZUP_ERR_SUCCESS;
}
