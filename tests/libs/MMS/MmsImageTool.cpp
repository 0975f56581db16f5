/*
 * Hands export images to a python3 script and turns its answers back into C++ values. Reading
 * stores the image in a temporary directory, runs the script with "read" and splits its output
 * into facts; writing goes the other way, from JSON text to image bytes. Neither throws on a
 * failing script: a failed read leaves ok false with the script's error text, a failed write gives
 * no bytes.
 */
#include "MmsImageTool.h"

#include <sstream>

#include "TempDir.h"
#include "TestPaths.h"
#include "TestProcess.h"

namespace mmstest {

// Compares the name together with its "=", so "name" does not match a word such as "names=3". A
// missing fact ends in "<no NAME>" too.
std::string ImageFacts::field(const std::string& key, const std::string& name) const
{
    std::istringstream words(get(key));
    std::string word;
    while (words >> word) {
        if (word.compare(0, name.size() + 1, name + "=") == 0) {
            return word.substr(name.size() + 1);
        }
    }
    return "<no " + name + ">";
}

ImageFacts readImageWithPython(const std::vector<u8>& image)
{
    ImageFacts result;
    testsupport::TempDir dir;
    const std::string path = dir.file("image.bin");
    testsupport::writeFile(path, std::string(image.begin(), image.end()));
    const testsupport::ProcessResult run = testsupport::runProcess(
        {testsupport::python3(), testsupport::sourcePath("tests/libs/MMS/mms_image.py"), "read", path});
    if (run.exitCode != 0) {
        result.error = run.err;
        return result;
    }
    std::istringstream lines(run.out);
    std::string line;
    while (std::getline(lines, line)) {
        std::istringstream words(line);
        std::string kind, key;
        words >> kind;
        if (kind == "header") {
            // 7 is the length of "header " with its space; this fact has no path.
            result.facts["header"] = line.substr(7);
            continue;
        }
        words >> key;
        std::string rest;
        std::getline(words, rest);
        // Drops the one space left after the key: "value Backup[0]/Level -300 1234" is stored as
        // "-300 1234".
        result.facts[kind + " " + key] = rest.empty() ? rest : rest.substr(1);
    }
    result.ok = true;
    return result;
}

std::vector<u8> writeImageWithPython(const std::string& specJson)
{
    testsupport::TempDir dir;
    const std::string spec = dir.file("spec.json");
    const std::string out = dir.file("image.bin");
    testsupport::writeFile(spec, specJson);
    const testsupport::ProcessResult run = testsupport::runProcess(
        {testsupport::python3(), testsupport::sourcePath("tests/libs/MMS/mms_image.py"), "write", spec, out});
    std::string content;
    if (run.exitCode != 0 || !testsupport::readFile(out, &content)) {
        return {};
    }
    return std::vector<u8>(content.begin(), content.end());
}

} // namespace mmstest
