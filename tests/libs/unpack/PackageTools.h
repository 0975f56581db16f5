#pragma once
// Makes zip packages for the tests with Debian's zip and a python3 zipfile script, and compares
// extracted trees with unzip's.
#include <string>
#include <vector>

namespace packagetools {

// Runs make_package.py (see there for the entry syntax); true when it succeeded.
bool makePackage(const std::string& zipPath, const std::vector<std::string>& arguments);

// `zip -r -q [options] zipPath .` run inside folder.
bool zipFolder(const std::string& folder, const std::string& zipPath, const std::vector<std::string>& options = {});

// `unzip -q -d folder zipPath`.
bool unzipReference(const std::string& zipPath, const std::string& folder);

// `diff -r a b`: empty when the trees are equal, else diff's report.
std::string treeDifference(const std::string& a, const std::string& b);

// Deterministic bytes of any value.
std::string binaryContent(size_t size, unsigned seed);

// Creates path's folders and writes content.
bool writeTreeFile(const std::string& root, const std::string& relative, const std::string& content);

} // namespace packagetools
