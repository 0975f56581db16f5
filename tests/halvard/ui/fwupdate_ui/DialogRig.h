#pragma once
// The firmware update dialog with scripted engines: a module updater and a rack updater that
// record every call in one log (so the order across both shows) and report as the test says,
// over real rows whose links reach simulated racks on loopback addresses (UpdateLinkRig).
#include "DialogTestKit.h"
#include "UpdateLinkRig.h"

#include "ui/fwupdate_ui/FirmUpdateUI.h"

#include <map>
#include <set>
#include <string>
#include <vector>

namespace dlgtest {

using CallLog = std::vector<std::string>;

struct ScriptedModule {
    T_VERSION software{4, 1, 2};
    T_VERSION manfSoftware{1, 0, 15};
    int newer = 1;
    u32 updateState = 0;
};

class ScriptedModuleUpdater : public NfuModuleIF {
public:
    explicit ScriptedModuleUpdater(CallLog& log) : m_log(log) {}

    u32 InitializeNfa(INfuAppCallback* callback, const u8* hostMac) override;
    u32 InitializeTftp(u8* address, u16 port, const wchar_t* path) override;
    u32 setOrvikFileZupSoftVersion(const T_VERSION& version) override;
    // Accepted lists are reported complete (kind 2) from the event loop.
    u32 reqDeviceList() override;
    u32 getDeviceVersion(const char* name, T_VERSION* out, VERSIONCAT category) override;
    int getFileVersionIsNewer(const char* name) override;
    u32 getDeviceUpdateState(const char* name) override;
    u32 setTargetDevice(const char* name) override;
    s32 reqStartUpdateTargetDevice() override;
    u32 giveUpUpdate(const char* name) override;
    bool getTargetDeviceLabel(char* buffer, u8 length) override;
    u32 getTargetDeviceUpdateState() override { return targetState; }
    u16 getWriteProgress() override { return writeProgress; }
    u32 getCommedSize(u16) override { return commedSize; }

    // The target's update state, reported as the engine thread would (kind 4).
    void reportTargetState(u32 state);

    std::map<std::string, ScriptedModule> modules;
    u32 initResult = 0;
    u32 tftpResult = 0;
    u32 listResult = 0;
    s32 startResult = 0;
    std::string target;
    u32 targetState = 0;
    u16 writeProgress = 0;
    u32 commedSize = 0;
    std::string servedAddress;
    std::wstring servedPath;
    T_VERSION fileVersion{};
    INfuAppCallback* callback = nullptr;

private:
    CallLog& m_log;
};

class ScriptedRackUpdater : public IModelFirmUpdater {
public:
    explicit ScriptedRackUpdater(CallLog& log) : m_log(log) {}

    s32 initialize(IModelUICallback* ui, const QString& ownAddress, const QString& filePath, u32 modelType,
                   const QString& fileVersion) override;
    // Reports the version (kind 1) from the event loop, or an error (kind 4) for a failing row,
    // or nothing for a silent one.
    s32 startSetupModule_model(u32 row, const char* rackAddress) override;
    QString getModelVersion(u8 row) override;
    int getFileIsNewer(u8) override { return newer; }
    s32 startUpdate(u8 row) override;
    s32 reset() override { return 0; }
    s32 getProgressValue(int& percent) override;
    s32 onFinishedAnalyzing() override;

    IModelUICallback* ui = nullptr;
    u32 modelType = 0;
    QString fileVersion;
    QString rackVersion = QStringLiteral("200");
    int newer = 1;
    int progress = 0;
    std::set<u32> failingRows;
    std::set<u32> silentRows;

private:
    CallLog& m_log;
};

// The dialog with both scripted engines; they belong to the dialog.
class ScriptedDialog : public FirmUpdateUI {
public:
    explicit ScriptedDialog(CallLog& log) : m_log(log) {}
    ScriptedModuleUpdater* module = nullptr;
    ScriptedRackUpdater* rack = nullptr;
    // Applied to each new rack updater before the dialog uses it.
    std::set<u32> failingRows;
    std::set<u32> silentRows;

protected:
    NfuModuleIF* createModuleUpdater() override;
    IModelFirmUpdater* createRackUpdater(u32 fileDeviceType) override;

private:
    CallLog& m_log;
};

// A Tarn-A update archive (module image "data/module.ovk" of 4096 bytes) in the folder.
std::string makeTarnArchive(const std::string& folder);

// Indexes of the entries of the log that equal the text; empty when none.
std::vector<size_t> positionsOf(const CallLog& log, const std::string& text);
int countOf(const CallLog& log, const std::string& text);

} // namespace dlgtest
