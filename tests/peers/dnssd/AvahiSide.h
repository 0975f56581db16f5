#pragma once
// One side of a DNS-SD test network: avahi-daemon (IPv4 only) on a D-Bus system bus of its own,
// both in a mount and PID namespace of their own (a tmpfs over /run, so that no other daemon's
// /run/avahi-daemon is seen), in the calling process's network namespace or in a PeerNamespace.
// Everything ends with the object: the namespace's first process is killed, and the kernel ends
// the rest with its PID namespace. avahi-daemon needs real root (it hands /run/avahi-daemon to
// its own user): callers skip unless available() says yes.
#include "PrivateNetwork.h"
#include "TempDir.h"
#include "TestProcess.h"

#include <memory>
#include <string>
#include <vector>

namespace testsupport {

class AvahiSide {
public:
    // peer NULL: the calling process's network namespace.
    AvahiSide(const std::string& hostName, const PeerNamespace* peer);
    ~AvahiSide();
    AvahiSide(const AvahiSide&) = delete;
    AvahiSide& operator=(const AvahiSide&) = delete;

    // Real root and the programs; else false with the reason.
    static bool available(std::string& why);
    // Starts bus and daemon; false with what they printed.
    bool start(std::string& why);
    // "unix:path=DIR/bus", for DBUS_SYSTEM_BUS_ADDRESS.
    std::string busAddress() const;
    // argv run in this side's network namespace with this side's bus (avahi-publish, avahi-browse).
    std::vector<std::string> withBus(const std::vector<std::string>& argv) const;

private:
    std::string m_hostName;
    const PeerNamespace* m_peer;
    TempDir m_dir;
    std::unique_ptr<BackgroundProcess> m_holder;
};

} // namespace testsupport
