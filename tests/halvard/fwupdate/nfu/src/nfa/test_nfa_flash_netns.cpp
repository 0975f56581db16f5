// The engine's flash path against the simulated control-and-monitoring service (8900) and conmon
// manager (8850) in the test's own network namespace: the flash request of each form, the
// interface lock, the upgrade that never starts, a failed upgrade, an upgrade that stops making
// progress, an upgrade the user gives up, names that do not fit, and the system reset after which
// the module is queried again.
#include "CmmServicePeer.h"
#include "EngineClock.h"
#include "EngineOnThread.h"
#include "EngineRecorder.h"
#include "NfaTestKit.h"

#include "TempDir.h"
#include "TestPaths.h"
#include "TestProcess.h"
#include "fwupdate/nfu/src/nfa/nfa_api.h"
#include "fwupdate/nfu/src/nfa/nfa_conmon.h"
#include "fwupdate/nfu/src/nfa/nfa_device.h"

#include <clocale>
#include <cwchar>
#include <gtest/gtest.h>
#include <memory>
#include <ostream>
#include <string>
#include <sys/stat.h>

namespace {

using nfatest::EngineRecorder;
using nfatest::Recorded;

const char* const kModA = "mod-a,001dc1000000aa01,0x0300,caps=0x1000";
const char* const kModB = "mod-b,001dc1000000aa02,0x0200,caps=0x1000,version=0x0606";

EngineRecorder& recorder()
{
    return EngineRecorder::instance();
}

class NfaFlashTest : public testing::Test {
protected:
    void SetUp() override
    {
        nfatest::startTaskLayer();
        std::setlocale(LC_ALL, "C.UTF-8");
        const std::string folder = m_proc.file("4242");
        mkdir(folder.c_str(), 0755);
        ASSERT_TRUE(testsupport::writeFile(folder + "/comm", "conmon_cmm\n"));
        nfa_main_set_proc_root(m_proc.path().c_str());
        recorder().clear();
        m_conmon = std::make_unique<testsupport::BackgroundProcess>(std::vector<std::string>{
            testsupport::python3(), testsupport::sourcePath("tests/peers/conmon/conmon_service.py"), "--device", kModA,
            "--device", kModB});
        ASSERT_TRUE(m_conmon->waitForOutput("READY 8900", 10000));
        m_lines = std::make_unique<nfatest::ServiceLines>(*m_conmon);
        m_cmm = std::make_unique<cmmpeer::CmmServicePeer>(8850, std::vector<std::string>{"--name", "conmon_cmm"});
        ASSERT_TRUE(m_cmm->ready());
        ASSERT_TRUE(m_cmm->offerOneInterface("eth0", "02:00:5e:00:02:01"));
    }
    void TearDown() override
    {
        EXPECT_EQ(nfa_terminate(), NFA_ERR_NOERR);
        nfa_main_set_proc_root(nullptr);
        m_cmm.reset();
        if (m_conmon) {
            m_conmon->stop();
        }
    }

    void startEngine(const std::wstring& fileName = L"fw.ovk")
    {
        u16 id = 0;
        ASSERT_EQ(nfa_init(EngineRecorder::collect, &id), NFA_ERR_NOERR);
        ASSERT_FALSE(m_cmm->next({"\"recv\"", "\"opcode\": 1,"}, 10000).empty());
        ASSERT_TRUE(m_cmm->command("push options"));
        ASSERT_TRUE(m_cmm->command("push state"));
        Recorded init{};
        ASSERT_TRUE(recorder().waitFor(NFA_CBACK_INF_INIT, id, &init));
        tag_nfa_tftp_server_info_t server{{127, 0, 0, 1}, 1999, L"/srv/fw"};
        ASSERT_EQ(nfa_set_tftp_server_info(&server), NFA_ERR_NOERR);
        tag_nfa_ovk_file_t file{};
        std::wcsncpy(file.file_name, fileName.c_str(), NFA_FILE_NAME_LENGTH - 1);
        ASSERT_EQ(nfa_set_ovk_file(&file), NFA_ERR_NOERR);
        for (const char* name : {"mod-a", "mod-b"}) {
            u32 result = 1;
            ASSERT_TRUE(nfatest::onEngine([&] {
                (void)nfa_device_create(name);
                result = nfa_conmon_query(name, 0x700);
            }));
            ASSERT_EQ(result, 0u);
        }
        ASSERT_TRUE(nfatest::untilOnEngine([] {
            return nfa_device_get("mod-a")->state == NFA_DEVICE_STATE_READY &&
                   nfa_device_get("mod-b")->state == NFA_DEVICE_STATE_READY;
        }));
    }

    u16 startUpdate(const char* name)
    {
        u16 id = 0;
        EXPECT_EQ(nfa_start_update(name, &id), NFA_ERR_NOERR);
        return id;
    }

    u32 stateOf(const char* name)
    {
        u32 state = 99;
        EXPECT_TRUE(nfatest::onEngine([&] { state = nfa_device_get(name)->state; }));
        return state;
    }

    // A flash of mod-a, which the module itself ignores: the request sent, the interface locked.
    void startIgnoredFlash(u16* id)
    {
        ASSERT_TRUE(m_conmon->write("upgrade mod-a ignore\n"));
        ASSERT_FALSE(m_lines->next({"\"command\": \"upgrade\""}).empty());
        *id = startUpdate("mod-a");
        ASSERT_FALSE(m_lines->next({"\"file_block\""}).empty());
        EXPECT_TRUE(lockSeen(1));
    }
    // mod-a takes its flash up ("get file"): START_UPDATE 0, then its one UPDATE_STATUS.
    void takeUpTheFlash(u16 id)
    {
        ASSERT_TRUE(m_conmon->write("status mod-a 1 0 0\n"));
        Recorded started{};
        ASSERT_TRUE(recorder().waitFor(NFA_CBACK_INF_START_UPDATE, id, &started));
        EXPECT_EQ(started.result, NFA_ERR_NOERR);
        ASSERT_TRUE(nfatest::untilOnEngine([] { return recorder().ofKind(NFA_CBACK_INF_UPDATE_STATUS).size() == 1; }));
    }
    // Asked afterwards, mod-a's update reads as failed, not as still fetching.
    void expectTheUpdateReadsFailed()
    {
        tag_nfa_param_update_status_t asked{};
        s16 askedResult = 0;
        u32 askedStatus = 1;
        ASSERT_TRUE(
            nfatest::onEngine([&] { askedStatus = nfa_conmon_get_update_status("mod-a", &asked, &askedResult); }));
        ASSERT_EQ(askedStatus, 0u);
        EXPECT_EQ(asked.state, 2);
        EXPECT_EQ(askedResult, NFA_ERR_TIMEOUT);
    }

    bool lockSeen(int lock) { return !m_cmm->next({"\"recv\"", "\"opcode\": 272,", lockText(lock)}).empty(); }
    static std::string lockText(int lock) { return "\"lock\": " + std::to_string(lock); }

    testsupport::TempDir m_proc;
    std::unique_ptr<testsupport::BackgroundProcess> m_conmon;
    std::unique_ptr<nfatest::ServiceLines> m_lines;
    std::unique_ptr<cmmpeer::CmmServicePeer> m_cmm;
};

struct RequestCase {
    const char* label;
    const char* device;
    const char* form;
    std::vector<std::string> fields; // texts of the logged file block
};

void PrintTo(const RequestCase& row, std::ostream* out)
{
    *out << row.label;
}

class NfaFlashRequest : public NfaFlashTest, public testing::WithParamInterface<RequestCase> {};

// The request names the server as the holder keeps it; the module then stays silent, and the
// START_UPDATE answer comes with NFA_ERR_TIMEOUT once 10 whole seconds have passed, then the
// interface is unlocked.
TEST_P(NfaFlashRequest, RequestNamesTheServerAndAnUntakenFlashTimesOut)
{
    const RequestCase& c = GetParam();
    nfatest::EngineClock clock;
    startEngine();
    ASSERT_TRUE(m_conmon->write(std::string("upgrade ") + c.device + " ignore\n"));
    ASSERT_FALSE(m_lines->next({"\"command\": \"upgrade\""}).empty());
    const u16 id = startUpdate(c.device);
    std::vector<std::string> texts = {std::string("\"file_block\": \"") + c.form + "\"",
                                      std::string("\"target\": \"") + c.device + "\""};
    texts.insert(texts.end(), c.fields.begin(), c.fields.end());
    EXPECT_FALSE(m_lines->next(texts).empty()) << "file block with " << c.fields.front();
    EXPECT_TRUE(lockSeen(1));
    EXPECT_EQ(stateOf(c.device), NFA_DEVICE_STATE_FLASH_SENT);
    Recorded answer{};
    int answeredAt = -1;
    // Steps of 1 s with margin up to 20 s: each step waits for two engine passes.
    for (int second = 1; second <= 20 && answeredAt < 0; ++second) {
        clock.advanceSeconds(1);
        ASSERT_TRUE(nfatest::onEngine([] {}));
        ASSERT_TRUE(nfatest::onEngine([] {}));
        if (recorder().waitFor(NFA_CBACK_INF_START_UPDATE, id, &answer, 0)) {
            answeredAt = second;
        }
    }
    ASSERT_EQ(answeredAt, 10);
    EXPECT_EQ(answer.result, NFA_ERR_TIMEOUT);
    EXPECT_STREQ(answer.as<tag_nfa_start_update_t>().device_name, c.device);
    EXPECT_EQ(std::wstring(answer.as<tag_nfa_start_update_t>().ovk_file_name), L"fw.ovk");
    EXPECT_EQ(stateOf(c.device), NFA_DEVICE_STATE_READY);
    EXPECT_TRUE(lockSeen(0));
}

INSTANTIATE_TEST_SUITE_P(Forms, NfaFlashRequest,
                         testing::Values(RequestCase{"V3",
                                                     "mod-a",
                                                     "v3",
                                                     {"\"protocol\": 2", "\"port\": 1999", "\"address\": \"7f000001\"",
                                                      "\"length\": 0", "\"name\": \"fw.ovk\""}},
                                         RequestCase{"Legacy",
                                                     "mod-b",
                                                     "legacy",
                                                     {"\"address\": \"7f000001\"", "\"port\": 1999",
                                                      "\"name\": \"fw.ovk\"", "\"size\": 80"}}),
                         [](const testing::TestParamInfo<RequestCase>& param_info) {
                             return std::string(param_info.param.label);
                         });

struct FailCase {
    const char* label;
    const char* error; // the module's last error, or "none"
    NFA_ERR result;
};

void PrintTo(const FailCase& row, std::ostream* out)
{
    *out << row.label;
}

class NfaFlashFailure : public NfaFlashTest, public testing::WithParamInterface<FailCase> {};

// A failed upgrade: START_UPDATE 0 at the first status, then UPDATE_STATUS state 2 with the
// module's error as the result (never 0: done and fail are both state 2), the module ready and
// the interface unlocked; the same result on request.
TEST_P(NfaFlashFailure, FailedUpgradeReachesTheUserAsAnError)
{
    const FailCase& c = GetParam();
    startEngine();
    ASSERT_TRUE(m_conmon->write(std::string("upgrade mod-a fail ") + c.error + "\n"));
    ASSERT_FALSE(m_lines->next({"\"command\": \"upgrade\""}).empty());
    const u16 id = startUpdate("mod-a");
    Recorded started{};
    ASSERT_TRUE(recorder().waitFor(NFA_CBACK_INF_START_UPDATE, id, &started));
    EXPECT_EQ(started.result, NFA_ERR_NOERR);
    Recorded status{};
    ASSERT_TRUE(recorder().waitFor(NFA_CBACK_INF_UPDATE_STATUS, 0, &status));
    EXPECT_EQ(static_cast<u16>(status.result), static_cast<u16>(c.result));
    EXPECT_EQ(status.as<tag_nfa_param_update_status_t>().state, 2);
    EXPECT_STREQ(status.as<tag_nfa_param_update_status_t>().device_name, "mod-a");
    EXPECT_TRUE(lockSeen(1));
    EXPECT_TRUE(lockSeen(0));
    EXPECT_EQ(stateOf("mod-a"), NFA_DEVICE_STATE_READY);
    u16 asked = 0;
    ASSERT_EQ(nfa_get_update_status("mod-a", &asked), NFA_ERR_NOERR);
    Recorded again{};
    ASSERT_TRUE(recorder().waitFor(NFA_CBACK_INF_UPDATE_STATUS, asked, &again));
    EXPECT_EQ(static_cast<u16>(again.result), static_cast<u16>(c.result));
}

INSTANTIATE_TEST_SUITE_P(Errors, NfaFlashFailure,
                         testing::Values(FailCase{"ServerTimeout", "0x305", NFA_ERR_OAPI_UPGRADE_SERVER_TIMEOUT},
                                         FailCase{"UnknownCode", "0x104", NFA_ERR_OAPI_UNKNOWN},
                                         FailCase{"NoError", "none", NFA_ERR_OAPI_UNKNOWN}),
                         [](const testing::TestParamInfo<FailCase>& param_info) {
                             return std::string(param_info.param.label);
                         });

struct StatusCase {
    const char* label;
    const char* report; // STATE DONE TOTAL
    u16 state;
    u16 percent;
};

void PrintTo(const StatusCase& row, std::ostream* out)
{
    *out << row.label;
}

class NfaFlashStatus : public NfaFlashTest, public testing::WithParamInterface<StatusCase> {};

// An upgrade status as the user sees it: get file is state 0, write state 1 with its percent.
TEST_P(NfaFlashStatus, UpgradeStatusBecomesStateAndPercent)
{
    const StatusCase& c = GetParam();
    startEngine();
    ASSERT_TRUE(m_conmon->write("upgrade mod-a ignore\n"));
    ASSERT_FALSE(m_lines->next({"\"command\": \"upgrade\""}).empty());
    const u16 id = startUpdate("mod-a");
    ASSERT_FALSE(m_lines->next({"\"file_block\""}).empty());
    ASSERT_TRUE(m_conmon->write(std::string("status mod-a ") + c.report + "\n"));
    Recorded started{};
    ASSERT_TRUE(recorder().waitFor(NFA_CBACK_INF_START_UPDATE, id, &started));
    EXPECT_EQ(started.result, NFA_ERR_NOERR);
    Recorded status{};
    ASSERT_TRUE(recorder().waitFor(NFA_CBACK_INF_UPDATE_STATUS, 0, &status));
    EXPECT_EQ(status.result, NFA_ERR_NOERR);
    EXPECT_EQ(status.as<tag_nfa_param_update_status_t>().state, c.state);
    EXPECT_EQ(status.as<tag_nfa_param_update_status_t>().percent, c.percent);
    EXPECT_EQ(stateOf("mod-a"), NFA_DEVICE_STATE_UPGRADING);
}

INSTANTIATE_TEST_SUITE_P(States, NfaFlashStatus,
                         testing::Values(StatusCase{"GetFileWithoutTotal", "1 0 0", 0, 0},
                                         StatusCase{"WriteQuarter", "4 50 200", 1, 25},
                                         StatusCase{"WriteHalf", "4 100 200", 1, 50}),
                         [](const testing::TestParamInfo<StatusCase>& param_info) {
                             return std::string(param_info.param.label);
                         });

struct StallCase {
    const char* label;
    bool serviceGoes; // the control-and-monitoring service stops right after "get file"
    int servedAt;     // the second at which the file server sends a block; 0: never
    int endsAt;       // the second at which the upgrade is given up
};

void PrintTo(const StallCase& c, std::ostream* os)
{
    *os << c.label;
}

class NfaFlashStall : public NfaFlashTest, public testing::WithParamInterface<StallCase> {};

// A module that takes up the flash ("get file") and then shows no progress (no upgrade status, no
// block of the file served; its service gone too) is given up 60 s after its last sign: an
// UPDATE_STATUS with state 2 and NFA_ERR_TIMEOUT, the module ready again, the interface unlocked.
TEST_P(NfaFlashStall, UpgradeWithoutProgressEndsWithAnErrorAndTheInterfaceBack)
{
    const StallCase& c = GetParam();
    nfatest::EngineClock clock;
    startEngine();
    u16 id = 0;
    ASSERT_NO_FATAL_FAILURE(startIgnoredFlash(&id));
    ASSERT_NO_FATAL_FAILURE(takeUpTheFlash(id));
    if (c.serviceGoes) {
        m_conmon->stop();
    }
    int endedAt = -1;
    for (int second = 1; second <= c.endsAt + 10 && endedAt < 0; ++second) {
        clock.advanceSeconds(1);
        if (second == c.servedAt) {
            nfa_note_file_served();
        }
        ASSERT_TRUE(nfatest::onEngine([] {}));
        ASSERT_TRUE(nfatest::onEngine([] {}));
        if (recorder().ofKind(NFA_CBACK_INF_UPDATE_STATUS).size() > 1) {
            endedAt = second;
        }
    }
    ASSERT_EQ(endedAt, c.endsAt);
    const Recorded ended = recorder().ofKind(NFA_CBACK_INF_UPDATE_STATUS).back();
    EXPECT_EQ(ended.result, NFA_ERR_TIMEOUT);
    EXPECT_EQ(ended.id, 0);
    EXPECT_STREQ(ended.as<tag_nfa_param_update_status_t>().device_name, "mod-a");
    EXPECT_EQ(ended.as<tag_nfa_param_update_status_t>().state, 2);
    EXPECT_EQ(stateOf("mod-a"), NFA_DEVICE_STATE_READY);
    EXPECT_TRUE(lockSeen(0));
    expectTheUpdateReadsFailed();
}

INSTANTIATE_TEST_SUITE_P(Stalls, NfaFlashStall,
                         testing::Values(StallCase{"ModuleSilentAfterGetFile", false, 0, 60},
                                         StallCase{"ServiceGoneAfterGetFile", true, 0, 60},
                                         StallCase{"BlocksServedAreProgress", false, 50, 110}),
                         [](const testing::TestParamInfo<StallCase>& param_info) {
                             return std::string(param_info.param.label);
                         });

struct GiveUpCase {
    const char* label;
    bool takenUp; // the module reported "get file" before it was given up
};

void PrintTo(const GiveUpCase& c, std::ostream* os)
{
    *os << c.label;
}

class NfaFlashGiveUp : public NfaFlashTest, public testing::WithParamInterface<GiveUpCase> {};

// A flash the user gives up ends in the engine's next pass, with the service gone and the engine
// clock held still (its own bounds are 10 s and 60 s): the answer is UPDATE_STATUS state 2 with
// NFA_ERR_TIMEOUT, the module is ready, the interface unlocked, and its update reads as failed.
// Nothing of that flash comes later, however far the clock then moves; a second give-up finds no
// flash under way.
TEST_P(NfaFlashGiveUp, GivenUpFlashEndsAtOnceAndNothingOfItComesLater)
{
    const GiveUpCase& c = GetParam();
    nfatest::EngineClock clock;
    startEngine();
    u16 flash = 0;
    ASSERT_NO_FATAL_FAILURE(startIgnoredFlash(&flash));
    if (c.takenUp) {
        ASSERT_NO_FATAL_FAILURE(takeUpTheFlash(flash));
        EXPECT_EQ(stateOf("mod-a"), NFA_DEVICE_STATE_UPGRADING);
    } else {
        EXPECT_EQ(stateOf("mod-a"), NFA_DEVICE_STATE_FLASH_SENT);
    }
    m_conmon->stop();
    const size_t before = recorder().count();
    u16 id = 0;
    ASSERT_EQ(nfa_give_up_update("mod-a", &id), NFA_ERR_NOERR);
    Recorded answer{};
    ASSERT_TRUE(recorder().waitFor(NFA_CBACK_INF_UPDATE_STATUS, id, &answer));
    EXPECT_EQ(answer.result, NFA_ERR_TIMEOUT);
    EXPECT_STREQ(answer.as<tag_nfa_param_update_status_t>().device_name, "mod-a");
    EXPECT_EQ(answer.as<tag_nfa_param_update_status_t>().state, 2);
    EXPECT_EQ(stateOf("mod-a"), NFA_DEVICE_STATE_READY);
    EXPECT_TRUE(lockSeen(0));
    expectTheUpdateReadsFailed();
    for (int second = 1; second <= 70; ++second) {
        clock.advanceSeconds(1);
        ASSERT_TRUE(nfatest::onEngine([] {}));
    }
    ASSERT_TRUE(nfatest::onEngine([] {}));
    EXPECT_EQ(recorder().count(), before + 1) << "only the give-up's answer";
    ASSERT_EQ(nfa_give_up_update("mod-a", &id), NFA_ERR_NOERR);
    ASSERT_TRUE(recorder().waitFor(NFA_CBACK_INF_UPDATE_STATUS, id, &answer));
    EXPECT_EQ(answer.result, NFA_ERR_NOT_UPDATING);
    EXPECT_TRUE(m_cmm->none({"\"recv\"", "\"opcode\": 272,"}, 300)) << "the lock stays as it is";
}

INSTANTIATE_TEST_SUITE_P(Stages, NfaFlashGiveUp,
                         testing::Values(GiveUpCase{"FlashRequested", false}, GiveUpCase{"GettingTheFile", true}),
                         [](const testing::TestParamInfo<GiveUpCase>& param_info) {
                             return std::string(param_info.param.label);
                         });

// A module given up and flashed again at once (both before the engine's next pass) is watched from
// its new request: the old flash's watch, 30 s old, does not end the new one.
TEST_F(NfaFlashTest, FlashAfterAGiveUpIsWatchedFromItsOwnRequest)
{
    nfatest::EngineClock clock;
    startEngine();
    u16 flash = 0;
    ASSERT_NO_FATAL_FAILURE(startIgnoredFlash(&flash));
    ASSERT_NO_FATAL_FAILURE(takeUpTheFlash(flash));
    clock.advanceSeconds(30);
    u32 givenUp = 1;
    u32 again = 1;
    ASSERT_TRUE(nfatest::onEngine([&] {
        givenUp = nfa_conmon_give_up_update("mod-a");
        again = nfa_conmon_start_update("mod-a", 0x4242);
    }));
    ASSERT_EQ(givenUp, 0u);
    ASSERT_EQ(again, 0u);
    for (int pass = 0; pass < 3; ++pass) {
        ASSERT_TRUE(nfatest::onEngine([] {}));
    }
    Recorded answer{};
    EXPECT_FALSE(recorder().waitFor(NFA_CBACK_INF_START_UPDATE, 0x4242, &answer, 0)) << "ended by the old watch";
    EXPECT_EQ(stateOf("mod-a"), NFA_DEVICE_STATE_FLASH_SENT);
    int answeredAt = -1;
    for (int second = 1; second <= 20 && answeredAt < 0; ++second) {
        clock.advanceSeconds(1);
        ASSERT_TRUE(nfatest::onEngine([] {}));
        ASSERT_TRUE(nfatest::onEngine([] {}));
        if (recorder().waitFor(NFA_CBACK_INF_START_UPDATE, 0x4242, &answer, 0)) {
            answeredAt = second;
        }
    }
    EXPECT_EQ(answeredAt, 10);
    EXPECT_EQ(answer.result, NFA_ERR_TIMEOUT);
}

struct NameCase {
    const char* label;
    const char* device;
    std::wstring name;
    bool sent;
};

void PrintTo(const NameCase& row, std::ostream* out)
{
    *out << row.label;
}

class NfaFlashName : public NfaFlashTest, public testing::WithParamInterface<NameCase> {};

// A name is sent whole or not at all: the legacy body holds 63 bytes and a terminator, the v3
// request 80 bytes in multibyte form.
TEST_P(NfaFlashName, NameThatDoesNotFitIsRefusedAndNothingIsSent)
{
    const NameCase& c = GetParam();
    startEngine(c.name);
    ASSERT_TRUE(m_conmon->write(std::string("upgrade ") + c.device + " ignore\n"));
    ASSERT_FALSE(m_lines->next({"\"command\": \"upgrade\""}).empty());
    const u16 id = startUpdate(c.device);
    if (c.sent) {
        EXPECT_FALSE(m_lines->next({"\"file_block\"", c.device}).empty());
        EXPECT_EQ(stateOf(c.device), NFA_DEVICE_STATE_FLASH_SENT);
        return;
    }
    Recorded answer{};
    ASSERT_TRUE(recorder().waitFor(NFA_CBACK_INF_START_UPDATE, id, &answer));
    EXPECT_EQ(answer.result, NFA_ERR_UNKNOWN);
    EXPECT_TRUE(m_lines->none({"\"file_block\""}, 500));
    EXPECT_EQ(stateOf(c.device), NFA_DEVICE_STATE_READY);
}

INSTANTIATE_TEST_SUITE_P(
    Names, NfaFlashName,
    testing::Values(NameCase{"Legacy63", "mod-b", std::wstring(59, L'b') + L".ovk", true},
                    NameCase{"Legacy64", "mod-b", std::wstring(60, L'b') + L".ovk", false},
                    NameCase{"V3Ascii79", "mod-a", std::wstring(75, L'a') + L".ovk", true},
                    NameCase{"V3Multibyte80", "mod-a", std::wstring(38, L'\u00e9') + L".ovk", true},
                    NameCase{"V3Multibyte82", "mod-a", std::wstring(39, L'\u00e9') + L".ovk", false}),
    [](const testing::TestParamInfo<NameCase>& param_info) { return std::string(param_info.param.label); });

// The system reset is sent as SYS_RESET with mode 1; the module, silent for a second, then talks
// again and is queried anew (a DEVICE callback of the engine's own).
TEST_F(NfaFlashTest, RebootedModuleIsQueriedAgainOnceItTalks)
{
    startEngine();
    const size_t before = recorder().ofKind(NFA_CBACK_INF_DEVICE).size();
    tag_nfa_reboot_request_t request{"mod-a", 1};
    u16 id = 0;
    ASSERT_EQ(nfa_reboot_device(&request, &id), NFA_ERR_NOERR);
    Recorded answer{};
    ASSERT_TRUE(recorder().waitFor(NFA_CBACK_INF_REBOOT, id, &answer));
    EXPECT_EQ(answer.result, NFA_ERR_NOERR);
    EXPECT_FALSE(m_lines->next({"\"vendor\": \"071c00900000000000010001\"", "mod-a"}).empty());
    const auto devices = [] { return recorder().ofKind(NFA_CBACK_INF_DEVICE); };
    ASSERT_TRUE(nfatest::untilOnEngine([&] { return devices().size() > before; }));
    EXPECT_STREQ(devices().back().as<tag_nfa_param_device_info_t>().device_name, "mod-a");
    EXPECT_EQ(devices().back().id, 0);
    // Not ready: a second reset is refused.
    tag_nfa_reboot_request_t wrongMode{"mod-b", 2};
    ASSERT_EQ(nfa_reboot_device(&wrongMode, &id), NFA_ERR_NOERR);
    ASSERT_TRUE(recorder().waitFor(NFA_CBACK_INF_REBOOT, id, &answer));
    EXPECT_EQ(answer.result, NFA_ERR_PARAM);
}

TEST(NfaUpgradeErrors, LastErrorMapsToTheEngineResult)
{
    for (u16 known : {0x101, 0x102, 0x103, 0x111, 0x112, 0x121, 0x200, 0x201, 0x300, 0x305, 0x307}) {
        EXPECT_EQ(static_cast<u16>(nfa_conmon_upgrade_error_to_result(known)), 0xC000 | known) << known;
    }
    for (u16 other : {0x104, 0x122, 0x202, 0x308, 0xFFFF}) {
        EXPECT_EQ(nfa_conmon_upgrade_error_to_result(other), NFA_ERR_OAPI_UNKNOWN) << other;
    }
    EXPECT_EQ(nfa_conmon_upgrade_error_to_result(0), NFA_ERR_NOERR);
}

} // namespace
