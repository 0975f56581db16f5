// Port choice: 69 first, then the first free port from 50111 to 60999.
#include "QtTestLoop.h"
#include "fwupdate/tftpkovar/TFTPServer_Kovar.h"

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

namespace {

// A UDP socket holding [::]:port.
int holdPort(quint16 port)
{
    const int fd = socket(AF_INET6, SOCK_DGRAM, 0);
    if (fd < 0)
        return -1;
    sockaddr_in6 address{};
    address.sin6_family = AF_INET6;
    address.sin6_addr = in6addr_any;
    address.sin6_port = htons(port);
    // A failed bind closes the descriptor before returning -1, so the caller owns one only when
    // the result is 0 or more.
    if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

// Keeps ports occupied for as long as it lives; the destructor closes the sockets, which frees the
// ports for the next test.
class HeldPorts {
public:
    ~HeldPorts()
    {
        for (int fd : m_fds)
            close(fd);
    }
    bool hold(quint16 port)
    {
        const int fd = holdPort(port);
        if (fd >= 0)
            m_fds.push_back(fd);
        return fd >= 0;
    }

private:
    std::vector<int> m_fds;
};

TEST(TftpKovarBindTest, Port69ThenSparePortsInOrder)
{
    qttest::ensureApplication();
    // All three servers live to the end of the test, so each keeps its port and pushes the next
    // one further along.
    TFTPServer_Kovar first;
    TFTPServer_Kovar second;
    TFTPServer_Kovar third;
    EXPECT_EQ(first.port(), 0);
    ASSERT_TRUE(first.initSocket(QHostAddress::AnyIPv6, 1));
    EXPECT_EQ(first.port(), 69);
    ASSERT_TRUE(second.initSocket(QHostAddress::AnyIPv6, 2));
    EXPECT_EQ(second.port(), 50111);
    ASSERT_TRUE(third.initSocket(QHostAddress::AnyIPv6, 3));
    EXPECT_EQ(third.port(), 50112);

    // A second call on a bound server succeeds and keeps the port, yet takes over the new number,
    // 9 in place of 2.
    EXPECT_TRUE(second.initSocket(QHostAddress::AnyIPv6, 9)) << "already bound";
    EXPECT_EQ(second.port(), 50111);
    EXPECT_EQ(second.value(), 9u);
}

TEST(TftpKovarBindTest, HeldPortsAreSkipped)
{
    qttest::ensureApplication();
    HeldPorts held;
    ASSERT_TRUE(held.hold(69));
    ASSERT_TRUE(held.hold(50111));
    TFTPServer_Kovar server;
    ASSERT_TRUE(server.initSocket(QHostAddress::AnyIPv6, 0));
    EXPECT_EQ(server.port(), 50112);
}

TEST(TftpKovarBindTest, NoFreePortLeavesNoSocket)
{
    qttest::ensureApplication();
    rlimit files{};
    getrlimit(RLIMIT_NOFILE, &files);
    // Ports 50111 to 60999 are 10889 sockets, and port 69 makes 10890; the rest is room for
    // descriptors the process has open anyway.
    const rlim_t needed = 11200;
    if (files.rlim_cur < needed) {
        // The soft limit cannot go above the hard one, so a lower hard limit is taken as it is.
        files.rlim_cur = files.rlim_max == RLIM_INFINITY || files.rlim_max >= needed ? needed : files.rlim_max;
        setrlimit(RLIMIT_NOFILE, &files);
        // Read again because the result of setrlimit() is not checked; the test below goes by the
        // limit really in force.
        getrlimit(RLIMIT_NOFILE, &files);
    }
    if (files.rlim_cur < needed)
        GTEST_SKIP() << "needs " << needed << " open files";
    HeldPorts held;
    ASSERT_TRUE(held.hold(69));
    for (unsigned port = 50111; port <= 60999; ++port)
        ASSERT_TRUE(held.hold(static_cast<quint16>(port))) << port;
    TFTPServer_Kovar server;
    EXPECT_FALSE(server.initSocket(QHostAddress::AnyIPv6, 0));
    EXPECT_EQ(server.port(), 0);
}

} // namespace
