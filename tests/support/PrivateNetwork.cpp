#include "PrivateNetwork.h"
#include "TestProcess.h"

#include <cerrno>
#include <chrono>
#include <climits>
#include <thread>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <net/if.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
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

std::string networkNamespaceOf(int pid)
{
    char target[PATH_MAX];
    const std::string link = "/proc/" + std::to_string(pid) + "/ns/net";
    const ssize_t length = readlink(link.c_str(), target, sizeof target - 1);
    return length > 0 ? std::string(target, static_cast<size_t>(length)) : std::string();
}

PeerNetworkNamespace::PeerNetworkNamespace()
{
    holder_ = std::make_unique<BackgroundProcess>(std::vector<std::string>{"unshare", "--net", "cat"});
    const std::string ours = networkNamespaceOf(getpid());
    for (int attempt = 0; attempt < 500; ++attempt) {
        const std::string theirs = networkNamespaceOf(holder_->pid());
        if (!theirs.empty() && theirs != ours)
            return;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    why_ = "unshare --net: " + holder_->readAvailable();
}

PeerNetworkNamespace::~PeerNetworkNamespace() = default;

bool PeerNetworkNamespace::ready(std::string* why) const
{
    if (why)
        *why = why_;
    return why_.empty();
}

std::string PeerNetworkNamespace::pid() const
{
    return std::to_string(holder_->pid());
}

std::vector<std::string> PeerNetworkNamespace::inside(const std::vector<std::string>& argv) const
{
    std::vector<std::string> full = {"nsenter", "-t", pid(), "-n"};
    full.insert(full.end(), argv.begin(), argv.end());
    return full;
}

} // namespace testsupport
