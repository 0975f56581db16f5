// The adapter list built from made-up interface tables, its look-ups and change detection, and
// the byte-order helpers of the workgroup messages.
#include "workgroup/NetworkAdapterInfo.h"
#include "workgroup/WorkgroupByteOrder.h"

#include <gtest/gtest.h>

#include <net/if_arp.h>

namespace {

// Takes ints because a value like 0xfe does not fit a signed char and would be refused as
// narrowing in a braced list of chars.
QByteArray address(std::initializer_list<int> bytes)
{
    QByteArray out;
    for (int byte : bytes)
        out.append(static_cast<char>(byte));
    return out;
}

// The lower half is the modified EUI-64 form of 00:11:22:33:44:55. The interfaces below that carry
// this address have other MACs, which shows whether a MAC came from the hardware address or from
// the IPv6 address.
const QByteArray kLinkLocalA = address({0xfe, 0x80, 0, 0, 0, 0, 0, 0, 0x02, 0x11, 0x22, 0xff, 0xfe, 0x33, 0x44, 0x55});
const QByteArray kLinkLocalB = address({0xfe, 0x80, 0, 0, 0, 0, 0, 0, 0x02, 0xaa, 0xbb, 0xff, 0xfe, 0xcc, 0xdd, 0xee});
const QByteArray kGlobal = address({0x20, 0x01, 0x0d, 0xb8, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1});

// The loopback flag is not set here; a test that needs it sets it on the result.
HostInterface interfaceOf(const char* name, int index, int linkType, const char* mac, QList<QByteArray> ipv6)
{
    HostInterface item;
    item.name = QString::fromLatin1(name);
    item.index = index;
    item.linkType = linkType;
    item.hardwareAddress = QString::fromLatin1(mac);
    item.ipv6 = std::move(ipv6);
    return item;
}

// The scanner owns a copy of the table, so each scan gives the same answer. A test that wants
// changes passes its own lambda.
NetworkAdapterInfo::InterfaceScanner fixed(QList<HostInterface> table)
{
    return [table] { return table; };
}

TEST(NetworkAdapters, OneRecordPerLinkLocalAddressWithTheMacOnTheFirstOfItsInterface)
{
    // Loopback has a link-local address like the others, so its absence from the list cannot come
    // from a missing address.
    HostInterface loopback = interfaceOf("lo", 1, 772, "00:00:00:00:00:00", {kLinkLocalB});
    loopback.loopback = true;
    NetworkAdapterInfo info(
        fixed({loopback, interfaceOf("br0", 2, ARPHRD_ETHER, "02:11:22:33:44:55", {kLinkLocalA}),
               interfaceOf("eth1", 3, ARPHRD_ETHER, "02:AA:BB:CC:DD:EE", {kGlobal, kLinkLocalB, kLinkLocalA})}));
    // br0 gives one record and eth1 two; the global address of eth1 and the loopback interface
    // give none.
    ASSERT_EQ(info.getNumOfAdapter(), 3u);
    const auto* bridge = info.getAdapterData(0);
    EXPECT_EQ(bridge->name, "br0");
    EXPECT_EQ(bridge->macAddress, 0x021122334455ull);
    EXPECT_EQ(bridge->interfaceIndex, 2u);
    // The text writes out all eight groups with leading zeros, without the short "::" form.
    EXPECT_EQ(bridge->addressText, "fe80:0000:0000:0000:0211:22ff:fe33:4455");
    EXPECT_EQ(info.getAdapterData(1)->macAddress, 0x02aabbccddeeull);
    EXPECT_EQ(info.getAdapterData(1)->interfaceIndex, 3u);
    // The second address of eth1 has its own record, without MAC and index.
    EXPECT_EQ(info.getAdapterData(2)->name, "eth1");
    EXPECT_EQ(info.getAdapterData(2)->macAddress, 0u);
    EXPECT_EQ(info.getAdapterData(2)->interfaceIndex, 0u);
    EXPECT_EQ(info.getAdapterData(3), nullptr);
    EXPECT_EQ(info.getAdapterData(-1), nullptr);
    EXPECT_EQ(info.getCurrentMACAddress(), 0x021122334455ull);
    EXPECT_EQ(info.getCurrentInterfaceIndex(), 2u);
    EXPECT_EQ(info.getCurrentInterfaceName(), L"br0");
    // The argument is the interface index, not the place in the list: 3 is eth1, although the list
    // has no record 3. An unknown index gives an empty name.
    EXPECT_EQ(info.getInterfaceName(3), L"eth1");
    EXPECT_EQ(info.getInterfaceName(9), L"");
    // Records 0 and 2 both hold this address, and the first one wins.
    EXPECT_EQ(info.getAdapterDataIndex(reinterpret_cast<const u8*>(kLinkLocalA.constData())), 0);
    // The casts choose the overload, since a bare 0 could mean a null address or a MAC.
    EXPECT_EQ(info.getAdapterDataIndex(static_cast<const u8*>(nullptr)), -1);
    EXPECT_EQ(info.getAdapterDataIndex(static_cast<u64>(0x02aabbccddeeull)), 1);
    // Record 2 has MAC 0, but 0 never matches.
    EXPECT_EQ(info.getAdapterDataIndex(static_cast<u64>(0)), -1);
}

TEST(NetworkAdapters, LinksThatAreNotEthernetGiveNoMacAndInitFails)
{
    NetworkAdapterInfo info(fixed({interfaceOf("tun0", 5, 65534, "", {kLinkLocalA})}));
    // The link-local address still earns a record, so init() fails here even though the list is
    // not empty.
    EXPECT_FALSE(info.init());
    ASSERT_EQ(info.getNumOfAdapter(), 1u);
    EXPECT_EQ(info.getAdapterData(0)->macAddress, 0u);
    EXPECT_EQ(info.getAdapterData(0)->interfaceIndex, 0u);
}

TEST(NetworkAdapters, AnEmptyListAnswersZeroAndEmptyNames)
{
    // With no record 0 to read, the getters for the current adapter must fall back to zero and an
    // empty name.
    NetworkAdapterInfo info(fixed({}));
    EXPECT_EQ(info.getNumOfAdapter(), 0u);
    EXPECT_EQ(info.getCurrentMACAddress(), 0u);
    EXPECT_EQ(info.getCurrentInterfaceIndex(), 0u);
    EXPECT_TRUE(info.getCurrentInterfaceName().empty());
}

TEST(NetworkAdapters, ChangesAreTheMacAddressesAlone)
{
    const HostInterface a = interfaceOf("eth0", 2, ARPHRD_ETHER, "02:11:22:33:44:55", {kLinkLocalA});
    const HostInterface b = interfaceOf("eth1", 3, ARPHRD_ETHER, "02:AA:BB:CC:DD:EE", {kLinkLocalB});
    HostInterface c = b;
    c.hardwareAddress = QStringLiteral("02:AA:BB:CC:DD:EF");
    QList<HostInterface> current = {a, b};
    // Captured by reference: assigning to current changes what the next scan sees, and current
    // must outlive info.
    NetworkAdapterInfo info([&current] { return current; });

    // The same MACs in another order are no change, and the old list stays in place: record 0 is
    // still eth0.
    current = {b, a};
    EXPECT_FALSE(info.isChangedNIC());
    EXPECT_EQ(info.getAdapterData(0)->name, "eth0");

    // Only the last byte of the MAC of eth1 differs, EE to EF. That counts as a change, and the
    // list is already the new one when the call returns.
    current = {a, c};
    EXPECT_TRUE(info.isChangedNIC());
    EXPECT_EQ(info.getAdapterData(1)->macAddress, 0x02aabbccddefull);

    current = {a};
    EXPECT_TRUE(info.isChangedNIC());
    EXPECT_EQ(info.getNumOfAdapter(), 1u);

    NetworkAdapterInfo::AdapterList copy;
    EXPECT_TRUE(info.createNicInfo(copy));
    EXPECT_EQ(copy.size(), 1u);
    NetworkAdapterInfo::deleteNicInfo(copy);
}

TEST(NetworkAdapters, MacOfAModifiedEui64Address)
{
    // The lower half is 02 11 22 ff fe 33 44 55. Dropping ff fe and flipping bit 0x02 of the first
    // byte gives 00 11 22 33 44 55.
    EXPECT_EQ(NetworkAdapterInfo::IPAdrsToMacAdr(reinterpret_cast<const u8*>(kLinkLocalA.constData())),
              0x001122334455ull);
}

TEST(WorkgroupByteOrder, BigEndianStoresAndLoads)
{
    u16 shortWord = 0;
    // The bytes are checked instead of the word, because the value of the word depends on the byte
    // order of the host.
    const unsigned char* shortBytes = htonsToBuf(0x1234, &shortWord);
    EXPECT_EQ(shortBytes[0], 0x12);
    EXPECT_EQ(shortBytes[1], 0x34);
    u32 longWord = 0;
    const unsigned char* longBytes = htonlToBuf(0x01020304, &longWord);
    EXPECT_EQ(longBytes[0], 0x01);
    EXPECT_EQ(longBytes[3], 0x04);
    unsigned char eight[8] = {};
    EXPECT_TRUE(uint64ToChar(0x0102030405060708ull, eight));
    EXPECT_EQ(eight[0], 0x01);
    EXPECT_EQ(eight[7], 0x08);
    EXPECT_EQ(charToUint64(eight), 0x0102030405060708ull);
    EXPECT_FALSE(uint64ToChar(1, nullptr));
}

} // namespace
