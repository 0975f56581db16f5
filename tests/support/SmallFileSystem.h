#pragma once
// A nearly full disk without filling one: work runs in a child process with a mount namespace of
// its own, in which a fresh tmpfs of a few bytes is mounted on a folder of the test.
#include <functional>
#include <string>

namespace testsupport {

struct SmallFileSystemRun {
    bool setUp = false;    // false: no mount namespace or tmpfs could be had, work did not run
    bool finished = false; // work returned within the time-out
    std::string report;    // what work returned
};

// Mounts a tmpfs of `bytes` on folder (an existing folder) for the child alone and returns what
// work reports there. The child is killed after timeoutMs.
SmallFileSystemRun runOnSmallFileSystem(const std::string& folder, unsigned long bytes,
                                        const std::function<std::string()>& work, int timeoutMs = 60000);

} // namespace testsupport
