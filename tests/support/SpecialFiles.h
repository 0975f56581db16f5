#pragma once
// Nodes that are not regular files, made in a test's own folder: a bound socket file and a
// character device with the numbers of /dev/null (so that no test ever aims at the real one).
// Header only.
#include <cerrno>
#include <cstring>
#include <string>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <unistd.h>

namespace testsupport {

// A socket file bound at path, closed at the end (the file stays).
class BoundSocket {
public:
    explicit BoundSocket(const std::string& path) : fd_(socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0))
    {
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        if (fd_ >= 0 && path.size() < sizeof address.sun_path) {
            path.copy(address.sun_path, path.size());
            bound_ = bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
        }
    }
    ~BoundSocket()
    {
        if (fd_ >= 0)
            close(fd_);
    }
    BoundSocket(const BoundSocket&) = delete;
    BoundSocket& operator=(const BoundSocket&) = delete;
    bool bound() const { return bound_; }

private:
    int fd_;
    bool bound_ = false;
};

// A character device node 1:3 at path. Only the superuser (with the right to make nodes) can:
// false with the reason in *why otherwise, for a test to skip on.
inline bool makeNullDeviceNode(const std::string& path, std::string* why)
{
    if (mknod(path.c_str(), S_IFCHR | 0666, makedev(1, 3)) == 0)
        return true;
    *why = std::string("cannot make a device node here (needs the superuser): ") + std::strerror(errno);
    return false;
}

} // namespace testsupport
