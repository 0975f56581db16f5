#pragma once
// Moves the calling process into a network namespace of its own with only loopback up, so that
// tests may bind fixed ports and send broadcasts without touching the machine's interfaces and
// without colliding with tests running in parallel. Must be called while the process has a
// single thread (before anything starts threads).
#include <memory>
#include <string>
#include <vector>

namespace testsupport {

class BackgroundProcess;

// Returns false with a reason when the namespace could not be made.
bool enterPrivateNetworkNamespace(std::string* why);

// Adds an IPv4 address to loopback inside the private namespace (e.g. "127.0.0.2/8").
bool addLoopbackAddress(const std::string& cidr);

// A second network namespace beside the test's own, held open by a process that lives as long as
// the object, for peers that must sit behind a veth link. Commands run inside it by nsenter.
class PeerNetworkNamespace {
public:
    PeerNetworkNamespace();
    ~PeerNetworkNamespace();
    PeerNetworkNamespace(const PeerNetworkNamespace&) = delete;
    PeerNetworkNamespace& operator=(const PeerNetworkNamespace&) = delete;

    // False with a reason when no namespace could be made.
    bool ready(std::string* why) const;
    // The holder's process id, as `ip link set ... netns` takes it.
    std::string pid() const;
    // argv prefixed so that it runs inside the namespace.
    std::vector<std::string> inside(const std::vector<std::string>& argv) const;

private:
    std::unique_ptr<BackgroundProcess> holder_;
    std::string why_;
};

// The network namespace a process is in ("net:[4026531840]"); empty when it cannot be read.
std::string networkNamespaceOf(int pid);

} // namespace testsupport
