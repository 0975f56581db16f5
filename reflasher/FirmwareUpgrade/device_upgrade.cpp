/*
 * Moves one device through its upgrade step by step: next_state looks at the current state and
 * either starts the transfer or sets the following state, and an error from a step ends in the
 * error state. schedule_next_state queues the same step on the event loop, so it runs later and
 * not inside the caller. Changes of state and operation are reported to the handler, which
 * compares the status block with the shared record. attach must come first, since it supplies the
 * environment, handler and record that the other methods use.
 */
#include "FirmwareUpgrade/device_upgrade.h"

#include "FirmwareUpgrade/firmware_upgrade.h"

#include "env/zup_log.h"
#include "eventloop/zup_event_loop.h"

#include <cstring>

bool upgrade_status_block_equal(const upgrade_status_block_t& a, const upgrade_status_block_t& b)
{
    // The text comparison stops at the terminator, so leftover bytes behind a shorter text do not
    // count as a change.
    return a.state == b.state && a.device_error == b.device_error &&
           std::strncmp(a.error_text, b.error_text, sizeof(a.error_text)) == 0 && a.file_index == b.file_index &&
           a.update_op == b.update_op && a.reboot_required == b.reboot_required;
}

void device_upgrade_t::attach(zup_env* env, firmware_upgrade_t* handler, upgrade_device_info_t* record)
{
    m_env = env;
    m_handler = handler;
    m_record = record;
    m_nextStateEventId = 0;
    m_status = upgrade_status_block_t{};
    m_working = false;
    m_failError = ZUP_ERR_SUCCESS;
    m_failText = "";
    m_failState = UPGRADE_STATUS_NOT_STARTED;
}

void device_upgrade_t::detach()
{
    // A next-state event still queued would call into a freed object when the loop goes.
    if (m_nextStateEventId != 0 && m_env != nullptr && m_env->loop != nullptr)
        (void)zup_event_loop_postproc_remove(m_env->loop, m_nextStateEventId, on_next_state_event, this);
    m_nextStateEventId = 0;
}

const char* device_upgrade_t::name() const
{
    return m_record != nullptr ? m_record->name : "";
}

zup_log_t* device_upgrade_t::log() const
{
    return m_env != nullptr ? m_env->log : nullptr;
}

void device_upgrade_t::report_status()
{
    if (m_handler != nullptr)
        (void)m_handler->device_status_changed(this);
}

zup_error_t device_upgrade_t::start()
{
    if (m_status.state != UPGRADE_STATUS_NOT_STARTED || m_working)
        return ZUP_ERR_INVALIDSTATE;
    next_state();
    return ZUP_ERR_SUCCESS;
}

zup_error_t device_upgrade_t::start_from_reboot()
{
    if (m_status.state != UPGRADE_STATUS_NOT_STARTED || m_working)
        return ZUP_ERR_INVALIDSTATE;
    // The state is set directly and not through set_status, so this stopover is not reported;
    // next_state then goes from 3 to 5 and reports that.
    m_status.state = UPGRADE_STATUS_UPDATE_DONE;
    next_state();
    return ZUP_ERR_SUCCESS;
}

zup_error_t device_upgrade_t::continue_from_reboot()
{
    if (m_status.state != UPGRADE_STATUS_UPDATE_DONE || m_working)
        return ZUP_ERR_INVALIDSTATE;
    next_state();
    return ZUP_ERR_SUCCESS;
}

void device_upgrade_t::next_state()
{
    const zup_error_t result = next_state_body();
    if (result != ZUP_ERR_SUCCESS) {
        // The failure is recorded before error_enter, because record_failure keeps the current
        // state as the one that failed and error_enter overwrites it.
        record_failure(result, "Failed to enter new state");
        error_enter();
    }
}

void device_upgrade_t::on_next_state_event(unsigned cause, zup_event_loop*, int32_t id, void* context)
{
    if (cause != 0)
        return;
    auto* device = static_cast<device_upgrade_t*>(context);
    // An event whose id is not the stored one is stale and must not advance the device.
    if (id != device->m_nextStateEventId)
        return;
    // Cleared before the step runs: while the id is nonzero, schedule_next_state returns early,
    // and the step could not queue a following one.
    device->m_nextStateEventId = 0;
    device->next_state();
}

void device_upgrade_t::schedule_next_state()
{
    // At most one step is queued, so repeated calls before it runs advance the device once.
    if (m_nextStateEventId != 0)
        return;
    zup_postproc_event_id id = 0;
    const zup_error_t err = m_env != nullptr && m_env->loop != nullptr
                                ? zup_event_loop_postproc_add(m_env->loop, &id, on_next_state_event, this)
                                : ZUP_ERR_INVALIDSTATE;
    if (err != ZUP_ERR_SUCCESS) {
        record_failure(err, "Error scheduling state change");
        error_enter();
        return;
    }
    m_nextStateEventId = id;
}

void device_upgrade_t::set_status(upgrade_status s)
{
    if (s == m_status.state)
        return;
    zup_log(log(), ZUP_LOGLEVEL_WARNING, "%s(%s): %u->%u\n", "set_status", name(),
            static_cast<unsigned>(m_status.state), static_cast<unsigned>(s));
    m_status.state = s;
    report_status();
}

void device_upgrade_t::set_update_op(upgrade_update_op op, bool notify)
{
    if (op == m_status.update_op)
        return;
    // Without notify the new operation still reaches the owner with the next report, since the
    // whole block is copied then.
    m_status.update_op = op;
    if (notify)
        report_status();
}

bool device_upgrade_t::is_done() const
{
    // A negative state counts as done, so failed devices also help to end the run.
    return m_status.state < 0 || (m_record != nullptr && m_status.state == m_record->final_state);
}

bool device_upgrade_t::is_active() const
{
    return m_status.state == UPGRADE_STATUS_SAVING_CONFIG || m_status.state == UPGRADE_STATUS_UPDATING ||
           m_status.state == UPGRADE_STATUS_RESTORING_CONFIG;
}

bool device_upgrade_t::is_waiting() const
{
    return m_status.state == UPGRADE_STATUS_NOT_STARTED || m_status.state == UPGRADE_STATUS_UPDATE_DONE;
}

void device_upgrade_t::error_enter()
{
    zup_log(log(), ZUP_LOGLEVEL_WARNING, "%s(%s): entering error state\n", "error_enter", name());
    // The transfer ends before the new state is reported, so the handler is told of a device that
    // is no longer working.
    end_transfer();
    set_status(UPGRADE_STATUS_ERROR);
}

void device_upgrade_t::end_transfer()
{
    // The cleanup runs only while the device is working, which makes a second call harmless.
    if (m_working)
        upload_and_flash_cleanup();
    m_working = false;
}

void device_upgrade_t::abort()
{
    // error_enter calls end_transfer again below, but the working flag is clear by then and the
    // cleanup does not run twice.
    if (m_working && m_status.state == UPGRADE_STATUS_UPDATING)
        end_transfer();
    record_failure(ZUP_ERR_INTERRUPTED, "User abort");
    error_enter();
}

void device_upgrade_t::record_failure(zup_error_t error, const char* text)
{
    m_failError = error;
    // Only the pointer is kept, so the text must outlive this object; string literals do.
    m_failText = text;
    m_failState = m_status.state;
    zup_log(log(), ZUP_LOGLEVEL_WARNING, "%s(%s): %s (error %d in state %d)\n", "record_failure", name(), text,
            static_cast<int>(error), static_cast<int>(m_failState));
}

zup_error_t device_upgrade_t::next_state_body()
{
    zup_log(log(), ZUP_LOGLEVEL_DEBUG, "%s(%s): starting, state is %d\n", "next_state_body", name(),
            static_cast<int>(m_status.state));
    // A step taken while working is an error that next_state turns into the error state, so a
    // transfer must clear the working flag before it asks for the next step.
    if (m_status.state < 0 || m_working)
        return ZUP_ERR_INVALIDSTATE;
    zup_error_t result = ZUP_ERR_SUCCESS;
    // With final_state 2, a device in state 2 goes straight to done (5) and skips update done (3).
    // 0 switches the test off, as otherwise state 0 would already match.
    if (m_record != nullptr && m_record->final_state != 0 && m_status.state >= m_record->final_state) {
        set_status(UPGRADE_STATUS_DONE);
    } else {
        switch (m_status.state) {
        case UPGRADE_STATUS_UPDATE_DONE:
            set_status(UPGRADE_STATUS_DONE);
            break;
        case UPGRADE_STATUS_UPDATING:
            set_status(UPGRADE_STATUS_UPDATE_DONE);
            break;
        case UPGRADE_STATUS_NOT_STARTED:
            result = upload_and_flash_enter();
            break;
        default:
            // States 1, 4 and 5 have no following step here. The code is not success, so
            // next_state records a failure.
            result = ZUP_ERR_DONE;
            break;
        }
    }
    zup_log(log(), ZUP_LOGLEVEL_DEBUG, "%s(%s): finished, state is %d\n", "next_state_body", name(),
            static_cast<int>(m_status.state));
    return result;
}
