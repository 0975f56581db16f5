// AES67 discovery by SAP in the test's own network namespace: announcements written by a python3
// sender reach a browse of type 0x40 on loopback, which adds, refreshes, changes, withdraws and
// ages them on the settable SDK clock.
#include "FailingAllocation.h"
#include "FakeDnsSd.h"
#include "FakeInterfaceSystem.h"
#include "LogCapture.h"
#include "TempDir.h"
#include "TestPaths.h"
#include "TestProcess.h"
#include "ZupFakeClock.h"
#include "browse/nb_browse.h"
#include "browse/nb_browse_sap_private.h"

#include "BrowseEvents.h"
#include "SapDatagram.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <arpa/inet.h>
#include <net/if.h>
#include <net/if_arp.h>
#include <string>
#include <sys/select.h>
#include <vector>

namespace {

using saptest::sdp;

// What the callbacks record, reached through the browse's context pointer. on_node appends to both
// vectors in one call, so events[i] and descriptors[i] always describe the same event.
struct Seen {
    int network_changes = 0;
    std::vector<std::string> events;
    std::vector<sdp_descriptor> descriptors; // as each event found them
};

// Stores the descriptor by value, so a test can still read what an event carried after the node
// behind it has changed or gone.
void on_node(nb_browse* browse, const nb_browse_node* node, int change)
{
    auto* seen = static_cast<Seen*>(nb_browse_get_context(browse));
    seen->events.push_back(browsetest::event_text(node, change));
    seen->descriptors.push_back(*nb_browse_aes67_get_sdp_descriptor(node, nullptr));
    EXPECT_EQ(seen, *static_cast<void* const*>(node->node)); // the node starts with the context
}

void on_network(nb_browse* browse)
{
    ++static_cast<Seen*>(nb_browse_get_context(browse))->network_changes;
}

// The result is in network byte order, the form in which the tests compare connection_address and
// hand a sender address to nb_browse_sap_parse.
uint32_t ip(const char* text)
{
    return inet_addr(text);
}

std::string ffmpeg_sdp()
{
    return saptest::fixture("ffmpeg_l24_8ch.sdp");
}

// The ffmpeg description with another origin line.
std::string with_origin(const std::string& origin)
{
    std::string text = ffmpeg_sdp();
    const std::string old = "o=- 0 0 IN IP4 127.0.0.1";
    // The fixture must contain the old origin line exactly as spelled above: if find came back
    // empty-handed, replace would throw std::out_of_range.
    text.replace(text.find(old), old.size(), origin);
    return text;
}

// The ffmpeg description with a session information line.
std::string with_info(const std::string& info)
{
    std::string text = ffmpeg_sdp();
    const std::string name = "s=No Name\r\n";
    // SDP puts the i= line right after s=, so the insertion point is the end of the session name
    // line, its CRLF included.
    text.insert(text.find(name) + name.size(), "i=" + info + "\r\n");
    return text;
}

// How one datagram is sent. In the SAP flags byte the top three bits are the version, so 0x20 is a
// version 1 announcement with no other bit set. Tests that need a change override only the hash.
struct Send {
    uint8_t flags = 0x20;
    uint16_t hash = 0x1234;
    const char* from = "127.0.0.1";
};

// 0x24 is 0x20 plus the SAP message type bit, which turns the announcement into a deletion. The
// hash stays at its default: the first test withdraws a stream last announced with hash 0x1237 by
// a deletion carrying 0x1234, so the origin has to match and the hash does not.
Send deletion_from(const char* from = "127.0.0.1")
{
    Send how;
    how.flags = 0x24;
    how.from = from;
    return how;
}

// Fixture for a browse with a real SAP socket and a clock the test moves. TearDown deletes the
// browse before the destructor releases the environment it was made from, and that order has to
// stay.
class BrowseSap : public testing::Test {
protected:
    void TearDown() override { nb_browse_delete(browse_); }

    // Context and callbacks are in place before any start, so no event can miss seen_. A test that
    // feeds nb_browse_sap_parse directly needs only this and no socket.
    void make()
    {
        ASSERT_EQ(ZUP_ERR_SUCCESS, nb_browse_new(env_, NB_BROWSE_TYPE_AES67_DEVICE, &browse_));
        nb_browse_set_context(browse_, &seen_);
        nb_browse_set_node_changed_callback(browse_, on_node);
        nb_browse_set_network_changed_callback(browse_, on_network);
    }

    // Returns the start's error instead of asserting on it, so that tests can expect a failure.
    // Only slot 0 is overridden; the rest of the configuration keeps its defaults.
    zup_error_t start(uint32_t slot0 = if_nametoindex("lo"))
    {
        make();
        nb_browse_config config;
        nb_browse_config_init_defaults(&config);
        config.interface_indexes[0] = slot0;
        return nb_browse_start_config(browse_, &config);
    }

    nb_browse_sap* sap() const { return nb_browse_get_sap(browse_); }

    // Returns once the python3 sender has exited, which does not yet mean that the socket is
    // readable; pass_when_ready does that waiting. The 8-byte buffers fit the longest text,
    // "0x1234" with its terminator, in 7.
    void send(const std::string& text, const Send& how = Send())
    {
        char flags[8];
        char hash[8];
        snprintf(flags, sizeof flags, "0x%02x", how.flags);
        snprintf(hash, sizeof hash, "0x%04x", how.hash);
        const testsupport::ProcessResult sent =
            testsupport::runProcess({testsupport::python3(), testsupport::sourcePath("tests/sdk/browse/sap_send.py"),
                                     "--source", how.from, "--flags", flags, "--hash", hash},
                                    text, 10000);
        ASSERT_EQ(0, sent.exitCode) << sent.err;
    }

    // Waits (bounded) for the SAP socket to hold a datagram, then runs one pass over it.
    bool pass_when_ready()
    {
        const int socket = nb_browse_sap_get_socket(sap());
        fd_set one;
        FD_ZERO(&one);
        FD_SET(socket, &one);
        // After five seconds without a datagram the helper returns false, so a lost one fails the
        // caller's assertion instead of hanging the test.
        timeval bound{5, 0};
        if (select(socket + 1, &one, nullptr, nullptr, &bound) != 1)
            return false;
        orvik_sockets all{};
        orvik_sockets_clear(&all);
        EXPECT_EQ(ZUP_ERR_SUCCESS, nb_browse_get_sockets(browse_, &all));
        EXPECT_TRUE(FD_ISSET(socket, &all.read));
        orvik_sockets ready{};
        orvik_sockets_clear(&ready);
        // The set given to the pass holds the SAP socket alone, though the browse may offer
        // others, so the pass serves just the datagram waited for.
        orvik_sockets_add_read(&ready, socket);
        EXPECT_EQ(ZUP_ERR_SUCCESS, nb_browse_process(browse_, &ready, nullptr));
        EXPECT_FALSE(FD_ISSET(socket, &ready.read)); // served and taken out of the set
        return true;
    }

    // A pass with no socket ready, as a resolve time-out would make one.
    void idle_pass()
    {
        // With an empty set nothing can be read, so whatever event follows comes from the clock
        // alone. The ageing test relies on this.
        orvik_sockets ready{};
        orvik_sockets_clear(&ready);
        ASSERT_EQ(ZUP_ERR_SUCCESS, nb_browse_process(browse_, &ready, nullptr));
    }

    // One datagram, one pass. The wait is for the socket and not for an event, so this also works
    // for datagrams the browse refuses, and a test can then check that nothing changed.
    void send_and_pass(const std::string& text, const Send& how = Send())
    {
        send(text, how);
        ASSERT_TRUE(pass_when_ready());
    }

    // Members are built in the order written: env_'s initialiser uses capture_, so capture_ must
    // stay above it.
    testsupport::ZupFakeClock clock_;
    LogCapture capture_;
    // The lambda checks with EXPECT because gtest's ASSERT macros return without a value and would
    // not compile in a function that returns a pointer.
    zup_env* env_ = [this] {
        zup_env* made = nullptr;
        EXPECT_EQ(ZUP_ERR_SUCCESS, zup_env_setup_local(&made, capture_.log(), nullptr));
        return made;
    }();
    nb_browse* browse_ = nullptr;
    Seen seen_;

public:
    ~BrowseSap() override { zup_env_release(env_); }
};

TEST_F(BrowseSap, FfmpegStreamIsAddedRefreshedChangedAndWithdrawnByItsAnnouncerOnly)
{
    ASSERT_EQ(ZUP_ERR_SUCCESS, start());
    send_and_pass(ffmpeg_sdp());
    ASSERT_EQ((std::vector<std::string>{"ADDED aes67 0 127.0.0.1"}), seen_.events);
    // This reference points into a vector that the next event may reallocate, so it is read only
    // before the next send_and_pass.
    const sdp_descriptor& added = seen_.descriptors[0];
    EXPECT_EQ(ip("239.69.1.1"), added.connection_address);
    EXPECT_EQ(15, added.connection_ttl);
    EXPECT_EQ(5004, added.media_port);
    EXPECT_EQ(96, added.stream_payload_type);
    EXPECT_EQ(24, added.stream_encoding);
    EXPECT_EQ(48000u, added.stream_sample_rate);
    EXPECT_EQ(8, added.stream_channel_count);

    send_and_pass(ffmpeg_sdp());
    EXPECT_EQ(1u, seen_.events.size()); // the same hash only refreshes it

    // The description is the same as before and only the hash differs, so the hash alone makes
    // this a change.
    Send changed;
    changed.hash = 0x1235;
    send_and_pass(ffmpeg_sdp(), changed);
    EXPECT_EQ("CHANGED aes67 0 127.0.0.1", seen_.events.back());

    // Only its announcer changes or withdraws it: SAP carries no proof of the sender.
    Send stranger_change;
    stranger_change.hash = 0x1236;
    stranger_change.from = "127.0.0.2";
    send_and_pass(with_info("Taken over"), stranger_change);
    EXPECT_EQ(2u, seen_.events.size());
    // No event was added, so the last descriptor is still the one from the CHANGED event above,
    // which had no session information.
    EXPECT_STREQ("", seen_.descriptors.back().session_information);
    EXPECT_NE(std::string::npos, capture_.text().find("ignoring a change of session 0 from 127.0.0.2"));
    send_and_pass(ffmpeg_sdp(), deletion_from("127.0.0.2"));
    EXPECT_EQ(2u, seen_.events.size());
    EXPECT_EQ(1u, nb_browse_get_aes67_node_count(sap()));
    EXPECT_NE(std::string::npos, capture_.text().find("ignoring a deletion of session 0 from 127.0.0.2"));
    // The announcer's own change still counts.
    Send own_change;
    own_change.hash = 0x1237;
    send_and_pass(with_info("Renamed"), own_change);
    EXPECT_EQ("CHANGED aes67 0 127.0.0.1", seen_.events.back());
    EXPECT_STREQ("Renamed", seen_.descriptors.back().session_information);

    send_and_pass(ffmpeg_sdp(), deletion_from());
    EXPECT_EQ("REMOVED aes67 0 127.0.0.1", seen_.events.back());
    EXPECT_EQ(0u, nb_browse_get_aes67_node_count(sap()));
    EXPECT_EQ(0u, nb_browse_network_get_num_devices(nb_browse_get_network(browse_))); // never in the tree
    EXPECT_EQ(0, seen_.network_changes);
}

// The limit is inclusive. The first stream is 3599 seconds old at the first idle pass and stays;
// one second later it is 3600 seconds old and goes, while the second stream, then one second old,
// remains.
TEST_F(BrowseSap, AnnouncementLeftAloneIsRemovedAtTheFirstPassAfterAnHour)
{
    ASSERT_EQ(ZUP_ERR_SUCCESS, start());
    send_and_pass(ffmpeg_sdp());
    clock_.advanceMs(3599 * 1000);
    send_and_pass(with_origin("o=- 9 1 IN IP4 10.0.0.9")); // heard later: stays
    idle_pass();
    EXPECT_EQ(2u, seen_.events.size());
    clock_.advanceMs(1000);
    idle_pass();
    EXPECT_EQ(
        (std::vector<std::string>{"ADDED aes67 0 127.0.0.1", "ADDED aes67 9 10.0.0.9", "REMOVED aes67 0 127.0.0.1"}),
        seen_.events);
    EXPECT_EQ(1u, nb_browse_get_aes67_node_count(sap()));
}

// A stream's identity is its session id together with its origin address. All three datagrams
// carry the same hash, so equal hashes must not merge streams, and the deletion of session 6 must
// not touch session 5 of the same origin.
TEST_F(BrowseSap, SameSessionIdFromTwoOriginsIsTwoStreamsAndUnknownDeletionIsIgnored)
{
    ASSERT_EQ(ZUP_ERR_SUCCESS, start());
    send_and_pass(with_origin("o=- 5 1 IN IP4 10.0.0.1"));
    send_and_pass(with_origin("o=- 5 1 IN IP4 10.0.0.2"));
    send_and_pass(with_origin("o=- 6 1 IN IP4 10.0.0.1"), deletion_from());
    EXPECT_EQ((std::vector<std::string>{"ADDED aes67 5 10.0.0.1", "ADDED aes67 5 10.0.0.2"}), seen_.events);
}

// An origin line that is not read (here an IPv6 origin) leaves an announcement without identity:
// it is not listed, and its deletion removes nothing, not even a stream whose identity reads as
// zeros.
TEST_F(BrowseSap, AnnouncementsWithoutAReadableOriginAreNotListed)
{
    ASSERT_EQ(ZUP_ERR_SUCCESS, start());
    // This stream's real identity is all zeros, the values an unread origin could be mistaken for.
    // If that happened, the second IPv6 announcement with its different hash would show up as
    // CHANGED, and the deletion would remove this stream.
    send_and_pass(with_origin("o=- 0 0 IN IP4 0.0.0.0"));
    send_and_pass(with_origin("o=- 111 0 IN IP6 fe80::1"));
    Send second;
    second.hash = 0x2222;
    send_and_pass(with_origin("o=- 222 0 IN IP6 fe80::2"), second);
    send_and_pass(with_origin("o=- 111 0 IN IP6 fe80::1"), deletion_from());
    EXPECT_EQ(std::vector<std::string>{"ADDED aes67 0 0.0.0.0"}, seen_.events);
    EXPECT_EQ(1u, nb_browse_get_aes67_node_count(sap()));
    EXPECT_NE(std::string::npos,
              capture_.text().find("ignoring a SAP announcement from 127.0.0.1 whose origin could not be read"));
    EXPECT_NE(std::string::npos,
              capture_.text().find("ignoring a SAP deletion from 127.0.0.1 whose origin could not be read"));
}

// A burst of distinct announcements: the list keeps NB_BROWSE_SAP_MAX_ANNOUNCEMENTS, each one past
// that dropping (and reporting removed) the one heard longest ago, with a log line; every one kept
// is still found by its identity.
TEST_F(BrowseSap, ListIsCappedDroppingTheLongestUnheardFirst)
{
    ASSERT_EQ(ZUP_ERR_SUCCESS, start());
    const uint32_t cap = NB_BROWSE_SAP_MAX_ANNOUNCEMENTS;
    const auto origin = [](uint32_t id) { return with_origin("o=- " + std::to_string(id) + " 1 IN IP4 10.1.0.1"); };
    // Feeds the parser directly, which spares a sender process and a pass for each of several
    // thousand announcements.
    const auto parse = [&](uint32_t id, uint16_t hash) {
        saptest::SapHeader header;
        header.hash = hash;
        std::vector<uint8_t> bytes = saptest::datagram(origin(id), header);
        return nb_browse_sap_parse(sap(), bytes.data(), bytes.size(), ip("127.0.0.1"));
    };
    // The clock is not moved in this loop, so the sessions share one time, and dropping session 2
    // later depends on the order in which they were heard.
    for (uint32_t id = 1; id <= cap; ++id)
        ASSERT_EQ(ZUP_ERR_SUCCESS, parse(id, 0x1234));
    EXPECT_EQ(cap, nb_browse_get_aes67_node_count(sap()));
    clock_.advanceMs(1000);
    ASSERT_EQ(ZUP_ERR_SUCCESS, parse(1, 0x1234)); // heard again: now the freshest

    // One more from the sender: the one heard longest ago is the second.
    send_and_pass(origin(cap + 1));
    EXPECT_EQ(cap, nb_browse_get_aes67_node_count(sap()));
    // The count is cap ADDED events, none for the refresh of session 1, then one REMOVED and one
    // ADDED. The removal is at index cap, ahead of the addition that caused it.
    ASSERT_EQ(cap + 2, seen_.events.size());
    EXPECT_EQ("REMOVED aes67 2 10.1.0.1", seen_.events[cap]);
    EXPECT_EQ("ADDED aes67 " + std::to_string(cap + 1) + " 10.1.0.1", seen_.events[cap + 1]);
    EXPECT_NE(std::string::npos,
              capture_.text().find("4096 SAP announcements kept already: dropping session 2 of 10.1.0.1"));

    // Each one kept changes in place; the dropped one comes back as new.
    for (uint32_t id = 3; id <= cap + 1; ++id)
        ASSERT_EQ(ZUP_ERR_SUCCESS, parse(id, 0x4321));
    ASSERT_EQ(ZUP_ERR_SUCCESS, parse(1, 0x4321));
    // Sessions 3 to cap + 1 are cap - 1 changes and session 1 makes it cap. Events from index cap
    // + 2 onward must all be CHANGED, which shows that each kept stream was found again and not
    // added twice.
    EXPECT_EQ(cap + 2 + cap, seen_.events.size());
    EXPECT_EQ(cap, static_cast<uint32_t>(
                       std::count_if(seen_.events.begin() + cap + 2, seen_.events.end(),
                                     [](const std::string& event) { return event.rfind("CHANGED ", 0) == 0; })));
    EXPECT_EQ(cap, nb_browse_get_aes67_node_count(sap()));
}

// A description that makes a SAP datagram of exactly `size` bytes (24 of them the header): session
// attributes the reader passes over put the media section at its end.
std::string description_of_datagram_size(size_t size, const std::string& origin)
{
    const std::string head = sdp({"v=0", origin, "s=Long", "t=0 0"});
    const std::string media = sdp({"m=audio 5004 RTP/AVP 96", "a=rtpmap:96 L24/48000/2"});
    std::string fillers;
    // Bytes left for the filler lines. This is unsigned, so size must leave at least the 11 bytes
    // that an empty last filler takes.
    const size_t wanted = size - 24 - head.size() - media.size();
    while (wanted - fillers.size() > 100)
        fillers += "a=x-note:" + std::string(50, 'n') + "\r\n";
    // Each full filler is 9 + 50 + 2 = 61 bytes, and this last one takes exactly the rest. With
    // 200 bytes wanted, two full fillers leave 78, so it holds 67 letters. The loop stops at 100
    // or fewer left, having had more than 100 before its last step, so at least 40 remain here.
    fillers += "a=x-note:" + std::string(wanted - fillers.size() - 11, 'n') + "\r\n";
    return head + fillers + media;
}

TEST_F(BrowseSap, DatagramsUpTo1472BytesAreReadWholeAndLongerOnesDropped)
{
    ASSERT_EQ(ZUP_ERR_SUCCESS, start());
    send_and_pass(description_of_datagram_size(1100, "o=- 1 1 IN IP4 10.0.0.1"));
    send_and_pass(description_of_datagram_size(1472, "o=- 2 1 IN IP4 10.0.0.1"));
    ASSERT_EQ(2u, seen_.descriptors.size());
    // The channel count comes from the rtpmap line at the very end of the datagram, so a value of
    // 2 shows that nothing was cut off.
    EXPECT_EQ(2, seen_.descriptors[0].stream_channel_count);
    EXPECT_EQ(2, seen_.descriptors[1].stream_channel_count);

    // 1473 is the first size over the limit. The last datagram sent here is an oversized change of
    // session 1, which must leave the listed stream as it was.
    send_and_pass(description_of_datagram_size(1473, "o=- 3 1 IN IP4 10.0.0.1"));
    send_and_pass(description_of_datagram_size(2000, "o=- 4 1 IN IP4 10.0.0.1"));
    Send changed;
    changed.hash = 0x4321;
    send_and_pass(description_of_datagram_size(2000, "o=- 1 1 IN IP4 10.0.0.1"), changed);
    EXPECT_EQ(2u, seen_.events.size());
    EXPECT_EQ(2u, nb_browse_get_aes67_node_count(sap()));
    EXPECT_NE(std::string::npos, capture_.text().find("dropped a SAP datagram of more than 1472 bytes"));
}

TEST_F(BrowseSap, RefusedDatagramChangesNothing)
{
    ASSERT_EQ(ZUP_ERR_SUCCESS, start());
    send_and_pass(ffmpeg_sdp());
    Send encrypted;
    // 0x22 is version 1 with the SAP encryption bit. The new hash matters: if the datagram were
    // accepted, it would appear as a CHANGED event instead of passing for a silent refresh.
    encrypted.flags = 0x22;
    encrypted.hash = 0x9999;
    send_and_pass(ffmpeg_sdp(), encrypted);
    send_and_pass("v=1\r\n");
    EXPECT_EQ(1u, seen_.events.size());
    EXPECT_NE(std::string::npos, capture_.text().find("failed to parse SAP + SDP packet"));
}

TEST_F(BrowseSap, StopForgetsAnnouncementsWithoutEventsAndClosesTheSocket)
{
    ASSERT_EQ(ZUP_ERR_SUCCESS, start());
    send_and_pass(ffmpeg_sdp());
    nb_browse_stop(browse_);
    EXPECT_EQ(1u, seen_.events.size());
    EXPECT_EQ(0u, nb_browse_get_aes67_node_count(sap()));
    EXPECT_EQ(-1, nb_browse_sap_get_socket(sap()));
    // The browse's stop has already closed the SAP socket, so stopping it a second time reports
    // this error.
    EXPECT_EQ(ZUP_ERR_SOCKTNOSUPPORT, nb_browse_sap_stop(sap()));
    EXPECT_NE(std::string::npos, capture_.text().find("Stopping browsing for type AES67 using socket"));

    // Started again, it listens again.
    nb_browse_config config;
    nb_browse_config_init_defaults(&config);
    config.interface_indexes[0] = if_nametoindex("lo");
    ASSERT_EQ(ZUP_ERR_SUCCESS, nb_browse_start_config(browse_, &config));
    send_and_pass(ffmpeg_sdp());
    // The datagram is identical to the first one, so a second event shows that the stop really
    // forgot the stream; a remembered one would only have been refreshed.
    EXPECT_EQ(2u, seen_.events.size());
}

TEST_F(BrowseSap, SlotZeroHoldingZeroJoinsOnTheFirstListedInterface)
{
    // The result depends on the namespace: were another interface listed ahead of lo, the join
    // would be made there.
    ASSERT_EQ(ZUP_ERR_SUCCESS, start(0)); // lo is the namespace's only interface
    send_and_pass(ffmpeg_sdp());
    EXPECT_EQ(1u, seen_.events.size());
}

TEST_F(BrowseSap, InterfaceThatDoesNotExistFailsTheStartWithNodev)
{
    EXPECT_EQ(ZUP_ERR_NODEV, start(4242));
    EXPECT_EQ(-1, nb_browse_sap_get_socket(sap())); // the failed start stopped the browse
    EXPECT_NE(std::string::npos, capture_.text().find("failed to get active interface index : 4242"));
}

TEST_F(BrowseSap, SharedConnectionServesTheSapSocketBesideIt)
{
    dnssdtest::FakeDnsSd fake;
    // Set before the browse is made; the assertion on the connection mode below confirms that the
    // shared mode was chosen. This test does not use make() because it needs two browse types.
    fake.daemon_version = 1610100;
    ASSERT_EQ(ZUP_ERR_SUCCESS,
              nb_browse_new(env_, NB_BROWSE_TYPE_CONMON_DEVICE | NB_BROWSE_TYPE_AES67_DEVICE, &browse_));
    nb_browse_set_context(browse_, &seen_);
    nb_browse_set_node_changed_callback(browse_, on_node);
    ASSERT_EQ(NB_DNSSD_CONNECTION_MODE_SHARED, nb_browse_dnssd_connection_mode(browse_));
    nb_browse_config config;
    nb_browse_config_init_defaults(&config);
    config.interface_indexes[0] = if_nametoindex("lo");
    ASSERT_EQ(ZUP_ERR_SUCCESS, nb_browse_start_config(browse_, &config));
    orvik_sockets all{};
    orvik_sockets_clear(&all);
    ASSERT_EQ(ZUP_ERR_SUCCESS, nb_browse_get_sockets(browse_, &all));
    int count = 0;
    for (int fd = 0; fd < all.limit; ++fd)
        count += FD_ISSET(fd, &all.read) ? 1 : 0;
    EXPECT_EQ(2, count); // the shared connection and the SAP socket
    send_and_pass(ffmpeg_sdp());
    EXPECT_EQ((std::vector<std::string>{"ADDED aes67 0 127.0.0.1"}), seen_.events);
    EXPECT_NE(std::string::npos, capture_.text().find("processing AES67 socket"));
    // Stopped here and not left to TearDown, because the fake is local to the test body and is
    // destroyed before TearDown runs. It also lets the next line check that no DNS-SD reference is
    // left open.
    nb_browse_stop(browse_);
    EXPECT_TRUE(fake.live.empty());
}

TEST_F(BrowseSap, InterfaceWithoutANameIsRefusedInTheHalvardBuildOnly)
{
    // Linux names are never empty: the interface list comes from a table here.
    const int lo = static_cast<int>(if_nametoindex("lo"));
    // The table replaces the interface list but keeps the real index of lo, so where the nameless
    // link is accepted, the join still reaches the loopback the sender uses.
    envtest::FakeInterfaceSystem system(
        {envtest::FakeLink{"", ARPHRD_LOOPBACK, lo, {}, IFF_UP | IFF_RUNNING | IFF_LOOPBACK}},
        {envtest::FakeAddress{"", "127.0.0.1", "255.0.0.0"}});
#if ZUP_REFLASHER_BUILD
    ASSERT_EQ(ZUP_ERR_SUCCESS, start(static_cast<uint32_t>(lo)));
    send_and_pass(ffmpeg_sdp());
    EXPECT_EQ(1u, seen_.events.size());
#else
    EXPECT_EQ(ZUP_ERR_NODEV, start(static_cast<uint32_t>(lo)));
    EXPECT_NE(std::string::npos,
              capture_.text().find("nb_browse_sap_open: Interface index number (" + std::to_string(lo) +
                                   ") is not available for browsing AES67 SAP/SDP"));
    EXPECT_EQ(-1, nb_browse_sap_get_socket(sap()));
#endif
}

TEST_F(BrowseSap, AllocationFailureDropsTheAnnouncementSilently)
{
    make();
    const std::vector<uint8_t> bytes = saptest::datagram(ffmpeg_sdp());
    std::vector<uint8_t> copy = bytes;
    // Armed after make(), so the allocations for the browse itself cannot use it up. It fails one
    // allocation of this size, which is why the second parse below succeeds.
    testsupport::failNextNothrowAllocationOf(sizeof(nb_sap_announcement));
    EXPECT_EQ(ZUP_ERR_SUCCESS, nb_browse_sap_parse(sap(), copy.data(), copy.size(), ip("127.0.0.1")));
    EXPECT_EQ(0u, nb_browse_get_aes67_node_count(sap()));
    EXPECT_TRUE(seen_.events.empty());
    // A fresh copy, so the second parse does not depend on what the first one left in the buffer.
    copy = bytes;
    EXPECT_EQ(ZUP_ERR_SUCCESS, nb_browse_sap_parse(sap(), copy.data(), copy.size(), ip("127.0.0.1")));
    EXPECT_EQ(1u, nb_browse_get_aes67_node_count(sap()));
    nb_browse_aes67_delete_all(sap());
    EXPECT_EQ(0u, nb_browse_get_aes67_node_count(sap()));
    EXPECT_EQ(1u, seen_.events.size()); // deleted without events
}

} // namespace
