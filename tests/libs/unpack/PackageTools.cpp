/*
 * Builds, unpacks and compares test packages by running outside programs, so the results do not
 * rest on the code under test. The first four helpers assemble an argument list, run it and reduce
 * the exit code or output to a bool or a string. The last two make repeatable data and the source
 * trees that packages are built from.
 */
#include "PackageTools.h"

#include "TempDir.h"
#include "TestPaths.h"
#include "TestProcess.h"

#include <filesystem>
#include <unistd.h>

namespace packagetools {

bool makePackage(const std::string& zipPath, const std::vector<std::string>& arguments)
{
    std::vector<std::string> argv{testsupport::python3(), testsupport::sourcePath("tests/libs/unpack/make_package.py"),
                                  zipPath};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    return testsupport::runProcess(argv).exitCode == 0;
}

bool zipFolder(const std::string& folder, const std::string& zipPath, const std::vector<std::string>& options)
{
    // Entry names become relative to folder, and so does a relative zipPath.
    std::vector<std::string> argv{"env", "-C", folder, "zip", "-r", "-q"};
    argv.insert(argv.end(), options.begin(), options.end());
    argv.push_back(zipPath);
    argv.push_back(".");
    return testsupport::runProcess(argv).exitCode == 0;
}

bool unzipReference(const std::string& zipPath, const std::string& folder)
{
    // Exit code 1 reports warnings only (such as "\\" separators it converted).
    const int code = testsupport::runProcess({"unzip", "-q", "-d", folder, zipPath}).exitCode;
    return code == 0 || code == 1;
}

std::string treeDifference(const std::string& a, const std::string& b)
{
    const auto result = testsupport::runProcess({"diff", "-r", a, b});
    if (result.exitCode == 0)
        return {};
    // Must not be empty here, since an empty string means equal trees.
    return result.out + result.err + (result.out.empty() && result.err.empty() ? "diff failed" : "");
}

std::string binaryContent(size_t size, unsigned seed)
{
    std::string bytes(size, '\0');
    // Seed 0 starts at 1, steps to 1103527590 and yields the byte 0xC6.
    unsigned state = seed * 2654435761u + 1;
    for (auto& byte : bytes) {
        state = state * 1103515245u + 12345u;
        byte = static_cast<char>(state >> 16);
    }
    return bytes;
}

bool writeTreeFile(const std::string& root, const std::string& relative, const std::string& content)
{
    const std::filesystem::path path = std::filesystem::path(root) / relative;
    std::error_code ec;
    // An error here is dropped and shows up as the failed write below.
    std::filesystem::create_directories(path.parent_path(), ec);
    return testsupport::writeFile(path.string(), content);
}

} // namespace packagetools
