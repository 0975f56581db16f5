// The engine's network-interface selection against the simulated conmon manager on its fixed port
// 8850 (tests/peers/cmm, named "conmon_cmm") beside the simulated control-and-monitoring service on
// 8900, in the test's own network namespace: INIT with the interface name, the packed interface
// list, changes and their refusals, the lock, and a change made by the service itself.
#include "CmmServicePeer.h"
#include "EngineClock.h"
#include "EngineOnThread.h"
#include "NfaTestKit.h"

#include "TempDir.h"
#include "TestPaths.h"
#include "TestProcess.h"
#include "fwupdate/nfu/src/nfa/nfa_api.h"
#include "fwupdate/nfu/src/nfa/nfa_cmm.h"
#include "fwupdate/nfu/src/nfa/nfa_conmon.h"
#include "fwupdate/nfu/src/nfa/nfa_device.h"

#include <chrono>
#include <clocale>
#include <condition_variable>
#include <cstring>
#include <cwchar>
#include <gtest/gtest.h>
#include <memory>
#include <mutex>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace {

// One engine callback, decoded into strings of its own so that the test thread never reads the
// engine's record. Kinds other than the four named below leave both name members empty.
struct Callback {
    short result;
    u16 kind;
    u16 id;
    std::wstring name;               // INIT, SET_IF, GET_IF
    std::vector<std::wstring> names; // IF_LIST, in order
};

// The engine takes a plain function as its callback, so what it collects lives at file level. The
// mutex guards the list, which outlasts a single test; SetUp therefore empties it.
std::mutex g_lock;
std::condition_variable g_arrived;
std::vector<Callback> g_callbacks;

// Decodes the payload by kind before taking the lock, then appends and wakes the waiting test.
void collect(short result, tag_nfa_api_param_t* record)
{
    Callback callback{result, record->kind, record->request_id, {}, {}};
    if (record->kind == NFA_CBACK_INF_INIT) {
        wchar_t name[NFA_IF_NAME_LENGTH] = {};
        // INIT carries the bare name. Copying one character less than the array holds leaves the
        // last one zero, so the name is terminated.
        std::memcpy(name, record->payload, sizeof(name) - sizeof(wchar_t));
        callback.name = name;
    } else if (record->kind == NFA_CBACK_INF_SET_IF || record->kind == NFA_CBACK_INF_GET_IF) {
        tag_nfa_param_etherif_t interface {
        };
        std::memcpy(&interface, record->payload, sizeof(interface));
        // The copy overwrote the whole structure, its zeroed end included, so the terminator is
        // put back by hand.
        interface.name[NFA_IF_NAME_LENGTH - 1] = L'\0';
        callback.name = interface.name;
    } else if (record->kind == NFA_CBACK_INF_IF_LIST) {
        tag_nfa_param_etherif_list_t list{};
        std::memcpy(&list, record->payload, sizeof(list));
        for (u64 i = 0; i < list.count; ++i) {
            callback.names.emplace_back(list.list[i].name);
        }
    }
    std::lock_guard<std::mutex> hold(g_lock);
    g_callbacks.push_back(callback);
    g_arrived.notify_all();
}

// The first callback of that kind and id after `from` callbacks; false after timeoutMs.
bool waitFor(u16 kind, u16 id, Callback* out, int timeoutMs = 15000, size_t from = 0)
{
    // Earlier callbacks stay in the list, so a repeated kind and id, such as a second INIT with id
    // 0, is told apart only by `from`.
    std::unique_lock<std::mutex> hold(g_lock);
    return g_arrived.wait_for(hold, std::chrono::milliseconds(timeoutMs), [&] {
        for (size_t i = from; i < g_callbacks.size(); ++i) {
            if (g_callbacks[i].kind == kind && g_callbacks[i].id == id) {
                *out = g_callbacks[i];
                return true;
            }
        }
        return false;
    });
}

// Take this count before the step that triggers the callback; taken afterwards, it could already
// include a quick answer, which waitFor would then skip.
size_t callbackCount()
{
    std::lock_guard<std::mutex> hold(g_lock);
    return g_callbacks.size();
}

// Four options, two of them incomplete: one has no name, one no MAC. The list test expects just
// eth0 and eth1, the first and the fourth, side by side.
const char* const kOptions = R"(options [{"name": "eth0", "mac": "02:00:5e:00:02:01"}, )"
                             R"({"name": "", "mac": "02:00:5e:00:02:02"}, {"name": "nomac", "mac": ""}, )"
                             R"({"name": "eth1", "mac": "02:00:5e:00:02:03"}])";
const char* const kEth0 = R"({"name": "eth0", "mac": "02:00:5e:00:02:01"})";
const char* const kEth1 = R"({"name": "eth1", "mac": "02:00:5e:00:02:03"})";

tag_nfa_param_etherif_t interfaceNamed(const wchar_t* name)
{
    tag_nfa_param_etherif_t interface {
    };
    std::wcsncpy(interface.name, name, NFA_IF_NAME_LENGTH - 1);
    return interface;
}

class NfaCmmTest : public testing::Test {
protected:
    void SetUp() override
    {
        nfatest::startTaskLayer();
        std::setlocale(LC_ALL, "");
        const std::string folder = m_proc.file("4242");
        mkdir(folder.c_str(), 0755);
        ASSERT_TRUE(testsupport::writeFile(folder + "/comm", "conmon_cmm\n"));
        nfa_main_set_proc_root(m_proc.path().c_str());
        {
            std::lock_guard<std::mutex> hold(g_lock);
            // Callbacks of an earlier test could otherwise satisfy a wait in this one at once.
            g_callbacks.clear();
        }
        m_conmon = std::make_unique<testsupport::BackgroundProcess>(std::vector<std::string>{
            testsupport::python3(), testsupport::sourcePath("tests/peers/conmon/conmon_service.py")});
        ASSERT_TRUE(m_conmon->waitForOutput("READY 8900", 10000));
        m_cmm = std::make_unique<cmmpeer::CmmServicePeer>(8850, std::vector<std::string>{"--name", "conmon_cmm"});
        ASSERT_TRUE(m_cmm->ready());
        ASSERT_TRUE(m_cmm->command(kOptions));
    }
    void TearDown() override
    {
        // The engine stops first, while both services still run and its proc root still exists.
        // The call has to succeed on a stopped engine too, since the last test terminates it
        // itself.
        EXPECT_EQ(nfa_terminate(), NFA_ERR_NOERR);
        nfa_main_set_proc_root(nullptr);
        m_cmm.reset();
        m_conmon->stop();
    }

    // Starts the engine with this current configuration ("[]" for none), hands the client the
    // service's options and state once it has connected, and waits for INIT.
    void startEngine(const std::string& current, Callback* init)
    {
        ASSERT_TRUE(m_cmm->command(R"(state {"processes": "clients", "current": )" + current + "}"));
        u16 id = 0;
        ASSERT_EQ(nfa_init(collect, &id), NFA_ERR_NOERR);
        // Opcode 1 in the service's log shows that the client is there; options and state pushed
        // before that would have nobody to receive them.
        ASSERT_FALSE(m_cmm->next({"\"recv\"", "\"opcode\": 1,"}, 10000).empty());
        ASSERT_TRUE(m_cmm->command("push options"));
        ASSERT_TRUE(m_cmm->command("push state"));
        ASSERT_TRUE(waitFor(NFA_CBACK_INF_INIT, id, init));
    }

    // The call itself only accepts the request; the verdict, refusals included, comes in the
    // SET_IF callback with the same id. EXPECT is used because ASSERT cannot leave a function that
    // returns a value. After a timeout the answer is still all zero.
    Callback setInterface(const wchar_t* name, int timeoutMs = 15000)
    {
        const tag_nfa_param_etherif_t wanted = interfaceNamed(name);
        u16 id = 0;
        EXPECT_EQ(nfa_set_orvik_if(&wanted, &id), NFA_ERR_NOERR);
        Callback answer{};
        EXPECT_TRUE(waitFor(NFA_CBACK_INF_SET_IF, id, &answer, timeoutMs));
        return answer;
    }

    testsupport::TempDir m_proc;
    std::unique_ptr<testsupport::BackgroundProcess> m_conmon;
    std::unique_ptr<cmmpeer::CmmServicePeer> m_cmm;
};

TEST_F(NfaCmmTest, InitNamesTheCurrentInterfaceAndTheListIsPacked)
{
    Callback init{};
    // eth1 is not the first option, so an engine that merely took the first one would fail here.
    startEngine(std::string("[") + kEth1 + "]", &init);
    EXPECT_EQ(init.result, NFA_ERR_NOERR);
    EXPECT_EQ(init.name, L"eth1");
    u16 id = 0;
    ASSERT_EQ(nfa_get_if_list(&id), NFA_ERR_NOERR);
    Callback list{};
    ASSERT_TRUE(waitFor(NFA_CBACK_INF_IF_LIST, id, &list));
    EXPECT_EQ(list.result, NFA_ERR_NOERR);
    EXPECT_EQ(list.names, (std::vector<std::wstring>{L"eth0", L"eth1"}));
    ASSERT_EQ(nfa_get_orvik_if(&id), NFA_ERR_NOERR);
    Callback current{};
    ASSERT_TRUE(waitFor(NFA_CBACK_INF_GET_IF, id, &current));
    EXPECT_EQ(current.name, L"eth1");
}

TEST_F(NfaCmmTest, WithoutACurrentInterfaceTheFirstOfferedIsAskedFor)
{
    // Set before the engine starts, because the request for an interface goes out during startup
    // and INIT waits for its outcome.
    ASSERT_TRUE(m_cmm->command("setconfig now"));
    Callback init{};
    startEngine("[]", &init);
    EXPECT_EQ(init.name, L"eth0");
    // Opcode 272 carries lock requests as well as changes, so the interface name is matched too.
    // The request came before INIT, hence the short wait.
    EXPECT_FALSE(m_cmm->next({"\"recv\"", "\"opcode\": 272,", "eth0"}, 100).empty());
}

TEST_F(NfaCmmTest, AskingForTheCurrentInterfaceIsRefusedWithoutAsking)
{
    Callback init{};
    startEngine(std::string("[") + kEth1 + "]", &init);
    const Callback answer = setInterface(L"eth1");
    EXPECT_EQ(answer.result, NFA_ERR_INTERFACE_SAME);
    // The refusal came from the engine itself: no request shows up in the service's log within the
    // default 300 ms.
    EXPECT_TRUE(m_cmm->none({"\"recv\"", "\"opcode\": 272,"}));
}

TEST_F(NfaCmmTest, ChangeIsAnsweredOnceTheServiceMadeIt)
{
    Callback init{};
    startEngine(std::string("[") + kEth1 + "]", &init);
    // The service takes the request but holds the change back until "apply", which leaves time to
    // try a second one.
    ASSERT_TRUE(m_cmm->command("setconfig later"));
    const tag_nfa_param_etherif_t wanted = interfaceNamed(L"eth0");
    u16 id = 0;
    ASSERT_EQ(nfa_set_orvik_if(&wanted, &id), NFA_ERR_NOERR);
    ASSERT_FALSE(m_cmm->next({"\"recv\"", "\"opcode\": 272,", "eth0"}).empty());
    ASSERT_FALSE(m_cmm->next({"\"send\""}).empty());
    // While the service makes the change, another request is refused.
    ASSERT_TRUE(nfatest::untilOnEngine([] {
        tag_nfa_param_etherif_t other = interfaceNamed(L"eth0");
        // eth0 is not current yet, so this cannot be refused as the same interface; 0x80000008 is
        // the answer while a change is pending. The id 0x77 keeps it apart from the request under
        // test.
        return nfa_cmm_set_iface(&other, 0x77) == 0x80000008u;
    }));
    const size_t before = callbackCount();
    ASSERT_TRUE(m_cmm->command("apply"));
    Callback answer{};
    ASSERT_TRUE(waitFor(NFA_CBACK_INF_SET_IF, id, &answer));
    EXPECT_EQ(answer.result, NFA_ERR_NOERR);
    EXPECT_EQ(answer.name, L"eth0");
    // The control-and-monitoring part starts again on the new interface and INIT follows, id 0.
    Callback again{};
    ASSERT_TRUE(waitFor(NFA_CBACK_INF_INIT, 0, &again, 15000, before));
    EXPECT_EQ(again.name, L"eth0");
}

TEST_F(NfaCmmTest, ChangeTheServiceNeverMakesTimesOut)
{
    Callback init{};
    startEngine(std::string("[") + kEth1 + "]", &init);
    ASSERT_TRUE(m_cmm->command("setconfig never"));
    const auto start = std::chrono::steady_clock::now();
    // The wait of 10 s must outlast the engine's own time limit. With the lower bound of 4 s
    // below, it shows that the engine really waited and did not refuse at once.
    const Callback answer = setInterface(L"eth0", 10000);
    const auto waited = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(answer.result, NFA_ERR_TIMEOUT);
    EXPECT_EQ(answer.name, L"eth0");
    EXPECT_GE(waited, std::chrono::seconds(4));
}

TEST_F(NfaCmmTest, LockHeldElsewhereRefusesAChange)
{
    Callback init{};
    startEngine(std::string("[") + kEth1 + "]", &init);
    ASSERT_TRUE(m_cmm->command(R"(state {"processes": [{"name": "other", "pid": 1, "locking": 1}]})"));
    ASSERT_TRUE(m_cmm->command("push state"));
    // The pushed state arrives on its own time, so the engine is asked until it answers
    // 0x80000009, its code for a lock held by another. Only then is the public call sure to meet
    // the lock.
    ASSERT_TRUE(nfatest::untilOnEngine([] {
        tag_nfa_param_etherif_t other = interfaceNamed(L"eth0");
        return nfa_cmm_set_iface(&other, 0x78) == 0x80000009u;
    }));
    const Callback answer = setInterface(L"eth0");
    EXPECT_EQ(answer.result, NFA_ERR_INTERFACE_LOCKED);
}

TEST_F(NfaCmmTest, LockingTwiceSendsOneRequest)
{
    Callback init{};
    startEngine(std::string("[") + kEth1 + "]", &init);
    // Starts at 1 so that the 0 expected below must come from the lock call.
    u32 first = 1;
    ASSERT_TRUE(nfatest::onEngine([&] { first = nfa_cmm_lock_iface(1); }));
    EXPECT_EQ(first, 0u);
    ASSERT_FALSE(m_cmm->next({"\"recv\"", "\"opcode\": 272,"}).empty());
    // Once the service's state shows this client locking, a second lock asks nothing.
    ASSERT_TRUE(nfatest::untilOnEngine([] { return nfa_cmm_lock_iface(1) == 1u; }));
    // next() has moved past the first request, so just later lines count here, including any sent
    // by the repeated lock calls above.
    EXPECT_TRUE(m_cmm->none({"\"recv\"", "\"opcode\": 272,"}));
}

TEST_F(NfaCmmTest, ChangeMadeElsewhereGivesGetIfThenInitWithIdZero)
{
    Callback init{};
    startEngine(std::string("[") + kEth1 + "]", &init);
    // Taken after startup, so that the waits below see only what the service's own change causes.
    // Id 0 marks callbacks that answer no request.
    const size_t before = callbackCount();
    ASSERT_TRUE(m_cmm->command(std::string(R"(state {"current": [)") + kEth0 + "]}"));
    ASSERT_TRUE(m_cmm->command("push state"));
    Callback changed{};
    ASSERT_TRUE(waitFor(NFA_CBACK_INF_GET_IF, 0, &changed, 15000, before));
    EXPECT_EQ(changed.result, NFA_ERR_NOERR);
    EXPECT_EQ(changed.name, L"eth0");
    Callback again{};
    ASSERT_TRUE(waitFor(NFA_CBACK_INF_INIT, 0, &again, 15000, before));
    EXPECT_EQ(again.name, L"eth0");
}

// A module being queried when the service changes the interface on its own: the control-and-
// monitoring part restarts, and the query is still timed out and retried.
TEST_F(NfaCmmTest, QueryAcrossAChangeMadeElsewhereIsStillRetried)
{
    // The fixture's service has to give up port 8900 before one with a silent module can take it.
    m_conmon->stop();
    m_conmon = std::make_unique<testsupport::BackgroundProcess>(std::vector<std::string>{
        testsupport::python3(), testsupport::sourcePath("tests/peers/conmon/conmon_service.py"), "--device",
        "mute,001dc1000000aa02,0x0300,silent=1"});
    ASSERT_TRUE(m_conmon->waitForOutput("READY 8900", 10000));
    // Installed before startEngine, so the engine sees this clock from its first reading.
    nfatest::EngineClock clock;
    Callback init{};
    startEngine(std::string("[") + kEth1 + "]", &init);
    u32 queried = 1;
    ASSERT_TRUE(nfatest::onEngine([&] {
        (void)nfa_device_create("mute");
        queried = nfa_conmon_query("mute", 0x61);
    }));
    ASSERT_EQ(queried, 0u);
    // The query is already 5 s old when the interface changes, so its waiting time spans the
    // restart.
    clock.advanceSeconds(5);
    const size_t before = callbackCount();
    ASSERT_TRUE(m_cmm->command(std::string(R"(state {"current": [)") + kEth0 + "]}"));
    ASSERT_TRUE(m_cmm->command("push state"));
    Callback again{};
    ASSERT_TRUE(waitFor(NFA_CBACK_INF_INIT, 0, &again, 15000, before));
    u32 retries = 0;
    // Seven steps of one second take the query's age from 5 to 12 s. After each, an empty job
    // makes sure the engine has run since the clock moved, before a second job reads the count on
    // the engine's thread.
    for (int second = 6; second <= 12; ++second) {
        clock.advanceSeconds(1);
        ASSERT_TRUE(nfatest::onEngine([] {}));
        ASSERT_TRUE(nfatest::onEngine([&] { retries = nfa_device_get("mute")->query_retry_count; }));
    }
    // Zero would mean that the restart lost the query's timeout, two that it was retried too
    // early.
    EXPECT_EQ(retries, 1u);
    // The clock is a local and is gone before TearDown runs. The engine must stop first, or it
    // would jump to the machine's clock.
    EXPECT_EQ(nfa_terminate(), NFA_ERR_NOERR);
}

} // namespace
