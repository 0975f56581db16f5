// The module updater facade with its engine running but no host service (the engine keeps trying
// to connect): the .ovk path rules, the version comparison against a real file, the handling of
// each engine callback as the engine would make it, the TFTP server's events, lookups of unknown
// modules, and the list request. NETNS: the TFTP server listens on 127.0.0.1:1999.
#include "EngineClock.h"
#include "NfaTestKit.h"
#include "RecordingDialog.h"

#include "AppLog/hlvdLogger.h"
#include "HookRecorder.h"
#include "TempDir.h"
#include "TestPaths.h"
#include "TestProcess.h"
#include "UdpPeer.h"
#include "fwupdate/nfu/src/nfa/nfa_clock.h"
#include "fwupdate/nfu/src/nfa/nfa_conmon.h"
#include "fwupdate/nfu/src/nfa/nfa_main.h"
#include "vsock/vsock_wrapped.h"

#include <clocale>
#include <cstring>
#include <fstream>
#include <gtest/gtest.h>
#include <memory>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using nfutest::RecordingDialog;

const u8 kHostMac[6] = {0x02, 0x00, 0x5e, 0x00, 0x02, 0x01};

// SetUp installs this as the engine's wait between attempts to connect. It ignores the length
// asked for and sleeps 100 ms, so with no host service to reach the engine retries quickly and no
// test sits through a growing back-off.
void shortBackoff(unsigned)
{
    usleep(100000);
}

// The .ovk files of the engine's own tests, written once per program.
const std::string& ovkFolder()
{
    // Both statics are set up by the first call and last until the program exits, so the Python
    // writer runs once and the tests share its files. Tests copy or read them; a test that changed
    // one would change it for those that run later.
    static testsupport::TempDir folder;
    static const bool written = [] {
        const testsupport::ProcessResult r =
            testsupport::runProcess({testsupport::python3(), nfatest::ovkWriterScript(), folder.path()});
        return r.exitCode == 0;
    }();
    // Checked on each call, not only the first, so a failed writer shows up in every test that
    // needs the files. It has to be EXPECT, because ASSERT cannot be used in a function that
    // returns a value.
    EXPECT_TRUE(written);
    return folder.path();
}

// A file that is missing or empty gives an empty string, so a search of the log then fails as an
// ordinary expectation. The file is read anew on each call and shows what has been written so far.
std::string readText(const std::string& path)
{
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Gives each test a fresh folder, log, dialog and initialized facade. Tests then play the engine's
// part through engineCallback() and report(), or the TFTP server's through parentCallback(), and
// read the effect in the dialog's entries, the log and the facade's getters.
class NfuFacadeTest : public testing::Test {
protected:
    void SetUp() override
    {
        nfatest::startTaskLayer();
        // Static, so the socket layer is initialized once per program and later tests only look at
        // the remembered result.
        static const bool sockets = [] { return vsock_wrappedSocketInitModule() >= 0; }();
        ASSERT_TRUE(sockets);
        std::setlocale(LC_ALL, "C.UTF-8");
        ASSERT_EQ(hlvdLogger_setPath(m_dir.file("AppLog.log").c_str()), 0);
        const std::string folder = m_dir.file("proc/4242");
        ASSERT_EQ(testsupport::runProcess({"mkdir", "-p", folder}).exitCode, 0);
        ASSERT_TRUE(testsupport::writeFile(folder + "/comm", "conmon_cmm\n"));
        nfa_main_set_proc_root(m_dir.file("proc").c_str());
        m_previousSleep = nfa_conmon_set_backoff_sleep(shortBackoff);
        m_facade = std::make_unique<OrvikFirmwareUpdateModule>();
        // The dialog learns of the facade before the engine starts, because callbacks may come in
        // as soon as InitializeNfa has been given the dialog.
        m_dialog.setFacade(m_facade.get());
        ASSERT_EQ(m_facade->InitializeNfa(&m_dialog, kHostMac), 0u);
    }
    void TearDown() override
    {
        // The facade goes first, while the dialog it was given by plain pointer still exists, and
        // before the short sleep and the proc root that its engine was started with are taken
        // away.
        m_facade.reset();
        (void)nfa_conmon_set_backoff_sleep(m_previousSleep);
        nfa_main_set_proc_root(nullptr);
    }

    std::string log() { return readText(m_dir.file("AppLog.log")); }

    // The engine's callback as the engine makes it.
    static void engineCallback(u16 kind, short result, const void* payload, size_t size)
    {
        // Cleared first, so that the payload bytes after a shorter structure are zero and not
        // leftovers from the stack.
        tag_nfa_api_param_t record;
        std::memset(&record, 0, sizeof(record));
        record.kind = kind;
        // The size is not checked here: the structure passed in must fit into record.payload.
        std::memcpy(record.payload, payload, size);
        // A direct call on the test's own thread. Tests of the failure kinds rely on this and look
        // at the dialog's entries right after it returns, without waiting.
        OrvikFirmwareUpdateModule::NfaCallBackFunc(result, &record);
    }
    static tag_nfa_param_device_info_t deviceInfo(const char* name)
    {
        // Zeroed, and the name is copied one byte short of the field, so even a name that is too
        // long stays terminated.
        tag_nfa_param_device_info_t info{};
        std::strncpy(info.device_name, name, sizeof(info.device_name) - 1);
        // Eight bytes exactly: six letters, the NUL written out and the NUL that ends the literal.
        std::memcpy(info.manf_model_id, "ModelA\0", 8);
        return info;
    }
    void report(const char* name)
    {
        const tag_nfa_param_device_info_t info = deviceInfo(name);
        engineCallback(NFA_CBACK_INF_DEVICE, 0, &info, sizeof(info));
    }

    // Gives the facade its file and starts the server on port 1999, returning 0 on success. It
    // needs the engine to be initialized already, which SetUp sees to; without that InitializeTftp
    // returns KLIB_E_FAIL.
    u32 useValidFile()
    {
        u8 address[4] = {127, 0, 0, 1};
        const std::wstring path = nfatest::wide(ovkFolder() + "/v3_valid.ovk");
        return m_facade->InitializeTftp(address, 1999, path.c_str());
    }

    testsupport::TempDir m_dir;
    RecordingDialog m_dialog;
    std::unique_ptr<OrvikFirmwareUpdateModule> m_facade;
    NFA_CONMON_SLEEP_FUNC m_previousSleep = nullptr;
};

// Uses no fixture, because the fixture's SetUp would initialize the engine. The log line is
// checked along with the result, since KLIB_E_FAIL alone would not tell why the call was refused.
TEST(NfuFacadeAlone, TftpBeforeTheEngineIsRefused)
{
    testsupport::TempDir dir;
    ASSERT_EQ(hlvdLogger_setPath(dir.file("AppLog.log").c_str()), 0);
    OrvikFirmwareUpdateModule facade;
    EXPECT_EQ(g_OrvikFirmwareUpdateModule, &facade);
    u8 address[4] = {127, 0, 0, 1};
    EXPECT_EQ(facade.InitializeTftp(address, 1999, L"/tmp/fw.ovk"), KLIB_E_FAIL);
    EXPECT_NE(readText(dir.file("AppLog.log")).find("[ERROR] InitializeTftp: NFA has not initialized"),
              std::string::npos);
    EXPECT_EQ(facade.getCommedSize(0), 0u);
}

TEST(NfuFacadeAlone, DestroyedFacadeIsForgotten)
{
    {
        // The inner block ends the facade's life before the checks. An engine callback is a static
        // function that may still be called after that, so the global pointer has to be cleared by
        // then.
        OrvikFirmwareUpdateModule facade;
    }
    EXPECT_EQ(g_OrvikFirmwareUpdateModule, nullptr);
    tag_nfa_api_param_t record{};
    OrvikFirmwareUpdateModule::NfaCallBackFunc(0, &record); // reaches nothing
}

struct PathCase {
    const char* label;
    std::string folder; // made in the test's folder with the file in it; "" for an absolute path
    std::string path;   // relative to the test's folder when a folder is made
    u32 result;
    const char* logged;
};

void PrintTo(const PathCase& row, std::ostream* out)
{
    *out << row.label;
}

class NfuFacadePath : public NfuFacadeTest, public testing::WithParamInterface<PathCase> {};

// The two successful rows show which separator counts. In "sub\v3_valid.ovk" the backslash is
// last, so the folder is "sub", although Linux itself would take the whole text as one file name.
// In "a\b/v3_valid.ovk" the slash is last, so the backslash stays part of the folder's name "a\b".
TEST_P(NfuFacadePath, PathIsSplitAtItsLastSeparatorAndNothingIsCut)
{
    const PathCase& c = GetParam();
    std::string path = c.path;
    if (!c.folder.empty()) {
        // On Linux a backslash is an ordinary character in a name, so "a\b" makes one folder and
        // not two nested ones.
        const std::string folder = m_dir.file(c.folder);
        ASSERT_EQ(testsupport::runProcess({"mkdir", "-p", folder}).exitCode, 0);
        ASSERT_EQ(testsupport::runProcess({"cp", ovkFolder() + "/v3_valid.ovk", folder + "/v3_valid.ovk"}).exitCode, 0);
        path = m_dir.file(c.path);
    }
    const std::wstring wide = nfatest::wide(path);
    EXPECT_EQ(m_facade->setOrvikFilePath(wide.c_str()), c.result) << path;
    if (c.logged != nullptr) {
        EXPECT_NE(log().find(c.logged), std::string::npos) << log();
    }
}

// The two sides of the length limit, extension included: 76 + 4 = 80 characters are refused as too
// long, while 75 + 4 = 79 pass the length check and fail only later, because no such file exists.
const std::string kName80 = std::string(76, 'n') + ".ovk";
const std::string kName79 = std::string(75, 'n') + ".ovk";

// The folder limit is the same as the name's and counts the leading slash: 1 + 79 = 80 is too
// long. A separator at the very start leaves no folder before it, so "/fw.ovk" is as illegal as a
// bare name.
INSTANTIATE_TEST_SUITE_P(
    Paths, NfuFacadePath,
    testing::Values(PathCase{"BareName", "", "fw.ovk", ORVIK_E_ILLEGAL_PATH, "[ERROR] illegal file path!"},
                    PathCase{"OnlyLeadingSeparator", "", "/fw.ovk", ORVIK_E_ILLEGAL_PATH, "[ERROR] illegal file path!"},
                    PathCase{"Empty", "", "", ORVIK_E_ILLEGAL_PATH, "[ERROR] illegal file path!"},
                    PathCase{"Name80", "", "/tmp/" + kName80, ORVIK_E_PATH_TOO_LONG,
                             "[ERROR] too long file path! OrvikFirmwareUpdateModule::setOrvikFilePath()"},
                    PathCase{"Folder80", "", "/" + std::string(79, 'd') + "/fw.ovk", ORVIK_E_PATH_TOO_LONG,
                             "[ERROR] too long file path!"},
                    PathCase{"Name79Missing", "", "/tmp/" + kName79, ORVIK_E_NO_FILE_INFO,
                             "[ERROR] get orvik file info!"},
                    PathCase{"BackslashLast", "sub", "sub\\v3_valid.ovk", 0u, nullptr},
                    PathCase{"SlashLast", "a\\b", "a\\b/v3_valid.ovk", 0u, nullptr}),
    [](const testing::TestParamInfo<PathCase>& param_info) { return std::string(param_info.param.label); });

struct VersionCase {
    const char* label;
    T_VERSION deviceSoftware;
    int manfStep; // the device's manufacturer software against the file's: -1 older, 0 same, 1 newer
    int expected;
};

void PrintTo(const VersionCase& row, std::ostream* out)
{
    *out << row.label;
}

class NfuFacadeVersion : public NfuFacadeTest, public testing::WithParamInterface<VersionCase> {};

// The result tells how the file stands against the device: 1 when the file is newer, -1 when it is
// older, 0 when they are equal. The manufacturer's version counts only when the software versions
// are the same.
TEST_P(NfuFacadeVersion, NetworkAudioSoftwareDecidesFirst)
{
    const VersionCase& c = GetParam();
    ASSERT_EQ(useValidFile(), 0u);
    // Replaces the software version read from the file, so the rows can be written against a fixed
    // 2.0.0x0100 whatever the writer script puts into the file.
    m_facade->setOrvikFileZupSoftVersion(T_VERSION{2, 0, 0x0100});
    T_VERSION fileManf{};
    ASSERT_EQ(m_facade->getFileVersion(&fileManf, VERSIONCAT_MANF_SOFTWARE), 0u);
    // A row with manfStep -1 subtracts one from this unsigned byte; from 0 it would wrap to 255
    // and make the older device look newer.
    ASSERT_GE(fileManf.major, 1);
    tag_nfa_param_device_info_t info = deviceInfo("mod-a");
    info.orvik_software_version = c.deviceSoftware;
    info.manf_software_version = fileManf;
    info.manf_software_version.major = static_cast<u8>(fileManf.major + c.manfStep);
    ASSERT_TRUE(m_facade->addNfuDevice(&info));
    EXPECT_EQ(m_facade->getFileVersionIsNewer("mod-a"), c.expected);
}

// Software decides against the manufacturer's version twice: a device at 0x0101 gives -1 though
// the file's manufacturer version is newer, and one at 0x00FF gives 1 though it is older. The
// second also guards the width: 0x00FF is below 0x0100, but comparing low bytes only would set 255
// against 0 and turn the answer round.
INSTANTIATE_TEST_SUITE_P(Versions, NfuFacadeVersion,
                         testing::Values(VersionCase{"SameSoftwareNewerManufacturer", {2, 0, 0x0100}, -1, 1},
                                         VersionCase{"OlderSoftwareDecides", {2, 0, 0x0101}, -1, -1},
                                         VersionCase{"BugfixIsSixteenBits", {2, 0, 0x00FF}, 1, 1},
                                         VersionCase{"AllEqual", {2, 0, 0x0100}, 0, 0},
                                         VersionCase{"OlderManufacturerInFile", {2, 0, 0x0100}, 1, -1}),
                         [](const testing::TestParamInfo<VersionCase>& param_info) {
                             return std::string(param_info.param.label);
                         });

// Covers a null device, a name that is not listed and the form without an argument while no target
// is set. As -1 also means an older file, callers cannot tell the two apart by the result. The
// cast picks the overload for a device pointer.
TEST_F(NfuFacadeTest, UnknownModulesCompareAsOlder)
{
    EXPECT_EQ(m_facade->getFileVersionIsNewer(static_cast<NfuDevice*>(nullptr)), -1);
    EXPECT_EQ(m_facade->getFileVersionIsNewer("dev-9"), -1);
    EXPECT_EQ(m_facade->getFileVersionIsNewer(), -1);
}

struct FailureCase {
    const char* label;
    u16 kind;
    NFA_ERR result;
    // An error reads "err", the dialog's number for the kind, the result as four hex digits and
    // the module's name. For kinds without a module the name is empty, which leaves a space at the
    // end that the comparison includes.
    const char* expected; // the dialog's entry
    const char* logged;
};

void PrintTo(const FailureCase& row, std::ostream* out)
{
    *out << row.label;
}

class NfuFacadeFailure : public NfuFacadeTest, public testing::WithParamInterface<FailureCase> {};

// One payload serves all rows, so those ending in mod-a hold only while the facade reads the name
// from where tag_nfa_start_update_t keeps it.
TEST_P(NfuFacadeFailure, EngineFailureReachesTheDialogByKind)
{
    const FailureCase& c = GetParam();
    tag_nfa_start_update_t payload{};
    std::strncpy(payload.device_name, "mod-a", sizeof(payload.device_name));
    const size_t before = m_dialog.count();
    engineCallback(c.kind, c.result, &payload, sizeof(payload));
    const std::vector<std::string> entries = m_dialog.entries();
    // Exactly one entry more: a failure must not be reported twice, nor raise a "cb" entry beside
    // its "err".
    ASSERT_EQ(entries.size(), before + 1);
    EXPECT_EQ(entries.back(), c.expected);
    if (c.logged != nullptr) {
        EXPECT_NE(log().find(c.logged), std::string::npos);
    }
}

// Two rows carry an error code and still are no failures: an expired duration is how a device list
// ends, giving "cb 2", and choosing the interface already in use counts as set, giving "cb 6".
INSTANTIATE_TEST_SUITE_P(
    Kinds, NfuFacadeFailure,
    testing::Values(
        FailureCase{"Init", NFA_CBACK_INF_INIT, NFA_ERR_UNKNOWN, "err 1 0x8FFF ", nullptr},
        FailureCase{"DeviceList", NFA_CBACK_INF_DEVICE_LIST, NFA_ERR_PROGRESS, "err 2 0x8006 ", nullptr},
        FailureCase{"ListComplete", NFA_CBACK_INF_DEVICE_LIST, NFA_ERR_DURATION_EXPIRE, "cb 2", nullptr},
        FailureCase{"Device", NFA_CBACK_INF_DEVICE, NFA_ERR_OAPI_OTHER, "err 6 0xC0FF mod-a", nullptr},
        FailureCase{"DeviceStat", NFA_CBACK_INF_DEVICE_STAT, NFA_ERR_NOT_FOUND, "err 0 0x8007 mod-a", nullptr},
        FailureCase{"StartTimeout", NFA_CBACK_INF_START_UPDATE, NFA_ERR_TIMEOUT, "err 8 0x8003 mod-a", nullptr},
        FailureCase{"UpdateFailed", NFA_CBACK_INF_UPDATE_STATUS, NFA_ERR_OAPI_UPGRADE_SERVER_TIMEOUT,
                    "err 9 0xC305 mod-a", nullptr},
        FailureCase{"Reboot", NFA_CBACK_INF_REBOOT, NFA_ERR_PROGRESS, "err 10 0x8006 mod-a", nullptr},
        FailureCase{"IfList", NFA_CBACK_INF_IF_LIST, NFA_ERR_PROGRESS, "err 3 0x8006 ", nullptr},
        FailureCase{"GetIf", NFA_CBACK_INF_GET_IF, NFA_ERR_PROGRESS, "err 4 0x8006 ", nullptr},
        FailureCase{"SetIfSame", NFA_CBACK_INF_SET_IF, NFA_ERR_INTERFACE_SAME, "cb 6", nullptr},
        FailureCase{"SetIfLocked", NFA_CBACK_INF_SET_IF, NFA_ERR_INTERFACE_LOCKED, "err 5 0x800B ",
                    "[ERROR] Set Ether IF: NFA_ERR_INTERFACE_LOCKED"},
        FailureCase{"SetIfOther", NFA_CBACK_INF_SET_IF, NFA_ERR_TIMEOUT, "err 5 0x8003 ",
                    "[ERROR] Set Ether IF: OTHER ERROR"}),
    [](const testing::TestParamInfo<FailureCase>& param_info) { return std::string(param_info.param.label); });

// A list ends with NFA_ERR_DURATION_EXPIRE, so a plain success for it is no news to the dialog,
// and neither is the success of a reboot request.
TEST_F(NfuFacadeTest, ListCallbackWithoutTheEndChangesNothing)
{
    tag_nfa_dev_filter_info_t filter{};
    engineCallback(NFA_CBACK_INF_DEVICE_LIST, NFA_ERR_NOERR, &filter, sizeof(filter));
    engineCallback(NFA_CBACK_INF_REBOOT, NFA_ERR_NOERR, &filter, sizeof(filter));
    EXPECT_EQ(m_dialog.count(), 0u);
}

// One report does two things: it lists the module and makes the facade ask the engine for the
// module's status. That request is what fails here, since the module was never found by the engine
// itself.
TEST_F(NfuFacadeTest, ReportedModuleIsListedAndFollowedThroughItsUpdate)
{
    report("mod-a");
    EXPECT_GE(m_dialog.waitFor("cb 3"), 0);
    // The engine knows no such module: its status request fails, with the name.
    EXPECT_GE(m_dialog.waitFor("err 0 0x8007 mod-a"), 0);
    EXPECT_EQ(m_facade->getConnectState(), NfuConnect_DEVICE_REPORTED);
    EXPECT_EQ(m_facade->getNfuDeviceNum(), 1);
    ASSERT_EQ(m_facade->setTargetDevice("mod-a"), 0u);
    struct Step {
        u16 state;
        u16 percent;
        const char* entry;
    };
    // The engine's states 0, 1 and 2 reach the dialog as 1, 2 and 3. The last step sends 100
    // percent, yet the entry keeps 25 from the writing step, so the percentage of a finished
    // update is not taken over.
    for (const Step& step : {Step{0, 0, "cb 4 state 1 progress 0"}, Step{1, 25, "cb 4 state 2 progress 25"},
                             Step{2, 100, "cb 4 state 3 progress 25"}}) {
        tag_nfa_param_update_status_t status{"mod-a", step.state, step.percent};
        engineCallback(NFA_CBACK_INF_UPDATE_STATUS, NFA_ERR_NOERR, &status, sizeof(status));
        EXPECT_GE(m_dialog.waitFor(step.entry), 0) << step.entry;
    }
    // A status of a module not in the list changes nothing.
    const size_t before = m_dialog.count();
    tag_nfa_param_update_status_t other{"dev-9", 1, 50};
    engineCallback(NFA_CBACK_INF_UPDATE_STATUS, NFA_ERR_NOERR, &other, sizeof(other));
    EXPECT_EQ(m_dialog.count(), before);
    EXPECT_EQ(m_facade->getWriteProgress(), 25);
}

// The getters are read straight after the request with no wait, so the list and the target must be
// emptied within reqDeviceList() itself and not when the engine answers.
TEST_F(NfuFacadeTest, ListRequestEmptiesTheListAndTheTarget)
{
    report("mod-a");
    ASSERT_EQ(m_facade->setTargetDevice("mod-a"), 0u);
    ASSERT_EQ(m_facade->reqDeviceList(), 0u);
    EXPECT_EQ(m_facade->getNfuDeviceNum(), 0);
    EXPECT_EQ(m_facade->getTargetNfuDevice(), nullptr);
    EXPECT_EQ(m_facade->getConnectState(), NfuConnect_LIST_REQUESTED);
    EXPECT_NE(log().find("[NFU DEVICE LIST] clearNfuDeviceInfo"), std::string::npos);
    // Records reported afterwards belong to the new scan.
    report("mod-b");
    // One and not two: mod-a has not come back with the new scan.
    EXPECT_EQ(m_facade->getNfuDeviceNum(), 1);
}

TEST_F(NfuFacadeTest, UnknownModuleIsLoggedWithADebugBreakAndTheTargetStays)
{
    report("mod-a");
    ASSERT_EQ(m_facade->setTargetDevice("mod-a"), 0u);
    // Created after the successful setTargetDevice() and before the failing one, so the single
    // debug break counted below belongs to the unknown name.
    testsupport::HookRecorder hooks;
    EXPECT_EQ(m_facade->setTargetDevice("dev-9"), KLIB_E_FAIL);
    ASSERT_NE(m_facade->getTargetNfuDevice(), nullptr);
    char label[NFA_DEVICE_NAME_SIZE] = {};
    ASSERT_TRUE(m_facade->getTargetDeviceLabel(label, sizeof(label)));
    EXPECT_STREQ(label, "mod-a");
    const std::vector<std::string> breaks = hooks.texts(KLIB_CFG_HOOK_DBGBRK);
    ASSERT_EQ(breaks.size(), 1u);
    // The file and line are compared as text, so a change that makes the facade report another
    // line number fails here.
    EXPECT_NE(breaks[0].find("file = fwupdate/nfu/src/OrvikFirmwareUpdateModule, line = 794"), std::string::npos);
    const std::string text = log();
    // The search logs the wanted name and then each listed module it tries. With only mod-a listed
    // there is one "matching..." line, and the three must follow each other directly.
    EXPECT_NE(text.find("[TEMP] start orvik devicelabel matching\ndev-9\n[TEMP] matching... mod-a\n"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("[ERROR] Cannot find Orvik Device"), std::string::npos);
    // Callers read 8 bytes of an unknown module's ids.
    EXPECT_EQ(std::memcmp(m_facade->getDeviceModelId("dev-9"), "none\0\0\0\0", 8), 0);
    EXPECT_EQ(std::memcmp(m_facade->getDeviceManfModelId(static_cast<const NfuDevice*>(nullptr)), "none\0\0\0\0", 8),
              0);
    T_IPADDRESS address{};
    EXPECT_EQ(m_facade->getDeviceIpAddress("dev-9", &address), 0x80000000u);
}

// Runs one value past each end of the range: kinds 0 and 6 are accepted with 0 but leave no entry.
// Once the server is deleted, even a valid kind returns the failure code and the dialog hears
// nothing.
TEST_F(NfuFacadeTest, ServerEventsOneToFiveReachTheDialog)
{
    ASSERT_EQ(useValidFile(), 0u);
    for (int kind = 0; kind <= 6; ++kind) {
        EXPECT_EQ(m_facade->parentCallback(3, static_cast<TFTP::PARENT_CALLBACK_TYPE>(kind)), 0);
    }
    EXPECT_EQ(m_dialog.entries(),
              (std::vector<std::string>{"send 3 1", "send 3 2", "send 3 3", "send 3 4", "send 3 5"}));
    ASSERT_EQ(m_facade->DeleteTftpServer(), 0u);
    EXPECT_EQ(m_facade->parentCallback(3, TFTP::PARENT_CALLBACK_STARTED), static_cast<s32>(0x80000000u));
    EXPECT_EQ(m_dialog.count(), 5u);
}

// The engine on the settable clock from its start.
class NfuFacadeOnTheEngineClock : public NfuFacadeTest {
protected:
    // As a member it is constructed before SetUp runs and destroyed after TearDown, so the engine
    // never runs on the real clock in these tests.
    nfatest::EngineClock m_clock;
};

// A module fetching the file is making progress: the start of a transfer and each block sent tell
// the engine, whose watch over an upgrade under way counts them; other events do not.
TEST_F(NfuFacadeOnTheEngineClock, StartedTransfersAndBlocksSentCountAsProgress)
{
    ASSERT_EQ(useValidFile(), 0u);
    for (const TFTP::PARENT_CALLBACK_TYPE kind : {TFTP::PARENT_CALLBACK_STARTED, TFTP::PARENT_CALLBACK_DATA_SENT}) {
        // Moves the clock before each event, so a time left over from the previous one would be 5
        // s behind and fail. The clock moves only by hand, which is why the two seconds can be
        // compared for equality.
        m_clock.advanceSeconds(5);
        EXPECT_EQ(m_facade->parentCallback(0, kind), 0);
        EXPECT_EQ(nfa_conmon_last_file_served().tv_sec, nfa_clock_now().tv_sec) << kind;
    }
    // The time set by the last DATA_SENT. The clock then moves on 5 s, so if one of the three
    // other events counted as progress, the final comparison would differ by 5.
    const zup_utime last = nfa_conmon_last_file_served();
    m_clock.advanceSeconds(5);
    for (const TFTP::PARENT_CALLBACK_TYPE kind :
         {TFTP::PARENT_CALLBACK_FINISHED, TFTP::PARENT_CALLBACK_RETRANSMITTED, TFTP::PARENT_CALLBACK_FAILED}) {
        EXPECT_EQ(m_facade->parentCallback(0, kind), 0);
    }
    EXPECT_EQ(nfa_conmon_last_file_served().tv_sec, last.tv_sec);
}

// The TFTP server serves the module firmware file to the modules being flashed only: with none
// flashed, neither the file nor another file of its folder goes to anyone, and the dialog hears
// of no transfer.
TEST_F(NfuFacadeTest, NothingIsServedWhileNoModuleIsFlashed)
{
    ASSERT_EQ(useValidFile(), 0u);
    for (const char* name : {"v3_valid.ovk", "v2_valid.ovk"}) {
        testsupport::UdpPeer client;
        std::string answer;
        uint16_t from = 0;
        // A TFTP read request: opcode 1, the file name and the mode, each ended by a NUL. The
        // length 2 is needed because the opcode starts with a NUL, at which a plain literal would
        // end.
        ASSERT_TRUE(client.ask("127.0.0.1", 1999, std::string("\0\x01", 2) + name + '\0' + "octet" + '\0', &answer,
                               nullptr, &from))
            << name;
        // Opcode 5 is ERROR and code 2 is an access violation, so the request is refused and not
        // answered as a missing file. It comes from port 1999 itself, not from a port opened for a
        // transfer.
        EXPECT_EQ(answer, std::string("\0\x05\0\x02", 4)) << name;
        EXPECT_EQ(from, 1999) << name;
    }
    EXPECT_EQ(m_dialog.count(), 0u);
}

// Eight bytes are compared, terminator included: "NoModel" is seven letters and its NUL. Loading a
// file replaces the manufacturer's id, whose six letters are padded with NULs to the same eight
// bytes.
TEST_F(NfuFacadeTest, FileInformationStartsAsNoModel)
{
    EXPECT_EQ(std::memcmp(m_facade->getFileModelId(), "NoModel", 8), 0);
    EXPECT_EQ(std::memcmp(m_facade->getFileManfId(), "NoModel", 8), 0);
    ASSERT_EQ(useValidFile(), 0u);
    EXPECT_EQ(std::memcmp(m_facade->getFileManfId(), "Velkor\0", 8), 0);
}

} // namespace
