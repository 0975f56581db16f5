/*
 * Builds a second network namespace around a child process and wires it to the caller's with veth
 * pairs, using the ip and nsenter commands. create() has to succeed first, because addPair(),
 * runThere() and inside() address the namespace through the process id it stores. Commands for the
 * other side are prefixed by inside() and then take the same path through runHere() as local ones.
 * The first failing command ends a setup and leaves its text in why.
 */
#include "PeerNamespace.h"

#include <chrono>
#include <cstring>
#include <net/if.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace testsupport {
namespace {

// The link reads like "net:[4026531992]", and two processes share a namespace when their texts are
// equal. An unreadable link gives an empty string, which callers must not take for a different
// namespace.
std::string networkNamespaceOf(pid_t pid)
{
    char link[256] = {};
    const std::string path = "/proc/" + std::to_string(pid) + "/ns/net";
    const ssize_t length = readlink(path.c_str(), link, sizeof(link) - 1);
    return length > 0 ? std::string(link, static_cast<size_t>(length)) : std::string();
}

// Polls a condition a bounded number of times (the kernel offers no wait for these).
template <class Condition>
bool waitFor(Condition condition, int timeoutMs)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        // Tested before the deadline is looked at, so the condition is checked at least once even
        // with a timeout of 0.
        if (condition())
            return true;
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

} // namespace

PeerNamespace::PeerNamespace() = default;

// The pairs go with the namespace of their other ends.
PeerNamespace::~PeerNamespace() = default;

bool PeerNamespace::create(std::string& why)
{
    // unshare replaces itself with cat, so the child's process id stays the same and cat keeps the
    // namespace alive while it waits for input.
    m_holder = std::make_unique<BackgroundProcess>(std::vector<std::string>{"unshare", "--net", "cat"});
    const std::string ours = networkNamespaceOf(getpid());
    const bool apart = waitFor(
        [&] {
            // Just after the start the child is still in our namespace; commands sent there too
            // early would change our own interfaces.
            const std::string theirs = networkNamespaceOf(m_holder->pid());
            return !theirs.empty() && theirs != ours;
        },
        5000);
    if (!apart) {
        why = "unshare --net: " + m_holder->readAvailable();
        m_holder.reset();
        return false;
    }
    m_pid = std::to_string(m_holder->pid());
    // Loopback starts down in a new network namespace.
    return runThere({"ip", "link", "set", "lo", "up"}, why);
}

bool PeerNamespace::addPair(const VethPair& pair, std::string& why)
{
    std::vector<std::string> add = {"ip", "link", "add", pair.ours};
    if (!pair.ourMac.empty())
        add.insert(add.end(), {"address", pair.ourMac});
    add.insert(add.end(), {"type", "veth", "peer", "name", pair.theirs});
    if (!pair.theirMac.empty())
        add.insert(add.end(), {"address", pair.theirMac});
    // Creating the peer end directly in the other namespace saves a separate move.
    add.insert(add.end(), {"netns", m_pid});
    if (!runHere(add, why))
        return false;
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
    if (!pair.ourEndUp)
        return true;
    if (!runHere({"ip", "link", "set", pair.ours, "up"}, why))
        return false;
    // A veth end gets its carrier only once both ends are up, so their end was raised first and
    // ours is polled here.
    if (!waitFor([&] { return isRunning(pair.ours); }, 5000)) {
        why = pair.ours + " has no carrier";
        return false;
    }
    return true;
}

bool PeerNamespace::runHere(const std::vector<std::string>& argv, std::string& why)
{
    const ProcessResult result = runProcess(argv, {}, 10000);
    // On success why keeps whatever it held before.
    if (result.exitCode != 0) {
        why.clear();
        for (const std::string& word : argv)
            why += word + " ";
        why += "failed: " + result.err;
    }
    return result.exitCode == 0;
}

bool PeerNamespace::runThere(const std::vector<std::string>& argv, std::string& why) const
{
    return runHere(inside(argv), why);
}

std::vector<std::string> PeerNamespace::inside(const std::vector<std::string>& argv) const
{
    // Entering only the network namespace (-n) leaves the command with the caller's file system
    // and process ids.
    std::vector<std::string> full = {"nsenter", "-t", m_pid, "-n"};
    full.insert(full.end(), argv.begin(), argv.end());
    return full;
}

bool PeerNamespace::isRunning(const std::string& interfaceName)
{
    // The socket carries no traffic; it is just a handle for the interface ioctl.
    const int s = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (s < 0)
        return false;
    ifreq request{};
    // The zeroed request keeps the name terminated; a name longer than 15 characters would be cut.
    std::strncpy(request.ifr_name, interfaceName.c_str(), IFNAMSIZ - 1);
    const bool running = ioctl(s, SIOCGIFFLAGS, &request) == 0 && (request.ifr_flags & IFF_RUNNING) != 0;
    close(s);
    return running;
}

} // namespace testsupport
