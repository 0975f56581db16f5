#pragma once
// A fresh folder under the system's temporary folder, removed with everything in it at the end.
#include <string>

namespace testsupport {

class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::string& path() const { return path_; }
    std::string file(const std::string& name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

// Whole-file helpers for tests.
bool writeFile(const std::string& path, const std::string& content);
bool readFile(const std::string& path, std::string* content);
// The file's content; empty when it cannot be read.
std::string fileContent(const std::string& path);

} // namespace testsupport
