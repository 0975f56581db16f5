/*
 * Looks up the password entry of the real user id and hands out its login name or home folder.
 */
#include "Platform/zup_user_info.h"

#include <cstring>
#include <pwd.h>
#include <unistd.h>

const char* user_info_name(char* buf, size_t size)
{
    if (size == 0)
        return nullptr;
    const passwd* entry = getpwuid(getuid());
    if (entry == nullptr || entry->pw_name == nullptr)
        return nullptr;
    if (buf == nullptr)
        return entry->pw_name;
    // A long name is cut, and strncpy then writes no terminator, hence the next line.
    std::strncpy(buf, entry->pw_name, size - 1);
    buf[size - 1] = '\0';
    return buf;
}

const char* user_info_home_directory(char* buf, size_t size)
{
    if (buf == nullptr || size == 0)
        return nullptr;
    const passwd* entry = getpwuid(getuid());
    if (entry == nullptr || entry->pw_dir == nullptr)
        return nullptr;
    // The terminator counts too: a 10-character folder needs size 11. A cut path would name
    // another folder, so it is refused.
    if (std::strlen(entry->pw_dir) + 1 > size)
        return nullptr;
    std::strcpy(buf, entry->pw_dir);
    return buf;
}
