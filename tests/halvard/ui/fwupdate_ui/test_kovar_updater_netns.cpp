// The Kovar rack updater between a stand-in dialog and simulated Kovar racks in a second network
// namespace (link-local IPv6 only): the row's version from the member of its exact name, the
// update of that row's members alone, their fetches from the working copies, the progress as it
// rises and exactly one outcome per started row. Also the version comparison's table.
#include "KovarPackages.h"
#include "QtTestLoop.h"
#include "SimulatedRack.h"
#include "TempDir.h"
#include "WorkgroupNetwork.h"

#include "AppLog/hlvdLogger.h"
#include "KLIB/klib_status.h"
#include "fwupdate/kovar/FirmwareUpdateManager_Kovar.h"
#include "ui/fwupdate_ui/ModelFirmUpdaterFactory.h"
#include "ui/fwupdate_ui/ModelFirmUpdater_Kovar.h"
#include "workgroup/WMSession.h"
#include "workgroup/WorkgroupManagerDoc.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace {

using wgtest::SimulatedRack;

// Checks the Kovar updater from its version comparison up to whole updates against simulated
// racks, with a dialog stub that records each report in order. In the rack tests SetUp prepares
// folders, log and package, analysed() makes the updater and waits until the row is ready, and
// startUpdate() may follow only then. Reports arrive while the Qt loop spins, so tests wait in
// outcome() and then spin on for a moment, which lets a surplus second report show up in the
// counts. The row names in the stub are shared state: the updater matches them against the
// members' nicknames, and a test can change them between analysis and start.
struct VersionCase {
    const char* rack;
    const char* package;
    int expected;
    friend void PrintTo(const VersionCase& item, std::ostream* out)
    {
        *out << '"' << item.rack << "\" against \"" << item.package << '"';
    }
};

class KovarVersions : public testing::TestWithParam<VersionCase> {};

TEST_P(KovarVersions, CompareMajorThenMinor)
{
    EXPECT_EQ(ModelFirmUpdater_Kovar::fileIsNewer(GetParam().rack, GetParam().package), GetParam().expected);
}

// The result is 1 for a newer package, 0 for the same version and -1 otherwise. The last two
// digits of the rack's text are the minor number: "V1005a" is 10 and 5, so "10.6" is newer because
// 6 > 5. The major number decides first, so "0.99" is older than "V105a" although 99 > 5. Texts
// that do not parse (empty, too few digits, a package without a dot) also give -1, so -1 does not
// prove an older package.
INSTANTIATE_TEST_SUITE_P(Table, KovarVersions,
                         testing::Values(VersionCase{"V105a", "1.05", 0}, VersionCase{"V105a", "1.10", 1},
                                         VersionCase{"V105a", "0.99", -1}, VersionCase{"V1005a", "10.6", 1},
                                         VersionCase{"", "1.10", -1}, VersionCase{"V1a", "1.10", -1},
                                         VersionCase{"V105a", "105", -1}));

TEST(KovarUpdaterFactory, ModelTypeSixIsTheKovarUpdater)
{
    // A null result from the factory fails here too, since dynamic_cast of a null pointer is null.
    std::unique_ptr<IModelFirmUpdater> updater(ModelFirmUpdaterFactory::createObject(6));
    EXPECT_NE(dynamic_cast<ModelFirmUpdater_Kovar*>(updater.get()), nullptr);
}

// The dialog's half: rows under analysis by device name, and the reports in order.
class StandInDialog : public IModelUICallback {
public:
    // Keeps duplicates and order, so a report sent twice is visible to count() and to comparisons
    // of the whole list.
    s32 modelUICallbackFunc(MODEL_UI_CALLBACK_TYPE kind, u8 row) override
    {
        reports.emplace_back(kind, row);
        return 0;
    }
    // At most size - 1 bytes, never half a character.
    s32 getDeviceName(u8 row, char* name, u32 size) override
    {
        // A row that was never named is added here with an empty name.
        const std::string& whole = rows[row];
        // The caller must pass a size of at least 1, as the terminating zero takes one byte.
        size_t length = std::min<size_t>(whole.size(), size - 1);
        // Steps back while the first byte left out is a UTF-8 continuation byte (10xxxxxx). With
        // 32 two-byte characters and size 64, length starts at 63, byte 63 is a continuation, so
        // it drops to 62, where a lead byte stops the loop: 31 whole characters are copied. A name
        // that fits has length equal to whole.size() and skips the loop.
        while (length > 0 && length < whole.size() && (static_cast<unsigned char>(whole[length]) & 0xC0) == 0x80)
            --length;
        std::memcpy(name, whole.data(), length);
        name[length] = '\0';
        return 0;
    }
    // Compares whole names, and writes row only on a match. If two rows share a name the lower
    // number wins, because the map is walked in key order.
    bool isModelAnalyzing(const char* name, u8& row) override
    {
        for (const auto& entry : rows) {
            if (entry.second == name) {
                row = entry.first;
                return true;
            }
        }
        return false;
    }
    int count(u32 kind, u8 row) const
    {
        return static_cast<int>(std::count(reports.begin(), reports.end(), std::make_pair(kind, row)));
    }
    // Counts both kinds of ending together, so a value of 1 rules out a finish followed by an
    // error as well as either one twice.
    int outcomes(u8 row) const { return count(MODEL_UI_CALLBACK_FINISH, row) + count(MODEL_UI_CALLBACK_ERROR, row); }

    // Must hold the row's name before the updater starts on that row.
    std::map<u8, std::string> rows;
    std::vector<std::pair<u32, u8>> reports;
};

class KovarUpdaterPackages : public testing::TestWithParam<kovartest::RefusedPackage> {};

TEST_P(KovarUpdaterPackages, ARefusedPackageFailsInitializeWithOneErrorForRowZero)
{
    qttest::ensureApplication();
    testsupport::TempDir temp;
    testsupport::runProcess({"mkdir", "-p", temp.file("tmp")});
    kovartest::TemporaryFolderSetting setting(temp.file("tmp"));
    const std::string package = GetParam().make(temp);
    StandInDialog dialog;
    // Declared after the dialog and the folder setting, so it is destroyed before both, and the
    // dialog pointer it was given stays valid for its whole life.
    ModelFirmUpdater_Kovar updater;
    EXPECT_LT(updater.initialize(&dialog, "10.88.0.1", QString::fromStdString(package), 6, "1.10"), 0);
    // Gives a queued or repeated report time to arrive before the list is compared as a whole.
    qttest::spinFor(300);
    EXPECT_EQ(dialog.reports, (std::vector<std::pair<u32, u8>>{{MODEL_UI_CALLBACK_ERROR, 0}}));
    // With -mindepth 1 the folder itself is not listed, so empty output means the failed
    // initialize left no working files behind.
    EXPECT_EQ(testsupport::runProcess({"find", temp.file("tmp"), "-mindepth", "1"}).out, "");
}

INSTANTIATE_TEST_SUITE_P(Packages, KovarUpdaterPackages, testing::ValuesIn(kovartest::refusedPackages()),
                         [](const testing::TestParamInfo<kovartest::RefusedPackage>& item) { return item.param.name; });

// The progress the manager reports, read when it reports it.
class ProgressRecordingUpdater : public ModelFirmUpdater_Kovar {
public:
    // Reads the value before the base class handles the report, so each entry is the progress at
    // the moment of that report. The -1 stays in the list if the read sets nothing, which makes a
    // failed read show up in the comparison.
    s32 appCallback_devID(MFU_KOVAR_APPCALLBACK_TYPE kind, u8 row) override
    {
        if (kind == MFU_KOVAR_CALLBACK_PROGRESS) {
            int percent = -1;
            static_cast<void>(getProgressValue(percent));
            progress.push_back(percent);
        }
        return ModelFirmUpdater_Kovar::appCallback_devID(kind, row);
    }
    std::vector<int> progress;
};

// Differs from 0, the row that a refused package is reported for, so a report that lost its row
// number is not counted as this row's.
constexpr u8 kRow = 3;
// A prefix of "KV-Stage2", the name of the other rack in some tests, so matching by prefix instead
// of by the whole name would be noticed.
constexpr char kStage[] = "KV-Stage";

class KovarUpdater : public wgtest::WorkgroupNetwork {
protected:
    void SetUp() override
    {
        wgtest::WorkgroupNetwork::SetUp();
        // A skip in the base SetUp only returns from that method, so this one has to stop by
        // itself.
        if (IsSkipped())
            return;
        testsupport::runProcess({"mkdir", "-p", m_temp.file("tmp"), m_temp.file("d1"), m_temp.file("d2")});
        // Has to be in place before an updater is made, as the working copies go below this
        // folder.
        m_tmp = std::make_unique<kovartest::TemporaryFolderSetting>(m_temp.file("tmp"));
        ASSERT_EQ(KLIB_OK, static_cast<u32>(hlvdLogger_setPath(m_temp.file("app.log").c_str())));
        m_package = kovartest::makePackage(m_temp, "pkg");
    }
    void TearDown() override
    {
        // The updater goes first, while the dialog, the racks and the temporary folder setting
        // still exist.
        m_updater.reset();
        m_tmp.reset();
        // The interval is static and would otherwise carry a shortened value into the tests that
        // follow.
        WMSession::setStatusPollInterval(2000);
    }

    // Makes the rack without starting it; the test calls start(). The racks are held by pointer,
    // so a reference returned here stays valid when a second rack makes the vector grow.
    SimulatedRack& rack(const char* interfaceName, const char* mac, int port, std::vector<std::string> extra)
    {
        m_racks.push_back(std::make_unique<SimulatedRack>(m_member, interfaceName, mac, port, std::move(extra)));
        return *m_racks.back();
    }
    std::vector<std::string> member(const char* nickname, const char* version, const char* download,
                                    std::vector<std::string> extra = {})
    {
        std::vector<std::string> argv{"--nickname", nickname,         "--version",
                                      version,      "--download-dir", m_temp.file(download)};
        argv.insert(argv.end(), extra.begin(), extra.end());
        return argv;
    }
    // The updater made, the package loaded, the row analysed until its rack waits for the start.
    bool analysed(const char* rowName)
    {
        m_updater = std::make_unique<ProgressRecordingUpdater>();
        if (m_updater->initialize(&m_dialog, "10.88.0.1", QString::fromStdString(m_package), 6, "1.10") != 0)
            return false;
        m_dialog.rows[kRow] = rowName;
        static_cast<void>(m_updater->startSetupModule_model(kRow, ""));
        return qttest::spinUntil([&] { return m_dialog.count(MODEL_UI_CALLBACK_WAITING_START, kRow) > 0; }, 10000);
    }
    // One rack of the row's name with the switches, analysed and its update started; null when
    // any of that failed.
    SimulatedRack* updating(const std::vector<std::string>& switches)
    {
        SimulatedRack& stage =
            rack(wgtest::kMemberPort, "02:48:57:00:00:01", 50123, member(kStage, "1.05", "d1", switches));
        if (!stage.start() || !analysed(kStage) || m_updater->startUpdate(kRow) != 0)
            return nullptr;
        return &stage;
    }
    // True for a finish as well as for an error, so callers must still check which of the two
    // came.
    bool outcome(int timeoutMs = 30000)
    {
        return qttest::spinUntil([&] { return m_dialog.outcomes(kRow) > 0; }, timeoutMs);
    }
    // The members taken into the running update, which tests expect to be empty again after an
    // error. Passing true instead gives the members heard on the network, whether chosen or not.
    std::vector<WorkgroupMember> registered() { return m_updater->manager()->workgroup()->memberList(false); }
    // The name is appended as it is, so this relies on workDir() ending with a slash.
    std::string work(const std::string& name) { return m_updater->manager()->workDir().toStdString() + name; }
    // cmp exits with 0 only for identical content, so a missing file counts as different.
    bool sameFile(const std::string& a, const std::string& b)
    {
        return testsupport::runProcess({"cmp", a, b}).exitCode == 0;
    }

    // Declared before the other members, so the folder is removed only after the updater and the
    // racks that write into it are gone.
    testsupport::TempDir m_temp;
    std::unique_ptr<kovartest::TemporaryFolderSetting> m_tmp;
    std::string m_package;
    std::vector<std::unique_ptr<SimulatedRack>> m_racks;
    StandInDialog m_dialog;
    std::unique_ptr<ProgressRecordingUpdater> m_updater;
};

TEST_F(KovarUpdater, TheRowOfItsExactNameIsUpdatedAndFinishesOnce)
{
    // The statuses go back from 60 to 40 on purpose, to show that a falling value is not passed
    // on.
    SimulatedRack& stage = rack(
        wgtest::kMemberPort, "02:48:57:00:00:01", 50123,
        member(kStage, "1.05", "d1", {"--fetch", "kovar.bin", "--fetch", "fw/dsp.bin", "--statuses", "20,60,40,100"}));
    // Its version 2.00 differs from the first rack's, so taking the wrong member would change the
    // version text and the comparison with 1.10.
    SimulatedRack& stage2 = rack("hvwg3", "02:48:57:00:00:03", 50124, member("KV-Stage2", "2.00", "d2"));
    ASSERT_TRUE(stage.start());
    ASSERT_TRUE(stage2.start());
    ASSERT_TRUE(analysed(kStage));
    EXPECT_EQ(m_updater->getModelVersion(kRow), QStringLiteral("V105a"));
    EXPECT_EQ(m_updater->getFileIsNewer(kRow), 1);
    // The other rack is heard too, so the exact name, not the first found, decided.
    ASSERT_TRUE(qttest::spinUntil(
        [&] { return m_updater->manager()->workgroup()->memberData(stage2.deviceId, true).valid != 0; }, 5000));
    EXPECT_EQ(m_updater->getModelVersion(kRow), QStringLiteral("V105a"));
    EXPECT_EQ(m_updater->onFinishedAnalyzing(), 0);

    ASSERT_EQ(m_updater->startUpdate(kRow), 0);
    // Copied right after the start, before the end of the update can change the list.
    const std::vector<WorkgroupMember> chosen = registered();
    ASSERT_EQ(chosen.size(), 1u);
    EXPECT_EQ(chosen[0].deviceId, stage.deviceId);
    ASSERT_TRUE(outcome());
    qttest::spinFor(500);
    EXPECT_EQ(m_dialog.count(MODEL_UI_CALLBACK_FINISH, kRow), 1);
    EXPECT_EQ(m_dialog.count(MODEL_UI_CALLBACK_ERROR, kRow), 0);
    // The 0 comes from the start of the update, before any status; the 40 after 60 is swallowed,
    // which leaves four reports.
    EXPECT_EQ(m_updater->progress, (std::vector<int>{0, 20, 60, 100}));
    EXPECT_EQ(m_dialog.count(MODEL_UI_CALLBACK_PROGRESS, kRow), 4);
    const std::vector<QJsonObject> heardBySecond = stage2.records();
    EXPECT_TRUE(std::none_of(heardBySecond.begin(), heardBySecond.end(), SimulatedRack::frame("in", 1, 0)));

    // What the rack fetched is what the folder holds: the list with the reboot off.
    EXPECT_TRUE(sameFile(m_temp.file("d1/updater_contents.xml"), work("updater_contents.xml")));
    EXPECT_NE(testsupport::fileContent(m_temp.file("d1/updater_contents.xml")).find("REBOOT_AFTER_UPDATE VALUE=\"0\""),
              std::string::npos);
    EXPECT_TRUE(sameFile(m_temp.file("d1/kovar.bin"), work("kovar.bin")));
    // The rack stores a fetched file under its last path part, so fw/dsp.bin arrives as
    // d1/dsp.bin.
    EXPECT_TRUE(sameFile(m_temp.file("d1/dsp.bin"), work("fw/dsp.bin")));
    const std::string log = testsupport::fileContent(m_temp.file("app.log"));
    EXPECT_NE(log.find("Kovar MFU_CALLBACK_WAITING_START : index 3\n"), std::string::npos);
    EXPECT_NE(log.find("mp_AppCallbackIF_Kovar->appCallback_devID [[ WAITING_START ]]---> \n"), std::string::npos);
    EXPECT_NE(log.find("Kovar MFU_CALLBACK_PROGRESS : index 3\n"), std::string::npos);
    EXPECT_NE(log.find("Kovar MFU_CALLBACK_FINISH : index 3\n"), std::string::npos);
}

TEST_F(KovarUpdater, ReplyEightFromTheOnlyMemberIsOneError)
{
    SimulatedRack& stage =
        rack(wgtest::kMemberPort, "02:48:57:00:00:01", 50123, member(kStage, "1.05", "d1", {"--reply", "8"}));
    ASSERT_TRUE(stage.start());
    ASSERT_TRUE(analysed(kStage));
    ASSERT_EQ(m_updater->startUpdate(kRow), 0);
    ASSERT_TRUE(outcome());
    // The rack did send its answer, so the error comes from that reply and not from a wait that
    // ran out.
    EXPECT_FALSE(stage.waitFor(SimulatedRack::frame("out", 3, 3), 1000).isEmpty());
    qttest::spinFor(500);
    EXPECT_EQ(m_dialog.count(MODEL_UI_CALLBACK_ERROR, kRow), 1);
    EXPECT_EQ(m_dialog.count(MODEL_UI_CALLBACK_FINISH, kRow), 0);
    EXPECT_TRUE(registered().empty());
}

TEST_F(KovarUpdater, TwoMembersOfOneNameGiveOneReportAfterBothReplied)
{
    SimulatedRack& first = rack(wgtest::kMemberPort, "02:48:57:00:00:01", 50123, member(kStage, "1.05", "d1"));
    SimulatedRack& second = rack("hvwg3", "02:48:57:00:00:03", 50124, member(kStage, "1.05", "d2"));
    ASSERT_TRUE(first.start());
    ASSERT_TRUE(second.start());
    ASSERT_TRUE(analysed(kStage));
    // Both racks must have been heard before the start, since a member that is still unknown could
    // not be registered and the row would finish with one.
    ASSERT_TRUE(
        qttest::spinUntil([&] { return m_updater->manager()->workgroup()->memberList(true).size() == 2; }, 5000));
    ASSERT_EQ(m_updater->startUpdate(kRow), 0);
    EXPECT_EQ(registered().size(), 2u);
    ASSERT_TRUE(outcome());
    EXPECT_FALSE(first.waitFor(SimulatedRack::frame("out", 3, 3), 1000).isEmpty());
    EXPECT_FALSE(second.waitFor(SimulatedRack::frame("out", 3, 3), 1000).isEmpty());
    qttest::spinFor(500);
    EXPECT_EQ(m_dialog.outcomes(kRow), 1);
    EXPECT_EQ(m_dialog.count(MODEL_UI_CALLBACK_FINISH, kRow), 1);
    EXPECT_TRUE(sameFile(m_temp.file("d1/updater_contents.xml"), work("updater_contents.xml")));
    EXPECT_TRUE(sameFile(m_temp.file("d2/updater_contents.xml"), work("updater_contents.xml")));
}

TEST_F(KovarUpdater, AMemberThatNeverJoinsIsOneErrorAfterTenSeconds)
{
    // The rack is heard and analysed as usual, and fails only at the join.
    SimulatedRack& stage =
        rack(wgtest::kMemberPort, "02:48:57:00:00:01", 50123, member(kStage, "1.05", "d1", {"--never-join"}));
    ASSERT_TRUE(stage.start());
    ASSERT_TRUE(analysed(kStage));
    ASSERT_EQ(m_updater->startUpdate(kRow), 0);
    ASSERT_FALSE(stage.received(1, 15).isEmpty());
    // The limit leaves room above the ten seconds after which the updater gives up.
    ASSERT_TRUE(outcome(20000));
    qttest::spinFor(500);
    EXPECT_EQ(m_dialog.count(MODEL_UI_CALLBACK_ERROR, kRow), 1);
    EXPECT_EQ(m_dialog.count(MODEL_UI_CALLBACK_FINISH, kRow), 0);
    // A short wait is enough, because the row has already ended and nothing more is due to be sent
    // to the member.
    EXPECT_TRUE(stage.waitFor(SimulatedRack::frame("in", 3, 0), 100).isEmpty());
}

TEST_F(KovarUpdater, ANicknameOfMoreThanSixtyThreeBytesIsMatchedWhole)
{
    // 32 characters of two bytes each: the heartbeat's longest nickname, 64 bytes of UTF-8.
    std::string longName;
    for (int i = 0; i < 32; ++i)
        longName += "\xC3\x89";
    SimulatedRack& stage =
        rack(wgtest::kMemberPort, "02:48:57:00:00:01", 50123, member(longName.c_str(), "1.05", "d1"));
    ASSERT_TRUE(stage.start());
    // The dialog cuts names to the size it is asked with, so the updater has to ask for at least
    // 65 bytes here; a shortened name would match no member.
    ASSERT_TRUE(analysed(longName.c_str()));
    EXPECT_EQ(m_updater->getModelVersion(kRow), QStringLiteral("V105a"));
    ASSERT_EQ(m_updater->startUpdate(kRow), 0);
    ASSERT_EQ(registered().size(), 1u);
    EXPECT_EQ(registered()[0].deviceId, stage.deviceId);
    ASSERT_TRUE(outcome());
    EXPECT_EQ(m_dialog.count(MODEL_UI_CALLBACK_FINISH, kRow), 1);
}

TEST_F(KovarUpdater, NoMemberOfTheNameIsOneErrorAndNothingRegistered)
{
    SimulatedRack& stage = rack(wgtest::kMemberPort, "02:48:57:00:00:01", 50123, member("KV-Stage2", "1.05", "d1"));
    ASSERT_TRUE(stage.start());
    ASSERT_TRUE(analysed("KV-Stage2"));
    // The analysis succeeded under the other name. Renaming the row now leaves no member with
    // exactly this name, although the one on the network begins with it.
    m_dialog.rows[kRow] = kStage;
    // The failure is both returned and reported, and the count below checks that this adds up to a
    // single error.
    EXPECT_LT(m_updater->startUpdate(kRow), 0);
    qttest::spinFor(500);
    EXPECT_EQ(m_dialog.count(MODEL_UI_CALLBACK_ERROR, kRow), 1);
    EXPECT_TRUE(registered().empty());
}

// A rack counting past 100: the progress the dialog hears stops at 100.
TEST_F(KovarUpdater, AStatusAboveOneHundredCountsAsOneHundred)
{
    ASSERT_NE(updating({"--statuses", "30,250"}), nullptr);
    ASSERT_TRUE(outcome());
    EXPECT_EQ(m_dialog.count(MODEL_UI_CALLBACK_FINISH, kRow), 1);
    EXPECT_EQ(m_updater->progress, (std::vector<int>{0, 30, 100}));
}

struct StoppedRack {
    // Becomes the last part of the test's name, so it must be unique and made of letters, digits
    // or underscores.
    const char* name;
    std::vector<std::string> switches;
};

// Lets googletest print the case's name in a failure message instead of the raw bytes of the
// struct.
void PrintTo(const StoppedRack& row, std::ostream* out)
{
    *out << row.name;
}

// Uses WithParamInterface because the fixture already derives from testing::Test; TestWithParam
// would bring in that base a second time.
class KovarRackStops : public KovarUpdater, public testing::WithParamInterface<StoppedRack> {};

// After a 30 % status the rack stops on its session while its heartbeats go on: it falls silent,
// closes the session, or closes it and comes back without a workgroup. The row ends with one
// error, the member is let go and its session closed.
TEST_P(KovarRackStops, TheRowEndsWithOneError)
{
    // The cancels and the give-up in about 3 s rather than 22 (and slow enough that a rack that
    // kept hearing cancels would not fill the pipe the test reads its records from).
    WMSession::setStatusPollInterval(300);
    std::vector<std::string> switches{"--statuses", "30"};
    // The switches of the case follow the common status, so every case reaches 30 % before its
    // rack stops.
    switches.insert(switches.end(), GetParam().switches.begin(), GetParam().switches.end());
    SimulatedRack* stage = updating(switches);
    ASSERT_NE(stage, nullptr);
    // A bound only a hang reaches: the row ends within seconds.
    ASSERT_TRUE(outcome(60000)) << "the row never ended";
    qttest::spinFor(500);
    EXPECT_EQ(m_dialog.count(MODEL_UI_CALLBACK_ERROR, kRow), 1);
    EXPECT_EQ(m_dialog.count(MODEL_UI_CALLBACK_FINISH, kRow), 0);
    // The error adds no progress entry: the list ends at the last status the rack sent.
    EXPECT_EQ(m_updater->progress, (std::vector<int>{0, 30}));
    EXPECT_TRUE(registered().empty());
    EXPECT_FALSE(
        stage->waitFor([](const QJsonObject& record) { return record.value("event").toString() == "closed"; }, 10000)
            .isEmpty())
        << "the member's session is closed";
}

INSTANTIATE_TEST_SUITE_P(Rack, KovarRackStops,
                         testing::Values(StoppedRack{"SilentOnItsSession", {"--no-reply"}},
                                         StoppedRack{"ClosesItsSession", {"--drop-session"}},
                                         StoppedRack{"ClosesItsSessionAndForgetsItsWorkgroup",
                                                     {"--drop-session", "--glitch"}}),
                         [](const testing::TestParamInfo<StoppedRack>& item) { return std::string(item.param.name); });

} // namespace
