// The recovery finder's table: a request is entered by its chaddr with the port pair it must be
// served on, a known device follows its latest port, the host's own addresses and a full table
// refuse a device, and a short datagram reads as zeros where its chaddr is missing.
#include "RecoveryFind/recovery_find.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

namespace {

std::vector<uint8_t> requestFrom(const std::vector<uint8_t>& mac, size_t length = 300)
{
    std::vector<uint8_t> datagram(length, 0);
    if (!datagram.empty())
        datagram.front() = 1;
    for (size_t i = 0; i < mac.size() && 28 + i < length; ++i)
        datagram[28 + i] = mac[i];
    return datagram;
}

const std::vector<uint8_t> kLocalMac = {0x02, 0xaa, 0xbb, 0xcc, 0xdd, 0xee};

bool isLocalForTest(const uint8_t* mac)
{
    return std::memcmp(mac, kLocalMac.data(), 6) == 0;
}

struct Request {
    std::vector<uint8_t> mac;
    uint16_t port;
    size_t length;
};

struct TableCase {
    const char* name;
    std::vector<Request> requests;
    std::vector<std::string> macs; // the table afterwards, in order
    std::vector<uint16_t> rxPorts;
    std::vector<uint16_t> txPorts;
};

void PrintTo(const TableCase& tableCase, std::ostream* out)
{
    *out << tableCase.name;
}

class FinderTable : public testing::TestWithParam<TableCase> {};

TEST_P(FinderTable, RecordsRequests)
{
    auto table = std::make_unique<device_set_s>();
    for (const Request& request : GetParam().requests) {
        const std::vector<uint8_t> datagram = requestFrom(request.mac, request.length);
        (void)recovery_find_record_request(table.get(), datagram.data(), datagram.size(), request.port, isLocalForTest);
    }
    ASSERT_EQ(table->count, GetParam().macs.size());
    for (size_t i = 0; i < GetParam().macs.size(); ++i) {
        EXPECT_EQ(table->devices[i].mac_text, GetParam().macs[i]);
        EXPECT_EQ(table->devices[i].bootp_rx_port, GetParam().rxPorts[i]);
        EXPECT_EQ(table->devices[i].bootp_tx_port, GetParam().txPorts[i]);
    }
}

const std::vector<uint8_t> kDevice1 = {0x02, 0, 0, 0, 0, 0x01};
const std::vector<uint8_t> kDevice2 = {0x02, 0, 0, 0, 0, 0x02};

INSTANTIATE_TEST_SUITE_P(
    Cases, FinderTable,
    testing::Values(TableCase{"FailsafePort", {{kDevice1, 6700, 300}}, {"02:00:00:00:00:01"}, {6700}, {6800}},
                    TableCase{"LegacyPortRewritesKnownDevice",
                              {{kDevice1, 6700, 300}, {kDevice1, 67, 300}},
                              {"02:00:00:00:00:01"},
                              {67},
                              {68}},
                    TableCase{"TwoDevicesInOrder",
                              {{kDevice2, 67, 300}, {kDevice1, 6700, 300}},
                              {"02:00:00:00:00:02", "02:00:00:00:00:01"},
                              {67, 6700},
                              {68, 6800}},
                    TableCase{"HostAddressLeftOut",
                              {{kLocalMac, 6700, 300}, {kDevice1, 6700, 300}},
                              {"02:00:00:00:00:01"},
                              {6700},
                              {6800}},
                    TableCase{"ShortDatagramReadsZeros", {{kDevice1, 6700, 31}}, {"02:00:00:00:00:00"}, {6700}, {6800}},
                    TableCase{"EmptyDatagram", {{kDevice1, 6700, 0}}, {"00:00:00:00:00:00"}, {6700}, {6800}},
                    TableCase{"ChaddrOnlyIsEnough", {{kDevice2, 6700, 34}}, {"02:00:00:00:00:02"}, {6700}, {6800}}),
    [](const testing::TestParamInfo<TableCase>& caseInfo) { return caseInfo.param.name; });

TEST(FinderTableLimit, The513thDeviceIsRefusedKnownOnesStillFollow)
{
    auto table = std::make_unique<device_set_s>();
    for (int i = 0; i < RFL_MAX_DEVICES; ++i) {
        const std::vector<uint8_t> mac = {0x02, 0, 0, 0, static_cast<uint8_t>(i >> 8), static_cast<uint8_t>(i)};
        const std::vector<uint8_t> datagram = requestFrom(mac);
        EXPECT_TRUE(recovery_find_record_request(table.get(), datagram.data(), datagram.size(), 6700, nullptr));
    }
    EXPECT_EQ(table->count, static_cast<uint32_t>(RFL_MAX_DEVICES));
    EXPECT_STREQ(table->devices[RFL_MAX_DEVICES - 1].mac_text, "02:00:00:00:01:ff");
    const std::vector<uint8_t> extra = requestFrom({0x02, 0, 0, 0, 0x7f, 0x7f});
    EXPECT_FALSE(recovery_find_record_request(table.get(), extra.data(), extra.size(), 6700, nullptr));
    EXPECT_EQ(table->count, static_cast<uint32_t>(RFL_MAX_DEVICES));
    const std::vector<uint8_t> known = requestFrom({0x02, 0, 0, 0, 0, 0x05});
    EXPECT_TRUE(recovery_find_record_request(table.get(), known.data(), known.size(), 67, nullptr));
    EXPECT_EQ(table->devices[5].bootp_rx_port, 67);
    EXPECT_EQ(table->devices[5].bootp_tx_port, 68);
}

} // namespace
