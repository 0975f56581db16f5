// Ksdp packets: what a line builds, what a receiver accepts, and every way a datagram can lie
// about its own fields.
#include "ksdp/ksdp_packet.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {
typedef std::vector<u8> Bytes;

// The result points into name and payload without copying them, so both must live until the packet
// is built. Temporaries passed inside one call expression do, as they last until its end. The name
// length is one byte, so names may have at most 255 characters.
KsdpAnnouncement announcement(const std::string& name, const Bytes& payload, u8 family = 4)
{
    KsdpAnnouncement a;
    std::memset(&a, 0, sizeof a);
    a.flags = KSDP_FLAGS_PASSIVE;
    a.family = family;
    a.address.family = family == 6 ? NETC_AF_INET6 : NETC_AF_INET;
    // All 16 bytes are filled for family 4 too, so that a test can tell whether the builder leaves
    // the last twelve out.
    for (int i = 0; i < 16; ++i)
        a.address.addr[i] = static_cast<u8>(0xA0 + i);
    const u8 mac[6] = {0x00, 0x11, 0x22, 0x33, 0x44, 0x55};
    std::memcpy(a.macAddress, mac, 6);
    a.nameLength = static_cast<u8>(name.size());
    a.name = name.empty() ? nullptr : reinterpret_cast<const u8*>(name.data());
    a.payloadLength = static_cast<u16>(payload.size());
    a.payload = payload.empty() ? nullptr : payload.data();
    return a;
}

Bytes build(const KsdpAnnouncement& a)
{
    // The buffer is 8 bytes larger than the biggest packet and filled with 0xEE, so a byte the
    // builder counts but does not write shows up as 0xEE instead of passing for a zero. The resize
    // then cuts it to the returned length.
    Bytes packet(KSDP_PACKET_MAX + 8, 0xEE);
    const u32 length = convertShareHostInfo2Packet(a, packet.data(), static_cast<u32>(packet.size()));
    packet.resize(length);
    return packet;
}

// A hand-made datagram: magic, length field, flags, family, 16 address bytes, MAC, then the
// rest as given.
Bytes datagram(u32 lengthField, const Bytes& tail)
{
    // The fixed part is 4 + 2 + 1 + 1 + 16 + 6 = 30 bytes, so the tail starts at index 30 with the
    // name length. The length field is taken as given, which lets a test make it disagree with the
    // real size.
    Bytes d = {'K', 'S', 'D', 'P', static_cast<u8>(lengthField >> 8), static_cast<u8>(lengthField), 0x00, 4};
    for (int i = 0; i < 16; ++i)
        d.push_back(i < 4 ? static_cast<u8>(10 + i) : 0);
    for (int i = 0; i < 6; ++i)
        d.push_back(static_cast<u8>(0x60 + i));
    d.insert(d.end(), tail.begin(), tail.end());
    return d;
}

Bytes withLengthFieldOfSize(Bytes tail)
{
    // Built once just to be measured: the length field counts what follows it, the whole size less
    // 6. The tail {1, 'n', 0, 0} gives 30 + 4 = 34 bytes and a field of 28.
    const Bytes probe = datagram(0, tail);
    return datagram(static_cast<u32>(probe.size() - 6), tail);
}

// Clears host first, so whatever the parser does not write reads as zero. A test that fills in
// host beforehand must call ksdp_parsePacket itself.
s32 parse(const Bytes& d, _KSDP_HOST_INFO* host)
{
    std::memset(host, 0, sizeof *host);
    return ksdp_parsePacket(d.data(), static_cast<u32>(d.size()), host);
}
} // namespace

TEST(KsdpPacket, BuildsTheFieldsInOrderWithBigEndianLengths)
{
    const Bytes payload = {1, 2, 3};
    const Bytes p = build(announcement("_kpa-scp", payload));
    // 33 is the size without name and payload: 30 fixed bytes, one for the name length and two for
    // the payload length.
    ASSERT_EQ(p.size(), 33u + 8 + 3);
    EXPECT_EQ(std::string(p.begin(), p.begin() + 4), "KSDP");
    EXPECT_EQ(p[4], 0);
    EXPECT_EQ(p[5], 27 + 8 + 3);
    // 44 bytes in all, less the 6 up to and including the length field.
    EXPECT_EQ(p[6], KSDP_FLAGS_PASSIVE);
    EXPECT_EQ(p[7], 4);
    EXPECT_EQ(p[8], 0xA0);
    EXPECT_EQ(p[11], 0xA3);
    for (int i = 12; i < 24; ++i)
        EXPECT_EQ(p[i], 0) << "an IPv4 packet leaves address byte " << i << " zero";
    EXPECT_EQ(p[24], 0x00);
    EXPECT_EQ(p[29], 0x55);
    EXPECT_EQ(p[30], 8);
    EXPECT_EQ(std::string(p.begin() + 31, p.begin() + 39), "_kpa-scp");
    EXPECT_EQ(p[39], 0);
    EXPECT_EQ(p[40], 3);
    EXPECT_EQ(p[43], 3);
}

TEST(KsdpPacket, FamilySixCarriesSixteenAddressBytes)
{
    const Bytes p = build(announcement("", {}, 6));
    ASSERT_EQ(p.size(), 33u);
    // Index 23 is the last address byte, 0xA0 + 15.
    EXPECT_EQ(p[23], 0xAF);
    _KSDP_HOST_INFO host;
    // 33 bytes (no name, no payload) are below what a receiver takes.
    EXPECT_EQ(parse(p, &host), KSDP_E_MALFORMED);
}

TEST(KsdpPacket, RoundTripKeepsEveryField)
{
    // Both variable fields are at their largest, so the packet must come out at exactly
    // KSDP_PACKET_MAX.
    Bytes payload(KSDP_MAX_PAYLOAD);
    for (size_t i = 0; i < payload.size(); ++i)
        payload[i] = static_cast<u8>(i * 7);
    const std::string name(255, 'n');
    const Bytes p = build(announcement(name, payload, 6));
    ASSERT_EQ(p.size(), KSDP_PACKET_MAX);
    _KSDP_HOST_INFO host;
    ASSERT_EQ(parse(p, &host), KSDP_OK);
    EXPECT_EQ(std::memcmp(host.magic, "KSDP", 4), 0);
    EXPECT_EQ(host.flags, KSDP_FLAGS_PASSIVE);
    EXPECT_EQ(host.family, 6);
    EXPECT_EQ(host.address.family, NETC_AF_INET6);
    EXPECT_EQ(host.address.addr[15], 0xAF);
    EXPECT_EQ(host.macAddress[5], 0x55);
    EXPECT_EQ(host.nameLength, 255);
    EXPECT_EQ(std::string(host.name, host.name + 255), name);
    EXPECT_EQ(host.payloadLength, KSDP_MAX_PAYLOAD);
    EXPECT_EQ(std::memcmp(host.payload, payload.data(), payload.size()), 0);
}

TEST(KsdpPacket, ParsedIpv4HostKeepsOnlyFourAddressBytesAndZeroedTails)
{
    Bytes tail = {3, 'a', 'b', 'c', 0, 2, 9, 8};
    Bytes d = withLengthFieldOfSize(tail);
    // The address field starts at index 8, so this is its fifth byte.
    d[12] = 0x77; // bytes 5..16 of the address field are not part of an IPv4 address
    _KSDP_HOST_INFO host;
    ASSERT_EQ(parse(d, &host), KSDP_OK);
    EXPECT_EQ(host.address.family, NETC_AF_INET);
    EXPECT_EQ(host.address.addr[0], 10);
    EXPECT_EQ(host.address.addr[3], 13);
    EXPECT_EQ(host.address.addr[4], 0);
    // parse() zeroed host, so these zeros show that nothing was written behind the three name
    // bytes and the two payload bytes.
    EXPECT_EQ(host.name[3], 0);
    EXPECT_EQ(host.payload[2], 0);
    EXPECT_EQ(host.payloadLength, 2);
}

TEST(KsdpPacket, ParsingKeepsTheCallersAddresses)
{
    const Bytes p = build(announcement("x", {}));
    _KSDP_HOST_INFO host;
    // Not done through parse(), which would wipe the addresses set here. The caller fills them in
    // before parsing, as the packet does not carry them.
    std::memset(&host, 0, sizeof host);
    host.localAddress.family = NETC_AF_INET;
    host.localAddress.addr[0] = 127;
    host.senderAddress.family = NETC_AF_INET;
    host.senderAddress.addr[3] = 2;
    ASSERT_EQ(ksdp_parsePacket(p.data(), static_cast<u32>(p.size()), &host), KSDP_OK);
    EXPECT_EQ(host.localAddress.addr[0], 127);
    EXPECT_EQ(host.senderAddress.addr[3], 2);
}

TEST(KsdpPacket, NothingIsBuiltIntoATooSmallBuffer)
{
    u8 small[40];
    // This packet needs 33 + 8 + 2 = 43 bytes and the buffer has 40. The answer is length 0, not a
    // shortened packet.
    EXPECT_EQ(convertShareHostInfo2Packet(announcement("_kpa-scp", {1, 2}), small, sizeof small), 0u);
}

struct DatagramCase {
    const char* what;
    Bytes bytes;
    s32 expected;
};

// Found by GoogleTest through the type of its argument, so it must stay in the same namespace as
// DatagramCase. A failing case then prints its description instead of its raw bytes.
void PrintTo(const DatagramCase& c, std::ostream* os)
{
    *os << c.what;
}

class KsdpDatagrams : public ::testing::TestWithParam<DatagramCase> {};

TEST_P(KsdpDatagrams, AreAcceptedOnlyWhenEveryFieldFits)
{
    _KSDP_HOST_INFO host;
    EXPECT_EQ(parse(GetParam().bytes, &host), GetParam().expected);
}

Bytes bytesOf(size_t count, u8 value)
{
    return Bytes(count, value);
}

// Takes a by value, so the caller's bytes stay as they are and the extended copy is returned.
Bytes concat(Bytes a, const Bytes& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Each tail reads as name length, name, two bytes of payload length, payload. Cases break one rule
// at a time: 27 and 29 lie on either side of the right field 28, and 0x0401 announces 1025 bytes
// that are really there, so only the limit refuses them. The 1313-byte case (30 + 1 + 1282)
// announces an empty payload; its extra bytes would be ignored if the total size were not limited.
INSTANTIATE_TEST_SUITE_P(
    Table, KsdpDatagrams,
    ::testing::Values(
        DatagramCase{"one-byte name, no payload: 34 bytes", withLengthFieldOfSize({1, 'n', 0, 0}), KSDP_OK},
        DatagramCase{"33 bytes: no name, no payload", withLengthFieldOfSize({0, 0, 0}), KSDP_E_MALFORMED},
        DatagramCase{"length field one short", datagram(27, {1, 'n', 0, 0}), KSDP_E_MALFORMED},
        DatagramCase{"length field one long", datagram(29, {1, 'n', 0, 0}), KSDP_E_MALFORMED},
        DatagramCase{"name runs past the end", withLengthFieldOfSize({9, 'a', 'b', 'c'}), KSDP_E_MALFORMED},
        DatagramCase{"payload length runs past the end", withLengthFieldOfSize({1, 'n', 0, 5, 1, 2}),
                     KSDP_E_MALFORMED},
        DatagramCase{"payload length field cut", withLengthFieldOfSize({2, 'a', 'b', 0}), KSDP_E_MALFORMED},
        DatagramCase{"payload over 1024",
                     withLengthFieldOfSize(concat({1, 'n', 0x04, 0x01}, bytesOf(1025, 1))), KSDP_E_MALFORMED},
        DatagramCase{"payload of exactly 1024",
                     withLengthFieldOfSize(concat({1, 'n', 0x04, 0x00}, bytesOf(1024, 1))), KSDP_OK},
        DatagramCase{"bytes after the payload are ignored", withLengthFieldOfSize({1, 'n', 0, 1, 7, 8, 9}),
                     KSDP_OK},
        DatagramCase{"over 1312 bytes",
                     withLengthFieldOfSize(concat({255}, bytesOf(255 + 2 + 1024 + 1, 0))), KSDP_E_MALFORMED},
        DatagramCase{"magic is not compared",
                     [] {
                         // Starts from an accepted datagram, so the changed first byte is the only
                         // difference from the first case.
                         Bytes d = withLengthFieldOfSize({1, 'n', 0, 0});
                         d[0] = 'X';
                         return d;
                     }(),
                     KSDP_OK},
        DatagramCase{"empty datagram", Bytes(), KSDP_E_MALFORMED}));
