// The conmon manager client against the simulated service (tests/peers/cmm/cmm_service.py) on a
// port of its own: registration, pushed records, SET_CONFIG answered in every way, keepalives and
// the silence rule on the settable SDK clock, a stopped service, and damaged records.
#include "LogCapture.h"
#include "CmmServicePeer.h"
#include "ZupFakeClock.h"
#include "cmm/cmm_client.h"

#include <gtest/gtest.h>

#include <cstring>
#include <unistd.h>

namespace {

using cmmpeer::field;

struct Report {
    uint32_t changes;
    int error;
    int connection;
};

class CmmClientService : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(service_.ready());
        ASSERT_EQ(zup_env_setup_local(&env_, capture_.log(), nullptr), 0);
        makeClient(env_);
    }

    void makeClient(zup_env* env)
    {
        client_ = cmm_client_new(env);
        ASSERT_NE(client_, nullptr);
        cmm_client_set_context(client_, this);
        cmm_client_set_event_cb(client_, &CmmClientService::onEvent);
        ASSERT_EQ(cmm_client_set_server_port(client_, service_.port()), 0);
        ASSERT_EQ(cmm_client_init(client_, "cmm_test"), 0);
        zup_sockaddr local;
        ASSERT_EQ(zup_socket_get_name(cmm_client_get_socket(client_), &local), 0);
        clientPort_ = zup_sockaddr_port(&local);
    }

    // Loop-less: an environment without event loop.
    void useLoopLess()
    {
        cmm_client_terminate(client_);
        cmm_client_delete(client_);
        loopless_ = zup_env{capture_.log(), nullptr, 1, ZUP_ENV_FLAG_LOCAL};
        loopMode_ = false;
        makeClient(&loopless_);
    }

    void TearDown() override
    {
        cmm_client_terminate(client_);
        cmm_client_delete(client_);
        if (env_)
            zup_env_release(env_);
    }

    zup_error_t pump()
    {
        if (loopMode_)
            return zup_event_loop_process(env_->loop, &ZUP_UTIME_ZERO, nullptr);
        return cmm_client_process(client_, &next_);
    }

    // Waits until the service has sent its next datagram, then lets the client read it.
    void pumpAfterSend()
    {
        ASSERT_FALSE(service_.next({"\"event\": \"send\""}).empty());
        ASSERT_EQ(pump(), 0);
    }

    void connect()
    {
        ASSERT_EQ(cmm_client_connect(client_), 0);
        pumpAfterSend();
        ASSERT_EQ(cmm_client_get_connection_state(client_), CMM_CLIENT_CONNECTION_STATE_CONNECTED);
        reports_.clear();
    }

    // Advances the SDK clock second by second, answering what the client sends.
    void runSeconds(int seconds)
    {
        for (int i = 0; i < seconds; ++i) {
            clock_.advanceMs(1000);
            (void)pump();
        }
    }

    void useFirstOption(uint16_t valid = CMM_SYSTEM_CONFIG_VALID_CONFIG)
    {
        ASSERT_TRUE(service_.command(
            R"(options [{"name": "veth-a", "mac": "02:00:5e:00:00:0a"}, {"name": "veth-b", "mac": "02:00:5e:00:00:0b"}])"));
        ASSERT_TRUE(service_.command("push options"));
        pumpAfterSend();
        EXPECT_TRUE(!reports_.empty() && reports_.back().changes == CMM_CLIENT_CHANGE_OPTIONS);
        cmm_config* config = cmm_client_get_temp_config(client_);
        cmm_config_reset(config);
        const cmm_options* options = cmm_client_get_system_options(client_);
        ASSERT_NE(options, nullptr);
        ASSERT_EQ(cmm_config_add_interface(config, options, options->interfaces[0].mac_address), 0);
        system_ = cmm_system_config{valid, config, 0};
        reports_.clear();
    }

    static void onEvent(cmm_client* client, const cmm_client_event_info_t* info)
    {
        auto* self = static_cast<CmmClientService*>(cmm_client_get_context(client));
        self->reports_.push_back({info->changes, info->error, cmm_client_get_connection_state(client)});
    }

    testsupport::ZupFakeClock clock_;
    LogCapture capture_;
    cmmpeer::CmmServicePeer service_;
    zup_env* env_ = nullptr;
    zup_env loopless_{};
    bool loopMode_ = true;
    cmm_client* client_ = nullptr;
    uint16_t clientPort_ = 0;
    zup_utime next_{};
    cmm_system_config system_{};
    std::vector<Report> reports_;
};

TEST_F(CmmClientService, ConnectRegistersTheProcessAndStoresTheInformation)
{
    ASSERT_TRUE(service_.command(R"(info {"major": 4, "minor": 1, "bugfix": 77, "max": 2})"));
    ASSERT_EQ(cmm_client_connect(client_), 0);
    ASSERT_EQ(reports_.size(), 1u) << "connecting is reported before connect returns";
    EXPECT_EQ(reports_[0].changes, CMM_CLIENT_CHANGE_CONNECTION_STATE);
    EXPECT_EQ(reports_[0].connection, CMM_CLIENT_CONNECTION_STATE_CONNECTING);
    EXPECT_EQ(cmm_client_connect(client_), ZUP_ERR_INVALIDSTATE);
    const std::string request = service_.next({"\"recv\"", "\"opcode\": 1,"});
    EXPECT_EQ(field(request, "version"), 0x1001);
    EXPECT_EQ(field(request, "process_id"), clientPort_) << "the head carries the client's source port";
    EXPECT_NE(request.find(R"("device_id": "0000000000000000")"), std::string::npos);
    EXPECT_NE(request.find(R"("record": {"locking": 0, "name": "cmm_test", "pid": )" + std::to_string(getpid()) + "}"),
              std::string::npos)
        << request;
    pumpAfterSend();
    ASSERT_EQ(reports_.size(), 2u) << "the second delivery of the Connect response changes nothing";
    EXPECT_EQ(reports_[1].changes, CMM_CLIENT_CHANGE_REQUEST_COMPLETED | CMM_CLIENT_CHANGE_CONNECTION_STATE);
    EXPECT_EQ(reports_[1].error, 0);
    EXPECT_EQ(reports_[1].connection, CMM_CLIENT_CONNECTION_STATE_CONNECTED);
    const cmm_info* info = cmm_client_get_system_info(client_);
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(info->version.major, 4);
    EXPECT_EQ(info->version.bugfix, 77);
    EXPECT_EQ(cmm_info_max_orvik_networks(info), 2);
    EXPECT_FALSE(cmm_client_has_active_request(client_));
}

TEST_F(CmmClientService, PushedOptionsAndStateAndTheLockHeldByThisProcess)
{
    connect();
    useFirstOption();
    ASSERT_TRUE(service_.command("push options"));
    pumpAfterSend();
    EXPECT_TRUE(reports_.empty()) << "the same options again report nothing";
    ASSERT_TRUE(service_.command(R"(state {"processes": [{"name": "other", "pid": 1, "locking": 0}, )"
                                 R"({"name": "cmm_test", "pid": )" +
                                 std::to_string(getpid()) + R"(, "locking": 1}]})"));
    ASSERT_TRUE(service_.command("push state"));
    pumpAfterSend();
    ASSERT_EQ(reports_.size(), 1u);
    EXPECT_EQ(reports_[0].changes, CMM_CLIENT_CHANGE_STATE | CMM_CLIENT_CHANGE_LOCKING);
    EXPECT_EQ(cmm_process_is_locking_configuration(cmm_client_get_process(client_)), 1u);
    const cmm_state* state = cmm_client_get_system_state(client_);
    ASSERT_NE(state, nullptr);
    EXPECT_EQ(cmm_state_num_processes(state), 2);
    EXPECT_STREQ(cmm_state_get_orvik_device_name(state), "stagebox");
    // Another process takes the lock.
    ASSERT_TRUE(service_.command(R"(state {"processes": [{"name": "other", "pid": 1, "locking": 1}, )"
                                 R"({"name": "cmm_test", "pid": )" +
                                 std::to_string(getpid()) + R"(, "locking": 0}]})"));
    ASSERT_TRUE(service_.command("push state"));
    pumpAfterSend();
    ASSERT_EQ(reports_.size(), 2u);
    EXPECT_EQ(reports_[1].changes, CMM_CLIENT_CHANGE_STATE | CMM_CLIENT_CHANGE_LOCKING);
    EXPECT_EQ(cmm_process_is_locking_configuration(cmm_client_get_process(client_)), 0u);
}

TEST_F(CmmClientService, SetConfigAnsweredAtOnceAndASecondRequestMeanwhileSendsNothing)
{
    connect();
    useFirstOption(CMM_SYSTEM_CONFIG_VALID_CONFIG | CMM_SYSTEM_CONFIG_VALID_LOCK);
    system_.lock = 1;
    ASSERT_TRUE(service_.command(R"(state {"processes": "clients"})"));
    ASSERT_EQ(cmm_client_set_system_config(client_, &system_), 0);
    EXPECT_EQ(cmm_client_set_system_config(client_, &system_), ZUP_ERR_INVALIDSTATE);
    EXPECT_EQ(cmm_client_connect(client_), ZUP_ERR_INVALIDSTATE);
    const std::string request = service_.next({"\"recv\"", "\"opcode\": 272,"});
    EXPECT_NE(request.find(R"("config": [{"mac": "02:00:5e:00:00:0a", "name": "veth-a"}], "lock": 1, "valid": 3)"),
              std::string::npos)
        << request;
    pumpAfterSend();
    EXPECT_TRUE(service_.none({"\"recv\"", "\"opcode\": 272,"})) << "the refused request was never sent";
    ASSERT_EQ(reports_.size(), 1u);
    EXPECT_EQ(reports_[0].changes,
              CMM_CLIENT_CHANGE_REQUEST_COMPLETED | CMM_CLIENT_CHANGE_STATE | CMM_CLIENT_CHANGE_LOCKING);
    EXPECT_EQ(reports_[0].error, 0);
    const cmm_state* state = cmm_client_get_system_state(client_);
    ASSERT_NE(state, nullptr);
    EXPECT_EQ(cmm_state_get_system_status(state), CMM_SYSTEM_STATUS_READY);
    EXPECT_TRUE(cmm_config_equals(cmm_state_get_current_config(state), system_.config));
    EXPECT_EQ(cmm_process_is_locking_configuration(cmm_client_get_process(client_)), 1u);
}

struct Refusal {
    uint16_t status;
    zup_error_t error;
};

void PrintTo(const Refusal& row, std::ostream* out)
{
    *out << "status " << row.status;
}

class CmmClientRefusal : public CmmClientService, public testing::WithParamInterface<Refusal> {};

// A refused SET_CONFIG is never reported as a success, in either build.
TEST_P(CmmClientRefusal, EndsTheRequestWithTheStatusError)
{
    connect();
    useFirstOption();
    char command[32];
    std::snprintf(command, sizeof command, "setconfig refuse 0x%04x", GetParam().status);
    ASSERT_TRUE(service_.command(command));
    ASSERT_EQ(cmm_client_set_system_config(client_, &system_), 0);
    pumpAfterSend();
    ASSERT_EQ(reports_.size(), 1u);
    EXPECT_EQ(reports_[0].changes & CMM_CLIENT_CHANGE_REQUEST_COMPLETED, CMM_CLIENT_CHANGE_REQUEST_COMPLETED);
    EXPECT_EQ(reports_[0].error, GetParam().error);
    EXPECT_NE(capture_.text().find("SET_CONFIG response status="), std::string::npos);
    EXPECT_NE(cmm_client_get_system_state(client_), nullptr) << "the state the refusal carries is kept";
}

INSTANTIATE_TEST_SUITE_P(Statuses, CmmClientRefusal,
                         testing::Values(Refusal{0x0100, ZUP_ERR_INVALIDDATA}, Refusal{0x0101, ZUP_ERR_INVALIDDATA},
                                         Refusal{0x0102, ZUP_ERR_INVALIDSTATE}, Refusal{0x0103, ZUP_ERR_SYSTEM},
                                         Refusal{0x0082, ZUP_ERR_NOBUFS}));

TEST_F(CmmClientService, SetConfigMadeLaterIsChangingFirst)
{
    connect();
    useFirstOption();
    ASSERT_TRUE(service_.command("setconfig later"));
    ASSERT_EQ(cmm_client_set_system_config(client_, &system_), 0);
    pumpAfterSend();
    ASSERT_EQ(reports_.size(), 1u);
    EXPECT_EQ(reports_[0].changes, CMM_CLIENT_CHANGE_REQUEST_COMPLETED | CMM_CLIENT_CHANGE_STATE);
    const cmm_state* state = cmm_client_get_system_state(client_);
    ASSERT_NE(state, nullptr);
    EXPECT_EQ(cmm_state_get_system_status(state), CMM_SYSTEM_STATUS_CHANGING);
    EXPECT_TRUE(cmm_config_equals(cmm_state_get_pending_config(state), system_.config));
    ASSERT_TRUE(service_.command("apply"));
    pumpAfterSend();
    ASSERT_EQ(reports_.size(), 2u);
    EXPECT_EQ(reports_[1].changes, CMM_CLIENT_CHANGE_STATE);
    EXPECT_EQ(cmm_state_get_pending_config(state), nullptr);
    EXPECT_TRUE(cmm_config_equals(cmm_state_get_current_config(state), system_.config));
}

TEST_F(CmmClientService, SetConfigNeverAnsweredStaysInFlightUntilCancelled)
{
    connect();
    useFirstOption();
    ASSERT_TRUE(service_.command("setconfig never"));
    ASSERT_EQ(cmm_client_set_system_config(client_, &system_), 0);
    ASSERT_FALSE(service_.next({"\"recv\"", "\"opcode\": 272,"}).empty());
    EXPECT_TRUE(cmm_client_has_active_request(client_));
    EXPECT_EQ(cmm_client_cancel_active_request(client_), 0);
    EXPECT_EQ(cmm_client_cancel_active_request(client_), ZUP_ERR_INVALIDSTATE);
    ASSERT_EQ(cmm_client_set_system_config(client_, &system_), 0);
}

TEST_F(CmmClientService, HeldReplyArrivesOnRelease)
{
    ASSERT_TRUE(service_.command("hold on"));
    ASSERT_EQ(cmm_client_connect(client_), 0);
    ASSERT_FALSE(service_.next({"\"recv\"", "\"opcode\": 1,"}).empty());
    EXPECT_TRUE(service_.none({"\"send\""}));
    ASSERT_EQ(pump(), 0);
    EXPECT_EQ(cmm_client_get_connection_state(client_), CMM_CLIENT_CONNECTION_STATE_CONNECTING);
    EXPECT_TRUE(cmm_client_has_active_request(client_));
    ASSERT_TRUE(service_.command("release"));
    pumpAfterSend();
    EXPECT_EQ(cmm_client_get_connection_state(client_), CMM_CLIENT_CONNECTION_STATE_CONNECTED);
}

TEST_F(CmmClientService, RefusedConnectReportsStateZeroWithoutError)
{
    ASSERT_TRUE(service_.command("connect refuse 0x0082"));
    ASSERT_EQ(cmm_client_connect(client_), 0);
    pumpAfterSend();
    ASSERT_EQ(reports_.size(), 2u);
    EXPECT_EQ(reports_[1].changes, CMM_CLIENT_CHANGE_REQUEST_COMPLETED | CMM_CLIENT_CHANGE_CONNECTION_STATE);
    EXPECT_EQ(reports_[1].connection, CMM_CLIENT_CONNECTION_STATE_DISCONNECTED);
    EXPECT_EQ(reports_[1].error, 0);
    EXPECT_EQ(cmm_client_get_system_info(client_), nullptr);
    ASSERT_TRUE(service_.command("connect accept"));
    ASSERT_EQ(cmm_client_connect(client_), 0) << "the owner connects again";
}

TEST_F(CmmClientService, KeepalivesEveryTenSecondsAndSilenceEndsTheConnectionAt31)
{
    connect();
    useFirstOption();
    runSeconds(10);
    EXPECT_FALSE(service_.next({"\"recv\"", "\"opcode\": 0,"}).empty());
    pumpAfterSend();
    ASSERT_TRUE(service_.command("silent on"));
    runSeconds(30);
    EXPECT_TRUE(reports_.empty()) << "heard at 10 s: still alive at 40 s";
    runSeconds(2);
    ASSERT_EQ(reports_.size(), 1u);
    EXPECT_EQ(reports_[0].changes, CMM_CLIENT_CHANGE_CONNECTION_STATE | CMM_CLIENT_CHANGE_OPTIONS);
    EXPECT_EQ(reports_[0].error, ZUP_ERR_TIMEDOUT);
    EXPECT_EQ(cmm_client_get_system_info(client_), nullptr);
    EXPECT_EQ(cmm_client_get_system_options(client_), nullptr);
    EXPECT_EQ(cmm_client_get_connection_state(client_), 0);
}

TEST_F(CmmClientService, SilenceWhileSleepingKeepsTheConnection)
{
    connect();
    ASSERT_TRUE(service_.command("silent on"));
    ASSERT_EQ(cmm_client_set_sleeping(client_, 1), 0);
    runSeconds(100);
    EXPECT_TRUE(reports_.empty());
    EXPECT_EQ(cmm_client_get_connection_state(client_), CMM_CLIENT_CONNECTION_STATE_CONNECTED);
    ASSERT_EQ(cmm_client_set_sleeping(client_, 0), 0);
    runSeconds(32);
    ASSERT_EQ(reports_.size(), 1u);
    EXPECT_EQ(reports_[0].error, ZUP_ERR_TIMEDOUT);
}

TEST_F(CmmClientService, StoppedServiceEndsTheConnection)
{
    connect();
    ASSERT_TRUE(service_.process().write("stop\n"));
    ASSERT_FALSE(service_.next({"\"stopped\""}).empty());
    for (int second = 0; second < 32 && reports_.empty(); ++second)
        runSeconds(1);
    ASSERT_EQ(reports_.size(), 1u);
    EXPECT_TRUE(reports_[0].error == ZUP_ERR_CONNRESET || reports_[0].error == ZUP_ERR_TIMEDOUT) << reports_[0].error;
    EXPECT_EQ(cmm_client_get_connection_state(client_), 0);
}

TEST_F(CmmClientService, LoopLessNextActionIsTheEarlierOfKeepaliveAndSilence)
{
    useLoopLess();
    connect();
    zup_utime next{};
    ASSERT_EQ(cmm_client_get_next_action_time(client_, &next), 0);
    EXPECT_EQ(next.tv_sec, 1010) << "the keepalive, 10 s after Connect went out";
    runSeconds(11);
    EXPECT_FALSE(service_.next({"\"recv\"", "\"opcode\": 0,"}).empty());
    ASSERT_TRUE(service_.command("silent on"));
    ASSERT_EQ(cmm_client_process(client_, &next), 0);
    EXPECT_EQ(next.tv_sec, 1021) << "the keepalive answered at 1011 s: the next one";
    runSeconds(30);
    clock_.advanceMs(500);
    ASSERT_EQ(cmm_client_process(client_, &next), 0);
    ASSERT_EQ(cmm_client_get_next_action_time(client_, &next), 0);
    EXPECT_EQ(next.tv_sec, 1042) << "the silence deadline comes before the keepalive at 1051 s";
    EXPECT_TRUE(reports_.empty());
    clock_.advanceMs(1000);
    ASSERT_EQ(cmm_client_process(client_, &next), 0);
    ASSERT_EQ(reports_.size(), 1u);
    EXPECT_EQ(reports_[0].error, ZUP_ERR_TIMEDOUT);
}

TEST_F(CmmClientService, DisconnectSendsDisconnectAndClearsTheRecords)
{
    EXPECT_EQ(cmm_client_disconnect(client_), 0);
    EXPECT_TRUE(service_.none({"\"recv\""})) << "nothing sent when never connected";
    connect();
    ASSERT_EQ(cmm_client_disconnect(client_), 0);
    EXPECT_FALSE(service_.next({"\"recv\"", "\"opcode\": 2,"}).empty());
    ASSERT_EQ(reports_.size(), 1u);
    EXPECT_EQ(reports_[0].changes, CMM_CLIENT_CHANGE_CONNECTION_STATE);
    EXPECT_EQ(cmm_client_get_system_info(client_), nullptr);
    pumpAfterSend();
    EXPECT_EQ(reports_.size(), 1u) << "the Disconnect response is not read";
}

class CmmClientDamage : public CmmClientService, public testing::WithParamInterface<const char*> {};

// A damaged record is logged and never stored; with no change, nothing is reported.
TEST_P(CmmClientDamage, DamagedStateIsNotStored)
{
    connect();
    ASSERT_TRUE(service_.command("push state"));
    pumpAfterSend();
    const cmm_state before = *cmm_client_get_system_state(client_);
    reports_.clear();
    ASSERT_TRUE(service_.command(std::string("state {\"device\": \"renamed\"}")));
    ASSERT_TRUE(service_.command(std::string("malformed ") + GetParam()));
    ASSERT_TRUE(service_.command("push state"));
    pumpAfterSend();
    EXPECT_TRUE(reports_.empty());
    EXPECT_EQ(std::memcmp(cmm_client_get_system_state(client_), &before, sizeof before), 0);
    ASSERT_TRUE(service_.command("push state"));
    pumpAfterSend();
    ASSERT_EQ(reports_.size(), 1u) << "the next sound state is taken";
    EXPECT_STREQ(cmm_state_get_orvik_device_name(cmm_client_get_system_state(client_)), "renamed");
}

INSTANTIATE_TEST_SUITE_P(Kinds, CmmClientDamage, testing::Values("size", "short", "slots", "count", "string", "odd"));

} // namespace
