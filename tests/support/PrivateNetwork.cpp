#include "PrivateNetwork.h"
#include "TestProcess.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <net/if.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <poll.h>
#include <unistd.h>

namespace testsupport {
namespace {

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
    if (unshare(CLONE_NEWNET) != 0) {
        // Without root: a user namespace first, mapping ourselves to root inside it.
        uid_t uid = getuid();
        gid_t gid = getgid();
        if (unshare(CLONE_NEWUSER | CLONE_NEWNET) != 0) {
            *why = std::string("unshare: ") + strerror(errno);
            return false;
        }
        writeProc("/proc/self/setgroups", "deny");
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
    return r.exitCode == 0 || r.err.find("File exists") != std::string::npos;
}

PeerNamespace::PeerNamespace(const std::string& ourAddress, const std::string& peerAddress, int prefix,
                             const std::string& linkName)
    : m_ourAddress(ourAddress), m_peerAddress(peerAddress), m_prefix(prefix), m_linkName(linkName)
{
}

// The pair goes with the namespace of its other end.
PeerNamespace::~PeerNamespace() = default;

pid_t PeerNamespace::pid() const
{
    return m_holder ? m_holder->pid() : -1;
}

bool PeerNamespace::create(std::string& why)
{
    m_holder.reset(new BackgroundProcess({"unshare", "--net", "cat"}));
    const std::string ours = networkNamespaceOf(getpid());
    // unshare has moved once its namespace differs from ours; bounded at five seconds.
    for (int waited = 0;; waited += 10) {
        const std::string theirs = networkNamespaceOf(m_holder->pid());
        if (!theirs.empty() && theirs != ours)
            break;
        if (waited >= 5000) {
            why = "unshare --net: " + m_holder->readAvailable();
            return false;
        }
        poll(nullptr, 0, 10);
    }
    const std::string holder = std::to_string(m_holder->pid());
    const std::string ourEnd = m_linkName + "0";
    const std::string peerEnd = m_linkName + "1";
    const std::string suffix = "/" + std::to_string(m_prefix);
    const std::vector<std::vector<std::string>> steps = {
        {"ip", "link", "add", ourEnd, "type", "veth", "peer", "name", peerEnd, "netns", holder},
        {"ip", "addr", "add", m_ourAddress + suffix, "dev", ourEnd},
        {"ip", "link", "set", ourEnd, "up"},
        inNetworkNamespaceOf(m_holder->pid(), {"ip", "addr", "add", m_peerAddress + suffix, "dev", peerEnd}),
        inNetworkNamespaceOf(m_holder->pid(), {"ip", "link", "set", peerEnd, "up"}),
        inNetworkNamespaceOf(m_holder->pid(), {"ip", "link", "set", "lo", "up"}),
    };
    for (const auto& step : steps) {
        const ProcessResult result = runProcess(step, {}, 10000);
        if (result.exitCode != 0) {
            why = step[0] + " " + step[1] + " " + step[2] + ": " + result.err;
            return false;
        }
    }
    // Packets go once our end has its carrier.
    for (int waited = 0; waited < 5000; waited += 10) {
        char state = 0;
        const int fd = open(("/sys/class/net/" + ourEnd + "/carrier").c_str(), O_RDONLY);
        const bool up = fd >= 0 && read(fd, &state, 1) == 1 && state == '1';
        if (fd >= 0)
            close(fd);
        if (up)
            return true;
        poll(nullptr, 0, 10);
    }
    why = ourEnd + " has no carrier";
    return false;
}

} // namespace testsupport
