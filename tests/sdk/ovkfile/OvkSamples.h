/*
 * Runs the Python generator as a child process and turns its line-based output into a map from key
 * to values. The first call to Samples::get() writes the whole sample set and records the status
 * predicted for each file; later calls share that folder and map. The test lists are built from
 * the same map before any test body runs, so the samples are made on demand and not in a fixture.
 */
#pragma once
// The sample files of ovk_gen.py (written once per test program into a temporary folder) and
// its independent readers of version-1, -2 and -3 files.
#include "TempDir.h"
#include "TestPaths.h"
#include "TestProcess.h"

#include "platform/zup_error.h"

#include <gtest/gtest.h>

#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace ovktest {

// "key value..." lines: the values of each key in order.
using Fields = std::multimap<std::string, std::vector<std::string>>;

// A line "part 1 2" becomes key "part" with values "1" and "2". The multimap keeps equal keys in
// insertion order, so repeated lines come back in the order printed.
inline Fields parseFields(const std::string& text)
{
    Fields fields;
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        std::istringstream words(line);
        std::string key;
        words >> key;
        std::vector<std::string> values;
        for (std::string word; words >> word;)
            values.push_back(word);
        fields.emplace(key, values);
    }
    return fields;
}

inline std::string generator()
{
    return testsupport::sourcePath("tests/sdk/ovkfile/ovk_gen.py");
}

// Runs one of the generator's readers over a file.
inline Fields readWithGenerator(const std::string& command, const std::string& path)
{
    const auto result = testsupport::runProcess({testsupport::python3(), generator(), command, path});
    EXPECT_EQ(result.exitCode, 0) << result.err;
    return parseFields(result.out);
}

// A missing key and a key without values both give an empty string. For a repeated key, find may
// return any of its entries, so use all() there.
inline std::string one(const Fields& fields, const std::string& key)
{
    auto it = fields.find(key);
    return it == fields.end() || it->second.empty() ? std::string() : it->second[0];
}

inline std::vector<std::vector<std::string>> all(const Fields& fields, const std::string& key)
{
    std::vector<std::vector<std::string>> values;
    auto range = fields.equal_range(key);
    for (auto it = range.first; it != range.second; ++it)
        values.push_back(it->second);
    return values;
}

class Samples {
public:
    static Samples& get()
    {
        static Samples samples;
        return samples;
    }
    std::string path(const std::string& name) const { return folder_.file(name); }
    // name -> status name the generator predicts.
    const std::map<std::string, std::string>& expected() const { return expected_; }
    const std::string& folder() const { return folder_.path(); }

private:
    Samples()
    {
        const auto result = testsupport::runProcess({testsupport::python3(), generator(), "write", folder_.path()});
        EXPECT_EQ(result.exitCode, 0) << result.err;
        for (const auto& entry : parseFields(result.out))
            expected_[entry.first] = entry.second.empty() ? "" : entry.second[0];
    }
    // Declared first because the constructor body hands its path to the generator.
    testsupport::TempDir folder_;
    std::map<std::string, std::string> expected_;
};

// Zero is spelled here so that the text equals the generator's word for success.
inline std::string statusName(zup_error_t status)
{
    return status == 0 ? "SUCCESS" : zup_error_get_name(status);
}

} // namespace ovktest
