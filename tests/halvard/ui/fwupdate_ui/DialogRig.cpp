/*
 * Stands in for the two engines behind the firmware update dialog. The dialog obtains them through
 * its create methods, and both write to the CallLog the test handed in, while their answers come
 * from public fields the test sets. Device list and rack setup reports are posted to the event
 * loop, so a test has to spin it to see them; reportTargetState calls the dialog directly. The
 * functions at the end build an update archive and search the log.
 */
#include "DialogRig.h"

#include "TestPaths.h"
#include "TestProcess.h"

#include <QTimer>
#include <algorithm>
#include <cstring>

namespace dlgtest {

namespace {

const u32 kFail = KLIB_E_FAIL;

std::string text(const char* name)
{
    // Building a std::string from a null pointer is undefined, so null gets a visible text of its
    // own.
    return name != nullptr ? std::string(name) : std::string("(null)");
}

} // namespace

u32 ScriptedModuleUpdater::InitializeNfa(INfuAppCallback* cb, const u8*)
{
    m_log.push_back("InitializeNfa");
    // Kept whatever initResult says; reqDeviceList and reportTargetState call back through it.
    callback = cb;
    return initResult;
}

u32 ScriptedModuleUpdater::InitializeTftp(u8* address, u16 port, const wchar_t* path)
{
    servedAddress = std::to_string(address[0]) + "." + std::to_string(address[1]) + "." + std::to_string(address[2]) +
                    "." + std::to_string(address[3]) + ":" + std::to_string(port);
    servedPath = path != nullptr ? std::wstring(path) : std::wstring();
    m_log.push_back("InitializeTftp " + servedAddress);
    return tftpResult;
}

u32 ScriptedModuleUpdater::setOrvikFileZupSoftVersion(const T_VERSION& version)
{
    fileVersion = version;
    return 0;
}

u32 ScriptedModuleUpdater::reqDeviceList()
{
    m_log.push_back("reqDeviceList");
    // A listResult sharing a bit with kFail is a refusal, and no completion follows it.
    if ((listResult & kFail) == 0) {
        INfuAppCallback* cb = callback;
        // The zero timer lets the caller see the return value before the report arrives. The
        // lambda copies the pointer instead of capturing this, so the updater may be deleted
        // meanwhile, but the callback object must still exist.
        QTimer::singleShot(0, [cb] {
            if (cb != nullptr)
                cb->NfuAppCallbackFunc(NfuCallback_DEVICE_LIST);
        });
    }
    return listResult;
}

u32 ScriptedModuleUpdater::getDeviceVersion(const char* name, T_VERSION* out, VERSIONCAT category)
{
    const auto found = modules.find(text(name));
    if (found == modules.end() || out == nullptr)
        return kFail;
    *out = category == VERSIONCAT_MANF_SOFTWARE ? found->second.manfSoftware : found->second.software;
    return 0;
}

int ScriptedModuleUpdater::getFileVersionIsNewer(const char* name)
{
    const auto found = modules.find(text(name));
    return found == modules.end() ? -1 : found->second.newer;
}

u32 ScriptedModuleUpdater::getDeviceUpdateState(const char* name)
{
    const auto found = modules.find(text(name));
    // An unknown module reads as 0, the same as a known one whose state was not set.
    return found == modules.end() ? 0 : found->second.updateState;
}

u32 ScriptedModuleUpdater::setTargetDevice(const char* name)
{
    // Logged before the check, so refused names show up too. A refusal keeps the previous target
    // and its state.
    m_log.push_back("setTargetDevice " + text(name));
    if (modules.count(text(name)) == 0)
        return kFail;
    target = text(name);
    targetState = 0;
    return 0;
}

s32 ScriptedModuleUpdater::reqStartUpdateTargetDevice()
{
    m_log.push_back("reqStartUpdateTargetDevice");
    return startResult;
}

u32 ScriptedModuleUpdater::giveUpUpdate(const char* name)
{
    m_log.push_back("giveUpUpdate " + text(name));
    return 0;
}

bool ScriptedModuleUpdater::getTargetDeviceLabel(char* buffer, u8 length)
{
    if (target.empty() || buffer == nullptr || length == 0)
        return false;
    // Leaves room for the terminator: a 10-character target in a buffer of 8 is cut to 7
    // characters with the zero at index 7. Length 0 was refused above, so the subtraction cannot
    // wrap.
    const size_t n = std::min<size_t>(target.size(), length - 1u);
    std::memcpy(buffer, target.data(), n);
    buffer[n] = '\0';
    return true;
}

void ScriptedModuleUpdater::reportTargetState(u32 state)
{
    // Stored before the callback, so a dialog that asks for the state while handling the report
    // gets the new one.
    targetState = state;
    if (callback != nullptr)
        callback->NfuAppCallbackFunc(NfuCallback_UPDATE_STATUS);
}

s32 ScriptedRackUpdater::initialize(IModelUICallback* callbackTo, const QString& ownAddress, const QString&, u32 type,
                                    const QString& version)
{
    m_log.push_back("initialize " + ownAddress.toStdString() + " " + std::to_string(type) + " " +
                    version.toStdString());
    ui = callbackTo;
    modelType = type;
    fileVersion = version;
    return 0;
}

s32 ScriptedRackUpdater::startSetupModule_model(u32 row, const char* rackAddress)
{
    m_log.push_back("startSetupModule_model " + std::to_string(row) + " " + text(rackAddress));
    // Checked before failingRows, so a row in both sets stays silent. The call still succeeds,
    // which leaves the dialog waiting for a report.
    if (silentRows.count(row) != 0)
        return 0;
    const MODEL_UI_CALLBACK_TYPE kind =
        failingRows.count(row) != 0 ? MODEL_UI_CALLBACK_ERROR : MODEL_UI_CALLBACK_WAITING_START;
    IModelUICallback* to = ui;
    QTimer::singleShot(0, [to, kind, row] {
        if (to != nullptr)
            // as the engine does, which has no use for the answer
            (void)to->modelUICallbackFunc(kind, static_cast<u8>(row));
    });
    return 0;
}

QString ScriptedRackUpdater::getModelVersion(u8)
{
    return rackVersion;
}

s32 ScriptedRackUpdater::startUpdate(u8 row)
{
    m_log.push_back("startUpdate " + std::to_string(row));
    return 0;
}

s32 ScriptedRackUpdater::getProgressValue(int& percent)
{
    percent = progress;
    return 0;
}

s32 ScriptedRackUpdater::onFinishedAnalyzing()
{
    m_log.push_back("onFinishedAnalyzing");
    return 0;
}

NfuModuleIF* ScriptedDialog::createModuleUpdater()
{
    module = new ScriptedModuleUpdater(m_log);
    return module;
}

IModelFirmUpdater* ScriptedDialog::createRackUpdater(u32)
{
    rack = new ScriptedRackUpdater(m_log);
    // The sets are copied, so changing the dialog's sets later does not affect an updater that
    // already exists.
    rack->failingRows = failingRows;
    rack->silentRows = silentRows;
    return rack;
}

std::string makeTarnArchive(const std::string& folder)
{
    const std::string path = folder + "/tarn.bin";
    const testsupport::ProcessResult made =
        testsupport::runProcess({"python3", testsupport::sourcePath("tests/libs/fwarchive/make_update_archive.py"),
                                 path, "HlvdTarn-A", "0x56020100", "0x04010201", "0x05060708", "0x090A0B0C", "data/",
                                 "data/main.BIN=@8192", "data/module.ovk=@4096"});
    // An empty path means the script failed, so callers have to check it before opening the
    // archive.
    return made.exitCode == 0 ? path : std::string();
}

std::vector<size_t> positionsOf(const CallLog& log, const std::string& entry)
{
    std::vector<size_t> at;
    // Whole entries are compared, so a call logged with arguments must be given with them. For the
    // log a, b, a, searching for a gives 0 and 2, and countOf gives 2.
    for (size_t i = 0; i < log.size(); ++i)
        if (log[i] == entry)
            at.push_back(i);
    return at;
}

int countOf(const CallLog& log, const std::string& entry)
{
    return static_cast<int>(positionsOf(log, entry).size());
}

} // namespace dlgtest
