// End to end: the client registers for status messages, subscribes globally, reads a simulated
// device's versions and sends it an upgrade control naming in.tftpd on 127.0.0.1; the device
// fetches the file with tftp and its upgrade statuses reach the monitoring callback.
#include "LogCapture.h"
#include "conmonclient/conmon_client.h"
#include "corventa/conmon_corventa.h"
#include "corventa/conmon_corventa_interface.h"
#include "corventa/conmon_corventa_upgrade.h"

#include "PrivateNetwork.h"
#include "TempDir.h"
#include "TestPaths.h"
#include "TestProcess.h"
#include "WaitUntil.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

// Used for the server's command line and for both kinds of upgrade control, so the device is sent
// to the port where the server listens.
constexpr uint16_t kTftpPort = 6969;

// What the callback has gathered for one test. A version of 0 means that no versions status has
// come yet, and the states are kept in order of arrival with repeats.
struct Seen {
    std::vector<uint16_t> types;
    uint16_t upgrade_version = 0;
    std::vector<std::string> states;
    uint32_t total = 0;
};
// The callback gets no context argument, so it reaches the current fixture through this pointer.
// It uses the pointer without a test, which means that SetUp has to set it before registering the
// callback.
Seen* g_seen = nullptr;

void onStatus(conmon_client*, conmon_channel_type, uint16_t, const conmon_message_head* head, const uint8_t* body)
{
    const uint16_t type = conmon_corventa_message_get_type(body);
    g_seen->types.push_back(type);
    if (type == CONMON_CORVENTA_VERSIONS_STATUS)
        g_seen->upgrade_version = conmon_corventa_versions_status_get_upgrade_version(body);
    if (type == CONMON_CORVENTA_UPGRADE_STATUS) {
        conmon_corventa_upgrade_status_info info{};
        // The parser is given the body's real length from the head, and a status it cannot read
        // adds no state.
        const uint32_t length = conmon_message_head_get_body_size(head);
        if (conmon_corventa_upgrade_status_get_upgrade_status(body, length, &info) == ZUP_ERR_SUCCESS) {
            g_seen->states.push_back(conmon_corventa_upgrade_state_to_string(info.state));
            // Reports without a total leave the last known one in place, so the file size can
            // still be checked once the transfer is over.
            if (info.progress_total)
                g_seen->total = info.progress_total;
        }
    }
}

class UpgradeEndToEnd : public testing::Test {
protected:
    void SetUp() override
    {
        if (geteuid() != 0)
            GTEST_SKIP() << "in.tftpd reads as nobody only when started as real root";
        if (!testsupport::haveProgram("in.tftpd") || !testsupport::haveProgram("tftp"))
            GTEST_SKIP() << "tftpd-hpa and tftp-hpa are not installed";
        // in.tftpd refuses to start in a namespace with no IPv4 address besides 127.0.0.1.
        static const bool added = testsupport::addLoopbackAddress("127.0.0.2/8"); // once per namespace
        // The static is initialised by the first test that gets this far; later tests check the
        // stored result and do not add the address again.
        ASSERT_TRUE(added);
        // The server reads as nobody, so others need access to the directory (0755) and read
        // permission on the file (0644).
        chmod(dir_.path().c_str(), 0755);
        // The temporary stream is closed at the end of this statement, so all 5000 bytes are in
        // the file before the server starts. The tests expect the same number as the progress
        // total.
        std::ofstream(dir_.path() + "/module.ovk") << std::string(5000, 'x');
        chmod((dir_.path() + "/module.ovk").c_str(), 0644);
        // With -s the server takes the directory as its root, so the controls name just
        // "module.ovk" without a path. -L keeps it in the foreground, where the process object can
        // manage it.
        tftpd_ = std::make_unique<testsupport::BackgroundProcess>(std::vector<std::string>{
            "in.tftpd", "-L", "-a", "127.0.0.1:" + std::to_string(kTftpPort), "-s", dir_.path()});
        // The two devices differ in upgrade version: dev1 with 0x0300 is sent the extended
        // control, old1 with 0x0200 the plain one.
        service_ = std::make_unique<testsupport::BackgroundProcess>(std::vector<std::string>{
            testsupport::python3(), testsupport::sourcePath("tests/peers/conmon/conmon_service.py"), "--device",
            "dev1,001dc1000000aa01,0x0300", "--device", "old1,001dc1000000aa02,0x0200"});
        ASSERT_TRUE(service_->waitForOutput("READY 8900", 10000)) << service_->readAvailable();
        ASSERT_EQ(zup_env_setup_internal(&env_, capture_.log(), nullptr), ZUP_ERR_SUCCESS);
        ASSERT_EQ(conmon_client_new(env_, &client_, "upgrader"), ZUP_ERR_SUCCESS);
        ASSERT_EQ(conmon_client_connect(client_, nullptr, nullptr), ZUP_ERR_SUCCESS);
        ASSERT_TRUE(runUntil([&] { return conmon_client_state(client_) == CONMON_CLIENT_CONNECTED; }));
        g_seen = &seen_;
        auto done = [](conmon_client*, conmon_client_request_handle*, zup_error_t) {};
        ASSERT_EQ(conmon_client_register_monitoring_messages(client_, done, nullptr, CONMON_CHANNEL_TYPE_STATUS,
                                                             CONMON_CHANNEL_DIRECTION_RX, onStatus),
                  ZUP_ERR_SUCCESS);
        ASSERT_EQ(conmon_client_subscribe_global(client_, done, nullptr, CONMON_CHANNEL_TYPE_STATUS), ZUP_ERR_SUCCESS);
        // No test may send before the subscription is settled, or the first statuses could be
        // missed.
        ASSERT_TRUE(runUntil([&] { return conmon_client_requests_pending(client_) == 0; }));
    }
    void TearDown() override
    {
        g_seen = nullptr;
        // Either pointer may still be null when SetUp skipped or failed early. The client goes
        // before the environment it was created with.
        if (client_)
            conmon_client_delete(client_);
        if (env_)
            zup_env_release(env_);
    }

    // Drives the client between checks of the condition, waiting up to 20 ms for its socket each
    // time. The client has no thread of its own here, so a state change or status is seen only
    // while something like this loop runs.
    bool runUntil(const std::function<bool()>& done, int timeoutMs = 20000)
    {
        return testsupport::waitUntil(done, timeoutMs, [this] {
            const zup_utime limit{0, 20000};
            (void)zup_socket_wait_for_read(conmon_client_get_socket(client_), &limit);
            (void)conmon_client_process(client_);
        });
    }

    void send(const char* device, const uint8_t* body, uint16_t size)
    {
        ASSERT_EQ(conmon_client_send_control_message(client_, nullptr, nullptr, device, 0xFFFF,
                                                     CONMON_VENDOR_ID_CORVENTA, body, size, nullptr),
                  ZUP_ERR_SUCCESS);
    }

    uint16_t versions(const char* device)
    {
        uint8_t body[CONMON_MESSAGE_MAX_BODY_SIZE] = {};
        conmon_corventa_init_query_message(body, CONMON_CORVENTA_VERSIONS_QUERY, 0);
        // Reset before sending, because the wait below ends at the first nonzero value; a version
        // left from an earlier call would end it at once.
        seen_.upgrade_version = 0;
        send(device, body, 8);
        EXPECT_TRUE(runUntil([&] { return seen_.upgrade_version != 0; }));
        return seen_.upgrade_version;
    }

    // The size info links the steps: the init call sets it up, adding the source file updates it,
    // and its used count is finally the length to send. The order of the calls therefore matters.
    void upgradeV3(const char* device, const char* file)
    {
        uint8_t body[CONMON_MESSAGE_MAX_BODY_SIZE] = {};
        conmon_corventa_message_size_info info{};
        ASSERT_EQ(conmon_corventa_init_upgrade_control_v3(body, &info, 0), ZUP_ERR_SUCCESS);
        conmon_corventa_upgrade_file_info source{};
        source.protocol = CONMON_CORVENTA_UPGRADE_PROTOCOL_TFTP;
        source.port = kTftpPort;
        // The address is in network byte order here while the port is not converted. The plain
        // control in OlderDeviceGetsThePlainControl is given INADDR_LOOPBACK without htonl.
        source.address = htonl(INADDR_LOOPBACK);
        source.file_name = file;
        ASSERT_EQ(conmon_corventa_upgrade_control_set_source_file(body, &info, &source), ZUP_ERR_SUCCESS);
        // Both actions are requested, which is why a successful run reports "get file" first and
        // "write" after it.
        conmon_corventa_upgrade_control_message_set_actions(body, CONMON_CORVENTA_UPGRADE_ACTION_GET |
                                                                      CONMON_CORVENTA_UPGRADE_ACTION_WRITE);
        send(device, body, static_cast<uint16_t>(info.used));
    }

    // Looks at the latest state only. The test for an empty list has to come first, since back()
    // needs an element.
    bool finished()
    {
        return !seen_.states.empty() && (seen_.states.back() == "done" || seen_.states.back() == "fail");
    }

    // Members are destroyed in reverse order, so the directory outlasts the server that reads from
    // it.
    testsupport::TempDir dir_;
    std::unique_ptr<testsupport::BackgroundProcess> tftpd_;
    std::unique_ptr<testsupport::BackgroundProcess> service_;
    LogCapture capture_;
    zup_env* env_ = nullptr;
    conmon_client* client_ = nullptr;
    Seen seen_;
};

TEST_F(UpgradeEndToEnd, ExtendedControlFetchesTheFile)
{
    ASSERT_EQ(versions("dev1"), 0x0300);
    upgradeV3("dev1", "module.ovk");
    ASSERT_TRUE(runUntil([&] { return finished(); })) << capture_.text();
    // The whole sequence is compared, so "write" has to be reported exactly twice.
    EXPECT_EQ(seen_.states, (std::vector<std::string>{"get file", "write", "write", "done"}));
    EXPECT_EQ(seen_.total, 5000u);
}

TEST_F(UpgradeEndToEnd, OlderDeviceGetsThePlainControl)
{
    ASSERT_EQ(versions("old1"), 0x0200);
    uint8_t body[CONMON_MESSAGE_MAX_BODY_SIZE] = {};
    conmon_corventa_init_upgrade_control(body, 0, INADDR_LOOPBACK, kTftpPort, "module.ovk");
    send("old1", body, conmon_corventa_upgrade_control_get_size(body));
    ASSERT_TRUE(runUntil([&] { return finished(); })) << capture_.text();
    // Unlike the extended case, just the final state is compared, so the number of reports on the
    // way does not matter.
    EXPECT_EQ(seen_.states.back(), "done");
    EXPECT_EQ(seen_.total, 5000u);
}

TEST_F(UpgradeEndToEnd, MissingFileFails)
{
    upgradeV3("dev1", "missing.ovk");
    ASSERT_TRUE(runUntil([&] { return finished(); })) << capture_.text();
    // The transfer fails before anything can be written, so no "write" may appear between the two
    // states.
    EXPECT_EQ(seen_.states, (std::vector<std::string>{"get file", "fail"}));
}

} // namespace
