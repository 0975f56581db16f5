// The recovery finder's table: a request is entered by its chaddr with the port pair it must be
// served on, a known device follows its latest port, the host's own addresses and a full table
// refuse a device, and a datagram that is no whole BOOTP request is no device. Only a new device
// or new ports change the table: a repeat changes nothing.
#include "RecoveryFind/recovery_find.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

namespace {

// A BOOTP request (op 1, Ethernet, the magic cookie and a DHCPREQUEST option), cut or padded to
// length.
std::vector<uint8_t> requestFrom(const std::vector<uint8_t>& mac, size_t length = 300)
{
    // Built at full size first and cut at the end, so the copies below stay in range even when the
    // length asked for is 0 or 31.
    std::vector<uint8_t> datagram(300, 0);
    datagram[0] = 1;
    datagram[1] = 1;
    datagram[2] = 6;
    std::copy(mac.begin(), mac.end(), datagram.begin() + 28);
    const std::vector<uint8_t> options = {99, 130, 83, 99, 53, 1, 3, 255};
    // The eight bytes fill 236 to 243, the cookie being the first four. A cut to 240 therefore
    // keeps the whole cookie and drops the option, while a cut to 239 loses the cookie's last
    // byte.
    std::copy(options.begin(), options.end(), datagram.begin() + 236);
    datagram.resize(length, 0);
    return datagram;
}

const std::vector<uint8_t> kLocalMac = {0x02, 0xaa, 0xbb, 0xcc, 0xdd, 0xee};

// Handed to the recorder as its test for the host's own addresses. It reads six bytes and knows
// one address; tests that pass nullptr instead have no address refused on this ground.
bool isLocalForTest(const uint8_t* mac)
{
    return std::memcmp(mac, kLocalMac.data(), 6) == 0;
}

// One datagram to feed in: the sender's MAC, the port it is taken to have arrived on, and the
// length to which requestFrom cuts or pads it.
struct Request {
    std::vector<uint8_t> mac;
    uint16_t port;
    size_t length;
};

struct TableCase {
    // Also becomes part of the test's name, so it must be unique and hold only letters, digits and
    // underscores.
    const char* name;
    std::vector<Request> requests;
    std::vector<std::string> macs; // the table afterwards, in order
    // Runs parallel to macs, as txPorts does: entry i of each describes device i. Both must be as
    // long as macs, since the test indexes them without a check.
    std::vector<uint16_t> rxPorts;
    std::vector<uint16_t> txPorts;
};

// googletest finds this by argument lookup. Without it a case would be printed as raw bytes,
// pointers included, which differ from run to run.
void PrintTo(const TableCase& tableCase, std::ostream* out)
{
    *out << tableCase.name;
}

class FinderTable : public testing::TestWithParam<TableCase> {};

// Feeds the requests in order and judges only the table they leave. In
// LegacyPortRewritesKnownDevice, 6700 enters the device with 6700 and 6800, then 67 changes the
// same entry to 67 and 68, so one row remains.
TEST_P(FinderTable, RecordsRequests)
{
    auto table = std::make_unique<device_set_s>();
    for (const Request& request : GetParam().requests) {
        const std::vector<uint8_t> datagram = requestFrom(request.mac, request.length);
        (void)recovery_find_record_request(table.get(), datagram.data(), datagram.size(), request.port, isLocalForTest);
    }
    // Must be an ASSERT: with a wrong count the loop below would compare entries that were not
    // filled.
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
                    TableCase{"ShortDatagramIsNoDevice", {{kDevice1, 6700, 31}}, {}, {}, {}},
                    TableCase{"EmptyDatagramIsNoDevice", {{kDevice1, 6700, 0}}, {}, {}, {}},
                    TableCase{"ChaddrOnlyIsNoDevice", {{kDevice2, 6700, 34}}, {}, {}, {}},
                    TableCase{"CookieCutIsNoDevice", {{kDevice2, 6700, 239}}, {}, {}, {}},
                    TableCase{
                        "HeaderAndCookieAreEnough", {{kDevice2, 6700, 240}}, {"02:00:00:00:00:02"}, {6700}, {6800}}),
    [](const testing::TestParamInfo<TableCase>& caseInfo) { return caseInfo.param.name; });

// Whole datagrams that are no request of a device: rubbish of the length a chaddr needs, and
// requests with one field wrong.
struct Rubbish {
    const char* name;
    std::vector<uint8_t> datagram;
};

void PrintTo(const Rubbish& rubbish, std::ostream* out)
{
    *out << rubbish.name;
}

// Starts from a request that is accepted as it stands and changes one byte, so a refusal can only
// come from that field. For example, offset 2 with value 8 claims an eight-byte hardware address.
// The offset must be below 300, as it is not checked.
std::vector<uint8_t> requestWith(size_t offset, uint8_t value)
{
    std::vector<uint8_t> datagram = requestFrom(kDevice1);
    datagram[offset] = value;
    return datagram;
}

class FinderRubbish : public testing::TestWithParam<Rubbish> {};

// No local-address test is passed, so the datagram itself must be the cause of the refusal. 31
// twos are too short; 300 twos are long enough, but the first byte is 2 where a request has 1.
TEST_P(FinderRubbish, IsNoDevice)
{
    auto table = std::make_unique<device_set_s>();
    const std::vector<uint8_t>& datagram = GetParam().datagram;
    EXPECT_FALSE(recovery_find_record_request(table.get(), datagram.data(), datagram.size(), 6700, nullptr));
    EXPECT_EQ(table->count, 0u);
}

INSTANTIATE_TEST_SUITE_P(Cases, FinderRubbish,
                         testing::Values(Rubbish{"ThirtyOneBytesOfTwos", std::vector<uint8_t>(31, 0x02)},
                                         Rubbish{"ThreeHundredBytesOfTwos", std::vector<uint8_t>(300, 0x02)},
                                         Rubbish{"Reply", requestWith(0, 2)},
                                         Rubbish{"OtherHardware", requestWith(1, 6)},
                                         Rubbish{"LongerHardwareAddress", requestWith(2, 8)},
                                         Rubbish{"NoCookie", requestWith(236, 0)}),
                         [](const testing::TestParamInfo<Rubbish>& caseInfo) { return caseInfo.param.name; });

// The return value says whether the table changed, not whether the request was valid: a repeat is
// a good request and still gives false.
TEST(FinderTableChanges, OnlyANewDeviceOrNewPortsChangeTheTable)
{
    auto table = std::make_unique<device_set_s>();
    const auto record = [&](const std::vector<uint8_t>& mac, uint16_t port) {
        const std::vector<uint8_t> datagram = requestFrom(mac);
        return recovery_find_record_request(table.get(), datagram.data(), datagram.size(), port, nullptr);
    };
    EXPECT_TRUE(record(kDevice1, 6700));
    for (int i = 0; i < 20; ++i)
        EXPECT_FALSE(record(kDevice1, 6700)) << "repeat " << i;
    // Same device on another port: the entry is changed in place, which counts as a change but
    // leaves the count at 1.
    EXPECT_TRUE(record(kDevice1, 67));
    EXPECT_FALSE(record(kDevice1, 67));
    EXPECT_TRUE(record(kDevice2, 67));
    EXPECT_FALSE(record(kDevice2, 67));
    EXPECT_EQ(table->count, 2u);
}

TEST(FinderTableLimit, The513thDeviceIsRefusedKnownOnesStillFollow)
{
    auto table = std::make_unique<device_set_s>();
    for (int i = 0; i < RFL_MAX_DEVICES; ++i) {
        // The index is spread over two bytes to keep the addresses distinct past 255: 511 becomes
        // 01:ff, the address expected in the last entry.
        const std::vector<uint8_t> mac = {0x02, 0, 0, 0, static_cast<uint8_t>(i >> 8), static_cast<uint8_t>(i)};
        const std::vector<uint8_t> datagram = requestFrom(mac);
        EXPECT_TRUE(recovery_find_record_request(table.get(), datagram.data(), datagram.size(), 6700, nullptr));
    }
    EXPECT_EQ(table->count, static_cast<uint32_t>(RFL_MAX_DEVICES));
    EXPECT_STREQ(table->devices[RFL_MAX_DEVICES - 1].mac_text, "02:00:00:00:01:ff");
    // 7f:7f lies outside the range 00:00 to 01:ff used above, so this is a new device and finds no
    // free entry.
    const std::vector<uint8_t> extra = requestFrom({0x02, 0, 0, 0, 0x7f, 0x7f});
    EXPECT_FALSE(recovery_find_record_request(table.get(), extra.data(), extra.size(), 6700, nullptr));
    EXPECT_EQ(table->count, static_cast<uint32_t>(RFL_MAX_DEVICES));
    // The address made for index 5. Devices are kept in order of arrival, so it sits in entry 5,
    // and changing its ports needs no free entry even in a full table.
    const std::vector<uint8_t> known = requestFrom({0x02, 0, 0, 0, 0, 0x05});
    EXPECT_TRUE(recovery_find_record_request(table.get(), known.data(), known.size(), 67, nullptr));
    EXPECT_EQ(table->devices[5].bootp_rx_port, 67);
    EXPECT_EQ(table->devices[5].bootp_tx_port, 68);
}

} // namespace
