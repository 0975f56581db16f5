/*
 * Pins down how the address record is built, compared and turned into text for IPv4, Unix paths
 * and the null address. Most tests fill a record with one of the init functions and then read it
 * back through the accessors. A recurring rule is that a failed init leaves the null address
 * behind, never the previous one. Exact lengths and error codes are checked at the limits, such as
 * the longest Unix path and the smallest text buffer. The unique path test also touches the file
 * system and removes the files it caused.
 */
#include "socket/zup_resolve.h"
#include "socket/zup_sockaddr.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <cstring>
#include <unistd.h>
#include <string>
#include <sys/stat.h>

namespace {

// The buffer has room for the longest Unix path of 103 characters. Returning a std::string copies
// the text before the buffer goes away.
std::string text(const zup_sockaddr& sa)
{
    char buffer[160];
    return zup_sockaddr_to_string(&sa, buffer, sizeof buffer);
}

TEST(ZupSockaddr, IPv4TextCarriesPortAndLength)
{
    zup_sockaddr sa{};
    ASSERT_EQ(zup_sockaddr_init(&sa, AF_INET, "10.0.0.1", 8900), ZUP_ERR_SUCCESS);
    EXPECT_EQ(text(sa), "10.0.0.1:8900 (len=16)");
    EXPECT_EQ(zup_sockaddr_port(&sa), 8900);
    // The same port in the byte order used on the wire, without a conversion by the caller.
    EXPECT_EQ(zup_sockaddr_port_netorder(&sa), htons(8900));
    EXPECT_EQ(zup_sockaddr_length(&sa), 16u);
}

TEST(ZupSockaddr, UnixAndNullTexts)
{
    zup_sockaddr sa{};
    ASSERT_EQ(zup_sockaddr_init_unix(&sa, "/run/x.sock"), ZUP_ERR_SUCCESS);
    EXPECT_EQ(text(sa), "/run/x.sock");
    // The 3 is two bytes of address family plus the terminator: 11 characters give a length of 14.
    EXPECT_EQ(zup_sockaddr_length(&sa), std::string("/run/x.sock").size() + 3);
    zup_sockaddr_init_null(&sa);
    EXPECT_EQ(text(sa), "");
}

TEST(ZupSockaddr, BadTextLeavesANullAddress)
{
    zup_sockaddr sa{};
    // Starts from a valid address, so the null check after the failed call proves that the old
    // content was wiped.
    ASSERT_EQ(zup_sockaddr_init_loopback(&sa, AF_INET, 5), ZUP_ERR_SUCCESS);
    EXPECT_EQ(zup_sockaddr_init(&sa, AF_INET, "10.0.0.300", 1), ZUP_ERR_INVALIDPARAMETER);
    EXPECT_TRUE(zup_sockaddr_is_null(&sa));
    // A missing family is a parameter error, whereas a real family that the call does not handle
    // gives ZUP_ERR_NOTSUPPORTED.
    EXPECT_EQ(zup_sockaddr_init(&sa, 0, "10.0.0.1", 1), ZUP_ERR_INVALIDPARAMETER);
    EXPECT_EQ(zup_sockaddr_init(&sa, AF_INET6, "10.0.0.1", 1), ZUP_ERR_NOTSUPPORTED);
    EXPECT_EQ(zup_sockaddr_init_unspec(&sa, AF_UNIX, 1), ZUP_ERR_NOTSUPPORTED);
    EXPECT_EQ(zup_sockaddr_init_unspec(&sa, 0, 1), ZUP_ERR_INVALIDPARAMETER);
}

TEST(ZupSockaddr, LoopbackIsOnlyTheOneAddress)
{
    zup_sockaddr sa{};
    ASSERT_EQ(zup_sockaddr_init(&sa, AF_INET, "127.0.0.2", 0), ZUP_ERR_SUCCESS);
    EXPECT_FALSE(zup_sockaddr_is_loopback(&sa));
    EXPECT_FALSE(zup_sockaddr_is_local(&sa));
    ASSERT_EQ(zup_sockaddr_init_loopback(&sa, AF_INET, 0), ZUP_ERR_SUCCESS);
    EXPECT_TRUE(zup_sockaddr_is_loopback(&sa));
    ASSERT_EQ(zup_sockaddr_init_unix(&sa, "/x"), ZUP_ERR_SUCCESS);
    EXPECT_TRUE(zup_sockaddr_is_local(&sa));
    // A Unix path is local but not a zero address, while the null address does count as zero.
    EXPECT_FALSE(zup_sockaddr_is_zero_addr(&sa));
    zup_sockaddr_init_null(&sa);
    EXPECT_TRUE(zup_sockaddr_is_zero_addr(&sa));
}

TEST(ZupSockaddr, MulticastRange)
{
    zup_sockaddr sa{};
    ASSERT_EQ(zup_sockaddr_init(&sa, AF_INET, "224.0.0.251", 0), ZUP_ERR_SUCCESS);
    EXPECT_TRUE(zup_sockaddr_is_multicast(&sa));
    ASSERT_EQ(zup_sockaddr_init(&sa, AF_INET, "239.255.255.255", 0), ZUP_ERR_SUCCESS);
    EXPECT_TRUE(zup_sockaddr_is_multicast(&sa));
    // The first address block above the multicast range, whose first byte runs from 224 to 239.
    ASSERT_EQ(zup_sockaddr_init(&sa, AF_INET, "240.0.0.1", 0), ZUP_ERR_SUCCESS);
    EXPECT_FALSE(zup_sockaddr_is_multicast(&sa));
}

TEST(ZupSockaddr, EqualityWithAndWithoutPorts)
{
    zup_sockaddr a{};
    zup_sockaddr b{};
    ASSERT_EQ(zup_sockaddr_init(&a, AF_INET, "192.168.1.2", 1), ZUP_ERR_SUCCESS);
    ASSERT_EQ(zup_sockaddr_init(&b, AF_INET, "192.168.1.2", 2), ZUP_ERR_SUCCESS);
    EXPECT_FALSE(zup_sockaddr_equal(&a, &b));
    EXPECT_TRUE(zup_sockaddr_addr_equal(&a, &b));
    ASSERT_EQ(zup_sockaddr_set_port(&b, 1), ZUP_ERR_SUCCESS);
    EXPECT_TRUE(zup_sockaddr_equal(&a, &b));
    zup_sockaddr u{};
    zup_sockaddr v{};
    ASSERT_EQ(zup_sockaddr_init_unix(&u, "/a"), ZUP_ERR_SUCCESS);
    ASSERT_EQ(zup_sockaddr_init_unix(&v, "/a"), ZUP_ERR_SUCCESS);
    EXPECT_TRUE(zup_sockaddr_equal(&u, &v));
    // A Unix address has no port to set.
    EXPECT_EQ(zup_sockaddr_set_port(&u, 1), ZUP_ERR_AFNOSUPPORT);
    zup_sockaddr_init_null(&v);
    // A null address equals nothing, not even itself, so this function cannot be used to test for
    // null.
    EXPECT_FALSE(zup_sockaddr_equal(&v, &v));
}

TEST(ZupSockaddr, UnixPathLimitIs103Characters)
{
    zup_sockaddr sa{};
    // One slash and 102 letters make 103 characters; with two bytes of family and the terminator
    // the length is 106. One more character is refused, not cut.
    const std::string longest = "/" + std::string(102, 'p');
    EXPECT_EQ(zup_sockaddr_init_unix(&sa, longest.c_str()), ZUP_ERR_SUCCESS);
    EXPECT_EQ(zup_sockaddr_length(&sa), 106u);
    const std::string too_long = longest + "q";
    EXPECT_EQ(zup_sockaddr_init_unix(&sa, too_long.c_str()), ZUP_ERR_TRUNCATED);
}

TEST(ZupSockaddr, RelativePathIsTakenFromTheWorkingFolder)
{
    zup_sockaddr sa{};
    ASSERT_EQ(zup_sockaddr_init_unix(&sa, "name.sock"), ZUP_ERR_SUCCESS);
    char folder[4096];
    ASSERT_NE(getcwd(folder, sizeof folder), nullptr);
    // The working folder is added when the address is made, so the stored path is absolute.
    EXPECT_EQ(std::string(zup_sockaddr_unix_path(&sa)), std::string(folder) + "/name.sock");
}

TEST(ZupSockaddr, SystemAddressOfTheFullUnixLengthNeedNotBeTerminated)
{
    sockaddr_un system{};
    system.sun_family = AF_UNIX;
    // Fills the path to its last byte without a terminator. The init call must stay within the
    // given length and report the path as too long.
    std::memset(system.sun_path, 'x', sizeof system.sun_path);
    zup_sockaddr sa{};
    EXPECT_EQ(zup_sockaddr_init_struct_sockaddr(&sa, reinterpret_cast<const sockaddr*>(&system), sizeof system),
              ZUP_ERR_TRUNCATED);
    EXPECT_TRUE(zup_sockaddr_is_null(&sa));
    sockaddr other{};
    other.sa_family = AF_INET6;
    EXPECT_EQ(zup_sockaddr_init_struct_sockaddr(&sa, &other), ZUP_ERR_AFNOSUPPORT);
}

TEST(ZupUniqueUnixPath, LivesInAPrivateFolder)
{
    // One byte under the required size is refused, whatever length the path would have.
    char small[ZUP_UNIQUE_UNIX_PATH_SIZE - 1];
    EXPECT_EQ(zup_get_unique_unix_path(small, sizeof small), ZUP_ERR_NOBUFS);
    char first[ZUP_UNIQUE_UNIX_PATH_SIZE];
    char second[ZUP_UNIQUE_UNIX_PATH_SIZE];
    ASSERT_EQ(zup_get_unique_unix_path(first, sizeof first), ZUP_ERR_SUCCESS);
    ASSERT_EQ(zup_get_unique_unix_path(second, sizeof second), ZUP_ERR_SUCCESS);
    EXPECT_STRNE(first, second);
    const std::string path = first;
    const std::string folder = path.substr(0, path.rfind('/'));
    EXPECT_EQ(folder.rfind("/tmp/zup-", 0), 0u) << path;
    EXPECT_EQ(path.substr(folder.size(), 2), "/s");
    EXPECT_EQ(std::string(second).substr(0, folder.size()), folder); // one folder per process
    struct stat about {};
    ASSERT_EQ(stat(folder.c_str(), &about), 0);
    EXPECT_TRUE(S_ISDIR(about.st_mode));
    // Only the owner may list, enter or change the folder.
    EXPECT_EQ(about.st_mode & 0777, 0700u);
    EXPECT_EQ(about.st_uid, getuid());
    ASSERT_EQ(stat(first, &about), 0); // the file that makes the name unique
    // The names are backed by real files, so the test removes them; the folder is shared by the
    // whole process and is left alone.
    unlink(first);
    unlink(second);
}

TEST(ZupInetText, DottedTextWithoutLeadingZeros)
{
    char buffer[16];
    uint32_t address = 0;
    ASSERT_EQ(zup_inet_aton("192.168.100.5", &address), ZUP_ERR_SUCCESS);
    EXPECT_STREQ(zup_inet_ntoa(address, buffer, sizeof buffer), "192.168.100.5");
    EXPECT_STREQ(zup_inet_ntoa(0, buffer, sizeof buffer), "0.0.0.0");
    EXPECT_EQ(zup_inet_ntoa(address, buffer, 15), nullptr);
    EXPECT_EQ(zup_inet_aton("not an address", &address), ZUP_ERR_INVALIDPARAMETER);
    zup_sockaddr sa{};
    ASSERT_EQ(zup_sockaddr_init_inet(&sa, address, 0), ZUP_ERR_SUCCESS);
    char small[15];
    // The same limit applies here, but the result is an empty string and not a null pointer.
    EXPECT_STREQ(zup_sockaddr_host_str(&sa, small, sizeof small), "");
}

} // namespace
