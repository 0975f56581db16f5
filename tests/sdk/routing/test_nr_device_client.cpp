// The routing device client against the simulated routing service: opening, the capability query,
// the sender check, channel and label reads page by page, and channel requests.
#include "routing/src/nr_addresses.h"
#include "routing/src/nr_device_errors.h"
#include "routing/src/nr_rxchannel.h"
#include "routing/src/nr_txchannel.h"
#include "routing/src/nr_util.h"

#include "RoutingServiceHarness.h"

#include <arpa/inet.h>

using namespace routingservicetest;

namespace {

// Names count up from 1, as the channel ids do: channels("t", 2) gives [{"name": "t1"}, {"name":
// "t2"}]. A count of 0 gives an empty list.
std::string channels(const char* prefix, int count)
{
    std::string out = "[";
    for (int i = 1; i <= count; ++i)
        out += std::string(i > 1 ? ", " : "") + "{\"name\": \"" + prefix + std::to_string(i) + "\"}";
    return out + "]";
}

// more goes in just before the closing brace, so it has to start with a comma. The two properties
// differ in avail: 3 makes one readable and writable, 1 makes the other readable only, which the
// capability test checks.
std::string deviceJson(int flags, int tx, int rx, const std::string& more = "")
{
    return "{\"name\": \"box1\", \"flags\": " + std::to_string(flags) + ", \"tx_channels\": " + channels("t", tx) +
           ", \"rx_channels\": " + channels("r", rx) +
           ", \"max_labels\": 8, \"properties\": {\"8301\": {\"avail\": 3}, \"0210\": {\"avail\": 1}}" + more + "}";
}

// Starts one service on a unix path in its own directory and opens the device on it, without a
// query, so each test decides what to ask first. service owns the object, and service_, which the
// base knows, only points to it.
class UnixService : public DeviceClient {
protected:
    void start(const std::string& json, const std::vector<std::string>& extra = {})
    {
        path_ = dir_.file("crcp");
        service = std::make_unique<RoutingService>(json, std::vector<std::string>{"--unix", path_}, extra);
        ASSERT_EQ(path_, service->where());
        service_ = service.get();
        openUnix(*service);
    }
    testsupport::TempDir dir_;
    std::string path_;
    std::unique_ptr<RoutingService> service;
};

} // namespace

// ---- Opening -------------------------------------------------------------------------------------

TEST_F(DeviceClient, OpeningEdgeCases)
{
    nr_device* device = nullptr;
    EXPECT_EQ(ZUP_ERR_NOTSUPPORTED, nr_device_open_local_on_port(devices_, 4440, &device));
    // Zero stands for no address. A list without a real one gives NOTFOUND and leaves the out
    // pointer null; the next test shows that a zero beside a real address does no harm.
    const uint32_t zeros[2] = {0, 0};
    EXPECT_EQ(ZUP_ERR_NOTFOUND, nr_device_open_addresses(devices_, 2, zeros, &device));
    EXPECT_EQ(nullptr, device);
    const uint32_t indexes[2] = {1, 2};
    EXPECT_EQ(ZUP_ERR_INVALIDPARAMETER,
              nr_device_open_remote_on_interfaces_extended(devices_, "dev", 2, indexes, 0x4, &device));
    EXPECT_EQ(0u, nr_devices_num_requests_pending(devices_));

    ASSERT_EQ(ZUP_ERR_SUCCESS, nr_device_open_path(devices_, "", 0, &device));
    adopt(device);
    EXPECT_STREQ("/tmp/crcp",
                 zup_sockaddr_unix_path(nr_device_addresses_address_at_index(nr_device_get_sockaddrs(device), 0)));
    EXPECT_EQ(NR_DEVICE_STATE_RESOLVED, nr_device_get_state(device));
    EXPECT_EQ(nullptr, nr_device_get_name(device)); // local, no actual name yet
    EXPECT_TRUE(states_.empty());                   // opening reports nothing
}

TEST_F(DeviceClient, OpenByAddressesHasTheConnectNameOfNoneAndTheDefaultPort)
{
    const uint32_t addresses[2] = {htonl(0x7F000001), 0};
    nr_device* device = nullptr;
    ASSERT_EQ(ZUP_ERR_SUCCESS, nr_device_open_addresses(devices_, 2, addresses, &device));
    adopt(device);
    nr_device_inet_address first{};
    ASSERT_EQ(ZUP_ERR_SUCCESS, nr_device_get_address(device, &first));
    EXPECT_EQ(htonl(0x7F000001), first.address);
    EXPECT_EQ(4440, first.port);
    // Even the loopback address makes a remote device: the way it was opened decides, not where it
    // leads.
    EXPECT_EQ(0, nr_device_is_local(device));
}

struct VersionCase {
    uint16_t reported;
    uint16_t request;
};

void PrintTo(const VersionCase& row, std::ostream* out)
{
    *out << "reported " << row.reported;
}
class RequestVersion : public DeviceClient, public testing::WithParamInterface<VersionCase> {};

// The request version is the smaller of the reported one and the client's own, 0x271E: a reported
// 0x2801 gives 0x271E, and 0x2600 stays 0x2600. A reported 0 is not taken as the minimum but gives
// the own version too.
TEST_P(RequestVersion, NeverAboveOwnVersion)
{
    nr_device* device = nullptr;
    ASSERT_EQ(ZUP_ERR_SUCCESS, nr_device_open_local_extended(devices_, 9, GetParam().reported, &device));
    adopt(device);
    EXPECT_EQ(GetParam().request, nr_device_get_request_version(device));
}
INSTANTIATE_TEST_SUITE_P(Versions, RequestVersion,
                         testing::Values(VersionCase{0x2801, 0x271E}, VersionCase{0x2600, 0x2600},
                                         VersionCase{0, 0x271E}));

TEST_F(DeviceClient, StateChangeToTheSameStateReportsNothing)
{
    openUdp(9);
    // The device is RESOLVED already, so the whole call has no effect: neither the error nor the
    // action text given here is visible afterwards.
    nr_device_set_state(device_, NR_DEVICE_STATE_RESOLVED, ZUP_ERR_NOMEMORY, "other");
    EXPECT_TRUE(changes_.empty());
    EXPECT_EQ(ZUP_ERR_SUCCESS, nr_device_get_error_state_error(device_));
    EXPECT_EQ(nullptr, nr_device_get_error_state_action(device_));
}

// ---- Capability query ----------------------------------------------------------------------------

struct NamesCase {
    // The flags the service reports decide the opcode of the last query step: with 0x100 set it is
    // 0x1003, with 0 it is 0x1002.
    int flags;
    int namesOpcode;
};

void PrintTo(const NamesCase& row, std::ostream* out)
{
    *out << "flags " << row.flags;
}
class CapabilityQuery : public UnixService, public testing::WithParamInterface<NamesCase> {};

// Three messages make up one request: the node query, the property availability and the names.
// Each reply leads to the next step, and the caller's callback runs once, after the last one.
TEST_P(CapabilityQuery, MovesToActiveWithTheNodePropAvailAndNamesSteps)
{
    start(deviceJson(GetParam().flags, 3, 2, ", \"advertised\": \"Box-One\""));
    EXPECT_EQ(0u, queryCapabilities());
    EXPECT_EQ((std::vector<uint32_t>{NR_DEVICE_STATE_QUERYING, NR_DEVICE_STATE_ACTIVE}), states_);
    EXPECT_EQ((std::vector<int>{0x1000, 0x1102, GetParam().namesOpcode}), service->requestOpcodes());
    EXPECT_EQ(1u, completions_.size());
    EXPECT_EQ(3, nr_device_num_txchannels(device_));
    EXPECT_EQ(2, nr_device_num_rxchannels(device_));
    EXPECT_STREQ("box1", nr_device_get_actual_name(device_));
    // The PROP_AVAIL bits: RX_LATENCY_NS (bit 4) readable and writable, TX_FPP (bit 2) readable.
    EXPECT_EQ(0x14u, device_->properties.readable);
    // Readable is bits 4 and 2, 0x10 + 0x04 = 0x14. The property with avail 1 is missing from
    // writable, which leaves 0x10.
    EXPECT_EQ(0x10u, device_->properties.writable);
    // A finished query leaves these components stale, so their data must still be read with
    // updates. The loop relies on the component constants being consecutive from TXCHANNELS to
    // PROPERTIES.
    for (uint32_t c = NR_DEVICE_COMPONENT_TXCHANNELS; c <= NR_DEVICE_COMPONENT_PROPERTIES; ++c)
        EXPECT_EQ(1, nr_device_is_component_stale(device_, c)) << c;
    // The last reply's completion came before its one change report.
    ASSERT_GE(events_.size(), 2u);
    // The order matters to clients: whoever reacts to the change finds the request already
    // completed.
    EXPECT_EQ("complete", events_[events_.size() - 2]);
    EXPECT_EQ("changed", events_.back());
}
INSTANTIATE_TEST_SUITE_P(NamesOpcode, CapabilityQuery, testing::Values(NamesCase{0x100, 0x1003}, NamesCase{0, 0x1002}));

TEST_F(UnixService, EveryComponentIsReadAfterTheQuery)
{
    start(deviceJson(0x100, 3, 2, ", \"labels\": [{\"id\": 1, \"channel\": 2, \"name\": \"lab\"}]"));
    ASSERT_EQ(0u, queryCapabilities());
    service->clearLog();
    // The updates run one after another, each to its completion, so the order of the loop is the
    // order of the opcodes below.
    for (uint32_t c = NR_DEVICE_COMPONENT_TXCHANNELS; c <= NR_DEVICE_COMPONENT_PROPERTIES; ++c)
        EXPECT_EQ(0u, update(c)) << c;
    pass(50);
    // Receive flows are read with their templates as a continuation (0x3200, then 0x3240).
    EXPECT_EQ((std::vector<int>{0x2000, 0x3000, 0x2010, 0x2200, 0x3200, 0x3240, 0x1100, 0x3300}),
              service->requestOpcodes());
    for (uint32_t c : {NR_DEVICE_COMPONENT_TXCHANNELS, NR_DEVICE_COMPONENT_RXCHANNELS, NR_DEVICE_COMPONENT_TXLABELS,
                       NR_DEVICE_COMPONENT_TXFLOWS, NR_DEVICE_COMPONENT_RXFLOWS, NR_DEVICE_COMPONENT_PROPERTIES})
        EXPECT_EQ(0, nr_device_is_component_stale(device_, c)) << c;
    nr_txlabel_info info{};
    ASSERT_EQ(ZUP_ERR_SUCCESS, nr_txlabel_get_by_id(device_, 1, &info));
    EXPECT_STREQ("lab", info.name);
}

struct NoRoutingCase {
    const char* status;
};

void PrintTo(const NoRoutingCase& row, std::ostream* out)
{
    *out << row.status;
}
class NoRouting : public UnixService, public testing::WithParamInterface<NoRoutingCase> {};

// A refused node query is not a failure of the request: it completes with 0 and the device becomes
// ACTIVE, marked NO_ROUTING. The query stops after its first message, so the channel count stays 0
// although the service has two channels each way.
TEST_P(NoRouting, NodeQueryRefusedGivesActiveWithoutRoutingAndNoFurtherSteps)
{
    start(deviceJson(0x100, 2, 2));
    service->command(std::string("node-status ") + GetParam().status);
    EXPECT_EQ(0u, queryCapabilities());
    EXPECT_EQ(NR_DEVICE_STATE_ACTIVE, nr_device_get_state(device_));
    uint32_t flags = 0;
    ASSERT_EQ(ZUP_ERR_SUCCESS, nr_device_get_status_flags(device_, &flags));
    EXPECT_EQ(NR_DEVICE_STATUS_NO_ROUTING, flags);
    EXPECT_EQ((std::vector<int>{0x1000}), service->requestOpcodes());
    EXPECT_EQ(0, nr_device_num_txchannels(device_));
}
INSTANTIATE_TEST_SUITE_P(Statuses, NoRouting, testing::Values(NoRoutingCase{"0601"}, NoRoutingCase{"000F"}));

TEST_F(UnixService, RepeatedQueryAfterTheReceiveSlotsChangedIsAnError)
{
    start(deviceJson(0x100, 2, 2));
    ASSERT_EQ(0u, queryCapabilities());
    // Unchanged: every component stale again, still ACTIVE.
    for (uint32_t c = 0; c < 3; ++c)
        nr_device_clear_component_stale(device_, c);
    // The components were cleared by hand above, so that the stale flag checked below can only
    // come from this second query.
    EXPECT_EQ(0u, queryCapabilities());
    EXPECT_EQ(NR_DEVICE_STATE_ACTIVE, nr_device_get_state(device_));
    EXPECT_EQ(1, nr_device_is_component_stale(device_, NR_DEVICE_COMPONENT_TXCHANNELS));

    // The device now reports another number of receive slots than at the first query. The new
    // value is not quietly taken over: the query ends with CAPABILITIES_CHANGED and the device
    // goes to ERROR.
    service->command("set rx_slots 8");
    EXPECT_EQ(static_cast<uint32_t>(NR_RESULT_CAPABILITIES_CHANGED), queryCapabilities());
    EXPECT_EQ(NR_DEVICE_STATE_ERROR, nr_device_get_state(device_));
    EXPECT_EQ(NR_RESULT_CAPABILITIES_CHANGED, nr_device_get_error_state_error(device_));
    EXPECT_STREQ("Querying capabilities", nr_device_get_error_state_action(device_));
    // In ERROR an update is refused by the call itself.
    EXPECT_EQ(ZUP_ERR_INVALIDSTATE, nr_device_update_component(device_, onComplete, nullptr, 0));
}

TEST_F(UnixService, FailingStepPutsTheDeviceIntoErrorWithItsText)
{
    start(deviceJson(0x100, 1, 1));
    service->command("error 1102 8005"); // a warning that is not "more follow"
    // The warning maps to success, yet the query did not finish: it ends with an error, never 0.
    EXPECT_EQ(static_cast<uint32_t>(ZUP_ERR_INVALIDDATA), queryCapabilities());
    EXPECT_EQ(NR_DEVICE_STATE_ERROR, nr_device_get_state(device_));
    EXPECT_EQ(ZUP_ERR_INVALIDDATA, nr_device_get_error_state_error(device_));
    EXPECT_STREQ("QueryCapabilities: Error handling PROP_AVAIL", nr_device_get_error_state_action(device_));
}

// ---- The sender check ----------------------------------------------------------------------------

TEST_F(UnixService, ReplyFromAnUnboundUnixSocketIsDroppedAndTheRealReplyCompletes)
{
    start(deviceJson(0, 1, 1));
    // The held reply keeps the request pending for as long as the forged one needs to arrive. With
    // a quick real reply the test could not tell which of the two had completed it.
    service->command("hold on");
    nr_request_id id = ORVIK_NULL_REQUEST_ID;
    ASSERT_EQ(ZUP_ERR_SUCCESS, nr_device_ping(device_, onComplete, &id));
    // The forged reply copies the sequence number of the pending request, so the service must have
    // received that request first.
    ASSERT_TRUE(runUntil([&] { return service->requestOpcodes().size() == 1; }));
    service->command("forge 0000 0001"); // the pending seqnum, from the unbound second socket
    EXPECT_FALSE(runUntil([&] { return !completions_.empty(); }, 300));
    EXPECT_EQ(1, nr_device_is_request_active(device_, id));
    EXPECT_EQ(NR_DEVICE_STATE_RESOLVED, nr_device_get_state(device_));
    service->command("release");
    ASSERT_TRUE(runUntil([&] { return completions_.size() == 1; }));
    EXPECT_EQ(id, completions_[0].id);
    EXPECT_EQ(0u, completions_[0].result);
}

// Same course as the unix test above, but over UDP. The forged reply comes from another socket of
// the same service, so the sender's port has to be compared as well as its address.
TEST_F(DeviceClient, ReplyFromTheServicesSecondUdpSocketIsDroppedAndTheRealReplyCompletes)
{
    RoutingService service(deviceJson(0, 1, 1), {"--udp", "0"});
    service_ = &service;
    openUdp(service.port());
    service.command("hold on");
    nr_request_id id = ORVIK_NULL_REQUEST_ID;
    ASSERT_EQ(ZUP_ERR_SUCCESS, nr_device_ping(device_, onComplete, &id));
    ASSERT_TRUE(runUntil([&] { return service.requestOpcodes().size() == 1; }));
    service.command("forge 0000 0001");
    EXPECT_FALSE(runUntil([&] { return !completions_.empty(); }, 300));
    EXPECT_EQ(NR_DEVICE_STATE_RESOLVED, nr_device_get_state(device_));
    service.command("release");
    ASSERT_TRUE(runUntil([&] { return completions_.size() == 1; }));
    EXPECT_EQ(0u, completions_[0].result);
    // service is a local of this test and gone before TearDown runs, so the fixture's pointer to
    // it must not outlive it.
    service_ = nullptr;
}

// A reset expects no reply. The device is in ERROR when the call returns, whether or not the
// service has read the message, so the arrival is checked separately through the log.
TEST_F(UnixService, ResetSendsWithoutARequestAndEndsInError)
{
    start(deviceJson(0, 1, 1));
    ASSERT_EQ(ZUP_ERR_SUCCESS, nr_device_reset(device_));
    EXPECT_EQ(NR_DEVICE_STATE_ERROR, nr_device_get_state(device_));
    EXPECT_STREQ("Device was reset", nr_device_get_error_state_action(device_));
    EXPECT_EQ(0u, nr_devices_num_requests_pending(devices_));
    ASSERT_TRUE(runUntil([&] { return service->requestOpcodes().size() == 1; }));
    EXPECT_EQ(0x1F12, service->requestOpcodes()[0]);
}

TEST_F(DeviceClient, SendToAMissingUnixPathFailsAtOnceAndFreesTheSlot)
{
    testsupport::TempDir dir;
    nr_device* device = nullptr;
    // The open succeeds with nothing at the path; the missing socket shows only at the first send.
    ASSERT_EQ(ZUP_ERR_SUCCESS, nr_device_open_path(devices_, dir.file("none").c_str(), 0, &device));
    adopt(device);
    // The exact error is left open. What matters is that the call reports it itself and that no
    // request stays behind waiting for a reply.
    EXPECT_NE(ZUP_ERR_SUCCESS, nr_device_ping(device_, onComplete, nullptr));
    EXPECT_EQ(0u, nr_devices_num_requests_pending(devices_));
}

// ---- Channels and labels -------------------------------------------------------------------------

TEST_F(UnixService, ChannelsPagedFourAReplyAreReadOnOneRequest)
{
    start(deviceJson(0, 10, 0), {"--page", "4"});
    ASSERT_EQ(0u, queryCapabilities());
    service->clearLog();
    completions_.clear();
    EXPECT_EQ(0u, update(NR_DEVICE_COMPONENT_TXCHANNELS));
    EXPECT_EQ(1u, completions_.size());
    // Ten channels at four a reply take three messages, for 4, 4 and 2 channels. Each asks from
    // the first channel still missing, 1, 5 and 9, with 0 as the open end, and all of them belong
    // to the one request that completes once.
    EXPECT_EQ((std::vector<std::string>{"[[1, 0]]", "[[5, 0]]", "[[9, 0]]"}), service->requestRanges(0x2000));
    EXPECT_EQ(0, nr_device_is_component_stale(device_, NR_DEVICE_COMPONENT_TXCHANNELS));
    EXPECT_STREQ("t10", nr_txchannel_get_canonical_name(nr_device_get_txchannel_by_id(device_, 10)));
    EXPECT_EQ(0x7FFF, nr_txchannel_get_signal_reflevel(nr_device_get_txchannel_by_id(device_, 1)));
    // Nothing stale left: no message, a NULL id, no callback.
    nr_request_id id = &id;
    EXPECT_EQ(ZUP_ERR_SUCCESS, nr_device_update_component(device_, onComplete, &id, NR_DEVICE_COMPONENT_TXCHANNELS));
    EXPECT_EQ(ORVIK_NULL_REQUEST_ID, id);
}

TEST_F(UnixService, ReferenceLevelsAreReadAfterTheTransmitChannels)
{
    // With flags 512 the channel update goes on with one 0x2032 message for the levels before the
    // request completes.
    start("{\"name\": \"b\", \"flags\": 512, \"tx_channels\": [{\"name\": \"a\", \"level\": -6}, {\"name\": \"b\"}]}");
    ASSERT_EQ(0u, queryCapabilities());
    EXPECT_EQ(0u, update(NR_DEVICE_COMPONENT_TXCHANNELS));
    EXPECT_EQ(1u, service->requestRanges(0x2032).size());
    EXPECT_EQ(-6, nr_txchannel_get_signal_reflevel(nr_device_get_txchannel_by_id(device_, 1)));
}

TEST_F(UnixService, ReceiveChannelsCarryTheirSubscriptions)
{
    // supported and active are bit masks over the interfaces: 3 is bits 0 and 1, 2 is bit 1 alone.
    // Interface 0 is therefore supported but not active and gives 0, interface 1 gives 1.
    start("{\"name\": \"b\", \"rx_channels\": [{\"name\": \"in1\", \"sub_channel\": \"out\", \"sub_device\": "
          "\"other\", \"supported\": 3, \"active\": 2}, {\"name\": \"in2\", \"flags\": 16}]}");
    ASSERT_EQ(0u, queryCapabilities());
    EXPECT_EQ(0u, update(NR_DEVICE_COMPONENT_RXCHANNELS));
    nr_rxchannel* first = nr_device_get_rxchannel(device_, 0);
    nr_rxchannel* second = nr_device_get_rxchannel(device_, 1);
    // Channel and device are joined with @; a channel without a subscription gives a null pointer,
    // not an empty text.
    EXPECT_STREQ("out@other", nr_rxchannel_get_subscription(first));
    EXPECT_EQ(0, nr_rxchannel_get_interface_state(first, 0));
    EXPECT_EQ(1, nr_rxchannel_get_interface_state(first, 1));
    EXPECT_EQ(nullptr, nr_rxchannel_get_subscription(second));
    EXPECT_EQ(1, nr_rxchannel_is_muted(second));
    EXPECT_EQ(0x7FFF, nr_rxchannel_get_signal_reflevel(second));
}

TEST_F(UnixService, StaleLabelsAreAskedForInMergedRanges)
{
    start(deviceJson(0, 2, 0,
                     ", \"labels\": [{\"id\": 2, \"channel\": 1, \"name\": \"two\"}, {\"id\": 4, \"channel\": 2, "
                     "\"name\": \"four\"}, {\"id\": 7, \"channel\": 1, \"name\": \"seven\"}]"));
    ASSERT_EQ(0u, queryCapabilities());
    ASSERT_EQ(0u, update(NR_DEVICE_COMPONENT_TXCHANNELS));
    ASSERT_EQ(0u, update(NR_DEVICE_COMPONENT_TXLABELS));
    uint16_t count = 0;
    ASSERT_EQ(ZUP_ERR_SUCCESS, nr_device_get_txlabels(device_, &count, nullptr));
    EXPECT_EQ(3, count);
    // Mark 2, 3, 4 and 7 stale; the service meanwhile dropped label 4.
    for (uint16_t id : {2, 3, 4, 7})
        ASSERT_EQ(ZUP_ERR_SUCCESS, nr_device_mark_txlabel_stale(device_, id));
    // max_labels is 8, so 9 is out of range. Id 3 was accepted above although no label has it:
    // being in range is enough.
    EXPECT_EQ(ZUP_ERR_RANGE, nr_device_mark_txlabel_stale(device_, 9));
    service->command("set labels [{\"id\": 2, \"channel\": 1, \"name\": \"two\"}, {\"id\": 7, \"channel\": 2, "
                     "\"name\": \"seven\"}]");
    service->clearLog();
    EXPECT_EQ(0u, update(NR_DEVICE_COMPONENT_TXLABELS));
    // Of 2, 3, 4 and 7 the first three merge to [2, 4], and 7 goes out alone as [0, 7]. That id 3
    // was marked too is what closes the gap.
    EXPECT_EQ((std::vector<std::string>{"[[2, 4], [0, 7]]"}), service->requestRanges(0x2010));
    nr_txlabel_info info{};
    // Label 4 was asked for and is missing from the reply, which means it no longer exists, so its
    // record is dropped.
    EXPECT_EQ(ZUP_ERR_NOTFOUND, nr_device_txlabel_with_id(device_, 4, &info));
    ASSERT_EQ(ZUP_ERR_SUCCESS, nr_device_txlabel_with_id(device_, 7, &info));
    EXPECT_EQ(2, nr_txchannel_get_id(info.channel));
    // Ids 3 and 4 got no entry in the reply, yet they must not stay stale, or each further update
    // would ask for them again.
    EXPECT_EQ(0, nr_device_is_component_stale(device_, NR_DEVICE_COMPONENT_TXLABELS));
}

struct ChannelRequestCase {
    const char* name;
    std::function<zup_error_t(nr_device*, nr_request_id*)> call;
    int opcode;
};

void PrintTo(const ChannelRequestCase& row, std::ostream* out)
{
    *out << row.name;
}
class ChannelRequests : public UnixService, public testing::WithParamInterface<ChannelRequestCase> {};

// A successful change leaves the channel stale, so the new value has to be read back with an
// update. Both channels are read just before, which makes them fresh, and a case touches one of
// them, hence the or in the check below.
TEST_P(ChannelRequests, SendTheirOpcodeAndMarkTheChannelStale)
{
    start("{\"name\": \"b\", \"tx_channels\": [{\"name\": \"t\"}], \"rx_channels\": [{\"name\": \"r\", \"flags\": "
          "8}]}");
    ASSERT_EQ(0u, queryCapabilities());
    ASSERT_EQ(0u, update(NR_DEVICE_COMPONENT_TXCHANNELS));
    ASSERT_EQ(0u, update(NR_DEVICE_COMPONENT_RXCHANNELS));
    service->clearLog();
    EXPECT_EQ(0u, request([&](nr_request_id* id) { return GetParam().call(device_, id); }));
    EXPECT_EQ((std::vector<int>{GetParam().opcode}), service->requestOpcodes());
    const bool stale = nr_txchannel_is_stale(nr_device_get_txchannel_by_id(device_, 1)) ||
                       nr_rxchannel_is_stale(nr_device_get_rxchannel(device_, 0));
    EXPECT_TRUE(stale);
}
INSTANTIATE_TEST_SUITE_P(
    Requests, ChannelRequests,
    testing::Values(ChannelRequestCase{"subscribe",
                                       [](nr_device* d, nr_request_id* id) {
                                           return nr_rxchannel_subscribe(nr_device_get_rxchannel(d, 0),
                                                                         DeviceClient::onComplete, id, "dev", "ch");
                                       },
                                       0x3010},
                    ChannelRequestCase{"subscribe_self",
                                       [](nr_device* d, nr_request_id* id) {
                                           // The own device as "." is accepted here;
                                           // self_without_flag below gets NOTSUPPORTED for the
                                           // same name from a channel that no reply has filled in.
                                           return nr_rxchannel_subscribe(nr_device_get_rxchannel(d, 0),
                                                                         DeviceClient::onComplete, id, ".", "t");
                                       },
                                       0x3010},
                    ChannelRequestCase{"unsubscribe",
                                       [](nr_device* d, nr_request_id* id) {
                                           // A null device means unsubscribe, and the channel name
                                           // passed with it does not matter. In a batch, a channel
                                           // name without a device is refused instead.
                                           return nr_rxchannel_subscribe(nr_device_get_rxchannel(d, 0),
                                                                         DeviceClient::onComplete, id, nullptr, "ch");
                                       },
                                       0x3014},
                    ChannelRequestCase{"rename",
                                       [](nr_device* d, nr_request_id* id) {
                                           return nr_rxchannel_set_name(nr_device_get_rxchannel(d, 0),
                                                                        DeviceClient::onComplete, id, "new");
                                       },
                                       0x3001},
                    ChannelRequestCase{"rx_mute",
                                       [](nr_device* d, nr_request_id* id) {
                                           // Muting takes the odd opcode of its pair and unmuting
                                           // the even one. For enabling it is the other way round,
                                           // 0x2020 on and 0x2021 off, so the argument cannot be
                                           // added to a base opcode in the same way.
                                           return nr_rxchannel_set_muted(nr_device_get_rxchannel(d, 0),
                                                                         DeviceClient::onComplete, id, 1);
                                       },
                                       0x3031},
                    ChannelRequestCase{"rx_unmute",
                                       [](nr_device* d, nr_request_id* id) {
                                           return nr_rxchannel_set_muted(nr_device_get_rxchannel(d, 0),
                                                                         DeviceClient::onComplete, id, 0);
                                       },
                                       0x3030},
                    ChannelRequestCase{"tx_enable",
                                       [](nr_device* d, nr_request_id* id) {
                                           return nr_txchannel_set_enabled(nr_device_get_txchannel_by_id(d, 1),
                                                                           DeviceClient::onComplete, id, 1);
                                       },
                                       0x2020},
                    ChannelRequestCase{"tx_disable",
                                       [](nr_device* d, nr_request_id* id) {
                                           return nr_txchannel_set_enabled(nr_device_get_txchannel_by_id(d, 1),
                                                                           DeviceClient::onComplete, id, 0);
                                       },
                                       0x2021},
                    ChannelRequestCase{"tx_mute",
                                       [](nr_device* d, nr_request_id* id) {
                                           return nr_txchannel_set_muted(nr_device_get_txchannel_by_id(d, 1),
                                                                         DeviceClient::onComplete, id, 1);
                                       },
                                       0x2031},
                    ChannelRequestCase{"tx_level",
                                       [](nr_device* d, nr_request_id* id) {
                                           return nr_txchannel_set_signal_reflevel(nr_device_get_txchannel_by_id(d, 1),
                                                                                   DeviceClient::onComplete, id, -10);
                                       },
                                       0x2033}),
    [](const testing::TestParamInfo<ChannelRequestCase>& c) { return std::string(c.param.name); });

struct RefusalCase {
    const char* name;
    std::function<zup_error_t(nr_rxchannel*)> call;
    zup_error_t expected;
};

void PrintTo(const RefusalCase& row, std::ostream* out)
{
    *out << row.name;
}
class ReceiveChannelRefusals : public testing::TestWithParam<RefusalCase> {};

// Works on a channel without a device or a service, so the checks have to return before anything
// needs the device.
TEST_P(ReceiveChannelRefusals, CheckArgumentsBeforeSending)
{
    nr_rxchannel* channel = nr_rxchannel_new(nullptr);
    ASSERT_NE(nullptr, channel);
    // Id 0 marks a channel that no update has filled in. The other cases get id 1, so that a
    // missing update cannot be the reason for their refusal. The choice hangs on the case name, so
    // a rename has to be made here too.
    channel->record.id = std::string(GetParam().name) == "never_updated" ? 0 : 1;
    EXPECT_EQ(GetParam().expected, GetParam().call(channel));
    nr_rxchannel_delete(channel);
}
INSTANTIATE_TEST_SUITE_P(
    Refusals, ReceiveChannelRefusals,
    testing::Values(
        RefusalCase{"self_without_flag",
                    [](nr_rxchannel* c) { return nr_rxchannel_subscribe(c, nullptr, nullptr, ".", "ch"); },
                    ZUP_ERR_NOTSUPPORTED},
        RefusalCase{"bad_device",
                    [](nr_rxchannel* c) { return nr_rxchannel_subscribe(c, nullptr, nullptr, "a@b", "ch"); },
                    ZUP_ERR_INVALIDPARAMETER},
        RefusalCase{"bad_channel",
                    [](nr_rxchannel* c) { return nr_rxchannel_subscribe(c, nullptr, nullptr, "dev", "c=h"); },
                    ZUP_ERR_INVALIDPARAMETER},
        RefusalCase{"bad_name", [](nr_rxchannel* c) { return nr_rxchannel_set_name(c, nullptr, nullptr, "a.b"); },
                    ZUP_ERR_INVALIDPARAMETER},
        RefusalCase{"never_updated", [](nr_rxchannel* c) { return nr_rxchannel_set_muted(c, nullptr, nullptr, 1); },
                    ZUP_ERR_INVALIDSTATE}),
    [](const testing::TestParamInfo<RefusalCase>& c) { return std::string(c.param.name); });

// ---- Receive flow error statistics ---------------------------------------------------------------

struct ErrorFieldCase {
    uint32_t field;
    int opcode;
    uint32_t change;
};

void PrintTo(const ErrorFieldCase& row, std::ostream* out)
{
    *out << "field " << row.field << " opcode " << row.opcode;
}
class ErrorFields : public UnixService, public testing::WithParamInterface<ErrorFieldCase> {};

TEST_P(ErrorFields, AreReadIntoTheirArraysAndReportTheirOwnChange)
{
    start("{\"name\": \"e\", \"rx_channels\": [{\"name\": \"r\"}], \"max_rx_flows\": 3, \"interfaces\": 2, "
          "\"error_flags\": 1, \"error_fields\": 31}");
    ASSERT_EQ(0u, queryCapabilities());
    service->clearLog();
    changes_.clear();
    EXPECT_EQ(0u, request([&](nr_request_id* id) {
                  return nr_device_update_rxflow_error_fields(device_, onComplete, id, GetParam().field, 0);
              }));
    pass(50);
    EXPECT_EQ((std::vector<int>{GetParam().opcode}), service->requestOpcodes());
    ASSERT_FALSE(changes_.empty());
    // Compared as a whole, not as a bit: the update must report its own field and no other.
    EXPECT_EQ(GetParam().change, changes_.back());
    const uint32_t* values = nullptr;
    uint32_t pair[2] = {};
    ASSERT_EQ(ZUP_ERR_SUCCESS, nr_device_get_rxflow_error_fields(device_, GetParam().field, &values, pair));
    // The expected value is the low byte of the opcode plus the index, so it differs between the
    // fields and a reply stored in the wrong array shows. Index 5 is the last of the 6 values:
    // 0x4010 gives 16 + 5 = 21, 0x4020 gives 32 + 5 = 37.
    EXPECT_EQ(static_cast<uint32_t>((GetParam().opcode & 0xFF) + 5), values[5]); // 3 flows x 2 interfaces
    EXPECT_EQ(7u, pair[0]);
}
// Fields and opcodes do not run in step: field 2 is read with 0x4013 and field 3 with 0x4012, and
// 0x4020 stands apart from the others.
INSTANTIATE_TEST_SUITE_P(Fields, ErrorFields,
                         testing::Values(ErrorFieldCase{0, 0x4010, NR_DEVICE_CHANGE_RXFLOW_EARLY_PACKETS},
                                         ErrorFieldCase{1, 0x4011, NR_DEVICE_CHANGE_RXFLOW_LATE_PACKETS},
                                         ErrorFieldCase{2, 0x4013, NR_DEVICE_CHANGE_RXFLOW_OUT_OF_ORDER_PACKETS},
                                         ErrorFieldCase{3, 0x4012, NR_DEVICE_CHANGE_RXFLOW_DROPPED_PACKETS},
                                         ErrorFieldCase{4, 0x4020, NR_DEVICE_CHANGE_RXFLOW_MAX_LATENCY}));

TEST_F(UnixService, ErrorFlagsWithAnotherInterfaceCountAreInvalidData)
{
    // The device has two interfaces but its error flags reply covers one, so the reply does not
    // fit what the query announced.
    start("{\"name\": \"e\", \"rx_channels\": [{\"name\": \"r\"}], \"max_rx_flows\": 3, \"interfaces\": 2, "
          "\"error_flags\": 1, \"error_interfaces\": 1}");
    ASSERT_EQ(0u, queryCapabilities());
    EXPECT_EQ(static_cast<uint32_t>(ZUP_ERR_INVALIDDATA), request([&](nr_request_id* id) {
                  return nr_device_update_rxflow_error_flags(device_, onComplete, id, 0);
              }));
    const uint16_t* values = nullptr;
    ASSERT_EQ(ZUP_ERR_SUCCESS, nr_device_get_rxflow_error_flags(device_, &values, nullptr));
    // The refused reply left no trace here; the first entry is still 0.
    EXPECT_EQ(0, values[0]);
    // The service description has error_flags but no error_fields, unlike the one in the test
    // above.
    EXPECT_EQ(ZUP_ERR_NOTSUPPORTED, nr_device_get_rxflow_error_fields(device_, 0, nullptr, nullptr));
}
