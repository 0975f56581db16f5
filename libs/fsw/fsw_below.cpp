// Files and folders named from outside (archive and package entries), made below a folder the
// caller trusts without ever passing through a symbolic link: each folder of the name is entered
// with openat(O_NOFOLLOW | O_DIRECTORY) from the one above it, and the last component is opened
// or changed relative to its folder, never by a path the system would resolve again.
#include "fsw/fsw_internal.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

using namespace fsw_detail;

namespace {

// A descriptor closed on every way out; closing keeps errno, which tells why a step failed.
class Descriptor {
public:
    explicit Descriptor(int fd = -1) : fd_(fd) {}
    ~Descriptor() { reset(); }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int get() const { return fd_; }
    int release()
    {
        const int fd = fd_;
        fd_ = -1;
        return fd;
    }
    void reset(int fd = -1)
    {
        if (fd_ >= 0) {
            const int saved = errno;
            close(fd_);
            errno = saved;
        }
        fd_ = fd;
    }

private:
    int fd_;
};

// The components of name without empty and "." ones; false (errno EINVAL) for a ".." component
// or when nothing is left (the name would be the folder itself).
bool splitName(const char* name, std::vector<std::string>* parts)
{
    const std::string text(name);
    std::string::size_type start = 0;
    while (start <= text.size()) {
        std::string::size_type slash = text.find('/', start);
        if (slash == std::string::npos) {
            slash = text.size();
        }
        const std::string part = text.substr(start, slash - start);
        if (part == "..") {
            errno = EINVAL;
            return false;
        }
        if (!part.empty() && part != ".") {
            parts->push_back(part);
        }
        start = slash + 1;
    }
    if (parts->empty()) {
        errno = EINVAL;
        return false;
    }
    return true;
}

// The trusted folder (a link there is followed), made first when it is missing and make is set.
int openBase(const char* folder, bool make)
{
    int fd = open(folder, O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0 && errno == ENOENT && make) {
        if (fsw_makeDir(folder) != FSW_OK) {
            errno = ENOENT;
            return -1;
        }
        fd = open(folder, O_PATH | O_DIRECTORY | O_CLOEXEC);
    }
    return fd;
}

// Walks from folder through the first `count` parts, each a real folder (made when make is set);
// the descriptor of the last one reached, or -1 with errno.
int walk(const char* folder, const std::vector<std::string>& parts, size_t count, bool make)
{
    Descriptor current(openBase(folder, make));
    for (size_t i = 0; i < count && current.get() >= 0; ++i) {
        const char* part = parts[i].c_str();
        if (make && mkdirat(current.get(), part, 0775) != 0 && errno != EEXIST) {
            return -1;
        }
        // A link, or anything but a folder, ends the walk (ELOOP or ENOTDIR).
        current.reset(openat(current.get(), part, O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    }
    return current.release();
}

// The folder holding name's last component, and that component.
int openParent(const char* folder, const char* name, bool make, std::string* leaf)
{
    std::vector<std::string> parts;
    if (!splitName(name, &parts)) {
        return -1;
    }
    *leaf = parts.back();
    return walk(folder, parts, parts.size() - 1, make);
}

FSW_ER failed()
{
    return errno != 0 ? lastErrorStatus() : FSW_E_INVAL;
}

int createFile(const char* folder, const char* name)
{
    std::string leaf;
    Descriptor parent(openParent(folder, name, true, &leaf));
    if (parent.get() < 0) {
        return -1;
    }
    // Only a regular file is written: a FIFO would wait for a reader, a device is not ours.
    struct stat info;
    if (fstatat(parent.get(), leaf.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 && !S_ISREG(info.st_mode)) {
        errno = S_ISLNK(info.st_mode) ? ELOOP : EISDIR;
        return -1;
    }
    Descriptor file(openat(parent.get(), leaf.c_str(),
                           O_RDWR | O_CREAT | O_TRUNC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0666));
    if (file.get() < 0) {
        return -1;
    }
    // Whatever replaced the name meanwhile: still only a regular file.
    if (fstat(file.get(), &info) != 0 || !S_ISREG(info.st_mode)) {
        errno = EISDIR;
        return -1;
    }
    const int flags = fcntl(file.get(), F_GETFL);
    if (flags < 0 || fcntl(file.get(), F_SETFL, flags & ~O_NONBLOCK) != 0) {
        return -1;
    }
    return file.release();
}

} // namespace

extern "C" {

FSW_ER fsw_makeDirBelow(const char* folder, const char* name)
{
    if (!folder || !name) {
        return FSW_E_INVAL;
    }
    JoinedPath path(folder, name);
    s32 flag;
    runPre(gl_callbackObj.makeDirPre, &flag, path.get() ? path.get() : name);
    errno = 0;
    std::vector<std::string> parts;
    FSW_ER result = FSW_OK;
    if (!splitName(name, &parts)) {
        result = FSW_E_INVAL;
    } else {
        Descriptor made(walk(folder, parts, parts.size(), true));
        result = made.get() >= 0 ? FSW_OK : failed();
    }
    runPost(gl_callbackObj.makeDirPost, flag, path.get() ? path.get() : name);
    return result;
}

FSW_ER fsw_createFileBelow(int* fd, const char* folder, const char* name)
{
    if (!fd || !folder || !name) {
        return FSW_E_INVAL;
    }
    errno = 0;
    *fd = createFile(folder, name);
    return *fd >= 0 ? FSW_OK : failed();
}

FSW_ER fsw_openBelow(FSW_HANDLE* out, const char* folder, const char* name)
{
    if (!out || !folder || !name) {
        return FSW_E_INVAL;
    }
    JoinedPath path(folder, name);
    s32 flag;
    runPre(gl_callbackObj.openPre, &flag, path.get() ? path.get() : name);
    errno = 0;
    Descriptor file(createFile(folder, name));
    FILE* stream = file.get() >= 0 ? fdopen(file.get(), "w+") : nullptr;
    FSW_ER result = FSW_OK;
    if (stream) {
        file.release(); // the stream owns it now
        *out = reinterpret_cast<FSW_HANDLE>(stream);
    } else {
        *out = FSW_INVALID_HANDLE;
        result = failed();
    }
    runPost(gl_callbackObj.openPost, flag, stream ? out : nullptr);
    return result;
}

FSW_ER fsw_setAttributeBelow(u32 attr, const char* folder, const char* name)
{
    if (!folder || !name) {
        return FSW_E_INVAL;
    }
    JoinedPath path(folder, name);
    s32 flag;
    runPre(gl_callbackObj.setAttributePre, &flag, path.get() ? path.get() : name);
    errno = 0;
    std::string leaf;
    Descriptor parent(openParent(folder, name, false, &leaf));
    FSW_ER result = FSW_OK;
    struct stat info;
    if (parent.get() < 0 || fstatat(parent.get(), leaf.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) {
        result = failed();
    } else if (S_ISLNK(info.st_mode)) {
        result = statusFromErrno(ELOOP);
    } else if (fchmodat(parent.get(), leaf.c_str(), modeFromAttribute(attr), 0) != 0) {
        result = failed();
    }
    runPost(gl_callbackObj.setAttributePost, flag, path.get() ? path.get() : name);
    return result;
}

FSW_ER fsw_removeFileBelow(const char* folder, const char* name)
{
    if (!folder || !name) {
        return FSW_E_INVAL;
    }
    JoinedPath path(folder, name);
    s32 flag;
    runPre(gl_callbackObj.removeFilePre, &flag, path.get() ? path.get() : name);
    errno = 0;
    std::string leaf;
    Descriptor parent(openParent(folder, name, false, &leaf));
    const FSW_ER result = parent.get() >= 0 && unlinkat(parent.get(), leaf.c_str(), 0) == 0 ? FSW_OK : failed();
    runPost(gl_callbackObj.removeFilePost, flag, path.get() ? path.get() : name);
    return result;
}

} // extern "C"
