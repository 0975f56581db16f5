#pragma once
// One side of a DNS-SD test network: avahi-daemon (IPv4 only) on a D-Bus system bus of its own,
// both in a mount and PID namespace of their own (a tmpfs over /run, so that no other daemon's
// /run/avahi-daemon is seen), in the calling process's network namespace or in a PeerNamespace.
// Everything ends with the object: the namespace's first process is killed, and the kernel ends
// the rest with its PID namespace. avahi-daemon needs real root (it hands /run/avahi-daemon to
// its own user): callers skip unless available() says yes.
//
// The DNS-SD library reads the bus address once per process: the side in the calling process's
// own network namespace keeps its bus at one path for the whole process (one such side at a
// time), so that every test of a program reaches its own daemon.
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
    // A service the daemon publishes from its start on (a static service file): instance name,
    // type ("_x._udp"), port and TXT strings. Before start().
    bool addStaticService(const std::string& name, const std::string& type, int port,
                          const std::vector<std::string>& txt);
    // Starts bus and daemon; false with what they printed.
    bool start(std::string& why);
    // "unix:path=DIR/bus", for DBUS_SYSTEM_BUS_ADDRESS.
    std::string busAddress() const;
    // argv run in this side's network namespace with this side's bus (avahi-publish, avahi-browse).
    std::vector<std::string> withBus(const std::vector<std::string>& argv) const;
    // "avahi-publish -s <arguments>" on this side, once the daemon has registered the service
    // (its name probed and taken), so that a browse started next finds it even on a busy machine;
    // NULL and what it printed after 20 s without.
    std::unique_ptr<BackgroundProcess> publish(const std::vector<std::string>& arguments, std::string& why) const;

private:
    std::string busPath() const;

    std::string m_hostName;
    const PeerNamespace* m_peer;
    TempDir m_dir;
    int m_services = 0;
    std::unique_ptr<BackgroundProcess> m_holder;
};

} // namespace testsupport
