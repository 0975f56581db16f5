/*
 * Makes a uniquely named temporary folder that lives as long as its TempDir, and reads and writes
 * whole files in binary mode for tests.
 */
#include "TempDir.h"

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <filesystem>

namespace testsupport {

TempDir::TempDir()
{
    // An empty TMPDIR counts as unset. mkdtemp fills in the X's inside the pattern; if it fails,
    // path_ stays empty and the destructor does nothing.
    const char* base = std::getenv("TMPDIR");
    std::string pattern = std::string(base && *base ? base : "/tmp") + "/halvard-test-XXXXXX";
    char* made = mkdtemp(pattern.data());
    if (made)
        path_ = made;
}

TempDir::~TempDir()
{
    if (!path_.empty()) {
        std::error_code ec;
        // Tests may leave read-only folders behind; make them writable before removing.
        for (auto it = std::filesystem::recursive_directory_iterator(path_, ec);
             !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
            // Rights are added before the increment, which is what opens the folder. Links are
            // left out because changing rights would follow them to their target.
            if (it->is_directory(ec) && !it->is_symlink(ec))
                std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all,
                                             std::filesystem::perm_options::add, ec);
        }
        std::filesystem::permissions(path_, std::filesystem::perms::owner_all, std::filesystem::perm_options::add, ec);
        std::filesystem::remove_all(path_, ec);
    }
}

bool writeFile(const std::string& path, const std::string& content)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(content.data(), static_cast<std::streamsize>(content.size()));
    return static_cast<bool>(out);
}

bool readFile(const std::string& path, std::string* content)
{
    std::ifstream in(path, std::ios::binary);
    // On failure *content keeps its old value; an empty file gives true and an empty text.
    if (!in)
        return false;
    std::ostringstream ss;
    ss << in.rdbuf();
    *content = ss.str();
    return true;
}

std::string fileContent(const std::string& path)
{
    std::string content;
    readFile(path, &content);
    return content;
}

} // namespace testsupport
