// The definition texts the program holds: well-formed for xmllint, the built roots' node counts
// equal python3's count of the definition, and every parameter's type, width and array size, as
// an independent reader sees them in the root's export image, those of the family tables.
#include "FamilyFixture.h"
#include "TempDir.h"
#include "TestPaths.h"
#include "TestProcess.h"

#include "device/family/MemDefinitions.h"
#include "device/model/HMBDFMMSOptionData.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <map>
#include <ostream>
#include <sstream>

using namespace familytest;

namespace {

struct DefinitionCase {
    std::string name; // family and root
    MemDefinition definition;
};

void PrintTo(const DefinitionCase& c, std::ostream* out)
{
    *out << c.name;
}

std::vector<DefinitionCase> allDefinitions()
{
    std::vector<DefinitionCase> cases;
    const std::pair<const char*, MemDefinitionList> families[] = {
        {"Tarn", MemDefinitions::tarn()}, {"Strom", MemDefinitions::strom()}, {"Kovar", MemDefinitions::kovar()}};
    for (const auto& family : families) {
        for (size_t i = 0; i < family.second.count; ++i)
            cases.push_back({std::string(family.first) + family.second.rows[i].root, family.second.rows[i]});
    }
    cases.push_back(
        {"OptionDataInfo", {"DataInfo", HMBDFMMSOptionData::definitionText(), HMBDFMMSOptionData::definitionLength()}});
    return cases;
}

class DefinitionTexts : public ::testing::TestWithParam<DefinitionCase> {};

TEST_P(DefinitionTexts, WellFormedAndCountedAlike)
{
    const MemDefinition& definition = GetParam().definition;
    ASSERT_EQ(definition.length, std::string(definition.text).size() + 1);
    testsupport::TempDir folder;
    const std::string path = folder.file("definition.xml");
    ASSERT_TRUE(testsupport::writeFile(path, definition.text));

    ASSERT_TRUE(testsupport::haveProgram("xmllint")) << "xmllint (libxml2-utils) is missing";
    const testsupport::ProcessResult lint = testsupport::runProcess({"xmllint", "--noout", path});
    EXPECT_EQ(lint.exitCode, 0) << lint.err;

    const testsupport::ProcessResult count = testsupport::runProcess(
        {testsupport::python3(), testsupport::sourcePath("tests/halvard/device/support/count_definition.py"), path});
    ASSERT_EQ(count.exitCode, 0) << count.err;
    u32 pythonCollections = 0;
    u32 pythonParameters = 0;
    u32 declaredCollections = 0;
    u32 declaredParameters = 0;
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
    EXPECT_EQ(collections, pythonCollections + 1) << "the top collection counts too";
    EXPECT_EQ(declaredCollections, pythonCollections + 1);
    EXPECT_GE(declaredParameters, pythonParameters);
}

INSTANTIATE_TEST_SUITE_P(Held, DefinitionTexts, ::testing::ValuesIn(allDefinitions()),
                         [](const ::testing::TestParamInfo<DefinitionCase>& info) { return info.param.name; });

// The family tables, as "PR <root>/<path> <class> <width> <array size>" (class 0 text, 1 signed,
// 2 unsigned; a text's width is its capacity) and "COL <root>/<path> <array size>".
const char kDevInfoTable[] = R"(COL DevInfo 1
COL DevInfo/devstatus 1
PR DevInfo/devstatus/runmode 0 32 1
PR DevInfo/devstatus/error 0 32 1
COL DevInfo/scpmode 1
PR DevInfo/scpmode/keepalive 2 4 1
COL DevInfo/devinfo 1
PR DevInfo/devinfo/protocolver 0 32 1
PR DevInfo/devinfo/paramsetver 0 32 1
PR DevInfo/devinfo/version 0 16 1
PR DevInfo/devinfo/productname 0 32 1
PR DevInfo/devinfo/manufacturer 0 32 1
PR DevInfo/devinfo/category 0 16 1
PR DevInfo/devinfo/deviceid 0 4 1
PR DevInfo/devinfo/devicename 0 128 1
PR DevInfo/devinfo/inputport 0 4 1
PR DevInfo/devinfo/outputport 0 4 1
)";

const char kDevStateTable[] = R"(COL DevState 1
COL DevState/devstate 1
PR DevState/devstate/ConnectionState 2 1 1
PR DevState/devstate/SlotState 2 1 1
PR DevState/devstate/ConnectReq 2 1 1
PR DevState/devstate/DisconnectReq 2 1 1
PR DevState/devstate/DeviceNum 2 1 1
)";

const char kTarnEventTable[] = R"(COL Event 1
COL Event/Dev 1
PR Event/Dev/Identify 2 1 1
COL Event/InCh 32
PR Event/InCh/Identify 2 1 1
COL Event/OutCh 24
PR Event/OutCh/Identify 2 1 1
)";

const std::map<std::string, std::string> kFamilyTables = {
    {"TarnBackup", R"(COL Backup 1
COL Backup/InCh 32
PR Backup/InCh/48VOn 1 1 1
PR Backup/InCh/HPFOn 1 1 1
PR Backup/InCh/GainCompOn 1 1 1
PR Backup/InCh/HPFFreq 1 2 1
PR Backup/InCh/HAGain 1 2 1
PR Backup/InCh/CompGain 1 2 1
COL Backup/MeterSetup 1
PR Backup/MeterSetup/PeakHold 2 1 1
)"},
    {"TarnCurrent", R"(COL Current 1
COL Current/Dev 1
PR Current/Dev/48VMasterOn 2 1 1
PR Current/Dev/MuteOn 2 1 1
PR Current/Dev/CurrIPSelectMode 2 1 1
PR Current/Dev/CurrIPAddress 2 1 4
PR Current/Dev/CurrSubnetMask 2 1 4
PR Current/Dev/CurrDefaultGateway 2 1 4
PR Current/Dev/NextIPSelectMode 2 1 1
PR Current/Dev/NextIPAddress 2 1 4
PR Current/Dev/NextSubnetMask 2 1 4
PR Current/Dev/NextDefaultGateway 2 1 4
PR Current/Dev/ExecMode 2 1 1
PR Current/Dev/SystemStatus 2 1 1
PR Current/Dev/SyncStatus 2 1 1
)"},
    {"TarnEvent", kTarnEventTable},
    {"TarnDevInfo", kDevInfoTable},
    {"TarnDevState", kDevStateTable},
    {"StromBackup", R"(COL Backup 1
COL Backup/Patch 128
PR Backup/Patch/UserPatchSrc 2 1 1
)"},
    {"StromCurrent", R"(COL Current 1
COL Current/Dev 1
PR Current/Dev/WordClockSelect 2 1 1
PR Current/Dev/MasterWCLKLockStatus 2 1 1
PR Current/Dev/RoutingPattern 2 1 1
PR Current/Dev/PowerOn 2 1 2
PR Current/Dev/PanelLock 2 1 1
PR Current/Dev/UserPatch 2 1 1
PR Current/Dev/CurrIPSelectMode 2 1 1
PR Current/Dev/CurrIPAddress 2 1 4
PR Current/Dev/CurrSubnetMask 2 1 4
PR Current/Dev/CurrDefaultGateway 2 1 4
PR Current/Dev/NextIPSelectMode 2 1 1
PR Current/Dev/NextIPAddress 2 1 4
PR Current/Dev/NextSubnetMask 2 1 4
PR Current/Dev/NextDefaultGateway 2 1 4
PR Current/Dev/SystemStatus 2 1 1
PR Current/Dev/SyncStatus 2 1 1
PR Current/Dev/HalvardFWUpdateMode 2 1 1
PR Current/Dev/HalvardFWUpdateProgress 2 1 1
COL Current/Slot 4
PR Current/Slot/SRCOn 2 1 1
PR Current/Slot/SRCSource 2 1 1
PR Current/Slot/SLOTLockStatus 2 1 1
PR Current/Slot/CardName 0 127 1
PR Current/Slot/SLOTInputPortNum 2 1 1
PR Current/Slot/SLOTOutputPortNum 2 1 1
PR Current/Slot/SRCLockStatus 2 1 1
PR Current/Slot/CardSRCEnable 2 1 1
)"},
    {"StromEvent", R"(COL Event 1
COL Event/Dev 1
PR Event/Dev/Identify 2 1 1
)"},
    {"StromDevInfo", kDevInfoTable},
    {"StromDevState", kDevStateTable},
    {"KovarCurrent", R"(COL Current 1
COL Current/Dev 1
PR Current/Dev/SystemStatus 2 1 1
PR Current/Dev/SyncStatus 2 1 1
PR Current/Dev/CurrIPSelectMode 2 1 1
PR Current/Dev/CurrIPAddress 2 1 4
PR Current/Dev/CurrSubnetMask 2 1 4
PR Current/Dev/CurrDefaultGateway 2 1 4
PR Current/Dev/NextIPSelectMode 2 1 1
PR Current/Dev/NextIPAddress 2 1 4
PR Current/Dev/NextSubnetMask 2 1 4
PR Current/Dev/NextDefaultGateway 2 1 4
COL Current/Dev/MasterWCLK 1
PR Current/Dev/MasterWCLK/Sel 2 1 1
PR Current/Dev/MasterWCLK/Fs 2 1 1
COL Current/Dev/MasterWCLK_Orvik 1
PR Current/Dev/MasterWCLK_Orvik/Fs 2 1 1
PR Current/Dev/MasterWCLK_Orvik/LockUnlock 2 1 1
COL Current/Dev/MasterWCLK_MADI 1
PR Current/Dev/MasterWCLK_MADI/LockUnlock 2 1 1
COL Current/Dev/MasterWCLK_WCLKIN 1
PR Current/Dev/MasterWCLK_WCLKIN/LockUnlock 2 1 1
COL Current/Dev/ExtCtrl 1
PR Current/Dev/ExtCtrl/On 2 1 1
COL Current/Dev/Meter 1
PR Current/Dev/Meter/Select 2 1 1
COL Current/SRC 1
PR Current/SRC/On 2 1 1
COL Current/SRCInputClock 1
PR Current/SRCInputClock/Source 2 1 1
COL Current/SRCClock_MADI 1
PR Current/SRCClock_MADI/LockUnlock 2 1 1
COL Current/SRCClock_WCLKIN 1
PR Current/SRCClock_WCLKIN/LockUnlock 2 1 1
COL Current/SRCOutputClock 1
PR Current/SRCOutputClock/Source 2 1 1
COL Current/InputRate 1
PR Current/InputRate/Fs 2 1 1
PR Current/InputRate/FsRate 2 1 1
COL Current/InStatus 1
PR Current/InStatus/Frame 2 1 1
PR Current/InStatus/Channel 2 1 1
COL Current/OutStatus 1
PR Current/OutStatus/Frame 2 1 1
PR Current/OutStatus/Channel 2 1 1
)"},
    {"KovarEvent", kTarnEventTable},
    {"KovarDevInfo", kDevInfoTable},
    {"KovarDevState", kDevStateTable},
};

// The tag lines of the reader's output, the COL lines without stride and place.
std::string layoutLines(const std::vector<std::string>& lines)
{
    std::string out;
    for (const std::string& line : lines) {
        if (line.rfind("PR ", 0) == 0) {
            out += line + "\n";
        } else if (line.rfind("COL ", 0) == 0) {
            std::istringstream fields(line);
            std::string tag, path, array;
            fields >> tag >> path >> array;
            out += tag + " " + path + " " + array + "\n";
        }
    }
    return out;
}

class FamilyRootLayout : public ::testing::TestWithParam<DefinitionCase> {};

TEST_P(FamilyRootLayout, TagsOfTheExportImageFollowTheFamilyTable)
{
    const auto expected = kFamilyTables.find(GetParam().name);
    ASSERT_NE(expected, kFamilyTables.end()) << "no table for " << GetParam().name;
    const MemDefinition& definition = GetParam().definition;
    MMSArchiver archive;
    ASSERT_GE(archive.addMMS(definition.text, definition.length, definition.root), 0);
    MMS::IField* field = archive.getMMS(QString::fromUtf8(definition.root));
    u32 size = 0;
    ASSERT_GE(static_cast<s32>(field->getExportDataSize(&size, definition.root, nullptr, 0, 1)), 0);
    std::vector<u8> image(size);
    u32 used = 0;
    ASSERT_GE(static_cast<s32>(field->exportData(image.data(), &used, size, definition.root, nullptr, 0, nullptr, 0, 1,
                                                 0, 1, 0, 0, nullptr)),
              0);
    EXPECT_EQ(layoutLines(readImage(image.data(), used)), expected->second);
}

std::vector<DefinitionCase> familyDefinitions()
{
    std::vector<DefinitionCase> cases = allDefinitions();
    cases.pop_back(); // the option data has its own test
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Families, FamilyRootLayout, ::testing::ValuesIn(familyDefinitions()),
                         [](const ::testing::TestParamInfo<DefinitionCase>& info) { return info.param.name; });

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
    const Family family = std::string(c.family) == "Tarn"    ? Family::Tarn
                          : std::string(c.family) == "Strom" ? Family::Strom
                                                             : Family::Kovar;
    Rack rack = makeRack(family, family == Family::Tarn ? 1 : family == Family::Strom ? 5 : 6);
    const MemAddrInfo address = parse(c.address);
    KVariant value;
    ASSERT_GE(rack.memory->getParamMin(address, value), 0);
    EXPECT_EQ(value.toInt32(), c.minimum);
    ASSERT_GE(rack.memory->getParamMax(address, value), 0);
    EXPECT_EQ(value.toInt32(), c.maximum);
    ASSERT_GE(rack.memory->getParamDefault(address, value, false), 0);
    EXPECT_EQ(value.toInt32(), c.byDefault);
}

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
                         [](const ::testing::TestParamInfo<LimitCase>& info) {
                             std::string name = std::string(info.param.family) + info.param.address;
                             name.erase(
                                 std::remove_if(name.begin(), name.end(),
                                                [](char c) { return !std::isalnum(static_cast<unsigned char>(c)); }),
                                 name.end());
                             return name;
                         });

TEST(FamilyDefinitions, StromCardNameDefaultsToTheTextZero)
{
    Rack rack = makeRack(Family::Strom, 5);
    EXPECT_STREQ(rack.get("/Current/Slot:2/CardName:0").toString(), "0");
    KVariant unit;
    EXPECT_GE(rack.memory->getParamDefault(parse("/Current/Slot:0/CardName:0"), unit, false), 0);
}

} // namespace
