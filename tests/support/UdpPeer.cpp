/*
 * Wraps one bound IPv4 datagram socket whose descriptor doubles as the sign of success: after a
 * failed constructor it is -1, and the calls that need it return false. ask() is built from
 * sendTo() and receive(), repeating the pair until an answer or the overall limit.
 */
#include "UdpPeer.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace testsupport {
namespace {

// Takes dotted addresses only; a name such as "localhost" is not resolved and gives false.
bool makeAddress(const std::string& address, uint16_t port, sockaddr_in* out)
{
    *out = sockaddr_in{};
    out->sin_family = AF_INET;
    out->sin_port = htons(port);
    return inet_pton(AF_INET, address.c_str(), &out->sin_addr) == 1;
}

} // namespace

UdpPeer::UdpPeer(const std::string& address, uint16_t port)
{
    sockaddr_in local;
    if (!makeAddress(address, port, &local))
        return;
    fd_ = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd_ < 0)
        return;
    socklen_t length = sizeof local;
    // getsockname reads the address back, which is how the port picked by the system for port 0
    // reaches port_.
    if (bind(fd_, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0 ||
        getsockname(fd_, reinterpret_cast<sockaddr*>(&local), &length) != 0) {
        close(fd_);
        fd_ = -1;
        return;
    }
    port_ = ntohs(local.sin_port);
}

UdpPeer::~UdpPeer()
{
    if (fd_ >= 0)
        close(fd_);
}

bool UdpPeer::enableBroadcast()
{
    int on = 1;
    return fd_ >= 0 && setsockopt(fd_, SOL_SOCKET, SO_BROADCAST, &on, sizeof on) == 0;
}

bool UdpPeer::sendTo(const std::string& address, uint16_t port, const std::string& datagram)
{
    sockaddr_in to;
    if (fd_ < 0 || !makeAddress(address, port, &to))
        return false;
    return sendto(fd_, datagram.data(), datagram.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to) ==
           static_cast<ssize_t>(datagram.size());
}

bool UdpPeer::receive(int timeoutMs, std::string* datagram, std::string* fromAddress, uint16_t* fromPort)
{
    if (fd_ < 0)
        return false;
    // A fixed end point, so interrupted waits do not add up to more than timeoutMs.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
        pollfd p{fd_, POLLIN, 0};
        // Past the deadline this still polls once with 0, so a datagram already queued is taken
        // even with timeoutMs 0.
        const int ready = poll(&p, 1, left > 0 ? static_cast<int>(left) : 0);
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready <= 0)
            return false;
        // Larger than the 65507 bytes an IPv4 datagram can carry, so nothing is cut off.
        char buffer[65536];
        sockaddr_in from{};
        socklen_t length = sizeof from;
        const ssize_t got = recvfrom(fd_, buffer, sizeof buffer, 0, reinterpret_cast<sockaddr*>(&from), &length);
        if (got < 0) {
            if (errno == EINTR || errno == EAGAIN)
                continue;
            return false;
        }
        // An empty datagram (got is 0) also counts as received. Null out pointers are skipped.
        if (datagram)
            datagram->assign(buffer, static_cast<size_t>(got));
        if (fromAddress) {
            char text[INET_ADDRSTRLEN] = {};
            inet_ntop(AF_INET, &from.sin_addr, text, sizeof text);
            *fromAddress = text;
        }
        if (fromPort)
            *fromPort = ntohs(from.sin_port);
        return true;
    }
}

bool UdpPeer::ask(const std::string& address, uint16_t port, const std::string& request, std::string* answer,
                  std::string* fromAddress, uint16_t* fromPort, int retryMs, int timeoutMs)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
        if (left <= 0 || !sendTo(address, port, request))
            return false;
        // With 30000 and 2000 that is about 15 requests; with 500 ms left the last wait is 500.
        // The first datagram from whatever sender counts as the answer, and a second answer to a
        // repeated request stays queued for the next receive().
        if (receive(static_cast<int>(std::min<long long>(left, retryMs)), answer, fromAddress, fromPort))
            return true;
    }
}

} // namespace testsupport
