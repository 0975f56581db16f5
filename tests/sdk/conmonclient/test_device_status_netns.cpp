// The simulated service's devices answer a client's queries and controls with status messages in
// the named form, to a client registered for the status of other devices and subscribed to it:
// the client names the sender from the message, and the controls' valid fields change what the
// device reports next. Without the subscription the client hears nothing, answers included.
#include "ClientServiceFixture.h"
#include "corventa/conmon_corventa.h"
#include "corventa/conmon_corventa_interface.h"
#include "corventa/conmon_corventa_upgrade.h"

#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace {

// Holds a copy of what the callback received, because the tests examine the message after the
// client's processing call has returned.
struct StatusMessage {
    uint16_t type = 0;
    std::string sender;
    std::vector<uint8_t> body;
};
// The monitoring callback has no context argument, so it passes its messages to the tests through
// this list. It outlives a single test, and each user must therefore clear it before a new client
// can deliver anything.
std::vector<StatusMessage> statusMessages;

void onStatus(conmon_client* client, conmon_channel_type, uint16_t, const conmon_message_head* head,
              const uint8_t* body)
{
    orvik_instance_id id{};
    conmon_message_head_get_instance_id(head, &id);
    // The message head carries an instance id and no name; the client translates it from the
    // devices it knows. An unknown id gives null, which is stored as an empty string so that the
    // sender comparison fails instead of the program crashing.
    const char* name = conmon_client_device_name_for_instance_id(client, &id);
    StatusMessage message;
    message.type = conmon_corventa_message_get_type(body);
    message.sender = name ? name : "";
    // Copies the maximum body size and not the message's own length, so the bytes after the real
    // content carry no meaning and a check must not rely on them.
    message.body.assign(body, body + CONMON_MESSAGE_MAX_BODY_SIZE);
    statusMessages.push_back(message);
}

using Build = uint16_t (*)(uint8_t* body);
using Check = void (*)(const uint8_t* body);

// One row of the parameter table. The builder fills a zeroed body and returns the number of bytes
// to send, the answer is the message type expected back, and the check then examines the body of
// that answer.
struct Exchange {
    const char* name;
    Build build;
    uint16_t answer;
    Check check;
};

// GoogleTest finds this function by argument-dependent lookup, so it has to stay in the same
// namespace as Exchange. Without it a failing row would be printed as raw bytes.
void PrintTo(const Exchange& row, std::ostream* out)
{
    *out << row.name;
}

uint16_t versionsQuery(uint8_t* body)
{
    conmon_corventa_init_query_message(body, CONMON_CORVENTA_VERSIONS_QUERY, 0);
    return conmon_corventa_query_message_get_size(body);
}
// There is no separate query type here: the control type is sent as a bare query message, and the
// device answers with its interface status.
uint16_t interfaceQuery(uint8_t* body)
{
    conmon_corventa_init_query_message(body, CONMON_CORVENTA_INTERFACE_CONTROL, 0);
    return conmon_corventa_query_message_get_size(body);
}
// No setter is called, so no field is marked as valid and the device reports its clocking without
// changing it.
uint16_t clockingQuery(uint8_t* body)
{
    return conmon_corventa_clocking_control_get_size(conmon_corventa_init_clocking_control(body, 0));
}
// Marks two of the fields. The subdomain is left out on purpose, so that aesPreferredClock can
// show that it keeps its starting value of 3.
uint16_t clockingToAes(uint8_t* body)
{
    conmon_corventa_init_clocking_control(body, 0);
    conmon_corventa_clocking_control_set_source(body, 2);
    conmon_corventa_clocking_control_set_preferred(body, true);
    return conmon_corventa_clocking_control_get_size(body);
}
// The counterpart of clockingToAes: only the subdomain is marked, so the source has to remain 1
// while the subdomain goes from 3 to 7.
uint16_t clockingSubdomainOnly(uint8_t* body)
{
    conmon_corventa_init_clocking_control(body, 0);
    conmon_corventa_clocking_control_set_subdomain(body, 7);
    return conmon_corventa_clocking_control_get_size(body);
}
uint16_t srateQuery(uint8_t* body)
{
    return conmon_corventa_srate_control_get_size(conmon_corventa_init_srate_control(body, 0));
}
uint16_t srateTo96k(uint8_t* body)
{
    conmon_corventa_init_srate_control(body, 0);
    conmon_corventa_srate_control_set_rate(body, 96000);
    return conmon_corventa_srate_control_get_size(body);
}

void anyVersions(const uint8_t* body)
{
    EXPECT_EQ(0x0300, conmon_corventa_versions_status_get_upgrade_version(body));
}
void oneInterface(const uint8_t* body)
{
    EXPECT_EQ(1, conmon_corventa_interface_status_num_interfaces(body));
}
// The 1 and the 3 repeat source=1 and subdomain=3 from the device's description in SetUp, so both
// places have to change together.
void startingClock(const uint8_t* body) // the device's own: BNC, not preferred, subdomain 3
{
    EXPECT_EQ(1, conmon_corventa_clocking_status_get_clock_source(body));
    EXPECT_EQ(0, conmon_corventa_clocking_status_is_clock_preferred(body));
    EXPECT_EQ(3, conmon_corventa_clocking_status_get_subdomain(body));
}
void aesPreferredClock(const uint8_t* body) // the subdomain was not marked: it stays
{
    EXPECT_EQ(2, conmon_corventa_clocking_status_get_clock_source(body));
    EXPECT_EQ(1, conmon_corventa_clocking_status_is_clock_preferred(body));
    EXPECT_EQ(3, conmon_corventa_clocking_status_get_subdomain(body));
}
void subdomainSeven(const uint8_t* body)
{
    EXPECT_EQ(1, conmon_corventa_clocking_status_get_clock_source(body));
    EXPECT_EQ(7, conmon_corventa_clocking_status_get_subdomain(body));
}
// SetUp describes the device with ten rates, but the status is expected to offer nine: index 0 is
// 32000, index 8 is 384000, and the tenth, 768000, does not appear.
void startingRates(const uint8_t* body) // nine rates offered, 48 kHz running, nothing waiting
{
    EXPECT_EQ(1, conmon_corventa_srate_get_mode(body));
    EXPECT_EQ(48000u, conmon_corventa_srate_get_current(body));
    EXPECT_EQ(0u, conmon_corventa_srate_get_new(body));
    // An ASSERT and not an EXPECT, so that a shorter list ends the check before index 8 is read.
    ASSERT_EQ(9, conmon_corventa_srate_get_available_count(body));
    EXPECT_EQ(32000u, conmon_corventa_srate_get_available(body, 0));
    EXPECT_EQ(384000u, conmon_corventa_srate_get_available(body, 8));
}
// Compared with startingRates, the current rate stays at 48000 while the new rate goes from 0 to
// 96000.
void rateWaitingForReboot(const uint8_t* body) // mode 1: the new rate waits for a reboot
{
    EXPECT_EQ(48000u, conmon_corventa_srate_get_current(body));
    EXPECT_EQ(96000u, conmon_corventa_srate_get_new(body));
    EXPECT_EQ(9, conmon_corventa_srate_get_available_count(body));
}

class DeviceStatus : public ClientAndService, public testing::WithParamInterface<Exchange> {
protected:
    // The callback is registered before the subscription is requested, so no status can arrive
    // while nobody is listening for it.
    void SetUp() override
    {
        ClientAndService::SetUp();
        statusMessages.clear();
        startService({"--device", "dev1,001dc1fffe0a0b0c,0x0300,source=1,subdomain=3,"
                                  "rates=32000:44100:48000:88200:96000:176400:192000:352800:384000:768000"});
        makeClient();
        ASSERT_EQ(conmon_client_connect(client_, nullptr, nullptr), ZUP_ERR_SUCCESS);
        ASSERT_TRUE(runUntilState(CONMON_CLIENT_CONNECTED)) << capture_.text();
        ASSERT_EQ(conmon_client_register_monitoring_messages(client_, nullptr, nullptr, CONMON_CHANNEL_TYPE_STATUS,
                                                             CONMON_CHANNEL_DIRECTION_RX, onStatus),
                  ZUP_ERR_SUCCESS);
        ASSERT_EQ(conmon_client_subscribe_global(client_, nullptr, nullptr, CONMON_CHANNEL_TYPE_STATUS),
                  ZUP_ERR_SUCCESS);
        // Sending must wait until the subscription has been settled; a control sent earlier could
        // be answered while the client still hears nothing, and the test would time out.
        ASSERT_TRUE(passUntil([this] { return conmon_client_requests_pending(client_) == 0; }));
    }

    // A failed ASSERT in here leaves this helper but not the test that called it. The test then
    // goes on and fails when its wait for an answer runs out.
    void send(const char* target, Build build)
    {
        uint8_t body[CONMON_MESSAGE_MAX_BODY_SIZE] = {};
        const uint16_t size = build(body);
        const zup_utime timeout{2, 0};
        ASSERT_EQ(conmon_client_send_control_message(client_, nullptr, nullptr, target, 0xFFFF,
                                                     CONMON_VENDOR_ID_CORVENTA, body, size, &timeout),
                  ZUP_ERR_SUCCESS);
    }
};

TEST_P(DeviceStatus, AnswerNamesTheDeviceAndCarriesItsState)
{
    send("DEV1", GetParam().build); // device names ignore case
    // Stops at the first message; the exact count that follows catches a device that has already
    // sent more than one.
    ASSERT_TRUE(passUntil([] { return !statusMessages.empty(); })) << serviceLog_ << service_->readAvailable();
    ASSERT_EQ(1u, statusMessages.size());
    EXPECT_EQ(GetParam().answer, statusMessages[0].type);
    EXPECT_EQ("dev1", statusMessages[0].sender);
    GetParam().check(statusMessages[0].body.data());
}

// SetUp starts the service anew for each row, so no row sees what another changed:
// ClockingSubdomainOnly expects source 1 although the row before it sets 2. The names become part
// of the test names and must be unique and made of letters and digits.
INSTANTIATE_TEST_SUITE_P(
    Controls, DeviceStatus,
    testing::Values(
        Exchange{"VersionsQuery", versionsQuery, CONMON_CORVENTA_VERSIONS_STATUS, anyVersions},
        Exchange{"InterfaceQuery", interfaceQuery, CONMON_CORVENTA_INTERFACE_STATUS, oneInterface},
        Exchange{"ClockingWithNoFieldMarked", clockingQuery, CONMON_CORVENTA_CLOCKING_STATUS, startingClock},
        Exchange{"ClockingSourceAndPreferred", clockingToAes, CONMON_CORVENTA_CLOCKING_STATUS, aesPreferredClock},
        Exchange{"ClockingSubdomainOnly", clockingSubdomainOnly, CONMON_CORVENTA_CLOCKING_STATUS, subdomainSeven},
        Exchange{"SampleRateWithNoRate", srateQuery, CONMON_CORVENTA_SRATE_STATUS, startingRates},
        Exchange{"SampleRateNewRate", srateTo96k, CONMON_CORVENTA_SRATE_STATUS, rateWaitingForReboot}),
    [](const testing::TestParamInfo<Exchange>& row) { return std::string(row.param.name); });

// A device's status needs a subscription, its own later report and its answer to this client's
// control alike.
TEST_F(ClientAndService, StatusNeedsASubscriptionEvenAsAnAnswer)
{
    startService({"--device", "dev1,001dc1fffe0a0b0c,0x0300"});
    makeClient();
    ASSERT_EQ(conmon_client_connect(client_, nullptr, nullptr), ZUP_ERR_SUCCESS);
    ASSERT_TRUE(runUntilState(CONMON_CLIENT_CONNECTED)) << capture_.text();
    statusMessages.clear();
    ASSERT_EQ(conmon_client_register_monitoring_messages(client_, nullptr, nullptr, CONMON_CHANNEL_TYPE_STATUS,
                                                         CONMON_CHANNEL_DIRECTION_RX, onStatus),
              ZUP_ERR_SUCCESS);
    ASSERT_TRUE(passUntil([this] { return conmon_client_requests_pending(client_) == 0; }));
    // Makes the device report by itself while the client is registered but not subscribed. This
    // covers the unsolicited message; the versions query below covers the answer.
    command("status dev1 1 0 0");
    uint8_t query[CONMON_MESSAGE_MAX_BODY_SIZE] = {};
    const zup_utime timeout{2, 0};
    // The body is filled by versionsQuery while the arguments are evaluated, which is complete
    // before the send function runs, so the buffer already holds the query.
    ASSERT_EQ(conmon_client_send_control_message(client_, nullptr, nullptr, "dev1", 0xFFFF, CONMON_VENDOR_ID_CORVENTA,
                                                 query, versionsQuery(query), &timeout),
              ZUP_ERR_SUCCESS);
    // The versions query reached the device, which answered at once (to nobody).
    ASSERT_TRUE(waitForService("006100000000\", \"target\": \"dev1\"")) << serviceLog_;
    // The subscription is requested only after the service's log shows the answer, so that the
    // answer is known to belong to the time without a subscription.
    ASSERT_EQ(conmon_client_subscribe_global(client_, nullptr, nullptr, CONMON_CHANNEL_TYPE_STATUS), ZUP_ERR_SUCCESS);
    ASSERT_TRUE(passUntil([this] { return conmon_client_requests_pending(client_) == 0; }));
    command("status dev1 2 10 10");
    ASSERT_TRUE(passUntil([] { return !statusMessages.empty(); }));
    // Ten more rounds of processing give a late or extra message the chance to turn up before the
    // count is checked.
    for (int n = 0; n < 10; ++n)
        pass();
    ASSERT_EQ(1u, statusMessages.size()); // only the one sent after subscribing
    // The type tells the messages apart: an answer to the versions query that slipped through
    // would be a versions status.
    EXPECT_EQ(CONMON_CORVENTA_UPGRADE_STATUS, statusMessages[0].type);
}

} // namespace
