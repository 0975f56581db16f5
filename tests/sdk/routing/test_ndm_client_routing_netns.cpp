// The device-model client's routing half against the simulated routing service on a free loopback
// port and the simulated control-and-monitoring service: the capability query builds the slot's
// model, an update reads the routing components and the clock and sample rate into it, routing
// errors end the slot in ERROR, and so does a device that stops answering (on the SDK clock).
#include "DeviceModelClientFixture.h"
#include "RoutingServiceHarness.h"
#include "ZupFakeClock.h"
#include "routing/devicemodel/ndm_client_private.h"
#include "routing/model/nrm_device.h"

#include <arpa/inet.h>
#include <cstring>

namespace {

using routingservicetest::RoutingService;

// The routing side of "dev1" (with the identity query, which carries the default name): two
// transmit and three receive channels, the first receiving "t1@dev2", labels 2 and 5 (eight at
// most), transmit flow 2 (two at most).
const char* const kRoutingDevice =
    "{\"name\": \"dev1\", \"default\": \"dev1-default\", \"flags\": 257, \"max_labels\": 8, \"max_tx_flows\": 2, "
    "\"tx_channels\": [{\"name\": \"t1\"}, {\"name\": \"t2\"}], "
    "\"rx_channels\": [{\"name\": \"r1\", \"sub_channel\": \"t1\", \"sub_device\": \"dev2\"}, {\"name\": \"r2\"}, "
    "{\"name\": \"r3\"}], "
    "\"labels\": [{\"id\": 2, \"channel\": 1, \"name\": \"front\"}, {\"id\": 5, \"channel\": 2, \"name\": \"back\"}], "
    "\"tx_flows\": [{\"id\": 2, \"channels\": [2, 0, 1]}]}";

class DeviceModelRouting : public DeviceModelClientTest {
protected:
    void SetUp() override
    {
        DeviceModelClientTest::SetUp();
        startService();
        routing_ = std::make_unique<RoutingService>(kRoutingDevice, std::vector<std::string>{"--udp", "0"});
        ASSERT_FALSE(routing_->where().empty());
        makeReadyClient();
    }

    // A slot DISCOVERING with a routing device at the service's address, as an open leaves it once
    // the name is resolved; the capability query starts.
    void openAndQuery()
    {
        slot_ = &client_->slots[0];
        watch(slot_);
        std::strcpy(slot_->name, "dev1");
        nr_device* device = nullptr;
        const uint32_t address = htonl(INADDR_LOOPBACK);
        const uint16_t port = routing_->port();
        ASSERT_EQ(ZUP_ERR_SUCCESS,
                  nr_device_open_addresses_ports(client_->routing_devices, 1, &address, &port, &device));
        ndm_client_device_attach(slot_, device);
        slot_->state = NDM_CLIENT_DEVICE_STATE_DISCOVERING;
        ndm_client_device_start_capability_query(slot_);
    }

    bool runRouting(const std::function<bool()>& done, int timeoutMs = 10000)
    {
        return runUntil(
            [&] {
                routing_->drain();
                return done();
            },
            timeoutMs);
    }

    bool reached(ndm_client_device_state state)
    {
        return runRouting([&] { return !slotStates_.empty() && slotStates_.back() == state; });
    }

    nrm_device* routingModel() const { return ndm_device_get_routing(ndm_client_device_get_model(slot_)); }

    std::unique_ptr<RoutingService> routing_;
    ndm_client_device* slot_ = nullptr;
};

TEST_F(DeviceModelRouting, CapabilityReplyBuildsTheModelAndEndsStale)
{
    openAndQuery();
    ASSERT_TRUE(reached(NDM_CLIENT_DEVICE_STATE_STALE)) << capture_.text();
    EXPECT_EQ((std::vector<ndm_client_device_state>{NDM_CLIENT_DEVICE_STATE_QUERYING, NDM_CLIENT_DEVICE_STATE_STALE}),
              slotStates_);
    EXPECT_EQ(nullptr, slot_->capabilities_timer);
    nrm_device* model = routingModel();
    ASSERT_NE(nullptr, model);
    EXPECT_EQ(2, nrm_tx_num_channels(nrm_device_get_tx(model)));
    EXPECT_EQ(8, nrm_tx_num_labels(nrm_device_get_tx(model)));
    EXPECT_EQ(3, nrm_rx_num_channels(nrm_device_get_rx(model)));
    EXPECT_STREQ("dev1", nrm_device_get_name(model));
    EXPECT_STREQ("dev1-default", nrm_device_get_default_name(model));
    zup_sockaddr address{};
    ASSERT_EQ(ZUP_ERR_SUCCESS, ndm_client_device_get_address(slot_, &address));
    EXPECT_EQ(routing_->port(), zup_sockaddr_port(&address));
    EXPECT_EQ(ZUP_ERR_INVALIDPARAMETER, ndm_client_device_get_address(slot_, nullptr));
}

TEST_F(DeviceModelRouting, UpdateReadsRoutingAndComponentsIntoTheModelThenReady)
{
    openAndQuery();
    ASSERT_TRUE(reached(NDM_CLIENT_DEVICE_STATE_STALE)) << capture_.text();
    ASSERT_EQ(ZUP_ERR_SUCCESS, ndm_client_device_update(slot_));
    EXPECT_EQ(NDM_CLIENT_DEVICE_STATE_UPDATING, ndm_client_device_get_state(slot_));
    EXPECT_EQ(ZUP_ERR_INVALIDSTATE, ndm_client_device_update(slot_));
    ASSERT_TRUE(reached(NDM_CLIENT_DEVICE_STATE_READY)) << capture_.text();
    nrm_rx* rx = nrm_device_get_rx(routingModel());
    EXPECT_STREQ("t1", nrm_rxchannel_get_subscribed_channel(nrm_rx_channel_at_index(rx, 0)));
    EXPECT_STREQ("dev2", nrm_rxchannel_get_subscribed_device(nrm_rx_channel_at_index(rx, 0)));
    EXPECT_STREQ("r2", nrm_rxchannel_get_name(nrm_rx_channel_at_index(rx, 1)));
    EXPECT_EQ(nullptr, nrm_rxchannel_get_subscribed_device(nrm_rx_channel_at_index(rx, 1)));
    // Labels keep their ids.
    nrm_tx* tx = nrm_device_get_tx(routingModel());
    EXPECT_STREQ("back", nrm_txlabel_get_name(nrm_tx_label_with_id(tx, 5)));
    EXPECT_EQ(2, nrm_txchannel_get_id(nrm_txlabel_get_channel(nrm_tx_label_with_id(tx, 5))));
    EXPECT_EQ(0, nrm_txlabel_is_active(nrm_tx_label_with_id(tx, 1)));
    // Flow 2 carries channel 2, nothing, channel 1; flow 1 is not in use.
    const nrm_txflow* flow = nrm_tx_flow_with_id(tx, 2);
    ASSERT_EQ(3, nrm_txflow_num_slots(flow));
    EXPECT_EQ(2, nrm_txchannel_get_id(nrm_txflow_channel_at_slot(flow, 0)));
    EXPECT_EQ(nullptr, nrm_txflow_channel_at_slot(flow, 1));
    EXPECT_EQ(1, nrm_txchannel_get_id(nrm_txflow_channel_at_slot(flow, 2)));
    EXPECT_EQ(0, nrm_txflow_is_active(nrm_tx_flow_with_id(tx, 1)));
    const ncm_device* components = ndm_device_get_components(ndm_client_device_get_model(slot_));
    EXPECT_EQ(NCM_CLOCK_SOURCE_BNC, ncm_device_get_clock(components)->source);
    EXPECT_EQ(8u, ncm_device_get_formats(components)->num_rates);
}

TEST_F(DeviceModelRouting, RoutingErrorDuringAnUpdateEndsInErrorAndInvalidateMakesItStale)
{
    openAndQuery();
    ASSERT_TRUE(reached(NDM_CLIENT_DEVICE_STATE_STALE)) << capture_.text();
    routing_->command("error 3000 0x0102"); // the receive channel query: invalid parameter
    ASSERT_EQ(ZUP_ERR_SUCCESS, ndm_client_device_update(slot_));
    ASSERT_TRUE(reached(NDM_CLIENT_DEVICE_STATE_ERROR)) << capture_.text();
    EXPECT_EQ(ZUP_ERR_INVALIDPARAMETER, ndm_client_device_get_last_error(slot_));
    EXPECT_EQ(0u, ndm_client_device_num_active_requests(slot_));
    zup_sockaddr address{};
    EXPECT_EQ(ZUP_ERR_INVALIDSTATE, ndm_client_device_get_address(slot_, &address));
    EXPECT_EQ(ZUP_ERR_SUCCESS, ndm_client_device_invalidate(slot_));
    EXPECT_EQ(NDM_CLIENT_DEVICE_STATE_STALE, ndm_client_device_get_state(slot_));
}

TEST_F(DeviceModelRouting, CloseFreesTheSlotForTheNextDevice)
{
    openAndQuery();
    ASSERT_TRUE(reached(NDM_CLIENT_DEVICE_STATE_STALE)) << capture_.text();
    ASSERT_EQ(ZUP_ERR_SUCCESS, ndm_client_device_close(slot_));
    EXPECT_EQ(NDM_CLIENT_DEVICE_STATE_NONE, ndm_client_device_get_state(slot_));
    EXPECT_EQ(nullptr, ndm_client_device_get_model(slot_));
    EXPECT_STREQ("", ndm_client_device_get_name(slot_));
    EXPECT_EQ(2u, slotStates_.size()) << "close calls nobody";
    slotStates_.clear();
    openAndQuery();
    EXPECT_TRUE(reached(NDM_CLIENT_DEVICE_STATE_STALE)) << capture_.text();
}

// The slot's own model, read by an update, changed and written back: by batches, receive
// performance, the name, then the clocking and sample-rate controls; the slot ends STALE under
// its new name and still answers to the old one.
TEST_F(DeviceModelRouting, ApplyConfigWritesTheModelAndEndsStaleUnderTheNewName)
{
    openAndQuery();
    ASSERT_TRUE(reached(NDM_CLIENT_DEVICE_STATE_STALE)) << capture_.text();
    ASSERT_EQ(ZUP_ERR_SUCCESS, ndm_client_device_update(slot_));
    ASSERT_TRUE(reached(NDM_CLIENT_DEVICE_STATE_READY)) << capture_.text();
    ndm_device* model = ndm_client_device_get_model(slot_);
    nrm_rxchannel* second = nrm_rx_channel_at_index(nrm_device_get_rx(routingModel()), 1);
    std::strcpy(second->subscribed_channel, "t2");
    std::strcpy(second->subscribed_device, "dev3");
    std::strcpy(routingModel()->name, "dev1b");
    ncm_clock* clock = ncm_device_get_clock(ndm_device_get_components(model));
    clock->source = NCM_CLOCK_SOURCE_AES;
    ncm_device_get_formats(ndm_device_get_components(model))->new_rate = 96000;
    routing_->clearLog();
    const size_t bodiesBefore = vendorBodies().size();
    const zup_utime pause{0, 1000};
    ASSERT_EQ(ZUP_ERR_SUCCESS, ndm_client_device_apply_config(slot_, model, &pause));
    EXPECT_EQ(NDM_CLIENT_DEVICE_STATE_CONFIGURING, ndm_client_device_get_state(slot_));
    ASSERT_TRUE(reached(NDM_CLIENT_DEVICE_STATE_STALE)) << capture_.text();
    EXPECT_EQ((std::vector<int>{0x3010, 0x3001, 0x2011, 0x2201, 0x1101, 0x1001}), routing_->requestOpcodes());
    const std::vector<std::string> bodies = vendorBodies(bodiesBefore + 2);
    ASSERT_EQ(bodiesBefore + 2, bodies.size());
    EXPECT_EQ(codecBody("v.clocking_control('reflasher', 0, [('preferred', 0), ('source', 2), ('subdomain', 3)])"),
              bodies[bodiesBefore]);
    EXPECT_EQ(codecBody("v.srate_control_library('reflasher', 0, 96000)"), bodies[bodiesBefore + 1]);
    EXPECT_STREQ("dev1b", ndm_client_device_get_name(slot_));
    EXPECT_STREQ("dev1", slot_->pending_name);
    EXPECT_TRUE(waitForService(std::regex("\"target\": \"dev1\""))) << "controls go to the name in force";
}

// No receive channels, labels or flows: no batch is sent (an empty one would be refused and end
// the apply config in ERROR).
TEST_F(DeviceModelRouting, ModelWithoutItemsSendsNoBatchAndEndsStale)
{
    openAndQuery();
    ASSERT_TRUE(reached(NDM_CLIENT_DEVICE_STATE_STALE)) << capture_.text();
    nrm_device_config config{};
    config.num_interfaces = 1;
    nrm_struct_sizes sizes;
    ndm_device* empty = nullptr;
    ASSERT_EQ(ZUP_ERR_SUCCESS, ndm_device_new(&config, ndm_struct_sizes_init_defaults(&sizes), &empty));
    std::strcpy(ndm_device_get_routing(empty)->name, "dev1");
    routing_->clearLog();
    slotStates_.clear();
    ASSERT_EQ(ZUP_ERR_SUCCESS, ndm_client_device_apply_config(slot_, empty, nullptr));
    EXPECT_TRUE(reached(NDM_CLIENT_DEVICE_STATE_STALE)) << capture_.text();
    ndm_device_delete(empty);
    EXPECT_EQ((std::vector<int>{0x1101, 0x1001}), routing_->requestOpcodes());
}

// A model the slot's item arrays cannot carry whole is refused before anything is sent, the slot
// unchanged.
struct TooLarge {
    const char* name;
    nrm_tx_counts tx;
    uint16_t rxChannels;
    uint16_t flowSlotsInUse; // slots of transmit flow 1
};

void PrintTo(const TooLarge& row, std::ostream* out)
{
    *out << row.name;
}

class ApplyConfigTooLarge : public DeviceModelRouting, public testing::WithParamInterface<TooLarge> {};

TEST_P(ApplyConfigTooLarge, IsNoBufsAndNeitherServiceHearsAnything)
{
    openAndQuery();
    ASSERT_TRUE(reached(NDM_CLIENT_DEVICE_STATE_STALE)) << capture_.text();
    nrm_device_config config{};
    config.num_interfaces = 1;
    config.tx = GetParam().tx;
    config.rx.channels = GetParam().rxChannels;
    nrm_struct_sizes sizes;
    ndm_device* large = nullptr;
    ASSERT_EQ(ZUP_ERR_SUCCESS, ndm_device_new(&config, ndm_struct_sizes_init_defaults(&sizes), &large));
    if (GetParam().flowSlotsInUse)
        nrm_tx_flow_with_id(nrm_device_get_tx(ndm_device_get_routing(large)), 1)->num_slots = GetParam().flowSlotsInUse;
    routing_->clearLog();
    const size_t bodiesBefore = vendorBodies().size();
    EXPECT_EQ(ZUP_ERR_NOBUFS, ndm_client_device_apply_config(slot_, large, nullptr));
    ndm_device_delete(large);
    EXPECT_EQ(NDM_CLIENT_DEVICE_STATE_STALE, ndm_client_device_get_state(slot_));
    for (int n = 0; n < 10; ++n)
        pass();
    EXPECT_TRUE(routing_->requestOpcodes().empty());
    EXPECT_EQ(bodiesBefore, vendorBodiesNow().size());
}

INSTANTIATE_TEST_SUITE_P(Models, ApplyConfigTooLarge,
                         testing::Values(TooLarge{"ReceiveChannels129", {}, 129, 0},
                                         TooLarge{"TransmitLabels129", {1, 129, 0, 0, 129}, 0, 0},
                                         TooLarge{"TransmitFlows65", {1, 0, 65, 1, 0}, 0, 0},
                                         TooLarge{"FlowOf17Slots", {1, 0, 1, 17, 0}, 0, 17}),
                         [](const testing::TestParamInfo<TooLarge>& row) { return std::string(row.param.name); });

TEST_F(DeviceModelRouting, ClockSourceOutsideTheModelEndsInErrorWithInvalidData)
{
    openAndQuery();
    ASSERT_TRUE(reached(NDM_CLIENT_DEVICE_STATE_STALE)) << capture_.text();
    ndm_device* model = ndm_client_device_get_model(slot_);
    *ncm_device_get_clock(ndm_device_get_components(model)) = ncm_clock{NCM_CLOCK_VALID_SOURCE, 3, 0, 0};
    EXPECT_EQ(ZUP_ERR_INVALIDDATA, ndm_client_device_apply_config(slot_, model, nullptr));
    EXPECT_EQ(NDM_CLIENT_DEVICE_STATE_ERROR, ndm_client_device_get_state(slot_));
    EXPECT_EQ(ZUP_ERR_INVALIDDATA, ndm_client_device_get_last_error(slot_));
    EXPECT_EQ(0u, ndm_client_device_num_active_requests(slot_));
    EXPECT_EQ(2u, slotStates_.size()) << "a failure returned by the call is not reported";
}

TEST_F(DeviceModelRouting, ApplyConfigNeedsBothModelsAndAReadSlot)
{
    nrm_device_config config{};
    nrm_struct_sizes sizes;
    ndm_device* whole = nullptr;
    ASSERT_EQ(ZUP_ERR_SUCCESS, ndm_device_new(&config, ndm_struct_sizes_init_defaults(&sizes), &whole));
    openAndQuery();
    EXPECT_EQ(ZUP_ERR_INVALIDPARAMETER, ndm_client_device_apply_config(slot_, nullptr, nullptr));
    EXPECT_EQ(ZUP_ERR_INVALIDSTATE, ndm_client_device_apply_config(slot_, whole, nullptr)); // QUERYING
    ASSERT_TRUE(reached(NDM_CLIENT_DEVICE_STATE_STALE)) << capture_.text();
    ndm_device* routingOnly = nullptr;
    ASSERT_EQ(ZUP_ERR_SUCCESS, ndm_device_new_passive(ndm_device_get_routing(whole), nullptr, &routingOnly));
    EXPECT_EQ(ZUP_ERR_INVALIDPARAMETER, ndm_client_device_apply_config(slot_, routingOnly, nullptr));
    ndm_device_delete(routingOnly);
    ndm_device_delete(whole);
}

// Every slot taken: the next open is refused before anything is opened.
TEST_F(DeviceModelRouting, OpenWithEverySlotTakenIsNoBufs)
{
    openAndQuery();
    ndm_client_device* another = nullptr;
    EXPECT_EQ(ZUP_ERR_NOBUFS, ndm_client_open_device(client_, "dev2", &another));
    EXPECT_EQ(nullptr, another);
    EXPECT_EQ(ZUP_ERR_INVALIDPARAMETER, ndm_client_open_device(client_, nullptr, &another));
}

// A slot may not close itself from its own callback.
TEST_F(DeviceModelRouting, CloseFromTheSlotsOwnCallbackIsRefused)
{
    static zup_error_t closed = ZUP_ERR_SUCCESS;
    closed = ZUP_ERR_SUCCESS;
    openAndQuery();
    ndm_client_device_set_state_changed_cb(slot_, [](ndm_client_device* s) { closed = ndm_client_device_close(s); });
    ASSERT_TRUE(runRouting([this] { return slot_->state == NDM_CLIENT_DEVICE_STATE_STALE; })) << capture_.text();
    EXPECT_EQ(ZUP_ERR_INVALIDSTATE, closed);
    EXPECT_NE(nullptr, ndm_client_device_get_model(slot_));
}

// A slot whose device stops answering waits no longer than a bound: the routing service silent,
// the device sending no status messages or the control-and-monitoring service answering nothing
// ends an update or an apply config in ERROR with TIMEDOUT, and the slot's callback hears of it.
struct SilentCase {
    const char* name;
    bool configure;      // the slot's own model written back instead of an update
    const char* routing; // a command to the routing service, or none
    const char* conmon;  // a command to the control-and-monitoring service, or none
};

void PrintTo(const SilentCase& row, std::ostream* out)
{
    *out << row.name;
}

class SilentDevice : public DeviceModelRouting, public testing::WithParamInterface<SilentCase> {
protected:
    testsupport::ZupFakeClock clock_; // made before the env: its loop's timers run on it
};

TEST_P(SilentDevice, EndsTheSlotInErrorWithTimedOut)
{
    const SilentCase& c = GetParam();
    openAndQuery();
    ASSERT_TRUE(reached(NDM_CLIENT_DEVICE_STATE_STALE)) << capture_.text();
    if (c.configure) {
        ASSERT_EQ(ZUP_ERR_SUCCESS, ndm_client_device_update(slot_));
        ASSERT_TRUE(reached(NDM_CLIENT_DEVICE_STATE_READY)) << capture_.text();
    }
    if (c.routing)
        routing_->command(c.routing);
    if (c.conmon)
        command(c.conmon);
    slotStates_.clear();
    if (c.configure)
        ASSERT_EQ(ZUP_ERR_SUCCESS, ndm_client_device_apply_config(slot_, ndm_client_device_get_model(slot_), nullptr));
    else
        ASSERT_EQ(ZUP_ERR_SUCCESS, ndm_client_device_update(slot_));
    for (int n = 0; n < 10; ++n)
        pass();
    EXPECT_TRUE(slotStates_.empty()) << "the SDK clock stands still";
    for (int second = 0; second < 60 && slotStates_.empty(); ++second) {
        clock_.advanceMs(1000);
        for (int n = 0; n < 3; ++n)
            pass();
    }
    ASSERT_EQ(std::vector<ndm_client_device_state>{NDM_CLIENT_DEVICE_STATE_ERROR}, slotStates_) << capture_.text();
    EXPECT_EQ(ZUP_ERR_TIMEDOUT, ndm_client_device_get_last_error(slot_));
    EXPECT_EQ(0u, ndm_client_device_num_active_requests(slot_));
    EXPECT_EQ(ZUP_ERR_SUCCESS, ndm_client_device_invalidate(slot_));
}

INSTANTIATE_TEST_SUITE_P(
    Silences, SilentDevice,
    testing::Values(SilentCase{"UpdateWithTheRoutingServiceSilent", false, "silence on", nullptr},
                    SilentCase{"UpdateWithoutStatusMessages", false, nullptr, "quiet dev1 on"},
                    SilentCase{"ApplyConfigWithTheRoutingServiceSilent", true, "silence on", nullptr},
                    SilentCase{"ApplyConfigWithTheConmonServiceSilent", true, nullptr, "silent on"}),
    [](const testing::TestParamInfo<SilentCase>& row) { return std::string(row.param.name); });

} // namespace
