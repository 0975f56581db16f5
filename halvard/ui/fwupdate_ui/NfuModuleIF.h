#pragma once
// What the firmware update dialog asks of the module updater, as an interface: the dialog owns
// one and tests give it a scripted one. OrvikModuleUpdater is the real one.
#include "fwupdate/nfu/src/NfuTypes.h"

class NfuModuleIF {
public:
    virtual ~NfuModuleIF() = default;
    // Results as OrvikFirmwareUpdateModule gives them: failure has the top bit set.
    virtual u32 InitializeNfa(INfuAppCallback* callback, const u8* hostMac) = 0;
    virtual u32 InitializeTftp(u8* address, u16 port, const wchar_t* path) = 0;
    virtual u32 setOrvikFileZupSoftVersion(const T_VERSION& version) = 0;
    virtual u32 reqDeviceList() = 0;
    virtual u32 getDeviceVersion(const char* name, T_VERSION* out, VERSIONCAT category) = 0;
    virtual int getFileVersionIsNewer(const char* name) = 0;
    virtual u32 getDeviceUpdateState(const char* name) = 0;
    virtual u32 setTargetDevice(const char* name) = 0;
    // Negative on refusal.
    [[nodiscard]] virtual s32 reqStartUpdateTargetDevice() = 0;
    // The dialog gives up the module's update: its flash ends now, not at the engine's own bound.
    virtual u32 giveUpUpdate(const char* name) = 0;
    virtual bool getTargetDeviceLabel(char* buffer, u8 length) = 0;
    virtual u32 getTargetDeviceUpdateState() = 0;
    virtual u16 getWriteProgress() = 0;
    virtual u32 getCommedSize(u16 transferId) = 0;
};

// A new module updater over OrvikFirmwareUpdateModule (its engine starts at InitializeNfa);
// null when allocation fails.
NfuModuleIF* createOrvikModuleUpdater();
