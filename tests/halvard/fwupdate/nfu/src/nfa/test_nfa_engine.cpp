// The engine thread: start only with the host's conmon manager service, requests answered on the
// engine thread through the callback, stop. The process list is a test folder of the same shape
// as /proc, so other tests' processes cannot interfere.
#include "NfaTestKit.h"

#include "OSWRAP/oswrap.h"
#include "TempDir.h"
#include "fwupdate/nfu/src/nfa/nfa_api.h"
#include "fwupdate/nfu/src/nfa/nfa_conmon.h"
#include "fwupdate/nfu/src/nfa/nfa_main.h"

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <dirent.h>
#include <gtest/gtest.h>
#include <mutex>
#include <set>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <vector>

namespace {

// Covers the engine's life from nfa_init to nfa_terminate and the path of a request: the call
// hands out an id, the engine thread works on it, and collect receives one answer with that id.
// Answers gather in g_answers under g_lock, where waitForAnswers picks them up on the test thread.
// The engine starts only if the test's process list holds the manager's name, so each test adds
// that process first when it wants a running engine. SetUp clears the answers, since the list
// outlives a single test.
struct Answer {
    short result;
    u16 kind;
    u16 id;
};

std::mutex g_lock;
std::condition_variable g_arrived;
std::vector<Answer> g_answers;

void collect(short result, tag_nfa_api_param_t* record)
{
    std::lock_guard<std::mutex> hold(g_lock);
    g_answers.push_back(Answer{result, record->kind, record->request_id});
    g_arrived.notify_all();
}

// Waits (at most 10 s) until count answers have come.
std::vector<Answer> waitForAnswers(size_t count)
{
    // After a timeout the list is returned as it stands, and it can also hold more than count, so
    // callers check its size themselves.
    std::unique_lock<std::mutex> hold(g_lock);
    g_arrived.wait_for(hold, std::chrono::seconds(10), [count] { return g_answers.size() >= count; });
    return g_answers;
}

// Linux keeps one folder for each thread of the process under this path. The entries that begin
// with a dot are not threads and are left out; -1 means the folder could not be opened.
int threadCount()
{
    int count = 0;
    DIR* folder = opendir("/proc/self/task");
    if (folder == nullptr) {
        return -1;
    }
    while (dirent* entry = readdir(folder)) {
        if (entry->d_name[0] != '.') {
            ++count;
        }
    }
    closedir(folder);
    return count;
}

class NfaEngineTest : public testing::Test {
protected:
    void SetUp() override
    {
        nfatest::startTaskLayer();
        // No control-and-monitoring service here: its refused connects must not stall the engine.
        m_sleep = nfa_conmon_set_backoff_sleep([](unsigned) {});
        nfa_main_set_proc_root(m_proc.path().c_str());
        process(1, "systemd");
        // A name that merely begins like the wanted one. Together with systemd it makes sure that
        // a running process, or a similar name, does not count as the manager.
        process(77, "conmon_cmm_x");
        std::lock_guard<std::mutex> hold(g_lock);
        g_answers.clear();
    }
    void TearDown() override
    {
        // Stopping comes first, because the running engine still uses the test's process list and
        // sleep hook. It also succeeds in tests that never started the engine.
        EXPECT_EQ(nfa_terminate(), NFA_ERR_NOERR);
        nfa_main_set_proc_root(nullptr);
        (void)nfa_conmon_set_backoff_sleep(m_sleep);
    }

    // A process of the test's process list.
    void process(int pid, const std::string& name)
    {
        std::string folder = m_proc.file(std::to_string(pid));
        mkdir(folder.c_str(), 0755);
        ASSERT_TRUE(testsupport::writeFile(folder + "/comm", name + "\n"));
    }

    testsupport::TempDir m_proc;
    NFA_CONMON_SLEEP_FUNC m_sleep = nullptr;
};

TEST_F(NfaEngineTest, RefusedWithoutTheConmonManagerService)
{
    int threads = threadCount();
    // Starts with a value other than 0, so the check for 0 shows that the failed call wrote to it.
    u16 id = 0xAAAA;
    EXPECT_EQ(nfa_init(collect, &id), NFA_ERR_CONMON_ABSENT);
    EXPECT_EQ(id, 0);
    // A refused start must not leave a thread behind.
    EXPECT_EQ(threadCount(), threads);
    EXPECT_FALSE(nfa_main_is_running());
    u16 requestId = 0xAAAA;
    EXPECT_EQ(nfa_get_if_list(&requestId), NFA_ERR_NO_INIT);
    EXPECT_EQ(requestId, 0);
}

TEST_F(NfaEngineTest, StartsOnceAndStopsItsThread)
{
    process(4242, "conmon_cmm");
    u16 id = 0;
    // A first start and stop, so that helper threads that a runtime makes on the first thread
    // creation (ThreadSanitizer's) are counted before.
    ASSERT_EQ(nfa_init(collect, &id), NFA_ERR_NOERR);
    ASSERT_EQ(nfa_terminate(), NFA_ERR_NOERR);
    int threads = threadCount();
    ASSERT_EQ(nfa_init(collect, &id), NFA_ERR_NOERR);
    EXPECT_NE(id, 0);
    // The engine adds exactly one thread.
    EXPECT_EQ(threadCount(), threads + 1);
    u16 second = 0xAAAA;
    // A second start is refused, sets the id to 0 and leaves the running engine alone.
    EXPECT_EQ(nfa_init(collect, &second), NFA_ERR_DUP_INIT);
    EXPECT_EQ(second, 0);
    EXPECT_TRUE(nfa_main_is_running());
    EXPECT_EQ(nfa_terminate(), NFA_ERR_NOERR);
    EXPECT_EQ(threadCount(), threads);
    // Stopping a stopped engine is not an error.
    EXPECT_EQ(nfa_terminate(), NFA_ERR_NOERR);
    // Started again after a stop.
    ASSERT_EQ(nfa_init(collect, &id), NFA_ERR_NOERR);
}

// A request kind and the result its answer should carry; the name becomes part of the test's name.
struct RequestCase {
    const char* name;
    u16 kind;
    NFA_ERR result;
};

void PrintTo(const RequestCase& row, std::ostream* out)
{
    *out << row.name;
}

class NfaEngineRequestTest : public NfaEngineTest, public testing::WithParamInterface<RequestCase> {};

// Makes the public call that belongs to a callback kind, so one test body can serve all rows. Any
// kind without a case of its own ends in nfa_get_orvik_if, which is how NFA_CBACK_INF_GET_IF gets
// there.
NFA_ERR request(u16 kind, u16* id)
{
    // Static, so the arguments are still there when the engine thread handles the request after
    // this function has returned.
    static const tag_nfa_reboot_request_t reboot{{'r', 'i', 'o'}, 1};
    static const tag_nfa_param_etherif_t wanted{{L'e', L'n', L'0'}, {1, 2, 3, 4, 5, 6}};
    switch (kind) {
    case NFA_CBACK_INF_DEVICE_LIST:
        return nfa_get_device_list(5, id);
    case NFA_CBACK_INF_DEVICE_STAT:
        return nfa_get_device_stat("dev-1", id);
    case NFA_CBACK_INF_START_UPDATE:
        return nfa_start_update("dev-1", id);
    case NFA_CBACK_INF_UPDATE_STATUS:
        return nfa_get_update_status("dev-1", id);
    case NFA_CBACK_INF_REBOOT:
        return nfa_reboot_device(&reboot, id);
    case NFA_CBACK_INF_IF_LIST:
        return nfa_get_if_list(id);
    case NFA_CBACK_INF_SET_IF:
        return nfa_set_orvik_if(&wanted, id);
    default:
        return nfa_get_orvik_if(id);
    }
}

// Until the browse, control-and-monitoring and conmon manager parts exist, each request is
// answered with what its procedure gives for "not ready" (device not found for the status).
TEST_P(NfaEngineRequestTest, AnsweredOnceWithItsKindAndId)
{
    process(4242, "conmon_cmm");
    u16 initId = 0;
    ASSERT_EQ(nfa_init(collect, &initId), NFA_ERR_NOERR);
    u16 id = 0;
    // The call itself reports only that the request was accepted. The refusal expected in the row,
    // such as NFA_ERR_NOT_FOUND for the unknown dev-1, comes later in the answer.
    ASSERT_EQ(request(GetParam().kind, &id), NFA_ERR_NOERR);
    EXPECT_NE(id, 0);
    std::vector<Answer> answers = waitForAnswers(1);
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_EQ(answers[0].kind, GetParam().kind);
    EXPECT_EQ(answers[0].id, id);
    EXPECT_EQ(answers[0].result, GetParam().result);
}

INSTANTIATE_TEST_SUITE_P(Kinds, NfaEngineRequestTest,
                         testing::Values(RequestCase{"DeviceList", NFA_CBACK_INF_DEVICE_LIST, NFA_ERR_PROGRESS},
                                         RequestCase{"DeviceStat", NFA_CBACK_INF_DEVICE_STAT, NFA_ERR_NOT_FOUND},
                                         RequestCase{"StartUpdate", NFA_CBACK_INF_START_UPDATE, NFA_ERR_NOT_FOUND},
                                         RequestCase{"UpdateStatus", NFA_CBACK_INF_UPDATE_STATUS, NFA_ERR_NOT_FOUND},
                                         RequestCase{"Reboot", NFA_CBACK_INF_REBOOT, NFA_ERR_NOT_FOUND},
                                         RequestCase{"IfList", NFA_CBACK_INF_IF_LIST, NFA_ERR_PROGRESS},
                                         RequestCase{"SetIf", NFA_CBACK_INF_SET_IF, NFA_ERR_PROGRESS},
                                         RequestCase{"GetIf", NFA_CBACK_INF_GET_IF, NFA_ERR_PROGRESS}),
                         [](const testing::TestParamInfo<RequestCase>& param) { return param.param.name; });

TEST_F(NfaEngineTest, RequestsFromFourThreadsGetDistinctIdsAndOneAnswerEach)
{
    process(4242, "conmon_cmm");
    u16 initId = 0;
    ASSERT_EQ(nfa_init(collect, &initId), NFA_ERR_NOERR);
    int savedLevel = nfa_debug_get_log_level();
    // Keeps informational lines out of the log during the 4000 requests.
    nfa_debug_set_log_level(1);
    const int kThreads = 4;
    const int kEach = 1000;
    // Sized before the threads start. Each thread appends only to its own list, so no lock is
    // needed, and the lists are read after the joins.
    std::vector<std::vector<u16>> ids(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([t, &ids] {
            for (int i = 0; i < kEach; ++i) {
                u16 id = 0;
                if (nfa_get_if_list(&id) == NFA_ERR_NOERR) {
                    ids[t].push_back(id);
                }
            }
        });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    std::vector<Answer> answers = waitForAnswers(kThreads * kEach);
    nfa_debug_set_log_level(savedLevel);
    std::set<u16> handedOut;
    for (const auto& list : ids) {
        EXPECT_EQ(list.size(), static_cast<size_t>(kEach));
        handedOut.insert(list.begin(), list.end());
    }
    // A set drops repeats, so 4000 entries from four lists of 1000 mean that no id was given out
    // twice, not even to different threads.
    EXPECT_EQ(handedOut.size(), static_cast<size_t>(kThreads * kEach));
    EXPECT_EQ(handedOut.count(0), 0u);
    std::set<u16> answered;
    for (const Answer& answer : answers) {
        answered.insert(answer.id);
    }
    // 4000 answers whose ids form the same set of 4000 leave exactly one answer for each request.
    EXPECT_EQ(answers.size(), static_cast<size_t>(kThreads * kEach));
    EXPECT_EQ(answered, handedOut);
}

TEST_F(NfaEngineTest, CallbackPayloadLimit)
{
    // One byte larger than the limit, so that the call with the excessive length still names
    // memory that exists.
    static u8 payload[NFA_CALLBACK_PAYLOAD_SIZE + 1];
    EXPECT_EQ(nfa_main_callback(payload, 10, 1, 1, 0), 0x80000004u); // no engine, no callback
    process(4242, "conmon_cmm");
    u16 initId = 0;
    ASSERT_EQ(nfa_init(collect, &initId), NFA_ERR_NOERR);
    // Four refusals follow with the engine running: a payload too long, an empty one, kind 10,
    // which is one past the last kind, and a null payload.
    EXPECT_EQ(nfa_main_callback(payload, NFA_CALLBACK_PAYLOAD_SIZE + 1, 1, 1, 0), 0x80000006u);
    EXPECT_EQ(nfa_main_callback(payload, 0, 1, 1, 0), 0x80000006u);
    EXPECT_EQ(nfa_main_callback(payload, 4, 10, 1, 0), 0x80000006u);
    EXPECT_EQ(nfa_main_callback(nullptr, 4, 1, 1, 0), 0x80000005u);
    // The largest payload allowed goes through. Its kind 3, id 9 and result come back below, and
    // the count of 1 shows that the refused calls produced no answer.
    EXPECT_EQ(nfa_main_callback(payload, NFA_CALLBACK_PAYLOAD_SIZE, 3, 9, NFA_ERR_PARAM), 0u);
    std::vector<Answer> answers = waitForAnswers(1);
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_EQ(answers[0].kind, 3);
    EXPECT_EQ(answers[0].id, 9);
    EXPECT_EQ(answers[0].result, NFA_ERR_PARAM);
}

TEST_F(NfaEngineTest, RequestIdsSkipZero)
{
    u16 id = 0;
    // The counter may start anywhere, since earlier requests moved it. At most 65536 steps bring
    // it to 0xFFFF, and the next id must be 1, because 0 stands for no request.
    for (int i = 0; i < 0x10000 && id != 0xFFFF; ++i) {
        id = nfa_main_make_request_id();
        ASSERT_NE(id, 0);
    }
    ASSERT_EQ(id, 0xFFFF);
    EXPECT_EQ(nfa_main_make_request_id(), 1);
}

TEST_F(NfaEngineTest, AThreadThatCannotBeMadeLeavesTheEngineStopped)
{
    process(4242, "conmon_cmm");
    // Take every task id the engine could get.
    std::vector<OSWRAP_ID> taken;
    T_OSWRAP_CTSK create{0, 0, [](void*) {}, 1, 0, nullptr, "filler"};
    OSWRAP_ID id = 0;
    // Goes on until creation fails, so the engine's own attempt fails as well.
    while (oswrap_AcreTsk(&id, &create) == OSWRAP_E_OK) {
        taken.push_back(id);
    }
    u16 initId = 0xAAAA;
    EXPECT_EQ(nfa_init(collect, &initId), NFA_ERR_EXIT);
    EXPECT_EQ(initId, 0);
    EXPECT_FALSE(nfa_main_is_running());
    // Gives the ids back, after which a start must work. Had the failed start left the engine half
    // running, the last call would be refused as a duplicate.
    for (OSWRAP_ID filler : taken) {
        EXPECT_EQ(oswrap_DelTsk(filler), OSWRAP_E_OK);
    }
    EXPECT_EQ(nfa_init(collect, &initId), NFA_ERR_NOERR);
}

TEST_F(NfaEngineTest, SettingsNeedARunningEngine)
{
    tag_nfa_override_t none{};
    // The argument is valid, so the error comes from the engine not running.
    EXPECT_EQ(nfa_set_override(&none), NFA_ERR_PARAM);
    process(4242, "conmon_cmm");
    u16 initId = 0;
    ASSERT_EQ(nfa_init(collect, &initId), NFA_ERR_NOERR);
    // Kept right after the start: the engine thread does not set the holder up again.
    tag_nfa_ovk_file_t file{};
    // The file does not exist, yet setting it succeeds; the missing file is reported only when the
    // filter information is asked for. Copying one character less than the length leaves the
    // zeroed structure's terminator in place.
    std::wcsncpy(file.file_name, L"/nonexistent/fw.ovk", NFA_FILE_NAME_LENGTH - 1);
    EXPECT_EQ(nfa_set_ovk_file(&file), NFA_ERR_NOERR);
    EXPECT_EQ(nfa_set_override(nullptr), NFA_ERR_PARAM);
    tag_nfa_dev_filter_info_t filter{};
    // Holds back what the failing call may print; the captured text is dropped.
    testing::internal::CaptureStdout();
    EXPECT_EQ(nfa_get_dev_filter_info(&filter), NFA_ERR_OVK_NOT_FOUND);
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(nfa_get_dev_filter_info(nullptr), NFA_ERR_PARAM);
}

} // namespace
