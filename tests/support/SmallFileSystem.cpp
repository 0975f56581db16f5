#include "SmallFileSystem.h"

#include "TestProcess.h"

#include <cerrno>
#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

namespace testsupport {

namespace {

bool writeText(const char* path, const std::string& text)
{
    const int fd = ::open(path, O_WRONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool written = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    ::close(fd);
    return written;
}

// A mount namespace of the calling (single-threaded) process whose mounts stay its own: as root
// directly, else inside a user namespace of its own, mapped to the caller's ids.
bool privateMountNamespace()
{
    if (unshare(CLONE_NEWNS) != 0) {
        const uid_t uid = getuid();
        const gid_t gid = getgid();
        if (unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0 || !writeText("/proc/self/setgroups", "deny") ||
            !writeText("/proc/self/uid_map", "0 " + std::to_string(uid) + " 1") ||
            !writeText("/proc/self/gid_map", "0 " + std::to_string(gid) + " 1"))
            return false;
    }
    return mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
}

constexpr int kNotSetUp = 77;

} // namespace

SmallFileSystemRun runOnSmallFileSystem(const std::string& folder, unsigned long bytes,
                                        const std::function<std::string()>& work, int timeoutMs)
{
    SmallFileSystemRun run;
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0)
        return run;
    const pid_t parent = getpid();
    const pid_t pid = fork();
    if (pid == 0) {
        endWithParent(parent);
        ::close(fds[0]);
        const std::string options = "size=" + std::to_string(bytes);
        if (!privateMountNamespace() || mount("tmpfs", folder.c_str(), "tmpfs", 0, options.c_str()) != 0)
            _exit(kNotSetUp);
        const std::string report = work();
        const bool sent = ::write(fds[1], report.data(), report.size()) == static_cast<ssize_t>(report.size());
        _exit(sent ? 0 : 1);
    }
    ::close(fds[1]);
    if (pid < 0) {
        ::close(fds[0]);
        return run;
    }
    // Reports are short: the child writes all of it into the pipe and ends without waiting.
    const int code = waitForExit(pid, timeoutMs);
    run.setUp = code != kNotSetUp;
    run.finished = code == 0;
    char buffer[4096];
    for (ssize_t got; (got = ::read(fds[0], buffer, sizeof buffer)) > 0;)
        run.report.append(buffer, static_cast<size_t>(got));
    ::close(fds[0]);
    return run;
}

} // namespace testsupport
