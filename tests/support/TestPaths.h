#pragma once
// Where tests find their scripts and data: the source tree is compiled in.
#include <cstdlib>
#include <string>

namespace testsupport {

inline std::string sourcePath(const std::string& relative)
{
    return std::string(HALVARD_SOURCE_DIR) + "/" + relative;
}

// Files the build writes. Programs are not among them: every program sits in the build tree's bin/
// folder, and tests find one by its target file ($<TARGET_FILE:...>) compiled in.
inline std::string binaryPath(const std::string& relative)
{
    return std::string(HALVARD_BINARY_DIR) + "/" + relative;
}

// The wrapper that runs a program on a virtual X server of its own: put it in front of the program's
// command line. Unlike "xvfb-run -a" it holds up when many start at once.
inline std::string onXvfb()
{
    return sourcePath("tests/support/run-on-xvfb.sh");
}

// Where a test that photographs a program also leaves its pictures for people (the README's
// screenshots): the folder in HALVARD_SCREENSHOT_DIR, empty when that is not set.
inline std::string screenshotFolder()
{
    const char* folder = std::getenv("HALVARD_SCREENSHOT_DIR");
    return folder != nullptr ? std::string(folder) : std::string();
}

} // namespace testsupport
