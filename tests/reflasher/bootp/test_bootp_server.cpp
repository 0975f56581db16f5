// The BOOTP server against a python3 failsafe device: which requests are answered, what the
// replies say and what is recorded (one address per device, whatever it asks for; repeats
// answered alike, by every run anew, until the device's fetch begins; the reply before the probe
// of the next address; a request naming another server is not for this one and touches nothing);
// a device that does not begin its fetch within the bound (the SDK clock moved on) is given up as
// failed and the next one served; the table is reported changed only when it changed; the alias
// address found, added and removed; the next client address; the reports of a server that
// cannot start.
#include "BootpServerRig.h"
#include "ZupFakeClock.h"
#include "env/zup_interface_list.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>

namespace {

using namespace bootptest;

const char kDevice1[] = "02:00:00:00:00:01";
const char kDevice2[] = "02:00:00:00:00:02";

// The option's data in a reply, or "absent".
std::string optionData(const std::vector<uint8_t>& reply, uint8_t code)
{
    std::vector<uint8_t> packet = reply;
    packet.resize(BOOTP_RECEIVE_SIZE, 0);
    bootp_option option{};
    if (!bootp_find_option(packet.data(), code, &option))
        return "absent";
    return std::string(reinterpret_cast<const char*>(option.data), option.length);
}

class BootpServerTest : public testing::Test {
protected:
    void SetUp() override
    {
        std::string why;
        ASSERT_TRUE(peer_.create(why)) << why;
        bootp_set_ping_program(fakePing().c_str());
        setenv("FAKE_PING_ANSWER", "", 1);
        setenv("FAKE_PING_SLOW", "", 1);
        devices_ = std::make_unique<device_set_s>();
        addDevice(kDevice1);
        addDevice(kDevice2);
        env_.alternate_ports = 1;
    }
    void TearDown() override
    {
        bootp_set_ping_program(nullptr);
        unsetenv("FAKE_PING_SLOW");
    }

    void addDevice(const char* mac)
    {
        device_info_s& device = devices_->devices[devices_->count++];
        std::strcpy(device.mac_text, mac);
        device.bootp_rx_port = 6700;
        device.bootp_tx_port = 6800;
        device.selected = 1;
    }

    // Sends the requests from vB: one reply (bytes) or an empty one per request.
    // wait: how long the device waits for each reply before it sends the next request.
    std::vector<std::vector<uint8_t>> send(const std::vector<Request>& requests, const char* wait = "4")
    {
        std::vector<std::string> argv{testsupport::python3(),
                                      testsupport::sourcePath("tests/peers/failsafe/failsafe_device.py"),
                                      "exchange",
                                      "--interface",
                                      "vB",
                                      "--wait",
                                      wait};
        for (const Request& request : requests)
            argv.push_back(hex(encode(request)));
        const testsupport::ProcessResult result = testsupport::runProcess(peer_.inside(argv));
        EXPECT_EQ(result.exitCode, 0) << result.err;
        std::vector<std::vector<uint8_t>> replies;
        std::istringstream lines(result.out);
        std::string line;
        while (std::getline(lines, line))
            replies.push_back(line == "none" ? std::vector<uint8_t>{} : unhex(line));
        return replies;
    }

    testsupport::PeerNamespace peer_{testsupport::VethPair{"vA", "", {"10.77.0.1/24"}, "vB", "", {}}};
    std::unique_ptr<device_set_s> devices_;
    bootp_env_s env_{};
};

struct ServeCase {
    const char* name;
    std::vector<Request> requests;
    std::vector<const char*> yiaddr; // per request: the reply's yiaddr, "" for no reply
    const char* recorded;            // the first device's address afterwards, "" for none
    const char* next;                // the next client address afterwards
};

void PrintTo(const ServeCase& c, std::ostream* out)
{
    *out << c.name;
}

Request discover(uint32_t xid)
{
    Request request;
    request.xid = xid;
    request.options = messageType(DHCP_MSG_DISCOVER);
    return request;
}

Request requestFor(uint32_t xid, const char* address)
{
    Request request;
    request.xid = xid;
    request.options = requestedAddress(address) + messageType(DHCP_MSG_REQUEST);
    return request;
}

Request with(Request request, void (*change)(Request&))
{
    change(request);
    return request;
}

class BootpServe : public BootpServerTest, public testing::WithParamInterface<ServeCase> {};

TEST_P(BootpServe, AnswersOnlyTheDeviceServed)
{
    const ServeCase& c = GetParam();
    ServerRun server(&env_, devices_.get(), "vA");
    ASSERT_TRUE(server.waitFor(BOOTP_STATUS_KIND_RUNNING, 20000));
    ASSERT_TRUE(waitForUdpPort(6700, 5000));
    EXPECT_NE(addressesOf("vA").find(" 1.0.0.2/24 "), std::string::npos) << addressesOf("vA");

    const std::vector<std::vector<uint8_t>> replies = send(c.requests);
    ASSERT_EQ(replies.size(), c.requests.size());
    for (size_t i = 0; i < replies.size(); ++i) {
        SCOPED_TRACE(i);
        if (c.yiaddr[i][0] == '\0') {
            EXPECT_TRUE(replies[i].empty());
            continue;
        }
        ASSERT_EQ(replies[i].size(), static_cast<size_t>(BOOTP_PACKET_SIZE));
        const std::vector<uint8_t> sent = encode(c.requests[i]);
        EXPECT_EQ(replies[i][0], BOOTP_OP_REPLY);
        EXPECT_EQ(dotted(replies[i], BOOTP_OFFSET_YIADDR), c.yiaddr[i]);
        EXPECT_EQ(dotted(replies[i], BOOTP_OFFSET_SIADDR), "1.0.0.2");
        EXPECT_EQ(std::vector<uint8_t>(replies[i].begin() + 24, replies[i].begin() + 44),
                  std::vector<uint8_t>(sent.begin() + 24, sent.begin() + 44));
        EXPECT_EQ(optionData(replies[i], BOOTP_OPTION_MESSAGE_TYPE), std::string(1, char(DHCP_MSG_ACK)));
        char host[BOOTP_HOST_NAME_SIZE] = {};
        gethostname(host, sizeof host - 1);
        EXPECT_EQ(optionData(replies[i], BOOTP_OPTION_HOST_NAME), std::string(host) + '\0');
    }
    server.stop();
    EXPECT_EQ(devices_->devices[0].ipv4_address == 0 ? "" : bootp_address_text(devices_->devices[0].ipv4_address),
              c.recorded);
    EXPECT_EQ(bootp_address_text(env_.next_client_address), c.next);
    EXPECT_EQ(addressesOf("vA").find(" 1.0.0.2/"), std::string::npos) << "alias removed: " << addressesOf("vA");
    EXPECT_EQ(bootp_server_get_state(), BOOTP_STATE_ENDED);
}

INSTANTIATE_TEST_SUITE_P(
    Requests, BootpServe,
    testing::Values(
        ServeCase{"DiscoverWithBroadcastFlag", {discover(0x101)}, {"1.0.0.3"}, "", "1.0.0.4"},
        ServeCase{"RequestWithAddress",
                  {discover(0x201), requestFor(0x201, "1.0.0.3")},
                  {"1.0.0.3", "1.0.0.3"},
                  "1.0.0.3",
                  "1.0.0.4"},
        ServeCase{
            "RequestForAnOldAddressIsToldItsOwn", {requestFor(0x301, "1.0.0.9")}, {"1.0.0.3"}, "1.0.0.3", "1.0.0.4"},
        ServeCase{"OfferedThenAsksForAnOldAddress",
                  {discover(0x311), requestFor(0x312, "1.0.0.77")},
                  {"1.0.0.3", "1.0.0.3"},
                  "1.0.0.3",
                  "1.0.0.4"},
        ServeCase{"PadsBeforeType",
                  {with(discover(0x401),
                        [](Request& r) {
                            r.options = std::vector<uint8_t>{0, 0} + r.options;
                        })},
                  {"1.0.0.3"},
                  "",
                  "1.0.0.4"},
        ServeCase{"LongAddressOption",
                  {with(discover(0x501),
                        [](Request& r) {
                            r.options = requestedAddress("1.0.0.9", 16) + r.options;
                            r.giaddr = inet_addr("192.0.2.7");
                        })},
                  {"1.0.0.3"},
                  "",
                  "1.0.0.4"},
        ServeCase{
            "RequestWithLongAddressOption",
            {with(requestFor(0x601, "1.0.0.9"),
                  [](Request& r) { r.options = requestedAddress("1.0.0.9", 16) + messageType(DHCP_MSG_REQUEST); })},
            {"1.0.0.3"},
            "1.0.0.3",
            "1.0.0.4"},
        ServeCase{"BroadcastFlagClear",
                  {with(requestFor(0x701, "1.0.0.3"), [](Request& r) { r.broadcast = false; })},
                  {""},
                  "1.0.0.3",
                  "1.0.0.4"},
        ServeCase{
            "RepeatedDiscoverAnsweredAgain", {discover(0x801), discover(0x801)}, {"1.0.0.3", "1.0.0.3"}, "", "1.0.0.4"},
        ServeCase{"RepeatedRequestAnsweredAlike",
                  {requestFor(0x811, "1.0.0.3"), requestFor(0x811, "1.0.0.3")},
                  {"1.0.0.3", "1.0.0.3"},
                  "1.0.0.3",
                  "1.0.0.4"},
        ServeCase{"OtherMacOrReply",
                  {with(discover(0x901), [](Request& r) { r.mac = "02:00:00:00:00:09"; }),
                   with(discover(0x902), [](Request& r) { r.op = BOOTP_OP_REPLY; })},
                  {"", ""},
                  "",
                  "1.0.0.3"},
        ServeCase{"OtherSnameIsNotForThisServer",
                  {with(discover(0xA01), [](Request& r) { r.sname = "elsewhere"; }), discover(0xA01),
                   with(discover(0xA02), [](Request& r) { r.mac = kDevice2; })},
                  {"", "1.0.0.3", ""},
                  "",
                  "1.0.0.4"}),
    [](const testing::TestParamInfo<ServeCase>& param) { return std::string(param.param.name); });

// Anyone on the link may send a request with a device's MAC that names another server: it is
// dropped before it touches the device, which is then served as if it had never come.
TEST_F(BootpServerTest, ForeignSnameLeavesTheDeviceUntouched)
{
    ServerRun server(&env_, devices_.get(), "vA");
    ASSERT_TRUE(server.waitFor(BOOTP_STATUS_KIND_RUNNING, 20000));
    ASSERT_TRUE(waitForUdpPort(6700, 5000));
    auto replies = send({with(requestFor(0xB01, "1.0.0.3"), [](Request& r) { r.sname = "elsewhere"; })}, "2");
    ASSERT_EQ(replies.size(), 1u);
    EXPECT_TRUE(replies[0].empty());
    {
        std::lock_guard<std::mutex> lock(device_set_lock());
        EXPECT_STREQ(devices_->devices[0].status_text, "");
        EXPECT_EQ(devices_->devices[0].ipv4_address, 0u);
        EXPECT_EQ(devices_->devices[0].done, RFL_DONE_NOT);
    }
    EXPECT_EQ(server.count(BOOTP_STATUS_KIND_TABLE_CHANGED), 0);
    // The device's own request, with the same transaction: answered and recorded.
    replies = send({requestFor(0xB01, "1.0.0.3")});
    ASSERT_EQ(replies.size(), 1u);
    ASSERT_FALSE(replies[0].empty());
    EXPECT_EQ(dotted(replies[0], BOOTP_OFFSET_YIADDR), "1.0.0.3");
    server.stop();
    EXPECT_EQ(bootp_address_text(devices_->devices[0].ipv4_address), "1.0.0.3");
}

// Requests of a MAC that is not served, however many, leave the table as it was: nothing is
// reported.
TEST_F(BootpServerTest, RequestsOfOtherMacsReportNoChange)
{
    ServerRun server(&env_, devices_.get(), "vA");
    ASSERT_TRUE(server.waitFor(BOOTP_STATUS_KIND_RUNNING, 20000));
    ASSERT_TRUE(waitForUdpPort(6700, 5000));
    std::vector<Request> others;
    for (uint32_t i = 0; i < 20; ++i)
        others.push_back(with(discover(0xB10 + i), [](Request& r) { r.mac = "02:00:00:00:00:09"; }));
    (void)send(others, "0.05");
    (void)send({discover(0xB40)});
    ASSERT_TRUE(server.waitFor(BOOTP_STATUS_KIND_TABLE_CHANGED, 5000));
    // The served device's first request changed its row; the others changed nothing.
    EXPECT_EQ(server.count(BOOTP_STATUS_KIND_TABLE_CHANGED), 1);
    server.stop();
}

// Time-outs read the SDK clock: the test moves it past the bound instead of waiting a minute.
class BootpDeviceBound : public BootpServerTest {
protected:
    void TearDown() override
    {
        BootpServerTest::TearDown();
        clock_.reset();
    }
    bool failed(int at)
    {
        std::lock_guard<std::mutex> lock(device_set_lock());
        return devices_->devices[at].done == RFL_DONE_FAILED;
    }
    std::string statusOf(int at)
    {
        std::lock_guard<std::mutex> lock(device_set_lock());
        return devices_->devices[at].status_text;
    }
    // Reports made once the server had acted on the device's request: it took its address, so
    // the next device is served; or it asked, so it is served.
    static std::function<bool(const ServerRun::Rows&)> addressed(size_t at)
    {
        return [at](const ServerRun::Rows& rows) { return rows.size() > at && rows[at].address != 0; };
    }
    static std::function<bool(const ServerRun::Rows&)> acquiring(size_t at)
    {
        return
            [at](const ServerRun::Rows& rows) { return rows.size() > at && rows[at].status == "Acquiring IP addr.."; };
    }
    // Any datagram wakes the server, which then looks at its devices' time.
    void nudge()
    {
        (void)send({with(discover(0xF00), [](Request& r) { r.mac = "02:00:00:00:00:09"; })}, "0.2");
    }

    std::unique_ptr<testsupport::ZupFakeClock> clock_ = std::make_unique<testsupport::ZupFakeClock>();
};

// A device whose requests lack the broadcast flag can never be answered: after the bound it is
// given up as failed, left alone from then on, and the next device is served.
TEST_F(BootpDeviceBound, DeviceNeverAnsweredIsGivenUpAndTheNextServed)
{
    ServerRun server(&env_, devices_.get(), "vA");
    ASSERT_TRUE(server.waitFor(BOOTP_STATUS_KIND_RUNNING, 20000));
    ASSERT_TRUE(waitForUdpPort(6700, 5000));
    const Request unanswerable = with(discover(0xF01), [](Request& r) { r.broadcast = false; });
    EXPECT_TRUE(send({unanswerable}, "0.5")[0].empty());
    // Its request handled: the server serves it, and its time runs.
    ASSERT_TRUE(server.waitForReport(BOOTP_STATUS_KIND_TABLE_CHANGED, acquiring(0), 10000));
    clock_->advanceMs((BOOTP_DEVICE_TIMEOUT_S - 2) * 1000);
    nudge();
    EXPECT_FALSE(failed(0)) << "given up before its time";
    auto replies = send({with(discover(0xF02), [](Request& r) { r.mac = kDevice2; })}, "0.5");
    EXPECT_TRUE(replies[0].empty()) << "the next device was served while the first had time left";
    clock_->advanceMs(3000);
    nudge();
    ASSERT_TRUE(testsupport::waitUntil([&] { return failed(0); }, 10000, 20));
    EXPECT_EQ(statusOf(0).rfind("Timed out", 0), 0u) << statusOf(0);
    EXPECT_EQ(devices_->devices[0].fetch_started, 0u);
    replies = send({with(discover(0xF03), [](Request& r) { r.mac = kDevice2; }),
                    with(requestFor(0xF03, "1.0.0.9"), [](Request& r) { r.mac = kDevice2; })});
    ASSERT_EQ(replies.size(), 2u);
    EXPECT_FALSE(replies[0].empty());
    EXPECT_FALSE(replies[1].empty());
    // The given-up device is not answered again, even with the flag.
    replies = send({discover(0xF04)}, "1");
    EXPECT_TRUE(replies[0].empty());
    server.stop();
    EXPECT_NE(devices_->devices[1].ipv4_address, 0u);
    EXPECT_EQ(devices_->devices[1].done, RFL_DONE_NOT) << "its TFTP transfer decides";
    EXPECT_GE(server.count(BOOTP_STATUS_KIND_TABLE_CHANGED), 1);
}

// A device that took its address but never begins its fetch is given up too, as is the next
// device that never asks at all: no device can keep a run going.
TEST_F(BootpDeviceBound, DevicesThatNeverFetchOrNeverAskAreGivenUp)
{
    ServerRun server(&env_, devices_.get(), "vA");
    ASSERT_TRUE(server.waitFor(BOOTP_STATUS_KIND_RUNNING, 20000));
    ASSERT_TRUE(waitForUdpPort(6700, 5000));
    const auto replies = send({discover(0xF11), requestFor(0xF11, "1.0.0.3")});
    ASSERT_FALSE(replies[1].empty());
    // The second device's time starts once the server has seen the first one's address.
    ASSERT_TRUE(server.waitForReport(BOOTP_STATUS_KIND_TABLE_CHANGED, addressed(0), 10000));
    clock_->advanceMs((BOOTP_DEVICE_TIMEOUT_S + 1) * 1000);
    nudge();
    ASSERT_TRUE(testsupport::waitUntil([&] { return failed(0) && failed(1); }, 10000, 20))
        << statusOf(0) << " / " << statusOf(1);
    EXPECT_EQ(statusOf(0).rfind("Timed out", 0), 0u) << statusOf(0);
    EXPECT_EQ(statusOf(1).rfind("Timed out", 0), 0u) << statusOf(1);
    server.stop();
}

// A device whose fetch began is the TFTP server's: the bound no longer applies to it.
TEST_F(BootpDeviceBound, DeviceThatFetchesIsNotGivenUp)
{
    ServerRun server(&env_, devices_.get(), "vA");
    ASSERT_TRUE(server.waitFor(BOOTP_STATUS_KIND_RUNNING, 20000));
    ASSERT_TRUE(waitForUdpPort(6700, 5000));
    (void)send({requestFor(0xF21, "1.0.0.3")});
    ASSERT_TRUE(server.waitForReport(BOOTP_STATUS_KIND_TABLE_CHANGED, addressed(0), 10000));
    {
        std::lock_guard<std::mutex> lock(device_set_lock());
        devices_->devices[0].fetch_started = 1; // what the TFTP worker marks when it accepts the fetch
    }
    clock_->advanceMs((BOOTP_DEVICE_TIMEOUT_S + 1) * 1000);
    nudge();
    ASSERT_TRUE(testsupport::waitUntil([&] { return failed(1); }, 10000, 20));
    EXPECT_FALSE(failed(0)) << statusOf(0);
    server.stop();
}

// A device that got its address but not the reply starts over with a new transaction: it is
// told the same address again, until its TFTP fetch has begun; then it is left alone.
TEST_F(BootpServerTest, ServedDeviceIsAnsweredUntilItsFetchBegins)
{
    ServerRun server(&env_, devices_.get(), "vA");
    ASSERT_TRUE(server.waitFor(BOOTP_STATUS_KIND_RUNNING, 20000));
    ASSERT_TRUE(waitForUdpPort(6700, 5000));
    auto replies = send({discover(0xC01), requestFor(0xC01, "1.0.0.3"), discover(0xC02), requestFor(0xC02, "1.0.0.3")});
    ASSERT_EQ(replies.size(), 4u);
    for (size_t i = 0; i < replies.size(); ++i) {
        ASSERT_FALSE(replies[i].empty()) << i;
        EXPECT_EQ(dotted(replies[i], BOOTP_OFFSET_YIADDR), "1.0.0.3") << i;
    }
    {
        std::lock_guard<std::mutex> lock(device_set_lock());
        devices_->devices[0].fetch_started = 1; // what the TFTP worker marks when it accepts the fetch
    }
    replies = send({discover(0xC03)}, "2");
    ASSERT_EQ(replies.size(), 1u);
    EXPECT_TRUE(replies[0].empty()) << "a device that fetches is left alone";
    // Meanwhile the second device is served with the next address.
    replies = send({with(requestFor(0xC04, "1.0.0.9"), [](Request& r) { r.mac = kDevice2; })});
    ASSERT_EQ(replies.size(), 1u);
    ASSERT_FALSE(replies[0].empty());
    EXPECT_EQ(dotted(replies[0], BOOTP_OFFSET_YIADDR), "1.0.0.4");
    server.stop();
    EXPECT_EQ(bootp_address_text(devices_->devices[0].ipv4_address), "1.0.0.3");
    EXPECT_EQ(bootp_address_text(devices_->devices[1].ipv4_address), "1.0.0.4");
    EXPECT_STREQ(devices_->devices[0].status_text, "Acquiring IP addr..") << "acquired only once it fetches";
}

// What a run remembers of the requests it handled starts empty in the next run: the same request
// in a later recovery is answered.
TEST_F(BootpServerTest, EveryRunAnswersTheLastRequestOfTheRunBefore)
{
    for (int run = 0; run < 2; ++run) {
        SCOPED_TRACE(run);
        devices_->devices[0].ipv4_address = 0; // what the page clears before each recovery
        ServerRun server(&env_, devices_.get(), "vA");
        ASSERT_TRUE(server.waitFor(BOOTP_STATUS_KIND_RUNNING, 20000));
        ASSERT_TRUE(waitForUdpPort(6700, 5000));
        const auto replies = send({requestFor(0xD01, "1.0.0.3")});
        ASSERT_EQ(replies.size(), 1u);
        EXPECT_FALSE(replies[0].empty());
        server.stop();
        EXPECT_NE(devices_->devices[0].ipv4_address, 0u);
    }
}

// The next free address is probed (a ping of a second or more) beside the serving: a device
// that waits less than the probe takes gets its answer, and its repeat too.
TEST_F(BootpServerTest, RequestIsAnsweredBeforeTheNextAddressIsProbed)
{
    setenv("FAKE_PING_SLOW", "1.0.0.4:8", 1);
    ServerRun server(&env_, devices_.get(), "vA");
    ASSERT_TRUE(server.waitFor(BOOTP_STATUS_KIND_RUNNING, 20000));
    ASSERT_TRUE(waitForUdpPort(6700, 5000));
    const auto replies = send({discover(0xE01), requestFor(0xE01, "1.0.0.3"), requestFor(0xE01, "1.0.0.3")}, "3");
    ASSERT_EQ(replies.size(), 3u);
    for (size_t i = 0; i < replies.size(); ++i) {
        ASSERT_FALSE(replies[i].empty()) << i << ": the reply waited for the probe of the next address";
        EXPECT_EQ(dotted(replies[i], BOOTP_OFFSET_YIADDR), "1.0.0.3");
    }
    server.stop();
    EXPECT_EQ(bootp_address_text(env_.next_client_address), "1.0.0.4");
}

struct AliasHost : public testing::Test {
    void SetUp() override
    {
        std::string why;
        ASSERT_TRUE(peer.create(why)) << why;
        bootp_set_ping_program(fakePing().c_str());
        setenv("FAKE_PING_ANSWER", "", 1);
    }
    void TearDown() override { bootp_set_ping_program(nullptr); }

    testsupport::PeerNamespace peer{testsupport::VethPair{"vA", "", {"10.1.2.3/8", "1.2.3.4/8"}, "vB", "", {}}};
};

TEST_F(AliasHost, FirstFreeOctetGivesTheAliasAndTheFirstDevice)
{
    zup_interface link{};
    ASSERT_EQ(zup_interface_get_by_name(&link, "vA"), ZUP_ERR_SUCCESS);
    uint32_t host = zup_sockaddr_host_inet(&link.address);
    uint32_t next = 0;
    char errors[1024] = {};
    ASSERT_EQ(bootp_add_alias_host(&link, &host, &next, errors, sizeof errors), ZUP_ERR_SUCCESS) << errors;
    EXPECT_EQ(bootp_address_text(host), "2.0.0.2");
    EXPECT_EQ(bootp_address_text(next), "2.0.0.3");
    EXPECT_NE(addressesOf("vA").find(" 2.0.0.2/24 "), std::string::npos) << addressesOf("vA");
    EXPECT_EQ(bootp_remove_alias_host(host, "vA"), ZUP_ERR_SUCCESS);
    EXPECT_EQ(addressesOf("vA").find(" 2.0.0.2/"), std::string::npos);
    EXPECT_NE(addressesOf("vA").find(" 10.1.2.3/8 "), std::string::npos);
}

TEST_F(AliasHost, AnsweredCandidateIsSkipped)
{
    setenv("FAKE_PING_ANSWER", "2.0.0.2", 1);
    zup_interface link{};
    ASSERT_EQ(zup_interface_get_by_name(&link, "vA"), ZUP_ERR_SUCCESS);
    uint32_t host = zup_sockaddr_host_inet(&link.address);
    uint32_t next = 0;
    char errors[1024] = {};
    ASSERT_EQ(bootp_add_alias_host(&link, &host, &next, errors, sizeof errors), ZUP_ERR_SUCCESS) << errors;
    EXPECT_EQ(bootp_address_text(host), "3.0.0.2");
    EXPECT_EQ(bootp_remove_alias_host(host, "vA"), ZUP_ERR_SUCCESS);
}

TEST_F(AliasHost, ThreeFailedAttemptsGiveOneErrorReport)
{
    bootp_set_ping_program("/nonexistent/ping");
    auto devices = std::make_unique<device_set_s>();
    bootp_env_s env{};
    ServerRun server(&env, devices.get(), "vA");
    std::string text;
    ASSERT_TRUE(server.waitFor(BOOTP_STATUS_KIND_ERROR, 20000, &text));
    EXPECT_EQ(server.count(BOOTP_STATUS_KIND_ERROR), 1);
    const std::string line = "ERROR: Failed to get Bootp Server alias address.(err=";
    size_t lines = 0;
    for (size_t at = text.find("ERROR:"); at != std::string::npos; at = text.find("ERROR:", at + 1))
        ++lines;
    EXPECT_EQ(lines, 3u) << text;
    EXPECT_EQ(text.rfind(line, 0), 0u) << text;
    // The report comes just before the state word moves to "failed".
    for (int i = 0; i < 100 && bootp_server_get_state() != BOOTP_STATE_FAILED; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(bootp_server_get_state(), BOOTP_STATE_FAILED) << "a failed run waits for the stop";
    server.stop();
    EXPECT_EQ(bootp_server_get_state(), BOOTP_STATE_ENDED);
    EXPECT_EQ(addressesOf("vA").find(".0.0.2/"), std::string::npos);
}

TEST_F(AliasHost, UnknownInterfaceIsReported)
{
    auto devices = std::make_unique<device_set_s>();
    bootp_env_s env{};
    ServerRun server(&env, devices.get(), "nosuch0");
    std::string text;
    ASSERT_TRUE(server.waitFor(BOOTP_STATUS_KIND_ERROR, 20000, &text));
    EXPECT_EQ(text.rfind("ERROR: Failed to get host address.(err=", 0), 0u) << text;
}

struct NextCase {
    const char* from;
    const char* answering;
    const char* expected;
};

void PrintTo(const NextCase& c, std::ostream* out)
{
    *out << c.from << " answering " << c.answering;
}

class NextClientAddress : public testing::TestWithParam<NextCase> {};

TEST_P(NextClientAddress, StepsOverAnsweredAddresses)
{
    bootp_set_ping_program(fakePing().c_str());
    setenv("FAKE_PING_ANSWER", GetParam().answering, 1);
    uint32_t address = inet_addr(GetParam().from);
    EXPECT_EQ(bootp_get_next_client_addr(&address, inet_addr("2.0.0.2")), ZUP_ERR_SUCCESS);
    EXPECT_EQ(bootp_address_text(address), GetParam().expected);
    bootp_set_ping_program(nullptr);
}

INSTANTIATE_TEST_SUITE_P(Addresses, NextClientAddress,
                         testing::Values(NextCase{"2.0.0.2", "", "2.0.0.3"}, NextCase{"2.0.0.254", "", "2.0.0.1"},
                                         NextCase{"2.0.0.253", "2.0.0.254", "2.0.0.1"},
                                         NextCase{"2.0.0.3", "2.0.0.4", "2.0.0.5"},
                                         NextCase{"2.0.0.3", "2.0.0.4,2.0.0.5,2.0.0.6", "2.0.0.6"}));

} // namespace
