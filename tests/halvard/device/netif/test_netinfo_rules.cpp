// Which interfaces and addresses become records, on made-up interface tables.
#include "device/netif/NetworkInterface.h"

#include <gtest/gtest.h>

namespace {

// Makes an interface that is up, running and able to multicast, with index 7, so that a test
// spells out just the fields it is about.
HostInterface link(const char* name, const char* mac, QList<QPair<QString, QString>> ipv4, bool loopback = false)
{
    HostInterface item;
    item.name = name;
    item.hardwareAddress = mac;
    item.up = true;
    item.running = true;
    item.multicast = true;
    item.loopback = loopback;
    item.index = 7;
    item.ipv4 = ipv4;
    return item;
}

// The address comes first in the pair and the netmask second.
const QPair<QString, QString> kAddressA("192.168.1.10", "255.255.255.0");
const QPair<QString, QString> kAddressB("10.0.0.5", "255.0.0.0");

// expectedAddresses lists the addresses of the resulting records in order, across the interfaces
// of the case.
struct FilterCase {
    const char* name;
    QList<HostInterface> interfaces;
    QStringList expectedAddresses;
};

void PrintTo(const FilterCase& c, std::ostream* os)
{
    *os << c.name;
}

class NetInfoFilter : public testing::TestWithParam<FilterCase> {};

TEST_P(NetInfoFilter, KeepsUsableIpv4AddressesInOrder)
{
    const QList<HNetInfo> records = NetworkInterface::netInfoFrom(GetParam().interfaces);
    QStringList addresses;
    for (const HNetInfo& info : records)
        addresses.append(info.ipv4);
    // Comparing whole lists catches a missing or extra record as well as a wrong order.
    EXPECT_EQ(addresses, GetParam().expectedAddresses);
}

// Each skipped case has a single reason to be dropped: the loopback one, for example, has a usable
// hardware address and an IPv4 address, so nothing but its flag can exclude it. In
// InterfaceOrderKept en1 comes before en0, so sorting by name would fail.
INSTANTIATE_TEST_SUITE_P(
    Cases, NetInfoFilter,
    testing::Values(FilterCase{"OneAddress", {link("en0", "02:00:00:00:00:01", {kAddressA})}, {"192.168.1.10"}},
                    FilterCase{"TwoAddressesTwoRecords",
                               {link("en0", "02:00:00:00:00:01", {kAddressA, kAddressB})},
                               {"192.168.1.10", "10.0.0.5"}},
                    FilterCase{"NoIpv4NoRecord", {link("en0", "02:00:00:00:00:01", {})}, {}},
                    FilterCase{"LoopbackSkipped", {link("lo", "02:00:00:00:00:01", {kAddressA}, true)}, {}},
                    FilterCase{"EmptyMacSkipped", {link("tun0", "", {kAddressA})}, {}},
                    FilterCase{"ZeroMacSkipped", {link("tun0", "00:00:00:00:00:00", {kAddressA})}, {}},
                    FilterCase{
                        "InterfaceOrderKept",
                        {link("en1", "02:00:00:00:00:02", {kAddressB}), link("en0", "02:00:00:00:00:01", {kAddressA})},
                        {"10.0.0.5", "192.168.1.10"}}),
    [](const testing::TestParamInfo<FilterCase>& testInfo) { return std::string(testInfo.param.name); });

TEST(NetInfoRecord, CarriesTheInterfaceFields)
{
    // running and index are set away from the helper's values, true and 7, to show that records
    // copy them from the interface.
    HostInterface item = link("en0", "02:AB:00:00:00:01", {kAddressA, kAddressB});
    item.running = false;
    item.index = 12;
    const QList<HNetInfo> records = NetworkInterface::netInfoFrom({item});
    ASSERT_EQ(records.size(), 2);
    // Both records come from one interface, so they share its fields; only address and netmask
    // differ.
    for (const HNetInfo& info : records) {
        EXPECT_EQ(info.name, "en0");
        EXPECT_EQ(info.mac, "02:AB:00:00:00:01");
        EXPECT_TRUE(info.up);
        EXPECT_FALSE(info.running);
        EXPECT_TRUE(info.multicast);
        EXPECT_EQ(info.index, 12);
    }
    EXPECT_EQ(records[0].netmask, "255.255.255.0");
    EXPECT_EQ(records[1].netmask, "255.0.0.0");
}

TEST(NetInfoRecord, EmptyRecordIsEmpty)
{
    const HNetInfo info;
    EXPECT_TRUE(info.name.isEmpty() && info.mac.isEmpty() && info.ipv4.isEmpty() && info.netmask.isEmpty());
    EXPECT_FALSE(info.up || info.running || info.multicast);
    EXPECT_EQ(info.index, 0);
}

// Starts with the three flags set, then clears one at a time and restores it before the next, so
// each refusal has exactly one cause.
TEST(NetInfoValid, NeedsUpRunningAndMulticast)
{
    HNetInfo info;
    info.up = info.running = info.multicast = true;
    EXPECT_TRUE(NetworkInterface::isValidInterface(info));
    info.multicast = false;
    EXPECT_FALSE(NetworkInterface::isValidInterface(info));
    info.multicast = true;
    info.running = false;
    EXPECT_FALSE(NetworkInterface::isValidInterface(info));
    info.running = true;
    info.up = false;
    EXPECT_FALSE(NetworkInterface::isValidInterface(info));
}

class NetInfoSearch : public testing::Test {
protected:
    NetInfoSearch()
        : list(NetworkInterface::netInfoFrom({link("en0", "02:00:00:00:00:01", {kAddressA, kAddressB}),
                                              link("en1", "02:00:00:00:00:02", {kAddressB})}))
    {
    }
    QList<HNetInfo> list;
};

TEST_F(NetInfoSearch, EmptyMacFindsNothingEvenWhenTheAddressMatches)
{
    // An empty hardware address is no wildcard, unlike an empty IP address. A failed search
    // returns a record with an empty name.
    EXPECT_TRUE(NetworkInterface::findNetInfo(list, "", "192.168.1.10").name.isEmpty());
}

TEST_F(NetInfoSearch, EmptyAddressGivesTheFirstRecordOfTheMac)
{
    EXPECT_EQ(NetworkInterface::findNetInfo(list, "02:00:00:00:00:01", "").ipv4, "192.168.1.10");
}

TEST_F(NetInfoSearch, MacAndAddressMustBothMatch)
{
    EXPECT_EQ(NetworkInterface::findNetInfo(list, "02:00:00:00:00:02", "10.0.0.5").name, "en1");
    EXPECT_EQ(NetworkInterface::findNetInfo(list, "02:00:00:00:00:01", "10.0.0.5").name, "en0");
    // Both values occur in the list but in different records, so they must not be matched
    // separately.
    EXPECT_TRUE(NetworkInterface::findNetInfo(list, "02:00:00:00:00:02", "192.168.1.10").name.isEmpty());
}

TEST_F(NetInfoSearch, MacComparedWithItsCase)
{
    EXPECT_TRUE(NetworkInterface::findNetInfo(list, "02:00:00:00:00:0a", "").name.isEmpty());
    list[0].mac = "02:00:00:00:00:0A";
    // The upper-case form is now in the list, so this lower-case search misses because of case
    // alone; the exact spelling below finds it.
    EXPECT_TRUE(NetworkInterface::findNetInfo(list, "02:00:00:00:00:0a", "").name.isEmpty());
    EXPECT_EQ(NetworkInterface::findNetInfo(list, "02:00:00:00:00:0A", "").name, "en0");
}

TEST(HardwareAddressText, UpperCaseHexPairs)
{
    const unsigned char bytes[] = {0x02, 0xab, 0x0c, 0xff, 0x00, 0x10};
    // 0x0c must become 0C, with its leading zero, and no colon may follow the last pair.
    EXPECT_EQ(hardwareAddressText(bytes, 6), "02:AB:0C:FF:00:10");
    EXPECT_EQ(hardwareAddressText(bytes, 0), "");
}

} // namespace
