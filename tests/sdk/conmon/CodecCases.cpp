#include "CodecCases.h"

#include "TestProcess.h"
#include "platform/zup_profile.h"

#include <gtest/gtest.h>
#include <sstream>

namespace {

// The flat object that follows `"key": ` in a line, or "" for null.
std::string objectAfter(const std::string& line, const std::string& key)
{
    const size_t at = line.find("\"" + key + "\": ");
    if (at == std::string::npos)
        return {};
    const size_t start = at + key.size() + 4;
    if (line[start] != '{')
        return {};
    return line.substr(start, line.find('}', start) - start + 1);
}

std::string stringAfter(const std::string& line, const std::string& key)
{
    const size_t at = line.find("\"" + key + "\": \"");
    if (at == std::string::npos)
        return {};
    const size_t start = at + key.size() + 5;
    return line.substr(start, line.find('"', start) - start);
}

} // namespace

const char* codecProfile()
{
    return ZUP_REFLASHER_BUILD ? "reflasher" : "halvard";
}

std::string runCodec(const std::vector<std::string>& arguments, const std::string& input)
{
    std::vector<std::string> argv{testsupport::python3(), HALVARD_SOURCE_DIR "/tests/peers/conmon/conmon_cases.py"};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    const testsupport::ProcessResult result = testsupport::runProcess(argv, input, 60000);
    EXPECT_EQ(result.exitCode, 0) << result.err;
    return result.out;
}

const std::vector<CodecCase>& codecCases()
{
    static const std::vector<CodecCase> cases = [] {
        std::vector<CodecCase> loaded;
        std::istringstream lines(runCodec({"crosscheck", codecProfile()}));
        std::string line;
        while (std::getline(lines, line)) {
            CodecCase c;
            c.name = stringAfter(line, "name");
            c.kind = stringAfter(line, "kind");
            c.hex = stringAfter(line, "hex");
            c.read = conmonharness::parseFlatJson(objectAfter(line, "read"));
            const std::string recipe = objectAfter(line, "recipe");
            c.hasRecipe = !recipe.empty();
            if (c.hasRecipe) {
                c.recipe = conmonharness::parseFlatJson(recipe);
                c.written = conmonharness::parseFlatJson(objectAfter(line, "written"));
            }
            loaded.push_back(c);
        }
        return loaded;
    }();
    return cases;
}
