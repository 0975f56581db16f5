#include "AvahiSide.h"

#include <sys/stat.h>
#include <unistd.h>

namespace testsupport {

namespace {

// Run as the first process of new mount and PID namespaces; $1 is the side's folder, $2 the
// bus socket's path. The side's static services, when it has any, replace the machine's in this
// mount namespace only. Ends by waiting on its standard input, so that it (and with it the
// namespace) lives until the holder ends or its starter goes.
const char* const kSideScript = R"(set -e
mount -t tmpfs tmpfs /run
mkdir -p /run/avahi-daemon /run/dbus
if [ -d "$1/services" ]; then mount --bind "$1/services" /etc/avahi/services; fi
rm -f "$2"
dbus-daemon --system --address="unix:path=$2" --fork --nopidfile
export DBUS_SYSTEM_BUS_ADDRESS="unix:path=$2"
avahi-daemon --no-drop-root --no-chroot --no-rlimits -f "$1/avahi-daemon.conf" -D
echo avahi-side-ready
exec cat
)";

// The folder of the bus of the side in the test program's own network namespace, the same for
// the whole process.
const std::string& processBusFolder()
{
    static const TempDir folder;
    chmod(folder.path().c_str(), 0755);
    return folder.path();
}

std::string xmlText(const std::string& text)
{
    std::string out;
    for (char c : text) {
        switch (c) {
        case '&':
            out += "&amp;";
            break;
        case '<':
            out += "&lt;";
            break;
        case '>':
            out += "&gt;";
            break;
        default:
            out += c;
        }
    }
    return out;
}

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
                                     "-c",      kSideScript, "avahi-side",   m_dir.path(),   busPath()};
    if (m_peer)
        argv = m_peer->inside(argv);
    m_holder.reset(new BackgroundProcess(argv));
    // A bus and a daemon started on a busy machine: generous, the script says when they are up.
    if (!m_holder->waitForOutput("avahi-side-ready", 60000)) {
        why = "the daemon did not start: " + m_holder->readAvailable();
        return false;
    }
    return true;
}

bool AvahiSide::addStaticService(const std::string& name, const std::string& type, int port,
                                 const std::vector<std::string>& txt)
{
    const std::string folder = m_dir.file("services");
    if (m_services == 0 && mkdir(folder.c_str(), 0755) != 0)
        return false;
    std::string xml = "<?xml version=\"1.0\" standalone='no'?>\n"
                      "<!DOCTYPE service-group SYSTEM \"avahi-service.dtd\">\n<service-group>\n"
                      "  <name>" +
                      xmlText(name) + "</name>\n  <service>\n    <type>" + xmlText(type) + "</type>\n    <port>" +
                      std::to_string(port) + "</port>\n";
    for (const std::string& entry : txt)
        xml += "    <txt-record>" + xmlText(entry) + "</txt-record>\n";
    xml += "  </service>\n</service-group>\n";
    return writeFile(folder + "/" + std::to_string(m_services++) + ".service", xml);
}

std::string AvahiSide::busPath() const
{
    return m_peer ? m_dir.file("bus") : processBusFolder() + "/bus";
}

std::string AvahiSide::busAddress() const
{
    return "unix:path=" + busPath();
}

std::vector<std::string> AvahiSide::withBus(const std::vector<std::string>& argv) const
{
    std::vector<std::string> full = {"env", "DBUS_SYSTEM_BUS_ADDRESS=" + busAddress(), "AVAHI_COMPAT_NOWARN=1"};
    full.insert(full.end(), argv.begin(), argv.end());
    return m_peer ? m_peer->inside(full) : full;
}

std::unique_ptr<BackgroundProcess> AvahiSide::publish(const std::vector<std::string>& arguments, std::string& why) const
{
    // avahi-publish reports the registration on standard error; the arguments stay arguments.
    std::vector<std::string> argv = {"sh", "-c", "exec \"$@\" 2>&1", "sh", "avahi-publish", "-s"};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    auto publisher = std::make_unique<BackgroundProcess>(withBus(argv));
    if (!publisher->waitForOutput("Established under name", 20000)) {
        why = "avahi-publish did not register: " + publisher->readAvailable();
        return nullptr;
    }
    return publisher;
}

} // namespace testsupport
