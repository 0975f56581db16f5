// The definition texts the program holds: well-formed for xmllint, the built roots' node counts
// equal python3's count of the definition, and every parameter's type, width and array size, as
// an independent reader sees them in the root's export image, those python3 reads in the
// definition file of the source tree.
#include "FamilyFixture.h"
#include "TempDir.h"
#include "TestPaths.h"
#include "TestProcess.h"

#include "device/family/MemDefinitions.h"
#include "rackmodel/HMBDFMMSOptionData.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <ostream>
#include <sstream>

using namespace familytest;

namespace {

struct DefinitionCase {
    std::string name; // family and root
    MemDefinition definition;
};

// Googletest finds this overload by argument type and prints the case name instead of the bytes of
// the struct.
void PrintTo(const DefinitionCase& c, std::ostream* out)
{
    *out << c.name;
}

// One case per root of every family, named by family and root, as in KovarDevState. The names
// become test names, so they have to be unique and made of letters and digits.
std::vector<DefinitionCase> allDefinitions()
{
    std::vector<DefinitionCase> cases;
    const std::pair<const char*, MemDefinitionList> families[] = {
        {"Tarn", MemDefinitions::tarn()}, {"Strom", MemDefinitions::strom()}, {"Kovar", MemDefinitions::kovar()}};
    for (const auto& family : families) {
        for (size_t i = 0; i < family.second.count; ++i)
            cases.push_back({std::string(family.first) + family.second.rows[i].root, family.second.rows[i]});
    }
    // Has to stay the last entry, since familyDefinitions() removes it by position. It has no
    // definition file, hence the null pointer.
    cases.push_back(
        {"OptionDataInfo",
         {"DataInfo", nullptr, HMBDFMMSOptionData::definitionText(), HMBDFMMSOptionData::definitionLength()}});
    return cases;
}

class DefinitionTexts : public ::testing::TestWithParam<DefinitionCase> {};

// Compares three views of one text: xmllint judges the syntax, a python3 script counts the
// elements, and the archive reports what it built from them. The script does not use the program's
// parser, so an error in that parser cannot hide in both counts.
TEST_P(DefinitionTexts, WellFormedAndCountedAlike)
{
    const MemDefinition& definition = GetParam().definition;
    // The held length includes the terminating zero, so a text of 100 characters has length 101. A
    // zero inside the text would shorten the left-hand count and show up here too.
    ASSERT_EQ(definition.length, std::string(definition.text).size() + 1);
    testsupport::TempDir folder;
    const std::string path = folder.file("definition.xml");
    ASSERT_TRUE(testsupport::writeFile(path, definition.text));

    // A machine without xmllint fails the test instead of quietly skipping the check.
    ASSERT_TRUE(testsupport::haveProgram("xmllint")) << "xmllint (libxml2-utils) is missing";
    const testsupport::ProcessResult lint = testsupport::runProcess({"xmllint", "--noout", path});
    EXPECT_EQ(lint.exitCode, 0) << lint.err;

    const testsupport::ProcessResult count = testsupport::runProcess(
        {testsupport::python3(), testsupport::sourcePath("tests/halvard/device/support/count_definition.py"), path});
    ASSERT_EQ(count.exitCode, 0) << count.err;
    // All four start at zero, so empty output from the script cannot pass: the declared
    // collections would be 0 where at least 1 is expected.
    u32 pythonCollections = 0;
    u32 pythonParameters = 0;
    u32 declaredCollections = 0;
    u32 declaredParameters = 0;
    // The script prints the counted numbers first and the declared ones after them, collections
    // before parameters in each pair.
    std::istringstream(count.out) >> pythonCollections >> pythonParameters >> declaredCollections >> declaredParameters;

    MMSArchiver archive;
    ASSERT_GE(archive.addMMS(definition.text, definition.length, definition.root), 0);
    MMS::IField* field = archive.getMMS(QString::fromUtf8(definition.root));
    ASSERT_NE(field, nullptr);
    u32 parameters = 0;
    u32 collections = 0;
    ASSERT_GE(static_cast<s32>(field->getPrmAddrNum(&parameters, definition.root)), 0);
    ASSERT_GE(static_cast<s32>(field->getColAddrNum(&collections, definition.root)), 0);
    EXPECT_EQ(parameters, pythonParameters);
    // The script leaves out the top collection, which the field includes: 5 counted collections
    // have to appear as 6 here.
    EXPECT_EQ(collections, pythonCollections + 1) << "the top collection counts too";
    EXPECT_EQ(declaredCollections, pythonCollections + 1);
    // The declared number may be larger than the number of parameters found, but never smaller.
    EXPECT_GE(declaredParameters, pythonParameters);
}

INSTANTIATE_TEST_SUITE_P(Held, DefinitionTexts, ::testing::ValuesIn(allDefinitions()),
                         [](const ::testing::TestParamInfo<DefinitionCase>& testInfo) { return testInfo.param.name; });

// The tag lines of the reader's output, the COL lines without stride and place.
std::string layoutLines(const std::vector<std::string>& lines)
{
    std::string out;
    for (const std::string& line : lines) {
        // Searching backwards from position 0 can match only at the start of the line, so this is
        // a prefix test.
        if (line.rfind("PR ", 0) == 0) {
            out += line + "\n";
        } else if (line.rfind("COL ", 0) == 0) {
            // Keeps the first three fields, the tag, path and array size, and drops the rest of
            // the line. PR lines are kept whole, and lines with other tags are left out.
            std::istringstream fields(line);
            std::string tag, path, array;
            fields >> tag >> path >> array;
            out += tag + " " + path + " " + array + "\n";
        }
    }
    return out;
}

// Runs once for each family root. The option data is not included, as it has no definition file to
// compare with.
class FamilyRootLayout : public ::testing::TestWithParam<DefinitionCase> {};

// The layout each definition file describes, as python3 reads the file in the source tree
// ("PR <root>/<path> <class> <width> <array size>", "COL <root>/<path> <array size>"), is the
// layout of the export image of the root the program builds from its compiled-in copy.
TEST_P(FamilyRootLayout, TagsOfTheExportImageFollowTheDefinitionFile)
{
    const MemDefinition& definition = GetParam().definition;
    const std::string file =
        testsupport::sourcePath(std::string("halvard/device/family/definitions/") + definition.file);
    std::string fileText;
    ASSERT_TRUE(testsupport::readFile(file, &fileText)) << file;
    // A stale compiled-in copy shows up here by itself, before the layouts are compared.
    EXPECT_EQ(fileText, definition.text) << "the compiled-in copy is the file";
    const testsupport::ProcessResult expected = testsupport::runProcess(
        {testsupport::python3(), testsupport::sourcePath("tests/halvard/device/support/definition_layout.py"), file});
    ASSERT_EQ(expected.exitCode, 0) << expected.err;
    MMSArchiver archive;
    ASSERT_GE(archive.addMMS(definition.text, definition.length, definition.root), 0);
    MMS::IField* field = archive.getMMS(QString::fromUtf8(definition.root));
    // Export takes two calls: the first gives the size to allocate, the second fills the buffer
    // and reports how much it used. Only the used part goes to the reader.
    u32 size = 0;
    ASSERT_GE(static_cast<s32>(field->getExportDataSize(&size, definition.root, nullptr, 0, 1)), 0);
    std::vector<u8> image(size);
    u32 used = 0;
    ASSERT_GE(static_cast<s32>(field->exportData(image.data(), &used, size, definition.root, nullptr, 0, nullptr, 0, 1,
                                                 0, 1, 0, 0, nullptr)),
              0);
    // Both sides are compared as one text, so the order of the collections and parameters has to
    // agree as well as their content.
    EXPECT_EQ(layoutLines(readImage(image.data(), used)), expected.out);
}

std::vector<DefinitionCase> familyDefinitions()
{
    std::vector<DefinitionCase> cases = allDefinitions();
    // Relies on allDefinitions() adding the option data last. Its null file name could not be
    // appended to a path in the layout test.
    cases.pop_back(); // the option data has its own test
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Families, FamilyRootLayout, ::testing::ValuesIn(familyDefinitions()),
                         [](const ::testing::TestParamInfo<DefinitionCase>& testInfo) { return testInfo.param.name; });

// The expected limits of one parameter, given as plain integers; the family is named by text and
// turned into the enum in the test.
struct LimitCase {
    const char* family;
    const char* address;
    int minimum;
    int maximum;
    int byDefault;
};

void PrintTo(const LimitCase& c, std::ostream* out)
{
    *out << c.family << " " << c.address;
}

class FamilyLimits : public ::testing::TestWithParam<LimitCase> {};

TEST_P(FamilyLimits, MinimumMaximumDefault)
{
    const LimitCase& c = GetParam();
    // Any text other than Tarn or Strom selects Kovar, so the names in the table have to be
    // spelled exactly.
    const Family family = std::string(c.family) == "Tarn"    ? Family::Tarn
                          : std::string(c.family) == "Strom" ? Family::Strom
                                                             : Family::Kovar;
    // Model types that belong to the families in these tests: 1 for Tarn, 5 for Strom, 6 for
    // Kovar.
    Rack rack = makeRack(family, family == Family::Tarn ? 1 : family == Family::Strom ? 5 : 6);
    const MemAddrInfo address = parse(c.address);
    KVariant value;
    ASSERT_GE(rack.memory->getParamMin(address, value), 0);
    EXPECT_EQ(value.toInt32(), c.minimum);
    ASSERT_GE(rack.memory->getParamMax(address, value), 0);
    EXPECT_EQ(value.toInt32(), c.maximum);
    // The last argument false asks for the ordinary default, not the alternative one.
    ASSERT_GE(rack.memory->getParamDefault(address, value, false), 0);
    EXPECT_EQ(value.toInt32(), c.byDefault);
}

// Some rows use a high index, such as InCh:31 or Patch:127, to show that the limits hold for later
// elements too. The default 255 of UserPatchSrc is the definition's own; a freshly built slot rack
// holds the first routing pattern in its place.
INSTANTIATE_TEST_SUITE_P(Tables, FamilyLimits,
                         ::testing::Values(LimitCase{"Tarn", "/Backup/InCh:0/HPFFreq:0", 4, 63, 28},
                                           LimitCase{"Tarn", "/Backup/InCh:31/HAGain:0", -6, 66, -6},
                                           LimitCase{"Tarn", "/Backup/InCh:0/CompGain:0", -6, 66, -6},
                                           LimitCase{"Tarn", "/Backup/MeterSetup:0/PeakHold:0", 0, 1, 0},
                                           LimitCase{"Tarn", "/Current/Dev:0/SyncStatus:0", 0, 12, 0},
                                           LimitCase{"Tarn", "/Current/Dev:0/ExecMode:0", 0, 2, 0},
                                           LimitCase{"Tarn", "/DevInfo/scpmode:0/keepalive:0", 1000, 600000, 10000},
                                           LimitCase{"Tarn", "/DevState/devstate:0/DeviceNum:0", 0, 125, 0},
                                           LimitCase{"Strom", "/Backup/Patch:127/UserPatchSrc:0", 0, 255, 255},
                                           LimitCase{"Strom", "/Current/Dev:0/HalvardFWUpdateProgress:0", 0, 100, 0},
                                           LimitCase{"Strom", "/Current/Slot:3/SLOTLockStatus:0", 0, 4, 0},
                                           LimitCase{"Kovar", "/Current/Dev:0/MasterWCLK:0/Fs:0", 0, 5, 1},
                                           LimitCase{"Kovar", "/Current/InStatus:0/Frame:0", 0, 2, 2},
                                           LimitCase{"Kovar", "/Current/OutStatus:0/Channel:0", 0, 2, 0}),
                         [](const ::testing::TestParamInfo<LimitCase>& testInfo) {
                             std::string name = std::string(testInfo.param.family) + testInfo.param.address;
                             // Test names may not contain slashes or colons, so only letters and
                             // digits stay: Tarn with /Backup/InCh:0/HPFFreq:0 becomes
                             // TarnBackupInCh0HPFFreq0. The cast to unsigned char is needed
                             // because isalnum is undefined for negative values.
                             name.erase(
                                 std::remove_if(name.begin(), name.end(),
                                                [](char c) { return !std::isalnum(static_cast<unsigned char>(c)); }),
                                 name.end());
                             return name;
                         });

// The card name is a text parameter, so its default is the text "0" and is compared as a string.
// Asking for the default directly has to work for a text parameter too.
TEST(FamilyDefinitions, StromCardNameDefaultsToTheTextZero)
{
    Rack rack = makeRack(Family::Strom, 5);
    EXPECT_STREQ(rack.get("/Current/Slot:2/CardName:0").toString(), "0");
    KVariant unit;
    EXPECT_GE(rack.memory->getParamDefault(parse("/Current/Slot:0/CardName:0"), unit, false), 0);
}

} // namespace
