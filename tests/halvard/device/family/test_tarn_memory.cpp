// The Tarn family: read-only addresses, gain compensation, alternative defaults, project blocks
// with option data, old project addresses and building from definition files.
#include "FamilyFixture.h"
#include "TempDir.h"

#include "device/family/MemDefinitions.h"
#include "device/family/TarnMemConstructor.h"
#include "device/family/TarnMemObject.h"
#include "device/family/TarnParamProc.h"
#include "device/family/TarnScpConverter.h"
#include "rackmodel/HMBDFMMSOptionData.h"

#include "MMS/mms_Types.h"
#include "MMSFunc/mmsfunc_MBDFMMSFieldBlock.h"

#include <algorithm>
#include <cstring>
#include <gtest/gtest.h>
#include <ostream>

using namespace familytest;

namespace {

// Base fixture that gives each test its own Tarn rack of type 1 at index 4, so values and dirty
// marks never carry over between tests. A build result other than 0 is a fatal failure in SetUp,
// and gtest then skips the test body instead of running it on a half-built rack.
class TarnTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        rack = makeRack(Family::Tarn, 1, 4);
        ASSERT_EQ(rack.built, 0);
    }
    Rack rack;
};

// TarnTest already derives from ::testing::Test, so only WithParamInterface is mixed in.
// TestWithParam would bring in a second Test base and make the fixture ambiguous.
class ReadOnlyTable : public TarnTest, public ::testing::WithParamInterface<const char*> {};

// Writes the same value to the same address under both contexts, so the only thing that can
// explain the different results is who writes.
TEST_P(ReadOnlyTable, UserMayNotWriteTheDeviceMay)
{
    const char* address = GetParam();
    // The comparison uses the value actually read, because the table mixes parameters whose
    // defaults need not agree.
    const int before = rack.getInt(address);
    EXPECT_EQ(rack.set(address, KVariant(1), kUser), KLIB_E_FAIL_S32);
    // The direct path skips the write procedures but must still honour the read-only rule,
    // otherwise it would be a way round it.
    EXPECT_EQ(rack.setDirect(address, KVariant(1), kUser), KLIB_E_FAIL_S32);
    EXPECT_EQ(rack.getInt(address), before);
    EXPECT_GE(rack.set(address, KVariant(1), kDevice), 0);
    EXPECT_EQ(rack.getInt(address), 1);
}

INSTANTIATE_TEST_SUITE_P(Current, ReadOnlyTable,
                         ::testing::Values("/Current/Dev:0/48VMasterOn:0", "/Current/Dev:0/MuteOn:0",
                                           "/Current/Dev:0/CurrIPSelectMode:0", "/Current/Dev:0/CurrIPAddress:2",
                                           "/Current/Dev:0/CurrSubnetMask:0", "/Current/Dev:0/CurrDefaultGateway:3",
                                           "/Current/Dev:0/NextIPSelectMode:0", "/Current/Dev:0/ExecMode:0",
                                           "/Current/Dev:0/SystemStatus:0", "/Current/Dev:0/SyncStatus:0"),
                         [](const ::testing::TestParamInfo<const char*>& testInfo) {
                             const std::string address = testInfo.param;
                             // Cuts the parameter name out of the address, since gtest accepts
                             // only letters, digits and underscores in a case name. For
                             // "/Current/Dev:0/48VMasterOn:0" the search hits 9, start becomes 15,
                             // the next colon is at 26, and the 11 characters between give
                             // "P48VMasterOn". The index is dropped, so listing two indices of one
                             // parameter would produce duplicate names, which gtest rejects.
                             const size_t start = address.find("Dev:0/") + 6;
                             return "P" + address.substr(start, address.find(':', start) - start);
                         });

// Counterpart to the NextIPSelectMode row of the read-only table: under the same root and device,
// the user may write all four address parts (10 to 13 here) and the first part of the subnet mask.
// A read-only rule that matched everything beginning with "Next" would fail here.
TEST_F(TarnTest, NextBootAddressesOtherThanTheModeAreWritable)
{
    for (u32 i = 0; i < 4; ++i) {
        const std::string address = "/Current/Dev:0/NextIPAddress:" + std::to_string(i);
        EXPECT_GE(rack.set(address.c_str(), KVariant(int(10 + i)), kUser), 0);
        EXPECT_EQ(rack.getInt(address.c_str()), int(10 + i));
    }
    EXPECT_GE(rack.set("/Current/Dev:0/NextSubnetMask:0", KVariant(255), kUser), 0);
}

// One transition of the compensation switch on a channel. The two gains and wasOn form the
// starting state, turnOn is then written under context, and the After fields hold the gains
// expected once that write is done.
struct GainCompCase {
    const char* name;
    int hagain;
    int compgain;
    int wasOn;
    int turnOn;
    u32 context;
    int hagainAfter;
    int compgainAfter;
};

// gtest finds this by argument-dependent lookup, so it has to stay in the namespace of the struct.
// Without it a failing case would be printed as raw bytes.
void PrintTo(const GainCompCase& c, std::ostream* out)
{
    *out << c.name;
}

class GainCompensation : public TarnTest, public ::testing::WithParamInterface<GainCompCase> {};

TEST_P(GainCompensation, CouplesTheGainsOfTheChannel)
{
    const GainCompCase& c = GetParam();
    // The starting state is written as the device because a device write of the switch moves no
    // gain. Written as the user, a row with wasOn 1 would already have turned 20/10 into 20/20
    // before the step under test.
    ASSERT_GE(rack.set("/Backup/InCh:3/HAGain:0", KVariant(c.hagain), kDevice), 0);
    ASSERT_GE(rack.set("/Backup/InCh:3/CompGain:0", KVariant(c.compgain), kDevice), 0);
    ASSERT_GE(rack.set("/Backup/InCh:3/GainCompOn:0", KVariant(c.wasOn), kDevice), 0);
    // Other channels keep their gains.
    ASSERT_GE(rack.set("/Backup/InCh:4/HAGain:0", KVariant(50), kDevice), 0);

    // The only write that uses the context of the row; everything the checks below see beyond the
    // starting state comes from it.
    ASSERT_GE(rack.set("/Backup/InCh:3/GainCompOn:0", KVariant(c.turnOn), c.context), 0);
    EXPECT_EQ(rack.getInt("/Backup/InCh:3/GainCompOn:0"), c.turnOn);
    EXPECT_EQ(rack.getInt("/Backup/InCh:3/HAGain:0"), c.hagainAfter);
    EXPECT_EQ(rack.getInt("/Backup/InCh:3/CompGain:0"), c.compgainAfter);
    EXPECT_EQ(rack.getInt("/Backup/InCh:4/HAGain:0"), 50);
    // CompGain of channel 4 was never written, so it must still hold the default of -6. A coupling
    // that reached the wrong channel would have copied 50 into it.
    EXPECT_EQ(rack.getInt("/Backup/InCh:4/CompGain:0"), -6);
}

// All rows start from HAGain 20 and CompGain 10, so the direction of a copy shows in the result:
// 20/20 means HAGain went to CompGain, 10/10 the reverse. Only a real change of the switch made by
// the user copies anything. Repeating the current state, or a change coming from the device,
// stores the switch and leaves 20/10.
INSTANTIATE_TEST_SUITE_P(
    Channel3, GainCompensation,
    ::testing::Values(GainCompCase{"SwitchedOnTakesTheHeadAmpGain", 20, 10, 0, 1, kUser, 20, 20},
                      GainCompCase{"SwitchedOffGivesTheHeadAmpTheCompensatedGain", 20, 10, 1, 0, kUser, 10, 10},
                      GainCompCase{"AlreadyOnChangesNoGain", 20, 10, 1, 1, kUser, 20, 10},
                      GainCompCase{"AlreadyOffChangesNoGain", 20, 10, 0, 0, kUser, 20, 10},
                      GainCompCase{"FromTheDeviceChangesNoGain", 20, 10, 0, 1, kDevice, 20, 10}),
    [](const ::testing::TestParamInfo<GainCompCase>& testInfo) { return std::string(testInfo.param.name); });

// Follows one channel through both copies: 20/10 becomes 20/20 on switching on, CompGain is then
// edited to 30, and switching off hands that 30 to HAGain. The original HAGain of 20 is therefore
// not restored.
TEST_F(TarnTest, SwitchingOnAndOffAgainLeavesBothGainsEqual)
{
    rack.set("/Backup/InCh:3/HAGain:0", KVariant(20), kUser);
    rack.set("/Backup/InCh:3/CompGain:0", KVariant(10), kUser);
    ASSERT_GE(rack.set("/Backup/InCh:3/GainCompOn:0", KVariant(1), kUser), 0);
    EXPECT_EQ(rack.getInt("/Backup/InCh:3/CompGain:0"), 20);
    ASSERT_GE(rack.set("/Backup/InCh:3/CompGain:0", KVariant(30), kUser), 0);
    ASSERT_GE(rack.set("/Backup/InCh:3/GainCompOn:0", KVariant(0), kUser), 0);
    EXPECT_EQ(rack.getInt("/Backup/InCh:3/HAGain:0"), 30);
    EXPECT_EQ(rack.getInt("/Backup/InCh:3/CompGain:0"), 30);
}

// setDirect stores the switch without running its write procedure, so CompGain stays at its
// default of -6 although HAGain is 20. Code that needs the gains coupled has to go through set.
TEST_F(TarnTest, DirectWriteSkipsTheCoupling)
{
    rack.set("/Backup/InCh:1/HAGain:0", KVariant(20), kUser);
    ASSERT_GE(rack.setDirect("/Backup/InCh:1/GainCompOn:0", KVariant(1), kUser), 0);
    EXPECT_EQ(rack.getInt("/Backup/InCh:1/CompGain:0"), -6);
}

// The lookup key drops the indices, so a single entry serves the switch of every channel. An
// address without an entry makes ParamProc::setParam fail instead of falling back to a plain
// store, hence hasParamFunc is the question to ask before calling it.
TEST_F(TarnTest, WriteProceduresAreKeyedWithoutIndices)
{
    EXPECT_EQ(Tarn::ParamProc::getTargetAddr(parse("/Backup/InCh:7/GainCompOn:0")),
              QStringLiteral("/Backup/InCh/GainCompOn"));
    EXPECT_TRUE(Tarn::ParamProc::hasParamFunc(parse("/Backup/InCh:7/GainCompOn:0")));
    EXPECT_FALSE(Tarn::ParamProc::hasParamFunc(parse("/Backup/InCh:7/HAGain:0")));
    // The downcast is unchecked and holds only because the fixture builds its rack with
    // Family::Tarn.
    auto* tarn = static_cast<TarnMemObject*>(rack.memory.get());
    EXPECT_EQ(Tarn::ParamProc::setParam(*tarn, parse("/Backup/InCh:7/HAGain:0"), KVariant(1), kUser), KLIB_E_FAIL_S32);
}

// The last argument of getParamDefault picks the set of defaults: true gives 0 for HAGain, false
// gives the ordinary -6. Asking for the alternative does not hide a bad address, so an unknown
// root still fails.
TEST_F(TarnTest, AlternativeDefaults)
{
    KVariant value;
    ASSERT_EQ(rack.memory->getParamDefault(parse("/Backup/InCh:9/HAGain:0"), value, true), 0);
    EXPECT_EQ(value.getType(), KVARIANT_TYPE_INT32);
    EXPECT_EQ(value.toInt32(), 0);
    ASSERT_GE(rack.memory->getParamDefault(parse("/Backup/InCh:9/CompGain:0"), value, true), 0);
    EXPECT_EQ(value.toInt32(), 0);
    ASSERT_GE(rack.memory->getParamDefault(parse("/Backup/InCh:9/HAGain:0"), value, false), 0);
    EXPECT_EQ(value.toInt32(), -6);
    EXPECT_EQ(rack.memory->getParamDefault(parse("/Nowhere/InCh:9/HAGain:0"), value, true), KLIB_E_FAIL_S32);
}

// Who gets marked depends on both the root and the writer. A user write to Backup marks user and
// device, while a device write marks the user but not the device, so a value is not echoed to
// where it came from. A user write to Event marks only the device.
TEST_F(TarnTest, RootsAreMarkedForTheRightSubscribers)
{
    ASSERT_GE(rack.set("/Backup/InCh:2/HPFOn:0", KVariant(1), kUser), 0);
    EXPECT_TRUE(rack.dirtyFor("/Backup/InCh:2/HPFOn:0", kUser));
    EXPECT_TRUE(rack.dirtyFor("/Backup/InCh:2/HPFOn:0", kDevice));
    // Uses channel 5 because channel 2 is already marked for the device by the user write above,
    // which would spoil the negative check.
    ASSERT_GE(rack.set("/Backup/InCh:5/HPFOn:0", KVariant(1), kDevice), 0);
    EXPECT_TRUE(rack.dirtyFor("/Backup/InCh:5/HPFOn:0", kUser));
    EXPECT_FALSE(rack.dirtyFor("/Backup/InCh:5/HPFOn:0", kDevice));
    ASSERT_GE(rack.set("/Event/InCh:5/Identify:0", KVariant(1), kUser), 0);
    EXPECT_FALSE(rack.dirtyFor("/Event/InCh:5/Identify:0", kUser));
    EXPECT_TRUE(rack.dirtyFor("/Event/InCh:5/Identify:0", kDevice));
    ASSERT_GE(rack.set("/DevInfo/devinfo:0/version:0", text("1.2.3"), kDevice), 0);
    EXPECT_TRUE(rack.dirtyFor("/DevInfo/devinfo:0/version:0", kUser));
}

// The compatible types have a gap at 5 and 6, so a simple range test from 1 to 9 would be wrong.
// The second list also covers both ends and a negative type.
TEST(TarnModels, DataIsCompatibleAcrossTheFamily)
{
    for (int type : {1, 2, 3, 4, 7, 8, 9})
        EXPECT_TRUE(TarnMemObject::isDataCompatiModel(type)) << type;
    for (int type : {0, 5, 6, 10, -1})
        EXPECT_FALSE(TarnMemObject::isDataCompatiModel(type)) << type;
}

// One old address with its expected conversion. A result of 0 with an empty memAddress means the
// address is known but has no place in memory; with a failing result, memAddress and memValue are
// not looked at.
struct OldAddressCase {
    const char* name;
    const char* scp;
    u32 x;
    KVariant value;
    s32 result;
    const char* memAddress;
    int memValue;
};

void PrintTo(const OldAddressCase& c, std::ostream* out)
{
    *out << c.name;
}

class OldProjectAddresses : public ::testing::TestWithParam<OldAddressCase> {};

TEST_P(OldProjectAddresses, Convert)
{
    const OldAddressCase& c = GetParam();
    // Marker text that shows whether the converter wrote to its output. A failed conversion must
    // leave it alone, whereas a known address that is not carried replaces it with an empty string
    // and still returns 0.
    QString address = QStringLiteral("untouched");
    KVariant value;
    EXPECT_EQ(Tarn::ScpConverter::scpAddrToUiAddr(QString::fromLatin1(c.scp), c.x, 0, c.value, address, value),
              c.result);
    if (c.result == 0) {
        EXPECT_EQ(address, QString::fromLatin1(c.memAddress));
        EXPECT_EQ(value.toInt32(), c.memValue);
    } else {
        EXPECT_EQ(address, QStringLiteral("untouched"));
    }
}

// Old "IO:Current" channel parameters land under the Backup root, with x as the channel.
// Frequencies are turned into table indices, 800 into 28 and 1000 into 32, while a gain of -3
// passes unchanged. Matching is exact: a similar name such as "Gain", or the right name in lower
// case, is an error and not a silent skip.
INSTANTIATE_TEST_SUITE_P(
    Tarn, OldProjectAddresses,
    ::testing::Values(OldAddressCase{"HpfFrequencyBecomesAnIndex", "IO:Current/InCh/HPFFreq", 3, KVariant(800), 0,
                                     "/Backup/InCh:3/HPFFreq:0", 28},
                      OldAddressCase{"HpfFrequencyNearest", "IO:Current/InCh/HPFFreq", 0, KVariant(1000), 0,
                                     "/Backup/InCh:0/HPFFreq:0", 32},
                      OldAddressCase{"GainCopied", "IO:Current/InCh/HAGain", 31, KVariant(-3), 0,
                                     "/Backup/InCh:31/HAGain:0", -3},
                      OldAddressCase{"NotCarried", "IO:Current/Dev/MuteOn", 0, KVariant(1), 0, "", 1},
                      OldAddressCase{"IdentifyNotCarried", "IO:Event/OutCh/Identify", 2, KVariant(1), 0, "", 1},
                      OldAddressCase{"Unknown", "IO:Current/InCh/Gain", 0, KVariant(1), KLIB_E_FAIL_S32, "", 0},
                      OldAddressCase{"CaseMatters", "io:current/inch/hagain", 0, KVariant(1), KLIB_E_FAIL_S32, "", 0}),
    [](const ::testing::TestParamInfo<OldAddressCase>& testInfo) { return std::string(testInfo.param.name); });

// Helpers for project blocks: exportFrom produces a genuine block, and forgeOption swaps its
// option data while the value image stays as it was. Both use ASSERT in a void function, so a
// fatal failure ends the helper but not the test that called it.
class TarnBlockTest : public TarnTest {
protected:
    // A block of rack (type 8, index 4) with HAGain 12 on channel 2.
    void exportFrom(Rack& source, MMSFUNC::MBDFMMSFieldBlock& block)
    {
        // 12 differs from the default of -6, so a test can tell from this one value whether the
        // block was loaded.
        ASSERT_GE(source.set("/Backup/InCh:2/HAGain:0", KVariant(12), kUser), 0);
        ASSERT_EQ(source.memory->getNumExportDataBlock(), 1u);
        ASSERT_GE(source.memory->exportData(0, QStringLiteral("Tarn2"), block), 0);
    }

    // Replaces the block's option data.
    static void forgeOption(MMSFUNC::MBDFMMSFieldBlock& block, const char* modelType, const char* modelName,
                            const char* root)
    {
        HMBDFMMSOptionData option;
        EXPECT_GE(option.setValue("DataInfo/Version", KVariant(256)), 0);
        EXPECT_GE(option.setValue("DataInfo/UnitID", KVariant(1u)), 0);
        EXPECT_GE(option.setValue("DataInfo/ModelType", text(modelType)), 0);
        EXPECT_GE(option.setValue("DataInfo/ModelName", text(modelName)), 0);
        EXPECT_GE(option.setValue("DataInfo/MMSField", text(root)), 0);
        // The size has to be asked for first to allocate the buffer; exportData then reports how
        // many bytes it really filled, and only that many go into the block.
        unsigned size = 0;
        EXPECT_GE(option.getExportDataSize(size), 0);
        std::vector<u8> image(size);
        unsigned used = 0;
        ASSERT_GE(option.exportData(image.data(), size, used), 0);
        ASSERT_GE(static_cast<s32>(block.setOption(image.data(), used)), 0);
    }
};

// Reads the option data back from the exported block. UnitID is the rack index plus one, so index
// 4 is stored as 5, and type 8 appears as the model name "Tarn-A2" while ModelType names the whole
// family.
TEST_F(TarnBlockTest, ExportWritesTheBackupRootWithItsOptionData)
{
    Rack source = makeRack(Family::Tarn, 8, 4);
    MMSFUNC::MBDFMMSFieldBlock block;
    exportFrom(source, block);
    EXPECT_TRUE(block.isValid());
    EXPECT_EQ(block.blockTag(), "#MMS FIELD");
    EXPECT_EQ(block.blockSubTag(), "Tarn2");

    HMBDFMMSOptionData option;
    ASSERT_GE(option.importData(block.option(), static_cast<unsigned>(block.optionSize())), 0);
    KVariant value;
    EXPECT_GE(option.getValue("DataInfo/Version", value), 0);
    EXPECT_EQ(value.toUInt32(), 256u);
    EXPECT_GE(option.getValue("DataInfo/UnitID", value), 0);
    EXPECT_EQ(value.toUInt32(), 5u);
    EXPECT_GE(option.getValue("DataInfo/ModelName", value), 0);
    EXPECT_STREQ(value.toString(), "Tarn-A2");
    EXPECT_GE(option.getValue("DataInfo/ModelType", value), 0);
    EXPECT_STREQ(value.toString(), "Tarn");
    EXPECT_GE(option.getValue("DataInfo/MMSField", value), 0);
    EXPECT_STREQ(value.toString(), "Backup");

    // Backup is the one root offered for export, so index 1 is already out of range and must fail.
    MMSFUNC::MBDFMMSFieldBlock second;
    EXPECT_EQ(source.memory->exportData(1, QStringLiteral("Tarn2"), second), KLIB_E_FAIL_S32);
}

// Checks the stored bytes through readImage instead of importing them again, since an error made
// the same way in export and import would cancel out in a round trip.
TEST_F(TarnBlockTest, IndependentReaderSeesTheBackupTableAndItsValues)
{
    Rack source = makeRack(Family::Tarn, 8, 4);
    MMSFUNC::MBDFMMSFieldBlock block;
    exportFrom(source, block);
    const std::vector<std::string> data = readImage(block.data(), static_cast<size_t>(block.dataSize()));
    auto has = [&data](const std::string& line) { return std::find(data.begin(), data.end(), line) != data.end(); };
    EXPECT_TRUE(has("PR Backup/InCh/HAGain 1 2 1"));
    EXPECT_TRUE(has("PR Backup/MeterSetup/PeakHold 2 1 1"));
    EXPECT_TRUE(has("COL Backup/InCh 32 9 0"));
    // The three channel values cover the one that was set, an untouched neighbour at its default,
    // and index 31, the last of the 32 entries, which shows that the table is written to its end.
    EXPECT_TRUE(has("VAL InCh/HAGain[2,0] 12"));
    EXPECT_TRUE(has("VAL InCh/HAGain[3,0] -6"));
    EXPECT_TRUE(has("VAL InCh/HPFFreq[31,0] 28"));
    EXPECT_TRUE(has("VAL MeterSetup/PeakHold[0,0] 0"));

    const std::vector<std::string> option = readImage(block.option(), static_cast<size_t>(block.optionSize()));
    EXPECT_TRUE(std::find(option.begin(), option.end(), "VAL DataInfo/UnitID[0,0] 5") != option.end());
    EXPECT_TRUE(std::find(option.begin(), option.end(), "VAL DataInfo/ModelName[0,0] \"Tarn-A2\"") != option.end());
}

// The block comes from type 8 and the fixture rack is type 1, so the import rests on family
// compatibility and not on equal types.
TEST_F(TarnBlockTest, BlockOfAnotherModelOfTheFamilyImports)
{
    Rack source = makeRack(Family::Tarn, 8, 4);
    MMSFUNC::MBDFMMSFieldBlock block;
    exportFrom(source, block);
    ASSERT_GE(rack.memory->importData(block), 0);
    EXPECT_EQ(rack.getInt("/Backup/InCh:2/HAGain:0"), 12);
    EXPECT_TRUE(rack.dirtyFor("/Backup/InCh:2/HAGain:0", kDevice)) << "a loaded project goes to the rack";
}

// Breaks one byte inside an otherwise genuine image. The import must pass on the error of the MMS
// layer, not the general failure code, and neither change the gain nor mark it for the device.
TEST_F(TarnBlockTest, DamagedBlockReportsTheFailureAndLoadsNothingPastIt)
{
    Rack source = makeRack(Family::Tarn, 8, 4);
    MMSFUNC::MBDFMMSFieldBlock block;
    exportFrom(source, block);
    // The first tag after the root's own collection tag gets a wrong length byte.
    std::vector<u8> image(block.data(), block.data() + block.dataSize());
    // Guards the pointer arithmetic below: the tag to be damaged starts at byte 136, and 32 more
    // bytes must exist behind that point.
    ASSERT_GT(image.size(), 88u + 48u + 32u);
    u8* tag = image.data() + 88 + 48;
    // The length byte follows the tag name, whose own length varies: a tag starting with "COL" has
    // it at offset 3, one with a two-letter name such as "PR" at offset 2.
    tag[std::memcmp(tag, "COL", 3) == 0 ? 3 : 2] = 1;
    // setData accepts the damaged image with 0, so the fault comes to light only when importData
    // walks the tags.
    ASSERT_EQ(block.setData(image.data(), static_cast<u32>(image.size())), 0u);
    EXPECT_EQ(rack.memory->importData(block), static_cast<s32>(MMS::MMS_ERR_ARGUMENT)) << "a damaged tag";
    EXPECT_EQ(rack.getInt("/Backup/InCh:2/HAGain:0"), -6);
    EXPECT_FALSE(rack.dirtyFor("/Backup/InCh:2/HAGain:0", kDevice));
}

// The three strings that forgeOption puts into an otherwise ordinary block; each row makes one of
// them unacceptable.
struct RefusedBlock {
    const char* name;
    const char* modelType;
    const char* modelName;
    const char* root;
};

void PrintTo(const RefusedBlock& c, std::ostream* out)
{
    *out << c.name;
}

class RefusedBlocks : public TarnBlockTest, public ::testing::WithParamInterface<RefusedBlock> {};

TEST_P(RefusedBlocks, LoadNothing)
{
    // The source has the same type as the target rack, and its image is a normal Backup export
    // holding 12. The forged strings are thus the only reason for a refusal, and -6 afterwards
    // proves that no value slipped through first.
    Rack source = makeRack(Family::Tarn, 1, 0);
    MMSFUNC::MBDFMMSFieldBlock block;
    exportFrom(source, block);
    forgeOption(block, GetParam().modelType, GetParam().modelName, GetParam().root);
    EXPECT_EQ(rack.memory->importData(block), KLIB_E_FAIL_S32);
    EXPECT_EQ(rack.getInt("/Backup/InCh:2/HAGain:0"), -6);
}

// Family, model and root are each checked on their own, and the family name is case-sensitive.
// "DevState" and "Current" are real roots of a Tarn archive, yet a block may not load into them.
INSTANTIATE_TEST_SUITE_P(Tarn, RefusedBlocks,
                         ::testing::Values(RefusedBlock{"OtherFamily", "Strom", "Tarn-A", "Backup"},
                                           RefusedBlock{"FamilyInOtherCase", "tarn", "Tarn-A", "Backup"},
                                           RefusedBlock{"ModelOfAnotherFamily", "Tarn", "Strom-A", "Backup"},
                                           RefusedBlock{"UnknownModel", "Tarn", "Tarn-X", "Backup"},
                                           RefusedBlock{"ConnectionStateRoot", "Tarn", "Tarn-A", "DevState"},
                                           RefusedBlock{"NetworkSettingsRoot", "Tarn", "Tarn-A", "Current"}),
                         [](const ::testing::TestParamInfo<RefusedBlock>& testInfo) {
                             return std::string(testInfo.param.name);
                         });

TEST_F(TarnBlockTest, BlockCarryingAnotherRootCannotReachIt)
{
    // A file holding a "DevState" image that asks to connect: refused, nothing written.
    Rack source = makeRack(Family::Tarn, 1, 0);
    ASSERT_GE(source.set("/DevState/devstate:0/ConnectReq:0", KVariant(1), kUser), 0);
    MMSFUNC::MBDFMMSFieldBlock block;
    // The block is assembled by hand because exportData offers only the Backup root. Here image
    // and option data agree on "DevState", so the refusal cannot come from a mismatch between the
    // two.
    ASSERT_GE(
        static_cast<s32>(block.initialize("Tarn", source.archive->getMMS(QStringLiteral("DevState")), "DevState")), 0);
    forgeOption(block, "Tarn", "Tarn-A", "DevState");
    EXPECT_EQ(rack.memory->importData(block), KLIB_E_FAIL_S32);
    EXPECT_EQ(rack.getInt("/DevState/devstate:0/ConnectReq:0"), 0);
    // An unset value is not enough: a mark for the device would still announce a connect request,
    // so both are checked.
    EXPECT_FALSE(rack.dirtyFor("/DevState/devstate:0/ConnectReq:0", kDevice));
}

// The image is a valid Backup root, but without option data there is no family, model or root to
// check the block against, so the import fails instead of assuming a match.
TEST_F(TarnBlockTest, BlockWithoutOptionDataIsRefused)
{
    Rack source = makeRack(Family::Tarn, 1, 0);
    MMSFUNC::MBDFMMSFieldBlock block;
    ASSERT_GE(static_cast<s32>(block.initialize("Tarn", source.archive->getMMS(QStringLiteral("Backup")), "Backup")),
              0);
    EXPECT_EQ(rack.memory->importData(block), KLIB_E_FAIL_S32);
}

TEST(TarnFiles, MissingFileLeavesThatRootOutAndReportsIt)
{
    testsupport::TempDir folder;
    const MemDefinitionList tarn = MemDefinitions::tarn();
    // Paired by position with the rows of MemDefinitions::tarn(), so the order must match that
    // list, and a sixth definition would read past the end of this array.
    const char* files[] = {"TarnA_backup.xml", "TarnA_current.xml", "TarnA_event.xml", "TarnA_devinfo.xml",
                           "TarnA_devstate.xml"};
    for (size_t i = 0; i < tarn.count; ++i) {
        if (std::string(tarn.rows[i].root) != "Event") {
            ASSERT_TRUE(testsupport::writeFile(folder.file(files[i]), tarn.rows[i].text));
        }
    }
    MMSArchiver archive;
    TarnMemConstructor constructor;
    const s32 result = constructor.constructMMSFromFolder(archive, QString::fromStdString(folder.path()));
    // The failure is reported although building goes on: the four other roots must exist
    // afterwards. A caller therefore cannot take a negative result to mean an empty archive.
    EXPECT_LT(result, 0);
    EXPECT_EQ(archive.getMMS(QStringLiteral("Event")), nullptr);
    for (const char* root : {"Backup", "Current", "DevInfo", "DevState"})
        EXPECT_NE(archive.getMMS(QString::fromLatin1(root)), nullptr) << root;

    // A memory object on an archive that lacks a root must stay usable: reads and writes below the
    // missing root return the failure code, and Backup still answers.
    TarnMemObject memory(0, 1, nullptr, &archive);
    KVariant value;
    EXPECT_EQ(memory.getParam(parse("/Event/Dev:0/Identify:0"), value), KLIB_E_FAIL_S32);
    EXPECT_EQ(memory.setParam(parse("/Event/Dev:0/Identify:0"), KVariant(1), kDevice), KLIB_E_FAIL_S32);
    EXPECT_GE(memory.getParam(parse("/Backup/InCh:0/HPFFreq:0"), value), 0);
}

} // namespace
