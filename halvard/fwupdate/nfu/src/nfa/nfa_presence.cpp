// Whether the host's conmon manager service runs, by its process name. The process list is read
// directly (no shell): a line of /proc/<pid>/comm equal to "conmon_cmm".
#include "fwupdate/nfu/src/nfa/nfa_main.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <mutex>
#include <string>

namespace {

const char* const kServiceName = "conmon_cmm";

std::mutex& root_lock()
{
    static std::mutex lock;
    return lock;
}

std::string& proc_root()
{
    static std::string root = "/proc";
    return root;
}

bool all_digits(const char* name)
{
    if (*name == '\0') {
        return false;
    }
    for (; *name != '\0'; ++name) {
        if (std::isdigit(static_cast<unsigned char>(*name)) == 0) {
            return false;
        }
    }
    return true;
}

// A process that ends meanwhile has no file any more: it simply does not count.
bool comm_is_service(const std::string& path)
{
    FILE* file = std::fopen(path.c_str(), "r");
    if (file == nullptr) {
        return false;
    }
    char line[64] = {};
    bool found = std::fgets(line, sizeof(line), file) != nullptr;
    std::fclose(file);
    if (!found) {
        return false;
    }
    line[std::strcspn(line, "\n")] = '\0';
    return std::strcmp(line, kServiceName) == 0;
}

} // namespace

void nfa_main_set_proc_root(const char* root)
{
    std::lock_guard<std::mutex> hold(root_lock());
    proc_root() = root == nullptr ? "/proc" : root;
}

bool nfa_main_conmon_manager_runs()
{
    std::string root;
    {
        std::lock_guard<std::mutex> hold(root_lock());
        root = proc_root();
    }
    DIR* folder = opendir(root.c_str());
    if (folder == nullptr) {
        return false;
    }
    bool found = false;
    while (!found) {
        dirent* entry = readdir(folder);
        if (entry == nullptr) {
            break;
        }
        if (all_digits(entry->d_name)) {
            found = comm_is_service(root + "/" + entry->d_name + "/comm");
        }
    }
    closedir(folder);
    return found;
}
