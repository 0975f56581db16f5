#include "AvahiSide.h"

#include <sys/stat.h>
#include <unistd.h>

namespace testsupport {

namespace {

// Run as the first process of new mount and PID namespaces; $1 is the side's folder. Ends by
// waiting on its standard input, so that it (and with it the namespace) lives until killed.
const char* const kSideScript = R"(set -e
mount -t tmpfs tmpfs /run
mkdir -p /run/avahi-daemon /run/dbus
dbus-daemon --system --address="unix:path=$1/bus" --fork --nopidfile
export DBUS_SYSTEM_BUS_ADDRESS="unix:path=$1/bus"
avahi-daemon --no-drop-root --no-chroot --no-rlimits -f "$1/avahi-daemon.conf" -D
echo avahi-side-ready
exec cat
)";

} // namespace

AvahiSide::AvahiSide(const std::string& hostName, const PeerNamespace* peer) : m_hostName(hostName), m_peer(peer) {}

AvahiSide::~AvahiSide() = default;

bool AvahiSide::available(std::string& why)
{
    if (geteuid() != 0) {
        why = "avahi-daemon needs real root";
        return false;
    }
    for (const char* program : {"avahi-daemon", "dbus-daemon", "avahi-publish", "unshare", "nsenter"}) {
        if (!haveProgram(program)) {
            why = std::string(program) + " is not installed";
            return false;
        }
    }
    return true;
}

bool AvahiSide::start(std::string& why)
{
    // The bus drops to its own user: it must reach the folder.
    chmod(m_dir.path().c_str(), 0755);
    const std::string config = "[server]\nhost-name=" + m_hostName +
                               "\nuse-ipv4=yes\nuse-ipv6=no\nenable-dbus=yes\n"
                               "ratelimit-interval-usec=1000000\nratelimit-burst=1000\n"
                               "[wide-area]\nenable-wide-area=no\n"
                               "[publish]\npublish-hinfo=no\npublish-workstation=no\n";
    if (!writeFile(m_dir.file("avahi-daemon.conf"), config)) {
        why = "cannot write the daemon's configuration";
        return false;
    }
    std::vector<std::string> argv = {"unshare", "-mpf",      "--kill-child", "--mount-proc", "sh",
                                     "-c",      kSideScript, "avahi-side",   m_dir.path()};
    if (m_peer)
        argv = m_peer->inside(argv);
    m_holder.reset(new BackgroundProcess(argv));
    if (!m_holder->waitForOutput("avahi-side-ready", 20000)) {
        why = "the daemon did not start: " + m_holder->readAvailable();
        return false;
    }
    return true;
}

std::string AvahiSide::busAddress() const
{
    return "unix:path=" + m_dir.file("bus");
}

std::vector<std::string> AvahiSide::withBus(const std::vector<std::string>& argv) const
{
    std::vector<std::string> full = {"env", "DBUS_SYSTEM_BUS_ADDRESS=" + busAddress(), "AVAHI_COMPAT_NOWARN=1"};
    full.insert(full.end(), argv.begin(), argv.end());
    return m_peer ? m_peer->inside(full) : full;
}

} // namespace testsupport
