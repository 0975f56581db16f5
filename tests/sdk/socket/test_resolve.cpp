/*
 * Checks name lookup and host name queries against what the system itself reports. Lookups of
 * localhost and tftp are compared with the output of getent, and the host name with gethostname,
 * so no machine-specific value is written into the tests. The remaining cases fix the error codes
 * and the handling of short buffers. For the calls with a size pointer, the size goes in as
 * capacity and comes back as the space needed, including the terminator.
 */
#include "socket/zup_resolve.h"

#include "TestProcess.h"

#include <gtest/gtest.h>

#include <cstring>
#include <sstream>
#include <string>
#include <unistd.h>

namespace {

// getent prints the address first on each line, so this yields the first address listed. Empty
// text gives an empty word.
std::string firstWord(const std::string& text)
{
    std::istringstream in(text);
    std::string word;
    in >> word;
    return word;
}

TEST(ZupResolver, AgreesWithGetent)
{
    const auto hosts = testsupport::runProcess({"getent", "ahostsv4", "localhost"});
    const auto services = testsupport::runProcess({"getent", "services", "tftp"});
    if (hosts.exitCode != 0 || services.exitCode != 0)
        GTEST_SKIP() << "getent knows no localhost or tftp here";
    const std::string address = firstWord(hosts.out);
    std::istringstream service_line(services.out);
    std::string name;
    std::string port_and_protocol;
    service_line >> name >> port_and_protocol;
    // The second column has the form port/protocol, so "69/udp" becomes "69".
    const std::string port = port_and_protocol.substr(0, port_and_protocol.find('/'));

    // Family 0 leaves the choice open, yet the result must still be the IPv4 record of 16 bytes.
    for (int family : {AF_INET, 0}) {
        zup_sockaddr sa{};
        ASSERT_EQ(zup_sockaddr_init_dns_datagram(&sa, family, "localhost", "tftp"), ZUP_ERR_SUCCESS);
        char host[16];
        EXPECT_EQ(std::string(zup_sockaddr_host_str(&sa, host, sizeof host)), address);
        EXPECT_EQ(std::to_string(zup_sockaddr_port(&sa)), port);
        EXPECT_EQ(zup_sockaddr_length(&sa), 16u);
    }
}

TEST(ZupResolver, FailuresMapToSdkCodes)
{
    zup_sockaddr sa{};
    // An unknown service name is an error, while a number is taken as the port itself.
    EXPECT_EQ(zup_sockaddr_init_dns_datagram(&sa, AF_INET, "127.0.0.1", "no-such-service-x"), ZUP_ERR_NOTFOUND);
    EXPECT_EQ(zup_sockaddr_init_dns_datagram(&sa, AF_INET, "127.0.0.1", "8900"), ZUP_ERR_SUCCESS);
    EXPECT_EQ(zup_sockaddr_port(&sa), 8900);
    // Only an IPv6 result: the record holds no IPv6 address.
    EXPECT_EQ(zup_sockaddr_init_dns_datagram(&sa, 0, "::1", "8900"), ZUP_ERR_NOTSUPPORTED);
}

TEST(ZupHostName, AlwaysTerminatedEvenWhenCut)
{
    char whole[300];
    ASSERT_EQ(zup_inet_get_host_name(whole, sizeof whole), ZUP_ERR_SUCCESS);
    char expected[300] = {};
    // gethostname need not terminate a cut name, so the last byte of the zeroed array is kept out
    // of its reach.
    ASSERT_EQ(gethostname(expected, sizeof expected - 1), 0);
    EXPECT_STREQ(whole, expected);
    const size_t length = std::strlen(expected);
    // With two characters or more, the two-byte buffer below is certain to cut the name.
    ASSERT_GE(length, 2u);
    char cut[2];
    // The filler shows that the terminator was really written and was not there by chance.
    std::memset(cut, 'x', sizeof cut);
    EXPECT_EQ(zup_inet_get_host_name(cut, sizeof cut), ZUP_ERR_SUCCESS);
    EXPECT_EQ(cut[0], expected[0]);
    EXPECT_EQ(cut[1], '\0');

    size_t size = sizeof cut;
    ASSERT_EQ(zup_inet_get_host_name_2(cut, &size), ZUP_ERR_SUCCESS);
    EXPECT_EQ(size, length + 1); // what it needs, also when cut
    EXPECT_EQ(cut[1], '\0');
    // Size 0 with a null buffer is a pure size query and succeeds.
    size = 0;
    ASSERT_EQ(zup_inet_get_host_name_2(nullptr, &size), ZUP_ERR_SUCCESS);
    EXPECT_EQ(size, length + 1);
}

TEST(ZupHostName, DefaultDeviceName)
{
    char buffer[4];
    size_t size = sizeof buffer;
    ASSERT_EQ(zup_inet_get_default_device_name(buffer, &size), ZUP_ERR_SUCCESS);
    EXPECT_STREQ(buffer, "OSX");
    EXPECT_EQ(size, 4u);
    // Here a size of 0 is an error, unlike in zup_inet_get_host_name_2.
    size = 0;
    EXPECT_EQ(zup_inet_get_default_device_name(buffer, &size), ZUP_ERR_INVALIDPARAMETER);
}

} // namespace
