// The device-model client against the simulated control-and-monitoring service: initialisation
// (READY after Connect, the registration for the status of other devices and the subscription to
// every device's status, ERROR when refused or when Connect is never answered),
// the state rules of the client level, and the control-and-monitoring half of a slot: the update's
// four vendor messages answered by status messages that fill the component model, and the
// clocking and sample-rate controls of an apply config.
#include "DeviceModelClientFixture.h"
#include "UdpPeer.h"
#include "ZupFakeClock.h"
#include "routing/devicemodel/ndm_client_private.h"

#include <arpa/inet.h>
#include <cstring>
#include <sys/socket.h>

namespace {

class DeviceModelClient : public DeviceModelClientTest {};

TEST_F(DeviceModelClient, InitialiseReportsReadyAfterConnectStatusRegistrationAndSubscription)
{
    startService();
    makeClient(2);
    EXPECT_EQ(NDM_CLIENT_STATE_ALLOCATED, ndm_client_get_state(client_));
    EXPECT_EQ(16u, conmon_client_request_limit(client_->conmon));
    EXPECT_EQ(28u, nr_devices_get_request_limit(client_->routing_devices));
    ASSERT_EQ(ZUP_ERR_SUCCESS, ndm_client_initialise(client_));
    EXPECT_EQ(NDM_CLIENT_STATE_INITIALISING, ndm_client_get_state(client_));
    ASSERT_TRUE(runUntil([this] { return !clientStates_.empty(); })) << capture_.text();
    EXPECT_EQ(std::vector<ndm_client_state>{NDM_CLIENT_STATE_READY}, clientStates_);
    EXPECT_TRUE(waitForService(std::regex("\"dir\": \"in\".*\"opcode\": 256"))) << serviceLog_; // Connect
    EXPECT_TRUE(waitForService(std::regex("\"opcode\": 768, .*\"channel_type\": 2, \"direction\": 1"))) << serviceLog_;
    // Subscribed to the status channel of every device (no name): the service delivers a device's
    // status, its answers to the client's controls included, to subscribers only.
    EXPECT_TRUE(waitForService(std::regex("\"dir\": \"in\".*\"opcode\": 784, .*\"name\": \"\", \"channel_type\": 2")))
        << serviceLog_;
    // Only an ALLOCATED client is initialised.
    EXPECT_EQ(ZUP_ERR_INVALIDSTATE, ndm_client_initialise(client_));
    EXPECT_EQ(NDM_CLIENT_STATE_READY, ndm_client_get_state(client_));
}

TEST_F(DeviceModelClient, RefusedConnectionIsReportedAsErrorAndTerminateAllowsAnotherTry)
{
    startService();
    command("refuse on");
    makeClient();
    ASSERT_EQ(ZUP_ERR_SUCCESS, ndm_client_initialise(client_));
    ASSERT_TRUE(runUntil([this] { return !clientStates_.empty(); })) << capture_.text();
    EXPECT_EQ(std::vector<ndm_client_state>{NDM_CLIENT_STATE_ERROR}, clientStates_);
    EXPECT_EQ(ZUP_ERR_INVALIDSTATE, ndm_client_get_last_error(client_));
    EXPECT_EQ(ZUP_ERR_INVALIDSTATE, ndm_client_initialise(client_));
    ndm_client_device* slot = nullptr;
    EXPECT_EQ(ZUP_ERR_INVALIDSTATE, ndm_client_open_device(client_, "dev1", &slot));
    ndm_client_terminate(client_);
    EXPECT_EQ(NDM_CLIENT_STATE_ALLOCATED, ndm_client_get_state(client_));
    EXPECT_EQ(1u, clientStates_.size()) << "terminate calls nobody";
    command("refuse off");
    ASSERT_EQ(ZUP_ERR_SUCCESS, ndm_client_initialise(client_));
    ASSERT_TRUE(runUntil([this] { return clientStates_.size() == 2; })) << capture_.text();
    EXPECT_EQ(NDM_CLIENT_STATE_READY, clientStates_.back()) << capture_.text();
}

// A Connect whose answer is lost is reported as ERROR with TIMEDOUT once the control-and-monitoring
// client's bound has passed on the SDK clock, and not before: the client never stays INITIALISING.
class DeviceModelClientOnClock : public DeviceModelClientTest {
protected:
    testsupport::ZupFakeClock clock_; // made before the env: its loop's timers run on it
};

TEST_F(DeviceModelClientOnClock, UnansweredConnectIsReportedAsTimedOut)
{
    startService();
    command("silent on");
    makeClient();
    ASSERT_EQ(ZUP_ERR_SUCCESS, ndm_client_initialise(client_));
    ASSERT_TRUE(waitForService(std::regex("\"dir\": \"in\".*\"opcode\": 256"))) << serviceLog_; // Connect
    clock_.advanceMs(CONMON_CLIENT_REQUEST_TIMEOUT_S * 1000 - 1);
    for (int n = 0; n < 10; ++n)
        pass();
    EXPECT_TRUE(clientStates_.empty());
    EXPECT_EQ(NDM_CLIENT_STATE_INITIALISING, ndm_client_get_state(client_));
    clock_.advanceMs(1);
    ASSERT_TRUE(runUntil([this] { return !clientStates_.empty(); })) << capture_.text();
    EXPECT_EQ(std::vector<ndm_client_state>{NDM_CLIENT_STATE_ERROR}, clientStates_);
    EXPECT_EQ(ZUP_ERR_TIMEDOUT, ndm_client_get_last_error(client_));
    // Terminated, the client can try again.
    ndm_client_terminate(client_);
    command("silent off");
    ASSERT_EQ(ZUP_ERR_SUCCESS, ndm_client_initialise(client_));
    ASSERT_TRUE(runUntil([this] { return clientStates_.size() == 2; })) << capture_.text();
    EXPECT_EQ(NDM_CLIENT_STATE_READY, clientStates_.back()) << capture_.text();
}

TEST_F(DeviceModelClient, TerminateOfAnAllocatedClientCallsNobody)
{
    makeClient();
    ndm_client_terminate(client_);
    ndm_client_terminate(nullptr);
    EXPECT_EQ(NDM_CLIENT_STATE_ALLOCATED, ndm_client_get_state(client_));
    EXPECT_TRUE(clientStates_.empty());
    EXPECT_STREQ("INITIALISING", ndm_client_state_to_string(NDM_CLIENT_STATE_INITIALISING));
    EXPECT_STREQ("CONFIGURING", ndm_client_device_state_to_string(NDM_CLIENT_DEVICE_STATE_CONFIGURING));
    EXPECT_STREQ("?", ndm_client_device_state_to_string(8));
}

TEST_F(DeviceModelClient, NeedsAnEventLoopAndAtLeastOneSlot)
{
    zup_env* bare = nullptr;
    ASSERT_EQ(ZUP_ERR_SUCCESS, zup_env_setup_local_no_log(&bare, nullptr));
    ndm_client* client = nullptr;
    EXPECT_EQ(ZUP_ERR_INVALIDPARAMETER, ndm_client_new(env_, 0, &client));
    EXPECT_EQ(nullptr, client);
    zup_env_release(bare);
}

// The routing transport's socket is served by the env's event loop from creation on, and leaves
// the loop with the client (a closed descriptor left in the loop would fail every later pass).
TEST_F(DeviceModelClient, RoutingSocketIsServedByTheEventLoopUntilDeleted)
{
    makeClient();
    const int fd = client_->routing_devices->inet_socket;
    ASSERT_GE(fd, 0);
    // The socket gets its port with its first request; the test gives it one at once.
    sockaddr_in bound{};
    bound.sin_family = AF_INET;
    bound.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(0, bind(fd, reinterpret_cast<const sockaddr*>(&bound), sizeof bound));
    socklen_t length = sizeof bound;
    ASSERT_EQ(0, getsockname(fd, reinterpret_cast<sockaddr*>(&bound), &length));
    testsupport::UdpPeer device;
    ASSERT_TRUE(device.ok());
    // A reply head (seqnum 0x4242, opcode 0x1000, status 0x0001) that no request waits for.
    const std::string reply("\x27\x1e\x00\x0a\x42\x42\x10\x00\x00\x01", 10);
    ASSERT_TRUE(device.sendTo("127.0.0.1", ntohs(bound.sin_port), reply));
    EXPECT_TRUE(runUntil([this] { return logged("Unhandled response seqnum=0x4242"); })) << capture_.text();
    ndm_client_delete(client_);
    client_ = nullptr;
    EXPECT_EQ(ZUP_ERR_NOTFOUND, zup_event_loop_socket_update(env_->loop, fd, ZUP_SOCKET_EVENT_READ, nullptr, nullptr,
                                                             ZUP_EVENT_LOOP_UPDATE_MUST_EXIST));
    EXPECT_EQ(ZUP_ERR_SUCCESS, zup_event_loop_process(env_->loop, &ZUP_UTIME_ZERO, nullptr));
}

// The control-and-monitoring half of a slot, on a slot brought to STALE with a model the way a
// capability reply leaves it (the routing half is not involved).
class DeviceModelSlotConmon : public DeviceModelClientTest {
protected:
    void SetUp() override
    {
        DeviceModelClientTest::SetUp();
        startService();
        makeReadyClient();
        slot_ = &client_->slots[0];
        std::strcpy(slot_->name, "dev1");
        nrm_device_config config{};
        config.num_interfaces = 1;
        nrm_struct_sizes sizes;
        ASSERT_EQ(ZUP_ERR_SUCCESS, ndm_device_new(&config, ndm_struct_sizes_init_defaults(&sizes), &slot_->model));
        slot_->state = NDM_CLIENT_DEVICE_STATE_STALE;
        watch(slot_);
    }

    void update()
    {
        ndm_client_device_set_state(slot_, NDM_CLIENT_DEVICE_STATE_UPDATING, ZUP_ERR_SUCCESS, false);
        ASSERT_EQ(ZUP_ERR_SUCCESS, ndm_client_device_send_conmon_update(slot_));
        ASSERT_EQ(4u, ndm_client_device_num_active_requests(slot_));
    }

    zup_error_t configure(const ncm_device* components)
    {
        ndm_client_device_set_state(slot_, NDM_CLIENT_DEVICE_STATE_CONFIGURING, ZUP_ERR_SUCCESS, false);
        return ndm_client_device_send_conmon_config(slot_, components, nullptr);
    }

    ncm_device* components() const { return ndm_device_get_components(slot_->model); }

    ndm_client_device* slot_ = nullptr;
};

TEST_F(DeviceModelSlotConmon, UpdateFillsClockAndFirstEightRatesThenReady)
{
    update();
    ASSERT_TRUE(runUntil([this] { return !slotStates_.empty(); })) << capture_.text();
    EXPECT_EQ(std::vector<ndm_client_device_state>{NDM_CLIENT_DEVICE_STATE_READY}, slotStates_);
    const ncm_clock* clock = ncm_device_get_clock(components());
    EXPECT_EQ(NCM_CLOCK_VALID_SOURCE | NCM_CLOCK_VALID_PREFERRED | NCM_CLOCK_VALID_SUBDOMAIN, clock->valid);
    EXPECT_EQ(NCM_CLOCK_SOURCE_BNC, clock->source);
    EXPECT_EQ(3, clock->subdomain);
    const ncm_formats* formats = ncm_device_get_formats(components());
    EXPECT_EQ(1u, formats->mode);
    EXPECT_EQ(48000u, formats->current_rate);
    ASSERT_EQ(8u, formats->num_rates);
    EXPECT_EQ(32000u, formats->rates[0]);
    EXPECT_EQ(352800u, formats->rates[7]);
    // Versions query, interface query, clocking control and sample-rate control without fields.
    const std::vector<std::string> bodies = vendorBodies(4);
    ASSERT_EQ(4u, bodies.size()) << serviceLog_;
    EXPECT_EQ(codecBody("v.Body(0x071F, v.VERSIONS_QUERY).bytes()"), bodies[0]);
    EXPECT_EQ(codecBody("v.clocking_control('reflasher', 0, [])"), bodies[2]);
    EXPECT_EQ(codecBody("v.srate_control_library('reflasher', 0)"), bodies[3]);
}

TEST_F(DeviceModelSlotConmon, ApplyConfigSendsTheCodecsControlsAndEndsStale)
{
    ncm_clock* clock = ncm_device_get_clock(components());
    *clock = ncm_clock{NCM_CLOCK_VALID_SOURCE | NCM_CLOCK_VALID_PREFERRED, NCM_CLOCK_SOURCE_AES, 1, 9};
    *ncm_device_get_formats(components()) = ncm_formats{1, 0, {}, 48000, 96000};
    ASSERT_EQ(ZUP_ERR_SUCCESS, configure(components()));
    ASSERT_TRUE(runUntil([this] { return !slotStates_.empty(); })) << capture_.text();
    EXPECT_EQ(std::vector<ndm_client_device_state>{NDM_CLIENT_DEVICE_STATE_STALE}, slotStates_);
    const std::vector<std::string> bodies = vendorBodies(2);
    ASSERT_EQ(2u, bodies.size()) << serviceLog_;
    EXPECT_EQ(80u, bodies[0].size()); // 40 bytes
    EXPECT_EQ("071f0021", bodies[0].substr(0, 8));
    EXPECT_EQ(codecBody("v.clocking_control('reflasher', 0, [('preferred', 1), ('source', 2)])"), bodies[0]);
    EXPECT_EQ(codecBody("v.srate_control_library('reflasher', 0, 96000)"), bodies[1]);
}

// The rate sent: the new one, else the current one, else none.
struct RateCase {
    const char* name;
    uint32_t current;
    uint32_t next;
    const char* codec;
};

void PrintTo(const RateCase& row, std::ostream* out)
{
    *out << row.name;
}

class SampleRateControl : public DeviceModelSlotConmon, public testing::WithParamInterface<RateCase> {};

TEST_P(SampleRateControl, CarriesTheRateToRun)
{
    *ncm_device_get_formats(components()) = ncm_formats{2, 0, {}, GetParam().current, GetParam().next};
    ASSERT_EQ(ZUP_ERR_SUCCESS, configure(components()));
    ASSERT_TRUE(runUntil([this] { return !slotStates_.empty(); })) << capture_.text();
    const std::vector<std::string> bodies = vendorBodies(2);
    ASSERT_EQ(2u, bodies.size()) << serviceLog_;
    EXPECT_EQ(codecBody(GetParam().codec), bodies[1]);
}

INSTANTIATE_TEST_SUITE_P(
    Rates, SampleRateControl,
    testing::Values(RateCase{"NewRate", 48000, 96000, "v.srate_control_library('reflasher', 0, 96000)"},
                    RateCase{"CurrentRate", 44100, 0, "v.srate_control_library('reflasher', 0, 44100)"},
                    RateCase{"NoRate", 0, 0, "v.srate_control_library('reflasher', 0)"}),
    [](const testing::TestParamInfo<RateCase>& row) { return std::string(row.param.name); });

TEST_F(DeviceModelSlotConmon, ClockSourceOutsideTheModelIsInvalidData)
{
    *ncm_device_get_clock(components()) = ncm_clock{NCM_CLOCK_VALID_SOURCE, 3, 0, 0};
    EXPECT_EQ(ZUP_ERR_INVALIDDATA, configure(components()));
    EXPECT_TRUE(vendorBodies().empty());
}

// After a rename the device may still report under its old name: the pending name matches too.
TEST_F(DeviceModelSlotConmon, StatusUnderThePendingNameStillReachesTheSlot)
{
    std::strcpy(slot_->name, "renamed");
    std::strcpy(slot_->pending_name, "DEV1");
    update(); // sent to the slot's name: the service knows no "renamed"
    ASSERT_TRUE(runUntil([this] { return vendorBodiesNow().size() == 4; }));
    ASSERT_EQ(ZUP_ERR_SUCCESS, ndm_client_device_invalidate(slot_));
    std::strcpy(slot_->name, "dev1");
    std::strcpy(slot_->pending_name, "renamed");
    update();
    std::strcpy(slot_->name, "renamed");
    std::strcpy(slot_->pending_name, "DEV1");
    ASSERT_TRUE(runUntil([this] { return !slotStates_.empty(); })) << capture_.text();
    EXPECT_EQ(NDM_CLIENT_DEVICE_STATE_READY, slotStates_.back());
}

// A status that is not awaited (the update was invalidated meanwhile) changes nothing.
TEST_F(DeviceModelSlotConmon, InvalidatedUpdateIgnoresTheLateStatuses)
{
    update();
    ASSERT_EQ(ZUP_ERR_SUCCESS, ndm_client_device_invalidate(slot_));
    EXPECT_EQ(NDM_CLIENT_DEVICE_STATE_STALE, ndm_client_device_get_state(slot_));
    EXPECT_EQ(0u, ndm_client_device_num_active_requests(slot_));
    ASSERT_TRUE(runUntil([this] { return logged("finised (no suitable clients)"); })) << capture_.text();
    for (int n = 0; n < 20; ++n)
        pass();
    EXPECT_TRUE(slotStates_.empty());
    EXPECT_EQ(0u, ncm_device_get_clock(components())->valid);
    EXPECT_EQ(ZUP_ERR_SUCCESS, ndm_client_device_invalidate(slot_)); // STALE stays
}

TEST_F(DeviceModelSlotConmon, InvalidateBeforeStaleIsInvalidParameter)
{
    slot_->state = NDM_CLIENT_DEVICE_STATE_QUERYING;
    EXPECT_EQ(ZUP_ERR_INVALIDPARAMETER, ndm_client_device_invalidate(slot_));
    slot_->state = NDM_CLIENT_DEVICE_STATE_ERROR;
    EXPECT_EQ(ZUP_ERR_SUCCESS, ndm_client_device_invalidate(slot_));
    EXPECT_EQ(NDM_CLIENT_DEVICE_STATE_STALE, ndm_client_device_get_state(slot_));
    EXPECT_TRUE(slotStates_.empty());
}

} // namespace
