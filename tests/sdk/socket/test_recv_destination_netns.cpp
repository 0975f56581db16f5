// Where a datagram came in: destination, interface (index and name) and TTL, as python3 peers
// send them on loopback, over a veth link whose interface index is 300, and by multicast.
#include "socket/zup_socket.h"

#include "PrivateNetwork.h"
#include "TestPaths.h"
#include "TestProcess.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <memory>
#include <string>

namespace {

constexpr const char* kOurAddress = "10.31.0.1";
constexpr const char* kPeerAddress = "10.31.0.2";
constexpr const char* kGroup = "239.31.0.7";
// Too large for one byte: an index cut to eight bits would come back as 44 (300 - 256), so the
// tests notice any narrowing.
constexpr uint32_t kVethIndex = 300;

// The "ifindex" of `ip -j link show <name>`.
uint32_t indexFromIp(const std::string& name)
{
    // Asks the ip tool, which gives the tests an index that does not come from the socket code
    // they check.
    const auto shown = testsupport::runProcess({"ip", "-j", "link", "show", name});
    const std::string key = "\"ifindex\":";
    const size_t at = shown.out.find(key);
    // stoul stops at the first character that is not a digit, so the rest of the JSON does no
    // harm. 0 stands for a link that was not found, since no real interface has that index.
    return at == std::string::npos ? 0 : static_cast<uint32_t>(std::stoul(shown.out.substr(at + key.size())));
}

// Our end vz0 (index 300, 10.31.0.1) and the peer's end vz1 (10.31.0.2) in a namespace of its
// own, made once per process.
testsupport::PeerNamespace* vethPeer(std::string& why)
{
    // Declared before peer because the initializer of peer writes the reason into it.
    static std::string failure;
    // The initializer runs on the first call only, so the tests of one process share the link. A
    // failed attempt is remembered as well: later calls return null with the same reason and do
    // not try again.
    static std::unique_ptr<testsupport::PeerNamespace> peer = [] {
        auto made = std::make_unique<testsupport::PeerNamespace>(kOurAddress, kPeerAddress, 24, "vz", kVethIndex);
        made->create(failure);
        return made;
    }();
    why = failure;
    return failure.empty() ? peer.get() : nullptr;
}

// Gives each test its own datagram socket on a free port with destination reports switched on.
// receiveFrom leaves its results in info_ and name_, which the tests then inspect.
class RecvDestination : public testing::Test {
protected:
    void SetUp() override
    {
        // Port 0 lets the system choose a free port. The same record is then overwritten with the
        // bound address, from which the port for the peers is read.
        zup_sockaddr any{};
        ASSERT_EQ(zup_sockaddr_init_unspec(&any, AF_INET, 0), ZUP_ERR_SUCCESS);
        ASSERT_EQ(zup_socket_bind_datagram(&socket_, &any), ZUP_ERR_SUCCESS);
        ASSERT_EQ(zup_socket_get_name(socket_, &any), ZUP_ERR_SUCCESS);
        port_ = zup_sockaddr_port(&any);
        ASSERT_EQ(zup_socket_set_recv_destination(socket_, 1), ZUP_ERR_SUCCESS);
    }

    // GoogleTest runs this even when SetUp failed, so socket_ may still be ZUP_SOCKET_INVALID
    // here.
    void TearDown() override { zup_socket_close(&socket_); }

    // Starts the peer, receives one of its datagrams with every report asked for, stops the peer.
    void receiveFrom(const std::vector<std::string>& prefix, const std::string& to,
                     const std::vector<std::string>& extra = {})
    {
        // prefix is the command that enters another network namespace, or empty for a peer in our
        // own; it has to come before the interpreter. A fatal failure in this helper ends only the
        // helper, and the calling test goes on to its own checks.
        std::vector<std::string> argv = prefix;
        std::vector<std::string> peer = {testsupport::python3(),
                                         testsupport::sourcePath("tests/sdk/socket/ttl_peer.py"),
                                         "--to",
                                         to,
                                         "--port",
                                         std::to_string(port_),
                                         "--ttl",
                                         "7"};
        peer.insert(peer.end(), extra.begin(), extra.end());
        argv.insert(argv.end(), peer.begin(), peer.end());
        testsupport::BackgroundProcess sender(argv);
        // Waiting for READY keeps the interpreter's start-up time out of the limit on the receive
        // below.
        ASSERT_TRUE(sender.waitForOutput("READY", 10000)) << sender.readAvailable();
        const zup_utime limit{10, 0};
        ASSERT_EQ(zup_socket_wait_for_read(socket_, &limit), ZUP_ERR_SUCCESS);
        info_ = zup_recv_destination{};
        // 31 sets the five lowest bits and so asks for all five reports: source, destination,
        // interface index, interface name and TTL. On return the same field says which were filled
        // in.
        info_.flags = 31;
        // The name is written into a member, so the pointer in info_ stays valid after this helper
        // returns.
        info_.interface_name = name_;
        info_.interface_name_size = sizeof name_;
        char buffer[64];
        size_t length = sizeof buffer;
        ASSERT_EQ(zup_socket_recv_destination(socket_, buffer, &length, &info_), ZUP_ERR_SUCCESS);
        EXPECT_EQ(std::string(buffer, length), "ttl-peer");
        sender.write("stop\n");
    }

    std::string host(const zup_sockaddr& sa)
    {
        char text[32];
        return zup_sockaddr_host_str(&sa, text, sizeof text);
    }

    zup_socket_t socket_ = ZUP_SOCKET_INVALID;
    uint16_t port_ = 0;
    zup_recv_destination info_{};
    char name_[32] = {};
};

TEST_F(RecvDestination, LoopbackPeerGivesTtlDestinationAndLoIndex)
{
    receiveFrom({}, "127.0.0.1");
    EXPECT_EQ(info_.flags, 31u);
    EXPECT_EQ(info_.ttl, 7);
    EXPECT_EQ(host(info_.destination), "127.0.0.1");
    // The destination report covers the address only, so its port is 0 and not port_.
    EXPECT_EQ(zup_sockaddr_port(&info_.destination), 0);
    EXPECT_EQ(info_.interface_index, indexFromIp("lo"));
    EXPECT_STREQ(name_, "lo");
    EXPECT_EQ(host(info_.source), "127.0.0.1");
}

TEST_F(RecvDestination, VethOfIndex300KeepsTheWholeIndex)
{
    std::string why;
    testsupport::PeerNamespace* peer = vethPeer(why);
    if (!peer)
        GTEST_SKIP() << "cannot make the veth link here: " << why;
    // Makes sure the link really got the requested index; otherwise the comparison below would
    // prove nothing.
    ASSERT_EQ(indexFromIp("vz0"), kVethIndex);
    // The empty command yields just the prefix that enters the peer's namespace; receiveFrom
    // appends the peer's own command line to it.
    receiveFrom(testsupport::inNetworkNamespaceOf(peer->pid(), {}), kOurAddress);
    EXPECT_EQ(info_.interface_index, kVethIndex);
    EXPECT_STREQ(name_, "vz0");
    EXPECT_EQ(info_.ttl, 7);
    EXPECT_EQ(host(info_.destination), kOurAddress);
    EXPECT_EQ(host(info_.source), kPeerAddress);
}

TEST_F(RecvDestination, MulticastDatagramGivesTheGroup)
{
    std::string why;
    testsupport::PeerNamespace* peer = vethPeer(why);
    if (!peer)
        GTEST_SKIP() << "cannot make the veth link here: " << why;
    zup_interface vz{};
    vz.index = kVethIndex;
    ASSERT_EQ(zup_sockaddr_init(&vz.address, AF_INET, kOurAddress, 0), ZUP_ERR_SUCCESS);
    uint32_t group = 0;
    // inet_pton writes the group in network byte order, the form in which it is handed to the
    // membership calls.
    ASSERT_EQ(inet_pton(AF_INET, kGroup, &group), 1);
    // The join must come before the peer starts, because datagrams to a group that nobody has
    // joined on this link are not delivered.
    ASSERT_EQ(zup_socket_add_membership(socket_, group, &vz), ZUP_ERR_SUCCESS);
    receiveFrom(testsupport::inNetworkNamespaceOf(peer->pid(), {}), kGroup, {"--multicast-interface", kPeerAddress});
    EXPECT_EQ(host(info_.destination), kGroup);
    EXPECT_EQ(info_.interface_index, kVethIndex);
    EXPECT_EQ(info_.ttl, 7);
    EXPECT_EQ(zup_socket_drop_membership(socket_, group, &vz), ZUP_ERR_SUCCESS);
}

TEST_F(RecvDestination, OnlyWhatWasAskedForIsFilledIn)
{
    zup_sockaddr self{};
    ASSERT_EQ(zup_sockaddr_init_loopback(&self, AF_INET, port_), ZUP_ERR_SUCCESS);
    size_t length = 2;
    ASSERT_EQ(zup_socket_sendto(socket_, "hi", &length, &self), ZUP_ERR_SUCCESS);
    zup_recv_destination info{};
    // 0x100 is no known report. It must be gone from the flags on return, which list only what was
    // delivered.
    info.flags = ZUP_RECV_DESTINATION_SOURCE | ZUP_RECV_DESTINATION_TTL | 0x100;
    char buffer[8];
    // length goes in as the buffer's capacity and comes out as the datagram's size, so the 2 left
    // from sending has to be replaced.
    length = sizeof buffer;
    ASSERT_EQ(zup_socket_recv_destination(socket_, buffer, &length, &info), ZUP_ERR_SUCCESS);
    EXPECT_EQ(info.flags, ZUP_RECV_DESTINATION_SOURCE | ZUP_RECV_DESTINATION_TTL);
    EXPECT_EQ(info.ttl, 64); // the system's default for unicast
    // Asking for the name without a buffer is refused and clears the flags. The one datagram sent
    // has already been read, so the error cannot depend on incoming data.
    zup_recv_destination no_buffer{};
    no_buffer.flags = ZUP_RECV_DESTINATION_INTERFACE_NAME;
    EXPECT_EQ(zup_socket_recv_destination(socket_, buffer, &length, &no_buffer), ZUP_ERR_INVALIDPARAMETER);
    EXPECT_EQ(no_buffer.flags, 0u);
}

} // namespace
