// The slot rack (Strom) and the MADI rack (Kovar): default user patch, writes locked by the
// connection state and by workgroup control, and their project blocks.
#include "FamilyFixture.h"

#include "device/family/KovarMemObject.h"
#include "device/family/MemConstructor_Kovar.h"
#include "device/family/MemConstructor_Strom.h"
#include "device/family/MemDefinitions.h"
#include "device/family/ProjectBlock.h"
#include "device/family/StromMemObject.h"
#include "rackmodel/HMBDFMMSOptionData.h"

#include "MMS/mms_Types.h"
#include "MMSFunc/mmsfunc_MBDFMMSFieldBlock.h"

#include <algorithm>
#include <iterator>
#include <gtest/gtest.h>
#include <ostream>
#include <vector>

using namespace familytest;

namespace {

// The refusal for a rack under workgroup control, kept apart from the general failure code so that
// the tests can tell which lock applied.
constexpr s32 kWorkgroup = KovarMemObject::kWorkgroupControlled;
// Both lock tests write this parameter first. In their tables user writes to the live roots pass
// at 2 and are refused at 0 and 1.
const char kState[] = "/DevState/devstate:0/ConnectionState:0";

// Checks the edges of both halves of the pattern: rows 0 to 63 take sources 64 to 127, rows 64 to
// 127 take sources 0 to 63.
TEST(StromPatch, FreshRackShowsTheFirstRoutingPattern)
{
    Rack rack = makeRack(Family::Strom, 5);
    ASSERT_EQ(rack.built, 0);
    EXPECT_EQ(rack.getInt("/Backup/Patch:0/UserPatchSrc:0"), 64);
    EXPECT_EQ(rack.getInt("/Backup/Patch:63/UserPatchSrc:0"), 127);
    EXPECT_EQ(rack.getInt("/Backup/Patch:64/UserPatchSrc:0"), 0);
    EXPECT_EQ(rack.getInt("/Backup/Patch:127/UserPatchSrc:0"), 63);
    // One row from each half, asked for both subscribers: the default patch is a change for the
    // panels but not something to send to the rack.
    for (const char* entry : {"/Backup/Patch:0/UserPatchSrc:0", "/Backup/Patch:100/UserPatchSrc:0"}) {
        EXPECT_FALSE(rack.dirtyFor(entry, kDevice)) << "the rack is not sent the default patch";
        EXPECT_TRUE(rack.dirtyFor(entry, kUser)) << "the panels hear of it";
    }
    // Setting the pattern again on a rack that already holds it has to succeed too.
    EXPECT_EQ(static_cast<StromMemObject*>(rack.memory.get())->setDefaultUserPattern() >= 0, true);
}

// Writes 1 and checks that it was stored (expected 0) or refused with expected.
void expectWrite(Rack& rack, const char* address, u32 context, s32 expected)
{
    // The value 1 works as a probe only if the parameter does not already hold it. Row 5 of the
    // patch, for example, starts at 64 + 5 = 69, so reading 1 afterwards proves the write.
    const s32 result = rack.set(address, KVariant(1), context);
    if (expected == 0) {
        EXPECT_GE(result, 0);
        EXPECT_EQ(rack.getInt(address), 1);
    } else {
        EXPECT_EQ(result, expected);
        // Checking the code alone is not enough: a refused write must not have reached the memory
        // either.
        EXPECT_NE(rack.getInt(address), 1);
    }
}

// One write attempt: the connection state to set first, then the address, the writer and the
// expected outcome.
struct LockCase {
    const char* name;
    int connectionState;
    const char* address;
    u32 context;
    s32 expected; // 0 written, else the refusal
};

void PrintTo(const LockCase& c, std::ostream* out)
{
    *out << c.name;
}

class StromLocks : public ::testing::TestWithParam<LockCase> {};

TEST_P(StromLocks, WriteGoesAheadOrIsRefused)
{
    const LockCase& c = GetParam();
    Rack rack = makeRack(Family::Strom, 5);
    // The state is written in the device's context, whose writes the lock lets through whatever
    // the state.
    ASSERT_GE(rack.set(kState, KVariant(c.connectionState), kDevice), 0);
    expectWrite(rack, c.address, c.context, c.expected);
}

// For the user, Current and Event are closed unless the rack is connected, while Backup and
// DevState stay open offline, so a patch can be prepared and a connection requested without a
// rack. Writes in the device's context pass in the states tried, 0 and 3.
INSTANTIATE_TEST_SUITE_P(
    Strom, StromLocks,
    ::testing::Values(LockCase{"CurrentOfflineRefused", 0, "/Current/Dev:0/PanelLock:0", kUser, KLIB_E_FAIL_S32},
                      LockCase{"CurrentConnectingRefused", 1, "/Current/Slot:2/SRCOn:0", kUser, KLIB_E_FAIL_S32},
                      LockCase{"EventOfflineRefused", 0, "/Event/Dev:0/Identify:0", kUser, KLIB_E_FAIL_S32},
                      LockCase{"BackupOffline", 0, "/Backup/Patch:5/UserPatchSrc:0", kUser, 0},
                      LockCase{"DevStateOffline", 0, "/DevState/devstate:0/ConnectReq:0", kUser, 0},
                      LockCase{"CurrentConnected", 2, "/Current/Dev:0/PanelLock:0", kUser, 0},
                      LockCase{"BackupConnected", 2, "/Backup/Patch:5/UserPatchSrc:0", kUser, 0},
                      LockCase{"DeviceOffline", 0, "/Current/Dev:0/PanelLock:0", kDevice, 0},
                      LockCase{"DeviceDisconnecting", 3, "/Event/Dev:0/Identify:0", kDevice, 0}),
    [](const ::testing::TestParamInfo<LockCase>& testInfo) { return std::string(testInfo.param.name); });

// Like LockCase, with the run mode added, since a Kovar rack has two reasons to refuse a write.
struct KovarCase {
    const char* name;
    int connectionState;
    const char* runMode;
    const char* address;
    u32 context;
    s32 expected;
};

void PrintTo(const KovarCase& c, std::ostream* out)
{
    *out << c.name;
}

class KovarLocks : public ::testing::TestWithParam<KovarCase> {};

TEST_P(KovarLocks, WriteGoesAheadOrIsRefused)
{
    const KovarCase& c = GetParam();
    Rack rack = makeRack(Family::Kovar, 6);
    ASSERT_EQ(rack.built, 0);
    // State and run mode are both in place before the tested write, so each row shows how the two
    // locks act together.
    ASSERT_GE(rack.set(kState, KVariant(c.connectionState), kDevice), 0);
    ASSERT_GE(rack.set("/DevInfo/devstatus:0/runmode:0", text(c.runMode), kDevice), 0);
    expectWrite(rack, c.address, c.context, c.expected);
}

// The run mode has to be the whole word wgm, in either case: WGM2 does not lock. DevState stays
// open to the user under both locks. When both apply, the missing connection decides the code, so
// state 1 with WGM gives KLIB_E_FAIL_S32 and not the workgroup code. The device's own writes pass
// both.
INSTANTIATE_TEST_SUITE_P(
    Kovar, KovarLocks,
    ::testing::Values(KovarCase{"WorkgroupLowerCase", 2, "wgm", "/Current/SRC:0/On:0", kUser, kWorkgroup},
                      KovarCase{"WorkgroupUpperCase", 2, "WGM", "/Event/Dev:0/Identify:0", kUser, kWorkgroup},
                      KovarCase{"OtherRunMode", 2, "normal", "/Current/SRC:0/On:0", kUser, 0},
                      KovarCase{"RunModeMerelyContainingWgm", 2, "WGM2", "/Current/SRC:0/On:0", kUser, 0},
                      KovarCase{"DevStateUnderWorkgroup", 2, "WGM", "/DevState/devstate:0/ConnectReq:0", kUser, 0},
                      KovarCase{"DevStateOffline", 0, "normal", "/DevState/devstate:0/DisconnectReq:0", kUser, 0},
                      KovarCase{"NotConnected", 0, "normal", "/Current/SRC:0/On:0", kUser, KLIB_E_FAIL_S32},
                      KovarCase{"NotConnectedBeatsWorkgroup", 1, "WGM", "/Current/SRC:0/On:0", kUser, KLIB_E_FAIL_S32},
                      KovarCase{"DeviceUnderWorkgroup", 0, "WGM", "/Current/SRC:0/On:0", kDevice, 0}),
    [](const ::testing::TestParamInfo<KovarCase>& testInfo) { return std::string(testInfo.param.name); });

// With no DevState root the connection state cannot be read, and the memory then treats the rack
// as unlocked. The same user write is refused when the state can be read as 0.
TEST(KovarMemory, UnreadableConnectionStateLocksNothing)
{
    // Declared before the memory object, which holds a pointer to it, so that it is destroyed
    // after it.
    MMSArchiver archive;
    const MemDefinitionList kovar = MemDefinitions::kovar();
    for (size_t i = 0; i < kovar.count; ++i) {
        // Adds every Kovar root except the one that holds the connection state, which makeRack()
        // could not leave out.
        if (std::string(kovar.rows[i].root) != "DevState") {
            ASSERT_GE(archive.addMMS(kovar.rows[i].text, kovar.rows[i].length, kovar.rows[i].root), 0);
        }
    }
    KovarMemObject memory(0, 6, nullptr, &archive);
    EXPECT_GE(memory.setParam(parse("/Current/SRC:0/On:0"), KVariant(1), kUser), 0);
    EXPECT_FALSE(memory.isParamChangeLocked(parse("/Current/SRC:0/On:0"), kUser));
}

// Two different failures are told apart: a parameter that exists but has no nominal value gives
// the library's MMS_ERR_NO_VALUE, an unknown root gives the general failure.
TEST(KovarMemory, HasNoBackupRootAndNoAlternativeDefaults)
{
    Rack rack = makeRack(Family::Kovar, 6);
    EXPECT_EQ(rack.archive->getMMS(QStringLiteral("Backup")), nullptr);
    EXPECT_EQ(rack.memory->getMMS("Backup"), nullptr);
    // The alternative default is the nominal value, which no Kovar parameter has.
    KVariant value;
    EXPECT_EQ(rack.memory->getParamDefault(parse("/Current/InStatus:0/Frame:0"), value, true),
              static_cast<s32>(MMS::MMS_ERR_NO_VALUE));
    EXPECT_EQ(rack.memory->getParamDefault(parse("/Nowhere/InStatus:0/Frame:0"), value, true), KLIB_E_FAIL_S32);
    EXPECT_TRUE(KovarMemObject::isDataCompatiModel(6));
    EXPECT_FALSE(KovarMemObject::isDataCompatiModel(5));
}

// A Kovar rack has a single block, taken from Current, so index 0 is the only valid one and index
// 1 has to fail.
TEST(KovarMemory, ExportsTheCurrentRootWithoutOptionData)
{
    Rack rack = makeRack(Family::Kovar, 6, 2);
    ASSERT_EQ(rack.memory->getNumExportDataBlock(), 1u);
    MMSFUNC::MBDFMMSFieldBlock block;
    ASSERT_GE(rack.memory->exportData(0, QStringLiteral("Kovar"), block), 0);
    EXPECT_TRUE(block.isValid());
    EXPECT_EQ(block.optionSize(), 0u);
    const std::vector<std::string> lines = readImage(block.data(), static_cast<size_t>(block.dataSize()));
    ASSERT_GT(lines.size(), 1u);
    // The root's collection is on the second line of the reader's output. The trailing blank in
    // the prefix keeps an array size such as 10 from matching.
    EXPECT_EQ(lines[1].rfind("COL Current 1 ", 0), 0u) << lines[1];
    // In the reader's order of fields this says class 2, width 1 and array size 1.
    EXPECT_NE(std::find(lines.begin(), lines.end(), "PR Current/SRC/On 2 1 1"), lines.end());
    MMSFUNC::MBDFMMSFieldBlock second;
    EXPECT_EQ(rack.memory->exportData(1, QStringLiteral("Kovar"), second), KLIB_E_FAIL_S32);
}

// A project block of a MADI rack reported by the rack (converter on, 48 kHz, 4Fs, 96k frames)
// loads into a rack memory that is not connected, as the rack's own values: nothing of it is
// marked for sending to a rack, and the rack's next report replaces it. A rack that is connected
// or connecting keeps its values, and a block with option data is no MADI rack's.
struct KovarBlockCase {
    const char* name;
    int connectionState;
    bool withOptionData;
    bool loads;
};

void PrintTo(const KovarBlockCase& c, std::ostream* out)
{
    *out << c.name;
}

// Runs parallel to kReported: entry i there is the value for address i here, so both lists have to
// change together.
const char* const kKovarSettings[] = {"/Current/SRC:0/On:0", "/Current/InputRate:0/Fs:0",
                                      "/Current/InputRate:0/FsRate:0", "/Current/InStatus:0/Frame:0"};
// The frame value 1 differs from that parameter's default of 2, so loading it makes a visible
// change.
const int kReported[] = {1, 1, 2, 1};

class KovarProjectBlock : public ::testing::TestWithParam<KovarBlockCase> {};

// Exports a block from one rack, imports it into a second one in the given state, then compares
// the values, the pending changes for both subscribers, and the connection state.
TEST_P(KovarProjectBlock, LoadsAsTheRacksOwnValuesOnlyWhileNotConnected)
{
    const KovarBlockCase& c = GetParam();
    Rack source = makeRack(Family::Kovar, 6, 3);
    for (size_t i = 0; i < std::size(kKovarSettings); ++i)
        ASSERT_GE(source.set(kKovarSettings[i], KVariant(kReported[i]), kDevice), 0) << kKovarSettings[i];
    MMSFUNC::MBDFMMSFieldBlock block;
    ASSERT_GE(source.memory->exportData(0, QStringLiteral("Kovar"), block), 0);
    // Attaching option data is the only change to an otherwise good block, so a refusal can only
    // come from it.
    if (c.withOptionData) {
        ASSERT_GE(ProjectBlock::attachOptionData(block, "Kovar", 6, 3, "Current"), 0);
    }

    Rack target = makeRack(Family::Kovar, 6, 3);
    ASSERT_GE(target.set(kState, KVariant(c.connectionState), kDevice), 0);
    // Taken after the state is set and before the import, so a refused block can be shown to have
    // changed nothing.
    std::vector<int> before;
    for (const char* address : kKovarSettings)
        before.push_back(target.getInt(address));
    EXPECT_EQ(target.memory->importData(block) >= 0, c.loads);
    for (size_t i = 0; i < std::size(kKovarSettings); ++i) {
        EXPECT_EQ(target.getInt(kKovarSettings[i]), c.loads ? kReported[i] : before[i]) << kKovarSettings[i];
        // Holds whether or not the block loads: its values came from a rack and must not be sent
        // back to one. The panels, in the next check, hear of them only when they were loaded.
        EXPECT_FALSE(target.dirtyFor(kKovarSettings[i], kDevice)) << kKovarSettings[i];
        EXPECT_EQ(target.dirtyFor(kKovarSettings[i], kUser), c.loads) << kKovarSettings[i];
    }
    // Importing settings must not make the rack look connected or disconnected.
    EXPECT_EQ(target.getInt(kState), c.connectionState);
    if (!c.loads)
        return;
    // The rack comes back: what it reports stands.
    ASSERT_GE(target.set("/Current/InputRate:0/FsRate:0", KVariant(0), kDevice), 0);
    EXPECT_EQ(target.getInt("/Current/InputRate:0/FsRate:0"), 0);
    EXPECT_FALSE(target.dirtyFor("/Current/InputRate:0/FsRate:0", kDevice));
}

// Not connected is the only state that accepts a block. The last case has that state too, so there
// the option data alone causes the refusal.
INSTANTIATE_TEST_SUITE_P(Kovar, KovarProjectBlock,
                         ::testing::Values(KovarBlockCase{"NotConnected", 0, false, true},
                                           KovarBlockCase{"Connecting", 1, false, false},
                                           KovarBlockCase{"Connected", 2, false, false},
                                           KovarBlockCase{"BlockWithOptionData", 0, true, false}),
                         [](const ::testing::TestParamInfo<KovarBlockCase>& testInfo) {
                             return std::string(testInfo.param.name);
                         });

// Follows one block from a slot rack through its option data into a second slot rack, then tries
// the exchange with a Tarn rack in both directions.
TEST(StromMemory, BlockTravelsBetweenSlotRacksOnly)
{
    Rack source = makeRack(Family::Strom, 5, 7);
    // Row 9 starts at 64 + 9 = 73, so 200 can only come from this write and later from the block.
    ASSERT_GE(source.set("/Backup/Patch:9/UserPatchSrc:0", KVariant(200), kUser), 0);
    MMSFUNC::MBDFMMSFieldBlock block;
    ASSERT_GE(source.memory->exportData(0, QStringLiteral("Strom"), block), 0);
    HMBDFMMSOptionData option;
    ASSERT_GE(option.importData(block.option(), static_cast<unsigned>(block.optionSize())), 0);
    KVariant value;
    EXPECT_GE(option.getValue("DataInfo/ModelType", value), 0);
    EXPECT_STREQ(value.toString(), "Strom");
    EXPECT_GE(option.getValue("DataInfo/UnitID", value), 0);
    // The unit ID in the block is the rack index plus one: index 7 is written as 8.
    EXPECT_EQ(value.toUInt32(), 8u);

    // This rack has index 0, not 7, so a block may be loaded into a different unit of the same
    // family.
    Rack target = makeRack(Family::Strom, 5);
    ASSERT_GE(target.memory->importData(block), 0);
    EXPECT_EQ(target.getInt("/Backup/Patch:9/UserPatchSrc:0"), 200);

    Rack tarn = makeRack(Family::Tarn, 1);
    EXPECT_EQ(tarn.memory->importData(block), KLIB_E_FAIL_S32);

    MMSFUNC::MBDFMMSFieldBlock tarnBlock;
    ASSERT_GE(tarn.memory->exportData(0, QStringLiteral("Tarn"), tarnBlock), 0);
    EXPECT_EQ(target.memory->importData(tarnBlock), KLIB_E_FAIL_S32);
    // Still the value from the first import, so the refused Tarn block left nothing behind.
    EXPECT_EQ(target.getInt("/Backup/Patch:9/UserPatchSrc:0"), 200);
}

// A slot-rack file may only load the user patch: a block naming the connection state or the
// network settings is refused and changes nothing, nor is anything sent to the rack.
class StromForeignRoots : public ::testing::TestWithParam<const char*> {};

// The block is well-formed, from the right family and model, and its option data names the root it
// really holds. What remains as the reason to refuse it is the root itself.
TEST_P(StromForeignRoots, BlockNamingAnotherRootIsRefused)
{
    const char* root = GetParam();
    const std::string address =
        std::string(root) == "DevState" ? "/DevState/devstate:0/ConnectReq:0" : "/Current/Dev:0/NextIPAddress:0";
    Rack source = makeRack(Family::Strom, 5);
    // Written in the device's context, since a user's write to Current depends on the connection
    // state.
    ASSERT_GE(source.set(address.c_str(), KVariant(1), kDevice), 0);
    MMSFUNC::MBDFMMSFieldBlock block;
    // Built directly from the chosen root, because the test needs a block of a root other than the
    // user patch.
    ASSERT_GE(static_cast<s32>(block.initialize("Strom", source.archive->getMMS(QString::fromLatin1(root)), root)), 0);
    ASSERT_GE(ProjectBlock::attachOptionData(block, "Strom", 5, 0, root), 0);

    Rack target = makeRack(Family::Strom, 5);
    EXPECT_EQ(target.memory->importData(block), KLIB_E_FAIL_S32);
    // The source holds 1 here, so 0 shows that the refused block was not applied.
    EXPECT_EQ(target.getInt(address.c_str()), 0);
    EXPECT_FALSE(target.dirtyFor(address.c_str(), kDevice));
    EXPECT_FALSE(target.dirtyFor(address.c_str(), kUser));
}

INSTANTIATE_TEST_SUITE_P(Strom, StromForeignRoots, ::testing::Values("DevState", "Current"),
                         [](const ::testing::TestParamInfo<const char*>& testInfo) {
                             return std::string(testInfo.param);
                         });

// The image of another root under the option name "Backup" lands in "Backup" or nowhere: names
// of the image that "Backup" does not have are skipped, so the connection state stays.
TEST(ProjectBlocks, ImageOfAnotherRootUnderTheBackupNameReachesOnlyBackup)
{
    // Tarn and Strom both load Backup blocks, so both are tested with the same mismatch of image
    // and name.
    for (const Family family : {Family::Tarn, Family::Strom}) {
        const bool tarn = family == Family::Tarn;
        const char* word = tarn ? "Tarn" : "Strom";
        Rack source = makeRack(family, tarn ? 1 : 5);
        ASSERT_GE(source.set("/DevState/devstate:0/ConnectReq:0", KVariant(1), kUser), 0);
        MMSFUNC::MBDFMMSFieldBlock block;
        ASSERT_GE(
            static_cast<s32>(block.initialize(word, source.archive->getMMS(QStringLiteral("DevState")), "DevState")),
            0);
        // The image holds DevState while the option data says Backup, so the check on the root
        // name lets the block through and the import itself has to keep to Backup.
        ASSERT_GE(ProjectBlock::attachOptionData(block, word, tarn ? 1 : 5, 0, "Backup"), 0);

        Rack target = makeRack(family, tarn ? 1 : 5);
        // The import counts as a success although no name in the image matched; the checks after
        // it show that the connection request was neither set nor marked for sending.
        EXPECT_GE(target.memory->importData(block), 0);
        EXPECT_EQ(target.getInt("/DevState/devstate:0/ConnectReq:0"), 0) << word;
        EXPECT_FALSE(target.dirtyFor("/DevState/devstate:0/ConnectReq:0", kDevice)) << word;
    }
}

// With true as the second argument both constructors report success but add nothing, so a caller
// cannot take the result 0 as proof that the roots exist. makeRack() passes false, which does
// build them.
TEST(StromKovarFiles, FromFilesBuildsNothing)
{
    MMSArchiver archive;
    EXPECT_EQ(MemConstructor_Strom().constructMMS(archive, true), 0);
    EXPECT_EQ(MemConstructor_Kovar().constructMMS(archive, true), 0);
    for (const char* root : {"Backup", "Current", "Event", "DevInfo", "DevState"})
        EXPECT_EQ(archive.getMMS(QString::fromLatin1(root)), nullptr) << root;
}

} // namespace
