// The log's network sink as python3 receivers see it: pieces of 1458 bytes, endpoint order, and
// what a failing endpoint reports.
#include "env/zup_log.h"

#include "DatagramReceiver.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fcntl.h>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

using envtest::Datagram;
using envtest::DatagramReceiver;

// Logs through the network sink to a local receiver and checks the number, order, bytes and sender
// ports of the datagrams that arrive. Each test creates its receiver with the number of datagrams
// it expects, points one or both endpoints of a log from networkLog at it, logs, and only then
// calls finish to collect them. When an endpoint fails, the log's own report about it arrives
// through the other endpoint, so the same receiver sees that too.
struct NetworkLogDeleter {
    void operator()(zup_log_t* log) const { zup_log_delete(log); }
};
using NetworkLogPtr = std::unique_ptr<zup_log_t, NetworkLogDeleter>;

// Sets only the threshold; nothing can arrive until the test gives an endpoint an address. Stamps
// stay off as in any new log, so datagrams begin with a blank and the level's letter.
NetworkLogPtr networkLog(int level)
{
    NetworkLogPtr log(zup_log_new());
    EXPECT_NE(log, nullptr);
    zup_log_set_threshold(log.get(), ZUP_LOG_SINK_NETWORK, level);
    return log;
}

// The alphabet repeats every 26 bytes, which does not divide 1458, so pieces start at different
// letters. In the 3000-byte line the second piece starts with 'z' and the third with 'b', and
// swapped pieces would not compare equal.
std::string patterned(size_t length)
{
    std::string text;
    for (size_t i = 0; i < length; ++i)
        text += static_cast<char>('a' + i % 26);
    return text;
}

// The three-byte head counts towards the first piece: 3 + 3000 = 3003 = 1458 + 1458 + 87. The
// first datagram thus carries 1455 bytes of the text.
TEST(ZupLogNetwork, LineOf3000BytesArrivesAs1458And1458And87)
{
    DatagramReceiver receiver(3);
    ASSERT_TRUE(receiver.ok());
    NetworkLogPtr log = networkLog(ZUP_LOGLEVEL_WARNING);
    const zup_sockaddr address = receiver.address();
    ASSERT_EQ(zup_log_set_sockaddr(log.get(), &address), ZUP_ERR_SUCCESS);
    EXPECT_EQ(zup_sockaddr_port(zup_log_sockaddr(log.get())), zup_sockaddr_port(&address));
    const std::string line = patterned(3000);
    zup_log_str(log.get(), ZUP_LOGLEVEL_WARNING, line.c_str());
    const std::vector<Datagram> received = receiver.finish();
    // Fatal, because the checks below index the vector.
    ASSERT_EQ(received.size(), 3u);
    EXPECT_EQ(received[0].bytes.size(), 1458u);
    EXPECT_EQ(received[1].bytes.size(), 1458u);
    EXPECT_EQ(received[2].bytes.size(), 87u);
    // No timestamp: a blank, the level's letter and a blank head the first; the rest is raw text.
    EXPECT_EQ(received[0].bytes.substr(0, 3), " W ");
    EXPECT_EQ(received[0].bytes.substr(3) + received[1].bytes + received[2].bytes, line);
}

TEST(ZupLogNetwork, StampedDatagramStartsWithTheTimestamp)
{
    DatagramReceiver receiver(1);
    ASSERT_TRUE(receiver.ok());
    NetworkLogPtr log = networkLog(ZUP_LOGLEVEL_INFO);
    zup_log_set_timestamping(log.get(), ZUP_LOG_SINK_NETWORK, 1);
    const zup_sockaddr address = receiver.address();
    ASSERT_EQ(zup_log_set_sockaddr(log.get(), &address), ZUP_ERR_SUCCESS);
    zup_log(log.get(), ZUP_LOGLEVEL_INFO, "info %d", 5);
    const std::vector<Datagram> received = receiver.finish();
    ASSERT_EQ(received.size(), 1u);
    ASSERT_EQ(received[0].bytes.size(), 15u + 9u);
    EXPECT_EQ(received[0].bytes.substr(15), " I info 5");
}

// 2003 bytes with the head make two pieces, 1458 and 545, and each goes to both endpoints before
// the next is sent. That gives four datagrams; the fifth is the short line after endpoint 1 is
// cleared.
TEST(ZupLogNetwork, EveryDatagramGoesToEndpointZeroBeforeEndpointOne)
{
    DatagramReceiver receiver(5);
    ASSERT_TRUE(receiver.ok());
    NetworkLogPtr log = networkLog(ZUP_LOGLEVEL_ERROR);
    const zup_sockaddr address = receiver.address();
    ASSERT_EQ(zup_log_set_sockaddr_by_endpoint(log.get(), &address, 0), ZUP_ERR_SUCCESS);
    ASSERT_EQ(zup_log_set_sockaddr_by_endpoint(log.get(), &address, 1), ZUP_ERR_SUCCESS);
    zup_log_str(log.get(), ZUP_LOGLEVEL_ERROR, patterned(2000).c_str());
    // Endpoint 1 cleared: the next line leaves by endpoint 0's socket alone.
    ASSERT_EQ(zup_log_set_sockaddr_by_endpoint(log.get(), nullptr, 1), ZUP_ERR_SUCCESS);
    EXPECT_TRUE(zup_sockaddr_is_null(zup_log_sockaddr_by_endpoint(log.get(), 1)));
    zup_log_str(log.get(), ZUP_LOGLEVEL_ERROR, "zero only");
    const std::vector<Datagram> received = receiver.finish();
    ASSERT_EQ(received.size(), 5u);
    // Both endpoints send to the same receiver, so only the sender's port tells them apart. The
    // last datagram can only have come from endpoint 0, which makes its port the reference for the
    // others.
    const int zero = received[4].senderPort;
    const int one = received[1].senderPort;
    EXPECT_NE(zero, one);
    EXPECT_EQ(received[0].senderPort, zero);
    EXPECT_EQ(received[2].senderPort, zero);
    EXPECT_EQ(received[3].senderPort, one);
    EXPECT_EQ(received[0].bytes, received[1].bytes);
    EXPECT_EQ(received[2].bytes, received[3].bytes);
    EXPECT_EQ(received[4].bytes, " E zero only");
}

// The lowest free descriptor: the next socket the log opens gets it.
int nextDescriptor()
{
    // The system hands out the lowest free number, so opening and closing a file reveals it. The
    // answer holds only until something else opens a descriptor.
    const int probe = open("/dev/null", O_RDONLY | O_CLOEXEC);
    close(probe);
    return probe;
}

TEST(ZupLogNetwork, EndpointWhoseDescriptorIsNoSocketIsDisabledAndTheOtherKeepsReceiving)
{
    DatagramReceiver receiver(3);
    ASSERT_TRUE(receiver.ok());
    NetworkLogPtr log = networkLog(ZUP_LOGLEVEL_ERROR);
    const zup_sockaddr address = receiver.address();
    // Must directly precede the setting of endpoint 0, which opens the socket that takes this
    // number. Another descriptor opened in between would take it instead, and dup2 would then
    // replace the wrong one.
    const int stolen = nextDescriptor();
    ASSERT_EQ(zup_log_set_sockaddr_by_endpoint(log.get(), &address, 0), ZUP_ERR_SUCCESS);
    ASSERT_EQ(zup_log_set_sockaddr_by_endpoint(log.get(), &address, 1), ZUP_ERR_SUCCESS);
    // Someone closes the log's socket behind its back and the number now holds a file.
    std::unique_ptr<FILE, int (*)(FILE*)> file(std::tmpfile(), std::fclose);
    // dup2 closes the log's socket and puts a copy of the file under its number in one step, so
    // the log's next send there fails with NOTSOCK.
    ASSERT_EQ(dup2(fileno(file.get()), stolen), stolen);
    // Endpoint 0 is tried first, so its report reaches the receiver through endpoint 1 ahead of
    // "first". By "second" the endpoint is disabled and reports nothing more: three datagrams, not
    // four.
    zup_log_str(log.get(), ZUP_LOGLEVEL_ERROR, "first");
    zup_log_str(log.get(), ZUP_LOGLEVEL_ERROR, "second");
    const std::vector<Datagram> received = receiver.finish();
    ASSERT_EQ(received.size(), 3u);
    EXPECT_EQ(received[0].bytes, " E zup_log: bad network logging socket " + std::to_string(stolen) +
                                     " - network logging disabled: NOTSOCK (42)");
    EXPECT_EQ(received[1].bytes, " E first");
    EXPECT_EQ(received[2].bytes, " E second");
    EXPECT_TRUE(zup_sockaddr_is_null(zup_log_sockaddr_by_endpoint(log.get(), 0)));
    // The file that took the number is its new owner's and stays open.
    struct stat status {};
    // Succeeds only if the log left the number open when it gave up the endpoint.
    ASSERT_EQ(fstat(stolen, &status), 0);
    EXPECT_TRUE(S_ISREG(status.st_mode));
    // The copy made by dup2 belongs to the test; fclose closes only the file's original
    // descriptor.
    close(stolen);
}

TEST(ZupLogNetwork, OtherFailuresAreReportedAndTheEndpointStaysOpen)
{
    DatagramReceiver receiver(4);
    ASSERT_TRUE(receiver.ok());
    // Notice, not Error as in the tests before, because this failure is reported as a Notice line.
    NetworkLogPtr log = networkLog(ZUP_LOGLEVEL_NOTICE);
    zup_sockaddr unreachable{};
    // The path need not exist: setting the endpoint succeeds, and the failure shows only when a
    // line is sent.
    ASSERT_EQ(zup_sockaddr_init_unix(&unreachable, "/nonexistent/log"), ZUP_ERR_SUCCESS);
    const int failing = nextDescriptor();
    ASSERT_EQ(zup_log_set_sockaddr_by_endpoint(log.get(), &unreachable, 0), ZUP_ERR_SUCCESS);
    const zup_sockaddr address = receiver.address();
    ASSERT_EQ(zup_log_set_sockaddr_by_endpoint(log.get(), &address, 1), ZUP_ERR_SUCCESS);
    zup_log_str(log.get(), ZUP_LOGLEVEL_ERROR, "one");
    zup_log_str(log.get(), ZUP_LOGLEVEL_ERROR, "two");
    const std::vector<Datagram> received = receiver.finish();
    // Carries the descriptor's number, so finding the same text before both lines shows that the
    // endpoint was kept on the same socket and tried again.
    const std::string report =
        " N zup_log: network logging to /nonexistent/log (fd " + std::to_string(failing) + ") failed: AFNOSUPPORT (19)";
    ASSERT_EQ(received.size(), 4u);
    EXPECT_EQ(received[0].bytes, report);
    EXPECT_EQ(received[1].bytes, " E one");
    EXPECT_EQ(received[2].bytes, report);
    EXPECT_EQ(received[3].bytes, " E two");
}

TEST(ZupLogNetwork, MulticastInterfaceIsKeptPerEndpoint)
{
    DatagramReceiver receiver(1);
    ASSERT_TRUE(receiver.ok());
    NetworkLogPtr log = networkLog(ZUP_LOGLEVEL_ERROR);
    zup_interface loopback{};
    // snprintf keeps the name within its field and terminated.
    std::snprintf(loopback.name, sizeof loopback.name, "%s", "lo");
    ASSERT_EQ(zup_sockaddr_init_loopback(&loopback.address, AF_INET, 0), ZUP_ERR_SUCCESS);
    // Set before the address and cleared after it, so the socket is set up with an interface in
    // place and the line goes out with none. Neither step may disturb an endpoint that is already
    // set.
    zup_log_set_multicast_interface(log.get(), &loopback);
    const zup_sockaddr address = receiver.address();
    ASSERT_EQ(zup_log_set_sockaddr(log.get(), &address), ZUP_ERR_SUCCESS);
    zup_log_set_multicast_interface(log.get(), nullptr);
    zup_log_str(log.get(), ZUP_LOGLEVEL_ERROR, "still sent");
    const std::vector<Datagram> received = receiver.finish();
    ASSERT_EQ(received.size(), 1u);
    EXPECT_EQ(received[0].bytes, " E still sent");
}

} // namespace
