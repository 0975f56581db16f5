// The facade's device list: the reported modules, the target, their versions against the file's,
// and the host interface list.
#include "fwupdate/nfu/src/OrvikFirmwareUpdateModule.h"

#include "AppLog/hlvdLogger.h"
#include "KLIB/klib_status.h"
#include "KLIB/klib_cfg.h"

#include <cstring>
#include <string>

namespace {

// Callers read 8 bytes: the text "none" and zero bytes to 8.
const u8 kNone[8] = {'n', 'o', 'n', 'e', 0, 0, 0, 0};
// Only network-audio software, then manufacturer software, are compared.
const u32 tCatPriority[] = {1, 3, 5};
// The loop in compareLocked stops after this many entries of tCatPriority, so the third entry
// takes no part. That loop also reads the file side of any category but VERSIONCAT_ORVIK_SOFTWARE
// from the manufacturer software version, so a larger count would need a further branch there.
const int kComparedCategories = 2;

// Name fields have a fixed width and may fill it without a closing zero. The bound stops the
// comparison at the field's end, and a shorter name ends at its zero. Case matters.
bool sameName(const NfuDevice& device, const char* name)
{
    return std::strncmp(device.info.device_name, name, NFA_DEVICE_NAME_SIZE) == 0;
}

// Returns -1 when the file is older, 1 when it is newer and 0 when they are equal. Parts are
// compared as numbers and the first difference decides: file 4.2.1 against device 4.10.0 ties on
// 4, then 2 < 10 gives -1 and bugfix is not looked at.
int compareVersions(const T_VERSION& file, const T_VERSION& device)
{
    const u32 fileParts[] = {file.major, file.minor, file.bugfix};
    const u32 deviceParts[] = {device.major, device.minor, device.bugfix};
    for (int i = 0; i < 3; ++i) {
        if (fileParts[i] != deviceParts[i]) {
            return fileParts[i] < deviceParts[i] ? -1 : 1;
        }
    }
    return 0;
}

} // namespace

// The caller must hold m_lock. The first match in the order of reporting wins, so if a name was
// added twice the earlier record answers. The result points at a record that m_devices owns and
// ends when that record is removed or the list is cleared.
NfuDevice* OrvikFirmwareUpdateModule::findLocked(const char* name, bool logged)
{
    if (name == nullptr) {
        return nullptr;
    }
    if (logged) {
        (void)hlvdLogger_addLog("[TEMP] start orvik devicelabel matching");
        (void)hlvdLogger_addLog(std::string(name, strnlen(name, NFA_DEVICE_NAME_SIZE)).c_str());
    }
    for (const std::unique_ptr<NfuDevice>& device : m_devices) {
        if (logged) {
            const std::string line =
                "[TEMP] matching... " +
                std::string(device->info.device_name, strnlen(device->info.device_name, NFA_DEVICE_NAME_SIZE));
            (void)hlvdLogger_addLog(line.c_str());
        }
        if (sameName(*device, name)) {
            if (logged) {
                (void)hlvdLogger_addLog("[TEMP] matched! ");
            }
            return device.get();
        }
    }
    // Only a logged search treats a miss as worth a debug break and an error line. The status and
    // update reports of the engine search with logged false, so a report for a module that is not
    // listed passes quietly.
    if (logged) {
        (void)klib_cfg_dbgbrk("fwupdate/nfu/src/OrvikFirmwareUpdateModule", 794);
        (void)hlvdLogger_addLog("[ERROR] Cannot find Orvik Device");
    }
    return nullptr;
}

// The caller holds m_lock; null means that no target is chosen.
NfuDevice* OrvikFirmwareUpdateModule::targetLocked()
{
    return m_target;
}

// The caller holds m_lock. Clearing destroys the records, so pointers handed out earlier by the
// lookups end here too.
void OrvikFirmwareUpdateModule::clearLocked()
{
    (void)hlvdLogger_addLog("[NFU DEVICE LIST] clearNfuDeviceInfo");
    m_devices.clear();
    // The target is a plain pointer into the list and would otherwise point at a destroyed record.
    m_target = nullptr;
}

// The lock covers the search only. The returned record may be used just as long as nothing removes
// it or clears the list.
NfuDevice* OrvikFirmwareUpdateModule::getNfuDevice(const char* name)
{
    std::lock_guard<std::mutex> hold(m_lock);
    return findLocked(name, true);
}

// The same lookup as getNfuDevice, but without log lines or the debug break on a miss.
NfuDevice* OrvikFirmwareUpdateModule::getDeviceInfo(const char* name)
{
    std::lock_guard<std::mutex> hold(m_lock);
    return findLocked(name, false);
}

u8 OrvikFirmwareUpdateModule::getNfuDeviceNum()
{
    std::lock_guard<std::mutex> hold(m_lock);
    return static_cast<u8>(m_devices.size());
}

// False means that nothing was added, for null input or when memory ran out; nfaCallbackGetDevice
// then does not ask the engine for the module's status. Names already listed are not checked for.
bool OrvikFirmwareUpdateModule::addNfuDevice(const tag_nfa_param_device_info_t* info)
{
    if (info == nullptr) {
        return false;
    }
    (void)hlvdLogger_addLog("[NFU DEVICE LIST] addNfuDevice");
    (void)hlvdLogger_addLog(std::string(info->device_name, strnlen(info->device_name, NFA_DEVICE_NAME_SIZE)).c_str());
    std::unique_ptr<NfuDevice> device(new (std::nothrow) NfuDevice());
    if (!device) {
        return false;
    }
    device->info = *info;
    std::lock_guard<std::mutex> hold(m_lock);
    // The vector holds owning pointers, so when it grows only those move. The records keep their
    // addresses, and m_target and pointers already handed out stay valid.
    m_devices.push_back(std::move(device));
    return true;
}

bool OrvikFirmwareUpdateModule::removeNfuDevice(const char* name)
{
    (void)hlvdLogger_addLog("[NFU DEVICE LIST] removeNfuDevice");
    std::lock_guard<std::mutex> hold(m_lock);
    for (auto it = m_devices.begin(); it != m_devices.end(); ++it) {
        if (name != nullptr && sameName(**it, name)) {
            // The target is compared by address and must be dropped before the erase destroys its
            // record.
            if (m_target == it->get()) {
                m_target = nullptr;
            }
            m_devices.erase(it);
            // The erase has made the iterator invalid, so the loop must end here; one call removes
            // at most one record.
            return true;
        }
    }
    return false;
}

bool OrvikFirmwareUpdateModule::clearNfuDeviceInfo()
{
    std::lock_guard<std::mutex> hold(m_lock);
    clearLocked();
    return true;
}

u32 OrvikFirmwareUpdateModule::setTargetDevice(const char* name)
{
    std::lock_guard<std::mutex> hold(m_lock);
    NfuDevice* device = findLocked(name, true);
    // An unknown name leaves the former target in place.
    if (device == nullptr) {
        return KLIB_E_FAIL;
    }
    m_target = device;
    return 0;
}

NfuDevice* OrvikFirmwareUpdateModule::getTargetNfuDevice()
{
    std::lock_guard<std::mutex> hold(m_lock);
    return m_target;
}

const tag_nfa_param_device_stat_t* OrvikFirmwareUpdateModule::getTargetDeviceStatus()
{
    std::lock_guard<std::mutex> hold(m_lock);
    // This is the status inside the record, not a copy: a later setDeviceStatus for the module
    // changes what the caller sees.
    return m_target == nullptr ? nullptr : &m_target->status;
}

bool OrvikFirmwareUpdateModule::getTargetDeviceLabel(char* buffer, u8 length)
{
    std::lock_guard<std::mutex> hold(m_lock);
    if (buffer == nullptr || m_target == nullptr) {
        return false;
    }
    std::strncpy(buffer, m_target->info.device_name, length);
    return true;
}

u32 OrvikFirmwareUpdateModule::getTargetDeviceUpdateState()
{
    std::lock_guard<std::mutex> hold(m_lock);
    // A missing target reads as 0, so the result alone does not tell it from a state whose value
    // is 0.
    return m_target == nullptr ? 0 : m_target->updateState;
}

u16 OrvikFirmwareUpdateModule::getWriteProgress()
{
    std::lock_guard<std::mutex> hold(m_lock);
    // One value serves the whole facade. nfaCallbackUpdateStatus sets it when a listed module
    // reports state 1, whichever module that is, and leaves it alone in the other states.
    return m_writeProgress;
}

u32 OrvikFirmwareUpdateModule::getDeviceUpdateState(const char* name)
{
    std::lock_guard<std::mutex> hold(m_lock);
    const NfuDevice* device = findLocked(name, true);
    return device == nullptr ? 0 : device->updateState;
}

// The pointer is used without a search, so it must belong to a record still in the list.
u32 OrvikFirmwareUpdateModule::getDeviceUpdateState(const NfuDevice* device)
{
    std::lock_guard<std::mutex> hold(m_lock);
    return device == nullptr ? 0 : device->updateState;
}

bool OrvikFirmwareUpdateModule::getTargetUpdatable()
{
    std::lock_guard<std::mutex> hold(m_lock);
    // Updatable means that the module's manufacturer model id equals the file's; versions play no
    // part.
    return m_target != nullptr && m_target->fileTypeIsSame != 0;
}

bool OrvikFirmwareUpdateModule::setTargetUpdateFlag(bool flag)
{
    std::lock_guard<std::mutex> hold(m_lock);
    if (m_target == nullptr) {
        return false;
    }
    m_target->updateFlag = flag ? 1 : 0;
    return true;
}

bool OrvikFirmwareUpdateModule::getTargetUpdateFlag()
{
    std::lock_guard<std::mutex> hold(m_lock);
    return m_target != nullptr && m_target->updateFlag != 0;
}

// Marks the modules listed at this moment; one added later is not judged until the next call. A
// null id marks them all 0. The method takes m_lock itself, and a std::mutex cannot be taken twice
// by one thread, which is why nfaCallbackDeviceList copies the file's id and gives the lock back
// first.
bool OrvikFirmwareUpdateModule::setNfuDeviceUpdatable(const u8* manfModelId)
{
    std::lock_guard<std::mutex> hold(m_lock);
    for (const std::unique_ptr<NfuDevice>& device : m_devices) {
        device->fileTypeIsSame =
            manfModelId != nullptr && std::memcmp(device->info.manf_model_id, manfModelId, 8) == 0 ? 1 : 0;
    }
    return true;
}

bool OrvikFirmwareUpdateModule::getFileTypeIsSame()
{
    std::lock_guard<std::mutex> hold(m_lock);
    return m_target != nullptr && m_target->fileTypeIsSame != 0;
}

bool OrvikFirmwareUpdateModule::getFileTypeIsSame(const char* name)
{
    std::lock_guard<std::mutex> hold(m_lock);
    const NfuDevice* device = findLocked(name, true);
    return device != nullptr && device->fileTypeIsSame != 0;
}

bool OrvikFirmwareUpdateModule::getFileTypeIsSame(NfuDevice* device)
{
    std::lock_guard<std::mutex> hold(m_lock);
    return device != nullptr && device->fileTypeIsSame != 0;
}

// ---- Versions ----

u32 OrvikFirmwareUpdateModule::versionOf(const NfuDevice* device, T_VERSION* out, VERSIONCAT category)
{
    // Takes no lock; the getters call it with m_lock held. On failure *out keeps its former value.
    if (out == nullptr || device == nullptr) {
        return KLIB_E_FAIL;
    }
    switch (category) {
    case VERSIONCAT_ORVIK_FIRMWARE:
        *out = device->info.orvik_firmware_version;
        return 0;
    case VERSIONCAT_ORVIK_SOFTWARE:
        *out = device->info.orvik_software_version;
        return 0;
    case VERSIONCAT_MANF_FIRMWARE:
        *out = device->info.manf_firmware_version;
        return 0;
    case VERSIONCAT_MANF_SOFTWARE:
        *out = device->info.manf_software_version;
        return 0;
    // VERSIONCAT_FILE_HEADER ends here as well: it describes the file and has no counterpart in a
    // module.
    default:
        return KLIB_E_FAIL;
    }
}

u32 OrvikFirmwareUpdateModule::getFileVersion(T_VERSION* out, VERSIONCAT category)
{
    if (out == nullptr) {
        return KLIB_E_FAIL;
    }
    std::lock_guard<std::mutex> hold(m_lock);
    // Only the first model entry of the file is read, as in compareLocked and the id getters.
    const OvkModelInfo& model = m_fileInfo.models[0];
    switch (category) {
    case VERSIONCAT_ORVIK_FIRMWARE:
        *out = model.orvik_firmware_version;
        return 0;
    // This version is kept apart from the model entry. compareLocked uses the same source, so the
    // version shown and the version compared agree.
    case VERSIONCAT_ORVIK_SOFTWARE:
        *out = m_fileZupSoftVersion;
        return 0;
    case VERSIONCAT_MANF_FIRMWARE:
        *out = model.manf_firmware_version;
        return 0;
    case VERSIONCAT_MANF_SOFTWARE:
        *out = model.manf_software_version;
        return 0;
    case VERSIONCAT_FILE_HEADER:
        *out = m_fileInfo.product_version;
        return 0;
    default:
        return KLIB_E_FAIL;
    }
}

// The caller holds m_lock. The first category that differs decides: equal network-audio software
// and manufacturer software 1.3.0 in the file against 1.2.9 in the module give 1. If the file's
// network-audio software is older, the result is -1 whatever the manufacturer versions are.
int OrvikFirmwareUpdateModule::compareLocked(const NfuDevice* device)
{
    if (device == nullptr) {
        // An unknown module reads like one that already has newer software than the file.
        return -1;
    }
    for (int i = 0; i < kComparedCategories; ++i) {
        const VERSIONCAT category = static_cast<VERSIONCAT>(tCatPriority[i]);
        T_VERSION file{};
        T_VERSION own{};
        if (category == VERSIONCAT_ORVIK_SOFTWARE) {
            file = m_fileZupSoftVersion;
        } else {
            file = m_fileInfo.models[0].manf_software_version;
        }
        (void)versionOf(device, &own, category);
        const int decided = compareVersions(file, own);
        if (decided != 0) {
            return decided;
        }
    }
    return 0;
}

// The result has three values and is not a yes or no: an older file gives -1, which is also true
// in a condition. Test for greater than 0.
int OrvikFirmwareUpdateModule::getFileVersionIsNewer(NfuDevice* device)
{
    std::lock_guard<std::mutex> hold(m_lock);
    return compareLocked(device);
}

int OrvikFirmwareUpdateModule::getFileVersionIsNewer(const char* name)
{
    std::lock_guard<std::mutex> hold(m_lock);
    return compareLocked(findLocked(name, true));
}

int OrvikFirmwareUpdateModule::getFileVersionIsNewer()
{
    std::lock_guard<std::mutex> hold(m_lock);
    return compareLocked(m_target);
}

u32 OrvikFirmwareUpdateModule::getDeviceVersion(const char* name, T_VERSION* out, VERSIONCAT category)
{
    std::lock_guard<std::mutex> hold(m_lock);
    // An unknown name gives a null record, which versionOf turns into KLIB_E_FAIL.
    return versionOf(findLocked(name, true), out, category);
}

u32 OrvikFirmwareUpdateModule::getDeviceVersion(const NfuDevice* device, T_VERSION* out, VERSIONCAT category)
{
    std::lock_guard<std::mutex> hold(m_lock);
    return versionOf(device, out, category);
}

u32 OrvikFirmwareUpdateModule::getTargetDeviceVersion(T_VERSION* out, VERSIONCAT category)
{
    std::lock_guard<std::mutex> hold(m_lock);
    return versionOf(m_target, out, category);
}

// ---- Ids and addresses ----
// The ids are written once, when the record is made: the pointers stay valid with the record.

const u8* OrvikFirmwareUpdateModule::getFileModelId()
{
    return m_fileInfo.module_model_id;
}

const u8* OrvikFirmwareUpdateModule::getFileManfId()
{
    return m_fileInfo.manf_id;
}

const u8* OrvikFirmwareUpdateModule::getFileManfModelId()
{
    return m_fileInfo.models[0].manf_model_id;
}

const u8* OrvikFirmwareUpdateModule::getDeviceModelId(const NfuDevice* device)
{
    // Without a record the caller still gets 8 readable bytes, so it needs no null check but must
    // know the "none" text.
    return device == nullptr ? kNone : device->info.model_id;
}

const u8* OrvikFirmwareUpdateModule::getDeviceManfId(const NfuDevice* device)
{
    return device == nullptr ? kNone : device->info.manf_id;
}

const u8* OrvikFirmwareUpdateModule::getDeviceManfModelId(const NfuDevice* device)
{
    return device == nullptr ? kNone : device->info.manf_model_id;
}

const u8* OrvikFirmwareUpdateModule::getDeviceModelId(const char* name)
{
    return getDeviceModelId(getNfuDevice(name));
}

const u8* OrvikFirmwareUpdateModule::getDeviceManfId(const char* name)
{
    return getDeviceManfId(getNfuDevice(name));
}

const u8* OrvikFirmwareUpdateModule::getDeviceManfModelId(const char* name)
{
    return getDeviceManfModelId(getNfuDevice(name));
}

const u8* OrvikFirmwareUpdateModule::getTargetDeviceModelId()
{
    // With no target chosen this ends in kNone.
    return getDeviceModelId(getTargetNfuDevice());
}

const u8* OrvikFirmwareUpdateModule::getTargetDeviceManfId()
{
    return getDeviceManfId(getTargetNfuDevice());
}

const u8* OrvikFirmwareUpdateModule::getTargetDeviceManfModelId()
{
    return getDeviceManfModelId(getTargetNfuDevice());
}

// The address comes from the module's status, not from its first report. addNfuDevice fills only
// info, so the address means something only after setDeviceStatus has run for the module.
u32 OrvikFirmwareUpdateModule::getDeviceIpAddress(const NfuDevice* device, T_IPADDRESS* out)
{
    std::lock_guard<std::mutex> hold(m_lock);
    if (device == nullptr || out == nullptr) {
        return KLIB_E_FAIL;
    }
    std::memcpy(*out, device->status.ip_address, sizeof(*out));
    return 0;
}

u32 OrvikFirmwareUpdateModule::getDeviceMacAddress(const NfuDevice* device, T_MACADDRESS* out)
{
    std::lock_guard<std::mutex> hold(m_lock);
    if (device == nullptr || out == nullptr) {
        return KLIB_E_FAIL;
    }
    std::memcpy(*out, device->status.mac, sizeof(*out));
    return 0;
}

u32 OrvikFirmwareUpdateModule::getDeviceIpAddress(const char* name, T_IPADDRESS* out)
{
    // getNfuDevice gives the lock back before the other overload takes it again; holding m_lock
    // across both calls would block the thread on itself.
    return getDeviceIpAddress(getNfuDevice(name), out);
}

u32 OrvikFirmwareUpdateModule::getDeviceMacAddress(const char* name, T_MACADDRESS* out)
{
    return getDeviceMacAddress(getNfuDevice(name), out);
}

u32 OrvikFirmwareUpdateModule::getTargetIpAddress(T_IPADDRESS* out)
{
    return getDeviceIpAddress(getTargetNfuDevice(), out);
}

u32 OrvikFirmwareUpdateModule::getTargetMacAddress(T_MACADDRESS* out)
{
    return getDeviceMacAddress(getTargetNfuDevice(), out);
}

// Stores a reported status and then wakes flashes that waited for the module's address. The module
// must have been added before; otherwise the call fails and no waiting flash is touched.
u32 OrvikFirmwareUpdateModule::setDeviceStatus(const tag_nfa_param_device_stat_t* status)
{
    if (status == nullptr) {
        return KLIB_E_FAIL;
    }
    std::lock_guard<std::mutex> hold(m_lock);
    NfuDevice* device = findLocked(status->device_name, false);
    if (device == nullptr) {
        return KLIB_E_FAIL;
    }
    device->status = *status;
    // A module whose flash was asked for before its status came is served from now on.
    const std::string name(status->device_name, strnlen(status->device_name, NFA_DEVICE_NAME_SIZE));
    for (Flashing& flashing : m_flashing) {
        // Address 0 marks a flash still waiting for its module's address. Entries that have one
        // are left alone, so later status reports do not change it.
        if (flashing.address == 0 && flashing.name == name) {
            // The bytes are copied as they come, with no change of byte order.
            std::memcpy(&flashing.address, status->ip_address, sizeof(flashing.address));
            serveLocked();
        }
    }
    return 0;
}

// ---- Host interfaces ----

const tag_nfa_param_etherif_t* OrvikFirmwareUpdateModule::getEtherInterface(u8 index)
{
    std::lock_guard<std::mutex> hold(m_lock);
    // The pointer leads into the vector and ends with the next setEtherInterfaceList, which
    // replaces the contents. An index past the end gives null.
    return index < m_interfaces.size() ? &m_interfaces[index] : nullptr;
}

bool OrvikFirmwareUpdateModule::setEtherInterfaceList(const tag_nfa_param_etherif_list_t* list)
{
    if (list == nullptr) {
        return false;
    }
    // A copy: the engine frees its array at its next list request.
    const u8 count = static_cast<u8>(list->count);
    std::lock_guard<std::mutex> hold(m_lock);
    // The new list replaces the old one as a whole. With a null array both ends of the range are
    // null, so the count is ignored and the list becomes empty.
    m_interfaces.assign(list->list, list->list == nullptr ? list->list : list->list + count);
    return true;
}
