// Device properties against the simulated routing service: reading them with the port range,
// the setters' version and capability gates, and the reloads a set reply asks for.
#include "routing/src/nr_device_properties.h"
#include "routing/src/nr_util.h"

#include "RoutingServiceHarness.h"

#include <arpa/inet.h>

using namespace routingservicetest;

namespace {

std::string propertyDevice(int version)
{
    return "{\"name\": \"props\", \"flags\": 256, \"version\": " + std::to_string(version) +
           ", \"tx_channels\": [{\"name\": \"t\"}], \"rx_channels\": [{\"name\": \"r\"}], \"port_range\": [4000, "
           "4100], \"properties\": {\"8301\": {\"avail\": 3, \"value\": 1000000}, \"0310\": {\"avail\": 3, "
           "\"value\": 16}, \"8021\": {\"avail\": 1, \"value\": \"sub-a\"}, \"0022\": {\"avail\": 3, \"value\": 1}, "
           "\"0201\": {\"avail\": 3, \"value\": 2}, \"8060\": {\"avail\": 3, \"value\": 4016308233}}}";
}

class Properties : public DeviceClient {
protected:
    // A remote device at the service's address, ACTIVE after its capability query.
    void startActive(int version)
    {
        service = std::make_unique<RoutingService>(propertyDevice(version), std::vector<std::string>{"--udp", "0"});
        service_ = service.get();
        const uint32_t address = htonl(0x7F000001);
        const uint16_t port = service->port();
        nr_device* device = nullptr;
        ASSERT_EQ(ZUP_ERR_SUCCESS, nr_device_open_addresses_ports(devices_, 1, &address, &port, &device));
        adopt(device);
        ASSERT_EQ(0u, queryCapabilities());
        ASSERT_EQ(NR_DEVICE_STATE_ACTIVE, nr_device_get_state(device_));
        service->clearLog();
        completions_.clear();
    }
    void TearDown() override
    {
        service_ = nullptr;
        DeviceClient::TearDown();
    }
    std::unique_ptr<RoutingService> service;
};

} // namespace

TEST_F(Properties, AreReadWithThePortRange)
{
    startActive(0x2601);
    EXPECT_EQ(0u, update(NR_DEVICE_COMPONENT_PROPERTIES));
    ASSERT_TRUE(runUntil([&] { return service->requestOpcodes().size() == 2; }));
    EXPECT_EQ((std::vector<int>{0x1100, 0x3300}), service->requestOpcodes());
    EXPECT_EQ(1000u, nr_device_get_rx_latency_us(device_));
    EXPECT_EQ(16, nr_device_get_rx_fpp(device_));
    EXPECT_STREQ("sub-a", nr_device_get_clock_subdomain_name(device_));
    uint32_t prefix = 0;
    ASSERT_EQ(ZUP_ERR_SUCCESS, nr_device_get_aes67_mcast_prefix(device_, &prefix));
    EXPECT_EQ(0xEF640000u, prefix); // 239.100.7.9 stored, 239.100.0.0 given
    uint16_t low = 0;
    uint16_t high = 0;
    ASSERT_EQ(ZUP_ERR_SUCCESS, nr_device_get_manual_unicast_receive_port_range(device_, &low, &high));
    EXPECT_EQ(4000, low);
    EXPECT_EQ(4100, high);
    EXPECT_EQ(0, nr_device_is_component_stale(device_, NR_DEVICE_COMPONENT_PROPERTIES));
}

TEST_F(Properties, BelowVersion2600NoPortRangeIsAsked)
{
    startActive(0x2500);
    EXPECT_EQ(0u, update(NR_DEVICE_COMPONENT_PROPERTIES));
    ASSERT_TRUE(runUntil([&] { return !service->requestOpcodes().empty(); }));
    pass(50);
    EXPECT_EQ((std::vector<int>{0x1100}), service->requestOpcodes());
}

TEST_F(Properties, SettingTheLatencyWithReloadAsksTheDeviceToReloadBothSides)
{
    startActive(0x2601);
    EXPECT_EQ(0u,
              request([&](nr_request_id* id) { return nr_device_set_rx_latency(device_, 2000, 1, onComplete, id); }));
    ASSERT_TRUE(runUntil([&] { return service->requestOpcodes().size() == 3; }));
    EXPECT_EQ((std::vector<int>{0x1101, 0x1F11, 0x3210}), service->requestOpcodes());
    EXPECT_EQ(2000u, nr_device_get_rx_latency_us(device_));
    EXPECT_EQ(2000u, nr_device_get_tx_latency_min_us(device_));
}

struct GateCase {
    const char* name;
    int version;
    std::function<zup_error_t(nr_device*, nr_request_id*)> call;
    zup_error_t expected;
};

void PrintTo(const GateCase& row, std::ostream* out)
{
    *out << row.name;
}
class PropertyGates : public Properties, public testing::WithParamInterface<GateCase> {};

TEST_P(PropertyGates, RefuseBeforeSendingOrSend)
{
    startActive(GetParam().version);
    nr_request_id id = ORVIK_NULL_REQUEST_ID;
    EXPECT_EQ(GetParam().expected, GetParam().call(device_, &id));
    if (GetParam().expected == ZUP_ERR_SUCCESS) {
        ASSERT_TRUE(runUntil([&] { return !completions_.empty() && !service->requestOpcodes().empty(); }));
        EXPECT_EQ(0x1101, service->requestOpcodes().at(0));
    } else {
        pass(50);
        EXPECT_TRUE(service->requestOpcodes().empty());
        EXPECT_EQ(0u, nr_devices_num_requests_pending(devices_));
    }
}

namespace {
const uint32_t kFive = 5;
const uint32_t kTwo = 2;
const uint32_t kFour = 4;
} // namespace

INSTANTIATE_TEST_SUITE_P(
    Gates, PropertyGates,
    testing::Values(GateCase{"reload_at_2600", 0x2600,
                             [](nr_device* d, nr_request_id* id) {
                                 return nr_device_set_rx_latency(d, 1000, 1, DeviceClient::onComplete, id);
                             },
                             ZUP_ERR_VERSION},
                    GateCase{"no_reload_at_2600", 0x2600,
                             [](nr_device* d, nr_request_id* id) {
                                 return nr_device_set_rx_latency(d, 1000, 0, DeviceClient::onComplete, id);
                             },
                             ZUP_ERR_SUCCESS},
                    GateCase{"tx_performance_at_2600", 0x2600,
                             [](nr_device* d, nr_request_id* id) {
                                 return nr_device_set_tx_performance_us(d, 1000, 16, DeviceClient::onComplete, id);
                             },
                             ZUP_ERR_VERSION},
                    GateCase{"tx_performance_at_2601", 0x2601,
                             [](nr_device* d, nr_request_id* id) {
                                 return nr_device_set_tx_performance_us(d, 1000, 16, DeviceClient::onComplete, id);
                             },
                             ZUP_ERR_SUCCESS},
                    GateCase{"scope_none", 0x2601,
                             [](nr_device* d, nr_request_id* id) {
                                 return nr_device_set_advert_scope(d, nullptr, nullptr, DeviceClient::onComplete, id);
                             },
                             ZUP_ERR_INVALIDPARAMETER},
                    GateCase{"scope_only_4", 0x2601,
                             [](nr_device* d, nr_request_id* id) {
                                 return nr_device_set_advert_scope(d, &kFour, nullptr, DeviceClient::onComplete, id);
                             },
                             ZUP_ERR_INVALIDPARAMETER},
                    GateCase{"scope_5_and_2", 0x2601,
                             [](nr_device* d, nr_request_id* id) {
                                 return nr_device_set_advert_scope(d, &kFive, &kTwo, DeviceClient::onComplete, id);
                             },
                             ZUP_ERR_SUCCESS},
                    GateCase{"prefix_239", 0x2601,
                             [](nr_device* d, nr_request_id* id) {
                                 return nr_device_set_aes67_mcast_prefix(d, DeviceClient::onComplete, id, 0xEF640000u);
                             },
                             ZUP_ERR_SUCCESS},
                    GateCase{"prefix_224", 0x2601,
                             [](nr_device* d, nr_request_id* id) {
                                 return nr_device_set_aes67_mcast_prefix(d, DeviceClient::onComplete, id, 0xE0000000u);
                             },
                             ZUP_ERR_INVALIDDATA}),
    [](const testing::TestParamInfo<GateCase>& c) { return std::string(c.param.name); });

TEST_F(Properties, AnUnsentPrefixKeepsThePreviousOne)
{
    startActive(0x2601);
    ASSERT_EQ(0u, update(NR_DEVICE_COMPONENT_PROPERTIES));
    // Fill every request slot: the next send cannot even start.
    service->command("hold on");
    for (uint32_t i = 0; i < nr_devices_get_request_limit(devices_); ++i) {
        nr_request_id id = ORVIK_NULL_REQUEST_ID;
        ASSERT_EQ(ZUP_ERR_SUCCESS, nr_device_ping(device_, onComplete, &id));
    }
    EXPECT_EQ(ZUP_ERR_NOBUFS, nr_device_set_aes67_mcast_prefix(device_, onComplete, nullptr, 0xEF010000u));
    uint32_t prefix = 0;
    ASSERT_EQ(ZUP_ERR_SUCCESS, nr_device_get_aes67_mcast_prefix(device_, &prefix));
    EXPECT_EQ(0xEF640000u, prefix);
}
