// The facade's life, its requests to the engine, the TFTP server and the module firmware file.
#include "fwupdate/nfu/src/OrvikFirmwareUpdateModule.h"

#include "AppLog/hlvdLogger.h"
#include "KLIB/klib_status.h"
#include "KLIB/klib_printf.h"
#include "KLIB/klib_text.h"
#include "fwupdate/tftp/TFTPServer.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <new>

// Splits the firmware path into folder and file name, registers both with the engine, reads the
// file's information back and runs a TFTP server on that folder. InitializeNfa has to succeed
// before InitializeTftp, and the model id in place at that moment is the key the file information
// is looked up by. An accepted flash request enters the module into m_flashing, and serveLocked
// turns that list and m_servedName into what the server admits. Ending a flash or giving it up
// takes the entry out again. m_lock is let go before engine requests, except in giveUpUpdate,
// which needs the answer's id recorded first.
OrvikFirmwareUpdateModule* g_OrvikFirmwareUpdateModule = nullptr;

namespace {

OvkFileInfo makeDummyFileInfo()
{
    OvkFileInfo info;
    std::memset(&info, 0, sizeof(info));
    // Seven letters and the terminator make exactly the 8 bytes copied, so both fields read as
    // terminated strings.
    std::memcpy(info.module_model_id, "NoModel", 8);
    std::memcpy(info.manf_id, "NoModel", 8);
    return info;
}

// The engine's records hold a folder and a file name of 79 characters and a terminator: a longer
// one is refused, not cut (a cut name serves another file or none).
const size_t kEngineNameLimit = NFA_FILE_NAME_LENGTH - 1;
// The conversion in CreateTftpServer may write up to 255 bytes, and more than 253 is refused, so a
// folder cut at the limit shows up as too long. With 253 bytes the added '/' lands at index 253
// and the zeroed buffer still ends the string. A folder of 79 characters can exceed this in a
// multibyte encoding.
const size_t kFolderBytes = 255;
const size_t kFolderBytesUsable = 253;

void log(const char* line)
{
    (void)hlvdLogger_addLog(line);
}

} // namespace

const OvkFileInfo ConstDummyOrvikFileInfo = makeDummyFileInfo();

OrvikFirmwareUpdateModule::OrvikFirmwareUpdateModule() : m_fileInfo(ConstDummyOrvikFileInfo)
{
    // NfaCallBackFunc is static and finds the object through this pointer, so it is set before
    // InitializeNfa can start the engine.
    g_OrvikFirmwareUpdateModule = this;
}

OrvikFirmwareUpdateModule::~OrvikFirmwareUpdateModule()
{
    // The engine thread ends first: no callback may come while the rest goes.
    (void)nfa_terminate();
    g_OrvikFirmwareUpdateModule = nullptr;
    (void)DeleteTftpServer();
    // Taken only after the server is gone: a callback on the server's task can bring the dialog
    // into methods that take this lock.
    std::lock_guard<std::mutex> hold(m_lock);
    clearLocked();
}

u32 OrvikFirmwareUpdateModule::InitializeNfa(INfuAppCallback* callback, const u8* hostMac)
{
    if (callback == nullptr || hostMac == nullptr) {
        return KLIB_E_FAIL;
    }
    {
        // Stored before nfa_init, because the engine may call back as soon as it runs.
        std::lock_guard<std::mutex> hold(m_lock);
        m_callback = callback;
        std::memcpy(m_hostMac, hostMac, sizeof(m_hostMac));
    }
    u16 id = 0;
    const NFA_ERR result = nfa_init(NfaCallBackFunc, &id);
    // Only a code with bit 15 set counts as failure; any other nonzero result still leaves the
    // engine marked as ready.
    if ((static_cast<u16>(result) & 0x8000u) != 0) {
        return result == NFA_ERR_CONMON_ABSENT ? ORVIK_E_CONMON_ABSENT : KLIB_E_FAIL;
    }
    m_nfaReady = 1;
    return 0;
}

u32 OrvikFirmwareUpdateModule::setOrvikFileZupSoftVersion(const T_VERSION& version)
{
    m_fileZupSoftVersion = version;
    return 0;
}

u32 OrvikFirmwareUpdateModule::InitializeTftp(u8* address, u16 port, const wchar_t* ovkPath)
{
    if (m_nfaReady == 0) {
        log("[ERROR] InitializeTftp: NFA has not initialized");
        return KLIB_E_FAIL;
    }
    (void)DeleteTftpServer();
    // From here on a failure leaves the previous server gone and the flag at 0; it returns to 1
    // only after the new server has started.
    m_tftpReady = 0;
    if (address == nullptr) {
        log("[ERROR] InitializeTftp: setTftpIpAddr");
        return KLIB_E_FAIL;
    }
    (void)setTftpIpAddr(address);
    (void)setTftpPort(port);
    // Address and port must already be set, since readOrvikFile hands them to the engine together
    // with the folder.
    u32 result = setOrvikFilePath(ovkPath);
    if (klib_failed(result)) {
        log("[ERROR] InitializeTftp: setOrvikFilePath");
        return result;
    }
    result = CreateTftpServer();
    if (klib_failed(result)) {
        log("[ERROR] InitializeTftp: CreateTftpServer");
        return result;
    }
    m_tftpReady = 1;
    return result;
}

u32 OrvikFirmwareUpdateModule::setOrvikFilePath(const wchar_t* path)
{
    if (path == nullptr) {
        return KLIB_E_FAIL;
    }
    const size_t length = std::wcslen(path);
    size_t separator = 0;
    // Searches backwards for the last separator of either kind. For "C:\fw\a.ovk" (length 11) it
    // stops at index 5, giving the folder "C:\fw" and a name of 11 - 5 - 1 = 5 characters. Index 0
    // is not examined, so a file directly under "/" counts as having no folder and is refused,
    // like a bare file name.
    for (size_t i = length; i > 1; --i) {
        if (path[i - 1] == L'/' || path[i - 1] == L'\\') {
            separator = i - 1;
            break;
        }
    }
    if (separator == 0) {
        log("[ERROR] illegal file path! OrvikFirmwareUpdateModule::setOrvikFilePath()");
        return ORVIK_E_ILLEGAL_PATH;
    }
    const size_t nameLength = length - separator - 1;
    if (separator > kEngineNameLimit || nameLength > kEngineNameLimit) {
        log("[ERROR] too long file path! OrvikFirmwareUpdateModule::setOrvikFilePath()");
        return ORVIK_E_PATH_TOO_LONG;
    }
    // Both lengths fit by now, so a refused path leaves the former folder and name in place. The
    // zeroing supplies the terminators, which wmemcpy does not write.
    std::memset(m_tftpFolder, 0, sizeof(m_tftpFolder));
    std::memset(m_ovkFileName, 0, sizeof(m_ovkFileName));
    std::wmemcpy(m_tftpFolder, path, separator);
    std::wmemcpy(m_ovkFileName, path + separator + 1, nameLength);
    u32 result = readOrvikFile();
    if (klib_failed(result)) {
        log("[ERROR] read orvik file! OrvikFirmwareUpdateModule::setOrvikFilePath()");
        return result;
    }
    u8 key[8] = {};
    std::memcpy(key, m_modelId, sizeof(key));
    OvkFileInfo info;
    if (nfa_get_ovk_file_info(key, &info) != NFA_ERR_NOERR) {
        log("[ERROR] get orvik file info! OrvikFirmwareUpdateModule::setOrvikFilePath()");
        return ORVIK_E_NO_FILE_INFO;
    }
    // Locked only now: readOrvikFile may report an error to the dialog, and no dialog callback may
    // run under the lock.
    std::lock_guard<std::mutex> hold(m_lock);
    m_fileInfo = info;
    return 0;
}

// Registers server, folder and file with the engine, in that order, then switches the override
// off. A refusal of the first two goes to the dialog and fails the call.
u32 OrvikFirmwareUpdateModule::readOrvikFile()
{
    tag_nfa_tftp_server_info_t server;
    std::memset(&server, 0, sizeof(server));
    std::memcpy(server.address, m_tftpAddress, sizeof(server.address));
    server.port = m_tftpPort;
    // The copy stops one short of the zeroed field, so the last element stays the terminator.
    std::wcsncpy(server.folder, m_tftpFolder, NFA_FILE_NAME_LENGTH - 1);
    NFA_ERR result = nfa_set_tftp_server_info(&server);
    if (result != NFA_ERR_NOERR) {
        nfaCallbackError(NfuError_TFTP, result);
        return KLIB_E_FAIL;
    }
    tag_nfa_ovk_file_t file;
    std::memset(&file, 0, sizeof(file));
    std::wcsncpy(file.file_name, m_ovkFileName, NFA_FILE_NAME_LENGTH - 1);
    result = nfa_set_ovk_file(&file);
    if (result != NFA_ERR_NOERR) {
        nfaCallbackError(NfuError_SET_FILE, result);
        return KLIB_E_FAIL;
    }
    const tag_nfa_override_t none{};
    result = nfa_set_override(&none);
    if (result != NFA_ERR_NOERR) {
        // A refused override is reported to the dialog but does not fail the file; m_overrideFlag
        // then keeps its earlier value.
        nfaCallbackError(NfuError_OVERRIDE, result);
        return 0;
    }
    m_overrideFlag = 0;
    return 0;
}

u32 OrvikFirmwareUpdateModule::CreateTftpServer()
{
    (void)DeleteTftpServer();
    m_tftpServer.reset(new (std::nothrow) TFTPServer());
    if (!m_tftpServer) {
        return KLIB_E_FAIL;
    }
    char address[16] = {};
    (void)klib_snprintf(address, sizeof(address), nullptr, "%d.%d.%d.%d", m_tftpAddress[0], m_tftpAddress[1],
                        m_tftpAddress[2], m_tftpAddress[3]);
    char folder[kFolderBytes + 2] = {};
    const size_t converted = std::wcstombs(folder, m_tftpFolder, kFolderBytes);
    if (converted == static_cast<size_t>(-1) || converted > kFolderBytesUsable) {
        return KLIB_E_FAIL;
    }
    // The buffer was zeroed, so the string stays terminated behind the added separator.
    folder[converted] = '/';
    s32 result = m_tftpServer->Configure(address, m_tftpPort, folder, this);
    if (result < 0) {
        return static_cast<u32>(result);
    }
    {
        // The name in the form the engine puts into the flash request.
        char name[NFA_FILE_NAME_LENGTH * MB_LEN_MAX + 1] = {};
        // The buffer holds MB_LEN_MAX bytes for each character, so a name within the engine's
        // limit is not cut. A name that cannot be converted becomes empty, and serveLocked then
        // lists no file at all.
        const size_t length = std::wcstombs(name, m_ovkFileName, sizeof(name) - 1);
        std::lock_guard<std::mutex> hold(m_lock);
        m_servedName = length == static_cast<size_t>(-1) ? std::string() : std::string(name, length);
        serveLocked();
    }
    // The admission list is filled and attached before Start, so the first request already meets
    // it. The live pointer is stored before Start as well, since parentCallback answers with
    // failure while it is null.
    m_tftpServer->setAdmission(&m_served);
    m_liveServer.store(m_tftpServer.get());
    result = m_tftpServer->Start();
    if (result < 0) {
        (void)DeleteTftpServer();
    }
    // A negative result keeps its top bit through the cast, so klib_failed still recognises it.
    return static_cast<u32>(result);
}

u32 OrvikFirmwareUpdateModule::DeleteTftpServer()
{
    // Cleared before the server is destroyed, so that callbacks during its end are turned away and
    // getCommedSize returns 0. Calling this without a server changes nothing.
    m_liveServer.store(nullptr);
    m_tftpServer.reset();
    return 0;
}

s32 OrvikFirmwareUpdateModule::parentCallback(unsigned short child, TFTP::PARENT_CALLBACK_TYPE kind)
{
    if (m_liveServer.load() == nullptr) {
        return static_cast<s32>(KLIB_E_FAIL);
    }
    // A module fetching the file is making progress, though it reports no status meanwhile.
    if (kind == TFTP::PARENT_CALLBACK_STARTED || kind == TFTP::PARENT_CALLBACK_DATA_SENT) {
        nfa_note_file_served();
    }
    // The range check makes the cast valid, since both enumerations are expected to use the same
    // numbers for these events. Other kinds are dropped and still answered with 0.
    if (kind >= TFTP::PARENT_CALLBACK_STARTED && kind <= TFTP::PARENT_CALLBACK_DATA_SENT && m_callback != nullptr) {
        m_callback->NfuSendDataCallbackFunc(child, static_cast<NFU_SEND_CALLBACK_TYPE>(kind));
    }
    return 0;
}

u32 OrvikFirmwareUpdateModule::getCommedSize(u16 child)
{
    TFTPServer* server = m_liveServer.load();
    return server == nullptr ? 0 : server->getCommedSize(child);
}

u32 OrvikFirmwareUpdateModule::reqDeviceList()
{
    u16 id = 0;
    const NFA_ERR result = nfa_get_device_list(10, &id);
    if (result != NFA_ERR_NOERR) {
        log("[ERROR] request device list. Function is OrvikFirmwareUpdateModule::reqDeviceList()");
        // The engine's code is OR-ed into the low 16 bits, so the result still counts as failed
        // and carries the reason.
        return KLIB_E_FAIL | static_cast<u16>(result);
    }
    // Reached only when the engine took the request; a refused one leaves the present records and
    // connect state alone.
    std::lock_guard<std::mutex> hold(m_lock);
    clearLocked();
    m_connectState = NfuConnect_LIST_REQUESTED;
    return 0;
}

// Copies the target's name under the lock and asks the engine without it. Unlike the other
// requests here, it returns the engine's own code rather than a KLIB result.
NFA_ERR OrvikFirmwareUpdateModule::reqStartUpdateTargetDevice()
{
    char name[NFA_DEVICE_NAME_SIZE] = {};
    {
        std::lock_guard<std::mutex> hold(m_lock);
        if (m_target != nullptr) {
            std::memcpy(name, m_target->info.device_name, sizeof(name));
        }
    }
    u16 id = 0;
    const NFA_ERR result = nfa_start_update(name, &id);
    if (result != NFA_ERR_NOERR) {
        log("[ERROR] request start update. Function is OrvikFirmwareUpdateModule::reqStartUpdateTargetDevice()");
        return result;
    }
    // Only an accepted flash is entered, so a refused request opens the file to no module.
    flashStarted(name, id);
    return result;
}

u32 OrvikFirmwareUpdateModule::giveUpUpdate(const char* name)
{
    if (name == nullptr) {
        return KLIB_E_FAIL;
    }
    // The length is bounded because a name filling the whole field has no terminator.
    const std::string key(name, strnlen(name, NFA_DEVICE_NAME_SIZE));
    u16 id = 0;
    NFA_ERR result = NFA_ERR_NOERR;
    {
        std::lock_guard<std::mutex> hold(m_lock);
        if (NfuDevice* device = findLocked(key.c_str(), false)) {
            device->updateState = NfuUpdate_NONE;
        }
        // Withdrawn here, on the caller's thread: the module cannot fetch the file even before
        // the engine has ended its flash.
        flashEndedLocked(key, 0);
        // Queued under the lock: the engine cannot answer before the answer's id is known here.
        result = nfa_give_up_update(key.c_str(), &id);
        // Drops only this module's entries that await no answer. Those still waiting stay, because
        // each answer is matched by its own id: giving up with id 7 and again with id 9 keeps both
        // entries.
        m_givenUp.erase(
            std::remove_if(m_givenUp.begin(), m_givenUp.end(),
                           [&](const GivenUp& givenUp) { return givenUp.name == key && givenUp.answerId == 0; }),
            m_givenUp.end());
        // If the engine refused the request, no answer will come, so the id is 0. The entry is
        // kept all the same and holds the module's reports back until flashStarted removes it.
        m_givenUp.push_back(GivenUp{key, result == NFA_ERR_NOERR ? id : u16{0}, false});
    }
    if (result != NFA_ERR_NOERR) {
        log("[ERROR] give up update. Function is OrvikFirmwareUpdateModule::giveUpUpdate()");
        return KLIB_E_FAIL | static_cast<u16>(result);
    }
    return 0;
}

void OrvikFirmwareUpdateModule::flashStarted(const char* name, u16 requestId)
{
    const std::string key(name, strnlen(name, NFA_DEVICE_NAME_SIZE));
    std::lock_guard<std::mutex> hold(m_lock);
    // A give-up still unanswered keeps its mark: its answer comes before the new flash's.
    for (GivenUp& givenUp : m_givenUp) {
        givenUp.reflashed = givenUp.reflashed || givenUp.name == key;
    }
    // Entries awaiting no answer have done their work once a new flash starts. With {A, 7} and {A,
    // 0} on the list, a new flash of A marks both and removes only the second; the first stays
    // until answer 7.
    m_givenUp.erase(std::remove_if(m_givenUp.begin(), m_givenUp.end(),
                                   [&](const GivenUp& givenUp) { return givenUp.reflashed && givenUp.answerId == 0; }),
                    m_givenUp.end());
    Flashing entry{key, 0, requestId, 0};
    // The address bytes are copied as they stand, which keeps network order. Before the module's
    // status arrives the address is 0, and serveLocked leaves the module out.
    if (const NfuDevice* device = findLocked(key.c_str(), false)) {
        std::memcpy(&entry.address, device->status.ip_address, sizeof(entry.address));
    }
    // A module has one entry at most: a repeated request replaces the old one and its request id.
    m_flashing.erase(std::remove_if(m_flashing.begin(), m_flashing.end(),
                                    [&](const Flashing& flashing) { return flashing.name == key; }),
                     m_flashing.end());
    m_flashing.push_back(entry);
    serveLocked();
}

void OrvikFirmwareUpdateModule::flashEnded(const char* name, u16 requestId)
{
    const std::string key(name, strnlen(name, NFA_DEVICE_NAME_SIZE));
    std::lock_guard<std::mutex> hold(m_lock);
    // The work is in a separate method because giveUpUpdate already holds the lock, and a
    // std::mutex must not be locked twice by one thread.
    flashEndedLocked(key, requestId);
}

void OrvikFirmwareUpdateModule::flashEndedLocked(const std::string& name, u16 requestId)
{
    m_flashing.erase(std::remove_if(m_flashing.begin(), m_flashing.end(),
                                    [&](const Flashing& flashing) {
                                        // Either key is enough, and an empty name or an id of 0
                                        // matches nothing. So ("", 7) removes the flash requested
                                        // under id 7, and ("A", 0) removes A whatever its id.
                                        return (!name.empty() && flashing.name == name) ||
                                               (requestId != 0 && flashing.requestId == requestId);
                                    }),
                     m_flashing.end());
    serveLocked();
}

// Rebuilds the whole list rather than adjusting it, so it has to run after every change to
// m_flashing, to an address in it or to m_servedName.
void OrvikFirmwareUpdateModule::serveLocked()
{
    std::vector<std::string> names;
    if (!m_servedName.empty()) {
        names.push_back(m_servedName);
    }
    std::vector<u32> addresses;
    for (const Flashing& flashing : m_flashing) {
        if (flashing.address != 0) {
            addresses.push_back(flashing.address);
        }
    }
    m_served.list.serve(std::move(names), std::move(addresses));
}

u32 OrvikFirmwareUpdateModule::reqRebootTargetDevice()
{
    tag_nfa_reboot_request_t request{};
    {
        std::lock_guard<std::mutex> hold(m_lock);
        if (m_target == nullptr) {
            return KLIB_E_FAIL;
        }
        std::memcpy(request.device_name, m_target->info.device_name, sizeof(request.device_name));
    }
    request.mode = 1;
    u16 id = 0;
    const NFA_ERR result = nfa_reboot_device(&request, &id);
    if (result != NFA_ERR_NOERR) {
        log("[ERROR] request reboot device. Function is OrvikFirmwareUpdateModule::reqRebootTargetDevice()");
        return KLIB_E_FAIL | static_cast<u16>(result);
    }
    // Once the reboot is accepted the records are dropped, target included; a new device list and
    // target are needed before the next request.
    std::lock_guard<std::mutex> hold(m_lock);
    clearLocked();
    return 0;
}

bool OrvikFirmwareUpdateModule::setModelId(const char* modelId)
{
    if (modelId == nullptr) {
        return clearModelId();
    }
    // Seven characters leave the eighth byte for the terminator. A longer id is refused and the
    // stored one stays.
    if (std::strlen(modelId) > 7) {
        return false;
    }
    char copy[sizeof(m_modelId) + 1] = {};
    (void)klib_strncpy(copy, modelId, static_cast<int>(sizeof(m_modelId)));
    // All 8 bytes are replaced, zero padding included, because the whole field serves as the
    // lookup key and must keep no tail of a longer former id.
    std::memcpy(m_modelId, copy, sizeof(m_modelId));
    return true;
}

bool OrvikFirmwareUpdateModule::getModelId(char* out, u8 length)
{
    // The buffer needs room for the terminator: an id of 5 characters requires a length of at
    // least 6, and a length of 0 is refused.
    if (out == nullptr || strnlen(m_modelId, sizeof(m_modelId)) >= length) {
        return false;
    }
    std::memset(out, 0, length);
    std::memcpy(out, m_modelId, strnlen(m_modelId, sizeof(m_modelId)));
    return true;
}

bool OrvikFirmwareUpdateModule::clearModelId()
{
    std::memset(m_modelId, 0, sizeof(m_modelId));
    return true;
}

// Only stores the four bytes, first octet first. The engine learns them at the next readOrvikFile
// and the server at the next CreateTftpServer; a running server is not changed. The same holds for
// setTftpPort.
u32 OrvikFirmwareUpdateModule::setTftpIpAddr(const u8* address)
{
    if (address == nullptr) {
        return KLIB_E_FAIL;
    }
    std::memcpy(m_tftpAddress, address, sizeof(m_tftpAddress));
    return 0;
}

u32 OrvikFirmwareUpdateModule::setTftpPort(u16 port)
{
    m_tftpPort = port;
    return 0;
}

bool OrvikFirmwareUpdateModule::getTftpIpAddr(u8* out)
{
    if (out == nullptr) {
        return false;
    }
    std::memcpy(out, m_tftpAddress, sizeof(m_tftpAddress));
    return true;
}

NFU_CONNECT_STATE OrvikFirmwareUpdateModule::getConnectState()
{
    std::lock_guard<std::mutex> hold(m_lock);
    return m_connectState;
}

void OrvikFirmwareUpdateModule::setConnectState(NFU_CONNECT_STATE state)
{
    std::lock_guard<std::mutex> hold(m_lock);
    m_connectState = state;
}

u8 OrvikFirmwareUpdateModule::getOverrideFlg()
{
    return m_overrideFlag;
}

// Accepts 0 or 1 and stores the flag only after the engine took it. Because readOrvikFile sets the
// override back to 0, a wanted override has to be set after InitializeTftp or setOrvikFilePath.
bool OrvikFirmwareUpdateModule::setOverrideFlg(u8 flag)
{
    if (flag >= 2) {
        return false;
    }
    tag_nfa_override_t request{};
    request.flag = flag;
    const NFA_ERR result = nfa_set_override(&request);
    if (result != NFA_ERR_NOERR) {
        nfaCallbackError(NfuError_OVERRIDE, result);
        return false;
    }
    m_overrideFlag = flag;
    return true;
}
