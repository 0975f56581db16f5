// Interfaces made for the test in a namespace of its own: veth pairs with an alias address, a
// link without an address, one that is down and one that cannot multicast.
#include "IpAddrReference.h"
#include "WaitUntil.h"

#include "device/netif/NetworkInterface.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace {

// A veth link reports a carrier (running) a moment after both ends are up: wait for the links
// that are up before anything is listed (the tests judge what is listed then).
void waitUntilRunning(const std::vector<QString>& names)
{
    const auto allRunning = [&] {
        size_t running = 0;
        for (const HNetInfo& info : NetworkInterface::getNetInfoList()) {
            for (const QString& name : names) {
                if (info.name == name && info.running)
                    ++running;
            }
        }
        // hv0 has two records (its alias), hv4 one.
        return running >= names.size() + 1;
    };
    (void)testsupport::waitUntil(allRunning, 5000, 10);
}

bool makeInterfaces(std::string& why)
{
    const std::vector<std::vector<std::string>> steps = {
        {"link", "add", "hv0", "type", "veth", "peer", "name", "hv1"},
        {"addr", "add", "10.1.0.1/24", "dev", "hv0"},
        {"addr", "add", "10.1.0.9/24", "label", "hv0:1", "dev", "hv0"},
        {"link", "set", "hv0", "up"},
        {"link", "set", "hv1", "up"},
        {"link", "add", "hv2", "type", "veth", "peer", "name", "hv3"},
        {"addr", "add", "10.2.0.1/16", "dev", "hv2"},
        {"link", "add", "hv4", "type", "veth", "peer", "name", "hv5"},
        {"addr", "add", "10.3.0.1/24", "dev", "hv4"},
        {"link", "set", "hv4", "multicast", "off"},
        {"link", "set", "hv4", "up"},
        {"link", "set", "hv5", "up"},
    };
    for (const auto& step : steps) {
        if (!netiftest::runIp(step, why))
            return false;
    }
    waitUntilRunning({QStringLiteral("hv0"), QStringLiteral("hv4")});
    return true;
}

class NetInfoNamespace : public testing::Test {
protected:
    void SetUp() override
    {
        // Once per process: the tests may run one by one or all in one program.
        static std::string why;
        static const bool made = makeInterfaces(why);
        if (!made)
            GTEST_SKIP() << "cannot make veth interfaces here (" << why << ")";
    }

    static QList<HNetInfo> recordsOf(const char* name)
    {
        QList<HNetInfo> found;
        for (const HNetInfo& info : NetworkInterface::getNetInfoList()) {
            if (info.name == name)
                found.append(info);
        }
        return found;
    }
};

TEST_F(NetInfoNamespace, ListAgreesWithIpAddr)
{
    QList<HNetInfo> expected;
    std::string why;
    ASSERT_TRUE(netiftest::ipAddrRecords(expected, why)) << why;
    EXPECT_EQ(expected.size(), 4);
    EXPECT_EQ(netiftest::listText(NetworkInterface::getNetInfoList()), netiftest::listText(expected));
}

TEST_F(NetInfoNamespace, AliasAddressIsASecondRecordOfItsInterface)
{
    const QList<HNetInfo> records = recordsOf("hv0");
    ASSERT_EQ(records.size(), 2);
    EXPECT_EQ(records[0].ipv4, "10.1.0.1");
    EXPECT_EQ(records[1].ipv4, "10.1.0.9");
    EXPECT_EQ(records[0].mac, records[1].mac);
    EXPECT_TRUE(NetworkInterface::isValidInterface(records[0]));
    EXPECT_EQ(NetworkInterface::getNetInfo(records[0].mac, "").ipv4, "10.1.0.1");
    EXPECT_EQ(NetworkInterface::getNetInfo(records[0].mac, "10.1.0.9").ipv4, "10.1.0.9");
}

TEST_F(NetInfoNamespace, LinkWithoutAddressAndLoopbackAreNotListed)
{
    EXPECT_TRUE(recordsOf("hv1").isEmpty());
    EXPECT_TRUE(recordsOf("lo").isEmpty());
}

TEST_F(NetInfoNamespace, DownLinkIsListedButNotValid)
{
    const QList<HNetInfo> records = recordsOf("hv2");
    ASSERT_EQ(records.size(), 1);
    EXPECT_EQ(records[0].netmask, "255.255.0.0");
    EXPECT_FALSE(records[0].up);
    EXPECT_FALSE(NetworkInterface::isValidInterface(records[0]));
}

TEST_F(NetInfoNamespace, LinkWithoutMulticastIsListedButNotValid)
{
    const QList<HNetInfo> records = recordsOf("hv4");
    ASSERT_EQ(records.size(), 1);
    EXPECT_TRUE(records[0].up);
    EXPECT_TRUE(records[0].running);
    EXPECT_FALSE(records[0].multicast);
    EXPECT_FALSE(NetworkInterface::isValidInterface(records[0]));
}

} // namespace
