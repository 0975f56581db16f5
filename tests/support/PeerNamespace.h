#pragma once
// A second network namespace beside the test's own (which the test program entered with NETNS),
// joined to it by veth pairs the test makes: the other side of a small test network, where peers
// (simulated racks, responders, socat) run under `nsenter -t PID -n`. It is held by a process
// that waits on its input and goes, with every pair, when the object goes. Root of the test's
// user namespace is enough: no real root is needed where user namespaces are allowed.
#include "TestProcess.h"

#include <memory>
#include <string>
#include <vector>

namespace testsupport {

// One veth pair: `ours` stays in the test's namespace, `theirs` goes into the peer namespace.
// Empty MACs are left to the kernel; addresses are "a.b.c.d/len".
struct VethPair {
    std::string ours;
    std::string ourMac;
    std::vector<std::string> ourAddresses;
    std::string theirs;
    std::string theirMac;
    std::vector<std::string> theirAddresses;
    bool ourEndUp = true;
};

class PeerNamespace {
public:
    PeerNamespace();
    ~PeerNamespace();
    PeerNamespace(const PeerNamespace&) = delete;
    PeerNamespace& operator=(const PeerNamespace&) = delete;

    // Makes the namespace with loopback up; false with the reason when namespaces cannot be made.
    bool create(std::string& why);
    // Makes the pair, sets addresses and brings the ends up, then waits until our end has a
    // carrier (when it is up).
    bool addPair(const VethPair& pair, std::string& why);
    // Runs a command in the test's own namespace; false with its error output.
    static bool runHere(const std::vector<std::string>& argv, std::string& why);
    // Runs a command in the peer namespace.
    bool runThere(const std::vector<std::string>& argv, std::string& why) const;
    // argv prefixed so that it runs in the peer namespace (for BackgroundProcess).
    std::vector<std::string> inside(const std::vector<std::string>& argv) const;
    // True when the interface of this namespace reports a carrier (its veth peer is up too).
    static bool isRunning(const std::string& interfaceName);

    const std::string& pid() const { return m_pid; }

private:
    std::unique_ptr<BackgroundProcess> m_holder;
    std::string m_pid;
};

} // namespace testsupport
