// The flash path of the control-and-monitoring part: the flash request naming the TFTP server and
// file, the watch that the upgrade starts within 10 s and then goes on, the module's upgrade
// status messages, the last update status on request, and the system reset.
#include "corventa/conmon_corventa_halvard.h"
#include "corventa/conmon_corventa_upgrade.h"
#include "fwupdate/nfu/src/nfa/nfa_cmm.h"
#include "fwupdate/nfu/src/nfa/nfa_conmon_private.h"
#include "fwupdate/nfu/src/nfa/nfa_debug.h"
#include "fwupdate/nfu/src/nfa/nfa_holder.h"
#include "fwupdate/nfu/src/nfa/nfa_main.h"
#include "KLIB/kbytes.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <vector>

using namespace nfa_conmon_detail;

namespace {

const long kUpgradeStartSeconds = 10;
// An upgrade under way that shows no progress for this long has stopped: the module fell silent
// or the service went away, and nothing else would ever end it or give the interface back.
const long kUpgradeProgressSeconds = 60;
// The file name field of the flash request: at most 80 bytes in multibyte form, and the legacy
// body's char[64] holds 63 and its terminator. A name is never cut: a cut name fetches another
// file or none.
const size_t kFileNameBytes = 80;
const size_t kLegacyFileNameBytes = 63;
const u16 kUpgradeVersion3 = 0x0300;
// The module's refusal of a flash request while it still flashes.
const u16 kUpgradeAlreadyInProgress = 0x30E;

const char* const UPGRADE_STATUS_NAMES[] = {"None", "Get-file", "End-Done", "End-Fail", "Flash-write"};

const char* upgrade_status_name(u16 state)
{
    return state < sizeof(UPGRADE_STATUS_NAMES) / sizeof(UPGRADE_STATUS_NAMES[0]) ? UPGRADE_STATUS_NAMES[state] : "???";
}

struct WatchWork {
    char device_name[NFA_DEVICE_NAME_SIZE + 1];
    zup_utime start;
    u32 flash_serial;
};
static_assert(sizeof(WatchWork) <= NFA_TASK_WORK_SIZE, "watch work fits the task");

// Written on the file server's task, read on the engine thread: microseconds of the SDK clock.
std::atomic<long long> m_file_served_us{0};

// The interface lock follows the flashes: locked while any module is flash-requested or updating.
// A module may end its upgrade before the service has answered the lock; the change then waits
// in this task until the service is free, so that the interface is never left locked.
nfa_tcb_t* m_lock_task = nullptr;

bool apply_lock()
{
    if (nfa_cmm_is_busy()) {
        return false;
    }
    const u32 result = nfa_cmm_lock_iface(nfa_device_is_upgrading() != 0 ? 1 : 0);
    return result != NFA_E_STATE;
}

u32 proc_follow_lock(nfa_tcb_t* task)
{
    if (!apply_lock()) {
        return 2;
    }
    (void)nfa_task_delete(task);
    return 0;
}

// Also at the engine's end, when the task list goes.
void forget_lock_task(nfa_tcb_t* task)
{
    if (m_lock_task == task) {
        m_lock_task = nullptr;
    }
}

void follow_lock()
{
    if (m_lock_task != nullptr || apply_lock()) {
        return;
    }
    m_lock_task = nfa_task_create(proc_follow_lock, forget_lock_task, 0x3100, 1, 1, "nfa_conmon_follow_lock");
}

void unlock_when_idle()
{
    if (nfa_device_is_upgrading() == 0) {
        follow_lock();
    }
}

void callback_start_update(nfa_device_t* device, NFA_ERR result, const char* failure_log)
{
    if (nfa_main_callback(&device->start_record, sizeof(device->start_record), NFA_CBACK_INF_START_UPDATE,
                          device->request_ids[0], result) != 0) {
        nfa_debug_printf(stderr, "%s", failure_log);
    }
}

// The file name in multibyte form, whole or not at all: 0x80000007 when it is empty, cannot be
// converted or is longer than limit bytes.
u32 file_name_bytes(const wchar_t* wide, size_t limit, std::vector<char>* out)
{
    if (wide[0] == L'\0') {
        return NFA_E_FILE_NAME;
    }
    const size_t length = std::wcstombs(nullptr, wide, 0);
    if (length == static_cast<size_t>(-1) || length > limit) {
        return NFA_E_FILE_NAME;
    }
    out->assign(length + 1, '\0');
    (void)std::wcstombs(out->data(), wide, length);
    return 0;
}

u32 build_v3(u8* body, u16* size, const tag_nfa_tftp_server_info_t& server, const char* file_name,
             const tag_nfa_override_t& override_info)
{
    conmon_corventa_message_size_info info{0, 0};
    zup_error_t error = conmon_corventa_init_upgrade_control_v3(body, &info, 0);
    if (error == ZUP_ERR_SUCCESS) {
        conmon_corventa_upgrade_file_info file{};
        file.protocol = CONMON_CORVENTA_UPGRADE_PROTOCOL_TFTP;
        file.port = server.port;
        std::memcpy(&file.address, server.address, sizeof(file.address)); // the four bytes as stored
        // No file length, as the module update wizard's request carries none.
        file.file_length = 0;
        file.file_name = file_name;
        error = conmon_corventa_upgrade_control_set_source_file(body, &info, &file);
    }
    if (error == ZUP_ERR_SUCCESS && override_info.flag != 0) {
        static const u8 kNoManufacturer[8] = {};
        error = conmon_corventa_upgrade_control_set_override(body, kNoManufacturer, override_info.value);
    }
    if (error != ZUP_ERR_SUCCESS) {
        return nfa_from_zup(error);
    }
    *size = static_cast<u16>(info.used);
    nfa_debug_printf(stdout, "[CONMON]Flash Request (v3)\n");
    return 0;
}

u32 send_control(const char* device_name, const u8* body, u16 size)
{
    zup_error_t error =
        conmon_client_send_control_message(context().client, cb_complete_request, nullptr, device_name, 0xFFFF,
                                           CONMON_VENDOR_ID_CORVENTA, body, size, &kControlTimeout);
    if (error != ZUP_ERR_SUCCESS) {
        nfa_debug_printf(stderr, "[CONMON][ERROR]conmon_client_send_control_message: %s\n",
                         nfa_debug_zup_to_string(error));
        return nfa_from_zup(error);
    }
    return 0;
}

// Update-status state: get file 0, write 1, done or fail 2; -1 for any other upgrade state.
int update_state_of(u16 upgrade_state)
{
    switch (upgrade_state) {
    case CONMON_CORVENTA_UPGRADE_STATE_GET_FILE:
        return 0;
    case CONMON_CORVENTA_UPGRADE_STATE_WRITE:
        return 1;
    case CONMON_CORVENTA_UPGRADE_STATE_DONE:
    case CONMON_CORVENTA_UPGRADE_STATE_FAIL:
        return 2;
    default:
        return -1;
    }
}

// Fills the update status from the module's; false for an upgrade state outside 1..4.
bool make_update_status(const nfa_device_t* device, tag_nfa_param_update_status_t* status, NFA_ERR* result)
{
    const nfa_upgrade_status_info_t& info = device->upgrade_status;
    const int state = update_state_of(info.state);
    if (state < 0) {
        return false;
    }
    std::memcpy(status->device_name, device->name, sizeof(status->device_name));
    status->state = static_cast<u16>(state);
    const u32 percent = info.progress_total == 0 ? 0u : info.progress_done * 100u / info.progress_total;
    status->percent = static_cast<u16>(percent);
    *result = device->upgrade_given_up != 0 ? NFA_ERR_TIMEOUT : nfa_conmon_upgrade_error_to_result(info.last_error);
    // A failure must never read as a success: done and fail are both state 2.
    if (info.state == CONMON_CORVENTA_UPGRADE_STATE_FAIL && *result == NFA_ERR_NOERR) {
        *result = NFA_ERR_OAPI_UNKNOWN;
    }
    return true;
}

// The later of the module's last upgrade status (or its flash request) and the last block served.
zup_utime last_progress(const nfa_device_t* device)
{
    const zup_utime served = nfa_conmon_last_file_served();
    return zup_utime_compare(&served, &device->upgrade_progress) > 0 ? served : device->upgrade_progress;
}

void end_without_progress(nfa_device_t* device)
{
    nfa_debug_printf(stderr, "[CONMON][ERROR]no upgrade progress from %.32s for %ld s: upgrade ended\n", device->name,
                     kUpgradeProgressSeconds);
    tag_nfa_param_update_status_t status{};
    NFA_ERR unused = NFA_ERR_NOERR;
    if (!make_update_status(device, &status, &unused)) {
        std::memcpy(status.device_name, device->name, sizeof(status.device_name));
    }
    status.state = 2;
    if (nfa_main_callback(&status, sizeof(status), NFA_CBACK_INF_UPDATE_STATUS, 0, NFA_ERR_TIMEOUT) != 0) {
        nfa_debug_printf(stderr, "[CONMON][ERROR]callback failed\n");
    }
    // A later question about this module's update must not still read "get file".
    device->upgrade_status.state = CONMON_CORVENTA_UPGRADE_STATE_FAIL;
    device->upgrade_status_received = 1;
    device->upgrade_given_up = 1;
    device->ended_sequence_open = 1;
    (void)nfa_device_set_state(device, NFA_DEVICE_STATE_READY);
    unlock_when_idle();
}

// A status of a module whose last sequence the engine ended (ended_sequence_open): whether it
// belongs to the flash asked for since. Its "get file" begins a new sequence, and its refusal
// ("upgrade already in progress") answers the new request; anything else is the ended sequence's,
// whose done or fail ends it. Nothing of it ends, or starts, a later flash.
bool of_a_later_flash(nfa_device_t* device, const uint8_t* body, uint32_t length)
{
    conmon_corventa_upgrade_status_info info{};
    if (conmon_corventa_upgrade_status_get_upgrade_status(body, length, &info) != ZUP_ERR_SUCCESS) {
        return false;
    }
    if (info.state == CONMON_CORVENTA_UPGRADE_STATE_GET_FILE) {
        device->ended_sequence_open = 0;
        return true;
    }
    if (info.state == CONMON_CORVENTA_UPGRADE_STATE_FAIL && info.last_error == kUpgradeAlreadyInProgress) {
        return true;
    }
    if (info.state == CONMON_CORVENTA_UPGRADE_STATE_DONE || info.state == CONMON_CORVENTA_UPGRADE_STATE_FAIL) {
        device->ended_sequence_open = 0;
    }
    nfa_debug_printf(stdout, "[CONMON]%.32s: %s of the flash ended before, not taken\n", device->name,
                     upgrade_status_name(info.state));
    return false;
}

// Watches one flash from its request to its end: the first upgrade status within 10 s, then
// progress at least every 60 s.
u32 proc_watch_upgrade_start(nfa_tcb_t* task)
{
    WatchWork* work = static_cast<WatchWork*>(nfa_task_get_work(task));
    nfa_device_t* device = nfa_device_get(work->device_name);
    if (device == nullptr) {
        (void)nfa_task_delete(task);
        unlock_when_idle(); // the record went with a new device list
        return NFA_E_NOT_FOUND;
    }
    if (device->flash_serial != work->flash_serial) {
        // Its flash ended (given up) and the module was flashed again before this pass: the new
        // flash has a watch of its own, timed from its own request.
        (void)nfa_task_delete(task);
        return 0;
    }
    if (device->state == NFA_DEVICE_STATE_FLASH_SENT) {
        if (nfa_clock_elapsed_seconds(work->start) < kUpgradeStartSeconds) {
            return 2;
        }
        callback_start_update(device, NFA_ERR_TIMEOUT, "[CONMON]callback failed\n");
        (void)nfa_device_set_state(device, NFA_DEVICE_STATE_READY);
        (void)nfa_device_set_request_id(device, 0, 0);
        std::memset(&device->start_record, 0, sizeof(device->start_record));
        unlock_when_idle();
    } else if (device->state == NFA_DEVICE_STATE_UPGRADING) {
        if (nfa_clock_elapsed_seconds(last_progress(device)) < kUpgradeProgressSeconds) {
            return 2;
        }
        end_without_progress(device);
    }
    (void)nfa_task_delete(task);
    return 0;
}

void print_id64(const u8* id)
{
    char hex[17] = {};
    char text[9] = {};
    for (int i = 0; i < 8; ++i) {
        std::snprintf(hex + 2 * i, 3, "%02x", id[i]);
        text[i] = id[i] >= 0x20 && id[i] < 0x7F ? static_cast<char>(id[i]) : '.';
    }
    nfa_debug_printf(stdout, "%s '%s'\n", hex, text);
}

void print_progress(const uint8_t* body, uint32_t length)
{
    conmon_corventa_upgrade_status_info info{};
    if (conmon_corventa_upgrade_status_get_upgrade_status(body, length, &info) != ZUP_ERR_SUCCESS) {
        nfa_debug_printf(stdout, ">> invalid status message\n");
        std::fflush(stdout);
        return;
    }
    nfa_debug_printf(stdout, ">> upgrade state = %u (%s)\n>> last error    = %u\n>> progress      = %u of %u\n",
                     info.state, upgrade_status_name(info.state), info.last_error, info.progress_done,
                     info.progress_total);
    nfa_debug_printf(stdout, ">> manufacturer  = ");
    print_id64(info.manufacturer_id);
    nfa_debug_printf(stdout, ">> model         = ");
    print_id64(info.model_id);
    conmon_corventa_upgrade_file_info file{};
    if (conmon_corventa_upgrade_status_get_source_file_info(body, length, &file) == ZUP_ERR_SUCCESS) {
        const char* name = file.file_name != nullptr ? file.file_name : "<null>";
        if (file.protocol == CONMON_CORVENTA_UPGRADE_PROTOCOL_LOCAL) {
            nfa_debug_printf(stdout, ">>> Local file: %s\n", name);
        } else {
            if (file.protocol == CONMON_CORVENTA_UPGRADE_PROTOCOL_TFTP) {
                nfa_debug_printf(stdout, ">>> tftp");
            } else {
                nfa_debug_printf(stdout, ">>> <unknown %u>", file.protocol);
            }
            u8 address[4];
            std::memcpy(address, &file.address, sizeof(address));
            nfa_debug_printf(stdout, "://%u.%u.%u.%u:%u/%s\n", address[0], address[1], address[2], address[3],
                             file.port, name);
        }
        if (file.file_length != 0) {
            nfa_debug_printf(stdout, ">>> File len = %u bytes\n", file.file_length);
        }
    }
    std::fflush(stdout);
}

} // namespace

void nfa_note_file_served()
{
    const zup_utime now = nfa_clock_now();
    m_file_served_us.store(static_cast<long long>(now.tv_sec) * 1000000LL + now.tv_usec);
}

zup_utime nfa_conmon_last_file_served()
{
    const long long us = m_file_served_us.load();
    zup_utime served{};
    served.tv_sec = static_cast<time_t>(us / 1000000LL);
    served.tv_usec = static_cast<suseconds_t>(us % 1000000LL);
    return served;
}

NFA_ERR nfa_conmon_upgrade_error_to_result(u16 last_error)
{
    switch (last_error) {
    case 0:
        return NFA_ERR_NOERR;
    case 0x101:
    case 0x102:
    case 0x103:
    case 0x111:
    case 0x112:
    case 0x121:
    case 0x200:
    case 0x201:
    case 0x300:
    case 0x301:
    case 0x302:
    case 0x303:
    case 0x304:
    case 0x305:
    case 0x306:
    case 0x307:
        return static_cast<NFA_ERR>(0xC000 | last_error);
    default:
        return NFA_ERR_OAPI_UNKNOWN;
    }
}

namespace nfa_conmon_detail {

void on_upgrade_status(nfa_device_t* device, const conmon_message_head* head, const uint8_t* body)
{
    const uint32_t length = conmon_message_head_get_body_size(head);
    if (device->ended_sequence_open != 0 && !of_a_later_flash(device, body, length)) {
        return;
    }
    if (device->state == NFA_DEVICE_STATE_FLASH_SENT) {
        callback_start_update(device, NFA_ERR_NOERR, "[CONMON][ERROR]callback failed\n");
        (void)nfa_device_set_state(device, NFA_DEVICE_STATE_UPGRADING);
        (void)nfa_device_set_request_id(device, 0, 0);
        std::memset(&device->start_record, 0, sizeof(device->start_record));
    }
    if (device->state != NFA_DEVICE_STATE_UPGRADING) {
        return;
    }
    device->upgrade_progress = nfa_clock_now();
    device->upgrade_given_up = 0;
    conmon_corventa_upgrade_status_info info{};
    if (conmon_corventa_upgrade_status_get_upgrade_status(body, length, &info) != ZUP_ERR_SUCCESS) {
        return;
    }
    static_assert(sizeof(info) == sizeof(device->upgrade_status), "upgrade status layouts agree");
    std::memcpy(&device->upgrade_status, &info, sizeof(info));
    device->upgrade_status_received = 1;
    tag_nfa_param_update_status_t status{};
    NFA_ERR result = NFA_ERR_NOERR;
    if (!make_update_status(device, &status, &result)) {
        nfa_debug_printf(stderr, "[CONMON][ERROR]callback failed\n");
    } else {
        static const char* const kStateNames[] = {"Download", "Flash", "Finish"};
        nfa_debug_printf(stdout, "[CONMON]callback NFA_CBACK_INF_UPDATE_STATUS : %.32s, %s, %u%%, %s\n",
                         status.device_name, kStateNames[status.state], status.percent,
                         nfa_debug_error_to_string(result));
        if (nfa_main_callback(&status, sizeof(status), NFA_CBACK_INF_UPDATE_STATUS, 0, result) != 0) {
            nfa_debug_printf(stderr, "[CONMON][ERROR]callback failed\n");
        }
        if (status.state == 2) {
            (void)nfa_device_set_state(device, NFA_DEVICE_STATE_READY);
            unlock_when_idle();
        }
    }
    print_progress(body, length);
}

} // namespace nfa_conmon_detail

u32 nfa_conmon_start_update(const char* device_name, u16 request_id)
{
    if (device_name == nullptr) {
        return NFA_E_PARAM;
    }
    nfa_device_t* device = nfa_device_get(device_name);
    if (device == nullptr) {
        return NFA_E_NOT_FOUND;
    }
    if (device->state != NFA_DEVICE_STATE_READY) {
        return NFA_E_STATE;
    }
    tag_nfa_tftp_server_info_t server{};
    tag_nfa_ovk_file_t file{};
    tag_nfa_override_t override_info{};
    u32 result = nfa_holder_get_tftp_server_info(&server);
    if (!klib_failed(result)) {
        result = nfa_holder_get_ovk_file(&file);
    }
    if (!klib_failed(result)) {
        result = nfa_holder_get_override(&override_info);
    }
    if (klib_failed(result)) {
        return result;
    }
    file.file_name[NFA_FILE_NAME_LENGTH - 1] = L'\0';
    const bool v3 = device->upgrade_version == kUpgradeVersion3;
    std::vector<char> name;
    result = file_name_bytes(file.file_name, v3 ? kFileNameBytes : kLegacyFileNameBytes, &name);
    if (klib_failed(result)) {
        return result;
    }
    conmon_message_body_t body;
    std::memset(body, 0, sizeof(body));
    u16 size = 0;
    if (v3) {
        result = build_v3(body, &size, server, name.data(), override_info);
        if (klib_failed(result)) {
            return result;
        }
    } else {
        const u32 host_order = KLIB::ByteReader(server.address, sizeof server.address).readU32BE();
        conmon_corventa_init_upgrade_control(body, 0, host_order, server.port, name.data());
        size = conmon_corventa_upgrade_control_get_size(body);
        nfa_debug_printf(stdout, "[CONMON]Flash Request (legacy: upgrade_ver=0x%04X)\n", device->upgrade_version);
    }
    result = send_control(device->name, body, size);
    if (klib_failed(result)) {
        return result;
    }
    nfa_tcb_t* task =
        nfa_task_create(proc_watch_upgrade_start, nullptr, 0x3100, 1, 1, "nfa_conmon_watch_upgrade_start");
    if (task == nullptr) {
        return NFA_E_NO_MEMORY;
    }
    WatchWork* work = static_cast<WatchWork*>(nfa_task_get_work(task));
    std::memset(work, 0, sizeof(*work));
    std::memcpy(work->device_name, device->name, NFA_DEVICE_NAME_SIZE);
    work->start = nfa_clock_now();
    work->flash_serial = ++device->flash_serial;
    device->upgrade_progress = work->start;
    device->upgrade_given_up = 0;
    tag_nfa_start_update_t& record = device->start_record;
    std::memset(&record, 0, sizeof(record));
    std::memcpy(record.device_name, device->name, sizeof(record.device_name));
    std::memcpy(record.ovk_file_name, file.file_name, sizeof(record.ovk_file_name));
    record.override_flag = override_info.flag;
    std::memcpy(record.override_value, override_info.value, sizeof(record.override_value));
    (void)nfa_device_set_state(device, NFA_DEVICE_STATE_FLASH_SENT);
    (void)nfa_device_set_request_id(device, request_id, 0);
    follow_lock();
    return 0;
}

u32 nfa_conmon_give_up_update(const char* device_name)
{
    if (device_name == nullptr) {
        return NFA_E_PARAM;
    }
    nfa_device_t* device = nfa_device_get(device_name);
    if (device == nullptr) {
        return NFA_E_NOT_FOUND;
    }
    if (device->state != NFA_DEVICE_STATE_FLASH_SENT && device->state != NFA_DEVICE_STATE_UPGRADING) {
        return NFA_E_STATE;
    }
    nfa_debug_printf(stdout, "[CONMON]upgrade of %.32s given up by the user\n", device->name);
    (void)nfa_device_set_request_id(device, 0, 0);
    std::memset(&device->start_record, 0, sizeof(device->start_record));
    // Read back later, the update must not look as if it still went on; the watch of this flash
    // ends at its next pass, as the module is no longer flash-requested or updating.
    device->upgrade_status.state = CONMON_CORVENTA_UPGRADE_STATE_FAIL;
    device->upgrade_status_received = 1;
    device->upgrade_given_up = 1;
    // Nothing is sent to the module: a sequence it took up runs on to its own end. Limit: a flash
    // given up before the module's first status is not known to have begun; should the module
    // have taken it, its "get file" and "done" pass for the next flash's (statuses carry no mark
    // of their sequence).
    if (device->state == NFA_DEVICE_STATE_UPGRADING) {
        device->ended_sequence_open = 1;
    }
    (void)nfa_device_set_state(device, NFA_DEVICE_STATE_READY);
    unlock_when_idle();
    return 0;
}

u32 nfa_conmon_get_update_status(const char* device_name, tag_nfa_param_update_status_t* status, s16* result)
{
    if (device_name == nullptr || status == nullptr || result == nullptr) {
        return NFA_E_PARAM;
    }
    nfa_device_t* device = nfa_device_get(device_name);
    if (device == nullptr) {
        return NFA_E_NOT_FOUND;
    }
    if (device->upgrade_status_received == 0) {
        return NFA_E_NOT_AVAILABLE;
    }
    std::memcpy(status->device_name, device->name, sizeof(status->device_name));
    NFA_ERR answered = NFA_ERR_NOERR;
    if (!make_update_status(device, status, &answered)) {
        return NFA_E_STATE;
    }
    *result = answered;
    return 0;
}

u32 nfa_conmon_reboot(const char* device_name, u16 mode, u16 request_id)
{
    if (device_name == nullptr) {
        return NFA_E_PARAM;
    }
    if (mode > 1) {
        return NFA_E_VALUE;
    }
    nfa_device_t* device = nfa_device_get(device_name);
    if (device == nullptr) {
        return NFA_E_NOT_FOUND;
    }
    if (device->state != NFA_DEVICE_STATE_READY) {
        return NFA_E_STATE;
    }
    conmon_message_body_t body;
    std::memset(body, 0, sizeof(body));
    conmon_corventa_init_sys_reset_control(body, 0);
    conmon_corventa_sys_reset_control_set_mode(body, mode);
    nfa_debug_printf(stdout, "[CONMON]reboot %.32s\n", device->name);
    u32 result = send_control(device->name, body, conmon_corventa_sys_reset_control_get_size(body));
    if (klib_failed(result)) {
        return result;
    }
    (void)nfa_device_set_state(device, NFA_DEVICE_STATE_REBOOTING);
    (void)nfa_device_set_request_id(device, request_id, 1);
    return 0;
}
