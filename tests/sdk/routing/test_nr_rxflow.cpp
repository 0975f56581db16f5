// Receive flows and templates against the simulated routing service: reading flows and templates
// on one request, manual flows and unicast templates committed and read back through handles that
// stay valid while the table grows (run under AddressSanitizer too), configuration rules, and
// changes that cannot be sent whole.
#include "routing/src/nr_device_flows.h"
#include "routing/src/nr_rxchannel.h"
#include "routing/src/nr_rxflow.h"
#include "routing/src/nr_util.h"

#include "RoutingServiceHarness.h"

#include <arpa/inet.h>

using namespace routingservicetest;

namespace {

// Device-made flows (flag 0x001) with the given ids, each feeding receive channel id from slot 0.
std::string deviceFlows(std::initializer_list<int> ids)
{
    // The id is also the channel number and the last octet of the address: id 3 gives slots [[3]]
    // and 10.0.0.3.4321, so ids must stay within 1 to 255. An empty list gives "[]", the text
    // other tests pass directly.
    std::string out;
    for (int id : ids)
        out += std::string(out.empty() ? "" : ", ") + "{\"id\": " + std::to_string(id) +
               ", \"flags\": 1, \"slots\": [[" + std::to_string(id) + "]], \"addresses\": [\"10.0.0." +
               std::to_string(id) + ".4321\", null], \"latency\": 2000000, \"receiving\": 1}";
    return "[" + out + "]";
}

// Fixture for the receive flow tests. start() has to run first, since channel(), flowWithId() and
// commit() work on the device it has brought up. Handles lent by flowWithId() go into held_ in
// call order, and some tests rely on those positions.
class RxFlows : public FlowClient {
protected:
    // Starts the service with channels r1 to rN and the given flows, then reads capabilities and
    // channels so that channel() finds its records. The flows themselves are not read: each test
    // triggers that by an update or a commit.
    void start(const std::string& flows, int channels = 8, int slots = 8, const std::vector<std::string>& extra = {})
    {
        std::string list;
        for (int i = 1; i <= channels; ++i)
            list += std::string(i > 1 ? ", " : "") + "{\"name\": \"r" + std::to_string(i) + "\"}";
        const std::string json = "{\"name\": \"rx\", \"flags\": 256, \"rx_slots\": " + std::to_string(slots) +
                                 ", \"max_rx_flows\": 32, \"interfaces\": 2, \"rx_channels\": [" + list +
                                 "], \"rx_flows\": " + flows + "}";
        startService(json, extra);
        // Handles are a fixed pool that cannot be resized while one is lent, so the size is set
        // before a test asks for a flow.
        ASSERT_EQ(ZUP_ERR_SUCCESS, nr_devices_set_num_handles(devices_, 8));
        ASSERT_EQ(0u, queryCapabilities());
        ASSERT_EQ(0u, update(NR_DEVICE_COMPONENT_RXCHANNELS));
        // Completions and logged requests of the setup are dropped, so that a test sees just its
        // own.
        completions_.clear();
        service->clearLog();
    }
    // Each call takes one more hold on the flow's handle and adds an entry to held_, even when the
    // flow was looked up before. If the lookup fails, the entry and the returned handle are null.
    nr_handle* flowWithId(uint16_t id)
    {
        nr_handle* handle = nullptr;
        EXPECT_EQ(ZUP_ERR_SUCCESS, nr_device_rxflow_with_id(device_, id, &handle));
        held_.push_back(handle);
        return handle;
    }
    nr_rxchannel* channel(uint16_t id) { return nr_device_rxchannel_with_id(device_, id); }
    // Sends the configuration and returns the result of the completed request, 0 for success. A
    // successful commit takes the configuration over, so the caller must neither discard nor use
    // it afterwards.
    uint32_t commit(nr_rxflow_config* config)
    {
        return request([&](nr_request_id* id) { return nr_rxflow_config_commit(config, onComplete, id); });
    }
    // Gives 0 both when the lookup fails and when no channel is at that index. Channel ids start
    // at 1, so 0 cannot be mistaken for a channel.
    uint16_t slotChannelId(nr_handle* handle, uint16_t slot, uint16_t index)
    {
        nr_rxchannel* found = nullptr;
        if (nr_rxflow_slot_channel_at_index(handle, slot, index, &found) != ZUP_ERR_SUCCESS || !found)
            return 0;
        return nr_rxchannel_get_id(found);
    }
};

} // namespace

TEST_F(RxFlows, FlowsPagedTwoAReplyAreReadThenTheTemplatesOnTheSameRequest)
{
    // Five flows at two a reply need three requests, starting at ids 1, 3 and 5. The templates are
    // then asked for once with 0x3240, all under the one request that update() waits for.
    start(deviceFlows({1, 2, 3, 4, 5}), 8, 8, {"--page", "2"});
    EXPECT_EQ(0u, update(NR_DEVICE_COMPONENT_RXFLOWS));
    EXPECT_EQ((std::vector<int>{0x3200, 0x3200, 0x3200, 0x3240}), service->requestOpcodes());
    EXPECT_EQ((std::vector<std::string>{"[[1, 0]]", "[[3, 0]]", "[[5, 0]]"}), service->requestRanges(0x3200));
    ASSERT_EQ(5, nr_device_num_rxflows(device_));
    EXPECT_EQ(8, device_->rxflows->table.capacity); // 4 for the first flow, doubled for the fifth
    nr_handle* third = flowWithId(3);
    EXPECT_EQ(3, slotChannelId(third, 0, 0));
    // Set to the opposite of the expected value, so the check fails if the call writes nothing.
    int manual = 1;
    ASSERT_EQ(ZUP_ERR_SUCCESS, nr_rxflow_is_manual(third, &manual));
    EXPECT_EQ(0, manual);
    nr_rxflow_address address{};
    ASSERT_EQ(ZUP_ERR_SUCCESS, nr_rxflow_address_at_index(third, 0, &address));
    // The address is kept in network order, while the port is a plain host order number.
    EXPECT_EQ(htonl(0x0A000003), address.address);
    EXPECT_EQ(4321, address.port);
    uint16_t active = 0;
    ASSERT_EQ(ZUP_ERR_SUCCESS, nr_rxflow_get_connections_active(third, &active));
    EXPECT_EQ(1, active);
    uint32_t latency = 0;
    ASSERT_EQ(ZUP_ERR_SUCCESS, nr_rxflow_get_latency_us(third, &latency));
    // The service gives the latency in nanoseconds: 2000000 ns reads back as 2000 us. The two
    // calls below reach the same figure through the channel that flow 3 feeds, and a null channel
    // gives 0.
    EXPECT_EQ(2000u, latency);
    EXPECT_EQ(2000u, nr_device_rxflow_latency_us_for_channel(device_, channel(3)));
    EXPECT_EQ(2000u, nr_rxchannel_get_subscription_latency_us(channel(3)));
    EXPECT_EQ(0u, nr_rxchannel_get_subscription_latency_us(nullptr));
    nr_handle* byChannel = nullptr;
    ASSERT_EQ(ZUP_ERR_SUCCESS, nr_device_rxflow_with_channel(device_, channel(4), &byChannel));
    // A lookup by channel lends a handle as well, so it is added to held_ by hand, as flowWithId()
    // would do.
    held_.push_back(byChannel);
    uint16_t id = 0;
    ASSERT_EQ(ZUP_ERR_SUCCESS, nr_rxflow_get_id(byChannel, &id));
    EXPECT_EQ(4, id);
    EXPECT_EQ(ZUP_ERR_INVALIDPARAMETER, nr_rxflow_slot_channel_at_index(third, 1, 0, nullptr));
    // The device's own flows are not the caller's to delete.
    EXPECT_EQ(ZUP_ERR_INVALIDPARAMETER, nr_rxflow_delete(&held_[0], onComplete, nullptr));
}

// A manual flow and a unicast template are committed and read back; the template's reply adds a
// fifth record to a table of four, and a handle lent before stays valid (records never move).
TEST_F(RxFlows, ManualFlowAndUnicastTemplateReadBackThroughHandlesThatSurviveGrowth)
{
    // Ids 2 to 4 leave 1 free for the manual flow. The three flows and the new one then fill a
    // table of four exactly, so that the template has to make it grow.
    start(deviceFlows({2, 3, 4}));
    nr_rxflow_config* manual = nullptr;
    ASSERT_EQ(ZUP_ERR_SUCCESS, nr_rxflow_config_new_manual(device_, 1, 2, &manual));
    // The last argument is the slot, counted from 0. Slot 0 gets channel 5, and slot 1 gets
    // channels 6 and 7 in that order, which is the order read back further down.
    ASSERT_EQ(ZUP_ERR_SUCCESS, nr_rxflow_config_add_manual_channel(manual, channel(5), 0));
    ASSERT_EQ(ZUP_ERR_SUCCESS, nr_rxflow_config_add_manual_channel(manual, channel(6), 1));
    ASSERT_EQ(ZUP_ERR_SUCCESS, nr_rxflow_config_add_manual_channel(manual, channel(7), 1));
    const nr_rxflow_address group{htonl(0xEF010203), 0};
    ASSERT_EQ(ZUP_ERR_SUCCESS, nr_rxflow_config_set_address(manual, 0, &group));
    EXPECT_EQ(0u, commit(manual));
    // The flows have not been read yet, so the commit 0x3201 is followed by a read of flows and
    // templates. The template commit further down, with both already known, sends a single
    // message.
    EXPECT_EQ((std::vector<int>{0x3201, 0x3200, 0x3240}), service->requestOpcodes());
    ASSERT_EQ(4, nr_device_num_rxflows(device_));
    ASSERT_EQ(4, device_->rxflows->table.capacity);
    // This handle is taken before the growth and used after it. It is also the first one lent, so
    // it sits in held_[0].
    nr_handle* flow = flowWithId(1);
    int isManual = 0;
    ASSERT_EQ(ZUP_ERR_SUCCESS, nr_rxflow_is_manual(flow, &isManual));
    EXPECT_EQ(1, isManual);
    nr_rxflow_address address{};
    ASSERT_EQ(ZUP_ERR_SUCCESS, nr_rxflow_address_at_index(flow, 0, &address));
    EXPECT_EQ(htonl(0xEF010203), address.address);
    EXPECT_EQ(4321, address.port); // a multicast group without a port goes out with the default
    int multicast = 0;
    ASSERT_EQ(ZUP_ERR_SUCCESS, nr_rxflow_is_multicast(flow, &multicast));
    EXPECT_EQ(1, multicast);

    nr_rxflow_config* unicast = nullptr;
    ASSERT_EQ(ZUP_ERR_SUCCESS, nr_rxflow_config_new_unicast(device_, 9, "talker", 2, &unicast));
    ASSERT_EQ(ZUP_ERR_SUCCESS, nr_rxflow_config_add_associated_channel(unicast, channel(1), "left"));
    ASSERT_EQ(ZUP_ERR_SUCCESS, nr_rxflow_config_add_associated_channel(unicast, channel(2), "right"));
    // Channels 1 and 8 may both name "left". In a unicast template, channels with the same name
    // share one association.
    ASSERT_EQ(ZUP_ERR_SUCCESS, nr_rxflow_config_add_associated_channel(unicast, channel(8), "left"));
    service->clearLog();
    EXPECT_EQ(0u, commit(unicast));
    EXPECT_EQ((std::vector<int>{0x3241}), service->requestOpcodes());
    ASSERT_EQ(5, nr_device_num_rxflows(device_));
    // The fifth record doubles the table from 4 to 8. If growing moved the records, the handle
    // used next would point at freed memory.
    EXPECT_EQ(8, device_->rxflows->table.capacity);

    // The handle lent before the growth still names flow 1.
    uint16_t id = 0;
    ASSERT_EQ(ZUP_ERR_SUCCESS, nr_rxflow_get_id(flow, &id));
    EXPECT_EQ(1, id);
    EXPECT_EQ(5, slotChannelId(flow, 0, 0));
    EXPECT_EQ(6, slotChannelId(flow, 1, 0));
    EXPECT_EQ(7, slotChannelId(flow, 1, 1));

    nr_handle* templ = flowWithId(9);
    int isUnicast = 0;
    ASSERT_EQ(ZUP_ERR_SUCCESS, nr_rxflow_is_unicast_template(templ, &isUnicast));
    EXPECT_EQ(1, isUnicast);
    const char* talker = nullptr;
    ASSERT_EQ(ZUP_ERR_SUCCESS, nr_rxflow_get_tx_device_name(templ, &talker));
    EXPECT_STREQ("talker", talker);
    uint16_t slots = 0;
    ASSERT_EQ(ZUP_ERR_SUCCESS, nr_rxflow_num_slots(templ, &slots));
    EXPECT_EQ(2, slots);
    // The template's channel list set the subscriptions it names.
    EXPECT_STREQ("left", nr_rxchannel_get_subscription_channel(channel(8)));
    EXPECT_STREQ("talker", nr_rxchannel_get_subscription_device(channel(8)));
    EXPECT_STREQ("right", nr_rxchannel_get_subscription_channel(channel(2)));
    EXPECT_EQ(9, nr_rxchannel_get_associated_flow_id(channel(1)));

    // Deleting the manual flow sends a bundle with only its id and releases the handle.
    nr_handle*& held = held_[0];
    service->clearLog();
    EXPECT_EQ(0u, request([&](nr_request_id* rid) { return nr_rxflow_delete(&held, onComplete, rid); }));
    EXPECT_EQ(nullptr, held);
    // Flow 1 is named in the bundle, and once the request completes its record can no longer be
    // found by id.
    EXPECT_EQ((std::vector<int>{1}), service->requests(0x3201).at(0).flows);
    EXPECT_EQ(nullptr, nr_rxflows_record_with_id(device_->rxflows, 1));
}

TEST_F(RxFlows, TemplateAssociationRules)
{
    start("[]");
    nr_rxflow_config* unicast = nullptr;
    ASSERT_EQ(ZUP_ERR_SUCCESS, nr_rxflow_config_new_unicast(device_, 1, "talker", 4, &unicast));
    EXPECT_EQ(ZUP_ERR_SUCCESS, nr_rxflow_config_add_associated_channel(unicast, channel(1), "a"));
    // A channel can be associated once, even if the second name differs. A name with a dot is
    // refused as bad data, and a template takes no manual channels. None of these refusals harms
    // the configuration, which is used further below.
    EXPECT_EQ(ZUP_ERR_ALREADY, nr_rxflow_config_add_associated_channel(unicast, channel(1), "b"));
    EXPECT_EQ(ZUP_ERR_INVALIDDATA, nr_rxflow_config_add_associated_channel(unicast, channel(2), "a.b"));
    EXPECT_EQ(ZUP_ERR_INVALIDSTATE, nr_rxflow_config_add_manual_channel(unicast, channel(2), 0));
    // The association belongs to the configuration, so the pointer can still be read after the
    // channel is removed, but not after the discard.
    const nr_rxflow_association* association =
        nr_rxflow_config_get_associated_channel_subscription(unicast, channel(1));
    ASSERT_NE(nullptr, association);
    EXPECT_STREQ("a", association->tx_channel_name);
    EXPECT_EQ(ZUP_ERR_SUCCESS, nr_rxflow_config_remove_associated_channel(unicast, channel(1)));
    EXPECT_STREQ("", association->tx_channel_name); // the last channel gone empties the name
    EXPECT_EQ(ZUP_ERR_NOTFOUND, nr_rxflow_config_remove_associated_channel(unicast, channel(1)));
    // This configuration is never committed, so the test still owns it and has to discard it.
    nr_rxflow_config_discard(unicast);

    // A multicast template gives each channel an association of its own, even for the same name.
    nr_rxflow_config* multicast = nullptr;
    ASSERT_EQ(ZUP_ERR_SUCCESS, nr_rxflow_config_new_multicast(device_, 2, "talker", "flow", &multicast));
    EXPECT_EQ(ZUP_ERR_SUCCESS, nr_rxflow_config_add_associated_channel(multicast, channel(1), "same"));
    EXPECT_EQ(ZUP_ERR_SUCCESS, nr_rxflow_config_add_associated_channel(multicast, channel(2), "same"));
    // The pointers are compared, not the names, as both names are "same".
    EXPECT_NE(nr_rxflow_config_get_associated_channel_subscription(multicast, channel(1)),
              nr_rxflow_config_get_associated_channel_subscription(multicast, channel(2)));
    nr_rxflow_config_discard(multicast);

    nr_rxflow_config* none = nullptr;
    // An empty name is bad data and a null name a bad parameter. The last call asks for 9 slots
    // where start() gave the device 8. A failed call leaves the out pointer null.
    EXPECT_EQ(ZUP_ERR_INVALIDDATA, nr_rxflow_config_new_unicast(device_, 3, "", 2, &none));
    EXPECT_EQ(ZUP_ERR_INVALIDPARAMETER, nr_rxflow_config_new_unicast(device_, 3, nullptr, 2, &none));
    EXPECT_EQ(ZUP_ERR_INVALIDPARAMETER, nr_rxflow_config_new_unicast(device_, 3, "talker", 9, &none));
    EXPECT_EQ(nullptr, none);
}

TEST_F(RxFlows, AUnicastTemplateTakesAtMostThirtyTwoChannels)
{
    // Forty channels make sure channel 33 exists, so the refusal below comes from the limit and
    // not from a missing channel.
    start("[]", 40);
    nr_rxflow_config* unicast = nullptr;
    ASSERT_EQ(ZUP_ERR_SUCCESS, nr_rxflow_config_new_unicast(device_, 1, "talker", 4, &unicast));
    for (uint16_t c = 1; c <= 32; ++c)
        ASSERT_EQ(ZUP_ERR_SUCCESS, nr_rxflow_config_add_associated_channel(unicast, channel(c), "x")) << c;
    // All 32 channels carry the same name, so the limit counts channels and not distinct names.
    EXPECT_EQ(ZUP_ERR_NOBUFS, nr_rxflow_config_add_associated_channel(unicast, channel(33), "x"));
    nr_rxflow_config_discard(unicast);
}

// A template of more channels than one message carries is refused whole, nothing sent, and the
// configuration stays with the caller.
TEST_F(RxFlows, ATemplateOfMoreThan128ChannelsIsRefusedNotCut)
{
    // 130 channels are created so that channel 129 exists, and the slot count is raised from the
    // usual 8.
    start("[]", 130, 200, {"--page", "32"});
    nr_rxflow_config* multicast = nullptr;
    ASSERT_EQ(ZUP_ERR_SUCCESS, nr_rxflow_config_new_multicast(device_, 1, "talker", "flow", &multicast));
    for (uint16_t c = 1; c <= 129; ++c)
        ASSERT_EQ(ZUP_ERR_SUCCESS, nr_rxflow_config_add_associated_channel(multicast, channel(c), "x")) << c;
    nr_request_id id = ORVIK_NULL_REQUEST_ID;
    // Adding the 129th channel was accepted; the size is checked only here, before a request is
    // claimed, so the id stays null.
    EXPECT_EQ(ZUP_ERR_MSGSIZE, nr_rxflow_config_commit(multicast, onComplete, &id));
    EXPECT_EQ(ORVIK_NULL_REQUEST_ID, id);
    // The refused configuration can still be edited. With one channel removed, the remaining 128
    // go out in a single message.
    ASSERT_EQ(ZUP_ERR_SUCCESS, nr_rxflow_config_remove_associated_channel(multicast, channel(129)));
    EXPECT_EQ(0u, commit(multicast));
    ASSERT_EQ(1u, service->requests(0x3241).size());
}

// One address with the result expected when it is set and the result expected from the commit that
// follows. They are separate because an address can be accepted first and still be refused at
// commit.
struct ManualCase {
    const char* name;
    uint32_t address; // host order
    uint16_t port;
    zup_error_t set; // nr_rxflow_config_set_address
    zup_error_t committed;
};

// GoogleTest finds this by the argument's namespace, so it has to stay in the same one as
// ManualCase. Without it, a failing case would be printed as raw bytes.
void PrintTo(const ManualCase& row, std::ostream* out)
{
    *out << row.name;
}

class RxManualAddresses : public RxFlows, public testing::WithParamInterface<ManualCase> {};

TEST_P(RxManualAddresses, AddressRules)
{
    const ManualCase& c = GetParam();
    start("[]");
    nr_rxflow_config* config = nullptr;
    ASSERT_EQ(ZUP_ERR_SUCCESS, nr_rxflow_config_new_manual(device_, 1, 1, &config));
    ASSERT_EQ(ZUP_ERR_SUCCESS, nr_rxflow_config_add_manual_channel(config, channel(1), 0));
    // Only the address is converted to network order; the port is passed as it is.
    const nr_rxflow_address address{htonl(c.address), c.port};
    EXPECT_EQ(c.set, nr_rxflow_config_set_address(config, 0, &address));
    nr_request_id id = ORVIK_NULL_REQUEST_ID;
    // The commit is called directly and not through commit(), because a refused one starts no
    // request that could be waited for.
    const zup_error_t result = nr_rxflow_config_commit(config, onComplete, &id);
    EXPECT_EQ(c.committed, result);
    if (result != ZUP_ERR_SUCCESS) {
        EXPECT_EQ(ORVIK_NULL_REQUEST_ID, id);
        // A refusal for a bad address leaves the configuration with the caller, who must discard
        // it. In the successful case the commit has taken it over.
        nr_rxflow_config_discard(config);
        // Lets some passes run first, so that a message sent by mistake has time to reach the
        // service's log.
        pass(50);
        EXPECT_TRUE(service->requests(0x3201).empty());
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, RxManualAddresses,
                         testing::Values(ManualCase{"multicast", 0xEF000001, 5004, ZUP_ERR_SUCCESS, ZUP_ERR_SUCCESS},
                                         // Every interface 0.0.0.0 with port 0: nothing to receive on.
                                         ManualCase{"all_zero", 0, 0, ZUP_ERR_SUCCESS, ZUP_ERR_INVALIDDATA},
                                         ManualCase{"unicast", 0x0A000001, 5004, ZUP_ERR_INVALIDPARAMETER,
                                                    ZUP_ERR_INVALIDDATA}),
                         [](const testing::TestParamInfo<ManualCase>& param) { return std::string(param.param.name); });

TEST_F(RxFlows, AnAes67StreamWithoutClockOffsetAndStreamIdIsRefusedAndFreed)
{
    start("[]");
    nr_rxflow_config* config = nullptr;
    ASSERT_EQ(ZUP_ERR_SUCCESS, nr_rxflow_config_new_aes67_multicast(device_, 1, 2, &config));
    const nr_rxflow_address group{htonl(0xEF000001), 5004};
    ASSERT_EQ(ZUP_ERR_SUCCESS, nr_rxflow_config_set_aes67_address(config, 0, &group));
    ASSERT_EQ(ZUP_ERR_SUCCESS, nr_rxflow_config_set_aes67_media_clock_offset(config, 77));
    EXPECT_EQ(ZUP_ERR_INVALIDPARAMETER, nr_rxflow_config_commit(config, onComplete, nullptr)); // freed
    // Here the refused commit has already freed the configuration, unlike the refusals for size or
    // a bad address, so it must not be discarded. The pointer is simply overwritten with a new
    // one.
    ASSERT_EQ(ZUP_ERR_SUCCESS, nr_rxflow_config_new_aes67_multicast(device_, 1, 2, &config));
    ASSERT_EQ(ZUP_ERR_SUCCESS, nr_rxflow_config_set_aes67_address(config, 0, &group));
    ASSERT_EQ(ZUP_ERR_SUCCESS, nr_rxflow_config_set_aes67_media_clock_offset(config, 77));
    // The session id needs more than 32 bits, so reading it back whole shows that neither the
    // message nor the record cuts it.
    ASSERT_EQ(ZUP_ERR_SUCCESS, nr_rxflow_config_set_aes67_stream_id(config, 0x1122334455ull, htonl(0x0A000009)));
    // The slot is an index counted from 0, while the channel reports a slot id counted from 1:
    // index 1 given here reads back as 2 at the end.
    ASSERT_EQ(ZUP_ERR_SUCCESS, nr_rxflow_config_add_aes67_channel(config, channel(3), 1));
    EXPECT_EQ(0u, commit(config));
    nr_handle* flow = flowWithId(1);
    uint16_t flowClass = 0;
    ASSERT_EQ(ZUP_ERR_SUCCESS, nr_rxflow_get_flow_class(flow, &flowClass));
    EXPECT_EQ(2, flowClass);
    uint64_t session = 0;
    ASSERT_EQ(ZUP_ERR_SUCCESS, nr_rxflow_get_aes67_sdp_session_id(flow, &session));
    EXPECT_EQ(0x1122334455ull, session);
    uint32_t offset = 0;
    ASSERT_EQ(ZUP_ERR_SUCCESS, nr_rxflow_get_aes67_media_clock_offset(flow, &offset));
    EXPECT_EQ(77u, offset);
    EXPECT_EQ(2, nr_rxchannel_get_flow_slot_id(channel(3)));
}

TEST_F(RxFlows, ALatencyOutsideTheDevicesLimitsIsOutOfRange)
{
    start("[]"); // the service reports no receive latency limits: 0 to 0 ns
    nr_rxflow_config* config = nullptr;
    ASSERT_EQ(ZUP_ERR_SUCCESS, nr_rxflow_config_new_manual(device_, 1, 1, &config));
    // With limits of 0 to 0, even 1 us is too much and only 0 passes. The refused value leaves the
    // configuration usable.
    EXPECT_EQ(ZUP_ERR_RANGE, nr_rxflow_config_set_latency_us(config, 1));
    EXPECT_EQ(ZUP_ERR_SUCCESS, nr_rxflow_config_set_latency_us(config, 0));
    nr_rxflow_config_discard(config);
}

TEST_F(RxFlows, AFlowWiderThanTheDevicesSlotsIsAnError)
{
    // The flow has three slots, but the device is started with two.
    start("[{\"id\": 1, \"flags\": 1, \"slots\": [[1], [2], [3]], \"addresses\": []}]", 8, 2);
    // The request completes with an error result and the whole device goes to the error state,
    // keeping a text that names the step that failed.
    EXPECT_EQ(static_cast<uint32_t>(NR_RESULT_CAPABILITIES_CHANGED), update(NR_DEVICE_COMPONENT_RXFLOWS));
    EXPECT_EQ(NR_DEVICE_STATE_ERROR, nr_device_get_state(device_));
    EXPECT_STREQ("AddRxFlow: NumSlots > MaxSlots", nr_device_get_error_state_action(device_));
}

// A manual flow's channels change on their own (its addresses stay), and a template's associations
// are replaced by an unattached channel list.
TEST_F(RxFlows, ChangingAManualFlowsChannelsAndReplacingATemplatesAssociations)
{
    start("[]");
    nr_rxflow_config* manual = nullptr;
    ASSERT_EQ(ZUP_ERR_SUCCESS, nr_rxflow_config_new_manual(device_, 1, 2, &manual));
    ASSERT_EQ(ZUP_ERR_SUCCESS, nr_rxflow_config_add_manual_channel(manual, channel(1), 0));
    const nr_rxflow_address group{htonl(0xEF010203), 5004};
    ASSERT_EQ(ZUP_ERR_SUCCESS, nr_rxflow_config_set_address(manual, 0, &group));
    ASSERT_EQ(0u, commit(manual));
    nr_rxflow_config* change = nullptr;
    ASSERT_EQ(ZUP_ERR_SUCCESS, nr_rxflow_modify_manual_channels(flowWithId(1), &change));
    // The change starts from the flow's present channels, so channel 1 is already in slot 0 before
    // anything is added.
    EXPECT_EQ(1, nr_rxflow_config_num_slot_channels(change, 0));
    // A change of channels cannot carry addresses; the flow keeps the ones it has, as the read
    // back below shows.
    EXPECT_EQ(ZUP_ERR_INVALIDSTATE, nr_rxflow_config_set_address(change, 0, &group));
    // Adding a channel that is already in another slot moves it. Channel 1 goes from slot 0 to
    // slot 1, and channel 2 then becomes the first in slot 0.
    ASSERT_EQ(ZUP_ERR_SUCCESS, nr_rxflow_config_add_manual_channel(change, channel(1), 1));
    ASSERT_EQ(ZUP_ERR_SUCCESS, nr_rxflow_config_add_manual_channel(change, channel(2), 0));
    EXPECT_EQ(0u, commit(change));
    nr_handle* flow = flowWithId(1);
    EXPECT_EQ(2, slotChannelId(flow, 0, 0));
    EXPECT_EQ(1, slotChannelId(flow, 1, 0));
    nr_rxflow_address address{};
    ASSERT_EQ(ZUP_ERR_SUCCESS, nr_rxflow_address_at_index(flow, 0, &address));
    EXPECT_EQ(htonl(0xEF010203), address.address);

    nr_rxflow_config* unicast = nullptr;
    ASSERT_EQ(ZUP_ERR_SUCCESS, nr_rxflow_config_new_unicast(device_, 2, "talker", 2, &unicast));
    ASSERT_EQ(ZUP_ERR_SUCCESS, nr_rxflow_config_add_associated_channel(unicast, channel(3), "one"));
    ASSERT_EQ(0u, commit(unicast));
    nr_rxflow_config* replacement = nullptr;
    ASSERT_EQ(ZUP_ERR_SUCCESS, nr_rxflow_replace_associations(flowWithId(2), &replacement));
    // The replacement takes its kind and its id from the template, which is why the message below
    // names flow 2 although no id is given here.
    EXPECT_EQ(1, nr_rxflow_config_is_unicast_template(replacement));
    ASSERT_EQ(ZUP_ERR_SUCCESS, nr_rxflow_config_add_associated_channel(replacement, channel(4), "two"));
    service->clearLog();
    EXPECT_EQ(0u, commit(replacement));
    ASSERT_EQ(1u, service->requests(0x3241).size());
    EXPECT_EQ((std::vector<int>{2}), service->requests(0x3241).at(0).flows);
    EXPECT_STREQ("two", nr_rxchannel_get_subscription_channel(channel(4)));
    nr_rxflow_config* none = nullptr;
    // Each call accepts only its own kind of flow: flow 1 is manual and has no associations to
    // replace, and flow 2 is a template without manual channels.
    EXPECT_EQ(ZUP_ERR_INVALIDPARAMETER, nr_rxflow_replace_associations(flowWithId(1), &none));
    EXPECT_EQ(ZUP_ERR_INVALIDPARAMETER, nr_rxflow_modify_manual_channels(flowWithId(2), &none));
}
