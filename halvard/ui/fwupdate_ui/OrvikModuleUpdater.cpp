/*
 * Places OrvikFirmwareUpdateModule behind the NfuModuleIF interface, so the dialog can work with
 * it or with a scripted replacement through the same pointer. Every override hands its arguments
 * and result through unchanged, and the wrapper keeps no state besides the module. The class is
 * local to this file, so other code obtains one through createOrvikModuleUpdater.
 */
#include "ui/fwupdate_ui/NfuModuleIF.h"

#include "fwupdate/nfu/src/OrvikFirmwareUpdateModule.h"

#include <new>

namespace {

class OrvikModuleUpdater : public NfuModuleIF {
public:
    u32 InitializeNfa(INfuAppCallback* callback, const u8* hostMac) override
    {
        return m_module.InitializeNfa(callback, hostMac);
    }
    u32 InitializeTftp(u8* address, u16 port, const wchar_t* path) override
    {
        return m_module.InitializeTftp(address, port, path);
    }
    u32 setOrvikFileZupSoftVersion(const T_VERSION& version) override
    {
        return m_module.setOrvikFileZupSoftVersion(version);
    }
    u32 reqDeviceList() override { return m_module.reqDeviceList(); }
    u32 getDeviceVersion(const char* name, T_VERSION* out, VERSIONCAT category) override
    {
        return m_module.getDeviceVersion(name, out, category);
    }
    int getFileVersionIsNewer(const char* name) override { return m_module.getFileVersionIsNewer(name); }
    u32 getDeviceUpdateState(const char* name) override { return m_module.getDeviceUpdateState(name); }
    u32 setTargetDevice(const char* name) override { return m_module.setTargetDevice(name); }
    // The result is signed, so the top bit that marks failure in the u32 results shows here as a
    // negative number.
    s32 reqStartUpdateTargetDevice() override { return m_module.reqStartUpdateTargetDevice(); }
    u32 giveUpUpdate(const char* name) override { return m_module.giveUpUpdate(name); }
    bool getTargetDeviceLabel(char* buffer, u8 length) override
    {
        return m_module.getTargetDeviceLabel(buffer, length);
    }
    u32 getTargetDeviceUpdateState() override { return m_module.getTargetDeviceUpdateState(); }
    u16 getWriteProgress() override { return m_module.getWriteProgress(); }
    u32 getCommedSize(u16 transferId) override { return m_module.getCommedSize(transferId); }

private:
    // Held by value, so it is destroyed when the wrapper is deleted through the interface's
    // virtual destructor.
    OrvikFirmwareUpdateModule m_module;
};

} // namespace

NfuModuleIF* createOrvikModuleUpdater()
{
    return new (std::nothrow) OrvikModuleUpdater();
}
