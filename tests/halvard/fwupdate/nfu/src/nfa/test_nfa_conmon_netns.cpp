// The engine's control-and-monitoring part against the simulated host service on 127.0.0.1:8900
// (tests/peers/conmon) in the test's own network namespace: the init machine's requests, and the
// query of simulated modules up to NFA_CBACK_INF_DEVICE.
#include "EngineClock.h"
#include "EngineOnThread.h"
#include "NfaTestKit.h"

#include "TempDir.h"
#include "TestPaths.h"
#include "TestProcess.h"
#include "WaitUntil.h"
#include "fwupdate/nfu/src/nfa/nfa_api.h"
#include "fwupdate/nfu/src/nfa/nfa_conmon.h"
#include "fwupdate/nfu/src/nfa/nfa_device.h"
#include "fwupdate/nfu/src/nfa/nfa_main.h"

#include <clocale>
#include <condition_variable>
#include <cstring>
#include <gtest/gtest.h>
#include <memory>
#include <mutex>
#include <regex>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

// Runs the engine against a Python service process and checks both sides: what the service logged
// and what the engine called back. The engine thread delivers its answers to collect, which stores
// them in g_callbacks under g_lock and wakes waitForDevice on the test thread. A test starts the
// service first, then the engine, then queries a device by way of the engine thread, and reads the
// service's JSON log with regular expressions. The timing tests move an EngineClock by hand
// instead of waiting. g_callbacks is shared by the tests, so SetUp empties it.
struct Callback {
    short result;
    u16 kind;
    u16 id;
    tag_nfa_param_device_info_t device;
};

std::mutex g_lock;
std::condition_variable g_arrived;
std::vector<Callback> g_callbacks;

void collect(short result, tag_nfa_api_param_t* record)
{
    // The empty braces zero the device part, so a callback of another kind keeps zeros there. The
    // payload is copied during the call, and waiters later read this copy and not the engine's
    // record.
    Callback callback{result, record->kind, record->request_id, {}};
    if (record->kind == NFA_CBACK_INF_DEVICE) {
        std::memcpy(&callback.device, record->payload, sizeof(callback.device));
    }
    std::lock_guard<std::mutex> hold(g_lock);
    g_callbacks.push_back(callback);
    g_arrived.notify_all();
}

// Finds the first DEVICE callback with this id and copies it to out; on a timeout out stays as it
// was. Callbacks of other kinds or ids stay in the list and do not end the wait.
bool waitForDevice(u16 id, Callback* out, int timeoutMs = 15000)
{
    std::unique_lock<std::mutex> hold(g_lock);
    auto found = [&] {
        for (const Callback& callback : g_callbacks) {
            if (callback.kind == NFA_CBACK_INF_DEVICE && callback.id == id) {
                *out = callback;
                return true;
            }
        }
        return false;
    };
    // The predicate is tried before any waiting, so a callback that came earlier is found at once
    // and a timeout of 0 just looks at what has arrived.
    return g_arrived.wait_for(hold, std::chrono::milliseconds(timeoutMs), found);
}

class NfaConmonTest : public testing::Test {
protected:
    void SetUp() override
    {
        nfatest::startTaskLayer();
        std::setlocale(LC_ALL, "");
        // The engine looks for the host's manager process by name under the proc root. One folder
        // with a comm file is enough to let nfa_init go ahead, whatever runs on the real host.
        const std::string folder = m_proc.file("4242");
        mkdir(folder.c_str(), 0755);
        ASSERT_TRUE(testsupport::writeFile(folder + "/comm", "conmon_cmm\n"));
        nfa_main_set_proc_root(m_proc.path().c_str());
        std::lock_guard<std::mutex> hold(g_lock);
        g_callbacks.clear();
    }
    void TearDown() override
    {
        // The engine stops before its process list and its service go away. A test that has
        // already terminated it passes here too, because a further nfa_terminate also gives
        // NFA_ERR_NOERR.
        EXPECT_EQ(nfa_terminate(), NFA_ERR_NOERR);
        nfa_main_set_proc_root(nullptr);
        // Null in the test that runs without a service.
        if (m_service) {
            m_service->stop();
        }
    }

    // Passes each device as its own --device argument and returns once the service has printed its
    // READY line, so that the engine's first connect finds a listener.
    void startService(const std::vector<std::string>& devices)
    {
        std::vector<std::string> argv = {testsupport::python3(),
                                         testsupport::sourcePath("tests/peers/conmon/conmon_service.py")};
        for (const std::string& device : devices) {
            argv.push_back("--device");
            argv.push_back(device);
        }
        m_service = std::make_unique<testsupport::BackgroundProcess>(argv);
        ASSERT_TRUE(m_service->waitForOutput("READY 8900", 10000));
    }

    void startEngine()
    {
        u16 id = 0;
        ASSERT_EQ(nfa_init(collect, &id), NFA_ERR_NOERR);
        // nfa_init can return before the connection to the service is set up, so the state is
        // polled on the engine thread until it is initialized.
        ASSERT_TRUE(nfatest::untilOnEngine([] { return nfa_conmon_is_initialized() != 0; }));
    }

    // A device record and a query of it, on the engine thread.
    void query(const std::string& name, u16 id)
    {
        // Starts at a failing value, so only a query that really ran and returned 0 passes the
        // check below.
        u32 result = 1;
        ASSERT_TRUE(nfatest::onEngine([&] {
            (void)nfa_device_create(name.c_str());
            result = nfa_conmon_query(name.c_str(), id);
        }));
        ASSERT_EQ(result, 0u);
    }

    // The service's log so far (kept across calls).
    const std::string& serviceLog()
    {
        // New output is appended, so the returned reference covers the whole run and a later call
        // shows through it as well.
        m_log += m_service->readAvailable();
        return m_log;
    }

    // The vendor bodies the service saw for a device, in hex.
    std::vector<std::string> vendorBodies(const std::string& target)
    {
        std::vector<std::string> bodies;
        // The first group is the hex body. The target goes into the pattern unescaped, which suits
        // the plain names used here, such as mod1 and mute.
        const std::regex line("\\{\"vendor\": \"([0-9a-f]+)\", \"target\": \"" + target + "\"\\}");
        const std::string& log = serviceLog();
        // The iterators point into m_log, so nothing in the loop may read more of the log.
        for (std::sregex_iterator it(log.begin(), log.end(), line), end; it != end; ++it) {
            bodies.push_back((*it)[1]);
        }
        return bodies;
    }

    testsupport::TempDir m_proc;
    std::unique_ptr<testsupport::BackgroundProcess> m_service;
    std::string m_log;
};

TEST_F(NfaConmonTest, InitRegistersInOrderAndSubscribesToEveryStatus)
{
    startService({});
    startEngine();
    // Every request the engine made, as (opcode, channel type, direction) in the order they came.
    const std::regex request("\\{\"dir\": \"in\"[^\\n]*\"opcode\": ([0-9]+)[^\\n]*");
    const std::regex channel("\"channel_type\": ([0-9]+)");
    const std::regex direction("\"direction\": ([0-9]+)");
    const std::regex name("\"name\": \"([^\"]*)\"");
    std::vector<std::string> seen;
    const std::string& log = serviceLog();
    for (std::sregex_iterator it(log.begin(), log.end(), request), end; it != end; ++it) {
        const std::string text = (*it)[0];
        std::smatch c;
        std::smatch d;
        std::string entry = (*it)[1];
        // Builds a short text for each request: opcode N with channel type 2 and direction 0
        // becomes "N/2/0", without a direction "N/2", and a request with only a name becomes "N
        // name".
        if (std::regex_search(text, c, channel)) {
            entry += "/" + c[1].str();
            if (std::regex_search(text, d, direction)) {
                entry += "/" + d[1].str();
            }
        } else if (std::smatch n; std::regex_search(text, n, name)) {
            entry += " " + n[1].str();
        }
        seen.push_back(entry);
    }
    ASSERT_FALSE(seen.empty());
    EXPECT_EQ(seen.front(), "256 nfa_conmon_client") << log;
    std::vector<std::string> wanted;
    std::vector<std::string> order;
    for (const std::string& entry : seen) {
        // A slash marks the entries that carry a channel type; the others may come in between
        // without disturbing the order checked below.
        if (entry.find('/') != std::string::npos) {
            order.push_back(entry);
        }
    }
    ASSERT_GE(order.size(), 7u) << log;
    // Registrations of control messages, status tx and rx, broadcast tx and rx and local tx; then
    // the subscription to the status channel of every device.
    const std::string reg = order[0].substr(0, order[0].find('/'));
    // The registration opcode is taken from the first entry rather than written out, so these
    // lines check that the next five use the same one, with the expected channel type and
    // direction.
    EXPECT_EQ(order[1], reg + "/2/0");
    EXPECT_EQ(order[2], reg + "/2/1");
    EXPECT_EQ(order[3], reg + "/3/0");
    EXPECT_EQ(order[4], reg + "/3/1");
    EXPECT_EQ(order[5], reg + "/4/0");
    // The seventh request must have a different opcode, and its text ends after the channel type
    // because a subscription carries no direction.
    EXPECT_NE(order[6].substr(0, order[6].find('/')), reg);
    EXPECT_EQ(order[6].substr(order[6].find('/')), "/2") << order[6];
}

// One simulated module and what the engine should make of it. The device text holds the options
// handed to the service; the remaining fields after it are expected values, and label becomes the
// last part of the test's name.
struct ModuleCase {
    const char* label;
    std::string device;
    u16 versions_version;
    bool manufacturer_query;
    u32 upgrade_version;
    u16 interface_count;
};

// GoogleTest finds this overload through the type's namespace and prints the label instead of the
// raw bytes of the row.
void PrintTo(const ModuleCase& row, std::ostream* out)
{
    *out << row.label;
}

class NfaConmonModules : public NfaConmonTest, public testing::WithParamInterface<ModuleCase> {};

TEST_P(NfaConmonModules, QueriedModuleIsReportedWithItsVersions)
{
    const ModuleCase& c = GetParam();
    // The row's options are appended to a fixed name, id and version, giving for instance
    // "mod1,001dc1000000aa01,0x0300,caps=0,version=0x0709".
    startService({"mod1,001dc1000000aa01,0x0300," + c.device});
    startEngine();
    query("mod1", 0x1234);
    Callback callback{};
    ASSERT_TRUE(waitForDevice(0x1234, &callback)) << serviceLog();
    EXPECT_EQ(callback.result, NFA_ERR_NOERR);
    EXPECT_STREQ(callback.device.device_name, "mod1");
    EXPECT_EQ(callback.device.orvik_software_version.major, 1);
    EXPECT_EQ(callback.device.orvik_software_version.minor, 2);
    EXPECT_EQ(callback.device.orvik_software_version.bugfix, 3);
    // Builds travel from message version 0x0701 on.
    EXPECT_EQ(callback.device.orvik_software_build, c.versions_version >= 0x0701 ? 7u : 0u);
    // With version 0x0606 the build stays 0; with 0x0709 or 0x071F it is 9.
    EXPECT_EQ(callback.device.orvik_firmware_build, c.versions_version >= 0x0701 ? 9u : 0u);
    // Looks for a vendor body that begins with these eight hex digits, that is four bytes. The
    // versions query counted in the silent-module test differs from it in the last of them.
    const bool asked = [&] {
        for (const std::string& body : vendorBodies("mod1")) {
            if (body.compare(0, 8, "071c00c1") == 0) {
                return true;
            }
        }
        return false;
    }();
    EXPECT_EQ(asked, c.manufacturer_query);
    if (c.manufacturer_query) {
        // Built with a length of 7, so the comparison needs no terminator in manf_id.
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(callback.device.manf_id), 7), "SIMMANF");
    } else {
        EXPECT_EQ(callback.device.manf_id[0], 0);
    }
    // The record is copied on the engine thread, which works on the table, and the checks below
    // read the copy. The lookup finds a record because query created it.
    nfa_device_t record{};
    ASSERT_TRUE(nfatest::onEngine([&] { record = *nfa_device_get("mod1"); }));
    EXPECT_EQ(record.state, NFA_DEVICE_STATE_READY);
    EXPECT_EQ(record.conmon_message_version, c.versions_version);
    EXPECT_EQ(record.upgrade_version, c.upgrade_version);
    EXPECT_EQ(record.interface_count, c.interface_count);
    EXPECT_EQ(record.interfaces[0].address[3], 10);
    EXPECT_EQ(record.interfaces[0].link_speed, 1000);
}

// The rows without a manufacturer query either have caps=0 or the model QmxWin1. A module with
// three interfaces is recorded with 2, and v0606 is the one row whose upgrade version stays 0.
INSTANTIATE_TEST_SUITE_P(
    Modules, NfaConmonModules,
    testing::Values(ModuleCase{"v0606", "caps=0x1000,version=0x0606", 0x0606, true, 0, 1},
                    ModuleCase{"v0709", "caps=0x1000,version=0x0709", 0x0709, true, 0x0300, 1},
                    ModuleCase{"NoManufacturerVersions", "caps=0,version=0x0709", 0x0709, false, 0x0300, 1},
                    ModuleCase{"QmxWin", "caps=0x1000,model=QmxWin1,version=0x0709", 0x0709, false, 0x0300, 1},
                    ModuleCase{"ThreeInterfaces", "caps=0x1000,version=0x0709,interfaces=3", 0x0709, true, 0x0300, 2},
                    ModuleCase{"InterfacesBefore0600", "caps=0x1000,ifversion=0x0500,interfaces=2", 0x071F, true,
                               0x0300, 2}),
    [](const testing::TestParamInfo<ModuleCase>& param_info) { return std::string(param_info.param.label); });

// A module that never answers: VERSIONS_QUERY every 3 s, a new query every 11 s, and after the
// fourth the module is marked failed (state 6) at 44 s, without a DEVICE callback.
TEST_F(NfaConmonTest, SilentModuleIsAskedFourTimesThenMarkedFailed)
{
    startService({"mute,001dc1000000aa02,0x0300,silent=1"});
    // A local that is gone before TearDown runs, which is why the test terminates the engine
    // itself at its end.
    nfatest::EngineClock clock;
    startEngine();
    query("mute", 0x55);
    int failedAt = -1;
    // Steps of one second give the exact second of the change. Four queries of 11 s make 44, and
    // the limit of 50 leaves room to see a late one; failedAt stays -1 if the state never comes.
    for (int second = 1; second <= 50 && failedAt < 0; ++second) {
        clock.advanceSeconds(1);
        u32 state = 0;
        // Two passes: the watch task and the query tasks it made both run.
        ASSERT_TRUE(nfatest::onEngine([] {}));
        ASSERT_TRUE(nfatest::onEngine([&] { state = nfa_device_get("mute")->state; }));
        if (state == NFA_DEVICE_STATE_QUERY_FAILED) {
            failedAt = second;
        }
    }
    EXPECT_EQ(failedAt, 44);
    // Four sends (0, 3, 6 and 9 s) for each of the four queries.
    size_t queries = 0;
    // Counts from zero on each poll, because vendorBodies goes through the whole log again.
    const auto allSent = [&] {
        queries = 0;
        for (const std::string& body : vendorBodies("mute")) {
            queries += body.compare(0, 8, "071c0061") == 0;
        }
        return queries >= 16;
    };
    (void)testsupport::waitUntil(allSent, 5000, [this] { m_service->waitForOutput("\n", 20); });
    // The wait ends at 16 or more, so this equality also catches a send too many.
    EXPECT_EQ(queries, 16u);
    Callback callback{};
    // Neither the query's own id nor id 0 may have brought a DEVICE callback by now, hence no
    // waiting.
    EXPECT_FALSE(waitForDevice(0x55, &callback, 0));
    EXPECT_FALSE(waitForDevice(0, &callback, 0));
    // The engine reads the clock until it has stopped.
    EXPECT_EQ(nfa_terminate(), NFA_ERR_NOERR);
}

// A restart of the control-and-monitoring part (a new network-audio interface) drops the
// requests in flight but not the queries: the next watch-device task still times them out.
TEST_F(NfaConmonTest, QueryRunningAcrossARestartIsStillTimedOut)
{
    startService({"mute,001dc1000000aa02,0x0300,silent=1"});
    nfatest::EngineClock clock;
    startEngine();
    query("mute", 0x56);
    // Puts the restart in the middle of the first query, which runs out at 11 s.
    clock.advanceSeconds(5);
    u32 restarted = 1;
    ASSERT_TRUE(nfatest::onEngine([&] { restarted = nfa_conmon_restart(); }));
    ASSERT_EQ(restarted, 0u);
    ASSERT_TRUE(nfatest::untilOnEngine([] { return nfa_conmon_is_initialized() != 0; }));
    u32 retries = 0;
    // Seconds 6 to 12 pass the 11 s limit once and stay far from 22 s, so exactly one retry is
    // expected.
    for (int second = 6; second <= 12; ++second) {
        clock.advanceSeconds(1);
        ASSERT_TRUE(nfatest::onEngine([] {}));
        ASSERT_TRUE(nfatest::onEngine([&] { retries = nfa_device_get("mute")->query_retry_count; }));
    }
    EXPECT_EQ(retries, 1u);
    EXPECT_EQ(nfa_terminate(), NFA_ERR_NOERR);
}

// Without the service every connect is refused and the engine thread sleeps 5 s before it tries
// again; terminating waits for that sleep, and nothing is called back afterwards.
int g_backoffs = 0;

// Counts and announces the back-off, then really sleeps, so that terminating has something to wait
// for. The lock is released before the sleep; otherwise the waiting test could not look at the
// count until it ended.
void countedSleep(unsigned seconds)
{
    {
        std::lock_guard<std::mutex> hold(g_lock);
        g_backoffs += 1;
    }
    g_arrived.notify_all();
    sleep(seconds);
}

TEST_F(NfaConmonTest, WithoutTheServiceTerminateReturnsAfterTheBackOff)
{
    const NFA_CONMON_SLEEP_FUNC previous = nfa_conmon_set_backoff_sleep(countedSleep);
    u16 id = 0;
    ASSERT_EQ(nfa_init(collect, &id), NFA_ERR_NOERR);
    {
        std::unique_lock<std::mutex> hold(g_lock);
        ASSERT_TRUE(g_arrived.wait_for(hold, std::chrono::seconds(10), [] { return g_backoffs > 0; }));
        // The engine is now inside its first sleep, which is the moment the test wants to
        // terminate it.
        ASSERT_EQ(g_backoffs, 1);
    }
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(nfa_terminate(), NFA_ERR_NOERR);
    const auto waited = std::chrono::steady_clock::now() - start;
    // The sleep began a little before the clock was read, so the lower bound allows 2 s less than
    // the 5 s.
    EXPECT_GE(waited, std::chrono::seconds(3));
    EXPECT_LT(waited, std::chrono::seconds(12));
    EXPECT_FALSE(nfa_main_is_running());
    (void)nfa_conmon_set_backoff_sleep(previous);
    Callback callback{};
    // Gives a late callback 200 ms to show up before the list is checked for callbacks of any
    // kind.
    EXPECT_FALSE(waitForDevice(0, &callback, 200));
    std::lock_guard<std::mutex> hold(g_lock);
    EXPECT_TRUE(g_callbacks.empty());
}

} // namespace
