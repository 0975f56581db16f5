// The interface list of the machine the tests run on agrees with `ip -j addr`.
#include "IpAddrReference.h"

#include "device/netif/NetworkInterface.h"

#include <gtest/gtest.h>

TEST(NetInfoHost, ListAgreesWithIpAddr)
{
    QList<HNetInfo> expected;
    std::string why;
    ASSERT_TRUE(netiftest::ipAddrRecords(expected, why)) << why;
    // Comparing the text form checks fields and order together, and a failure prints both lists in
    // full.
    EXPECT_EQ(netiftest::listText(NetworkInterface::getNetInfoList()), netiftest::listText(expected));
}

TEST(NetInfoHost, InterfaceListHasOneEntryPerRecord)
{
    const QList<HNetInfo> records = NetworkInterface::getNetInfoList();
    const QList<QNetworkInterface> interfaces = NetworkInterface::getInterfaceList();
    // The sizes must agree before the loop indexes both lists by the same position.
    ASSERT_EQ(interfaces.size(), records.size());
    // An interface with two IPv4 addresses is expected twice in the interface list, once for each
    // of its records.
    for (int i = 0; i < records.size(); ++i)
        EXPECT_EQ(interfaces[i].name(), records[i].name);
}

TEST(NetInfoHost, GetNetInfoFindsEveryListedAddress)
{
    for (const HNetInfo& info : NetworkInterface::getNetInfoList()) {
        // Address and hardware address are given together, since the hardware address alone would
        // find just the first record of an interface with several.
        const HNetInfo found = NetworkInterface::getNetInfo(info.mac, info.ipv4);
        EXPECT_EQ(found.ipv4, info.ipv4);
        EXPECT_EQ(found.name, info.name);
    }
}
