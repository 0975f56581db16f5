// The public functions of the engine and the request procedures that answer them on the engine
// thread.
#include "fwupdate/nfu/src/nfa/nfa_api.h"

#include "fwupdate/nfu/src/nfa/nfa_browse.h"
#include "fwupdate/nfu/src/nfa/nfa_cmm.h"
#include "fwupdate/nfu/src/nfa/nfa_conmon.h"
#include "fwupdate/nfu/src/nfa/nfa_device.h"
#include "fwupdate/nfu/src/nfa/nfa_holder.h"
#include "fwupdate/nfu/src/nfa/nfa_main.h"
#include "fwupdate/nfu/src/nfa/nfa_ovkchk.h"
#include "fwupdate/nfu/src/nfa/nfa_task.h"

#include <cstring>

namespace {

// Counted in wchar_t, not in bytes: check_held_file sizes its path buffer with it and passes the
// same number on as the buffer's capacity.
const size_t kOvkPathLength = 260;

// The request data behind the request id in a task's work area.
template <typename Data>
Data request_data(nfa_tcb_t* task)
{
    // The work area starts with the 2-byte request id and the data follows at offset 2, so a type
    // may take at most NFA_TASK_WORK_SIZE - 2 bytes. That offset need not suit the alignment of
    // Data, which is why the bytes are copied into a local instead of being read through a cast
    // pointer.
    static_assert(sizeof(Data) <= NFA_TASK_WORK_SIZE - sizeof(u16), "request data fits the work area");
    Data data{};
    std::memcpy(&data, static_cast<const u8*>(nfa_task_get_work(task)) + sizeof(u16), sizeof(Data));
    return data;
}

// Reads the first two bytes of the work area, where queue_request put the id. The work area
// belongs to the task, so this has to happen before nfa_task_delete.
u16 request_id_of(nfa_tcb_t* task)
{
    u16 id = 0;
    std::memcpy(&id, nfa_task_get_work(task), sizeof(id));
    return id;
}

// An internal failure as the engine result of a request, by a table of reason -> result.
struct ReasonResult {
    // The code that nfa_reason takes out of an internal failure. Its result depends on the
    // request: 0x08 becomes NFA_ERR_PROGRESS for an update start but NFA_ERR_NOT_UPDATING for a
    // give-up, so the tables sit in the procedures and not in one shared list.
    u32 reason;
    NFA_ERR result;
};

template <size_t N>
NFA_ERR map_failure(u32 internal, const ReasonResult (&table)[N], bool sdkErrors)
{
    u32 reason = nfa_reason(internal);
    // With sdkErrors set, reasons from NFA_SDK_REASON_BASE upwards are translated by
    // nfa_error_oapi2nfa and skip the table. Without it they are looked up like other reasons, and
    // one that has no row ends as NFA_ERR_UNKNOWN.
    if (sdkErrors && reason >= NFA_SDK_REASON_BASE) {
        return nfa_error_oapi2nfa(reason);
    }
    for (const ReasonResult& row : table) {
        if (row.reason == reason) {
            return row.result;
        }
    }
    return NFA_ERR_UNKNOWN;
}

// A failed callback is logged and nothing more: the procedures still delete their task afterwards,
// so the answer is not tried again.
void answer(const void* payload, size_t length, u16 kind, u16 id, NFA_ERR result)
{
    if (nfa_main_callback(payload, length, kind, id, result) != 0) {
        nfa_debug_printf(stderr, "[MAIN  ][ERROR]callback failed\n");
    }
}

// The device name of a request, terminated.
struct RequestName {
    // One byte longer than the field and zeroed first. A name of 32 characters fills the request
    // field without a terminator, and text[32] then still holds the '\0'.
    char text[NFA_DEVICE_NAME_SIZE + 1] = {};
    explicit RequestName(nfa_tcb_t* task)
    {
        // This fits the reboot request as well, because device_name is the first member of
        // tag_nfa_reboot_request_t and so starts right behind the id too.
        std::memcpy(text, static_cast<const u8*>(nfa_task_get_work(task)) + sizeof(u16), NFA_DEVICE_NAME_SIZE);
    }
};

// Starts a new list from nothing: running queries are stopped and the device records deleted
// before the browse begins, so that detect_module sees each module as new. A successful start is
// not answered here; the id and the duration go to nfa_browse_start, whose watch task sends
// DEVICE_LIST when the time is up.
u32 proc_get_device_list(nfa_tcb_t* task)
{
    u16 id = request_id_of(task);
    s16 duration = request_data<s16>(task);
    (void)nfa_conmon_stop_query_all();
    (void)nfa_device_delete_all();
    s16 count = 0;
    s32 indexes[2] = {};
    u32 result = nfa_conmon_get_interface_indexes(&count, indexes);
    if (!klib_failed(result)) {
        result = nfa_browse_start(count, indexes, id, duration);
    }
    // Catches a failure of either step above, the interface lookup or the browse start, and
    // answers at once with an all-zero filter.
    if (klib_failed(result)) {
        static const ReasonResult table[] = {{0x04, NFA_ERR_PROGRESS}};
        tag_nfa_dev_filter_info_t none{};
        answer(&none, sizeof(none), NFA_CBACK_INF_DEVICE_LIST, id, map_failure(result, table, true));
    }
    (void)nfa_task_delete(task);
    return 0;
}

u32 proc_get_device_stat(nfa_tcb_t* task)
{
    tag_nfa_param_device_stat_t stat{};
    // The name has to be in place before nfa_device_get_stat, which gets no other argument to find
    // the device by. It also means that a failed answer still names the device that was asked for.
    std::memcpy(stat.device_name, RequestName(task).text, NFA_DEVICE_NAME_SIZE);
    u32 result = nfa_device_get_stat(&stat);
    static const ReasonResult table[] = {{0x0D, NFA_ERR_NOT_FOUND}, {0x08, NFA_ERR_PROGRESS}};
    NFA_ERR answered = klib_failed(result) ? map_failure(result, table, false) : NFA_ERR_NOERR;
    answer(&stat, sizeof(stat), NFA_CBACK_INF_DEVICE_STAT, request_id_of(task), answered);
    (void)nfa_task_delete(task);
    return 0;
}

// Answers failures only. When the flash request is accepted, the id has been handed to
// nfa_conmon_start_update and this procedure sends nothing.
u32 proc_start_update(nfa_tcb_t* task)
{
    u16 id = request_id_of(task);
    u32 result = nfa_conmon_start_update(RequestName(task).text, id);
    if (klib_failed(result)) {
        static const ReasonResult table[] = {{0x0D, NFA_ERR_NOT_FOUND}, {0x08, NFA_ERR_PROGRESS}};
        tag_nfa_start_update_t none{};
        answer(&none, sizeof(none), NFA_CBACK_INF_START_UPDATE, id, map_failure(result, table, true));
    }
    (void)nfa_task_delete(task);
    return 0;
}

u32 proc_get_update_status(nfa_tcb_t* task)
{
    tag_nfa_param_update_status_t status{};
    RequestName name(task);
    std::memcpy(status.device_name, name.text, NFA_DEVICE_NAME_SIZE);
    s16 deviceResult = 0;
    u32 result = nfa_conmon_get_update_status(name.text, &status, &deviceResult);
    static const ReasonResult table[] = {{0x0A, NFA_ERR_NOT_UPDATING}, {0x0D, NFA_ERR_NOT_FOUND}};
    // Two results meet here: a failed lookup is mapped through the table, while a successful one
    // passes on deviceResult, the module's own update result, which may itself be an error.
    NFA_ERR answered = klib_failed(result) ? map_failure(result, table, false) : deviceResult;
    answer(&status, sizeof(status), NFA_CBACK_INF_UPDATE_STATUS, request_id_of(task), answered);
    (void)nfa_task_delete(task);
    return 0;
}

u32 proc_give_up_update(nfa_tcb_t* task)
{
    tag_nfa_param_update_status_t status{};
    RequestName name(task);
    std::memcpy(status.device_name, name.text, NFA_DEVICE_NAME_SIZE);
    // Set before the outcome is known, so the NFA_ERR_NOT_UPDATING and NFA_ERR_NOT_FOUND answers
    // carry state 2 as well; percent stays 0.
    status.state = 2;
    u32 result = nfa_conmon_give_up_update(name.text);
    static const ReasonResult table[] = {{0x08, NFA_ERR_NOT_UPDATING}, {0x0D, NFA_ERR_NOT_FOUND}};
    NFA_ERR answered = klib_failed(result) ? map_failure(result, table, false) : NFA_ERR_TIMEOUT;
    answer(&status, sizeof(status), NFA_CBACK_INF_UPDATE_STATUS, request_id_of(task), answered);
    (void)nfa_task_delete(task);
    return 0;
}

u32 proc_reboot_device(nfa_tcb_t* task)
{
    u16 id = request_id_of(task);
    tag_nfa_reboot_request_t request = request_data<tag_nfa_reboot_request_t>(task);
    u32 result = nfa_conmon_reboot(RequestName(task).text, request.mode, id);
    static const ReasonResult table[] = {{0x06, NFA_ERR_PARAM}, {0x08, NFA_ERR_PROGRESS}, {0x0D, NFA_ERR_NOT_FOUND}};
    NFA_ERR answered = klib_failed(result) ? map_failure(result, table, true) : NFA_ERR_NOERR;
    // The request itself is the payload, so the client gets back the device name and mode it sent,
    // whether the reboot was accepted or refused.
    answer(&request, sizeof(request), NFA_CBACK_INF_REBOOT, id, answered);
    (void)nfa_task_delete(task);
    return 0;
}

u32 proc_get_if_list(nfa_tcb_t* task)
{
    tag_nfa_param_etherif_list_t list{};
    u32 result = nfa_cmm_get_iface_list(&list);
    static const ReasonResult table[] = {{0x04, NFA_ERR_PROGRESS}, {0x17, NFA_ERR_OAPI_OTHER}};
    NFA_ERR answered = klib_failed(result) ? map_failure(result, table, false) : NFA_ERR_NOERR;
    // The payload is the 16-byte head, a count and a pointer; the interface entries themselves are
    // not part of it.
    answer(&list, sizeof(list), NFA_CBACK_INF_IF_LIST, request_id_of(task), answered);
    (void)nfa_task_delete(task);
    return 0;
}

u32 proc_set_orvik_if(nfa_tcb_t* task)
{
    u16 id = request_id_of(task);
    tag_nfa_param_etherif_t wanted = request_data<tag_nfa_param_etherif_t>(task);
    u32 result = nfa_cmm_set_iface(&wanted, id);
    // Success is left unanswered here, as in proc_start_update: nfa_cmm_set_iface has received the
    // id together with the wanted interface.
    if (klib_failed(result)) {
        static const ReasonResult table[] = {{0x04, NFA_ERR_PROGRESS},           {0x06, NFA_ERR_INTERFACE_SAME},
                                             {0x08, NFA_ERR_INTERFACE_CHANGING}, {0x09, NFA_ERR_INTERFACE_LOCKED},
                                             {0x0D, NFA_ERR_NOT_FOUND},          {0x17, NFA_ERR_OAPI_OTHER}};
        tag_nfa_param_etherif_t none{};
        answer(&none, sizeof(none), NFA_CBACK_INF_SET_IF, id, map_failure(result, table, true));
    }
    (void)nfa_task_delete(task);
    return 0;
}

u32 proc_get_orvik_if(nfa_tcb_t* task)
{
    tag_nfa_param_etherif_t current{};
    u32 result = nfa_cmm_get_current_iface(&current);
    static const ReasonResult table[] = {{0x04, NFA_ERR_PROGRESS}, {0x17, NFA_ERR_OAPI_OTHER}};
    NFA_ERR answered = klib_failed(result) ? map_failure(result, table, false) : NFA_ERR_NOERR;
    answer(&current, sizeof(current), NFA_CBACK_INF_GET_IF, request_id_of(task), answered);
    (void)nfa_task_delete(task);
    return 0;
}

struct RequestKind {
    NFA_TASK_PROC procedure;
    // Number of bytes queue_request copies from the caller's pointer. 0 marks a request without
    // data, for which a null pointer is accepted.
    size_t data_size;
    const char* name;
};

// Indexed directly by callback kind, so the order of the rows must follow the NFA_CBACK_INF_
// values. Rows with a null procedure stand for kinds that no request asks for, and the asserts
// below reject them.
const RequestKind tbl[] = {
    {nullptr, 0, nullptr},
    {proc_get_device_list, sizeof(s16), "proc_get_device_list"},
    {nullptr, 0, nullptr},
    {proc_get_device_stat, NFA_DEVICE_NAME_SIZE, "proc_get_device_stat"},
    {proc_start_update, NFA_DEVICE_NAME_SIZE, "proc_start_update"},
    {proc_get_update_status, NFA_DEVICE_NAME_SIZE, "proc_get_update_status"},
    {proc_reboot_device, sizeof(tag_nfa_reboot_request_t), "proc_reboot_device"},
    {proc_get_if_list, 0, "proc_get_if_list"},
    {proc_set_orvik_if, sizeof(tag_nfa_param_etherif_t), "proc_set_orvik_if"},
    {proc_get_orvik_if, 0, "proc_get_orvik_if"},
};

// Answered with UPDATE_STATUS, as an update that ended.
const RequestKind kGiveUpUpdate = {proc_give_up_update, NFA_DEVICE_NAME_SIZE, "proc_give_up_update"};

// Runs on the caller's thread and packs the request for the engine thread. A list request with
// duration 5, for example, puts the id in bytes 0 and 1 and the s16 in bytes 2 and 3, and queues 4
// bytes. The caller's data is copied before the return, so it may be a local variable. On failure
// after the parameter check *request_id is 0.
NFA_ERR queue_request(const RequestKind& request, const void* data, u16* request_id)
{
    if ((request.data_size != 0 && data == nullptr) || request_id == nullptr) {
        return NFA_ERR_PARAM;
    }
    *request_id = 0;
    u8 work[NFA_TASK_WORK_SIZE] = {};
    if (request.data_size != 0) {
        std::memcpy(work + sizeof(u16), data, request.data_size);
    }
    u16 id = nfa_main_make_request_id();
    std::memcpy(work, &id, sizeof(id));
    u32 queued = nfa_main_queue_request(request.procedure, request.name, work, sizeof(u16) + request.data_size);
    // The one queueing failure that is told apart: the engine is not running, which the client
    // sees as NFA_ERR_NO_INIT.
    if (queued == NFA_E_NOT_READY) {
        return NFA_ERR_NO_INIT;
    }
    if (queued != 0) {
        return NFA_ERR_UNKNOWN;
    }
    *request_id = id;
    return NFA_ERR_NOERR;
}

NFA_ERR request_callback_api(u16 kind, const void* data, u16* request_id)
{
    NFA_ASSERT(kind <= NFA_CBACK_INF_MAX && tbl[kind].procedure != nullptr);
    return queue_request(tbl[kind], data, request_id);
}

// A device name of at most 32 bytes, zero-padded: the caller's text may be shorter.
struct NameData {
    char bytes[NFA_DEVICE_NAME_SIZE] = {};
    explicit NameData(const char* name)
    {
        // strnlen stops at 32, so a longer name is cut and one of exactly 32 characters has no
        // terminator; RequestName adds it again on the engine thread. A name of 5 characters is
        // followed by 27 zero bytes.
        if (name != nullptr) {
            std::memcpy(bytes, name, strnlen(name, NFA_DEVICE_NAME_SIZE));
        }
    }
};

NFA_ERR name_request(const RequestKind& request, const char* device_name, u16* request_id)
{
    if (device_name == nullptr) {
        return NFA_ERR_PARAM;
    }
    // queue_request copies a full 32 bytes whatever the length of the name. Without this padded
    // copy it would read past the end of a shorter string.
    NameData name(device_name);
    return queue_request(request, name.bytes, request_id);
}

NFA_ERR name_request(u16 kind, const char* device_name, u16* request_id)
{
    NFA_ASSERT(kind <= NFA_CBACK_INF_MAX && tbl[kind].procedure != nullptr);
    return name_request(tbl[kind], device_name, request_id);
}

// The .ovk path kept by the holder, checked; the lock is held by the caller.
int check_held_file(OvkFileInfo* info)
{
    wchar_t path[kOvkPathLength] = {};
    u32 result = nfa_holder_get_ovk_path(path, kOvkPathLength);
    if (klib_failed(result)) {
        // No file set yet is a missing file; without settings the engine does not run.
        return result == NFA_E_NOT_AVAILABLE ? NFA_ERR_OVK_NOT_FOUND : NFA_ERR_NO_INIT;
    }
    // Returns an engine result as int, with 0 for a file that passed; info is to be used only in
    // that case.
    return nfa_ovkchk_ovkfile(path, info);
}

} // namespace

NFA_ERR nfa_init(NFA_CALLBACK callback, u16* request_id)
{
    if (request_id == nullptr) {
        return NFA_ERR_PARAM;
    }
    // The id is stored for the caller before the engine starts, so it is already there if the
    // callback is raised during nfa_main_init. A failed start sets it back to 0.
    u16 id = nfa_main_make_request_id();
    *request_id = id;
    u32 result = nfa_main_init(callback, id);
    if (result == 0) {
        return NFA_ERR_NOERR;
    }
    *request_id = 0;
    switch (nfa_reason(result)) {
    case 0x08:
        return NFA_ERR_DUP_INIT;
    case 0x11:
        return NFA_ERR_CONMON_ABSENT;
    case 0x12:
        return NFA_ERR_BONJOUR_ABSENT;
    default:
        return NFA_ERR_EXIT;
    }
}

NFA_ERR nfa_terminate()
{
    return nfa_main_exit() != 0 ? NFA_ERR_UNKNOWN : NFA_ERR_NOERR;
}

NFA_ERR nfa_set_tftp_server_info(const tag_nfa_tftp_server_info_t* info)
{
    return klib_failed(nfa_holder_set_tftp_server_info(info)) ? NFA_ERR_PARAM : NFA_ERR_NOERR;
}

// Storing a file also clears the override, so a client that wants one must call nfa_set_override
// after this function and not before it. When the file is refused, the override is left as it was.
NFA_ERR nfa_set_ovk_file(const tag_nfa_ovk_file_t* file)
{
    if (klib_failed(nfa_holder_set_ovk_file(file))) {
        return NFA_ERR_PARAM;
    }
    tag_nfa_override_t none{};
    return klib_failed(nfa_holder_set_override(&none)) ? NFA_ERR_PARAM : NFA_ERR_NOERR;
}

NFA_ERR nfa_set_override(const tag_nfa_override_t* override_info)
{
    return klib_failed(nfa_holder_set_override(override_info)) ? NFA_ERR_PARAM : NFA_ERR_NOERR;
}

// Works on the calling thread without a request id. The browse's watch task calls it too, to fill
// the DEVICE_LIST payload.
NFA_ERR nfa_get_dev_filter_info(tag_nfa_dev_filter_info_t* filter)
{
    if (filter == nullptr) {
        return NFA_ERR_PARAM;
    }
    tag_nfa_override_t override_info{};
    if (klib_failed(nfa_holder_get_override(&override_info))) {
        return NFA_ERR_PARAM;
    }
    // Held until the function returns, which covers both the file check and the filter built from
    // its result; check_held_file relies on its caller for this lock.
    auto hold = nfa_ovkchk_hold();
    OvkFileInfo info;
    int result = check_held_file(&info);
    if (result == 0) {
        result = nfa_ovkchk_get_filter(&override_info, &info, filter);
    }
    return static_cast<NFA_ERR>(result);
}

NFA_ERR nfa_get_ovk_file_info(const u8 manf_model_id[8], OvkFileInfo* info)
{
    if (manf_model_id == nullptr || info == nullptr) {
        return NFA_ERR_PARAM;
    }
    auto hold = nfa_ovkchk_hold();
    OvkFileInfo all;
    // The file is checked anew on every call, into a local that describes the whole file; the
    // caller's info then receives what nfa_ovkchk_grep_fileinfo picks for the one model id.
    int result = check_held_file(&all);
    if (result == 0) {
        result = nfa_ovkchk_grep_fileinfo(manf_model_id, &all, info);
    }
    return static_cast<NFA_ERR>(result);
}

NFA_ERR nfa_get_device_list(s16 duration, u16* request_id)
{
    return request_callback_api(NFA_CBACK_INF_DEVICE_LIST, &duration, request_id);
}

NFA_ERR nfa_get_device_stat(const char* device_name, u16* request_id)
{
    return name_request(NFA_CBACK_INF_DEVICE_STAT, device_name, request_id);
}

NFA_ERR nfa_start_update(const char* device_name, u16* request_id)
{
    return name_request(NFA_CBACK_INF_START_UPDATE, device_name, request_id);
}

NFA_ERR nfa_get_update_status(const char* device_name, u16* request_id)
{
    return name_request(NFA_CBACK_INF_UPDATE_STATUS, device_name, request_id);
}

NFA_ERR nfa_give_up_update(const char* device_name, u16* request_id)
{
    // Passes its own row instead of a kind, because the UPDATE_STATUS row of the table already
    // belongs to nfa_get_update_status.
    return name_request(kGiveUpUpdate, device_name, request_id);
}

NFA_ERR nfa_reboot_device(const tag_nfa_reboot_request_t* request, u16* request_id)
{
    // A null request needs no check here: the row has a data size, so queue_request returns
    // NFA_ERR_PARAM.
    return request_callback_api(NFA_CBACK_INF_REBOOT, request, request_id);
}

NFA_ERR nfa_get_if_list(u16* request_id)
{
    return request_callback_api(NFA_CBACK_INF_IF_LIST, nullptr, request_id);
}

NFA_ERR nfa_set_orvik_if(const tag_nfa_param_etherif_t* interface_info, u16* request_id)
{
    return request_callback_api(NFA_CBACK_INF_SET_IF, interface_info, request_id);
}

NFA_ERR nfa_get_orvik_if(u16* request_id)
{
    return request_callback_api(NFA_CBACK_INF_GET_IF, nullptr, request_id);
}
