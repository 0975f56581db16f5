// Project files (".hlvd") written and read by the document: what a save holds as an independent
// reader (hlvd_file.py) sees it, and what a load restores, refuses or passes over.
#include "DocumentRig.h"
#include "ProjectFileRig.h"

#include "DeviceTestLoop.h"
#include "FifoUnblocker.h"
#include "TempDir.h"
#include "TestProcess.h"

#include <QDir>
#include <QJsonArray>
#include <functional>
#include <iterator>
#include <gtest/gtest.h>
#include <optional>
#include <ostream>
#include <random>
#include <sstream>

using namespace apptest;

namespace {

typedef std::vector<std::pair<quint32, int>> Mounts;

const QString kTarnGain = QStringLiteral("/Backup/InCh:3/HAGain:0");
const QString kStromPatch = QStringLiteral("/Backup/Patch:5/UserPatchSrc:0");
const QString kKovarConverter = QStringLiteral("/Current/SRC:0/On:0");

constexpr int kTarnA = 1;
constexpr int kStromA = 5;
constexpr int kKovarA = 6;
constexpr int kIlmarA = 7;
// The UUID's bytes in the file: after the top block's 36-byte header, the 16-byte product name
// and the 4 version bytes.
constexpr long kUuidStart = 36 + 16 + 4;
constexpr long kUuidSize = 16;
// More than a load of a small file can take; a runaway expansion takes hundreds of MiB.
constexpr long kFlatMemoryKib = 64 * 1024;

int modelIn(u32 slot)
{
    switch (slot) {
    case 0:
        return kTarnA;
    case 4:
        return kStromA;
    case 6:
        return kKovarA;
    default:
        return 0;
    }
}

class ProjectFiles : public testing::Test {
protected:
    void SetUp() override
    {
        prepareProgram();
        document = makeDocument();
    }

    void TearDown() override
    {
        document.reset();
        devtest::drainEvents();
    }

    // Tarn-A in slot index 0 with a changed gain, Strom-A in slot 4 with a changed patch and
    // Kovar-A in slot 6 with its converter switched on (as the rack would report it).
    void mountThreeRacks()
    {
        for (u32 slot : {0u, 4u, 6u})
            ASSERT_EQ(document->mount(slot, modelIn(slot)), 0);
        ASSERT_GE(document->setParam(0, kTarnGain, KVariant(20), 1), 0);
        ASSERT_GE(document->setParam(4, kStromPatch, KVariant(17), 1), 0);
        ASSERT_GE(document->setParam(6, kKovarConverter, KVariant(1), 2), 0);
    }

    std::string save(const std::string& name)
    {
        const std::string path = dir.file(name);
        QString error;
        EXPECT_GE(document->saveData(QString::fromStdString(path), error), 0) << error.toStdString();
        EXPECT_TRUE(error.isEmpty());
        return path;
    }

    void makeFreshDocument()
    {
        document.reset();
        devtest::drainEvents();
        document = makeDocument();
    }

    testsupport::TempDir dir;
    std::unique_ptr<Hlvd::HlvdObject> document;
};

TEST_F(ProjectFiles, RoundTripRestoresTheMountsAndTheTarnAndStromValues)
{
    mountThreeRacks();
    const std::string path = save("three.hlvd");
    makeFreshDocument();
    DocumentSignals spy(*document);

    QString error = QStringLiteral("untouched");
    ASSERT_EQ(document->loadData(QString::fromStdString(path), error), 0);
    EXPECT_EQ(error, "untouched");
    for (u32 slot = 0; slot < 24; ++slot)
        EXPECT_EQ(document->getMountModelType(slot), modelIn(slot)) << slot;
    EXPECT_EQ(readInt(*document, 0, kTarnGain), 20);
    EXPECT_EQ(readInt(*document, 4, kStromPatch), 17);
    // The Kovar block names no slot; its place among the Kovar blocks does.
    EXPECT_EQ(readInt(*document, 6, kKovarConverter), 1);
    EXPECT_EQ(readInt(*document, 0, kSlotState), 1);

    Mounts expected;
    for (u32 slot = 0; slot < 24; ++slot)
        expected.emplace_back(slot, 0);
    for (u32 slot : {0u, 4u, 6u})
        expected.emplace_back(slot, modelIn(slot));
    EXPECT_EQ(spy.takeMounts(), expected);
}

TEST_F(ProjectFiles, IndependentReaderSeesTheBlockTables)
{
    mountThreeRacks();
    const std::string path = save("three.hlvd");
    std::string why;
    const QJsonObject file = readProject(path, &why);
    ASSERT_FALSE(file.isEmpty()) << why;

    EXPECT_EQ(file["file_type"].toString(), "Project");
    EXPECT_EQ(file["product"].toString(), "Halvard");
    EXPECT_EQ(file["version"].toString(), "d6030000");
    const QString uuid = file["uuid"].toString();
    ASSERT_EQ(uuid.size(), 32);
    EXPECT_EQ(uuid[12], QLatin1Char('4')) << "a random (version 4) UUID in RFC 4122 byte order";

    QStringList order;
    for (const QJsonValue& block : file["blocks"].toArray())
        order << block["tag"].toString() + " " + block["subtag"].toString();
    EXPECT_EQ(order, (QStringList{"#MMS FIELD ProjSetup", "#MMS FIELD Tarn", "#MMS FIELD Strom", "#MMS FIELD Kovar",
                                  "#END "}));
    EXPECT_EQ(file["blocks"].toArray()[0].toObject()["option"].toInt(), 0);

    const QJsonArray table = file["slots"].toArray();
    ASSERT_EQ(table.size(), 24);
    for (int slot = 0; slot < 24; ++slot) {
        EXPECT_EQ(table[slot].toArray()[0].toInt(), modelIn(static_cast<u32>(slot))) << slot;
        EXPECT_EQ(table[slot].toArray()[1].toInt(), slot + 1) << slot;
    }

    const QJsonArray racks = file["racks"].toArray();
    ASSERT_EQ(racks.size(), 3);
    const QJsonObject tarn = racks[0].toObject()["info"].toObject();
    EXPECT_EQ(tarn["Version"].toInt(), 256);
    EXPECT_EQ(tarn["UnitID"].toInt(), 1);
    EXPECT_EQ(tarn["ModelName"].toString(), "Tarn-A");
    EXPECT_EQ(tarn["ModelType"].toString(), "Tarn");
    EXPECT_EQ(tarn["MMSField"].toString(), "Backup");
    const QJsonObject strom = racks[1].toObject()["info"].toObject();
    EXPECT_EQ(strom["UnitID"].toInt(), 5);
    EXPECT_EQ(strom["ModelName"].toString(), "Strom-A");
    EXPECT_EQ(strom["ModelType"].toString(), "Strom");
    EXPECT_EQ(strom["MMSField"].toString(), "Backup");
    EXPECT_TRUE(racks[2].toObject()["info"].isNull());
}

// Two saves are the same bytes but for the new UUID of each save.
testing::AssertionResult differOnlyInTheUuid(const std::string& first, const std::string& second)
{
    const testsupport::ProcessResult compared = testsupport::runProcess({"cmp", "-l", first, second});
    if (compared.exitCode != 1)
        return testing::AssertionFailure() << "cmp exited with " << compared.exitCode << ": " << compared.err;
    std::istringstream lines(compared.out);
    long offset = 0;
    std::string firstByte, secondByte;
    int differences = 0;
    while (lines >> offset >> firstByte >> secondByte) {
        ++differences;
        // cmp counts from 1.
        if (offset - 1 < kUuidStart || offset - 1 >= kUuidStart + kUuidSize)
            return testing::AssertionFailure() << "byte " << offset - 1 << " differs outside the UUID";
    }
    if (differences == 0)
        return testing::AssertionFailure() << "the UUID is the same";
    return testing::AssertionSuccess();
}

TEST_F(ProjectFiles, TwoSavesOfOneDocumentDifferOnlyInTheUuid)
{
    mountThreeRacks();
    const std::string first = save("first.hlvd");
    const std::string second = save("second.hlvd");
    EXPECT_TRUE(differOnlyInTheUuid(first, second));
}

// Two MADI racks' settings as they reported them (converter on, 48 kHz, 4Fs, 96k frames in one,
// the defaults but the converter in the other), saved, opened with the racks away and saved
// again: the same bytes. Their blocks name no slot, so a swap of the two would show.
TEST_F(ProjectFiles, KovarSettingsSurviveOpeningWithTheRacksAway)
{
    const QString settings[] = {kKovarConverter, QStringLiteral("/Current/InputRate:0/Fs:0"),
                                QStringLiteral("/Current/InputRate:0/FsRate:0"),
                                QStringLiteral("/Current/InStatus:0/Frame:0")};
    const int reported[] = {1, 1, 2, 1};
    mountThreeRacks();
    ASSERT_EQ(document->mount(10, kKovarA), 0);
    for (size_t i = 0; i < std::size(settings); ++i)
        ASSERT_GE(document->setParam(10, settings[i], KVariant(reported[i]), 2), 0) << settings[i].toStdString();
    std::vector<int> inSlot6;
    for (const QString& address : settings)
        inSlot6.push_back(readInt(*document, 6, address));
    const std::string first = save("first.hlvd");

    makeFreshDocument();
    QString error;
    ASSERT_EQ(document->loadData(QString::fromStdString(first), error), 0) << error.toStdString();
    for (size_t i = 0; i < std::size(settings); ++i) {
        EXPECT_EQ(readInt(*document, 10, settings[i]), reported[i]) << settings[i].toStdString();
        EXPECT_EQ(readInt(*document, 6, settings[i]), inSlot6[i]) << settings[i].toStdString();
    }
    const std::string second = save("second.hlvd");
    EXPECT_TRUE(differOnlyInTheUuid(first, second));
}

TEST_F(ProjectFiles, EmptyDocumentSavesTheSlotTableAlone)
{
    const std::string path = save("empty.hlvd");
    std::string why;
    const QJsonObject file = readProject(path, &why);
    ASSERT_FALSE(file.isEmpty()) << why;
    ASSERT_EQ(file["blocks"].toArray().size(), 2);
    EXPECT_EQ(file["blocks"].toArray()[0].toObject()["subtag"].toString(), "ProjSetup");
    EXPECT_EQ(file["blocks"].toArray()[1].toObject()["tag"].toString(), "#END");
    const QJsonArray table = file["slots"].toArray();
    ASSERT_EQ(table.size(), 24);
    for (int slot = 0; slot < 24; ++slot)
        EXPECT_EQ(table[slot].toArray(), (QJsonArray{0, slot + 1})) << slot;
}

// A save the system refuses says why, leaves nothing behind and keeps an older file whole.
struct RefusedSave {
    const char* name;
    const char* target; // below the test's folder, which holds the folder "folder" and the file "plain"
    const char* errorText;
};

void PrintTo(const RefusedSave& item, std::ostream* out)
{
    *out << item.name;
}

const RefusedSave kRefusedSaves[] = {
    {"IntoAMissingFolder", "gone/x.hlvd", "No such file or directory"},
    {"OverAFolder", "folder", "Is a directory"},
    {"BelowAFile", "plain/x.hlvd", "Not a directory"},
};

class RefusedProjectSave : public ProjectFiles, public testing::WithParamInterface<RefusedSave> {};

TEST_P(RefusedProjectSave, GivesTheSystemsReason)
{
    ASSERT_TRUE(QDir().mkpath(QString::fromStdString(dir.file("folder"))));
    ASSERT_TRUE(testsupport::writeFile(dir.file("plain"), "x"));
    QString error;
    EXPECT_LT(document->saveData(QString::fromStdString(dir.file(GetParam().target)), error), 0);
    EXPECT_EQ(error.toStdString(), GetParam().errorText);
    EXPECT_EQ(
        QDir(QString::fromStdString(dir.path())).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
        (QStringList{QStringLiteral("folder"), QStringLiteral("plain")}));
}

INSTANTIATE_TEST_SUITE_P(Targets, RefusedProjectSave, testing::ValuesIn(kRefusedSaves),
                         [](const testing::TestParamInfo<RefusedSave>& testInfo) {
                             return std::string(testInfo.param.name);
                         });

TEST(ProjectFieldTags, LoadableTagsAreExact)
{
    for (const char* tag : {"Tarn", "Tarn2", "Kovar", "Strom", "Ilmar"})
        EXPECT_TRUE(Hlvd::HlvdObject::isLoadableFieldTag(QString::fromLatin1(tag))) << tag;
    for (const char* tag : {"tarn", "ProjSetup", "Backup", "", "Tarn "})
        EXPECT_FALSE(Hlvd::HlvdObject::isLoadableFieldTag(QString::fromLatin1(tag))) << tag;
}

// Files changed from a save of the three racks, loaded into a document that holds those racks
// with the gain changed since and an Ilmar-A in slot 9. A refusal leaves all of it; a load that
// goes on replaces every slot, and the case's check tells what it passed over.
struct ChangedProject {
    const char* name;
    std::vector<std::string> edits;
    kerr_t result;
    const char* errorText; // null: left as it was
    std::function<void(Hlvd::HlvdObject&)> check;
};

void PrintTo(const ChangedProject& item, std::ostream* out)
{
    *out << item.name;
}

void tableEntryIgnored(Hlvd::HlvdObject& document)
{
    EXPECT_EQ(document.getMountModelType(2), 0);
    EXPECT_EQ(document.getMountModelType(0), kTarnA);
    EXPECT_EQ(readInt(document, 0, kTarnGain), 20);
}

void tarnBlockIgnored(Hlvd::HlvdObject& document)
{
    EXPECT_EQ(document.getMountModelType(0), kTarnA);
    EXPECT_EQ(readInt(document, 0, kTarnGain), -6);
    EXPECT_EQ(readInt(document, 4, kStromPatch), 17);
}

void nothingMounted(Hlvd::HlvdObject& document)
{
    EXPECT_TRUE(document.isAllRackEmpty());
}

const ChangedProject kChangedProjects[] = {
    {"Empty", {"cut=0"}, KLIB_E_FAIL_S32, "Invalid data structure.", nullptr},
    {"Truncated", {"cut=300"}, KLIB_E_FAIL_S32, "Invalid data structure.", nullptr},
    {"WithoutEndBlock", {"cut=-36"}, KLIB_E_FAIL_S32, "Invalid data structure.", nullptr},
    {"SlotTableClaimingNearly4GiB",
     {"data_size=ProjSetup:0xFFFFFFF0"},
     KLIB_E_FAIL_S32,
     "Invalid data structure.",
     nullptr},
    {"RackBlockClaimingNearly4GiB", {"data_size=Tarn:0xFFFFFFF0"}, KLIB_E_FAIL_S32, "Invalid data structure.", nullptr},
    {"OtherFileType", {"file_type=Archive"}, KLIB_E_FAIL_S32, "Different kind of data.", nullptr},
    {"OtherProduct", {"product=Halvard2"}, KLIB_E_FAIL_S32, "Different kind of data.", nullptr},
    {"WithoutSlotTable", {"drop=ProjSetup"}, KLIB_E_FAIL_S32, "Different kind of data.", nullptr},
    {"DamagedSlotTable", {"data_cut=ProjSetup:40"}, KLIB_E_FAIL_S32, "Invalid data structure.", nullptr},
    // The memory takes an image of another definition by name: nothing of it fits, every entry
    // keeps UnitID 0 and no slot is mounted.
    {"SlotTableOfAnotherRoot", {"data_of=ProjSetup:Tarn"}, 0, nullptr, nothingMounted},
    {"Model10", {"model=2:10"}, 0, nullptr, tableEntryIgnored},
    {"Model32", {"model=2:32"}, 0, nullptr, tableEntryIgnored},
    {"Model255", {"model=2:255"}, 0, nullptr, tableEntryIgnored},
    {"TableUnitIdOfAnotherSlot",
     {"unit=0:2"},
     0,
     nullptr,
     [](Hlvd::HlvdObject& document) {
         EXPECT_EQ(document.getMountModelType(0), 0);
         EXPECT_EQ(document.getMountModelType(1), 0);
         EXPECT_EQ(document.getMountModelType(4), kStromA);
     }},
    {"RackUnitId0", {"rack_unit=Tarn:0"}, 0, nullptr, tarnBlockIgnored},
    {"RackUnitId25", {"rack_unit=Tarn:25"}, 0, nullptr, tarnBlockIgnored},
    {"RackUnitIdAllOnes", {"rack_unit=Tarn:0xFFFFFFFF"}, 0, nullptr, tarnBlockIgnored},
    {"RackWithoutOptionData", {"option_of=Tarn:Kovar"}, 0, nullptr, tarnBlockIgnored},
    // The Kovar block goes to the first slot the table marks as Kovar, or nowhere.
    {"KovarBlockWithoutAKovarSlot",
     {"model=6:0"},
     0,
     nullptr,
     [](Hlvd::HlvdObject& document) {
         EXPECT_EQ(document.getMountModelType(6), 0);
         EXPECT_EQ(readInt(document, 0, kTarnGain), 20);
     }},
    {"KovarSlotEarlierInTheTable",
     {"model=2:6"},
     0,
     nullptr,
     [](Hlvd::HlvdObject& document) {
         EXPECT_EQ(document.getMountModelType(2), kKovarA);
         EXPECT_EQ(readInt(document, 2, kKovarConverter), 1);
         EXPECT_EQ(document.getMountModelType(6), kKovarA);
         EXPECT_EQ(readInt(document, 6, kKovarConverter), 0);
     }},
    {"StromBlockNamingTheTarnSlot",
     {"rack_unit=Strom:1"},
     0,
     nullptr,
     [](Hlvd::HlvdObject& document) {
         // The Tarn block still names slot 0; the Strom block is refused there and its own
         // slot keeps a fresh memory.
         EXPECT_EQ(readInt(document, 0, kTarnGain), 20);
         EXPECT_EQ(document.getMountModelType(4), kStromA);
         EXPECT_NE(readInt(document, 4, kStromPatch), 17);
     }},
};

class ChangedProjectFile : public ProjectFiles, public testing::WithParamInterface<ChangedProject> {};

TEST_P(ChangedProjectFile, IsLoadedAsTheFormatSays)
{
    mountThreeRacks();
    const std::string saved = save("saved.hlvd");
    const std::string changed = dir.file("changed.hlvd");
    std::string why;
    ASSERT_TRUE(editProject(saved, changed, GetParam().edits, &why)) << why;
    ASSERT_GE(document->setParam(0, kTarnGain, KVariant(30), 1), 0);
    ASSERT_EQ(document->mount(9, kIlmarA), 0);
    DocumentSignals spy(*document);

    const long before = peakResidentKib();
    QString error = QStringLiteral("untouched");
    EXPECT_EQ(document->loadData(QString::fromStdString(changed), error), GetParam().result);
    EXPECT_LT(peakResidentKib() - before, kFlatMemoryKib);
    EXPECT_EQ(error.toStdString(), GetParam().errorText != nullptr ? GetParam().errorText : "untouched");
    if (GetParam().result < 0) {
        EXPECT_TRUE(spy.mounts().empty());
        for (u32 slot = 0; slot < 24; ++slot)
            EXPECT_EQ(document->getMountModelType(slot), slot == 9 ? kIlmarA : modelIn(slot)) << slot;
        EXPECT_EQ(readInt(*document, 0, kTarnGain), 30);
        EXPECT_EQ(readInt(*document, 4, kStromPatch), 17);
        return;
    }
    EXPECT_EQ(document->getMountModelType(9), 0);
    GetParam().check(*document);
}

INSTANTIATE_TEST_SUITE_P(Files, ChangedProjectFile, testing::ValuesIn(kChangedProjects),
                         [](const testing::TestParamInfo<ChangedProject>& testInfo) {
                             return std::string(testInfo.param.name);
                         });

// Files that are no project at all, and paths the system refuses: each refusal says why, and the
// document keeps what it holds.
struct UnreadableProject {
    const char* name;
    std::function<std::string(testsupport::TempDir&)> make;
    const char* errorText;
    bool namedPipe = false; // a FIFO is made at the path, with a guard that writes after a bound
};

void PrintTo(const UnreadableProject& item, std::ostream* out)
{
    *out << item.name;
}

std::string randomBytes(testsupport::TempDir& dir)
{
    std::mt19937 generator(71);
    std::string bytes(4096, '\0');
    for (char& byte : bytes)
        byte = static_cast<char>(generator() & 0xFF);
    const std::string path = dir.file("noise.hlvd");
    EXPECT_TRUE(testsupport::writeFile(path, bytes));
    return path;
}

const UnreadableProject kUnreadable[] = {
    {"RandomBytes", randomBytes, "Invalid data structure."},
    {"Missing", [](testsupport::TempDir& dir) { return dir.file("missing.hlvd"); }, "No such file or directory"},
    {"BelowAFile",
     [](testsupport::TempDir& dir) {
         EXPECT_TRUE(testsupport::writeFile(dir.file("plain"), "x"));
         return dir.file("plain/x.hlvd");
     },
     "Not a directory"},
    // Opening a FIFO would wait for a writer on the GUI thread; a device is no project either.
    {"NamedPipe", [](testsupport::TempDir& dir) { return dir.file("pipe.hlvd"); }, "Not a regular file.", true},
    {"Device", [](testsupport::TempDir&) { return std::string("/dev/null"); }, "Not a regular file."},
};

class UnreadableProjectFile : public ProjectFiles, public testing::WithParamInterface<UnreadableProject> {};

TEST_P(UnreadableProjectFile, IsRefusedWithItsReason)
{
    ASSERT_EQ(document->mount(4, kStromA), 0);
    DocumentSignals spy(*document);
    const std::string path = GetParam().make(dir);
    std::optional<testsupport::FifoUnblocker> pipe;
    if (GetParam().namedPipe) {
        pipe.emplace(path, std::chrono::seconds(10));
        ASSERT_TRUE(pipe->made());
    }
    QString error;
    EXPECT_EQ(document->loadData(QString::fromStdString(path), error), KLIB_E_FAIL_S32);
    if (pipe) {
        pipe->done();
        EXPECT_FALSE(pipe->fired()) << "the load waited for a writer";
    }
    EXPECT_EQ(error.toStdString(), GetParam().errorText);
    EXPECT_TRUE(spy.mounts().empty());
    EXPECT_EQ(document->getMountModelType(4), kStromA);
}

INSTANTIATE_TEST_SUITE_P(Files, UnreadableProjectFile, testing::ValuesIn(kUnreadable),
                         [](const testing::TestParamInfo<UnreadableProject>& testInfo) {
                             return std::string(testInfo.param.name);
                         });

} // namespace
