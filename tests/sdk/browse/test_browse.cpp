// The device browse over the scripted DNS-SD library: advertisements, resolves, TXT records,
// time-outs on the SDK clock and the connection modes.
#include "FakeDnsSd.h"
#include "ZupFakeClock.h"
#include "browse/nb_browse.h"

#include "BrowseEvents.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <cstring>
#include <string>
#include <vector>

namespace {

using dnssdtest::FakeDnsSd;

// Packs strings as a TXT record holds them, each behind one length byte: "id=3" becomes 4, 'i',
// 'd', '=', '3'. The length is cast to a byte, so a string may have at most 255 characters. An
// empty string leaves a single zero byte, which the reconfirm test uses to end a domain name.
std::vector<uint8_t> txt(const std::vector<std::string>& strings)
{
    std::vector<uint8_t> record;
    for (const std::string& s : strings) {
        record.push_back(static_cast<uint8_t>(s.size()));
        record.insert(record.end(), s.begin(), s.end());
    }
    return record;
}

struct Seen {
    std::vector<std::string> events;
    int network_changes = 0;
};

// The context must be a Seen, which make() sets before it registers the callbacks. The node is
// turned into text at once, so the tests hold no node pointers from here.
void on_node(nb_browse* browse, const nb_browse_node* node, int change)
{
    static_cast<Seen*>(nb_browse_get_context(browse))->events.push_back(browsetest::event_text(node, change));
}

void on_network(nb_browse* browse)
{
    ++static_cast<Seen*>(nb_browse_get_context(browse))->network_changes;
}

// An arbitrary network for the replies; tests that need a second one use kInterface + 1. The
// service types end in a dot, on which answer() relies when it builds the full name.
constexpr uint32_t kInterface = 5;
const char* const kCmc = "_netaudio-cmc._udp.";
const char* const kChan = "_netaudio-chan._udp.";

class Browse : public testing::Test {
protected:
    // Runs before the fixture's members are destroyed, so fake_ and seen_ still exist while the
    // browse is deleted.
    void TearDown() override { nb_browse_delete(browse_); }

    // Creates the browse without starting it, so that a test can set limits or a configuration
    // first. The types are a bit mask: here 0x01 browses _netaudio-arc, 0x02 _netaudio-chan and
    // 0x04 _netaudio-cmc.
    void make(uint32_t types)
    {
        ASSERT_EQ(ZUP_ERR_SUCCESS, nb_browse_new(nullptr, types, &browse_));
        nb_browse_set_context(browse_, &seen_);
        nb_browse_set_node_changed_callback(browse_, on_node);
        nb_browse_set_network_changed_callback(browse_, on_network);
    }

    void start(uint32_t types)
    {
        make(types);
        ASSERT_EQ(ZUP_ERR_SUCCESS, nb_browse_start(browse_));
    }

    // A pass over every socket that holds something, as the owner's select() would give it.
    zup_error_t pass(zup_utime* next = nullptr)
    {
        orvik_sockets all{};
        orvik_sockets_clear(&all);
        EXPECT_EQ(ZUP_ERR_SUCCESS, nb_browse_get_sockets(browse_, &all));
        orvik_sockets ready{};
        orvik_sockets_clear(&ready);
        // limit is one above the highest descriptor, as select() wants it, so the loop ends before
        // it.
        for (int fd = 0; fd < all.limit; ++fd) {
            if (!FD_ISSET(fd, &all.read))
                continue;
            fd_set one;
            FD_ZERO(&one);
            FD_SET(fd, &one);
            // The zero wait makes select() a mere poll, so a pass with nothing queued does not
            // block. It is set anew for each descriptor because select() may change it.
            timeval zero{0, 0};
            if (select(fd + 1, &one, nullptr, nullptr, &zero) == 1)
                orvik_sockets_add_read(&ready, fd);
        }
        return nb_browse_process(browse_, &ready, next);
    }

    // Finds the first live browse of the type, or null if none runs. References come and go with
    // start and stop, so it is looked up at each use instead of being kept.
    DNSServiceRef browse_ref(const char* regtype)
    {
        for (DNSServiceRef ref : fake_.live)
            if (ref->kind == "browse" && ref->regtype == regtype)
                return ref;
        return nullptr;
    }

    // The resolve references still running.
    std::vector<DNSServiceRef> resolves()
    {
        // A snapshot in the order of fake_.live. A pass may end resolves or start new ones, so
        // tests take a new list after each pass before they look again.
        std::vector<DNSServiceRef> running;
        for (DNSServiceRef ref : fake_.live)
            if (ref->kind == "resolve")
                running.push_back(ref);
        return running;
    }

    // Only queues the reply; the browse sees it in a later pass(). Without the add flag the same
    // reply withdraws the service.
    void advertise(const char* regtype, const char* name, uint32_t interface = kInterface, bool add = true)
    {
        fake_.queue_browse(browse_ref(regtype), add ? kDNSServiceFlagsAdd : 0, interface, name, regtype, "local.");
    }

    // Queues the answer to a running resolve. The type brings its own trailing dot, so Rack-1
    // becomes "Rack-1._netaudio-cmc._udp.local.". The port goes in network byte order as DNS-SD
    // delivers it, and the interface may differ from the one the resolve was started on.
    void answer(DNSServiceRef resolve, const std::vector<std::string>& record, uint32_t interface = kInterface,
                uint16_t port = 8800)
    {
        fake_.queue_resolve(resolve, 0, interface, resolve->name + "." + resolve->regtype + "local.", "rack-1.local.",
                            htons(port), txt(record));
    }

    // Advertises, resolves with the record and runs the passes.
    void resolve_with(const char* regtype, const char* name, const std::vector<std::string>& record)
    {
        advertise(regtype, name);
        ASSERT_EQ(ZUP_ERR_SUCCESS, pass());
        const auto running = resolves();
        // The answer goes to the first resolve, so no other may be running when this helper is
        // called.
        ASSERT_EQ(1u, running.size());
        answer(running[0], record);
        // Kept for the caller to judge, since the outcome of this pass is what some tests are
        // about.
        last_pass_ = pass();
    }

    testsupport::ZupFakeClock clock_;
    FakeDnsSd fake_;
    nb_browse* browse_ = nullptr;
    Seen seen_;
    zup_error_t last_pass_ = ZUP_ERR_SUCCESS;
};

// 0x80 shows that a nonzero mask is not enough: the bit must stand for a known browse type.
TEST_F(Browse, CreationNeedsATypeBit)
{
    EXPECT_EQ(ZUP_ERR_INVALIDPARAMETER, nb_browse_new(nullptr, 0, &browse_));
    EXPECT_EQ(ZUP_ERR_INVALIDPARAMETER, nb_browse_new(nullptr, 0x80, &browse_));
}

TEST_F(Browse, SharedConnectionsOnlyWhereTheDaemonSharesThem)
{
    EXPECT_EQ(NB_DNSSD_CONNECTION_MODE_SEPARATE, nb_browse_dnssd_default_connection_mode());
    make(0x04);
    EXPECT_EQ(NB_DNSSD_CONNECTION_MODE_SEPARATE, nb_browse_dnssd_connection_mode(browse_));
    // Asking for shared connections succeeds even where the daemon cannot share them; the mode in
    // effect simply stays separate.
    EXPECT_EQ(ZUP_ERR_SUCCESS, nb_browse_set_dnssd_connection_mode(browse_, NB_DNSSD_CONNECTION_MODE_SHARED));
    EXPECT_EQ(NB_DNSSD_CONNECTION_MODE_SEPARATE, nb_browse_dnssd_connection_mode(browse_));
    // One socket for the single browse type and one for a resolve. With a shared connection both
    // fit on one, as the last line checks.
    EXPECT_EQ(2u, nb_browse_get_min_sockets(browse_));
    EXPECT_EQ(ZUP_ERR_INVALIDPARAMETER, nb_browse_set_dnssd_connection_mode(browse_, 3));
    fake_.daemon_version = 1610100;
    EXPECT_EQ(NB_DNSSD_CONNECTION_MODE_SHARED, nb_browse_dnssd_default_connection_mode());
    EXPECT_EQ(ZUP_ERR_SUCCESS, nb_browse_set_dnssd_connection_mode(browse_, NB_DNSSD_CONNECTION_MODE_SHARED));
    EXPECT_EQ(1u, nb_browse_get_min_sockets(browse_));
}

TEST_F(Browse, SharedConnectionCarriesBrowsesAndResolvesOnOneSocket)
{
    // The version must be raised before the start, where the connections are opened.
    fake_.daemon_version = 1610100;
    start(0x14);
    ASSERT_EQ(NB_DNSSD_CONNECTION_MODE_SHARED, nb_browse_dnssd_connection_mode(browse_));
    orvik_sockets sockets{};
    orvik_sockets_clear(&sockets);
    ASSERT_EQ(ZUP_ERR_SUCCESS, nb_browse_get_sockets(browse_, &sockets));
    // The first live reference is the connection itself; the browse hangs from it as its child.
    // Its descriptor is the only one to wait on, hence a limit of that descriptor plus one.
    ASSERT_EQ(1, FD_ISSET(fake_.live[0]->fds[0], &sockets.read) ? 1 : 0);
    EXPECT_EQ(fake_.live[0]->fds[0] + 1, sockets.limit);
    const DNSServiceRef browse = browse_ref(kCmc);
    ASSERT_NE(nullptr, browse);
    EXPECT_EQ(fake_.live[0], browse->parent);
    // The DNS-SD flag for an operation that runs on an existing shared connection.
    EXPECT_EQ(0x4000u, browse->flags);

    resolve_with(kCmc, "Rack-1", {"id=001dc1fffe0a0b0c", "process=7"});
    EXPECT_EQ(ZUP_ERR_SUCCESS, last_pass_);
    EXPECT_EQ(std::vector<std::string>{"ADDED device Rack-1"}, seen_.events);
    // A failed browse reply is recorded, not returned, in this mode.
    fake_.queue_browse(browse, 0, kInterface, "Rack-2", kCmc, "local.", kDNSServiceErr_Unknown);
    EXPECT_EQ(ZUP_ERR_SUCCESS, pass());
    nb_browse_stop(browse_);
    // Stopping must release the shared connection as well as the browses on it.
    EXPECT_TRUE(fake_.live.empty());
}

TEST_F(Browse, SocketBudgetAndSubtypeLimits)
{
    make(0x05);
    // Two types need two browse sockets and at least one more for a resolve, so 2 is refused and 3
    // is the smallest budget.
    EXPECT_EQ(ZUP_ERR_INVALIDPARAMETER, nb_browse_set_max_sockets(browse_, 2));
    EXPECT_EQ(ZUP_ERR_SUCCESS, nb_browse_set_max_sockets(browse_, 3));
    EXPECT_EQ(3u, nb_browse_get_max_sockets(browse_));
    // The longest subtype has 17 characters. One of 18 is refused and also wipes the filter set
    // before it, so the browse below starts on the plain type.
    EXPECT_EQ(ZUP_ERR_SUCCESS, nb_browse_set_subtype(browse_, std::string(17, 's').c_str()));
    EXPECT_EQ(ZUP_ERR_TRUNCATED, nb_browse_set_subtype(browse_, std::string(18, 's').c_str()));
    ASSERT_EQ(ZUP_ERR_SUCCESS, nb_browse_start(browse_));
    EXPECT_NE(nullptr, browse_ref("_netaudio-arc._udp.")); // the refused filter was cleared
    // While the browse runs, setting the budget it already has is accepted, but a different one is
    // not.
    EXPECT_EQ(ZUP_ERR_SUCCESS, nb_browse_set_max_sockets(browse_, 3));
    EXPECT_EQ(ZUP_ERR_INVALIDSTATE, nb_browse_set_max_sockets(browse_, 4));
    nb_browse_config config;
    nb_browse_config_init_defaults(&config);
    config.num_interfaces = 3;
    // Stopped first, so that the refusal below comes from the configuration and not from a browse
    // still running.
    nb_browse_stop(browse_);
    EXPECT_EQ(ZUP_ERR_INVALIDPARAMETER, nb_browse_start_config(browse_, &config));
}

TEST_F(Browse, Aes67WithoutAnInterfaceFailsTheStartAndEndsTheOtherTypes)
{
    // 0x44 joins the AES67 bit 0x40 to the conmon bit 0x04, so one type has already started when
    // the other fails.
    make(0x44);
    nb_browse_config config;
    nb_browse_config_init_defaults(&config);
    config.num_interfaces = 0;
    EXPECT_EQ(ZUP_ERR_INVALIDPARAMETER, nb_browse_start_config(browse_, &config));
    EXPECT_TRUE(fake_.live.empty()); // the conmon browse started first was ended
    EXPECT_EQ(-1, nb_browse_sap_get_socket(nb_browse_get_sap(browse_)));
    orvik_sockets sockets{};
    // After the failed start the browse counts as not started, so it has no sockets to give.
    EXPECT_EQ(ZUP_ERR_INVALIDSTATE, nb_browse_get_sockets(browse_, &sockets));
}

TEST_F(Browse, ConmonDeviceIsAddedWithItsInstanceIdAndRemovedWhenWithdrawn)
{
    start(0x04);
    const DNSServiceRef ref = browse_ref(kCmc);
    ASSERT_NE(nullptr, ref);
    EXPECT_EQ("local", ref->domain);
    // Index 0 means any interface in DNS-SD. The browse is not tied to a network yet, which is why
    // the index checked below has to come from the reply.
    EXPECT_EQ(0u, ref->interface_index);
    resolve_with(kCmc, "Rack-1", {"id=001dc1fffe0a0b0c", "process=7", "vba=239.1.2.3"});
    ASSERT_EQ(ZUP_ERR_SUCCESS, last_pass_);
    EXPECT_EQ(kInterface, nb_browse_interface_index_at_index(browse_, 0)); // learnt
    EXPECT_EQ(std::vector<std::string>{"ADDED device Rack-1"}, seen_.events);
    EXPECT_EQ(1, seen_.network_changes);
    nb_browse_device* device = nb_browse_network_device_with_name(nb_browse_get_network(browse_), "Rack-1");
    ASSERT_NE(nullptr, device);
    char text[ORVIK_INSTANCE_ID_STRING_SIZE];
    // The instance id joins the record's id and process values: "001dc1fffe0a0b0c" and "7" give
    // "001dc1fffe0a0b0c:7".
    EXPECT_STREQ("001dc1fffe0a0b0c:7", orvik_instance_id_to_string(nb_browse_device_get_instance_id(device), text));
    // inet_addr gives network byte order, so the device must hold the address in that order too.
    EXPECT_EQ(inet_addr("239.1.2.3"), nb_browse_device_get_vendor_broadcast_address(device));
    // The default name is the first label of the host "rack-1.local." in the answer, not the
    // advertised name, hence the small r.
    EXPECT_STREQ("rack-1", nb_browse_device_get_default_name(device));
    EXPECT_TRUE(resolves().empty());

    // A withdrawal needs no resolve, so a single pass removes the device.
    advertise(kCmc, "Rack-1", kInterface, false);
    ASSERT_EQ(ZUP_ERR_SUCCESS, pass());
    EXPECT_EQ((std::vector<std::string>{"ADDED device Rack-1", "REMOVED device Rack-1"}), seen_.events);
}

TEST_F(Browse, KeysOfTheConmonRecordIgnoreCase)
{
    start(0x04);
    resolve_with(kCmc, "Rack-1", {"ID=001dc1fffe0a0b0c", "Process=7"});
    EXPECT_EQ(std::vector<std::string>{"ADDED device Rack-1"}, seen_.events);
}

struct RejectedRecord {
    const char* what;
    std::vector<std::string> record;
};

// GoogleTest finds this by argument type and prints the row's name in failures instead of its raw
// bytes.
void PrintTo(const RejectedRecord& row, std::ostream* out)
{
    *out << row.what;
}

class BrowseConmonRecords : public Browse, public testing::WithParamInterface<RejectedRecord> {};

// A bad record is no error of the pass: it returns success, adds no node and still releases its
// resolve, so the slot is free for the next advertisement.
TEST_P(BrowseConmonRecords, AreDroppedWithoutTouchingTheTree)
{
    start(0x04);
    resolve_with(kCmc, "Rack-1", GetParam().record);
    EXPECT_EQ(ZUP_ERR_SUCCESS, last_pass_);
    EXPECT_TRUE(seen_.events.empty());
    EXPECT_TRUE(resolves().empty());
}

// Test names may hold only letters, digits and underscores, so "three-part vba" becomes
// "three_part_vba".
std::string rejected_name(const testing::TestParamInfo<RejectedRecord>& param)
{
    std::string name = param.param.what;
    for (char& c : name)
        c = (c == ' ' || c == '-') ? '_' : c;
    return name;
}

// Each row breaks one thing in an otherwise good record. A good id has 16 hex digits: the short
// one has 14, while the one that is not hex has the full length, so that only its digits can be at
// fault.
INSTANTIATE_TEST_SUITE_P(Rejected, BrowseConmonRecords,
                         testing::Values(RejectedRecord{"no id", {"process=7"}},
                                         RejectedRecord{"short id", {"id=001dc1fffe0a0b", "process=7"}},
                                         RejectedRecord{"id not hex", {"id=001dc1fffe0a0bzz", "process=7"}},
                                         RejectedRecord{"empty process", {"id=001dc1fffe0a0b0c", "process="}},
                                         RejectedRecord{"three-part vba",
                                                        {"id=001dc1fffe0a0b0c", "process=7", "vba=239.1.2"}},
                                         RejectedRecord{"short vid", {"id=001dc1fffe0a0b0c", "process=7", "vid=0011"}}),
                         rejected_name);

// The advertised name is channel@device, so the first record also adds the device Rack-1. Its
// "default" key makes Ch1 the canonical name of channel 3; the second record has the same id but
// no such key, so Vox becomes a label.
TEST_F(Browse, ChannelAdvertisementNamesAChannelOrALabel)
{
    start(0x02);
    resolve_with(kChan, "Ch1@Rack-1", {"id=3", "rate=48000", "enc=24 32", "default"});
    ASSERT_EQ(ZUP_ERR_SUCCESS, last_pass_);
    EXPECT_EQ((std::vector<std::string>{"ADDED device Rack-1", "ADDED channel 3 'Ch1'"}), seen_.events);
    nb_browse_device* device = nb_browse_network_device_at_index(nb_browse_get_network(browse_), 0);
    nb_browse_channel* channel = nb_browse_device_channel_at_index(device, 0);
    ASSERT_NE(nullptr, channel);
    EXPECT_EQ(48000u, nb_browse_channel_get_sample_rate(channel));
    uint16_t encodings[8];
    // Room in the array on the way in, number of encodings found on the way out.
    size_t count = 8;
    orvik_formats_list_encodings(nb_browse_channel_get_formats(channel), &count, encodings);
    EXPECT_EQ((std::vector<uint16_t>{24, 32}), std::vector<uint16_t>(encodings, encodings + count));

    seen_.events.clear();
    resolve_with(kChan, "Vox@Rack-1", {"id=3", "rate=48000", "enc=24"});
    EXPECT_EQ(std::vector<std::string>{"ADDED label Vox"}, seen_.events);
}

// A channel advertising more encodings than its format set holds (eight besides PCM) keeps those
// that fit, in the advertised order, and the pass goes on with the other replies.
TEST_F(Browse, ChannelWithMoreEncodingsThanFitKeepsThoseThatFitAndThePassGoesOn)
{
    start(0x02);
    advertise(kChan, "Ch1@Rack-1");
    advertise(kChan, "Ch2@Rack-1");
    ASSERT_EQ(ZUP_ERR_SUCCESS, pass()); // one advertisement a pass
    ASSERT_EQ(ZUP_ERR_SUCCESS, pass());
    const auto running = resolves();
    ASSERT_EQ(2u, running.size());
    ASSERT_EQ("Ch1@Rack-1", running[0]->name);
    // Ten encodings besides PCM, then two PCM ones. 110 down to 103 fill the eight places, 102 and
    // 101 are dropped, and 24 and 32 must still be read after them.
    answer(running[0], {"id=1", "rate=48000", "enc=110 109 108 107 106 105 104 103 102 101 24 32", "default"});
    answer(running[1], {"id=2", "rate=48000", "enc=24", "default"});
    // Each resolve has a socket of its own in separate mode, so one pass takes both answers.
    EXPECT_EQ(ZUP_ERR_SUCCESS, pass());
    EXPECT_EQ((std::vector<std::string>{"ADDED device Rack-1", "ADDED channel 1 'Ch1'", "ADDED channel 2 'Ch2'"}),
              seen_.events);
    nb_browse_device* device = nb_browse_network_device_at_index(nb_browse_get_network(browse_), 0);
    const orvik_formats* formats = nb_browse_channel_get_formats(nb_browse_device_channel_at_index(device, 0));
    // The native encoding is the first one advertised, although the list checked below comes out
    // in ascending order.
    EXPECT_EQ(110, orvik_formats_get_native_encoding(formats));
    EXPECT_EQ(ORVIK_FORMATS_MAX_NON_PCM, orvik_formats_num_non_pcm_encodings(formats));
    EXPECT_EQ((std::vector<uint16_t>{103, 104, 105, 106, 107, 108, 109, 110}),
              std::vector<uint16_t>(orvik_formats_get_non_pcm_encodings(formats),
                                    orvik_formats_get_non_pcm_encodings(formats) + ORVIK_FORMATS_MAX_NON_PCM));
    EXPECT_EQ(24, orvik_formats_get_native_pcm(formats));
    EXPECT_TRUE(orvik_formats_has_encoding(formats, 32));
}

TEST_F(Browse, ReplyOnAnotherInterfaceKeepsTheResolveUntilItTimesOutAndReconfirms)
{
    start(0x04);
    advertise(kCmc, "Rack-1");
    zup_utime next{};
    ASSERT_EQ(ZUP_ERR_SUCCESS, pass(&next));
    EXPECT_EQ(1030, next.tv_sec); // pass time + 30 s on the SDK clock
    auto running = resolves();
    ASSERT_EQ(1u, running.size());
    EXPECT_EQ(kInterface, running[0]->interface_index);
    // The resolve runs on interface 5 and this answer names 6, so it is not taken: no node is
    // added and the resolve goes on waiting.
    answer(running[0], {"id=001dc1fffe0a0b0c", "process=7"}, kInterface + 1);
    ASSERT_EQ(ZUP_ERR_SUCCESS, pass());
    EXPECT_TRUE(seen_.events.empty());
    EXPECT_EQ(1u, resolves().size());

    // The clock moves from 1000 s to exactly 1030 s. The time-out needs a later time than the
    // deadline, so it is the extra millisecond below that ends the resolve.
    clock_.advanceMs(30000);
    ASSERT_EQ(ZUP_ERR_SUCCESS, pass(&next));
    EXPECT_EQ(1u, resolves().size()); // the deadline itself has not passed
    clock_.advanceMs(1);
    ASSERT_EQ(ZUP_ERR_SUCCESS, pass(&next));
    EXPECT_TRUE(resolves().empty());
    // Zero means that nothing is left to time out.
    EXPECT_EQ(0, next.tv_sec);
    ASSERT_EQ(1u, fake_.reconfirms.size());
    const auto& reconfirm = fake_.reconfirms[0];
    EXPECT_EQ(kInterface, reconfirm.interface_index);
    EXPECT_EQ("_netaudio-cmc._udp.local.", reconfirm.fullname);
    EXPECT_EQ(kDNSServiceType_PTR, reconfirm.rrtype);
    // The record data is the service's name as DNS labels, which have the same length-byte form as
    // TXT strings: 6 "Rack-1", 13 "_netaudio-cmc", 4 "_udp", 5 "local", and a zero byte as the
    // end.
    EXPECT_EQ(txt({"Rack-1", "_netaudio-cmc", "_udp", "local", ""}), reconfirm.rdata);
}

TEST_F(Browse, WithdrawalReleasesResolvesOfThatNameOnThatNetworkOnly)
{
    nb_browse_config config;
    nb_browse_config_init_defaults(&config);
    config.num_interfaces = 2;
    config.interface_indexes[0] = kInterface;
    config.interface_indexes[1] = kInterface + 1;
    make(0x05);
    ASSERT_EQ(ZUP_ERR_SUCCESS, nb_browse_start_config(browse_, &config));
    advertise(kCmc, "Rack-1", kInterface);
    advertise("_netaudio-arc._udp.", "Rack-1", kInterface);
    advertise(kCmc, "Rack-1", kInterface + 1);
    // One pass for each of the three advertisements, as a browse reference hands over one reply a
    // pass.
    for (int i = 0; i < 3; ++i)
        ASSERT_EQ(ZUP_ERR_SUCCESS, pass());
    ASSERT_EQ(3u, resolves().size());
    advertise(kCmc, "Rack-1", kInterface, false);
    ASSERT_EQ(ZUP_ERR_SUCCESS, pass());
    const auto running = resolves();
    // Withdrawing the cmc service on interface 5 also ends the arc resolve there, because the name
    // and network match. The one on interface 6 stays.
    ASSERT_EQ(1u, running.size());
    EXPECT_EQ(kInterface + 1, running[0]->interface_index);
}

// With one socket for the browse, a budget of 2 leaves one for resolves. Rack-2 has to wait but is
// not lost: the pass that takes Rack-1's answer frees the place and starts the next resolve.
TEST_F(Browse, ResolveLimitBoundsTheResolvesAtOnce)
{
    make(0x04);
    ASSERT_EQ(ZUP_ERR_SUCCESS, nb_browse_set_max_sockets(browse_, 2)); // one resolve at a time
    ASSERT_EQ(ZUP_ERR_SUCCESS, nb_browse_start(browse_));
    advertise(kCmc, "Rack-1");
    advertise(kCmc, "Rack-2");
    ASSERT_EQ(ZUP_ERR_SUCCESS, pass());
    ASSERT_EQ(ZUP_ERR_SUCCESS, pass());
    auto running = resolves();
    ASSERT_EQ(1u, running.size());
    EXPECT_EQ("Rack-1", running[0]->name);
    answer(running[0], {"id=001dc1fffe0a0b0c", "process=7"});
    ASSERT_EQ(ZUP_ERR_SUCCESS, pass());
    running = resolves();
    ASSERT_EQ(1u, running.size());
    EXPECT_EQ("Rack-2", running[0]->name);
}

// 31 characters is the longest name accepted here. The longer one is queued first, to show that
// ignoring it does not hold up the next advertisement.
TEST_F(Browse, NamesAtTheTypesLimitAreIgnored)
{
    start(0x04);
    advertise(kCmc, std::string(32, 'n').c_str());
    advertise(kCmc, std::string(31, 'n').c_str());
    ASSERT_EQ(ZUP_ERR_SUCCESS, pass());
    ASSERT_EQ(ZUP_ERR_SUCCESS, pass());
    ASSERT_EQ(1u, resolves().size());
    EXPECT_EQ(31u, resolves()[0]->name.size());
}

TEST_F(Browse, LoopbackAdvertisementsNeedUseLocalhost)
{
    nb_browse_config config;
    nb_browse_config_init_defaults(&config);
    config.interface_indexes[0] = kInterface;
    config.use_localhost = 0;
    make(0x04);
    ASSERT_EQ(ZUP_ERR_SUCCESS, nb_browse_start_config(browse_, &config));
    // Interface 1 is the loopback on Linux. The second pass gives a delayed resolve the chance to
    // show up before the test concludes that there is none.
    advertise(kCmc, "Rack-1", 1);
    ASSERT_EQ(ZUP_ERR_SUCCESS, pass());
    ASSERT_EQ(ZUP_ERR_SUCCESS, pass());
    EXPECT_TRUE(resolves().empty());
    nb_browse_stop(browse_);
    config.use_localhost = 1;
    ASSERT_EQ(ZUP_ERR_SUCCESS, nb_browse_start_config(browse_, &config));
    // The stop ended the earlier browse reference, so the service has to be advertised again on
    // the new one.
    advertise(kCmc, "Rack-1", 1);
    ASSERT_EQ(ZUP_ERR_SUCCESS, pass());
    ASSERT_EQ(1u, resolves().size());
    // The resolve runs on the loopback itself, although the configuration names interface 5.
    EXPECT_EQ(1u, resolves()[0]->interface_index);
}

} // namespace
