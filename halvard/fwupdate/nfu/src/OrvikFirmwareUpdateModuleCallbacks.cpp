// The engine's callbacks as the facade handles them (engine thread): the interface chain after
// start-up, the modules as they are reported, the end of the list and the update states. The
// facade's state changes under its lock; the dialog is called after the lock is given back.
#include "fwupdate/nfu/src/OrvikFirmwareUpdateModule.h"

#include "AppLog/hlvdLogger.h"
#include "KLIB/klib_status.h"

#include <algorithm>
#include <cstring>
#include <string>

namespace {

// The error kind of an engine callback that failed.
NFU_ERROR_TYPE errorKindOf(u16 kind)
{
    switch (kind) {
    case NFA_CBACK_INF_INIT:
        return NfuError_INITIALIZE;
    case NFA_CBACK_INF_DEVICE_LIST:
        return NfuError_DEVICE_LIST;
    case NFA_CBACK_INF_DEVICE:
        return NfuError_GET_DEVICE;
    case NFA_CBACK_INF_START_UPDATE:
        return NfuError_START_UPDATE;
    case NFA_CBACK_INF_UPDATE_STATUS:
        return NfuError_UPDATE_STATUS;
    case NFA_CBACK_INF_REBOOT:
        return NfuError_TYPE_REBOOT;
    case NFA_CBACK_INF_IF_LIST:
        return NfuError_ETHER_IF_LIST;
    case NFA_CBACK_INF_GET_IF:
        return NfuError_ORVIK_IF;
    default:
        return NfuError_DEVICE_STATUS_FAILED;
    }
}

// The payloads that begin with a device name; a refused request's zeroed payload reads as "".
bool beginsWithName(u16 kind)
{
    return kind == NFA_CBACK_INF_DEVICE || kind == NFA_CBACK_INF_DEVICE_STAT || kind == NFA_CBACK_INF_START_UPDATE ||
           kind == NFA_CBACK_INF_UPDATE_STATUS || kind == NFA_CBACK_INF_REBOOT;
}

template <typename Record>
Record payloadAs(const tag_nfa_api_param_t* record)
{
    Record out;
    std::memcpy(&out, record->payload, sizeof(out));
    return out;
}

} // namespace

void OrvikFirmwareUpdateModule::NfaCallBackFunc(short result, tag_nfa_api_param_t* record)
{
    OrvikFirmwareUpdateModule* self = g_OrvikFirmwareUpdateModule;
    if (self == nullptr || record == nullptr || self->givenUpReport(record) || self->answerOfAnEndedFlash(record)) {
        return;
    }
    if (result != NFA_ERR_NOERR) {
        self->handleFailure(result, record);
        return;
    }
    switch (record->kind) {
    case NFA_CBACK_INF_INIT:
        self->nfaCallbackInit(result);
        break;
    case NFA_CBACK_INF_IF_LIST:
        self->nfaCallbackEtherIfList(record);
        break;
    case NFA_CBACK_INF_GET_IF:
        self->nfaCallbackOrvikIf();
        break;
    case NFA_CBACK_INF_SET_IF:
        self->nfaCallbackSetOrvikIf();
        break;
    case NFA_CBACK_INF_DEVICE:
        self->nfaCallbackGetDevice(record);
        break;
    case NFA_CBACK_INF_DEVICE_STAT:
        self->nfaCallbackDeviceStatus(record);
        break;
    case NFA_CBACK_INF_START_UPDATE:
        self->nfaCallbackStartUpdate();
        break;
    case NFA_CBACK_INF_UPDATE_STATUS:
        self->nfaCallbackUpdateStatus(record);
        break;
    default:
        // A device list is complete only with NFA_ERR_DURATION_EXPIRE; a reboot needs nothing.
        break;
    }
}

bool OrvikFirmwareUpdateModule::givenUpReport(const tag_nfa_api_param_t* record)
{
    if (record->kind != NFA_CBACK_INF_START_UPDATE && record->kind != NFA_CBACK_INF_UPDATE_STATUS) {
        return false;
    }
    const std::string name(reinterpret_cast<const char*>(record->payload),
                           strnlen(reinterpret_cast<const char*>(record->payload), NFA_DEVICE_NAME_SIZE));
    std::lock_guard<std::mutex> hold(m_lock);
    const auto answer = std::find_if(m_givenUp.begin(), m_givenUp.end(), [&](const GivenUp& givenUp) {
        return record->request_id != 0 && givenUp.answerId == record->request_id;
    });
    if (answer != m_givenUp.end()) {
        // The dialog has failed the module already, and its serving ended then; what the engine
        // says of the module after this is of a new flash, if one was asked for.
        if (answer->reflashed) {
            m_givenUp.erase(answer);
        } else {
            answer->answerId = 0;
        }
        return true;
    }
    return givenUpLocked(name);
}

bool OrvikFirmwareUpdateModule::answerOfAnEndedFlash(const tag_nfa_api_param_t* record)
{
    // Only the update status asked for at a flash's start is answered with a request id (the
    // give-up's answer is known before this).
    if (record->kind != NFA_CBACK_INF_UPDATE_STATUS || record->request_id == 0) {
        return false;
    }
    std::lock_guard<std::mutex> hold(m_lock);
    return std::none_of(m_flashing.begin(), m_flashing.end(),
                        [&](const Flashing& flashing) { return flashing.statusId == record->request_id; });
}

bool OrvikFirmwareUpdateModule::givenUpLocked(const std::string& name) const
{
    return !name.empty() && std::any_of(m_givenUp.begin(), m_givenUp.end(),
                                        [&](const GivenUp& givenUp) { return givenUp.name == name; });
}

void OrvikFirmwareUpdateModule::handleFailure(short result, const tag_nfa_api_param_t* record)
{
    if (record->kind == NFA_CBACK_INF_DEVICE_LIST && result == NFA_ERR_DURATION_EXPIRE) {
        nfaCallbackDeviceList();
        return;
    }
    if (record->kind == NFA_CBACK_INF_SET_IF) {
        if (result == NFA_ERR_INTERFACE_SAME) {
            notify(NfuCallback_ORVIK_IF);
            return;
        }
        if (result == NFA_ERR_NOT_FOUND) {
            (void)hlvdLogger_addLog("[ERROR] Set Ether IF: NFA_ERR_NOT_FOUND");
        } else if (result == NFA_ERR_INTERFACE_LOCKED) {
            (void)hlvdLogger_addLog("[ERROR] Set Ether IF: NFA_ERR_INTERFACE_LOCKED");
        } else if (result == NFA_ERR_INTERFACE_CHANGING) {
            (void)hlvdLogger_addLog("[ERROR] Set Ether IF: NFA_ERR_INTERFACE_CHANGING");
        } else {
            (void)hlvdLogger_addLog("[ERROR] Set Ether IF: OTHER ERROR");
        }
        nfaCallbackErrorWithDeviceLabel(NfuError_ETHER_IF, result, "");
        return;
    }
    char label[NFA_DEVICE_NAME_SIZE + 1] = {};
    if (beginsWithName(record->kind)) {
        std::memcpy(label, record->payload, NFA_DEVICE_NAME_SIZE);
    }
    // A flash not taken up, failed or given up ends: the module is served nothing more. The
    // dialog may have given the module up since this report was let through: then the report
    // goes no further (and a flash asked for after the give-up keeps its admission).
    if (record->kind == NFA_CBACK_INF_START_UPDATE || record->kind == NFA_CBACK_INF_UPDATE_STATUS) {
        std::lock_guard<std::mutex> hold(m_lock);
        if (givenUpLocked(label)) {
            return;
        }
        if (record->kind == NFA_CBACK_INF_START_UPDATE) {
            flashEndedLocked(label, record->request_id);
        } else if (payloadAs<tag_nfa_param_update_status_t>(record).state == 2) {
            flashEndedLocked(label, 0);
        }
    }
    nfaCallbackErrorWithDeviceLabel(errorKindOf(record->kind), result, label);
}

void OrvikFirmwareUpdateModule::notify(NFU_CALLBACK_TYPE type)
{
    if (m_callback != nullptr) {
        m_callback->NfuAppCallbackFunc(type);
    }
}

void OrvikFirmwareUpdateModule::nfaCallbackError(NFU_ERROR_TYPE kind, short result)
{
    nfu_error_t error{kind, result};
    if (m_callback != nullptr) {
        m_callback->NfuAppErrorCallbackFunc(&error);
    }
}

void OrvikFirmwareUpdateModule::nfaCallbackErrorWithDeviceLabel(NFU_ERROR_TYPE kind, short result, const char* label)
{
    nfu_error_t error{kind, result};
    if (m_callback != nullptr) {
        m_callback->NfuAppErrorCallbackFuncWithDeviceLabel(&error, label);
    }
}

void OrvikFirmwareUpdateModule::nfaCallbackInit(short)
{
    u16 id = 0;
    const NFA_ERR result = nfa_get_if_list(&id);
    if (result != NFA_ERR_NOERR) {
        nfaCallbackError(NfuError_ETHER_IF_LIST, result);
    }
}

void OrvikFirmwareUpdateModule::nfaCallbackEtherIfList(const tag_nfa_api_param_t* record)
{
    const tag_nfa_param_etherif_list_t list = payloadAs<tag_nfa_param_etherif_list_t>(record);
    (void)setEtherInterfaceList(&list);
    notify(NfuCallback_IF_LIST);
    u16 id = 0;
    const NFA_ERR result = nfa_get_orvik_if(&id);
    if (result != NFA_ERR_NOERR) {
        nfaCallbackError(NfuError_ORVIK_IF, result);
    }
}

void OrvikFirmwareUpdateModule::nfaCallbackOrvikIf()
{
    (void)setNfaEtherInterface();
}

u32 OrvikFirmwareUpdateModule::setNfaEtherInterface()
{
    static const u8 kNoMac[6] = {};
    tag_nfa_param_etherif_t wanted{};
    {
        std::lock_guard<std::mutex> hold(m_lock);
        if (std::memcmp(m_hostMac, kNoMac, sizeof(kNoMac)) == 0) {
            return KLIB_E_FAIL;
        }
        bool found = false;
        for (const tag_nfa_param_etherif_t& candidate : m_interfaces) {
            if (std::memcmp(candidate.mac, m_hostMac, sizeof(m_hostMac)) == 0) {
                wanted = candidate;
                found = true;
                break;
            }
        }
        if (!found) {
            return KLIB_E_FAIL;
        }
    }
    u16 id = 0;
    const NFA_ERR result = nfa_set_orvik_if(&wanted, &id);
    if (result != NFA_ERR_NOERR) {
        nfaCallbackError(NfuError_SET_ORVIK_IF, result);
        return KLIB_E_FAIL;
    }
    return 0;
}

void OrvikFirmwareUpdateModule::nfaCallbackSetOrvikIf()
{
    notify(NfuCallback_ORVIK_IF);
}

void OrvikFirmwareUpdateModule::nfaCallbackGetDevice(const tag_nfa_api_param_t* record)
{
    const tag_nfa_param_device_info_t info = payloadAs<tag_nfa_param_device_info_t>(record);
    if (!addNfuDevice(&info)) {
        return;
    }
    u16 id = 0;
    const NFA_ERR result = nfa_get_device_stat(info.device_name, &id);
    if (result != NFA_ERR_NOERR) {
        nfaCallbackError(NfuError_DEVICE_STATUS, result);
        return;
    }
    setConnectState(NfuConnect_DEVICE_REPORTED);
    notify(NfuCallback_DEVICE_ADDED);
}

void OrvikFirmwareUpdateModule::nfaCallbackDeviceStatus(const tag_nfa_api_param_t* record)
{
    const tag_nfa_param_device_stat_t status = payloadAs<tag_nfa_param_device_stat_t>(record);
    (void)setDeviceStatus(&status);
    notify(NfuCallback_DEVICE_STATUS);
}

void OrvikFirmwareUpdateModule::nfaCallbackDeviceList()
{
    u8 fileModel[8];
    {
        std::lock_guard<std::mutex> hold(m_lock);
        std::memcpy(fileModel, m_fileInfo.models[0].manf_model_id, sizeof(fileModel));
    }
    (void)setNfuDeviceUpdatable(fileModel);
    notify(NfuCallback_DEVICE_LIST);
}

void OrvikFirmwareUpdateModule::nfaCallbackStartUpdate()
{
    NFA_ERR result = NFA_ERR_NOERR;
    {
        std::lock_guard<std::mutex> hold(m_lock);
        char name[NFA_DEVICE_NAME_SIZE] = {};
        if (m_target != nullptr) {
            std::memcpy(name, m_target->info.device_name, sizeof(name));
        }
        // Asked under the lock: the answer, judged under it too (answerOfAnEndedFlash), cannot
        // come before the flash knows its id.
        u16 id = 0;
        result = nfa_get_update_status(name, &id);
        const std::string key(name, strnlen(name, NFA_DEVICE_NAME_SIZE));
        for (Flashing& flashing : m_flashing) {
            if (result == NFA_ERR_NOERR && flashing.name == key) {
                flashing.statusId = id;
            }
        }
    }
    if (result != NFA_ERR_NOERR) {
        nfaCallbackError(NfuError_START_UPDATE, result);
    }
}

void OrvikFirmwareUpdateModule::nfaCallbackUpdateStatus(const tag_nfa_api_param_t* record)
{
    const tag_nfa_param_update_status_t status = payloadAs<tag_nfa_param_update_status_t>(record);
    const std::string name(status.device_name, strnlen(status.device_name, NFA_DEVICE_NAME_SIZE));
    {
        std::lock_guard<std::mutex> hold(m_lock);
        // Given up since the report was let through: its state must not come back.
        if (givenUpLocked(name)) {
            return;
        }
        if (status.state == 2) {
            flashEndedLocked(name, 0); // finished: the module is served nothing more
        }
        NfuDevice* device = findLocked(status.device_name, false);
        if (device == nullptr) {
            return;
        }
        switch (status.state) {
        case 0:
            device->updateState = NfuUpdate_DOWNLOADING;
            break;
        case 1:
            device->updateState = NfuUpdate_WRITING;
            m_writeProgress = status.percent;
            break;
        case 2:
            device->updateState = NfuUpdate_FINISHED;
            break;
        default:
            device->updateState = NfuUpdate_NONE;
            break;
        }
    }
    notify(NfuCallback_UPDATE_STATUS);
}
