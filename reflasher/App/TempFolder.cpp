/*
 * Claims a folder by trying numbered names until mkdir succeeds, so creation itself is the test
 * for a free name.
 */
#include "App/TempFolder.h"

#include <cerrno>
#include <cstdio>
#include <sys/stat.h>

std::string makeWizardTempFolder(const std::string& base, int* error)
{
    int lastError = EEXIST;
    for (unsigned counter = 0; counter <= 999999; ++counter) {
        char name[16];
        std::snprintf(name, sizeof(name), "rfl%06u", counter);
        std::string path = base;
        if (path.empty() || path.back() != '/')
            path += '/';
        path += name;
        if (mkdir(path.c_str(), 0700) == 0)
            return path;
        lastError = errno;
        // Only a taken name is worth another try; a missing or read-only base would fail for every
        // number.
        if (lastError != EEXIST)
            break;
    }
    if (error != nullptr)
        *error = lastError;
    return {};
}
