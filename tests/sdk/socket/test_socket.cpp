/*
 * Exercises the datagram socket calls against real kernel sockets, using loopback addresses and
 * unix paths. A typical test opens or binds handles held by the Socket guard, reads back the
 * address the kernel gave, and passes data between two of them. Length arguments work both ways:
 * capacity or size going in, bytes moved coming out, so they are set again before a buffer is
 * reused. Tests of failed calls use a bare handle instead and expect it to end as
 * ZUP_SOCKET_INVALID.
 */
#include "socket/zup_socket.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <cstring>
#include <net/if.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// A socket handle closed by the SDK at the end of the test.
struct Socket {
    // Has to start invalid: a datagram init on a handle that already holds an open socket is
    // expected to be refused.
    zup_socket_t s = ZUP_SOCKET_INVALID;
    // Runs even after a test has closed the handle itself, which works because closing
    // ZUP_SOCKET_INVALID is expected to succeed.
    ~Socket() { zup_socket_close(&s); }
};

// A failure of stat for whatever reason, not just a missing file, reads as false.
bool exists(const char* path)
{
    // The word struct is required, since stat is also the name of the function called next.
    struct stat about {};
    return stat(path, &about) == 0;
}

TEST(ZupSocket, HandleLifecycle)
{
    Socket a;
    ASSERT_EQ(zup_socket_init_datagram(&a.s, AF_INET), ZUP_ERR_SUCCESS);
    // Kept so that the refused second init can be shown to leave the handle's value alone.
    const zup_socket_t first = a.s;
    EXPECT_EQ(zup_socket_init_datagram(&a.s, AF_INET), ZUP_ERR_INVALIDPARAMETER);
    EXPECT_EQ(a.s, first); // left open
    EXPECT_EQ(zup_socket_close(&a.s), ZUP_ERR_SUCCESS);
    EXPECT_EQ(a.s, ZUP_SOCKET_INVALID);
    EXPECT_EQ(zup_socket_close(&a.s), ZUP_ERR_SUCCESS);
    EXPECT_EQ(zup_socket_close(nullptr), ZUP_ERR_INVALIDPARAMETER);
}

TEST(ZupSocket, UnixDatagramsAndTheirFiles)
{
    Socket server;
    zup_sockaddr address{};
    // Only the family is given. The call picks the path itself and reports it through address.
    ASSERT_EQ(zup_socket_bind_auto_datagram(&server.s, AF_UNIX, &address), ZUP_ERR_SUCCESS);
    // Copied because the path is looked up once more after the server has been closed.
    const std::string path = zup_sockaddr_unix_path(&address);
    EXPECT_TRUE(exists(path.c_str()));
    zup_sockaddr bound{};
    ASSERT_EQ(zup_socket_get_name(server.s, &bound), ZUP_ERR_SUCCESS);
    EXPECT_TRUE(zup_sockaddr_equal(&bound, &address));

    Socket client;
    ASSERT_EQ(zup_socket_connect_datagram(&client.s, &address), ZUP_ERR_SUCCESS);
    size_t length = 5;
    ASSERT_EQ(zup_socket_send(client.s, "hello", &length), ZUP_ERR_SUCCESS);
    char buffer[16];
    length = sizeof buffer;
    // Peeking leaves the datagram queued, so the plain receive further down gets the same five
    // bytes. The peek need not wait, as a unix datagram is already in the receiver's queue when
    // the send returns.
    ASSERT_EQ(zup_socket_recv_peek_no_wait(server.s, buffer, &length), ZUP_ERR_SUCCESS);
    EXPECT_EQ(std::string(buffer, length), "hello");
    // The peek lowered length to 5; it has to state the full capacity again.
    length = sizeof buffer;
    ASSERT_EQ(zup_socket_recv(server.s, buffer, &length), ZUP_ERR_SUCCESS);
    EXPECT_EQ(std::string(buffer, length), "hello");

    // Closed by hand and not by the guard, because the test must see that closing also removes the
    // socket's file.
    ASSERT_EQ(zup_socket_close(&server.s), ZUP_ERR_SUCCESS);
    EXPECT_FALSE(exists(path.c_str()));
    // The handle is invalid again by now, so the refusal is due to the AF_INET family and not to a
    // handle in use.
    EXPECT_EQ(zup_socket_bind_auto_datagram(&server.s, AF_INET, nullptr), ZUP_ERR_NOTSUPPORTED);
}

TEST(ZupSocket, StaleUnixFileIsReplacedByTheBind)
{
    char path[ZUP_UNIQUE_UNIX_PATH_SIZE];
    ASSERT_EQ(zup_get_unique_unix_path(path, sizeof path), ZUP_ERR_SUCCESS);
    zup_sockaddr address{};
    ASSERT_EQ(zup_sockaddr_init_unix(&address, path), ZUP_ERR_SUCCESS);
    Socket s;
    // The kernel refuses to bind a unix socket to a path that already exists, so success here
    // means that a file left at the path was removed first.
    EXPECT_EQ(zup_socket_bind_datagram(&s.s, &address), ZUP_ERR_SUCCESS);
}

TEST(ZupSocket, FailedBindClosesTheNewSocket)
{
    zup_sockaddr address{};
    // The address belongs to a range reserved for documentation, so no local interface should own
    // it. Creating the socket works and only the bind step fails.
    ASSERT_EQ(zup_sockaddr_init(&address, AF_INET, "192.0.2.1", 0), ZUP_ERR_SUCCESS);
    // No guard is needed: the failed call is expected to leave nothing open.
    zup_socket_t s = ZUP_SOCKET_INVALID;
    EXPECT_EQ(zup_socket_bind_datagram(&s, &address), ZUP_ERR_ADDRNOTAVAIL);
    EXPECT_EQ(s, ZUP_SOCKET_INVALID);
}

TEST(ZupSocket, LoopbackSendToAndReceiveFrom)
{
    Socket server;
    zup_sockaddr address{};
    // Port 0 lets the kernel pick a free port, so test runs cannot collide on a fixed one.
    ASSERT_EQ(zup_sockaddr_init_loopback(&address, AF_INET, 0), ZUP_ERR_SUCCESS);
    ASSERT_EQ(zup_socket_bind_datagram(&server.s, &address), ZUP_ERR_SUCCESS);
    // Overwrites the requested port 0 with the real port, which the client needs as its
    // destination.
    ASSERT_EQ(zup_socket_get_name(server.s, &address), ZUP_ERR_SUCCESS);
    EXPECT_NE(zup_sockaddr_port(&address), 0);

    Socket client;
    ASSERT_EQ(zup_socket_init_datagram(&client.s, AF_INET), ZUP_ERR_SUCCESS);
    size_t length = 3;
    // The client has no connected peer, so a null destination is refused. The next call relies on
    // length still being 3 afterwards.
    EXPECT_EQ(zup_socket_sendto(client.s, "abc", &length, nullptr), ZUP_ERR_INVALIDPARAMETER);
    ASSERT_EQ(zup_socket_sendto(client.s, "abc", &length, &address), ZUP_ERR_SUCCESS);
    EXPECT_EQ(length, 3u);

    char buffer[8];
    length = sizeof buffer;
    zup_sockaddr sender{};
    ASSERT_EQ(zup_socket_recvfrom(server.s, buffer, &length, &sender), ZUP_ERR_SUCCESS);
    zup_sockaddr client_name{};
    // An unbound client gets its port at its first send, so its name is read only now. Its own
    // address is still the wildcard, which is why just the ports are compared and the loopback
    // check is made on sender.
    ASSERT_EQ(zup_socket_get_name(client.s, &client_name), ZUP_ERR_SUCCESS);
    EXPECT_EQ(zup_sockaddr_port(&sender), zup_sockaddr_port(&client_name));
    EXPECT_TRUE(zup_sockaddr_is_loopback(&sender));
}

TEST(ZupSocket, NonBlockingReceiveOfNothingTimesOut)
{
    Socket s;
    zup_sockaddr address{};
    ASSERT_EQ(zup_sockaddr_init_loopback(&address, AF_INET, 0), ZUP_ERR_SUCCESS);
    ASSERT_EQ(zup_socket_bind_datagram(&s.s, &address), ZUP_ERR_SUCCESS);
    ASSERT_EQ(zup_socket_set_blocking(s.s, 0), ZUP_ERR_SUCCESS);
    char buffer[4];
    size_t length = sizeof buffer;
    EXPECT_EQ(zup_socket_recv(s.s, buffer, &length), ZUP_ERR_TIMEDOUT);
    EXPECT_EQ(length, sizeof buffer); // unchanged on failure
    // Back to blocking mode first, since a receive timeout has no effect on a socket that never
    // blocks.
    ASSERT_EQ(zup_socket_set_blocking(s.s, 1), ZUP_ERR_SUCCESS);
    // Seconds and microseconds: 1000 us is 1 ms.
    const zup_utime short_wait{0, 1000};
    ASSERT_EQ(zup_socket_set_recv_timeout(s.s, &short_wait), ZUP_ERR_SUCCESS);
    // Linux reports an expired receive timeout with the same error as an empty non-blocking
    // socket, so both halves of the test expect one status.
    EXPECT_EQ(zup_socket_recv(s.s, buffer, &length), ZUP_ERR_TIMEDOUT);
}

TEST(ZupSocket, WaitMarksTheSocketsThatAreNotReadable)
{
    Socket quiet;
    Socket busy;
    zup_sockaddr address{};
    ASSERT_EQ(zup_sockaddr_init_loopback(&address, AF_INET, 0), ZUP_ERR_SUCCESS);
    ASSERT_EQ(zup_socket_bind_datagram(&quiet.s, &address), ZUP_ERR_SUCCESS);
    // Both binds ask for port 0, so the two sockets end up on different ports.
    ASSERT_EQ(zup_socket_bind_datagram(&busy.s, &address), ZUP_ERR_SUCCESS);
    ASSERT_EQ(zup_socket_get_name(busy.s, &address), ZUP_ERR_SUCCESS);

    // The wait writes into this array. It holds copies, so the guards keep the real handles to
    // close.
    zup_socket_t both[2] = {quiet.s, busy.s};
    // A wait that times out must leave the entries in place, as the same array goes into the next
    // call.
    EXPECT_EQ(zup_sockets_wait_for_read(both, 2, &ZUP_UTIME_ZERO), ZUP_ERR_TIMEDOUT);
    size_t length = 1;
    // Sending does not make the sender readable, so quiet stays quiet and only busy has data.
    ASSERT_EQ(zup_socket_sendto(quiet.s, "x", &length, &address), ZUP_ERR_SUCCESS);
    const zup_utime limit{5, 0};
    ASSERT_EQ(zup_sockets_wait_for_read(both, 2, &limit), ZUP_ERR_SUCCESS);
    EXPECT_EQ(both[0], ZUP_SOCKET_INVALID);
    EXPECT_EQ(both[1], busy.s);
    // Entries the wait wrote -1 into are skipped the next time.
    ASSERT_EQ(zup_sockets_wait_for_read(both, 2, &limit), ZUP_ERR_SUCCESS);
    EXPECT_EQ(both[1], busy.s);
    // The datagram was never received, so busy is still readable and the call with a null limit
    // has something to return for.
    EXPECT_EQ(zup_socket_wait_for_read(busy.s, nullptr), ZUP_ERR_SUCCESS);
}

TEST(ZupSocket, BufferSizesReadBackAsTheKernelKeepsThem)
{
    Socket s;
    ASSERT_EQ(zup_socket_init_datagram(&s.s, AF_INET), ZUP_ERR_SUCCESS);
    // Linux caps requests at the system's rmem_max and wmem_max, so the exact doubling holds only
    // while these sizes stay below those limits. The two sizes differ so that mixed up options
    // would show: 131072 against 65536.
    ASSERT_EQ(zup_socket_set_recv_buffer_size(s.s, 65536), ZUP_ERR_SUCCESS);
    ASSERT_EQ(zup_socket_set_send_buffer_size(s.s, 32768), ZUP_ERR_SUCCESS);
    int size = 0;
    ASSERT_EQ(zup_socket_get_recv_buffer_size(s.s, &size), ZUP_ERR_SUCCESS);
    EXPECT_EQ(size, 2 * 65536); // Linux doubles it for its own bookkeeping
    ASSERT_EQ(zup_socket_get_send_buffer_size(s.s, &size), ZUP_ERR_SUCCESS);
    EXPECT_EQ(size, 2 * 32768);
}

TEST(ZupSocket, OptionsAndTheirChecks)
{
    Socket s;
    ASSERT_EQ(zup_socket_init_datagram(&s.s, AF_INET), ZUP_ERR_SUCCESS);
    EXPECT_EQ(zup_socket_set_reuse_address(s.s, 1), ZUP_ERR_SUCCESS);
    EXPECT_EQ(zup_socket_set_reuse_port(s.s, 1), ZUP_ERR_SUCCESS);
    EXPECT_EQ(zup_socket_set_broadcast(s.s, 1), ZUP_ERR_SUCCESS);
    // The value is wider than the one-byte TOS field, yet the call is expected to accept it.
    EXPECT_EQ(zup_socket_set_tos(s.s, 0x1B8), ZUP_ERR_SUCCESS);
    EXPECT_EQ(zup_socket_set_multicast_ttl(s.s, 7), ZUP_ERR_SUCCESS);
    EXPECT_EQ(zup_socket_set_multicast_loopback(s.s, 1), ZUP_ERR_SUCCESS);
    // A null interface is accepted for multicast, while the next call refuses it.
    EXPECT_EQ(zup_socket_set_multicast_interface(s.s, nullptr), ZUP_ERR_SUCCESS);
    EXPECT_EQ(zup_socket_set_bind_to_interface(s.s, nullptr), ZUP_ERR_NOTSUPPORTED);
    // The top byte is 10, outside the multicast range of 224 to 239, so this is no group to join.
    // The address is passed in network byte order.
    EXPECT_EQ(zup_socket_add_membership(s.s, htonl(0x0A000001), nullptr), ZUP_ERR_INVALIDPARAMETER);
    EXPECT_EQ(zup_socket_set_reuse_address(-1, 1), ZUP_ERR_INVALIDPARAMETER);
    EXPECT_EQ(zup_socket_set_broadcast(-1, 1), ZUP_ERR_BADF); // no check of the socket: the system's answer
}

TEST(ZupSocket, ConnectOnInterfacePinsToIt)
{
    zup_interface lo{};
    std::strcpy(lo.name, "lo");
    lo.index = if_nametoindex("lo");
    ASSERT_EQ(zup_sockaddr_init_loopback(&lo.address, AF_INET, 0), ZUP_ERR_SUCCESS);
    zup_sockaddr peer{};
    // Nothing has to listen on the port: connecting a datagram socket only records the peer.
    ASSERT_EQ(zup_sockaddr_init_loopback(&peer, AF_INET, 9), ZUP_ERR_SUCCESS);
    Socket s;
    ASSERT_EQ(zup_socket_connect_datagram_on_interface(&s.s, &peer, &lo), ZUP_ERR_SUCCESS);
    char device[IF_NAMESIZE] = {};
    socklen_t size = sizeof device;
    // Asks the kernel directly which device the socket is bound to.
    ASSERT_EQ(getsockopt(s.s, SOL_SOCKET, SO_BINDTODEVICE, device, &size), 0);
    EXPECT_STREQ(device, "lo");
    zup_sockaddr connected{};
    ASSERT_EQ(zup_socket_get_peer_name(s.s, &connected), ZUP_ERR_SUCCESS);
    EXPECT_TRUE(zup_sockaddr_equal(&connected, &peer));

    zup_interface missing = lo;
    // Name and address are still those of lo, so ZUP_ERR_NODEV shows that the interface is found
    // by its index.
    missing.index = 0x7FFFFFF0u;
    zup_socket_t failed = ZUP_SOCKET_INVALID;
    EXPECT_EQ(zup_socket_connect_datagram_on_interface(&failed, &peer, &missing), ZUP_ERR_NODEV);
    EXPECT_EQ(failed, ZUP_SOCKET_INVALID);
}

} // namespace
