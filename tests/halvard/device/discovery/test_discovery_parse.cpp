// Parsing host events, the maker and model filter, unit ids, our own announcement and the filter
// of announcements by source and subnet.
#include "DiscoveryTestHosts.h"

#include "device/discovery/AnnouncementFilter.h"
#include "device/discovery/HlvdHostInfo.h"
#include "device/discovery/ModelResolver.h"
#include "device/discovery/ScpHostInfo.h"
#include "vsock/vsock_addrtext.h"

#include "KLIB/klib_status.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace discoverytest;

namespace {

// The spec has no port and makeHost sets none, so 49280 comes from the parser itself; the other
// five values are read from the record.
TEST(ScpHostInfoParse, ReadsAddressMacAndTheThreeItems)
{
    const _KSDP_HOST_INFO host = makeHost(HostSpec());
    ScpHostInfo info;
    ASSERT_EQ(info.parseHostInfo(&host), 0);
    EXPECT_EQ(info.m_ipv4, "10.77.0.2");
    EXPECT_EQ(info.m_mac, "00:a0:de:01:02:03");
    EXPECT_EQ(info.m_manufacturer, "Velkor");
    EXPECT_EQ(info.m_modelName, "Tarn-A");
    EXPECT_EQ(info.m_unitIdText, "K01F");
    EXPECT_EQ(info.m_port, 49280);
}

// One way to spoil a good record. spoil is a plain function pointer, so the lambdas in the table
// cannot capture; name becomes part of the test's name, where GoogleTest takes only letters,
// digits and underscores.
struct BadHostCase {
    const char* name;
    void (*spoil)(_KSDP_HOST_INFO& host);
};

// GoogleTest finds this through argument-dependent lookup and prints the case by its name; without
// it the struct would be shown as raw bytes.
void PrintTo(const BadHostCase& c, std::ostream* os)
{
    *os << c.name;
}

class ScpHostInfoRefuses : public testing::TestWithParam<BadHostCase> {};

// Each case starts from the record that parses in the test above and spoils one aspect of it, so
// the refusal must come from that. TwoItemsOnly has a good model before the missing unit, and yet
// m_modelName must stay empty: items read before the failure may not be left in the object.
TEST_P(ScpHostInfoRefuses, AndKeepsNothing)
{
    _KSDP_HOST_INFO host = makeHost(HostSpec());
    GetParam().spoil(host);
    ScpHostInfo info;
    EXPECT_EQ(info.parseHostInfo(&host), KLIB_E_FAIL_S32);
    EXPECT_TRUE(info.m_modelName.isEmpty());
    EXPECT_TRUE(info.m_unitIdText.isEmpty());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ScpHostInfoRefuses,
    testing::Values(BadHostCase{"Ipv6Host", [](_KSDP_HOST_INFO& h) { h.address.family = NETC_AF_INET6; }},
                    BadHostCase{"OtherService", [](_KSDP_HOST_INFO& h) { std::memcpy(h.name, "_kpa-xyz", 8); }},
                    BadHostCase{"ShortService",
                                [](_KSDP_HOST_INFO& h) {
                                    // Leaves the name as _kpa. The four bytes behind it are
                                    // cleared too, so neither the length nor the bytes match the
                                    // eight-character service name.
                                    h.nameLength = 4;
                                    std::memset(h.name + 4, 0, 4);
                                }},
                    BadHostCase{"EmptyPayload", [](_KSDP_HOST_INFO& h) { h.payloadLength = 0; }},
                    BadHostCase{"TwoItemsOnly",
                                [](_KSDP_HOST_INFO& h) {
                                    setPayload(h, payloadOf({"Velkor", "Tarn-A"}));
                                }},
                    BadHostCase{"ItemRunsPastPayload",
                                [](_KSDP_HOST_INFO& h) {
                                    std::vector<unsigned char> payload = payloadOf({"Velkor", "Tarn-A", "K01F"});
                                    // The payload is 7 + 7 + 5 = 19 bytes, so this is index 14,
                                    // the length byte of K01F. Raised from 4 to 5 it claims bytes
                                    // 15 to 19, while the last one is 18.
                                    payload[payload.size() - 5] = 5; // one byte more than is there
                                    setPayload(h, payload);
                                }},
                    BadHostCase{"LengthByteIsLastByte",
                                [](_KSDP_HOST_INFO& h) {
                                    std::vector<unsigned char> payload = payloadOf({"Velkor", "Tarn-A"});
                                    // A length of 4 at index 14 of a 15-byte payload: the third
                                    // item is announced but none of its text follows.
                                    payload.push_back(4);
                                    setPayload(h, payload);
                                }}),
    [](const testing::TestParamInfo<BadHostCase>& testInfo) { return std::string(testInfo.param.name); });

// Only the start of the service name has to match: this one parses like _kpa-scp, while _kpa-xyz
// above is refused. A null host is answered with false.
TEST(ScpHostInfoParse, ServiceTypeWithMoreCharactersIsScp)
{
    HostSpec spec;
    spec.service = "_kpa-scp-extra";
    const _KSDP_HOST_INFO host = makeHost(spec);
    EXPECT_TRUE(ScpHostInfo::isScpService(&host));
    ScpHostInfo info;
    EXPECT_EQ(info.parseHostInfo(&host), 0);
    EXPECT_FALSE(ScpHostInfo::isScpService(nullptr));
}

// setPayload zeroes the rest of the buffer and a text ends at a zero byte, so reading one byte too
// far would go unnoticed. The X at index 19, right behind the last item, would show it as K01FX.
// payloadLength stays 19.
TEST(ScpHostInfoParse, ItemEndingExactlyAtThePayloadEndIsRead)
{
    _KSDP_HOST_INFO host = makeHost(HostSpec());
    const std::vector<unsigned char> payload = payloadOf({"Velkor", "Tarn-A", "K01F"});
    host.payload[payload.size()] = 'X'; // a byte beyond the payload is not part of the text
    ScpHostInfo info;
    ASSERT_EQ(info.parseHostInfo(&host), 0);
    EXPECT_EQ(info.m_unitIdText, "K01F");
}

TEST(ScpHostInfoParse, TextStopsAtAZeroByte)
{
    _KSDP_HOST_INFO host = makeHost(HostSpec());
    // The explicit size 9 is needed, as a string built from the literal alone would end at the
    // zero. The length byte is therefore 9 and the next item starts after all nine bytes, though
    // only the first six are kept as text.
    setPayload(host, payloadOf({std::string("Velkor\0zz", 9), "Tarn-A", "K2"}));
    ScpHostInfo info;
    ASSERT_EQ(info.parseHostInfo(&host), 0);
    EXPECT_EQ(info.m_manufacturer, "Velkor");
}

// id is compared only where parses is true; the refused rows carry 0 as a filler.
struct UnitIdCase {
    const char* name;
    const char* text;
    bool parses;
    u16 id;
};

void PrintTo(const UnitIdCase& c, std::ostream* os)
{
    *os << c.name;
}

class UnitId : public testing::TestWithParam<UnitIdCase> {};

TEST_P(UnitId, ParsesAsHexadecimalAfterK)
{
    // A value that no row expects, so a refused text that still wrote to id would show.
    u16 id = 0xBEEF;
    const s32 result = ModelResolver::getUnitIdFromUnitIdStr(GetParam().text, id);
    if (GetParam().parses) {
        EXPECT_EQ(result, 0);
        EXPECT_EQ(id, GetParam().id);
    } else {
        EXPECT_EQ(result, KLIB_E_FAIL_S32);
        EXPECT_EQ(id, 0xBEEF);
    }
}

// K01F is 0x1F = 31. K10001 is 0x10001 = 65537, too large for 16 bits: the upper part is dropped
// and 1 remains, without an error. A blank, tab, line break or control byte makes the text fail,
// even behind good digits as in the TrailingBlank row.
INSTANTIATE_TEST_SUITE_P(
    Cases, UnitId,
    testing::Values(UnitIdCase{"LowerCaseK", "k1f", true, 31}, UnitIdCase{"UpperCase", "K01F", true, 31},
                    UnitIdCase{"LowSixteenBits", "K10001", true, 1}, UnitIdCase{"KAlone", "K", false, 0},
                    UnitIdCase{"OtherLetter", "J1F", false, 0}, UnitIdCase{"NotHex", "KZZ", false, 0},
                    UnitIdCase{"Empty", "", false, 0}, UnitIdCase{"BlankInside", "K 01", false, 0},
                    UnitIdCase{"LineBreakInside", "K\n1", false, 0}, UnitIdCase{"TrailingBlank", "K1F ", false, 0},
                    UnitIdCase{"TabBeforeDigits", "K\t1F", false, 0}, UnitIdCase{"ControlByte", "K1\x01", false, 0}),
    [](const testing::TestParamInfo<UnitIdCase>& testInfo) { return std::string(testInfo.param.name); });

// The maker ignores case but must match as a whole, so Velkorx fails; the model is compared with
// its case, so TARN-A fails. Halvard, the product name in our own announcement, does not pass as a
// model.
TEST(ModelFilter, MakerInAnyCaseModelExactly)
{
    EXPECT_TRUE(ModelResolver::isTargetManufacturer("VELKOR"));
    EXPECT_TRUE(ModelResolver::isTargetManufacturer("velkor"));
    EXPECT_FALSE(ModelResolver::isTargetManufacturer("Velkorx"));
    EXPECT_TRUE(ModelResolver::isTargetModel("Tarn-A"));
    EXPECT_TRUE(ModelResolver::isTargetModel("Kovar-A"));
    EXPECT_FALSE(ModelResolver::isTargetModel("TARN-A"));
    EXPECT_FALSE(ModelResolver::isTargetModel("Halvard"));
    EXPECT_FALSE(Hlvd::isTargetModel(nullptr));
}

TEST(OwnAnnouncement, PayloadIsMakerProductAndUnit)
{
    u32 size = 0;
    const u8* payload = HlvdHostInfo::getExtData(size);
    const std::vector<unsigned char> expected = payloadOf({"Velkor", "Halvard", "K000"});
    // The items take 1 + 6, 1 + 7 and 1 + 4 bytes, 20 in all. This is an ASSERT because the next
    // line reads size bytes through the pointer.
    ASSERT_EQ(size, 20u);
    EXPECT_EQ(std::vector<unsigned char>(payload, payload + size), expected);
}

// The MAC mixes upper and lower case hex digits, and both must parse. Addresses are compared byte
// by byte, first octet first.
TEST(OwnAnnouncement, SetupAnnouncesOnTheInterface)
{
    T_KSDP_NETWORK_SETUP_PROPERTY setup = {};
    ASSERT_EQ(HlvdHostInfo::createKsdpNetworkSetup("02:0A:0b:00:00:FF", "192.168.1.10", "255.255.255.0", setup), 0);
    EXPECT_EQ(setup.mode, 1);
    const u8 mac[6] = {0x02, 0x0a, 0x0b, 0x00, 0x00, 0xff};
    EXPECT_EQ(std::memcmp(setup.macAddress, mac, 6), 0);
    EXPECT_EQ(setup.family, 4);
    const u8 own[4] = {192, 168, 1, 10};
    const u8 mask[4] = {255, 255, 255, 0};
    const u8 group[4] = {239, 192, 0, 64};
    EXPECT_EQ(std::memcmp(setup.localAddress.addr, own, 4), 0);
    EXPECT_EQ(std::memcmp(setup.netmask.addr, mask, 4), 0);
    EXPECT_EQ(std::memcmp(setup.group.addr, group, 4), 0);
    EXPECT_EQ(setup.port, 54330);
    // An ASSERT, so the eight-byte comparison below runs only when the name has that length.
    ASSERT_EQ(setup.nameLength, 8);
    EXPECT_EQ(std::memcmp(setup.name, "_kpa-scp", 8), 0);
    EXPECT_EQ(setup.intervalMs, 3000u);
    EXPECT_EQ(setup.payloadLength, 20);
}

struct BadSetupCase {
    const char* name;
    const char* mac;
    const char* ip;
    const char* mask;
};

void PrintTo(const BadSetupCase& c, std::ostream* os)
{
    *os << c.name;
}

class OwnAnnouncementRefuses : public testing::TestWithParam<BadSetupCase> {};

TEST_P(OwnAnnouncementRefuses, TextsThatDoNotParse)
{
    T_KSDP_NETWORK_SETUP_PROPERTY setup = {};
    // A marker unlike the 54330 that a successful call writes: finding 7 afterwards shows that a
    // refused call left the port alone.
    setup.port = 7;
    EXPECT_EQ(HlvdHostInfo::createKsdpNetworkSetup(GetParam().mac, GetParam().ip, GetParam().mask, setup),
              KLIB_E_FAIL_S32);
    EXPECT_EQ(setup.port, 7);
}

// Each row has one bad text and two good ones. EmptyPart still splits into six parts, so counting
// parts is not enough to refuse it; LongPart has six parts of hex digits, and only the three
// digits of the last one are wrong.
INSTANTIATE_TEST_SUITE_P(Cases, OwnAnnouncementRefuses,
                         testing::Values(BadSetupCase{"EmptyMac", "", "10.0.0.1", "255.0.0.0"},
                                         BadSetupCase{"FiveParts", "02:00:00:00:01", "10.0.0.1", "255.0.0.0"},
                                         BadSetupCase{"SevenParts", "02:00:00:00:00:01:02", "10.0.0.1", "255.0.0.0"},
                                         BadSetupCase{"NotHex", "02:00:00:00:00:zz", "10.0.0.1", "255.0.0.0"},
                                         BadSetupCase{"LongPart", "02:00:00:00:00:123", "10.0.0.1", "255.0.0.0"},
                                         BadSetupCase{"EmptyPart", "02::00:00:00:01", "10.0.0.1", "255.0.0.0"},
                                         BadSetupCase{"BadAddress", "02:00:00:00:00:01", "10.0.0", "255.0.0.0"},
                                         BadSetupCase{"BadMask", "02:00:00:00:00:01", "10.0.0.1", "mask"}),
                         [](const testing::TestParamInfo<BadSetupCase>& testInfo) {
                             return std::string(testInfo.param.name);
                         });

struct FilterCase {
    const char* name;
    HostSpec spec;
    bool accepted;
};

void PrintTo(const FilterCase& c, std::ostream* os)
{
    *os << c.name;
}

// Sets the announced address and the sender apart from each other. The MAC stays the default,
// which is not ours, so the MAC rule cannot cause the refusal.
HostSpec withSender(const char* address, const char* sender)
{
    HostSpec spec;
    spec.address = address;
    spec.sender = sender;
    return spec;
}

// Keeps the default address, which lies in our subnet and is its own sender, so only the MAC can
// decide.
HostSpec withMac(std::vector<unsigned char> mac)
{
    HostSpec spec;
    spec.mac = mac;
    return spec;
}

class AnnouncementSource : public testing::TestWithParam<FilterCase> {};

TEST_P(AnnouncementSource, IsBelievedOnlyFromTheAnnouncedAddressInOurSubnet)
{
    AnnouncementFilter filter;
    ASSERT_TRUE(filter.configure(kLocalMac, kLocalAddress, kLocalMask));
    EXPECT_EQ(filter.accepts(makeHost(GetParam().spec)), GetParam().accepted);
}

INSTANTIATE_TEST_SUITE_P(Cases, AnnouncementSource,
                         testing::Values(FilterCase{"Genuine", HostSpec(), true},
                                         FilterCase{"OtherSender", withSender("10.77.0.2", "10.77.0.3"), false},
                                         FilterCase{"ClaimsOtherAddress", withSender("10.77.0.9", "10.77.0.2"), false},
                                         FilterCase{"OutsideSubnet", withSender("10.78.0.2", "10.78.0.2"), false},
                                         FilterCase{"OurAddress", withSender("10.77.0.1", "10.77.0.1"), false},
                                         FilterCase{"OurMac", withMac({0x02, 0x00, 0x00, 0x00, 0x00, 0x01}), false}),
                         [](const testing::TestParamInfo<FilterCase>& testInfo) {
                             return std::string(testInfo.param.name);
                         });

// The host is the one that passes as Genuine above, so only the lack of an interface refuses it. A
// configure that fails on the MAC must leave the filter unconfigured, although the address and
// mask given with it are good.
TEST(AnnouncementSourceFilter, WithoutInterfaceNothingPasses)
{
    AnnouncementFilter filter;
    EXPECT_FALSE(filter.accepts(makeHost(HostSpec())));
    EXPECT_FALSE(filter.configure("not a mac", kLocalAddress, kLocalMask));
    EXPECT_FALSE(filter.isConfigured());
    EXPECT_FALSE(filter.accepts(makeHost(HostSpec())));
}

} // namespace
