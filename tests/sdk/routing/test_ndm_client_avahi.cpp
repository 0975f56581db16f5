// End to end: the device-model client finds "dev1" by DNS-SD (a private avahi-daemon; the
// simulated routing service published with avahi-publish and listening on every address) and
// talks to the simulated control-and-monitoring service on 127.0.0.1:8900: READY, an opened device
// through DISCOVERING, QUERYING and STALE, an update to READY, an apply config to STALE; and a
// device whose capability reply does not come is reopened after 5 s of the SDK clock.
#include "AvahiBrowse.h"
#include "DeviceModelClientFixture.h"
#include "RoutingServiceHarness.h"
#include "ZupFakeClock.h"
#include "routing/devicemodel/ndm_client_private.h"
#include "routing/model/nrm_device.h"

#include <cstring>
#include <optional>

namespace {

using routingservicetest::RoutingService;

const char* const kRoutingDevice = "{\"name\": \"dev1\", \"flags\": 257, \"max_labels\": 4, \"max_tx_flows\": 2, "
                                   "\"tx_channels\": [{\"name\": \"t1\"}, {\"name\": \"t2\"}], "
                                   "\"rx_channels\": [{\"name\": \"r1\"}, {\"name\": \"r2\"}]}";

class DeviceModelAvahi : public DeviceModelClientTestOn<browsetest::BrowseAvahi> {
protected:
    void SetUp() override
    {
        DeviceModelClientTestOn::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        startService();
        routing_ = std::make_unique<RoutingService>(kRoutingDevice, std::vector<std::string>{"--udp", "0", "--any"});
        ASSERT_FALSE(routing_->where().empty());
        published_ = std::make_unique<testsupport::BackgroundProcess>(
            near_.withBus({"avahi-publish", "-s", "dev1", "_netaudio-arc._udp", routing_->where(), "crcp_vers=2.7.30",
                           "router_vers=3.0.0"}));
    }
    void TearDown() override
    {
        DeviceModelClientTestOn::TearDown();
        published_.reset();
        routing_.reset();
    }

    bool reached(ndm_client_device_state state, int timeoutMs = 30000)
    {
        return runUntil(
            [&] {
                routing_->drain();
                return !slotStates_.empty() && slotStates_.back() == state;
            },
            timeoutMs);
    }

    void openDev1()
    {
        ASSERT_EQ(ZUP_ERR_SUCCESS, ndm_client_open_device(client_, "dev1", &slot_));
        EXPECT_EQ(NDM_CLIENT_DEVICE_STATE_DISCOVERING, ndm_client_device_get_state(slot_));
        watch(slot_);
    }

    std::unique_ptr<RoutingService> routing_;
    std::unique_ptr<testsupport::BackgroundProcess> published_;
    ndm_client_device* slot_ = nullptr;
};

TEST_F(DeviceModelAvahi, ReadyOpenUpdateAndApplyConfigEndToEnd)
{
    makeReadyClient();
    EXPECT_TRUE(waitForService(std::regex("\"dir\": \"in\".*\"opcode\": 256"))) << serviceLog_;
    EXPECT_TRUE(waitForService(std::regex("\"opcode\": 768, .*\"channel_type\": 2, \"direction\": 1")));
    openDev1();
    ASSERT_TRUE(reached(NDM_CLIENT_DEVICE_STATE_STALE)) << capture_.text();
    EXPECT_EQ((std::vector<ndm_client_device_state>{NDM_CLIENT_DEVICE_STATE_QUERYING, NDM_CLIENT_DEVICE_STATE_STALE}),
              slotStates_);

    ASSERT_EQ(ZUP_ERR_SUCCESS, ndm_client_device_update(slot_));
    ASSERT_TRUE(reached(NDM_CLIENT_DEVICE_STATE_READY)) << capture_.text();
    ndm_device* model = ndm_client_device_get_model(slot_);
    const ncm_clock* clock = ncm_device_get_clock(ndm_device_get_components(model));
    EXPECT_EQ(NCM_CLOCK_SOURCE_BNC, clock->source);
    EXPECT_EQ(3, clock->subdomain);
    const ncm_formats* formats = ncm_device_get_formats(ndm_device_get_components(model));
    ASSERT_EQ(8u, formats->num_rates);
    EXPECT_EQ(352800u, formats->rates[7]);

    nrm_rxchannel* first = nrm_rx_channel_at_index(nrm_device_get_rx(ndm_device_get_routing(model)), 0);
    std::strcpy(first->subscribed_channel, "t1");
    std::strcpy(first->subscribed_device, "dev2");
    ncm_device_get_formats(ndm_device_get_components(model))->new_rate = 96000;
    routing_->clearLog();
    const size_t before = vendorBodies().size();
    ASSERT_EQ(ZUP_ERR_SUCCESS, ndm_client_device_apply_config(slot_, model, nullptr));
    ASSERT_TRUE(reached(NDM_CLIENT_DEVICE_STATE_STALE)) << capture_.text();
    EXPECT_EQ((std::vector<int>{0x3010, 0x3001, 0x2011, 0x2201, 0x1101, 0x1001}), routing_->requestOpcodes());
    const std::vector<std::string> bodies = vendorBodies(before + 2);
    ASSERT_EQ(before + 2, bodies.size());
    EXPECT_EQ("071f0021", bodies[before].substr(0, 8));
    EXPECT_EQ(codecBody("v.clocking_control('reflasher', 0, [('preferred', 0), ('source', 1), ('subdomain', 3)])"),
              bodies[before]);
    EXPECT_EQ(codecBody("v.srate_control_library('reflasher', 0, 96000)"), bodies[before + 1]);
}

// The routing service holds every request: the capability query has no reply when the SDK clock
// passes 5 s, the device is reopened and the slot is DISCOVERING again; the held reply, answered
// late, finds no request.
TEST_F(DeviceModelAvahi, SilentDeviceIsReopenedAfterFiveSecondsAndItsLateReplyMatchesNothing)
{
    std::optional<testsupport::ZupFakeClock> clock;
    clock.emplace();
    makeReadyClient();
    routing_->command("hold on");
    openDev1();
    ASSERT_TRUE(reached(NDM_CLIENT_DEVICE_STATE_QUERYING)) << capture_.text();
    nr_device* first = slot_->routing;
    for (int n = 0; n < 10; ++n)
        pass();
    EXPECT_EQ(NDM_CLIENT_DEVICE_STATE_QUERYING, ndm_client_device_get_state(slot_));
    clock->advanceMs(5000);
    ASSERT_TRUE(reached(NDM_CLIENT_DEVICE_STATE_DISCOVERING, 5000)) << capture_.text();
    EXPECT_NE(first, slot_->routing);
    EXPECT_EQ(nullptr, slot_->capabilities_timer);
    routing_->command("release");
    EXPECT_TRUE(runUntil([this] { return logged("Unhandled response"); })) << capture_.text();
    EXPECT_NE(NDM_CLIENT_DEVICE_STATE_STALE, ndm_client_device_get_state(slot_));
}

} // namespace
