// Transmit flows against the simulated routing service: reading the table page by page, handles,
// configurations and their commit, deletion, and a flow wider than the device's slots.
#include "routing/src/nr_device_flows.h"
#include "routing/src/nr_txchannel.h"
#include "routing/src/nr_txflow.h"
#include "routing/src/nr_util.h"

#include "RoutingServiceHarness.h"

#include <arpa/inet.h>

using namespace routingservicetest;

namespace {

// Builds the JSON array for tx_flows. Flow ids run from 1 to count, and each flow lists channels 1
// to channelsPerFlow in slot order, so slot n carries channel n + 1. Only flow 1 takes firstFlags:
// flowsJson(1, 2, 0x01) gives one flow with id 1, flags 1 and channels [1, 2].
std::string flowsJson(int count, int channelsPerFlow, int firstFlags = 0)
{
    std::string flows;
    for (int i = 1; i <= count; ++i) {
        std::string channels;
        for (int c = 1; c <= channelsPerFlow; ++c)
            channels += std::string(c > 1 ? ", " : "") + std::to_string(c);
        flows += std::string(i > 1 ? ", " : "") + "{\"id\": " + std::to_string(i) +
                 ", \"flags\": " + std::to_string(i == 1 ? firstFlags : 0) + ", \"channels\": [" + channels +
                 "], \"name\": \"flow" + std::to_string(i) + "\", \"fpp\": 16, \"latency\": 1000000}";
    }
    return "[" + flows + "]";
}

// Fixture for flow tests on one simulated device. A test calls start before anything else, then
// works through device_, and handles taken with flowWithId are kept in held_.
class TxFlows : public FlowClient {
protected:
    // Describes a device with eight channels, c1 to c8, 16 transmit slots and two interfaces. The
    // flows text is pasted in as it is, so it has to be a JSON array, "[]" for none. A failing
    // ASSERT leaves this function but not the test that called it.
    void start(const std::string& flows, const std::vector<std::string>& extra = {})
    {
        std::string channels;
        for (int i = 1; i <= 8; ++i)
            channels += std::string(i > 1 ? ", " : "") + "{\"name\": \"c" + std::to_string(i) + "\"}";
        const std::string json = "{\"name\": \"flows\", \"flags\": 256, \"tx_slots\": 16, \"max_tx_flows\": 64, "
                                 "\"interfaces\": 2, \"tx_channels\": [" +
                                 channels + "], \"tx_flows\": " + flows + "}";
        startService(json, extra);
        ASSERT_EQ(0u, queryCapabilities());
        // Channels are read before a test reads flows, because the tests compare a flow's slots
        // with the pointers nr_device_get_txchannel_by_id returns.
        ASSERT_EQ(0u, update(NR_DEVICE_COMPONENT_TXCHANNELS));
        // Drops the traces of the set-up, so that the exact request lists compared later hold just
        // what the test itself caused.
        completions_.clear();
        service->clearLog();
    }
    // Looks a flow up by id and notes the handle in held_, so held_.back() is the latest handle
    // until the next call. EXPECT does not return on failure, so a failed lookup still adds an
    // entry.
    nr_handle* flowWithId(uint16_t id)
    {
        nr_handle* handle = nullptr;
        EXPECT_EQ(ZUP_ERR_SUCCESS, nr_device_txflow_with_id(device_, id, &handle));
        held_.push_back(handle);
        return handle;
    }
};

} // namespace

TEST_F(TxFlows, TwelveFlowsPagedFourAReplyGrowTheTableAndReadBackThroughHandles)
{
    start(flowsJson(12, 4), {"--page", "4"});
    EXPECT_EQ(0u, update(NR_DEVICE_COMPONENT_TXFLOWS));
    // Twelve flows at four a reply take three requests. Each begins one past the last id received,
    // 1, 5 and 9, and an end of 0 leaves the range open.
    EXPECT_EQ((std::vector<std::string>{"[[1, 0]]", "[[5, 0]]", "[[9, 0]]"}), service->requestRanges(0x2200));
    ASSERT_EQ(12, nr_device_num_txflows(device_));
    EXPECT_EQ(16, device_->txflows->table.capacity); // 8 for the first flow, doubled for the ninth
    for (uint16_t id = 1; id <= 12; ++id) {
        nr_handle* handle = flowWithId(id);
        const char* name = nullptr;
        ASSERT_EQ(ZUP_ERR_SUCCESS, nr_txflow_get_name(handle, &name));
        EXPECT_EQ("flow" + std::to_string(id), name);
        uint16_t slots = 0;
        ASSERT_EQ(ZUP_ERR_SUCCESS, nr_txflow_num_slots(handle, &slots));
        EXPECT_EQ(4, slots);
        nr_txchannel* channel = nullptr;
        // Slots count from 0 while channel ids count from 1, so slot 3 holds channel 4. Slot 4 is
        // refused because this flow has four slots, even though the device offers 16.
        ASSERT_EQ(ZUP_ERR_SUCCESS, nr_txflow_channel_at_slot(handle, 3, &channel));
        EXPECT_EQ(nr_device_get_txchannel_by_id(device_, 4), channel);
        EXPECT_EQ(ZUP_ERR_INVALIDPARAMETER, nr_txflow_channel_at_slot(handle, 4, &channel));
        EXPECT_EQ(ZUP_ERR_SUCCESS, nr_txflow_release(&held_.back())); // the set lends one handle
    }
    // A new read takes the handles' objects away: the accessors say so instead of reading a
    // record that is being refilled.
    nr_handle* first = flowWithId(1);
    nr_device_mark_component_stale(device_, NR_DEVICE_COMPONENT_TXFLOWS);
    EXPECT_EQ(0u, update(NR_DEVICE_COMPONENT_TXFLOWS));
    uint16_t id = 0;
    // Flow 1 is in the table again after the second read, yet the old handle is not tied to its
    // new record. A caller has to look the flow up by id once more.
    EXPECT_EQ(NR_RESULT_INVALID_HANDLE, nr_txflow_get_id(first, &id));
}

TEST_F(TxFlows, CommittedManualFlowIsReadBackAndAMulticastAddressGetsItsDefaultPort)
{
    // Starting without flows means that flow 3, found further down, can come from nowhere but the
    // commit.
    start("[]");
    nr_txflow_config* config = nullptr;
    ASSERT_EQ(ZUP_ERR_SUCCESS, nr_txflow_config_new(device_, 3, 4, &config));
    ASSERT_EQ(ZUP_ERR_SUCCESS, nr_txflow_config_set_name(config, "manual"));
    ASSERT_EQ(ZUP_ERR_SUCCESS, nr_txflow_config_set_samplerate(config, 48000));
    ASSERT_EQ(ZUP_ERR_SUCCESS, nr_txflow_config_set_encoding(config, 24));
    // Slots 0 and 3 of the four are filled; 1 and 2 stay empty, which a configuration allows.
    ASSERT_EQ(ZUP_ERR_SUCCESS, nr_txflow_config_add_channel(config, nr_device_get_txchannel_by_id(device_, 2), 0));
    ASSERT_EQ(ZUP_ERR_SUCCESS, nr_txflow_config_add_channel(config, nr_device_get_txchannel_by_id(device_, 5), 3));
    const nr_txflow_address multicast{htonl(0xEF010203), 0};
    ASSERT_EQ(ZUP_ERR_SUCCESS, nr_txflow_config_set_address(config, 0, &multicast));
    EXPECT_EQ(0u, request([&](nr_request_id* id) { return nr_txflow_config_commit(config, onComplete, id); }));
    // The commit sends 0x2201 and then reads the table with 0x2200 by itself, which is why
    // flowWithId(3) works without an update call in between.
    EXPECT_EQ((std::vector<int>{0x2201, 0x2200}), service->requestOpcodes());
    nr_handle* handle = flowWithId(3);
    const char* name = nullptr;
    ASSERT_EQ(ZUP_ERR_SUCCESS, nr_txflow_get_name(handle, &name));
    EXPECT_STREQ("manual", name);
    int manual = 0;
    ASSERT_EQ(ZUP_ERR_SUCCESS, nr_txflow_is_manual(handle, &manual));
    EXPECT_EQ(1, manual);
    nr_txflow_address address{};
    ASSERT_EQ(ZUP_ERR_SUCCESS, nr_txflow_address_at_index(handle, 0, &address));
    EXPECT_EQ(htonl(0xEF010203), address.address);
    EXPECT_EQ(4321, address.port);
    nr_txchannel* channel = nullptr;
    ASSERT_EQ(ZUP_ERR_SUCCESS, nr_txflow_channel_at_slot(handle, 3, &channel));
    EXPECT_EQ(nr_device_get_txchannel_by_id(device_, 5), channel);

    // Deleting it sends a bundle with only its id and releases the handle.
    nr_handle*& held = held_.back();
    // The delete call takes the address of the handle and sets it to null on success. held refers
    // to the element inside held_, so the stored pointer is the one cleared; a local copy would
    // leave the old value in the vector.
    EXPECT_EQ(0u, request([&](nr_request_id* id) { return nr_txflow_delete(&held, onComplete, id); }));
    EXPECT_EQ(nullptr, held);
    EXPECT_EQ(0, nr_device_num_txflows(device_));
}

TEST_F(TxFlows, ConfigurationRules)
{
    start("[]");
    nr_txflow_config* config = nullptr;
    EXPECT_EQ(ZUP_ERR_INVALIDPARAMETER, nr_txflow_config_new(device_, 1, 0, &config));
    // One slot is the least and 17 is one more than the 16 the device announces.
    EXPECT_EQ(ZUP_ERR_INVALIDPARAMETER, nr_txflow_config_new(device_, 1, 17, &config));
    ASSERT_EQ(ZUP_ERR_SUCCESS, nr_txflow_config_new(device_, 1, 8, &config));
    nr_txchannel* channel = nr_device_get_txchannel_by_id(device_, 1);
    ASSERT_EQ(ZUP_ERR_SUCCESS, nr_txflow_config_add_channel(config, channel, 2));
    // A channel sits in one slot at a time: adding it at slot 5 moves it there and leaves slot 2
    // empty.
    ASSERT_EQ(ZUP_ERR_SUCCESS, nr_txflow_config_add_channel(config, channel, 5));
    EXPECT_EQ(nullptr, nr_txflow_config_channel_at_slot(config, 2));
    EXPECT_EQ(channel, nr_txflow_config_channel_at_slot(config, 5));
    // With eight slots the last index is 7.
    EXPECT_EQ(ZUP_ERR_INVALIDPARAMETER, nr_txflow_config_add_channel(config, channel, 8));
    EXPECT_EQ(ZUP_ERR_INVALIDPARAMETER, nr_txflow_config_set_name(config, "a.b"));
    EXPECT_EQ(ZUP_ERR_INVALIDPARAMETER, nr_txflow_config_set_address(config, 2, nullptr));
    EXPECT_EQ(ZUP_ERR_INVALIDPARAMETER, nr_txflow_config_set_flow_class(config, 3));
    // A configuration that is not committed is given back with discard. The test that commits its
    // configuration makes no such call.
    nr_txflow_config_discard(config);
}

// Flag 0x01 marks flow 1 as the device's own. Both ways to change it, replacing its channels and
// deleting it, are refused before anything is altered.
TEST_F(TxFlows, ADeviceFlowCannotBeDeletedOrReplaced)
{
    start(flowsJson(1, 2, 0x01));
    ASSERT_EQ(0u, update(NR_DEVICE_COMPONENT_TXFLOWS));
    nr_handle* handle = flowWithId(1);
    nr_txflow_config* config = nullptr;
    EXPECT_EQ(ZUP_ERR_INVALIDPARAMETER, nr_txflow_replace_channels(handle, &config));
    EXPECT_EQ(ZUP_ERR_INVALIDPARAMETER, nr_txflow_delete(&held_.back(), onComplete, nullptr));
    // A refused delete leaves the handle with the caller, unlike a successful one, which sets it
    // to null.
    EXPECT_EQ(handle, held_.back());
}

TEST_F(TxFlows, ReplacementConfigurationRefusesNewFlowSettings)
{
    start(flowsJson(1, 2));
    ASSERT_EQ(0u, update(NR_DEVICE_COMPONENT_TXFLOWS));
    nr_txflow_config* config = nullptr;
    ASSERT_EQ(ZUP_ERR_SUCCESS, nr_txflow_replace_channels(flowWithId(1), &config));
    // The replacement starts out with the flow's present channels: slot 1 already holds channel 2.
    EXPECT_EQ(nr_device_get_txchannel_by_id(device_, 2), nr_txflow_config_channel_at_slot(config, 1));
    // Settings that belong to a new flow fail with a state error, not a parameter error, since the
    // value is not at fault: both 1 and 0 are turned down.
    EXPECT_EQ(ZUP_ERR_INVALIDSTATE, nr_txflow_config_set_persistent(config, 1));
    EXPECT_EQ(ZUP_ERR_INVALIDSTATE, nr_txflow_config_set_advertised(config, 0));
    nr_txflow_config_discard(config);
}

TEST_F(TxFlows, AFlowWiderThanTheDevicesSlotsIsAnError)
{
    // Twenty channels make twenty slots against the 16 of the device. Such a reply contradicts the
    // capabilities read earlier, so the whole device goes into the error state and records the
    // failed step as text.
    start(flowsJson(1, 20));
    EXPECT_EQ(static_cast<uint32_t>(NR_RESULT_CAPABILITIES_CHANGED), update(NR_DEVICE_COMPONENT_TXFLOWS));
    EXPECT_EQ(NR_DEVICE_STATE_ERROR, nr_device_get_state(device_));
    EXPECT_STREQ("AddTxFlow: NumSlots > MaxSlots", nr_device_get_error_state_action(device_));
}
