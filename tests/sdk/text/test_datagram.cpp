// Long payloads in datagram segments, as a python3 receiver counts them.
#include "text/nt_datagram.h"

#include "TestProcess.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Prints the size of each datagram it receives on a loopback port of its own, one line each.
const char* const kReceiver = R"(
import socket, sys
s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
s.bind(("127.0.0.1", 0))
print("PORT", s.getsockname()[1], flush=True)
s.settimeout(10)
for _ in range(int(sys.argv[1])):
    print("SIZE", len(s.recv(65536)), flush=True)
print("DONE", flush=True)
)";

TEST(NtSendtoSegments, PeerReceivesWholeSegmentsAndTheRest)
{
    // The last argument is the number of datagrams the script receives before it prints DONE.
    testsupport::BackgroundProcess receiver({testsupport::python3(), "-c", kReceiver, "3"});
    // Waiting for the newline means the port number has arrived whole, and that the receiver's
    // socket is bound before anything is sent.
    ASSERT_TRUE(receiver.waitForOutput("\n", 10000));
    const std::string first = receiver.readAvailable();
    const size_t at = first.find("PORT ");
    ASSERT_NE(at, std::string::npos) << first;
    // The 5 skips "PORT " with its space.
    const int port = std::stoi(first.substr(at + 5));

    zup_sockaddr destination{};
    ASSERT_EQ(zup_sockaddr_init_loopback(&destination, AF_INET, static_cast<uint16_t>(port)), ZUP_ERR_SUCCESS);
    zup_socket_t s = ZUP_SOCKET_INVALID;
    ASSERT_EQ(zup_socket_init_datagram(&s, AF_INET), ZUP_ERR_SUCCESS);
    const std::string payload(3000, 'p');
    size_t length = payload.size();
    // Goes in as the payload size and comes back as the total sent over all segments, not the size
    // of the last one.
    ASSERT_EQ(nt_sendto_segments(s, payload.data(), &length, &destination, 1458), ZUP_ERR_SUCCESS);
    EXPECT_EQ(length, 3000u);
    ASSERT_TRUE(receiver.waitForOutput("DONE\n", 10000));
    // 3000 = 1458 + 1458 + 84. The PORT line was taken by the earlier read, so it does not show up
    // here again.
    EXPECT_EQ(receiver.readAvailable(), "SIZE 1458\nSIZE 1458\nSIZE 84\nDONE\n");
    zup_socket_close(&s);
}

TEST(NtSendtoSegments, ErrorReportsWhatWasSent)
{
    zup_socket_t s = ZUP_SOCKET_INVALID;
    ASSERT_EQ(zup_socket_init_datagram(&s, AF_INET), ZUP_ERR_SUCCESS);
    zup_sockaddr unix_destination{};
    // A unix address cannot be used on an AF_INET socket, so the first of the ten segments already
    // fails and the count sent is 0.
    ASSERT_EQ(zup_sockaddr_init_unix(&unix_destination, "/nonexistent/socket"), ZUP_ERR_SUCCESS);
    const std::string payload(100, 'p');
    size_t length = payload.size();
    EXPECT_NE(nt_sendto_segments(s, payload.data(), &length, &unix_destination, 10), ZUP_ERR_SUCCESS);
    EXPECT_EQ(length, 0u);
    // The failed call set length to 0, so it is filled in again.
    length = payload.size();
    // Segments of size 0 would never use up the payload.
    EXPECT_EQ(nt_sendto_segments(s, payload.data(), &length, &unix_destination, 0), ZUP_ERR_INVALIDPARAMETER);
    zup_socket_close(&s);
}

} // namespace
