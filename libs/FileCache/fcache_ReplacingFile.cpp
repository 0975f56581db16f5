#include "FileCache/fcache_ReplacingFile.h"

#include "FileCache/fcache_Status.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace FILECACHE {

namespace {

std::string folderOf(const std::string& path)
{
    const std::string::size_type slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    if (slash == 0)
        return "/";
    return path.substr(0, slash);
}

// Follows symbolic links (also dangling ones) to the file that is really written.
std::string resolveLinks(std::string path)
{
    for (int depth = 0; depth < 40; ++depth) {
        struct stat st;
        if (lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode))
            return path;
        char target[4096];
        const ssize_t n = readlink(path.c_str(), target, sizeof(target) - 1);
        if (n <= 0)
            return path;
        target[n] = '\0';
        if (target[0] == '/')
            path = target;
        else
            path = folderOf(path) + "/" + target;
    }
    return path;
}

// Why an existing target may not be replaced, as an error number; 0 when it may (or is missing).
// Only a regular file is replaced: a rename over a device, FIFO or socket would put a project
// where the system or another program expects that node.
int refusalOfTarget(const std::string& target, struct stat& found, bool& exists)
{
    exists = stat(target.c_str(), &found) == 0;
    if (!exists)
        return 0;
    if (S_ISDIR(found.st_mode))
        return EISDIR;
    return S_ISREG(found.st_mode) ? 0 : ENXIO;
}

std::atomic<u32> g_counter{0};

} // namespace

ReplacingFile::ReplacingFile(const std::string& target) : m_target(target) {}

ReplacingFile::~ReplacingFile()
{
    if (!m_committed && !m_temporary.empty())
        unlink(m_temporary.c_str());
}

u32 ReplacingFile::create()
{
    m_target = resolveLinks(m_target);
    struct stat old;
    bool exists = false;
    m_systemError = refusalOfTarget(m_target, old, exists);
    if (m_systemError != 0)
        return FCACHE_E_FILE;
    const std::string base = m_target.substr(m_target.rfind('/') == std::string::npos ? 0 : m_target.rfind('/') + 1);
    const std::string folder = folderOf(m_target);
    for (int attempt = 0; attempt < 100; ++attempt) {
        char suffix[48];
        std::snprintf(suffix, sizeof(suffix), ".%ld.%u.tmp", static_cast<long>(getpid()), g_counter.fetch_add(1));
        const std::string candidate = folder + "/." + base + suffix;
        const int fd = ::open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0) {
            if (errno == EEXIST)
                continue;
            m_systemError = errno;
            return FCACHE_E_FILE;
        }
        if (exists) {
            // Best effort: an owner change is refused to anyone but the superuser.
            const int owned = fchown(fd, old.st_uid, old.st_gid);
            (void)owned;
            fchmod(fd, old.st_mode & 07777);
        }
        ::close(fd);
        m_temporary = candidate;
        return FCACHE_OK;
    }
    m_systemError = EEXIST;
    return FCACHE_E_FILE;
}

u32 ReplacingFile::commit()
{
    if (m_temporary.empty() || m_committed)
        return FCACHE_E_FILE;
    const int fd = ::open(m_temporary.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        m_systemError = errno;
        return FCACHE_E_FILE;
    }
    const bool synced = fsync(fd) == 0;
    const int syncError = errno;
    ::close(fd);
    if (!synced) {
        m_systemError = syncError;
        return FCACHE_E_FILE;
    }
    // The target may have become another kind of node while the file was written.
    struct stat found;
    bool exists = false;
    m_systemError = refusalOfTarget(m_target, found, exists);
    if (m_systemError != 0)
        return FCACHE_E_FILE;
    if (::rename(m_temporary.c_str(), m_target.c_str()) != 0) {
        m_systemError = errno;
        return FCACHE_E_FILE;
    }
    m_committed = true;
    return FCACHE_OK;
}

} // namespace FILECACHE
