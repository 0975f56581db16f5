/*
 * Moves the process into its own network namespace, falling back to a user namespace when it lacks
 * the rights, and builds peer namespaces beside it. The PeerNamespace constructors only store the
 * first pair; create() starts the holding process, waits until it has left our namespace, raises
 * loopback there and hands the stored pair to addPair(). Each link made is noted in m_ours, which
 * the destructor uses to delete it. Changes to addresses and links go through external commands,
 * while loopback's flags and the carrier check use ioctls directly.
 */
#include "PrivateNetwork.h"
#include "TestProcess.h"
#include "WaitUntil.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <net/if.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace testsupport {
namespace {

// The text has to go in a single write, as the kernel takes an id map whole and only once; a short
// write counts as failure.
bool writeProc(const char* path, const std::string& text)
{
    int fd = open(path, O_WRONLY);
    if (fd < 0)
        return false;
    bool ok = write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    close(fd);
    return ok;
}

bool bringLoopbackUp(std::string* why)
{
    int s = socket(AF_INET, SOCK_DGRAM, 0);
    if (s < 0) {
        *why = std::string("socket: ") + strerror(errno);
        return false;
    }
    ifreq req{};
    std::strncpy(req.ifr_name, "lo", IFNAMSIZ - 1);
    // The current flags are read first so that setting IFF_UP keeps the others.
    bool ok = ioctl(s, SIOCGIFFLAGS, &req) == 0;
    if (ok) {
        req.ifr_flags |= IFF_UP | IFF_RUNNING;
        ok = ioctl(s, SIOCSIFFLAGS, &req) == 0;
    }
    if (!ok)
        *why = std::string("bringing lo up: ") + strerror(errno);
    close(s);
    return ok;
}

// Empty when the link cannot be read, for instance because the process has ended.
std::string networkNamespaceOf(pid_t pid)
{
    char link[128] = {};
    const std::string path = "/proc/" + std::to_string(pid) + "/ns/net";
    const ssize_t length = readlink(path.c_str(), link, sizeof(link) - 1);
    return length > 0 ? std::string(link, static_cast<size_t>(length)) : std::string();
}

} // namespace

bool enterPrivateNetworkNamespace(std::string* why)
{
    std::string dummy;
    if (!why)
        why = &dummy;
    // With enough privilege this call alone is sufficient and the user ids stay as they are.
    if (unshare(CLONE_NEWNET) != 0) {
        // Without root: a user namespace first, mapping ourselves to root inside it.
        uid_t uid = getuid();
        // Both ids are read before the user namespace is entered: inside it they show as the
        // overflow id until the maps are written.
        gid_t gid = getgid();
        // Asked for together, the kernel makes the user namespace first, and that gives the right
        // to make the network one.
        if (unshare(CLONE_NEWUSER | CLONE_NEWNET) != 0) {
            *why = std::string("unshare: ") + strerror(errno);
            return false;
        }
        // The kernel refuses an unprivileged gid_map until setgroups is denied, so this comes
        // first. Its result is not checked here; a refused gid_map write is reported below.
        writeProc("/proc/self/setgroups", "deny");
        // Each map covers one id: for user 1000 the text is "0 1000 1", so 1000 outside is 0
        // inside.
        if (!writeProc("/proc/self/uid_map", "0 " + std::to_string(uid) + " 1") ||
            !writeProc("/proc/self/gid_map", "0 " + std::to_string(gid) + " 1")) {
            *why = "cannot write the user namespace's id maps";
            return false;
        }
    }
    return bringLoopbackUp(why);
}

bool addLoopbackAddress(const std::string& cidr)
{
    auto r = runProcess({"ip", "addr", "add", cidr, "dev", "lo"}, {}, 10000);
    // An address that is already there counts as added, so tests can ask for the same one
    // repeatedly.
    return r.exitCode == 0 || r.err.find("File exists") != std::string::npos;
}

namespace {

std::string withoutPrefix(const std::string& cidr)
{
    return cidr.substr(0, cidr.find('/'));
}

bool runHere(const std::vector<std::string>& argv, std::string& why)
{
    const ProcessResult result = runProcess(argv, {}, 10000);
    // why is rewritten only on failure, with the full command line followed by its error output.
    if (result.exitCode != 0) {
        why.clear();
        for (const std::string& word : argv)
            why += word + " ";
        why += "failed: " + result.err;
    }
    return result.exitCode == 0;
}

// The kernel offers no wait for these: polled, bounded at ten seconds (a loaded machine).
bool waitFor(const std::function<bool()>& condition)
{
    return waitUntil(condition, 10000, 10);
}

} // namespace

bool disableAddressDetection(const std::string& interfaceName, std::string& why)
{
    return runHere({"sysctl", "-q", "-w", "net.ipv6.conf." + interfaceName + ".accept_dad=0"}, why);
}

// The link name gets a digit for each end: the default "hvpeer" makes "hvpeer0" here and "hvpeer1"
// in the peer namespace.
PeerNamespace::PeerNamespace(const std::string& ourAddress, const std::string& peerAddress, int prefix,
                             const std::string& linkName, unsigned ourIndex)
    : PeerNamespace(VethPair{linkName + "0",
                             "",
                             {ourAddress + "/" + std::to_string(prefix)},
                             linkName + "1",
                             "",
                             {peerAddress + "/" + std::to_string(prefix)},
                             true,
                             ourIndex,
                             false})
{
}

// The plain addresses come from the first entry of each list and stay empty when a list is empty.
PeerNamespace::PeerNamespace(const VethPair& first)
    : m_first(first), m_ourAddress(first.ourAddresses.empty() ? std::string() : withoutPrefix(first.ourAddresses[0])),
      m_peerAddress(first.theirAddresses.empty() ? std::string() : withoutPrefix(first.theirAddresses[0]))
{
}

// The pairs would go with the namespace of their other ends, but the kernel removes a namespace
// some time after its last process has ended: deleted here, they are gone at once.
PeerNamespace::~PeerNamespace()
{
    // This runs before the members are destroyed, so the holder still keeps the peer namespace.
    // Deleting one veth end removes the other too, and a failed deletion is ignored.
    for (const std::string& link : m_ours) {
        std::string why;
        (void)runHere({"ip", "link", "del", link}, why);
    }
}

pid_t PeerNamespace::pid() const
{
    // -1 until create() has started the holder.
    return m_holder ? m_holder->pid() : -1;
}

bool PeerNamespace::create(std::string& why)
{
    m_holder.reset(new BackgroundProcess({"unshare", "--net", "cat"}));
    const std::string ours = networkNamespaceOf(getpid());
    // unshare has moved once its namespace differs from ours.
    const bool apart = waitFor([&] {
        const std::string theirs = networkNamespaceOf(m_holder->pid());
        return !theirs.empty() && theirs != ours;
    });
    if (!apart) {
        why = "unshare --net: " + m_holder->readAvailable();
        return false;
    }
    // addPair() names the namespace by pid(), so the pair can be made only once the holder has
    // moved.
    return runThere({"ip", "link", "set", "lo", "up"}, why) && addPair(m_first, why);
}

bool PeerNamespace::addPair(const VethPair& pair, std::string& why)
{
    std::vector<std::string> add = {"ip", "link", "add", pair.ours};
    if (!pair.ourMac.empty())
        add.insert(add.end(), {"address", pair.ourMac});
    if (pair.ourIndex != 0)
        add.insert(add.end(), {"index", std::to_string(pair.ourIndex)});
    add.insert(add.end(), {"type", "veth", "peer", "name", pair.theirs});
    if (!pair.theirMac.empty())
        add.insert(add.end(), {"address", pair.theirMac});
    add.insert(add.end(), {"netns", std::to_string(pid())});
    if (!runHere(add, why))
        return false;
    // Noted as soon as the link exists, so the destructor removes it even when a later step fails.
    m_ours.push_back(pair.ours);
    // The setting is per interface, so the links must exist already, and it must be in place
    // before they go up, when the link-local addresses are assigned.
    if (pair.withoutAddressDetection) {
        if (!disableAddressDetection(pair.ours, why) ||
            !runThere({"sysctl", "-q", "-w", "net.ipv6.conf." + pair.theirs + ".accept_dad=0"}, why))
            return false;
    }
    for (const std::string& address : pair.ourAddresses) {
        if (!runHere({"ip", "addr", "add", address, "dev", pair.ours}, why))
            return false;
    }
    for (const std::string& address : pair.theirAddresses) {
        if (!runThere({"ip", "addr", "add", address, "dev", pair.theirs}, why))
            return false;
    }
    if (!runThere({"ip", "link", "set", pair.theirs, "up"}, why))
        return false;
    // An end left down never gets a carrier, so waiting for one would only run into the timeout.
    if (!pair.ourEndUp)
        return true;
    if (!runHere({"ip", "link", "set", pair.ours, "up"}, why))
        return false;
    // Packets go once our end has its carrier.
    if (!waitFor([&] { return isRunning(pair.ours); })) {
        why = pair.ours + " has no carrier";
        return false;
    }
    return true;
}

std::vector<std::string> PeerNamespace::inside(const std::vector<std::string>& argv) const
{
    return inNetworkNamespaceOf(pid(), argv);
}

bool PeerNamespace::runThere(const std::vector<std::string>& argv, std::string& why) const
{
    return runHere(inside(argv), why);
}

bool PeerNamespace::isRunning(const std::string& interfaceName)
{
    // Any socket serves as the handle for asking about an interface. A failed socket or ioctl,
    // such as for an unknown name, reads as not running.
    const int s = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (s < 0)
        return false;
    ifreq request{};
    std::strncpy(request.ifr_name, interfaceName.c_str(), IFNAMSIZ - 1);
    const bool running = ioctl(s, SIOCGIFFLAGS, &request) == 0 && (request.ifr_flags & IFF_RUNNING) != 0;
    close(s);
    return running;
}

} // namespace testsupport
