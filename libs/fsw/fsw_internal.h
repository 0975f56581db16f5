#pragma once
// Shared by the file-system wrapper's source files: the status table, the hook table and the
// hook protocol.
#include "fsw/fsw.h"

#include <cerrno>
#include <sys/stat.h>

namespace fsw_detail {

// Source path given to the reporting hooks.
extern const char* const kSourcePath;

// The one table from error numbers to status codes (0 stays 0).
FSW_ER statusFromErrno(int error);

// The status of the current errno.
FSW_ER lastErrorStatus();

extern T_FSW_CALLBACK gl_callbackObj;

// The file mode fsw_setAttribute gives for an attribute word.
mode_t modeFromAttribute(u32 attr);

// Hook protocol: the flag is set to 0 and the pre hook (when its slot is not null) may set it;
// the post hook runs only when it did.
template <typename Hook, typename... Args>
void runPre(Hook hook, s32* flag, Args... args)
{
    *flag = 0;
    if (hook) {
        hook(flag, args...);
    }
}

template <typename Hook, typename... Args>
void runPost(Hook hook, s32 flag, Args... args)
{
    if (flag != 0 && hook) {
        hook(args...);
    }
}

// A system call that reports success with 0, between the hooks that take `args`.
template <typename Pre, typename Post, typename Call, typename... Args>
FSW_ER callBetweenHooks(Pre pre, Post post, Call call, Args... args)
{
    s32 flag;
    runPre(pre, &flag, args...);
    errno = 0;
    FSW_ER result = call() == 0 ? FSW_OK : lastErrorStatus();
    runPost(post, flag, args...);
    return result;
}

// A stat of path between the hooks; `use` turns a successful stat into the result.
template <typename Pre, typename Post, typename Use>
FSW_ER statBetweenHooks(Pre pre, Post post, const char* path, Use use)
{
    s32 flag;
    runPre(pre, &flag, path);
    struct stat info;
    errno = 0;
    FSW_ER result = stat(path, &info) == 0 ? use(info) : lastErrorStatus();
    runPost(post, flag, path);
    return result;
}

// A path built as directory + "/" + name in memory of its own (null when out of memory).
class JoinedPath {
public:
    JoinedPath(const char* directory, const char* name);
    ~JoinedPath();
    JoinedPath(const JoinedPath&) = delete;
    JoinedPath& operator=(const JoinedPath&) = delete;
    const char* get() const { return text_; }

private:
    char* text_ = nullptr;
};

} // namespace fsw_detail
