// Device address resolution over the scripted DNS-SD library: the resolve of the routing service,
// the TXT record's versions and safe mode, the A query of the host, and the interface rules.
#include "DeviceSetHarness.h"
#include "FakeDnsSd.h"

#include <arpa/inet.h>

namespace {

using devicesettest::DeviceSet;

constexpr uint32_t kNamed = 5;
constexpr uint32_t kOther = 7;
constexpr uint32_t kLoopback = 0xFFFFFFFF; // stands for the set's loopback index

// Builds TXT data as DNS carries it, each string after a byte with its length: "safe" becomes 04
// and four letters. The length byte limits a string to 255 bytes.
std::vector<uint8_t> txtRecord(const std::vector<std::string>& strings)
{
    std::vector<uint8_t> out;
    for (const std::string& s : strings) {
        out.push_back(static_cast<uint8_t>(s.size()));
        out.insert(out.end(), s.begin(), s.end());
    }
    return out;
}

// One device with a single address slot, resolved over the fake library. A test starts a resolve,
// queues the answers the fake shall give, and calls process once for each pass; the checks then
// read list_ and device_ directly.
class Resolution : public DeviceSet {
protected:
    void SetUp() override
    {
        DeviceSet::SetUp();
        ASSERT_EQ(ZUP_ERR_SUCCESS, nr_device_new_record(devices_, 1, "dev1", &device_));
        opened_.push_back(device_);
        // Set by hand because no browsing takes place here; the move to RESOLVED that a later test
        // expects starts from this state.
        device_->state = NR_DEVICE_STATE_RESOLVING;
        list_ = nr_device_get_sockaddrs(device_);
    }
    // The loopback index is known only once a device set exists, which is after the table rows are
    // built, so it is looked up while the test runs.
    uint32_t index(uint32_t symbolic) const
    {
        return symbolic == kLoopback ? nr_devices_get_localhost(devices_)->index : symbolic;
    }
    DNSServiceRef startResolve(uint32_t entryIndex)
    {
        EXPECT_EQ(ZUP_ERR_SUCCESS, nr_device_addresses_resolve_address_at_index(list_, 0, entryIndex));
        // The fake appends each operation it is asked for, so the last one belongs to the call
        // just made.
        DNSServiceRef ref = fake_.operations.back();
        EXPECT_EQ("resolve", ref->kind);
        return ref;
    }
    // One pass over the list's ready sockets.
    zup_error_t process(int* obtained = nullptr)
    {
        orvik_sockets sockets;
        orvik_sockets_clear(&sockets);
        nr_device_addresses_get_sockets(list_, &sockets);
        timeval wait{2, 0};
        // Waits at most 2 seconds, so an answer that never makes a socket ready ends the test with
        // a timeout error and does not block it.
        if (select(sockets.limit, &sockets.read, nullptr, nullptr, &wait) <= 0)
            return ZUP_ERR_TIMEDOUT;
        int got = 0;
        const zup_error_t result = nr_device_addresses_process_sockets(list_, &sockets, &got);
        if (obtained)
            *obtained = got;
        return result;
    }
    void answerQuery(DNSServiceRef query, uint32_t interfaceIndex, std::vector<uint8_t> rdata)
    {
        // The reply runs later, when the list processes the query's socket, so everything it needs
        // is captured by value, the address bytes too.
        fake_.queue(query, [query, interfaceIndex, rdata]() {
            query->query_reply(query, 0x2, interfaceIndex, kDNSServiceErr_NoError, query->name.c_str(), 1, 1,
                               static_cast<uint16_t>(rdata.size()), rdata.data(), 120, query->context);
            return kDNSServiceErr_NoError;
        });
    }

    dnssdtest::FakeDnsSd fake_;
    nr_device* device_ = nullptr;
    nr_device_addresses* list_ = nullptr;
};

TEST_F(Resolution, AsksForTheRoutingServiceOnTheEntrysInterface)
{
    DNSServiceRef ref = startResolve(kNamed);
    EXPECT_EQ(kNamed, ref->interface_index);
    EXPECT_EQ(0u, ref->flags);
    EXPECT_EQ("dev1", ref->name);
    EXPECT_EQ("_netaudio-arc._udp.", ref->regtype);
    EXPECT_EQ("local", ref->domain);
    // A started resolve does not count as an address; the entry becomes valid only with an answer.
    EXPECT_EQ(0u, nr_device_addresses_num_valid_addresses(list_));
}

// One resolve answer and what must follow from it. At most one of queries and validAtOnce is set;
// with neither, the answer leaves the entry without an address.
struct ResolveCase {
    const char* what;
    uint32_t entryIndex;
    uint32_t answerIndex;
    std::vector<std::string> txt;
    zup_error_t result;
    bool queries;
    bool validAtOnce;
    // Packs the version as 4, 4 and 8 bits: 2.7.30 is 0x271E and 2.6.1 is 0x2601. A device also
    // has 0x271E without any version answer, so only the 2.6.1 row shows that the number is taken
    // from the record.
    uint16_t protocol;
    uint32_t router; // major << 24 | minor << 16 | bugfix
    uint32_t safe;
};

void PrintTo(const ResolveCase& c, std::ostream* out)
{
    *out << c.what;
}

class ResolveAnswers : public Resolution, public ::testing::WithParamInterface<ResolveCase> {};

// Gives the entry one resolve answer and follows it along one of three ways: a second operation
// asks for the host's address, the entry is valid at once, or nothing comes of it.
TEST_P(ResolveAnswers, TxtAndInterfaceRules)
{
    const ResolveCase& c = GetParam();
    DNSServiceRef ref = startResolve(index(c.entryIndex));
    fake_.queue_resolve(ref, 0, index(c.answerIndex), "dev1._netaudio-arc._udp.local.", "far.local.", htons(4455),
                        txtRecord(c.txt));
    int obtained = 0;
    EXPECT_EQ(c.result, process(&obtained));
    // Counted before the second pass, so it tells what the resolve answer alone has started.
    const size_t operations = fake_.operations.size();
    if (c.queries) {
        ASSERT_EQ(2u, operations);
        DNSServiceRef query = fake_.operations.back();
        EXPECT_EQ("query", query->kind);
        EXPECT_EQ("far.local.", query->name);
        EXPECT_EQ(kDNSServiceType_A, query->rrtype);
        EXPECT_EQ(0u, query->flags);
        // The answer names only a host, so no address is reported until the A query has been
        // answered.
        EXPECT_EQ(0, obtained);
        answerQuery(query, index(c.answerIndex), {10, 78, 0, 2});
        EXPECT_EQ(ZUP_ERR_SUCCESS, process(&obtained));
        EXPECT_EQ(1, obtained);
        const zup_sockaddr* address = nr_device_addresses_address_at_index(list_, 0);
        ASSERT_NE(nullptr, address);
        EXPECT_EQ(inet_addr("10.78.0.2"), zup_sockaddr_host_inet(address));
        // The A answer has no port; 4455 was kept from the resolve answer across the query.
        EXPECT_EQ(4455, zup_sockaddr_port(address));
    } else {
        EXPECT_EQ(1u, operations);
    }
    if (c.validAtOnce) {
        EXPECT_EQ(1, obtained);
        const zup_sockaddr* address = nr_device_addresses_address_at_index(list_, 0);
        ASSERT_NE(nullptr, address);
        EXPECT_EQ(inet_addr("127.0.0.1"), zup_sockaddr_host_inet(address));
        EXPECT_EQ(4455, zup_sockaddr_port(address));
    }
    if (!c.queries && !c.validAtOnce) {
        EXPECT_EQ(nullptr, nr_device_addresses_address_at_index(list_, 0));
    }
    if (c.result != ZUP_ERR_SUCCESS) {
        EXPECT_EQ(-1, list_->addresses[0].socket); // the operation was stopped
    }
    EXPECT_EQ(c.protocol, device_->protocol_version);
    // Two 8-bit numbers and a 16-bit one: 4.1.7 gives 0x04010007. A refused record leaves it at 0.
    EXPECT_EQ(c.router, orvik_version_to_uint32_8_8_16(&device_->router_version));
    EXPECT_EQ(c.safe, device_->safe_mode);
}

const std::vector<std::string> kVersions = {"crcp_vers=2.7.30", "router_vers=3.0.0"};
const std::string kLong(64, '1');

// With index 0 the entry takes the interface of the first answer and then accepts the address from
// there. An answer from another interface than the named one is no error, just without effect. A
// record without "safe" needs both versions, and a refused one must leave the device's version
// fields untouched, even when its other string was good.
INSTANTIATE_TEST_SUITE_P(
    Cases, ResolveAnswers,
    ::testing::Values(
        ResolveCase{"named interface, then an A query", kNamed, kNamed, kVersions, 0, true, false, 0x271E, 0x03000000,
                    0},
        ResolveCase{"any interface adopts the first", 0, kOther, kVersions, 0, true, false, 0x271E, 0x03000000, 0},
        ResolveCase{"local host without query",
                    kNamed,
                    kLoopback,
                    {"crcp_vers=2.6.1", "router_vers=4.1.7"},
                    0,
                    false,
                    true,
                    0x2601,
                    0x04010007,
                    0},
        ResolveCase{"another interface is ignored", kNamed, kOther, kVersions, 0, false, false, 0x271E, 0, 0},
        ResolveCase{"safe needs no versions", kNamed, kNamed, {"safe"}, 0, true, false, 0x271E, 0, 1},
        ResolveCase{"crcp_vers with two numbers",
                    kNamed,
                    kNamed,
                    {"crcp_vers=2.7", "router_vers=3.0.0"},
                    ZUP_ERR_DNSSDFAIL,
                    false,
                    false,
                    0x271E,
                    0,
                    0},
        ResolveCase{"router major 0",
                    kNamed,
                    kNamed,
                    {"crcp_vers=2.7.30", "router_vers=0.1.2"},
                    ZUP_ERR_DNSSDFAIL,
                    false,
                    false,
                    0x271E,
                    0,
                    0},
        ResolveCase{"crcp_vers of 64 bytes is missing",
                    kNamed,
                    kNamed,
                    {"crcp_vers=" + kLong, "router_vers=3.0.0"},
                    ZUP_ERR_DNSSDFAIL,
                    false,
                    false,
                    0x271E,
                    0,
                    0},
        ResolveCase{
            "router_vers missing", kNamed, kNamed, {"crcp_vers=2.7.30"}, ZUP_ERR_DNSSDFAIL, false, false, 0x271E, 0, 0},
        ResolveCase{"empty crcp_vers",
                    kNamed,
                    kNamed,
                    {"crcp_vers=", "router_vers=3.0.0"},
                    ZUP_ERR_DNSSDFAIL,
                    false,
                    false,
                    0x271E,
                    0,
                    0}));

TEST_F(Resolution, SecondResolveAnswerAfterTheQueryStartedIsIgnored)
{
    DNSServiceRef ref = startResolve(kNamed);
    const std::vector<uint8_t> txt = txtRecord(kVersions);
    // Both replies come from one call into the library, so the second arrives when the first has
    // already started the query but before process returns.
    fake_.queue(ref, [ref, txt]() {
        ref->resolve_reply(ref, 0, kNamed, kDNSServiceErr_NoError, "dev1", "first.local.", htons(4440),
                           static_cast<uint16_t>(txt.size()), txt.data(), ref->context);
        ref->resolve_reply(ref, 0, kNamed, kDNSServiceErr_NoError, "dev1", "second.local.", htons(4441),
                           static_cast<uint16_t>(txt.size()), txt.data(), ref->context);
        return kDNSServiceErr_NoError;
    });
    EXPECT_EQ(ZUP_ERR_SUCCESS, process());
    DNSServiceRef query = fake_.operations.back();
    EXPECT_EQ("first.local.", query->name);
    answerQuery(query, kOther, {10, 0, 0, 9}); // another interface: ignored
    // The two queued answers are handed out one to a pass, which is why the first pass obtains
    // nothing and the second one does.
    answerQuery(query, kNamed, {10, 0, 0, 1});
    int obtained = 0;
    EXPECT_EQ(ZUP_ERR_SUCCESS, process(&obtained));
    EXPECT_EQ(0, obtained);
    EXPECT_EQ(ZUP_ERR_SUCCESS, process(&obtained));
    EXPECT_EQ(1, obtained);
    // The port must belong to the same answer as the host name; 4441 here would mean the late
    // answer had overwritten part of the entry.
    EXPECT_EQ(4440, zup_sockaddr_port(nr_device_addresses_address_at_index(list_, 0)));
    EXPECT_EQ(inet_addr("10.0.0.1"), zup_sockaddr_host_inet(nr_device_addresses_address_at_index(list_, 0)));
}

// A service answer without a port would make an entry that can never be reached.
TEST_F(Resolution, AnswerWithoutAPortIsRefused)
{
    // On loopback no A query would follow, so the missing port is the only thing that can stop
    // this entry from becoming valid.
    DNSServiceRef ref = startResolve(index(kLoopback));
    fake_.queue_resolve(ref, 0, index(kLoopback), "dev1", "me.local.", 0, txtRecord(kVersions));
    EXPECT_EQ(ZUP_ERR_DNSSDFAIL, process());
    EXPECT_EQ(0u, nr_device_addresses_num_valid_addresses(list_));
}

TEST_F(Resolution, AnAddressAnswerOfTheWrongLengthIsInvalidData)
{
    DNSServiceRef ref = startResolve(kNamed);
    fake_.queue_resolve(ref, 0, kNamed, "dev1", "far.local.", htons(4440), txtRecord(kVersions));
    ASSERT_EQ(ZUP_ERR_SUCCESS, process());
    // An A record is exactly 4 bytes. 16 bytes, the length of an IPv6 address, must not be cut
    // down to the first four.
    answerQuery(fake_.operations.back(), kNamed, std::vector<uint8_t>(16, 1));
    EXPECT_EQ(ZUP_ERR_INVALIDDATA, process());
    EXPECT_EQ(0u, nr_device_addresses_num_valid_addresses(list_));
}

TEST_F(Resolution, DnsSdErrorsAndRefusals)
{
    DNSServiceRef ref = startResolve(kNamed);
    // The error comes with the answer here. Further down, request_error makes the request itself
    // fail, and both must end in the same error code.
    fake_.queue_resolve(ref, 0, kNamed, "dev1", "far.local.", htons(4440), {}, kDNSServiceErr_NoSuchName);
    EXPECT_EQ(ZUP_ERR_DNSSDFAIL, process());
    fake_.request_error = kDNSServiceErr_Unsupported;
    EXPECT_EQ(ZUP_ERR_DNSSDFAIL, nr_device_addresses_resolve_address_at_index(list_, 0, kNamed));
}

// The device reports ADDRESSES and its move from RESOLVING to RESOLVED in one change report.
TEST_F(Resolution, DeviceBecomesResolvedThroughTheSetsProcessing)
{
    std::vector<uint32_t> changes;
    // The callback gets only the device, so the vector travels in its context and must be set
    // before the first change.
    device_->context = &changes;
    nr_device_set_changed_callback(device_, [](nr_device* device, uint32_t mask) {
        static_cast<std::vector<uint32_t>*>(device->context)->push_back(mask);
    });
    int socketsChanged = 0;
    nr_devices_set_context(devices_, &socketsChanged);
    nr_devices_set_sockets_changed_callback(
        devices_, [](nr_devices* devices) { ++*static_cast<int*>(nr_devices_get_context(devices)); });
    DNSServiceRef ref = startResolve(index(kLoopback));
    // The new resolve socket is reported from within the start call, before any processing.
    EXPECT_EQ(1, socketsChanged);
    fake_.queue_resolve(ref, 0, index(kLoopback), "dev1", "me.local.", htons(4440), txtRecord(kVersions));
    ASSERT_TRUE(runUntil([&] { return nr_device_get_state(device_) == NR_DEVICE_STATE_RESOLVED; }));
    // A single element proves that both changes came in one call; two reports with one bit each
    // would fail here.
    EXPECT_EQ((std::vector<uint32_t>{NR_DEVICE_CHANGE_ADDRESSES | NR_DEVICE_CHANGE_STATE}), changes);
    EXPECT_EQ(2, socketsChanged); // the resolve's socket went, reported after the pass
}

TEST_F(Resolution, DirectAddresses)
{
    zup_sockaddr address{};
    ASSERT_EQ(ZUP_ERR_SUCCESS, zup_sockaddr_init(&address, AF_INET, "10.0.0.5", 4440));
    // Leaves an operation running, so that setting an address directly has something to stop; the
    // socket of -1 below shows it did.
    startResolve(kNamed);
    EXPECT_EQ(ZUP_ERR_SUCCESS, nr_device_addresses_set_address_at_index(list_, 0, &address));
    EXPECT_EQ(-1, list_->addresses[0].socket);
    EXPECT_EQ(1u, nr_device_addresses_num_valid_addresses(list_));
    // A null address clears the entry again.
    EXPECT_EQ(ZUP_ERR_SUCCESS, nr_device_addresses_set_address_at_index(list_, 0, nullptr));
    EXPECT_EQ(nullptr, nr_device_addresses_address_at_index(list_, 0));
    // The device was made with one slot, so index 1 is out of range. A list of three slots is
    // refused as a whole and gives null.
    EXPECT_EQ(ZUP_ERR_INVALIDPARAMETER, nr_device_addresses_set_address_at_index(list_, 1, &address));
    EXPECT_EQ(nullptr, nr_device_addresses_new(device_, 3));
}

} // namespace
