// The descriptor backend on its own (no socket task): descriptor limits, options, error
// mapping, interface addresses and multicast membership.
#include "VsockTestSupport.h"

#include "TestProcess.h"

#include "vsock/vsock_wrap.h"
#include "vsock/vsock_wrap_errors.h"
#include "vsock/vsock_wrap_internal.h"

#include <cerrno>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/resource.h>
#include <unistd.h>
#include <vector>

using namespace vsocktest;

namespace {

// Starts the backend for each test and deletes the sockets the test made. create() notes every
// handle it hands out; a handle obtained another way, such as from an accept, has to be added to
// handles by the test.
class VsockBackend : public ::testing::Test {
protected:
    void SetUp() override { vsock_wrap_startup(); }
    void TearDown() override
    {
        for (int handle : handles)
            (void)vsock_wrapDeleteSock(handle); // close-down: a test may have closed it itself
    }
    // Returns the handle, or -1 on failure, with the backend's status going to the optional
    // pointer. It asserts nothing, so tests can use it for creations that are meant to fail.
    int create(s32 type, u16 port, s32* status = nullptr)
    {
        VSOCK_SOCK_CREATE c = createRecord(type, port);
        int handle = -1;
        const s32 result = vsock_wrapCreateSock(&handle, &c, nullptr);
        if (status != nullptr)
            *status = result;
        if (handle >= 0)
            handles.push_back(handle);
        return handle;
    }
    std::vector<int> handles;
};

int intOption(int fd, int level, int name)
{
    int value = -1;
    socklen_t length = sizeof(value);
    getsockopt(fd, level, name, &value, &length);
    return value;
}

TEST_F(VsockBackend, EachKindGetsItsOptions)
{
    const int client = create(VSOCK_TYPE_TCP_CLIENT, 0);
    const int listener = create(VSOCK_TYPE_TCP_LISTEN, 41001);
    const int udp = create(VSOCK_TYPE_UDP, 41002);
    ASSERT_GE(client, 0);
    ASSERT_GE(listener, 0);
    ASSERT_GE(udp, 0);
    // A handle is an index into the backend's table, not a system descriptor, so descriptorOf has
    // to translate it before fcntl or getsockopt can be asked.
    const int clientFd = vsock_detail::descriptorOf(client);
    EXPECT_NE(0, fcntl(clientFd, F_GETFL) & O_NONBLOCK);
    EXPECT_EQ(1, intOption(clientFd, IPPROTO_TCP, TCP_NODELAY));
    const int listenerFd = vsock_detail::descriptorOf(listener);
    EXPECT_NE(0, intOption(listenerFd, SOL_SOCKET, SO_REUSEADDR));
    // SO_ACCEPTCONN is set only once listen() has succeeded, so this shows that creating the
    // listener also made it listen.
    EXPECT_NE(0, intOption(listenerFd, SOL_SOCKET, SO_ACCEPTCONN));
    EXPECT_NE(0, intOption(vsock_detail::descriptorOf(udp), SOL_SOCKET, SO_BROADCAST));
}

TEST_F(VsockBackend, Ipv6ListenersAndDatagramSocketsAreRefused)
{
    for (s32 type : {VSOCK_TYPE_TCP_LISTEN, VSOCK_TYPE_UDP}) {
        VSOCK_SOCK_CREATE c = createRecord(type, 41003);
        c.local.addr.family = NETC_AF_INET6;
        // Starts at a value that looks valid, so that finding -1 afterwards proves the failing
        // call wrote it.
        int handle = 5;
        EXPECT_EQ(kParam, vsock_wrapCreateSock(&handle, &c, nullptr));
        EXPECT_EQ(-1, handle);
    }
    // An unknown type is refused in the same way, here with an IPv4 address so that the type is
    // the only fault.
    VSOCK_SOCK_CREATE c = createRecord(3, 0);
    int handle = 5;
    EXPECT_EQ(kParam, vsock_wrapCreateSock(&handle, &c, nullptr));
}

// Uses port 0 throughout, so the sockets cannot collide on a port and the table is the limit that
// is reached.
TEST_F(VsockBackend, The33rdDescriptorFindsNoEntry)
{
    for (int i = 0; i < VSOCK_DESCRIPTOR_COUNT; ++i)
        ASSERT_GE(create(VSOCK_TYPE_UDP, 0), 0) << i;
    s32 status = 0;
    EXPECT_EQ(-1, create(VSOCK_TYPE_UDP, 0, &status));
    EXPECT_EQ(kNoRes, status);
    // Freeing one entry makes room again.
    ASSERT_EQ(0, vsock_wrapDeleteSock(handles.back()));
    // Dropped from the list because its entry is free again: the next create may hand out the same
    // number, which TearDown would then delete twice.
    handles.pop_back();
    EXPECT_GE(create(VSOCK_TYPE_UDP, 0), 0);
}

TEST_F(VsockBackend, UnboundDatagramSocketGetsAPortOnItsFirstSend)
{
    const int unbound = create(VSOCK_TYPE_UDP, 0);
    const int bound = create(VSOCK_TYPE_UDP, 41004);
    sockaddr_in address{};
    socklen_t length = sizeof(address);
    getsockname(vsock_detail::descriptorOf(unbound), reinterpret_cast<sockaddr*>(&address), &length);
    // Port 0 in the record leaves the socket unbound, and the system reports port 0 until the
    // first send makes it pick one.
    EXPECT_EQ(0, address.sin_port);
    getsockname(vsock_detail::descriptorOf(bound), reinterpret_cast<sockaddr*>(&address), &length);
    EXPECT_EQ(htons(41004), address.sin_port);

    const VSOCK_ENDPOINT to = loopback(41004);
    u32 sent = 0;
    ASSERT_EQ(0, vsock_wrapSendUdp(unbound, "x", 1, &to, &sent));
    EXPECT_EQ(1u, sent);
    getsockname(vsock_detail::descriptorOf(unbound), reinterpret_cast<sockaddr*>(&address), &length);
    EXPECT_NE(0, address.sin_port);

    char buffer[8];
    VSOCK_ENDPOINT from{};
    int got = 0;
    // The receive does not wait, so this counts on the loopback having queued the datagram by the
    // time the send returned.
    ASSERT_EQ(0, vsock_wrapRecvUdp(bound, buffer, sizeof(buffer), &from, &got));
    EXPECT_EQ(1, got);
    // The endpoint carries the port in host order while sockaddr_in holds it in network order,
    // hence the conversion.
    EXPECT_EQ(ntohs(address.sin_port), from.port);
    EXPECT_EQ(NETC_AF_INET, from.addr.family);
}

TEST_F(VsockBackend, BroadcastCanBeSentFromABoundSocket)
{
    const int udp = create(VSOCK_TYPE_UDP, 41005);
    VSOCK_ENDPOINT to = loopback(41006);
    to.addr.addr[1] = to.addr.addr[2] = to.addr.addr[3] = 255; // 127.255.255.255
    u32 sent = 0;
    EXPECT_EQ(0, vsock_wrapSendUdp(udp, "hello", 5, &to, &sent));
    EXPECT_EQ(5u, sent);
}

TEST_F(VsockBackend, EmptyReceiveReportsWouldBlockAndTheAnyAddress)
{
    const int udp = create(VSOCK_TYPE_UDP, 41007);
    char buffer[8];
    // The endpoint and the count start with non-empty values, so the checks below show that a
    // receive without data clears both.
    VSOCK_ENDPOINT from = loopback(99);
    int got = 7;
    EXPECT_EQ(static_cast<s32>(0xFACE0005u), vsock_wrapRecvUdp(udp, buffer, sizeof(buffer), &from, &got));
    EXPECT_EQ(0, got);
    EXPECT_EQ(0, from.port);
    EXPECT_EQ(NETC_AF_NONE, from.addr.family);
}

TEST_F(VsockBackend, WritingToAResetConnectionGivesAStatusNotASignal)
{
    const int listener = create(VSOCK_TYPE_TCP_LISTEN, 41008);
    ASSERT_GE(listener, 0);
    PlainSocket peer = PlainSocket::tcpConnect(41008);
    ASSERT_GE(peer.fd(), 0);
    int accepted = -1;
    VSOCK_ENDPOINT from{};
    // The listener does not block, so the accept is repeated until the connection has come
    // through.
    ASSERT_TRUE(testsupport::waitUntil([&] { return vsock_wrapAccept(listener, &from, &accepted) == 0; }, 10000, 2));
    // This handle came from the accept and not from create(), so it is listed here for TearDown to
    // delete.
    handles.push_back(accepted);
    EXPECT_EQ(NETC_AF_INET, from.addr.family);
    EXPECT_EQ(127, from.addr.addr[0]);
    peer.resetConnection();

    // The first write may still be taken; the reset shows by the second at the latest.
    s32 status = 0;
    // Writing to a connection that was reset can fail with ECONNRESET first and EPIPE later; both
    // map to the same status, so it does not matter which one ends the loop. EPIPE by default also
    // raises SIGPIPE, which would kill the test process, so getting past this point shows that no
    // signal was raised.
    ASSERT_TRUE(testsupport::waitUntil(
        [&] {
            u32 sent = 0;
            status = vsock_wrapSendTcp(accepted, "data", 4, &sent);
            return status != 0;
        },
        10000, 2));
    EXPECT_EQ(kObj, status);
}

TEST_F(VsockBackend, AcceptWithNothingWaitingWouldBlock)
{
    const int listener = create(VSOCK_TYPE_TCP_LISTEN, 41009);
    int accepted = 3;
    // The null endpoint shows that the caller need not ask for the peer's address.
    EXPECT_EQ(static_cast<s32>(0xFACE0005u), vsock_wrapAccept(listener, nullptr, &accepted));
    EXPECT_EQ(-1, accepted);
}

TEST_F(VsockBackend, RefusedConnectShowsInTheConnectResult)
{
    const int client = create(VSOCK_TYPE_TCP_CLIENT, 0);
    const VSOCK_ENDPOINT nobody = loopback(41010);
    // The connect has only begun at this point; the refusal arrives later and has to be fetched
    // separately.
    EXPECT_EQ(static_cast<s32>(0xFACE0005u), vsock_wrapConnect(client, &nobody));
    // Reading the outcome consumes it.
    s32 result = 0;
    // The value is stored inside the condition because the call that sees the error also clears
    // it: asking again afterwards would no longer give the refusal.
    ASSERT_TRUE(testsupport::waitUntil([&] { return (result = vsock_wrapGetConnectResult(client)) != 0; }, 10000, 2));
    EXPECT_EQ(kObj, result);
}

TEST_F(VsockBackend, ShutdownTakesOnlyOneAndTwo)
{
    const int client = create(VSOCK_TYPE_TCP_CLIENT, 0);
    // The value 0 fails the argument check, while 1 passes it and gets as far as the system, which
    // refuses because the socket has no connection. The two statuses tell these cases apart.
    EXPECT_EQ(kParam, vsock_wrap_shutdown(client, 0));
    EXPECT_EQ(kObj, vsock_wrap_shutdown(client, 1)); // not connected
}

// Descriptors that select() cannot watch are refused before they reach the table.
TEST_F(VsockBackend, DescriptorsBeyondTheSelectLimitAreRefused)
{
    rlimit limit{};
    getrlimit(RLIMIT_NOFILE, &limit);
    // Raises the soft limit to 64 above FD_SETSIZE, or to the hard limit if that is lower. With an
    // FD_SETSIZE of 1024 that means 1088. The test is skipped if fewer than five numbers beyond
    // FD_SETSIZE would be available.
    if (limit.rlim_cur <= FD_SETSIZE) {
        limit.rlim_cur = limit.rlim_max > FD_SETSIZE + 64 ? FD_SETSIZE + 64 : limit.rlim_max;
        setrlimit(RLIMIT_NOFILE, &limit);
        getrlimit(RLIMIT_NOFILE, &limit);
    }
    if (limit.rlim_cur <= FD_SETSIZE + 4)
        GTEST_SKIP() << "cannot open descriptors beyond FD_SETSIZE here";
    // The listener and the connecting peer must exist before the numbers run out, as both need
    // descriptors that select() can still watch.
    const int listener = create(VSOCK_TYPE_TCP_LISTEN, 41011);
    ASSERT_GE(listener, 0);
    PlainSocket peer = PlainSocket::tcpConnect(41011);
    ASSERT_GE(peer.fd(), 0);

    // Fill every free descriptor number below the limit.
    std::vector<int> fillers;
    for (;;) {
        int fd = open("/dev/null", O_RDONLY | O_CLOEXEC);
        if (fd < 0)
            break;
        // open() returns the lowest free number, so the first one at or above FD_SETSIZE means
        // that all below are taken. It is closed again, and the next descriptor made will land in
        // that range.
        if (fd >= FD_SETSIZE) {
            close(fd);
            break;
        }
        fillers.push_back(fd);
    }
    s32 status = 0;
    EXPECT_EQ(-1, create(VSOCK_TYPE_UDP, 0, &status));
    EXPECT_EQ(kNoRes, status);
    int accepted = 5;
    // The peer's connection is already waiting, so the accept does get a descriptor, and it is
    // refused for its number and not for lack of a connection.
    EXPECT_EQ(kNoRes, vsock_wrapAccept(listener, nullptr, &accepted));
    EXPECT_EQ(-1, accepted);
    for (int fd : fillers)
        close(fd);
    // Nothing of the refused descriptors stayed in the table.
    for (int i = 0; i < VSOCK_DESCRIPTOR_COUNT; ++i) {
        // The listener is the one entry in use: the peer is a plain socket of the test and never
        // enters the table.
        if (i != listener) {
            EXPECT_EQ(-1, vsock_detail::descriptorOf(i)) << i;
        }
    }
}

TEST_F(VsockBackend, OwnerInformationIsCheckedAndKept)
{
    // Any non-null pointer will do, because the test only compares it with what comes back.
    T_VSOCK_SOCKET_MANAGE* manager = reinterpret_cast<T_VSOCK_SOCKET_MANAGE*>(this);
    // Handles run from 0 to 31, so 32 is the first one out of range.
    EXPECT_EQ(kParam, vsock_wrapSetOwnerSocketInfo(32, manager, 1));
    EXPECT_EQ(kParam, vsock_wrapSetOwnerSocketInfo(0, nullptr, 1));
    EXPECT_EQ(kParam, vsock_wrapSetOwnerSocketInfo(0, manager, -1));
    // No socket was created in this test, so the owner is kept for a table entry whether or not a
    // socket is open there.
    ASSERT_EQ(0, vsock_wrapSetOwnerSocketInfo(3, manager, 17));
    T_VSOCK_SOCKET_MANAGE* got = nullptr;
    int slot = -1;
    ASSERT_EQ(0, vsock_wrapGetOwnerSocketInfo(3, &got, &slot));
    EXPECT_EQ(manager, got);
    EXPECT_EQ(17, slot);
    EXPECT_EQ(kParam, vsock_wrapGetOwnerSocketInfo(3, nullptr, &slot));
}

TEST_F(VsockBackend, LoopbackIsInterfaceZeroAndNothingLiesBeyondTheLast)
{
    VSOCK_ADDRUNIT records[8];
    const s32 count = vsock_wrapGetLocalAddr(0, NETC_AF_INET, records, 8);
    ASSERT_GE(count, 1);
    EXPECT_EQ(NETC_AF_INET, records[0].family);
    EXPECT_EQ(127, records[0].addr[0]);
    const u8 mask8[4] = {255, 0, 0, 0};
    // For IPv4 the mask field holds the four mask bytes in address order, so it is compared as
    // bytes and not as a number. For IPv6, below, the same field holds the prefix length, 128 for
    // ::1.
    EXPECT_EQ(0, memcmp(&records[0].mask, mask8, 4));

    const s32 v6 = vsock_wrapGetLocalAddr(0, NETC_AF_INET6, records, 8);
    ASSERT_GE(v6, 1);
    EXPECT_EQ(NETC_AF_INET6, records[0].family);
    EXPECT_EQ(128u, records[0].mask);
    EXPECT_EQ(1, records[0].addr[15]);

    // Only loopback exists in this namespace.
    EXPECT_EQ(kNotActive, vsock_wrapGetLocalAddr(1, NETC_AF_NONE, records, 8));
    // A negative index is a bad argument, while an index past the last interface answers
    // kNotActive; a caller that counts upwards can use the latter as its end.
    EXPECT_EQ(kParam, vsock_wrapGetLocalAddr(-1, NETC_AF_NONE, records, 8));
    EXPECT_EQ(kParam, vsock_wrapGetLocalAddr(0, 5, records, 8));
    EXPECT_EQ(kParam, vsock_wrapGetLocalAddr(0, NETC_AF_NONE, nullptr, 8));
    EXPECT_EQ(kParam, vsock_wrapGetLocalAddr(0, NETC_AF_NONE, records, 0));
    // Without a family both kinds are listed. Loopback has at least one of each, as shown above,
    // so a result of 1 can only come from the record limit.
    EXPECT_EQ(1, vsock_wrapGetLocalAddr(0, NETC_AF_NONE, records, 1)) << "stops at the count";
}

// True when the command ran and exited with 0. The program name goes in front because argv starts
// with it.
bool ip(const std::vector<std::string>& arguments)
{
    std::vector<std::string> argv = {"ip"};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    return testsupport::runProcess(argv, {}, 10000).exitCode == 0;
}

// Interfaces of the private namespace only: a veth pair, label aliases, one side without IPv4.
TEST_F(VsockBackend, InterfacesAreCountedByNameWithLabelAliasesFoldedIn)
{
    // The pair and the extra addresses are not removed afterwards, so within one namespace a test
    // that expects loopback alone has to run before this one.
    if (!ip({"link", "add", "vt0", "type", "veth", "peer", "name", "vt1"}))
        GTEST_SKIP() << "no veth interfaces here";
    ASSERT_TRUE(ip({"link", "set", "vt0", "up"}));
    ASSERT_TRUE(ip({"link", "set", "vt1", "up"}));
    ASSERT_TRUE(ip({"addr", "add", "10.9.8.7/24", "dev", "vt0"}));
    ASSERT_TRUE(ip({"addr", "add", "10.9.8.8/24", "dev", "vt0", "label", "vt0:5"}));
    ASSERT_TRUE(ip({"addr", "add", "127.0.0.2/8", "dev", "lo", "label", "lo:1"}));

    VSOCK_ADDRUNIT records[8];
    // The address labelled lo:1 counts towards lo and does not become an interface of its own, so
    // index 0 now gives two addresses.
    ASSERT_EQ(2, vsock_wrapGetLocalAddr(0, NETC_AF_INET, records, 8)) << "loopback with its alias";
    EXPECT_EQ(2, records[1].addr[3]);

    // The pair in the system's order (vt1 was made first); vt1 has no IPv4 address.
    EXPECT_EQ(0, vsock_wrapGetLocalAddr(1, NETC_AF_INET, records, 8));
    ASSERT_EQ(2, vsock_wrapGetLocalAddr(2, NETC_AF_INET, records, 8));
    const u8 first[4] = {10, 9, 8, 7};
    const u8 second[4] = {10, 9, 8, 8};
    const u8 mask24[4] = {255, 255, 255, 0};
    EXPECT_EQ(0, memcmp(records[0].addr, first, 4));
    EXPECT_EQ(0, memcmp(records[1].addr, second, 4));
    EXPECT_EQ(0, memcmp(&records[1].mask, mask24, 4));
    EXPECT_EQ(kNotActive, vsock_wrapGetLocalAddr(3, NETC_AF_NONE, records, 8)) << "an alias is no interface";

    // Link-local IPv6 addresses carry their scope.
    s32 v6 = 0;
    // The system assigns link-local addresses some time after both ends are up, hence the wait.
    // Its outcome is not asserted: if no address appears, v6 is not positive and the loop checks
    // nothing.
    testsupport::waitUntil([&] { return (v6 = vsock_wrapGetLocalAddr(2, NETC_AF_INET6, records, 8)) > 0; }, 5000, 2);
    for (s32 i = 0; i < v6; ++i) {
        if (records[i].addr[0] == 0xFE && records[i].addr[1] == 0x80) {
            // A link-local address is ambiguous without its interface, so the scope must be filled
            // in.
            EXPECT_NE(0u, records[i].scopeId);
            EXPECT_EQ(64u, records[i].mask);
        }
    }
}

TEST_F(VsockBackend, MulticastLeaveNamesTheInterfaceOfTheJoin)
{
    const int udp = create(VSOCK_TYPE_UDP, 41012);
    netc_addr local{};
    local.family = NETC_AF_INET;
    local.addr[0] = 127;
    local.addr[3] = 1;
    netc_addr group{};
    group.family = NETC_AF_INET;
    group.addr[0] = 239;
    group.addr[1] = 192;
    group.addr[3] = 64;
    ASSERT_EQ(0, vsock_wrapAddMulticast(udp, &local, &group));
    EXPECT_EQ(0, vsock_wrapDelMulticast(udp, &local, &group));
    // A second leave finds no membership.
    EXPECT_NE(0, vsock_wrapDelMulticast(udp, &local, &group));
    // Nothing is done for other families.
    netc_addr none{};
    // Here the local address has no family, and the call answers 0 without joining.
    EXPECT_EQ(0, vsock_wrapAddMulticast(udp, &none, &group));
}

// The mapping depends on the call as well as on the error: EAGAIN means no resources for a
// connect, would-block for a receive and a bad object for fcntl. A new entry therefore has to be
// added under the call that can return it.
TEST(VsockErrorMapping, ListedErrorsGiveTheirCodes)
{
    EXPECT_EQ(kNoRes, vsock_mapSystemError(VSOCK_CALL_SOCKET, EMFILE));
    EXPECT_EQ(static_cast<s32>(0xFACE0005u), vsock_mapSystemError(VSOCK_CALL_CONNECT, EINPROGRESS));
    EXPECT_EQ(static_cast<s32>(0xFACE0006u), vsock_mapSystemError(VSOCK_CALL_CONNECT, ETIMEDOUT));
    EXPECT_EQ(kNoRes, vsock_mapSystemError(VSOCK_CALL_CONNECT, EAGAIN));
    EXPECT_EQ(kObj, vsock_mapSystemError(VSOCK_CALL_SEND, EPIPE));
    EXPECT_EQ(kObj, vsock_mapSystemError(VSOCK_CALL_SEND, ECONNRESET));
    EXPECT_EQ(static_cast<s32>(0xFACE0005u), vsock_mapSystemError(VSOCK_CALL_RECV, EAGAIN));
    EXPECT_EQ(kObj, vsock_mapSystemError(VSOCK_CALL_BIND, EADDRINUSE));
    EXPECT_EQ(kParam, vsock_mapSystemError(VSOCK_CALL_BIND, EADDRNOTAVAIL));
    EXPECT_EQ(kObj, vsock_mapSystemError(VSOCK_CALL_FCNTL, EAGAIN));
    EXPECT_EQ(static_cast<s32>(0xFACE0000u), vsock_mapSystemError(VSOCK_CALL_CLOSE, ENOSPC));
}

} // namespace
