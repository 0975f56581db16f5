// The local routing service on its fixed address, 127.0.0.1:4440 (in the test's own network
// namespace).
#include "RoutingServiceHarness.h"

using namespace routingservicetest;

TEST_F(DeviceClient, LocalServiceOnTheDefaultPortAnswersTheCapabilityQuery)
{
    RoutingService service("{\"name\": \"local\", \"flags\": 256, \"tx_channels\": [{\"name\": \"t\"}]}",
                           {"--udp", "4440"});
    ASSERT_EQ("4440", service.where());
    service_ = &service;
    openUdp(0);
    EXPECT_EQ(0u, queryCapabilities());
    EXPECT_EQ(NR_DEVICE_STATE_ACTIVE, nr_device_get_state(device_));
    EXPECT_EQ((std::vector<int>{0x1000, 0x1102, 0x1003}), service.requestOpcodes());
    EXPECT_STREQ("local", nr_device_get_name(device_));
    service_ = nullptr;
}
