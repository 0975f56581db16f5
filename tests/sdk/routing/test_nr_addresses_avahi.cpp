// Device address resolution against real mDNS: a private avahi-daemon on each side of a veth pair
// (the test's own network namespace and a peer namespace), services published with avahi-publish
// and resolved by name, compared with what avahi-browse resolves.
#include "AvahiBrowse.h"
#include "WaitUntil.h"
#include "routing/src/nr_addresses.h"
#include "routing/src/nr_devices.h"

#include <arpa/inet.h>
#include <net/if.h>

namespace {

// Adds a device set to the avahi setup of the base class and resolves through the real library.
// Services are published on either side, and avahi-browse gives the address and port that the
// resolver's result is compared with.
class ResolveAvahi : public browsetest::BrowseAvahi {
protected:
    void SetUp() override
    {
        BrowseAvahi::SetUp();
        // A skip or a fatal failure in the base only leaves the base's own SetUp, so it has to be
        // asked for here before going on.
        if (IsSkipped() || HasFatalFailure())
            return;
        ASSERT_EQ(ZUP_ERR_SUCCESS, nr_devices_new(nullptr, &devices_));
    }
    void TearDown() override
    {
        // The devices are closed before the set they belong to is deleted. TearDown also runs
        // after a skipped SetUp, when devices_ is still null.
        for (nr_device* device : opened_)
            nr_device_close(device);
        if (devices_)
            nr_devices_delete(devices_);
        BrowseAvahi::TearDown();
    }

    // Starts as a timeout without a device, which is what a caller sees if not even the record
    // could be made.
    struct Outcome {
        zup_error_t result = ZUP_ERR_TIMEDOUT;
        nr_device* device = nullptr;
        bool queried = false;
    };

    // Resolves name on the interface until an address comes, an error ends it, or the bound.
    Outcome resolve(const std::string& name, uint32_t interfaceIndex, int bound_ms = 20000)
    {
        Outcome outcome;
        if (nr_device_new_record(devices_, 1, name.c_str(), &outcome.device) != ZUP_ERR_SUCCESS)
            return outcome;
        opened_.push_back(outcome.device);
        nr_device_addresses* list = nr_device_get_sockaddrs(outcome.device);
        outcome.result = nr_device_addresses_resolve_address_at_index(list, 0, interfaceIndex);
        int obtained = 0;
        // An error ends the loop as well as an address, so a refused answer is reported at once
        // and not after the whole bound.
        const auto ended = [&] { return outcome.result != ZUP_ERR_SUCCESS || obtained != 0; };
        (void)testsupport::waitUntil(ended, bound_ms, [&] {
            orvik_sockets sockets;
            // Filled anew on each turn: select overwrites the set, and the list's socket changes
            // when the resolve is followed by a query.
            orvik_sockets_clear(&sockets);
            nr_device_addresses_get_sockets(list, &sockets);
            // Waits up to 200 ms. A quiet turn returns without touching the outcome, and the loop
            // goes on until the bound.
            timeval wait{0, 200000};
            if (select(sockets.limit, &sockets.read, nullptr, nullptr, &wait) <= 0)
                return;
            outcome.result = nr_device_addresses_process_sockets(list, &sockets, &obtained);
            // Kept once seen, because a later pass may find the flag gone when the address has
            // come.
            outcome.queried = outcome.queried || (list->addresses[0].flags & NR_DEVICE_ADDRESS_QUERYING);
        });
        if (obtained != 0)
            return outcome;
        // The last pass may well have succeeded without bringing an address; running into the
        // bound then has to count as a timeout, not as success.
        if (outcome.result == ZUP_ERR_SUCCESS)
            outcome.result = ZUP_ERR_TIMEDOUT;
        return outcome;
    }

    // The IPv4 address avahi-resolve finds for host on the near side, or "".
    std::string ipv4Of(const std::string& host)
    {
        const testsupport::ProcessResult run =
            testsupport::runProcess(near_.withBus({"avahi-resolve", "-4", "-n", host}), "", 20000);
        // The tool prints the name, a tab and the address. Without a tab nothing was found, and
        // the result is empty.
        const size_t tab = run.out.find('\t');
        if (tab == std::string::npos)
            return "";
        std::string address = run.out.substr(tab + 1);
        while (!address.empty() && (address.back() == '\n' || address.back() == ' '))
            address.pop_back();
        return address;
    }

    // Address and port of name as "avahi-browse -rpt" on the near side resolves it over IPv4.
    bool browsed(const std::string& name, std::string* address, int* port)
    {
        // Each look runs avahi-browse to its end: no pause between two.
        return testsupport::waitUntil([&] { return browsedOnce(name, address, port); }, 20000, 0);
    }

    // Reads the semicolon-separated lines of one run and takes the first resolved IPv4 line for
    // name. False means not found yet, and browsed then runs it again.
    bool browsedOnce(const std::string& name, std::string* address, int* port)
    {
        const testsupport::ProcessResult run =
            testsupport::runProcess(near_.withBus({"avahi-browse", "-rpt", "_netaudio-arc._udp"}), "", 20000);
        size_t at = 0;
        while (at < run.out.size()) {
            size_t stop = run.out.find('\n', at);
            if (stop == std::string::npos)
                stop = run.out.size();
            std::vector<std::string> fields;
            std::string line = run.out.substr(at, stop - at);
            at = stop + 1;
            // Takes the first nine fields only: the mark, interface, protocol, name, type, domain,
            // host, address and port. Each must be closed by a semicolon, and the TXT strings
            // behind the port stay unread, so semicolons in them do no harm.
            for (size_t from = 0, semi = 0; fields.size() < 9; from = semi + 1) {
                semi = line.find(';', from);
                if (semi == std::string::npos)
                    break;
                fields.push_back(line.substr(from, semi - from));
            }
            if (fields.size() == 9 && fields[0] == "=" && fields[2] == "IPv4" && fields[3] == name) {
                // The column says how the answer came, not the address's family: over IPv4 a
                // service may still resolve to the host's IPv6 address. Ask for the host's
                // IPv4 address then, as the resolver's A query does.
                *address = fields[7].find(':') == std::string::npos ? fields[7] : ipv4Of(fields[6]);
                *port = std::atoi(fields[8].c_str());
                // The address is empty when the host's IPv4 address could not be found; the search
                // then goes on with the next line.
                if (!address->empty())
                    return true;
            }
        }
        return false;
    }

    // The arguments follow "avahi-publish -s": the name, the type, the port and then any TXT
    // strings.
    std::unique_ptr<testsupport::BackgroundProcess> publishNear(const std::vector<std::string>& arguments)
    {
        std::vector<std::string> argv = {"avahi-publish", "-s"};
        argv.insert(argv.end(), arguments.begin(), arguments.end());
        return std::make_unique<testsupport::BackgroundProcess>(near_.withBus(argv));
    }

    nr_devices* devices_ = nullptr;
    std::vector<nr_device*> opened_;
};

void expectAddress(nr_device* device, const std::string& address, int port)
{
    const zup_sockaddr* resolved = nr_device_addresses_address_at_index(nr_device_get_sockaddrs(device), 0);
    // The fatal check leaves only this helper; it keeps the null pointer from being read below,
    // but the calling test goes on.
    ASSERT_NE(nullptr, resolved);
    EXPECT_EQ(inet_addr(address.c_str()), zup_sockaddr_host_inet(resolved));
    EXPECT_EQ(port, zup_sockaddr_port(resolved));
}

TEST_F(ResolveAvahi, FarDevicesByNameWithVersionsSafeModeAndBadVersions)
{
    auto dev1 = publish({"dev1", "_netaudio-arc._udp", "4440", "crcp_vers=2.7.30", "router_vers=3.0.0"});
    auto dev2 = publish({"dev2", "_netaudio-arc._udp", "4441", "safe"});
    auto dev3 = publish({"dev3", "_netaudio-arc._udp", "4442", "crcp_vers=2.7", "router_vers=3.0.0"});
    std::string address;
    int port = 0;
    // Waits until the far service can be seen from the near side, so that the resolves below do
    // not race with its publication.
    ASSERT_TRUE(browsed("dev1", &address, &port));
    EXPECT_EQ(peer_.peerAddress(), address);

    const uint32_t veth = if_nametoindex("hvmdns0");
    ASSERT_NE(0u, veth);
    // Index 0 stands for any interface. Both rounds must end on the veth, since an entry without
    // an interface adopts the one that answered.
    for (uint32_t index : {0u, veth}) {
        Outcome any = resolve("dev1", index);
        ASSERT_EQ(ZUP_ERR_SUCCESS, any.result) << "interface " << index;
        expectAddress(any.device, address, port);
        // The far host is not local, so its address can only come through an A query.
        EXPECT_TRUE(any.queried);
        EXPECT_EQ(0x271E, any.device->protocol_version);
        EXPECT_EQ(0x03000000u, orvik_version_to_uint32_8_8_16(&any.device->router_version));
        EXPECT_EQ(veth, nr_device_get_sockaddrs(any.device)->addresses[0].interface_index);
    }

    // No version strings were published for dev2, so this succeeds only because of "safe".
    Outcome safe = resolve("dev2", veth);
    ASSERT_EQ(ZUP_ERR_SUCCESS, safe.result);
    EXPECT_EQ(1u, safe.device->safe_mode);
    expectAddress(safe.device, address, 4441);

    // The version has two numbers where three are needed. Expecting this error and not a timeout
    // shows that the answer did arrive and was refused.
    EXPECT_EQ(ZUP_ERR_DNSSDFAIL, resolve("dev3", veth).result);
}

TEST_F(ResolveAvahi, NearDeviceOnLoopbackNeedsNoAddressQuery)
{
    auto local = publishNear({"here", "_netaudio-arc._udp", "4450", "crcp_vers=2.7.30", "router_vers=3.0.0"});
    std::string address;
    int port = 0;
    ASSERT_TRUE(browsed("here", &address, &port));
    // Resolved on the loopback index, so the answer itself shows that the service runs on this
    // host.
    Outcome outcome = resolve("here", nr_devices_get_localhost(devices_)->index);
    ASSERT_EQ(ZUP_ERR_SUCCESS, outcome.result);
    EXPECT_FALSE(outcome.queried);
    expectAddress(outcome.device, "127.0.0.1", 4450);
}

} // namespace
