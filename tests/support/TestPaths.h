#pragma once
// Where tests find their scripts and data: the source tree is compiled in.
#include <string>

namespace testsupport {

inline std::string sourcePath(const std::string& relative)
{
    return std::string(HALVARD_SOURCE_DIR) + "/" + relative;
}

inline std::string binaryPath(const std::string& relative)
{
    return std::string(HALVARD_BINARY_DIR) + "/" + relative;
}

} // namespace testsupport
