// The routing device client against the simulated routing service, on what a reply must be and
// how long a request may wait: a reply with another opcode than its request's is dropped, a
// request without a reply ends with TIMEDOUT (a query after one resend), and the local service's
// unix path is trusted only when root or this user owns the socket. The SDK clock is a fake one:
// no time-out is waited out.
#include "routing/src/nr_device_commands.h"
#include "routing/src/nr_rxchannel.h"
#include "routing/src/nr_txchannel.h"

#include "RoutingServiceHarness.h"
#include "ZupFakeClock.h"

#include <cstdio>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

using namespace routingservicetest;

namespace {

// The mask keeps the text at four digits, which with the closing zero fits the buffer: 0x20
// becomes 0020. The service's opcode command is given its numbers in this form.
std::string hex4(int value)
{
    char text[8];
    std::snprintf(text, sizeof text, "%04x", value & 0xFFFF);
    return text;
}

// One channel each way and one label, the least that gives the requests in the tables below
// something to act on.
const char* const kDevice = "{\"name\": \"box1\", \"flags\": 257, \"max_labels\": 4, \"tx_channels\": [{\"name\": "
                            "\"t1\"}], \"rx_channels\": [{\"name\": \"r1\"}], \"labels\": [{\"id\": 1, \"channel\": 1, "
                            "\"name\": \"front\"}]}";

// A device client on a service of its own, with the SDK clock in the test's hand from before the
// set exists.
class Bounds : public FlowClient {
protected:
    void SetUp() override
    {
        FlowClient::SetUp();
        startService(kDevice, {});
    }
    // Lets the set read and send without moving the SDK clock, so a request cannot time out during
    // the passes.
    void passes(int n)
    {
        for (int i = 0; i < n; ++i)
            pass(5);
    }
    // Moves the clock on and gives the set a pass to notice.
    void after(long milliseconds)
    {
        clock_.advanceMs(milliseconds);
        passes(2);
    }
    size_t sent(int opcode) { return service_->requests(opcode).size(); }
    // Counts the datagrams the service itself sent with this opcode; sent() counts the other
    // direction.
    size_t answered(int opcode)
    {
        size_t count = 0;
        for (const Datagram& d : service_->datagrams())
            count += !d.in && d.opcode == opcode ? 1 : 0;
        return count;
    }

    // A member is constructed before SetUp runs and destroyed after TearDown, so the set is
    // opened, used and closed on this clock.
    testsupport::ZupFakeClock clock_;
};

// ---- A reply answers its own request -------------------------------------------------------------

struct WrongOpcodeCase {
    const char* name;
    int request;
    int reply;   // what the service puts in its head instead
    // Channel requests need the channel objects, which are there only after the query and the
    // channel update; the query case starts on the freshly opened device.
    bool active; // the request is sent on an ACTIVE device
    std::function<zup_error_t(nr_device*, nr_request_id*)> call;
    uint32_t end; // once the service answers right again (a query is sent again)
};

void PrintTo(const WrongOpcodeCase& row, std::ostream* out)
{
    *out << row.name;
}
class WrongOpcode : public Bounds, public testing::WithParamInterface<WrongOpcodeCase> {};

// Two phases. First the service answers with a foreign opcode, and the request must stay pending.
// Then it answers correctly again and the clock passes one time-out: the query is sent again and
// succeeds, while the enable request, which is not repeated, ends with TIMEDOUT.
TEST_P(WrongOpcode, ReplyIsDroppedAndTheRequestWaitsForItsOwn)
{
    const WrongOpcodeCase& c = GetParam();
    if (c.active) {
        ASSERT_EQ(0u, queryCapabilities());
        ASSERT_EQ(0u, update(NR_DEVICE_COMPONENT_TXCHANNELS));
    }
    completions_.clear();
    service_->command("opcode " + hex4(c.request) + " " + hex4(c.reply));
    nr_request_id id = ORVIK_NULL_REQUEST_ID;
    ASSERT_EQ(ZUP_ERR_SUCCESS, c.call(device_, &id));
    // Taken after the call, because a capability query has by now moved the device to QUERYING;
    // the dropped reply must not move it on or back.
    const uint32_t state = nr_device_get_state(device_);
    // Waits until the wrong reply has really left the service. Without this, empty completions
    // could just mean that nothing had arrived yet.
    ASSERT_TRUE(runUntil([&] { return answered(c.reply) > 0; }));
    passes(10);
    EXPECT_TRUE(completions_.empty()) << "completed by another message's reply";
    EXPECT_EQ(1, nr_device_is_request_active(device_, id));
    EXPECT_EQ(state, nr_device_get_state(device_));

    // Answered right from now on: a query's resend completes it, anything else ends unanswered.
    service_->command("opcode " + hex4(c.request) + " none");
    after(NR_DEVICES_REPLY_TIMEOUT_S * 1000);
    ASSERT_TRUE(runUntil([&] { return !completions_.empty(); }));
    EXPECT_EQ(c.end, completions_[0].result);
    EXPECT_EQ(NR_DEVICE_STATE_ACTIVE, nr_device_get_state(device_));
    EXPECT_EQ(0u, nr_devices_num_requests_pending(devices_));
}
INSTANTIATE_TEST_SUITE_P(Replies, WrongOpcode,
                         testing::Values(WrongOpcodeCase{"NodeQueryAnsweredAsPing", 0x1000, 0x0000, false,
                                                         [](nr_device* d, nr_request_id* id) {
                                                             // 0x0000 is the opcode of a ping. Its reply must not
                                                             // be taken for the first step of the query, or the
                                                             // device would go on with capabilities it never got.
                                                             return nr_device_query_capabilities(
                                                                 d, DeviceClient::onComplete, id);
                                                         },
                                                         0u},
                                         WrongOpcodeCase{"EnableAnsweredAsDisable", 0x2020, 0x2021, true,
                                                         [](nr_device* d, nr_request_id* id) {
                                                             return nr_txchannel_set_enabled(
                                                                 nr_device_get_txchannel_by_id(d, 1),
                                                                 DeviceClient::onComplete, id, 1);
                                                         },
                                                         static_cast<uint32_t>(ZUP_ERR_TIMEDOUT)}),
                         [](const testing::TestParamInfo<WrongOpcodeCase>& c) { return std::string(c.param.name); });

// ---- Every request ends --------------------------------------------------------------------------

struct SilenceCase {
    const char* name;
    int opcode;
    size_t sends; // a query goes out twice
    std::function<zup_error_t(nr_device*, nr_request_id*)> call;
};

void PrintTo(const SilenceCase& row, std::ostream* out)
{
    *out << row.name;
}
class Silence : public Bounds, public testing::WithParamInterface<SilenceCase> {};

// A silent service must not leave a request pending for good. A query is sent again after the
// first time-out and ends at the second; a request that changes something goes out once and ends
// at the first.
TEST_P(Silence, RequestEndsTimedOutAndFreesItsSlot)
{
    const SilenceCase& c = GetParam();
    ASSERT_EQ(0u, queryCapabilities());
    ASSERT_EQ(0u, update(NR_DEVICE_COMPONENT_TXCHANNELS));
    ASSERT_EQ(0u, update(NR_DEVICE_COMPONENT_RXCHANNELS));
    // Only now, since the query and the channel reads above need their replies.
    service_->command("silence on");
    service_->clearLog();
    completions_.clear();
    nr_request_id id = ORVIK_NULL_REQUEST_ID;
    ASSERT_EQ(ZUP_ERR_SUCCESS, c.call(device_, &id));
    ASSERT_NE(ORVIK_NULL_REQUEST_ID, id);
    zup_utime next{};
    nr_devices_get_next_action_time(devices_, &next);
    // Exact equality works because the fake clock stands still between the call and this check.
    EXPECT_EQ(testsupport::ZupFakeClock::now().tv_sec + NR_DEVICES_REPLY_TIMEOUT_S, next.tv_sec);
    passes(10);
    EXPECT_TRUE(completions_.empty());

    // Each round moves on by one time-out. The first ends mute and rename, the second ping and
    // label query; the limit of four makes a request that never ends fail the next check instead
    // of looping forever.
    for (int step = 0; step < 4 && completions_.empty(); ++step)
        after(NR_DEVICES_REPLY_TIMEOUT_S * 1000);
    ASSERT_EQ(1u, completions_.size());
    EXPECT_EQ(id, completions_[0].id);
    EXPECT_EQ(static_cast<uint32_t>(ZUP_ERR_TIMEDOUT), completions_[0].result);
    EXPECT_EQ(0u, nr_devices_num_requests_pending(devices_));
    nr_devices_get_next_action_time(devices_, &next);
    // A zero time means the set has nothing left to wait for, so no resend timer survived the
    // request.
    EXPECT_FALSE(zup_utime_nonzero(&next));
    // Completion does not wait for the service to log the message. First at least c.sends messages
    // must show up, then the extra passes would reveal one too many.
    ASSERT_TRUE(runUntil([&] { return sent(c.opcode) >= c.sends; }));
    passes(5);
    ASSERT_EQ(c.sends, sent(c.opcode));
    // With one send, front and back are the same message and this holds by itself; it tests
    // something for the two queries.
    EXPECT_EQ(service_->requests(c.opcode).front().seqnum, service_->requests(c.opcode).back().seqnum)
        << "a resend is the same message";
}
INSTANTIATE_TEST_SUITE_P(Requests, Silence,
                         testing::Values(SilenceCase{"Ping", 0x0000, 2,
                                                     [](nr_device* d, nr_request_id* id) {
                                                         return nr_device_ping(d, DeviceClient::onComplete, id);
                                                     }},
                                         SilenceCase{"LabelQuery", 0x2010, 2,
                                                     [](nr_device* d, nr_request_id* id) {
                                                         // The labels are left unread by the test's
                                                         // preparation. An update of a component that is not
                                                         // stale would send nothing and return a null id.
                                                         return nr_device_update_component(
                                                             d, DeviceClient::onComplete, id,
                                                             NR_DEVICE_COMPONENT_TXLABELS);
                                                     }},
                                         SilenceCase{"ReceiveMute", 0x3031, 1,
                                                     [](nr_device* d, nr_request_id* id) {
                                                         return nr_rxchannel_set_muted(nr_device_get_rxchannel(d, 0),
                                                                                       DeviceClient::onComplete, id, 1);
                                                     }},
                                         SilenceCase{"Rename", 0x1001, 1,
                                                     [](nr_device* d, nr_request_id* id) {
                                                         return nr_device_set_name(d, DeviceClient::onComplete, id,
                                                                                   "box2");
                                                     }}),
                         [](const testing::TestParamInfo<SilenceCase>& c) { return std::string(c.param.name); });

// ---- Who owns the local service's path -----------------------------------------------------------

const uid_t kOtherUser = 65534;

struct PathCase {
    const char* name;
    // Makes what lies at path (the running service's socket is at socket).
    std::function<bool(const std::string& path, const std::string& socket)> make;
    zup_error_t expected;
};

void PrintTo(const PathCase& row, std::ostream* out)
{
    *out << row.name;
}
class LocalServicePath : public Bounds, public testing::WithParamInterface<PathCase> {};

// The cases differ in what lies at the path: a real socket with the wrong owner gives ACCES, while
// something that is not itself a socket gives NOTSOCK.
TEST_P(LocalServicePath, IsRefusedUnlessRootOrThisUserOwnsTheSocket)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "giving a file to another user needs root";
    const std::string path = dir_.file("other");
    ASSERT_TRUE(GetParam().make(path, service_->where()));
    nr_device* device = nullptr;
    EXPECT_EQ(GetParam().expected, nr_device_open_path(devices_, path.c_str(), 0, &device));
    EXPECT_EQ(nullptr, device);
    // Only reached when a refusal failed to happen; the device was not handed to the fixture, so
    // it is closed here.
    if (device)
        nr_device_close(device);
}
INSTANTIATE_TEST_SUITE_P(Paths, LocalServicePath,
                         testing::Values(PathCase{"SocketOfAnotherUser",
                                                  [](const std::string& path, const std::string&) {
                                                      // bind creates the socket file, and closing the
                                                      // descriptor does not remove it. What stays behind
                                                      // for the open to find is a real socket that belongs
                                                      // to kOtherUser.
                                                      const int fd = socket(AF_UNIX, SOCK_DGRAM, 0);
                                                      sockaddr_un address{};
                                                      address.sun_family = AF_UNIX;
                                                      std::snprintf(address.sun_path, sizeof address.sun_path, "%s",
                                                                    path.c_str());
                                                      const bool made =
                                                          fd >= 0 &&
                                                          bind(fd, reinterpret_cast<sockaddr*>(&address),
                                                               sizeof address) == 0 &&
                                                          chown(path.c_str(), kOtherUser, kOtherUser) == 0;
                                                      if (fd >= 0)
                                                          close(fd);
                                                      return made;
                                                  },
                                                  ZUP_ERR_ACCES},
                                         PathCase{"PlainFile",
                                                  [](const std::string& path, const std::string&) {
                                                      return testsupport::writeFile(path, "not a socket");
                                                  },
                                                  ZUP_ERR_NOTSOCK},
                                         PathCase{"LinkToTheService",
                                                  [](const std::string& path, const std::string& socket) {
                                                      // The link leads to the good socket of the running
                                                      // service, yet it is refused: the path is judged as
                                                      // the link it is, not by its target.
                                                      return symlink(socket.c_str(), path.c_str()) == 0;
                                                  },
                                                  ZUP_ERR_NOTSOCK}),
                         [](const testing::TestParamInfo<PathCase>& c) { return std::string(c.param.name); });

// The service's socket given to another user after the open: nothing more is sent to it.
TEST_F(Bounds, SocketGivenToAnotherUserAfterTheOpenGetsNoRequest)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "giving a file to another user needs root";
    // Shows that requests to this path work while the owner is right, so the refusal below can be
    // put down to the change of owner.
    EXPECT_EQ(0u, request([&](nr_request_id* id) { return nr_device_ping(device_, onComplete, id); }));
    ASSERT_EQ(0, chown(service_->where().c_str(), kOtherUser, kOtherUser));
    service_->clearLog();
    // The owner is looked at again when sending, not only at the open. The error comes from the
    // call, and the request slot is released at once.
    EXPECT_EQ(ZUP_ERR_ACCES, nr_device_ping(device_, onComplete, nullptr));
    EXPECT_EQ(0u, nr_devices_num_requests_pending(devices_));
    passes(10);
    EXPECT_TRUE(service_->requestOpcodes().empty());
}

} // namespace
