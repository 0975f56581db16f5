#pragma once
// A plain UDP socket for tests that play a protocol peer packet by packet (send a request, see
// what comes back and from which port). IPv4 on loopback only.
#include <cstdint>
#include <string>

namespace testsupport {

class UdpPeer {
public:
    // Binds to address:port (port 0 picks a free one). Check ok() afterwards.
    explicit UdpPeer(const std::string& address = "127.0.0.1", uint16_t port = 0);
    ~UdpPeer();
    UdpPeer(const UdpPeer&) = delete;
    UdpPeer& operator=(const UdpPeer&) = delete;

    bool ok() const { return fd_ >= 0; }
    uint16_t port() const { return port_; }
    // Allows sending to broadcast addresses.
    bool enableBroadcast();

    bool sendTo(const std::string& address, uint16_t port, const std::string& datagram);
    // Waits up to timeoutMs for one datagram; false on time-out.
    bool receive(int timeoutMs, std::string* datagram, std::string* fromAddress = nullptr,
                 uint16_t* fromPort = nullptr);
    // Sends request and waits for one answer, sending the request again after each retryMs
    // without one, as a TFTP client does: a request or its answer may be dropped (a server with
    // an answer still in flight drops the next) or late on a busy machine. False when nothing
    // came within timeoutMs in all.
    bool ask(const std::string& address, uint16_t port, const std::string& request, std::string* answer,
             std::string* fromAddress = nullptr, uint16_t* fromPort = nullptr, int retryMs = 2000,
             int timeoutMs = 30000);

private:
    int fd_ = -1;
    uint16_t port_ = 0;
};

} // namespace testsupport
