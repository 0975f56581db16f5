// Automatic unix-domain names live in one folder of the process's own (mode 0700), not in the
// shared /tmp where every user sees them and can take a name before the bind.
#include "socket/zup_sockaddr.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <unistd.h>

namespace {

std::mutex g_folder_lock;
std::string g_folder; // empty until made

void removeFolderAtExit()
{
    // Only an empty folder goes: names still bound are the owners' to remove.
    std::lock_guard<std::mutex> hold(g_folder_lock);
    if (!g_folder.empty())
        rmdir(g_folder.c_str());
}

// Under g_folder_lock. Makes the folder when there is none (or when it has been removed).
bool makeFolder()
{
    char name[] = "/tmp/zup-XXXXXX";
    if (!mkdtemp(name))
        return false;
    static bool registered = false;
    if (!registered)
        registered = std::atexit(removeFolderAtExit) == 0;
    g_folder = name;
    return true;
}

} // namespace

zup_error_t zup_get_unique_unix_path(char* buffer, size_t size)
{
    if (!buffer)
        return ZUP_ERR_INVALIDPARAMETER;
    if (size < ZUP_UNIQUE_UNIX_PATH_SIZE)
        return ZUP_ERR_NOBUFS;
    std::lock_guard<std::mutex> hold(g_folder_lock);
    for (int attempt = 0; attempt < 2; ++attempt) {
        if (g_folder.empty() && !makeFolder())
            return ZUP_ERR_NODATA;
        std::snprintf(buffer, size, "%s/sXXXXXX", g_folder.c_str());
        const int fd = mkstemp(buffer);
        if (fd >= 0) {
            close(fd);
            return ZUP_ERR_SUCCESS;
        }
        if (errno != ENOENT)
            break;
        g_folder.clear(); // the folder went away (a /tmp cleaner): make a new one
    }
    buffer[0] = '\0';
    return ZUP_ERR_NODATA;
}
