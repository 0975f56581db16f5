// The heartbeat decoder: every field at its offset, the texts up to their terminators or field
// ends, the session lists only as far as they lie inside the datagram, and the receiver's
// admission of senders.
#include "HeartbeatBytes.h"

#include "workgroup/Heartbeat.h"
#include "workgroup/HeartbeatData.h"
#include "workgroup/NetworkAdapterInfo.h"

#include <gtest/gtest.h>

#include <net/if_arp.h>

namespace {

using wgtest::heartbeatBytes;

// A link-local address whose host part is 02:11:22:33:44:55 with ff fe set in its middle and no
// bit inverted. The adapter used by the admission tests has that same hardware address.
const u8 kSender[16] = {0xfe, 0x80, 0, 0, 0, 0, 0, 0, 0x02, 0x11, 0x22, 0xff, 0xfe, 0x33, 0x44, 0x55};

// The length must not exceed the size of bytes, since the copy runs from begin to begin plus
// length. A null sender is handed on as it is. The fixed 7 is the scope that the field test
// expects back in scopeId.
HeartbeatData decode(const std::vector<u8>& bytes, size_t length, const u8* sender = kSender)
{
    // An exact-size copy, so that a read past the given length is caught by the sanitizers.
    std::vector<u8> datagram(bytes.begin(), bytes.begin() + static_cast<long>(length));
    HeartbeatData data;
    decodeHeartbeat(datagram.data(), datagram.size(), sender, 7, data);
    return data;
}

// Neighbouring fields hold different byte patterns, so a wrong offset or byte order shows up as a
// wrong value. The MAC is the device id without its low 16 bits: 0x0211223344551234 >> 16 gives
// 0x021122334455.
TEST(HeartbeatDecode, EveryFixedFieldAtItsOffset)
{
    const auto bytes = heartbeatBytes("SIO800", u"K001-Velkor-\u00e9");
    const HeartbeatData data = decode(bytes, bytes.size());
    EXPECT_EQ(data.modelCode, 82);
    EXPECT_EQ(data.protocolVersion, 0x0102);
    EXPECT_EQ(data.auxWord1, 0xA1A2);
    EXPECT_EQ(data.auxLong, 0xB1B2B3B4u);
    EXPECT_EQ(data.deviceId, 0x0211223344551234ull);
    // The low 16 bits of the id never reach the MAC.
    EXPECT_EQ(data.macAddress, 0x021122334455ull);
    EXPECT_EQ(data.workgroupId, 0x0000AABBCCDDEEFFull);
    EXPECT_EQ(data.asciiName, QStringLiteral("SIO800"));
    // The last character lies outside ASCII, so reading the nickname byte by byte would not pass.
    EXPECT_EQ(data.nickname, QString::fromUtf16(u"K001-Velkor-\u00e9"));
    EXPECT_EQ(data.status, 0x8003);
    EXPECT_EQ(data.tcpPort, 49999);
    EXPECT_EQ(data.auxWord2, 0xC1C2);
    EXPECT_EQ(data.auxByte, 0xD1);
    EXPECT_EQ(data.auxWord3, 0xE1E2);
    EXPECT_EQ(data.auxId, 0x1122334455667788ull);
    // The address text keeps four digits in every group and never shortens zeros to "::".
    EXPECT_EQ(data.sourceAddress, QStringLiteral("fe80:0000:0000:0000:0211:22ff:fe33:4455"));
    EXPECT_EQ(data.scopeId, 7u);
}

// With 16 characters and 32 UTF-16 units no room is left for a terminator, so the field end alone
// has to stop the reading. A decoder that looked only for a zero would run on into the next field.
TEST(HeartbeatDecode, TextsThatFillTheirFieldsAreTakenWhole)
{
    const std::u16string nickname(32, u'n');
    const auto bytes = heartbeatBytes("ABCDEFGHIJKLMNOP", nickname);
    const HeartbeatData data = decode(bytes, bytes.size());
    EXPECT_EQ(data.asciiName, QStringLiteral("ABCDEFGHIJKLMNOP"));
    EXPECT_EQ(data.nickname, QString(32, QLatin1Char('n')));
}

TEST(HeartbeatDecode, NoSenderLeavesTheSourceEmpty)
{
    const auto bytes = heartbeatBytes("a", u"b");
    EXPECT_TRUE(decode(bytes, bytes.size(), nullptr).sourceAddress.isEmpty());
}

// remote and monitor are what the datagram is built from, and the two counts are how many entries
// must survive the cut. A count may not exceed the size of its list, because the test indexes the
// list up to it.
struct ListCase {
    const char* name;
    std::vector<wgtest::SessionEntry> remote;
    std::vector<wgtest::SessionEntry> monitor;
    int cutTo; // datagram length; -1 for the whole
    size_t remoteHeard;
    size_t monitorHeard;
};

// GoogleTest finds this overload through the argument's namespace and shows the case name on
// failure. Without it the struct would be printed as raw bytes.
void PrintTo(const ListCase& row, std::ostream* out)
{
    *out << row.name;
}

class HeartbeatLists : public testing::TestWithParam<ListCase> {};

TEST_P(HeartbeatLists, EntriesOnlyAsFarAsTheyLieInside)
{
    const ListCase& c = GetParam();
    const auto bytes = heartbeatBytes("a", u"b", c.remote, c.monitor);
    const size_t length = c.cutTo < 0 ? bytes.size() : static_cast<size_t>(c.cutTo);
    const HeartbeatData data = decode(bytes, length);
    // The sizes are asserted, not just expected, because the loops below index the decoded lists
    // and must not run when these are too short.
    ASSERT_EQ(data.activeRemoteSessions.size(), c.remoteHeard);
    ASSERT_EQ(data.activeMonitorSessions.size(), c.monitorHeard);
    for (size_t i = 0; i < c.remoteHeard; ++i) {
        EXPECT_EQ(data.activeRemoteSessions[i]->sessionStatus, c.remote[i].status);
        EXPECT_EQ(data.activeRemoteSessions[i]->sessionInfo, c.remote[i].info);
        EXPECT_EQ(data.activeRemoteSessions[i]->peerId, c.remote[i].peer);
    }
    for (size_t i = 0; i < c.monitorHeard; ++i) {
        EXPECT_EQ(data.activeMonitorSessions[i]->sessionStatus, c.monitor[i].status);
        EXPECT_EQ(data.activeMonitorSessions[i]->peerId, c.monitor[i].peer);
    }
}

// The three entries differ in every field, so one that is swapped, repeated or read from the wrong
// place is noticed.
const wgtest::SessionEntry kA{1, 2, 0x0A0A0A0A0A0A0A0Aull};
const wgtest::SessionEntry kB{3, 4, 0x0B0B0B0B0B0B0B0Bull};
const wgtest::SessionEntry kC{5, 6, 0x0C0C0C0C0C0C0C0Cull};

// The fixed part takes 156 bytes and an entry 12, the monitor list following the remote one. Two
// remote entries thus end at 156 + 24 = 180, where the monitor list starts. A cut at 179 loses the
// second remote entry, and one at 167 loses even the first, which needs 168. With no remote
// entries, a cut at 172 leaves room for one monitor entry (156 to 168) but not for two.
INSTANTIATE_TEST_SUITE_P(Cases, HeartbeatLists,
                         testing::Values(ListCase{"TwoRemoteThenMonitorAt180", {kA, kB}, {kC}, -1, 2, 1},
                                         ListCase{"OneRemoteIn168Bytes", {kA}, {}, 168, 1, 0},
                                         ListCase{"Short167SkipsTheFirstListAndFitsNoMonitor", {kA}, {kB}, 167, 0, 0},
                                         ListCase{"RemoteCountRunsPastTheEnd", {kA, kB}, {}, 179, 1, 0},
                                         ListCase{"MonitorCountRunsPastTheEnd", {}, {kA, kB}, 172, 0, 1},
                                         ListCase{"NoSessions", {}, {}, -1, 0, 0}),
                         [](const testing::TestParamInfo<ListCase>& caseInfo) {
                             // GoogleTest takes only letters, digits and underscores in these
                             // names and needs them to be unique within the suite, so the name of
                             // a new case must keep to that.
                             return std::string(caseInfo.param.name);
                         });

TEST(HeartbeatDecode, FieldsPastAShortDatagramReadAsZero)
{
    const auto bytes = heartbeatBytes("NAME", u"nick");
    // Five bytes is the shortest length that the receiver admits, so the decoder does meet
    // datagrams like this one.
    const HeartbeatData five = decode(bytes, 5);
    EXPECT_EQ(five.modelCode, 0);
    EXPECT_EQ(five.deviceId, 0u);
    EXPECT_TRUE(five.asciiName.isEmpty());
    // The name field starts at byte 52, so 54 bytes hold its first two characters. Fields before
    // it are complete, and the port after it reads as zero.
    const HeartbeatData cutInName = decode(bytes, 54);
    EXPECT_EQ(cutInName.modelCode, 82);
    EXPECT_EQ(cutInName.workgroupId, 0x0000AABBCCDDEEFFull);
    EXPECT_EQ(cutInName.asciiName, QStringLiteral("NA"));
    EXPECT_EQ(cutInName.tcpPort, 0);
}

// One Ethernet adapter, index 4, whose link-local address is the sender's.
QList<HostInterface> senderAdapterOnIndex4()
{
    HostInterface eth;
    eth.name = QStringLiteral("eth0");
    eth.index = 4;
    eth.linkType = ARPHRD_ETHER;
    eth.hardwareAddress = QStringLiteral("02:11:22:33:44:55");
    // The length is given explicitly because the address contains zero bytes. Taken as a C string
    // it would end after fe 80.
    eth.ipv6 = {QByteArray(reinterpret_cast<const char*>(kSender), 16)};
    return {eth};
}

// sender must hold 16 bytes, as only its pointer reaches accepts, with no length. scope is
// compared with the adapter's index, 4.
struct AdmissionCase {
    const char* name;
    std::vector<u8> sender;
    u32 scope;
    size_t length;
    bool accepted;
};

void PrintTo(const AdmissionCase& row, std::ostream* out)
{
    *out << row.name;
}

class HeartbeatAdmission : public testing::TestWithParam<AdmissionCase> {};

TEST_P(HeartbeatAdmission, OnlyLinkLocalSendersOnListedAdapters)
{
    // The function supplies the interface list, so the result does not depend on the machine
    // running the test.
    NetworkAdapterInfo adapters(senderAdapterOnIndex4);
    const AdmissionCase& c = GetParam();
    auto bytes = heartbeatBytes("a", u"b");
    bytes.resize(c.length);
    EXPECT_EQ(Heartbeat::accepts(bytes.data(), bytes.size(), c.sender.data(), c.scope, adapters), c.accepted);
}

const std::vector<u8> kLinkLocal(kSender, kSender + 16);
const std::vector<u8> kGlobalSender = {0x20, 0x01, 0x0d, 0xb8, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
const std::vector<u8> kMappedIpv4 = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff, 10, 0, 0, 1};

// The refused cases mostly change one thing from the accepted one. Five bytes pass and four do
// not, so a datagram holding nothing beyond its magic is refused. The global sender that claims
// scope 4 names a listed adapter, which leaves its address as the only ground for refusal.
INSTANTIATE_TEST_SUITE_P(Cases, HeartbeatAdmission,
                         testing::Values(AdmissionCase{"LinkLocalOnListedAdapter", kLinkLocal, 4, 156, true},
                                         AdmissionCase{"FiveBytes", kLinkLocal, 4, 5, true},
                                         AdmissionCase{"FourBytes", kLinkLocal, 4, 4, false},
                                         AdmissionCase{"Empty", kLinkLocal, 4, 0, false},
                                         AdmissionCase{"OtherAdapter", kLinkLocal, 5, 156, false},
                                         AdmissionCase{"GlobalSender", kGlobalSender, 0, 156, false},
                                         AdmissionCase{"GlobalSenderClaimingScope", kGlobalSender, 4, 156, false},
                                         AdmissionCase{"Ipv4Sender", kMappedIpv4, 0, 156, false}),
                         [](const testing::TestParamInfo<AdmissionCase>& caseInfo) {
                             return std::string(caseInfo.param.name);
                         });

TEST(HeartbeatAdmission, OtherMagicsAreDropped)
{
    NetworkAdapterInfo adapters(senderAdapterOnIndex4);
    // Sender, scope and length are those of an accepted heartbeat, so the first four bytes alone
    // decide.
    for (const char* magic : {"SRSM", "SRCP", "swmp"}) {
        auto bytes = heartbeatBytes("a", u"b");
        std::copy(magic, magic + 4, bytes.begin());
        EXPECT_FALSE(Heartbeat::accepts(bytes.data(), bytes.size(), kSender, 4, adapters)) << magic;
    }
}

} // namespace
