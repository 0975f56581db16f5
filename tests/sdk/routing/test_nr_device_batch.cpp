// Commands and batches against the simulated routing service: per-message limits, one callback a
// batch, messages never cut short, item checks, lockdown, naming and single label changes.
#include "routing/src/nr_device_commands.h"
#include "routing/src/nr_txchannel.h"

#include "RoutingServiceHarness.h"

#include <cstdio>
#include <set>

using namespace routingservicetest;

namespace {

class Batches : public DeviceClient {
protected:
    // Without json the device gets 40 channels each way, named c1 to c40, so that batches of 20
    // items can name channels that exist. With query false the device stays as the open left it,
    // which lets the refusal tests look at the checks before any capabilities are known.
    void start(bool query = true, const std::string& json = "")
    {
        std::string channels;
        for (int i = 1; i <= 40; ++i)
            channels += std::string(i > 1 ? ", " : "") + "{\"name\": \"c" + std::to_string(i) + "\"}";
        const std::string device = json.empty() ? "{\"name\": \"batch\", \"flags\": 256, \"max_labels\": 64, "
                                                  "\"tx_channels\": [" +
                                                      channels + "], \"rx_channels\": [" + channels + "]}"
                                                : json;
        path_ = dir_.file("crcp");
        service = std::make_unique<RoutingService>(device, std::vector<std::string>{"--unix", path_});
        service_ = service.get();
        openUnix(*service);
        if (query) {
            ASSERT_EQ(0u, queryCapabilities());
            completions_.clear();
        }
        // The open and the query may have left messages in the log, and the tests compare exact
        // message lists or expect the log to be empty.
        service->clearLog();
    }
    // service_ only borrows what service owns. It is cleared before the base tears down, while the
    // service itself lives on until the fixture's members are destroyed after TearDown.
    void TearDown() override
    {
        service_ = nullptr;
        DeviceClient::TearDown();
    }
    // Gives the item count of each logged message with this opcode in log order, so a batch of 20
    // split at 16 reads as {16, 4}.
    std::vector<int> counts(int opcode)
    {
        std::vector<int> out;
        for (const Datagram& d : service->requests(opcode))
            out.push_back(d.count);
        return out;
    }
    testsupport::TempDir dir_;
    std::string path_;
    std::unique_ptr<RoutingService> service;
};

void name(char* destination, const char* prefix, int i)
{
    std::snprintf(destination, 32, "%s%d", prefix, i);
}

} // namespace

TEST_F(Batches, TwentyLabelsGoAsSixteenAndFourWithOneCallback)
{
    start();
    std::vector<nr_device_txlabel_item> items(20);
    for (int i = 0; i < 20; ++i) {
        // Id 0 asks for a new label; the refusal table below shows that such an item must carry a
        // name.
        items[i].label_id = 0;
        items[i].channel_id = static_cast<uint16_t>(i + 1);
        name(items[i].name, "label", i);
    }
    EXPECT_EQ(0u, request([&](nr_request_id* id) {
                  return nr_device_batch_txlabel(device_, onComplete, id, static_cast<uint16_t>(items.size()),
                                                 items.data());
              }));
    // The request has already completed here. The further passes give a surplus message or a
    // second callback the chance to show up before the counts are compared.
    pass(50);
    EXPECT_EQ((std::vector<int>{16, 4}), counts(0x2011));
    EXPECT_EQ(1u, completions_.size());
    EXPECT_EQ(1, nr_device_is_component_stale(device_, NR_DEVICE_COMPONENT_TXLABELS));
}

TEST_F(Batches, TwentySubscriptionsGoAsSixteenAndFour)
{
    start();
    std::vector<nr_device_subscription> items(20);
    for (int i = 0; i < 20; ++i) {
        items[i].rxchannel_id = static_cast<uint16_t>(i + 1);
        name(items[i].tx_channel_name, "c", i + 1);
        std::snprintf(items[i].tx_device_name, 32, "%s", i % 2 ? "." : "other");
    }
    EXPECT_EQ(0u, request([&](nr_request_id* id) {
                  return nr_device_batch_subscribe(device_, onComplete, id, 20, items.data());
              }));
    pass(50);
    EXPECT_EQ((std::vector<int>{16, 4}), counts(0x3010));
    EXPECT_EQ(1u, completions_.size());
}

// The split here is by bytes, not by item count: 40 flows with 16 slots each make 640 slots, more
// than one message may hold, and a flow must not be divided between two messages.
TEST_F(Batches, FortyFlowsOfSixteenSlotsGoInWholeMessagesEachFlowOnce)
{
    start();
    std::vector<nr_device_txflow_item> items(40);
    for (int i = 0; i < 40; ++i) {
        items[i].flow_id = static_cast<uint16_t>(i + 1);
        items[i].num_slots = 16;
        for (int slot = 0; slot < 16; ++slot)
            items[i].slots[slot] = static_cast<uint16_t>(slot + 1);
    }
    EXPECT_EQ(0u, request([&](nr_request_id* id) {
                  return nr_device_batch_txflow(device_, onComplete, id, 40, items.data());
              }));
    pass(50);
    // A multiset keeps repeats: a flow sent twice, or divided over two messages, would count 2 for
    // its id. With 40 entries in total and one for each id from 1 to 40, nothing is lost, repeated
    // or foreign.
    std::multiset<int> seen;
    const std::vector<Datagram> messages = service->requests(0x2201);
    EXPECT_GT(messages.size(), 1u);
    for (const Datagram& d : messages) {
        EXPECT_LE(d.size, 1400);
        seen.insert(d.flows.begin(), d.flows.end());
    }
    EXPECT_EQ(40u, seen.size());
    for (int id = 1; id <= 40; ++id)
        EXPECT_EQ(1u, seen.count(id)) << id;
    EXPECT_EQ(1u, completions_.size());
}

TEST_F(Batches, AllUnsubscribeGoesAsOneMergedRangeMessage)
{
    start();
    // The items start zeroed and only the receive channel is filled in. Both names empty make an
    // unsubscribe, and a batch made up of nothing else goes out under 0x3014 instead of 0x3010.
    std::vector<nr_device_subscription> items(5);
    const uint16_t ids[5] = {1, 2, 3, 7, 9};
    for (int i = 0; i < 5; ++i)
        items[i].rxchannel_id = ids[i];
    EXPECT_EQ(0u, request([&](nr_request_id* id) {
                  return nr_device_batch_subscribe(device_, onComplete, id, 5, items.data());
              }));
    pass(50);
    // Ids 1, 2 and 3 are neighbours and merge to [1, 3]; 7 and 9 stand alone and are written with
    // 0 in the first place, as [0, 7] and [0, 9].
    EXPECT_EQ((std::vector<std::string>{"[[1, 3], [0, 7], [0, 9]]"}), service->requestRanges(0x3014));
}

TEST_F(Batches, AllUnsubscribeThatCannotGoInOneMessageIsNotSentAtAll)
{
    start(false);
    std::vector<nr_device_subscription> items(400);
    // Gives 1, 3, 5 up to 799. No two ids are neighbours, so nothing merges and 400 single entries
    // remain.
    for (int i = 0; i < 400; ++i)
        items[i].rxchannel_id = static_cast<uint16_t>(2 * i + 1);
    nr_request_id id = ORVIK_NULL_REQUEST_ID;
    // An unsubscribe batch is not split as a subscribe batch is, so the size is refused by the
    // call itself. The request slot has to be free again afterwards, and no part of the batch may
    // reach the service.
    EXPECT_EQ(ZUP_ERR_MSGSIZE, nr_device_batch_subscribe(device_, onComplete, &id, 400, items.data()));
    EXPECT_EQ(0u, nr_devices_num_requests_pending(devices_));
    pass(100);
    EXPECT_TRUE(service->requestOpcodes().empty());
}

// One call that must fail before it sends; expected is the return value of the call, not a
// completion result.
struct BatchRefusal {
    const char* name;
    std::function<zup_error_t(nr_device*, nr_request_id*)> call;
    zup_error_t expected;
};

// Called by googletest to show the parameter in messages; without it the bytes of the struct would
// be printed. It has to stay in the namespace of the type to be found.
void PrintTo(const BatchRefusal& row, std::ostream* out)
{
    *out << row.name;
}
class BatchRefusals : public Batches, public testing::WithParamInterface<BatchRefusal> {};

TEST_P(BatchRefusals, NothingIsSent)
{
    start(false);
    nr_request_id id = ORVIK_NULL_REQUEST_ID;
    EXPECT_EQ(GetParam().expected, GetParam().call(device_, &id));
    pass(50);
    EXPECT_TRUE(service->requestOpcodes().empty());
    EXPECT_EQ(0u, nr_devices_num_requests_pending(devices_));
}

namespace {
// A channel without a device is neither a subscription, which needs both names, nor an
// unsubscribe, which has both empty.
const nr_device_subscription kOnlyChannel{1, "ch", ""};
// The @ separates channel and device in a subscription's text, as in out@other, so a device name
// cannot contain it.
const nr_device_subscription kBadDevice{1, "ch", "a@b"};
const nr_device_rxlabel_item kRxLabelZero{0, "x"};
const nr_device_txlabel_item kTxLabelEmpty{0, 1, ""};
const nr_device_txflow_item kFlowEmpty{0, 0, {}};
} // namespace

INSTANTIATE_TEST_SUITE_P(
    Items, BatchRefusals,
    testing::Values(BatchRefusal{"only_channel_name",
                                 [](nr_device* d, nr_request_id* id) {
                                     return nr_device_batch_subscribe(d, DeviceClient::onComplete, id, 1,
                                                                      &kOnlyChannel);
                                 },
                                 ZUP_ERR_INVALIDPARAMETER},
                    BatchRefusal{"bad_device_name",
                                 [](nr_device* d, nr_request_id* id) {
                                     return nr_device_batch_subscribe(d, DeviceClient::onComplete, id, 1, &kBadDevice);
                                 },
                                 ZUP_ERR_INVALIDPARAMETER},
                    BatchRefusal{"rxlabel_channel_zero",
                                 [](nr_device* d, nr_request_id* id) {
                                     return nr_device_batch_rxlabel(d, DeviceClient::onComplete, id, 1, &kRxLabelZero);
                                 },
                                 ZUP_ERR_INVALIDDATA},
                    BatchRefusal{"txlabel_new_without_name",
                                 [](nr_device* d, nr_request_id* id) {
                                     return nr_device_batch_txlabel(d, DeviceClient::onComplete, id, 1, &kTxLabelEmpty);
                                 },
                                 ZUP_ERR_INVALIDPARAMETER},
                    BatchRefusal{"txflow_nothing",
                                 [](nr_device* d, nr_request_id* id) {
                                     return nr_device_batch_txflow(d, DeviceClient::onComplete, id, 1, &kFlowEmpty);
                                 },
                                 ZUP_ERR_INVALIDPARAMETER},
                    BatchRefusal{"no_callback",
                                 [](nr_device* d, nr_request_id* id) {
                                     // This item alone would give INVALIDPARAMETER, as in
                                     // only_channel_name; INVALIDSTATE shows that the missing
                                     // callback is found before the items are looked at.
                                     return nr_device_batch_subscribe(d, nullptr, id, 1, &kOnlyChannel);
                                 },
                                 ZUP_ERR_INVALIDSTATE},
                    BatchRefusal{"querying",
                                 [](nr_device* d, nr_request_id* id) {
                                     // The state is set by hand, with no query running. The item
                                     // with channel 0 would give INVALIDDATA, so INVALIDSTATE
                                     // proves that the state check comes first.
                                     d->state = NR_DEVICE_STATE_QUERYING;
                                     return nr_device_batch_rxlabel(d, DeviceClient::onComplete, id, 1, &kRxLabelZero);
                                 },
                                 ZUP_ERR_INVALIDSTATE},
                    BatchRefusal{"name_with_dot",
                                 [](nr_device* d, nr_request_id* id) {
                                     return nr_device_set_name(d, DeviceClient::onComplete, id, "a.b");
                                 },
                                 ZUP_ERR_INVALIDDATA}),
    [](const testing::TestParamInfo<BatchRefusal>& c) { return std::string(c.param.name); });

TEST_F(Batches, LockdownOnTheLocalServiceSetsTheStatusFlag)
{
    start();
    EXPECT_EQ(0u, request([&](nr_request_id* id) { return nr_device_set_lockdown(device_, 1, onComplete, id); }));
    uint32_t flags = 0;
    ASSERT_EQ(ZUP_ERR_SUCCESS, nr_device_get_status_flags(device_, &flags));
    EXPECT_EQ(NR_DEVICE_STATUS_LOCKDOWN, flags & NR_DEVICE_STATUS_LOCKDOWN);
    EXPECT_NE(0u, changes_.back() & NR_DEVICE_CHANGE_STATUS);
}

TEST_F(DeviceClient, LockdownOfARemoteDeviceIsRefused)
{
    const uint32_t address = 0x0100007F;
    nr_device* device = nullptr;
    ASSERT_EQ(ZUP_ERR_SUCCESS, nr_device_open_addresses(devices_, 1, &address, &device));
    adopt(device);
    EXPECT_EQ(ZUP_ERR_INVALIDSTATE, nr_device_set_lockdown(device_, 1, onComplete, nullptr));
}

TEST_F(Batches, RenameWithoutAnIdWaitsForNothingAndNullAsksForTheDefault)
{
    start(false);
    ASSERT_EQ(ZUP_ERR_SUCCESS, nr_device_set_name(device_, nullptr, nullptr, nullptr));
    EXPECT_EQ(0u, nr_devices_num_requests_pending(devices_));
    // No request is pending, so there is no completion to wait for; the service's log is the only
    // sign that the message went out.
    ASSERT_TRUE(runUntil([&] { return service->requests(0x1001).size() == 1; }));
    EXPECT_EQ(11, service->requests(0x1001)[0].size); // head and an empty text
}

struct LabelReplyCase {
    const char* name;
    int replyId; // 0: the service names the label it set
    uint32_t expected;
};

void PrintTo(const LabelReplyCase& row, std::ostream* out)
{
    *out << row.name;
}
class SingleLabel : public Batches, public testing::WithParamInterface<LabelReplyCase> {};

TEST_P(SingleLabel, AddIsAppliedOnlyWhenTheReplyNamesTheLabel)
{
    start(true, "{\"name\": \"b\", \"max_labels\": 8, \"tx_channels\": [{\"name\": \"t1\"}, {\"name\": \"t2\"}], "
                "\"labels\": [{\"id\": 3, \"channel\": 2, \"name\": \"lab\"}]}");
    ASSERT_EQ(0u, update(NR_DEVICE_COMPONENT_TXCHANNELS));
    ASSERT_EQ(0u, update(NR_DEVICE_COMPONENT_TXLABELS));
    // Case 0 leaves the service as it is; otherwise it names label 5 in its reply although the
    // client asked about label 3.
    if (GetParam().replyId)
        service->command("set label_reply_id " + std::to_string(GetParam().replyId));
    changes_.clear();
    nr_txchannel* first = nr_device_get_txchannel_by_id(device_, 1);
    // Moves "lab" from channel 2 to channel 1 under its own id 3.
    EXPECT_EQ(GetParam().expected,
              request([&](nr_request_id* id) { return nr_txchannel_add_txlabel(first, onComplete, id, "lab", 1); }));
    ASSERT_FALSE(changes_.empty());
    EXPECT_NE(0u, changes_.back() & NR_DEVICE_CHANGE_TXLABELS);
    nr_txlabel_info info{};
    ASSERT_EQ(ZUP_ERR_SUCCESS, nr_txlabel_get_by_id(device_, 3, &info));
    // An accepted reply puts label 3 on channel 1. A reply for label 5 must not move it, so the
    // local record still points to channel 2.
    EXPECT_EQ(GetParam().expected == 0 ? first : nr_device_get_txchannel_by_id(device_, 2), info.channel);
}
INSTANTIATE_TEST_SUITE_P(Replies, SingleLabel,
                         testing::Values(LabelReplyCase{"same_id", 0, 0},
                                         LabelReplyCase{"other_id", 5, ZUP_ERR_INVALIDDATA}),
                         [](const testing::TestParamInfo<LabelReplyCase>& c) { return std::string(c.param.name); });
