// The interface list's rules over links from a table: kinds, speeds, up, the first IPv4 address,
// the 32-link limit, links left out, look-ups, identifiers and addresses of one interface.
#include "env/zup_env.h"
#include "env/zup_interface_list.h"

#include "FakeInterfaceSystem.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <cerrno>
#include <cstdio>
#include <net/if.h>
#include <net/if_arp.h>
#include <string>
#include <vector>

namespace {

using envtest::FakeAddress;
using envtest::FakeInterfaceSystem;
using envtest::FakeLink;

// Puts a table of fake links and IPv4 rows in place of the system's and checks what the
// zup_interface functions report for them. The calls under test get no handle to the fake, so a
// FakeInterfaceSystem has to be built before them and stay in scope until they are done. Small
// builders shape the links, and listAll turns the C array into a vector that outlives the freed
// list. The last two tests need no fake, since they only pass in names and bytes.
constexpr unsigned kUpRunning = IFF_UP | IFF_RUNNING | IFF_MULTICAST;

// The 0x02 in the first byte marks a locally administered address. The last byte tells links
// apart: mac(3) is 02:00:00:00:00:03.
std::array<uint8_t, 6> mac(uint8_t last)
{
    return {0x02, 0x00, 0x00, 0x00, 0x00, last};
}

// Takes index 1 and has no multicast flag, so links placed beside it need another index.
FakeLink loopback()
{
    return FakeLink{"lo", ARPHRD_LOOPBACK, 1, {}, IFF_UP | IFF_RUNNING | IFF_LOOPBACK};
}

// The hardware address follows from the index, so a test can rebuild it with mac(index). The cast
// keeps the low byte only: indexes 256 apart would share an address. Kind, settings and speed stay
// at FakeLink's defaults, which the ethernet_1000 case relies on for its speed.
FakeLink ethernet(const std::string& name, int index, unsigned flags = kUpRunning)
{
    return FakeLink{name, ARPHRD_ETHER, index, mac(static_cast<uint8_t>(index)), flags};
}

// 32 bytes are ample for dotted IPv4, at most 15 characters and a terminator. The result becomes a
// std::string before the local buffer goes away.
std::string host(const zup_sockaddr& address)
{
    char text[32];
    return zup_sockaddr_host_str(&address, text, sizeof text);
}

// The list as a vector, freed at once.
std::vector<zup_interface> listAll(zup_env* env = nullptr)
{
    zup_interface* records = nullptr;
    size_t count = 0;
    // EXPECT and not ASSERT, because a fatal assertion can't be used in a function that returns a
    // value.
    EXPECT_EQ(zup_interface_list_with_env(env, &records, &count), ZUP_ERR_SUCCESS);
    // Null plus 0 is a valid empty range, so an empty list needs no branch of its own.
    std::vector<zup_interface> all(records, records + count);
    zup_interface_list_free(records);
    return all;
}

// One link and the media, link_speed and up values that its record must show.
struct MediaCase {
    // Becomes the end of the test's name, so it must be unique and hold only letters, digits and
    // underscores.
    const char* label;
    FakeLink link;
    int kind;
    uint32_t speed;
    int up;
};

// GoogleTest finds this by argument-dependent look-up; without it a failure would show the raw
// bytes of the struct.
void PrintTo(const MediaCase& c, std::ostream* out)
{
    *out << c.label;
}

// Works on its own copy of the link. The settings argument is the outcome of the link's settings
// query: 0 lets it succeed, as in speed_unknown, and an error code makes it fail.
FakeLink with(FakeLink link, const std::string& kind, bool wireless, zup_error_t settings, uint32_t speed)
{
    link.kind = kind;
    link.wireless = wireless;
    link.settings = settings;
    link.speed = speed;
    return link;
}

// Wireless peer-to-peer links ("awd", "p2p") are not device networks in the Reflasher build.
constexpr int kPeerToPeerKind = ZUP_REFLASHER_BUILD ? ZUP_INTERFACE_MEDIA_NONE : ZUP_INTERFACE_MEDIA_WIRELESS;
// Goes with the kind: a link whose media is NONE is reported as not up even when its flags say
// running, as the no_settings case also shows.
constexpr int kPeerToPeerUp = ZUP_REFLASHER_BUILD ? 0 : 1;

class InterfaceMedia : public testing::TestWithParam<MediaCase> {};

TEST_P(InterfaceMedia, KindSpeedAndUp)
{
    const MediaCase& c = GetParam();
    FakeInterfaceSystem system({c.link}, {});
    const std::vector<zup_interface> all = listAll();
    // Fatal, since all[0] below would read past the end of an empty vector.
    ASSERT_EQ(all.size(), 1u);
    EXPECT_EQ(all[0].media, c.kind);
    EXPECT_EQ(all[0].link_speed, c.speed);
    EXPECT_EQ(all[0].up, c.up);
    // Whatever lists the call took from the system must have been given back by now.
    EXPECT_EQ(system.listsHeld(), 0);
}

// How the kind is chosen shows best in pairs. With the settings query failing as NODEV, a named
// kind such as "bridge" gives OTHER and a wireless link gives WIRELESS, while NOTSUPPORTED gives
// NONE. awdl0 and p2p0 differ from wlan0 in name alone. An unknown speed is reported as 0 and
// makes the link OTHER. Up needs both IFF_UP and IFF_RUNNING: ethernet_no_carrier has only the
// first and expects 0.
INSTANTIATE_TEST_SUITE_P(
    Links, InterfaceMedia,
    testing::Values(
        MediaCase{"loopback", loopback(), ZUP_INTERFACE_MEDIA_LOOPBACK, 0, 1},
        MediaCase{"ethernet_1000", ethernet("eth0", 2), ZUP_INTERFACE_MEDIA_ETHERNET, 1000, 1},
        MediaCase{"ethernet_no_carrier", ethernet("eth0", 2, IFF_UP | IFF_MULTICAST), ZUP_INTERFACE_MEDIA_ETHERNET,
                  1000, 0},
        MediaCase{"speed_unknown", with(ethernet("veth9", 2), "veth", false, 0, ZUP_INTERFACE_SPEED_UNKNOWN),
                  ZUP_INTERFACE_MEDIA_OTHER, 0, 1},
        MediaCase{"no_settings", with(ethernet("dummy0", 2), "dummy", false, ZUP_ERR_NOTSUPPORTED, 0),
                  ZUP_INTERFACE_MEDIA_NONE, 0, 0},
        MediaCase{"bridge", with(ethernet("br0", 2), "bridge", false, ZUP_ERR_NODEV, 0), ZUP_INTERFACE_MEDIA_OTHER, 0,
                  1},
        MediaCase{"vlan", with(ethernet("eth0.5", 2), "vlan", false, ZUP_ERR_NODEV, 0), ZUP_INTERFACE_MEDIA_OTHER, 0,
                  1},
        MediaCase{"bond", with(ethernet("bond0", 2, IFF_UP | IFF_MULTICAST), "bond", false, ZUP_ERR_NODEV, 0),
                  ZUP_INTERFACE_MEDIA_OTHER, 0, 0},
        MediaCase{"wireless", with(ethernet("wlan0", 2), "", true, ZUP_ERR_NODEV, 0), ZUP_INTERFACE_MEDIA_WIRELESS, 0,
                  1},
        MediaCase{"wireless_down", with(ethernet("wlan0", 2, IFF_UP), "", true, ZUP_ERR_NODEV, 0),
                  ZUP_INTERFACE_MEDIA_WIRELESS, 0, 0},
        MediaCase{"awdl", with(ethernet("awdl0", 2), "", true, ZUP_ERR_NODEV, 0), kPeerToPeerKind, 0, kPeerToPeerUp},
        MediaCase{"p2p", with(ethernet("p2p0", 2), "", true, ZUP_ERR_NODEV, 0), kPeerToPeerKind, 0, kPeerToPeerUp}),
    [](const testing::TestParamInfo<MediaCase>& testInfo) { return std::string(testInfo.param.label); });

TEST(InterfaceList, RecordCarriesNameIndexMacFlagsAndFirstExactlyNamedAddress)
{
    // Address rows are name, address, netmask. The second "va" row is there to show that the first
    // one wins, and the loopback in front puts va at position 1.
    FakeInterfaceSystem system({loopback(), ethernet("va", 7)}, {{"lo", "127.0.0.1", "255.0.0.0"},
                                                                 {"va:1", "10.1.0.9", "255.255.0.0"},
                                                                 {"va", "10.1.0.1", "255.255.255.0"},
                                                                 {"va", "10.1.0.2", "255.255.255.0"}});
    const std::vector<zup_interface> all = listAll();
    ASSERT_EQ(all.size(), 2u);
    const zup_interface& va = all[1];
    EXPECT_STREQ(va.name, "va");
    EXPECT_EQ(va.index, 7u);
    const auto expected = mac(7);
    EXPECT_EQ(std::vector<uint8_t>(va.hardware_address, va.hardware_address + 6),
              std::vector<uint8_t>(expected.begin(), expected.end()));
    EXPECT_EQ(va.loopback, 0u);
    EXPECT_EQ(va.multicast, 1u);
    // The labelled alias comes first in the system's list but carries another name.
    EXPECT_EQ(host(va.address), "10.1.0.1");
    EXPECT_EQ(host(va.netmask), "255.255.255.0");
    EXPECT_EQ(zup_sockaddr_port(&va.address), 0);
    EXPECT_EQ(all[0].loopback, 1u);
    EXPECT_EQ(host(all[0].address), "127.0.0.1");
}

// Having no IPv4 address doesn't remove a link from the list, so callers must test the address
// with zup_sockaddr_is_null before using it.
TEST(InterfaceList, InterfaceWithoutIpv4HasNullAddresses)
{
    FakeInterfaceSystem system({ethernet("eth0", 2)}, {});
    const std::vector<zup_interface> all = listAll();
    ASSERT_EQ(all.size(), 1u);
    EXPECT_TRUE(zup_sockaddr_is_null(&all[0].address));
    EXPECT_TRUE(zup_sockaddr_is_null(&all[0].netmask));
}

// Both tunnels are up and running, so only their link type can keep them out. They stand before
// eth0 to show that skipped links leave no gap in the result.
TEST(InterfaceList, OtherLinkTypesAreNoCandidates)
{
    FakeLink tun{"tun0", ARPHRD_NONE, 3, {}, kUpRunning};
    FakeLink tunnel{"ipip0", ARPHRD_TUNNEL, 4, {}, kUpRunning};
    FakeInterfaceSystem system({tun, tunnel, ethernet("eth0", 2)}, {});
    const std::vector<zup_interface> all = listAll();
    ASSERT_EQ(all.size(), 1u);
    EXPECT_STREQ(all[0].name, "eth0");
}

// eth0 to eth31 make up the 32 records. Had tun0 taken a place, the last one would be eth30.
TEST(InterfaceList, OnlyTheFirst32CandidatesAreListed)
{
    std::vector<FakeLink> links;
    links.push_back(FakeLink{"tun0", ARPHRD_NONE, 1, {}, kUpRunning}); // not counted
    for (int i = 0; i < 40; ++i)
        links.push_back(ethernet("eth" + std::to_string(i), 10 + i));
    FakeInterfaceSystem system(links, {});
    const std::vector<zup_interface> all = listAll();
    ASSERT_EQ(all.size(), 32u);
    EXPECT_STREQ(all.back().name, "eth31");
    zup_interface found{};
    // eth32 exists in the system but is the 33rd candidate: look-ups are bound by the same limit
    // as the list.
    EXPECT_EQ(zup_interface_get_by_name(&found, "eth32"), ZUP_ERR_NOTFOUND);
}

// Formatted lines of a log's stream sink, read back.
class StreamCapture {
public:
    StreamCapture() : file_(std::tmpfile()) {}
    ~StreamCapture() { std::fclose(file_); }
    // The destructor closes the file, so a copy would close it a second time.
    StreamCapture(const StreamCapture&) = delete;
    StreamCapture& operator=(const StreamCapture&) = delete;
    FILE* file() const { return file_; }
    std::string text() const
    {
        std::string all;
        // C requires a repositioning or a flush between writing a stream and reading it; this also
        // goes back to the first line.
        std::rewind(file_);
        // c is an int so that EOF stays distinct from every byte value.
        for (int c = std::fgetc(file_); c != EOF; c = std::fgetc(file_))
            all += static_cast<char>(c);
        return all;
    }

private:
    FILE* file_;
};

TEST(InterfaceList, LinkWhoseSettingsCannotBeReadIsLeftOutWithOneWarning)
{
    // gone0 has neither a kind nor the wireless mark, so nothing is left to tell its media once
    // the settings query fails. The bridge case fails with the same error but is kept for its
    // kind.
    FakeInterfaceSystem system({ethernet("eth0", 2), with(ethernet("gone0", 3), "", false, ZUP_ERR_NODEV, 0)}, {});
    zup_env* env = nullptr;
    ASSERT_EQ(zup_env_setup_local(&env, nullptr, nullptr), ZUP_ERR_SUCCESS);
    StreamCapture capture;
    zup_log_set_stream(env->log, capture.file());
    // The lowest threshold lets any extra line through, so the exact comparison below would catch
    // it.
    zup_log_set_threshold(env->log, ZUP_LOG_SINK_STREAM, ZUP_LOGLEVEL_VERBOSE);
    // Time stamps would make the text differ from run to run.
    zup_log_set_timestamping(env->log, ZUP_LOG_SINK_STREAM, 0);
    const std::vector<zup_interface> all = listAll(env);
    ASSERT_EQ(all.size(), 1u);
    EXPECT_STREQ(all[0].name, "eth0");
    // The error appears as text, as hex with its name, and as decimal: 0x0025 is 37.
    EXPECT_EQ(capture.text(), "Warning zup_interface_list_with_env: couldn't get media interface properties for "
                              "'gone0': no such device: (0x0025=NODEV) (37)\n");
    // Released while capture is still alive, because the log was handed its FILE pointer.
    zup_env_release(env);
    // Without an environment nothing is logged, and the link is still left out.
    EXPECT_EQ(listAll().size(), 1u);
}

TEST(InterfaceList, NoCandidatesGiveNullAndZero)
{
    FakeInterfaceSystem system({FakeLink{"tun0", ARPHRD_NONE, 1, {}, kUpRunning}}, {});
    zup_interface sentinel{};
    // A non-null pointer and a count of 5 prove that the call writes null and 0 itself instead of
    // leaving its outputs alone.
    zup_interface* records = &sentinel;
    size_t count = 5;
    EXPECT_EQ(zup_interface_list(&records, &count), ZUP_ERR_SUCCESS);
    EXPECT_EQ(records, nullptr);
    EXPECT_EQ(count, 0u);
    zup_interface loop{};
    // A null array with a count of 1 is a bad parameter; the valid identifier below gets as far as
    // the look-up and finds nothing.
    EXPECT_EQ(zup_interface_get_identifiers(nullptr, nullptr, 1), ZUP_ERR_INVALIDPARAMETER);
    zup_interface_identifier identifier{ZUP_INTERFACE_IDENTIFIER_INDEX, "", 1};
    EXPECT_EQ(zup_interface_get_identifiers(nullptr, &identifier, 1), ZUP_ERR_NOTFOUND);
    EXPECT_EQ(zup_interface_get_loopback(&loop), ZUP_ERR_NOTFOUND);
}

// Unlike NODEV on one link, which drops that link only, these errors end the call. The address
// list fails with an errno value that is translated, ENOMEM to ZUP_ERR_NOMEMORY, whereas the query
// error is a ZUP code and comes back unchanged.
TEST(InterfaceList, SystemFailuresFailTheWholeList)
{
    FakeInterfaceSystem system({ethernet("eth0", 2)}, {});
    zup_interface* records = nullptr;
    size_t count = 0;
    system.failAddressList(ENOMEM);
    EXPECT_EQ(zup_interface_list(&records, &count), ZUP_ERR_NOMEMORY);
    // Cleared first, or the next call would fail here again and not reach the queries.
    system.failAddressList(0);
    system.failQueries(ZUP_ERR_MFILE);
    EXPECT_EQ(zup_interface_list(&records, &count), ZUP_ERR_MFILE);
    EXPECT_EQ(records, nullptr);
    EXPECT_EQ(count, 0u);
    // Failed calls must give back the system's lists too.
    EXPECT_EQ(system.listsHeld(), 0);
    EXPECT_EQ(zup_interface_list(nullptr, &count), ZUP_ERR_INVALIDPARAMETER);
}

// As a member, the fake is in place before the test body runs and lasts until it ends. The eth1
// rows include a labelled one, and eth0's row comes last although eth0 is the earlier link.
class InterfaceLookup : public testing::Test {
protected:
    FakeInterfaceSystem system_{{loopback(), ethernet("eth0", 2), ethernet("eth1", 3)},
                                {{"eth1", "10.0.0.1", "255.0.0.0"},
                                 {"eth1:a", "10.0.0.2", "255.0.0.0"},
                                 {"eth1", "10.0.0.3", "255.255.0.0"},
                                 {"eth0", "192.168.1.1", "255.255.255.0"}}};
};

TEST_F(InterfaceLookup, ByNameIndexMacAndLoopback)
{
    zup_interface found{};
    ASSERT_EQ(zup_interface_get_by_name(&found, "eth1"), ZUP_ERR_SUCCESS);
    EXPECT_EQ(found.index, 3u);
    // The record is optional here, which makes the call a plain test for existence.
    // zup_interface_get_loopback does insist on one, as checked below.
    EXPECT_EQ(zup_interface_get_by_name(nullptr, "eth0"), ZUP_ERR_SUCCESS);
    EXPECT_EQ(zup_interface_get_by_name(&found, "ETH1"), ZUP_ERR_NOTFOUND);
    ASSERT_EQ(zup_interface_get_by_index(&found, 2), ZUP_ERR_SUCCESS);
    EXPECT_STREQ(found.name, "eth0");
    // eth1 has index 3, and ethernet() builds the hardware address from it.
    const auto address = mac(3);
    ASSERT_EQ(zup_interface_get_by_etheraddr(&found, address.data()), ZUP_ERR_SUCCESS);
    EXPECT_STREQ(found.name, "eth1");
    ASSERT_EQ(zup_interface_get_loopback(&found), ZUP_ERR_SUCCESS);
    EXPECT_STREQ(found.name, "lo");
    EXPECT_EQ(zup_interface_get_by_name(&found, nullptr), ZUP_ERR_INVALIDPARAMETER);
    EXPECT_EQ(zup_interface_get_by_etheraddr(&found, nullptr), ZUP_ERR_INVALIDPARAMETER);
    EXPECT_EQ(zup_interface_get_loopback(nullptr), ZUP_ERR_INVALIDPARAMETER);
}

TEST_F(InterfaceLookup, NotFoundLeavesTheRecordUntouched)
{
    zup_interface found{};
    // Recognisable values, so that even a partly written record would show.
    std::snprintf(found.name, sizeof found.name, "%s", "kept");
    found.index = 99;
    EXPECT_EQ(zup_interface_get_by_index(&found, 42), ZUP_ERR_NOTFOUND);
    const uint8_t unknown[6] = {1, 2, 3, 4, 5, 6};
    EXPECT_EQ(zup_interface_get_by_etheraddr(&found, unknown), ZUP_ERR_NOTFOUND);
    // zup_interface_get wants every flagged field to fit the same interface. eth0 has index 2 and
    // index 3 is eth1, so nothing matches.
    zup_interface_identifier identifier{ZUP_INTERFACE_IDENTIFIER_NAME | ZUP_INTERFACE_IDENTIFIER_INDEX, "eth0", 3};
    EXPECT_EQ(zup_interface_get(&found, &identifier), ZUP_ERR_NOTFOUND);
    EXPECT_STREQ(found.name, "kept");
    EXPECT_EQ(found.index, 99u);
}

TEST_F(InterfaceLookup, IdentifierAndIdref)
{
    zup_interface found{};
    zup_interface_identifier byName{ZUP_INTERFACE_IDENTIFIER_NAME, "eth1", 0};
    ASSERT_EQ(zup_interface_get(&found, &byName), ZUP_ERR_SUCCESS);
    EXPECT_EQ(found.index, 3u);
    // Without flags neither field counts, so this is refused although the name and index are both
    // right.
    zup_interface_identifier none{0, "eth1", 3};
    EXPECT_EQ(zup_interface_get(&found, &none), ZUP_ERR_INVALIDPARAMETER);
    // An idref has no flags: a null name or index 0 means not given, and exactly one must be
    // given. Both are refused even when they agree, as here.
    const zup_interface_idref both{"eth1", 3};
    EXPECT_EQ(zup_interface_get_by_idref(&found, &both), ZUP_ERR_INVALIDPARAMETER);
    const zup_interface_idref neither{nullptr, 0};
    EXPECT_EQ(zup_interface_get_by_idref(&found, &neither), ZUP_ERR_INVALIDPARAMETER);
    const zup_interface_idref byIndex{nullptr, 2};
    ASSERT_EQ(zup_interface_get_by_idref(&found, &byIndex), ZUP_ERR_SUCCESS);
    EXPECT_STREQ(found.name, "eth0");
}

// The call succeeds even if some entries stay unresolved, so the caller has to look at each
// entry's flags: 3 means name and index are both valid, 0 means neither. Entry 0 asks for eth0
// with index 3 and gets its name replaced by eth1. Index 77 doesn't exist, so its flag is cleared,
// and the entry without flags is not looked up even though its fields fit eth0.
TEST_F(InterfaceLookup, IdentifiersAreCompletedByIndexFirst)
{
    zup_interface_identifier identifiers[] = {
        {ZUP_INTERFACE_IDENTIFIER_NAME | ZUP_INTERFACE_IDENTIFIER_INDEX, "eth0", 3}, // the index wins
        {ZUP_INTERFACE_IDENTIFIER_NAME, "eth0", 0},
        {ZUP_INTERFACE_IDENTIFIER_INDEX, "", 77},
        {0, "eth0", 2},
    };
    ASSERT_EQ(zup_interface_get_identifiers(nullptr, identifiers, 4), ZUP_ERR_SUCCESS);
    EXPECT_EQ(identifiers[0].flags, 3u);
    EXPECT_STREQ(identifiers[0].name, "eth1");
    EXPECT_EQ(identifiers[1].flags, 3u);
    EXPECT_EQ(identifiers[1].index, 2u);
    EXPECT_EQ(identifiers[2].flags, 0u);
    EXPECT_EQ(identifiers[3].flags, 0u);
}

TEST_F(InterfaceLookup, AllAddressesCountsLabelledOnesBeyondTheRoom)
{
    zup_interface eth1{};
    ASSERT_EQ(zup_interface_get_by_name(&eth1, "eth1"), ZUP_ERR_SUCCESS);
    zup_interface_address one[1] = {};
    // Goes in as the room in the array and comes out as the total: with room for 1, one record is
    // written and count becomes 3. The labelled "eth1:a" row counts here, though a record's single
    // address skips such rows.
    size_t count = 1;
    ASSERT_EQ(zup_interface_list_all_addresses(&eth1, &count, one), ZUP_ERR_SUCCESS);
    EXPECT_EQ(count, 3u);
    EXPECT_EQ(host(one[0].address), "10.0.0.1");
    EXPECT_EQ(host(one[0].netmask), "255.0.0.0");
    zup_interface_address all[4] = {};
    // Must be set anew before each call, since the last one left the total there and not the room.
    count = 4;
    ASSERT_EQ(zup_interface_list_all_addresses(&eth1, &count, all), ZUP_ERR_SUCCESS);
    ASSERT_EQ(count, 3u);
    EXPECT_EQ(host(all[1].address), "10.0.0.2");
    EXPECT_EQ(host(all[2].netmask), "255.255.0.0");
    // Room 0 with a null array only asks for the number of addresses.
    count = 0;
    ASSERT_EQ(zup_interface_list_all_addresses(&eth1, &count, nullptr), ZUP_ERR_SUCCESS);
    EXPECT_EQ(count, 3u);
    zup_interface unknown{};
    count = 4;
    // An interface that matches no row is no error, just a count of 0.
    ASSERT_EQ(zup_interface_list_all_addresses(&unknown, &count, all), ZUP_ERR_SUCCESS);
    EXPECT_EQ(count, 0u);
    EXPECT_EQ(zup_interface_list_all_addresses(&eth1, nullptr, all), ZUP_ERR_INVALIDPARAMETER);
}

// The function is told no size, so the buffer must have ZUP_INTERFACE_DISPLAY_NAME_SIZE bytes. A
// name of 80 characters is cut to 62 and still reported as a success.
TEST(InterfaceDisplayName, IsTheSystemNameCutTo62Characters)
{
    char display[ZUP_INTERFACE_DISPLAY_NAME_SIZE];
    EXPECT_EQ(zup_osx_interface_display_name_from_bsd_name(display, "eth0"), ZUP_ERR_SUCCESS);
    EXPECT_STREQ(display, "eth0");
    const std::string longName(80, 'n');
    EXPECT_EQ(zup_osx_interface_display_name_from_bsd_name(display, longName.c_str()), ZUP_ERR_SUCCESS);
    EXPECT_EQ(std::string(display), std::string(62, 'n'));
}

TEST(EtherAddress, ZeroTest)
{
    const uint8_t zero[6] = {};
    // Only the last byte is set, so a check that stopped early would take this for zero.
    const uint8_t one[6] = {0, 0, 0, 0, 0, 1};
    EXPECT_EQ(zup_etheraddr_is_zero(zero), 1);
    EXPECT_EQ(zup_etheraddr_is_zero(one), 0);
}

} // namespace
