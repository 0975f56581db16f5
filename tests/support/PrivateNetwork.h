#pragma once
// Moves the calling process into a network namespace of its own with only loopback up, so that
// tests may bind fixed ports and send broadcasts without touching the machine's interfaces and
// without colliding with tests running in parallel. Must be called while the process has a
// single thread (before anything starts threads).
#include <memory>
#include <string>
#include <sys/types.h>
#include <vector>

namespace testsupport {

// Returns false with a reason when the namespace could not be made.
bool enterPrivateNetworkNamespace(std::string* why);

// Adds an IPv4 address to loopback inside the private namespace (e.g. "127.0.0.2/8").
bool addLoopbackAddress(const std::string& cidr);

class BackgroundProcess;

// A second network namespace, held by a process of its own, joined to the calling process's by a
// veth pair: ourAddress on our end, peerAddress on theirs (both /prefix), loopback up there too.
// For peers that must answer from another host's address (a rack discovered and connected as a
// real one is): start them with inNetworkNamespaceOf(pid(), argv). Gone with the object.
class PeerNamespace {
public:
    PeerNamespace(const std::string& ourAddress = "10.77.0.1", const std::string& peerAddress = "10.77.0.2",
                  int prefix = 24, const std::string& linkName = "hvpeer");
    ~PeerNamespace();
    PeerNamespace(const PeerNamespace&) = delete;
    PeerNamespace& operator=(const PeerNamespace&) = delete;

    // False with the step that failed (no rights, no veth support).
    bool create(std::string& why);
    // The process holding the namespace.
    pid_t pid() const;
    const std::string& ourAddress() const { return m_ourAddress; }
    const std::string& peerAddress() const { return m_peerAddress; }

private:
    std::string m_ourAddress;
    std::string m_peerAddress;
    int m_prefix;
    std::string m_linkName;
    std::unique_ptr<BackgroundProcess> m_holder;
};

} // namespace testsupport
