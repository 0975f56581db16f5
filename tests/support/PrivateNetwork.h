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

// One veth pair: `ours` stays in the calling process's namespace, `theirs` goes into the peer
// namespace. Empty MACs are left to the kernel; addresses are "a.b.c.d/len".
struct VethPair {
    std::string ours;
    std::string ourMac;
    std::vector<std::string> ourAddresses;
    std::string theirs;
    std::string theirMac;
    std::vector<std::string> theirAddresses;
    bool ourEndUp = true;  // false: our end stays down (listed, not usable)
    unsigned ourIndex = 0; // our end's interface index; 0 leaves it to the kernel
    // Both ends skip duplicate address detection, so their IPv6 link-local addresses are usable
    // as soon as the link is up (else "tentative" for about 1.5 s: sends fail with EADDRNOTAVAIL).
    bool withoutAddressDetection = false;
};

// Turns off IPv6 duplicate address detection on an interface of the calling process's namespace
// (before it goes up).
bool disableAddressDetection(const std::string& interfaceName, std::string& why);

// A second network namespace, held by a process of its own, joined to the calling process's by
// veth pairs (the first made by create, more by addPair), loopback up there too. For peers that
// must answer from another host's address (a rack discovered and connected as a real one is):
// start them with inside(argv). Gone, with every pair, with the object (the pairs at once, so
// that the next test can make pairs of the same names). Root of the test's user
// namespace is enough: no real root is needed where user namespaces are allowed.
class PeerNamespace {
public:
    // The first pair: ourAddress on our end, peerAddress on theirs (both /prefix).
    PeerNamespace(const std::string& ourAddress = "10.77.0.1", const std::string& peerAddress = "10.77.0.2",
                  int prefix = 24, const std::string& linkName = "hvpeer", unsigned ourIndex = 0);
    explicit PeerNamespace(const VethPair& first);
    ~PeerNamespace();
    PeerNamespace(const PeerNamespace&) = delete;
    PeerNamespace& operator=(const PeerNamespace&) = delete;

    // Makes the namespace and the first pair. False with the step that failed (no rights, no
    // veth support).
    bool create(std::string& why);
    // Makes a further pair: addresses set, ends up (ours unless asked not to), and waits until
    // our end has its carrier.
    bool addPair(const VethPair& pair, std::string& why);
    // The process holding the namespace.
    pid_t pid() const;
    const std::string& ourAddress() const { return m_ourAddress; }
    const std::string& peerAddress() const { return m_peerAddress; }
    // argv wrapped so that it runs in the peer namespace.
    std::vector<std::string> inside(const std::vector<std::string>& argv) const;
    // Runs a command in the peer namespace; false with its error output.
    bool runThere(const std::vector<std::string>& argv, std::string& why) const;
    // True when the interface of the calling process's namespace has a carrier (a veth end has
    // one only while its peer is up too).
    static bool isRunning(const std::string& interfaceName);

private:
    VethPair m_first;
    std::string m_ourAddress;
    std::string m_peerAddress;
    std::unique_ptr<BackgroundProcess> m_holder;
    std::vector<std::string> m_ours; // our ends of the pairs made
};

} // namespace testsupport
