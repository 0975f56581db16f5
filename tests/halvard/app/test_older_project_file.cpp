// Older project files (".hlv", XML) read into the document: files written with python3's
// xml.etree.ElementTree (hlv_writer.py), and malformed or hostile texts written here.
#include "DocumentRig.h"
#include "ProjectFileRig.h"

#include "DeviceTestLoop.h"
#include "FifoUnblocker.h"
#include "TempDir.h"

#include "app/FileLoaderV1.h"
#include "rackmodel/ParamTableForHpfFreq.h"
#include "device/rackinterface/IHDev.h"

#include <gtest/gtest.h>
#include <ostream>

using namespace apptest;

namespace {

typedef std::vector<std::pair<quint32, int>> Mounts;

// Model numbers as the document reports them for a slot. The slot tests also use 0 for an empty
// slot and 8 for one more model that an older rack element replaces.
constexpr int kTarnA = 1;
constexpr int kTarnB = 2;
constexpr int kStromA = 5;
constexpr int kKovarA = 6;
constexpr int kIlmarA = 7;
// Upper bound for how much a refused load may raise the peak memory: 64 * 1024 KiB is 64 MiB.
// Expanding the repeated entity below to 80 million characters would go past it, even at one byte
// each.
constexpr long kFlatMemoryKib = 64 * 1024;

// Builds the document path for a channel parameter, so channel("HAGain", 3) gives
// "/Backup/InCh:3/HAGain:0". The files name the same parameter "IO:Current/InCh/HAGain" with
// x="3", so the tests write one form and read back the other.
QString channel(const char* parameter, int channelIndex)
{
    return QStringLiteral("/Backup/InCh:%1/%2:0").arg(channelIndex).arg(QString::fromLatin1(parameter));
}

// A real file whose one parameter holds `levels` unknown elements, each inside the one before.
std::string parameterWithNestedNotes(int levels)
{
    // The opening tags all come before the closing ones, which is what nests them: two levels give
    // "<note><note></note></note>".
    std::string notes;
    for (int i = 0; i < levels; ++i)
        notes += "<note>";
    for (int i = 0; i < levels; ++i)
        notes += "</note>";
    return "<tarn_device><tarn devid=\"0\"><param_set version=\"0.0\"><param address=\"IO:Current/InCh/HAGain\" "
           "x=\"0\" y=\"0\" val=\"30\">" +
           notes + "</param></param_set></tarn></tarn_device>";
}

// Each test puts a file into its own temporary directory, through written() for what the Python
// writer can produce or text() for exact bytes, passes the path to load(), and then reads the
// document back. The result code and the error text are checked together with the slots, because a
// refusal must leave mounts alone while a failure part way keeps the earlier racks. The
// parameterized suites further down derive from this class to share the same helpers.
class OlderProjects : public testing::Test {
protected:
    void SetUp() override
    {
        prepareProgram();
        document = makeDocument();
    }

    // The document is destroyed before the event queue is drained, so events posted during its
    // destruction are taken in here too and do not reach the next test.
    void TearDown() override
    {
        document.reset();
        devtest::drainEvents();
    }

    // Turns a JSON description into a project file. A null in the description leaves the attribute
    // out. A failed writer is reported with its reason but does not stop the test, and the path is
    // returned either way. The file name is fixed, so a second call in one test reuses it, and the
    // earlier file must have been loaded by then.
    std::string written(const std::string& specJson)
    {
        const std::string path = dir.file("project.hlv");
        std::string why;
        EXPECT_TRUE(writeOlderProject(path, specJson, &why)) << why;
        return path;
    }

    // Stores the content byte for byte, which the malformed cases need, since ElementTree only
    // writes well-formed XML.
    std::string text(const std::string& content)
    {
        const std::string path = dir.file("text.hlv");
        EXPECT_TRUE(testsupport::writeFile(path, content));
        return path;
    }

    // On success the error text is left as it was passed in, so a test that loads twice with one
    // string has to clear it in between.
    kerr_t load(const std::string& path, QString& error)
    {
        return document->loadV1Data(QString::fromStdString(path), error);
    }

    testsupport::TempDir dir;
    std::unique_ptr<Hlvd::HlvdObject> document;
};

TEST_F(OlderProjects, ChannelParametersAreConvertedAndWritten)
{
    // The first six entries are channel parameters that must arrive, with x as the channel index.
    // The rest must be passed over without failing the load: a device parameter, an event, an
    // unknown name, a missing y, a y that is no number, and a missing address.
    const std::string path = written(R"({"racks": [{"devid": "2", "set_version": "0.1", "params": [
        {"address": "IO:Current/InCh/HAGain", "x": "3", "y": "0", "val": "30"},
        {"address": "IO:Current/InCh/HPFFreq", "x": "1", "y": "0", "val": "800"},
        {"address": "IO:Current/InCh/48VOn", "x": "0", "y": "0", "val": "1"},
        {"address": "IO:Current/InCh/HPFOn", "x": "31", "y": "0", "val": "1"},
        {"address": "IO:Current/InCh/GainCompOn", "x": "5", "y": "0", "val": "1"},
        {"address": "IO:Current/InCh/CompGain", "x": "5", "y": "0", "val": "12"},
        {"address": "IO:Current/Dev/48VMasterOn", "x": "0", "y": "0", "val": "1"},
        {"address": "IO:Event/InCh/Identify", "x": "0", "y": "0", "val": "1"},
        {"address": "IO:Current/InCh/Unknown", "x": "0", "y": "0", "val": "1"},
        {"address": "IO:Current/InCh/HAGain", "x": "4", "val": "40"},
        {"address": "IO:Current/InCh/HAGain", "x": "6", "y": "zero", "val": "40"},
        {"x": "7", "y": "0", "val": "40"}]}]})");
    QString error;
    ASSERT_EQ(load(path, error), 0) << error.toStdString();
    EXPECT_EQ(document->getMountModelType(2), kTarnA);
    EXPECT_EQ(readInt(*document, 2, channel("HAGain", 3)), 30);
    // The file holds 800, ten times the table's 80.0, and the document stores the table's
    // parameter for it, 28. The next line checks that 28 leads back to 80.0.
    EXPECT_EQ(readInt(*document, 2, channel("HPFFreq", 1)), 28);
    EXPECT_EQ(ParamTableForHpfFreq::paramToVal(28), 80.0);
    EXPECT_EQ(readInt(*document, 2, channel("48VOn", 0)), 1);
    EXPECT_EQ(readInt(*document, 2, channel("HPFOn", 31)), 1);
    EXPECT_EQ(readInt(*document, 2, channel("GainCompOn", 5)), 1);
    EXPECT_EQ(readInt(*document, 2, channel("CompGain", 5)), 12);
    // Written directly: switching compensation on copied nothing.
    EXPECT_EQ(readInt(*document, 2, channel("HAGain", 5)), -6);
    // The file gives 1 for both of these, and both still read 0 after a load that succeeded.
    EXPECT_EQ(readInt(*document, 2, QStringLiteral("/Current/Dev:0/48VMasterOn:0")), 0);
    EXPECT_EQ(readInt(*document, 2, QStringLiteral("/Event/InCh:0/Identify:0")), 0);
    // Channels 4, 6 and 7 belong to the entries with a missing y, a bad y and no address. They
    // keep -6, the value of an untouched gain, instead of the 40 in the file.
    for (int skipped : {4, 6, 7})
        EXPECT_EQ(readInt(*document, 2, channel("HAGain", skipped)), -6) << skipped;
    // Each value is marked for sending to a connected rack.
    u8 dirty = 0;
    ASSERT_GE(document->getIHDev(2)->checkDirty(channel("HAGain", 3), &dirty, 2), 0);
    EXPECT_EQ(dirty, 1);
}

TEST_F(OlderProjects, SlotsAreMadeToHoldATarnOfTheFirstGeneration)
{
    // Slot 0 stays empty and slots 1 to 5 get models 5, 2, 6, 7 and 8. Only model 2 lies in the
    // range 1 to 4 that isCompatibleModel() accepts.
    ASSERT_EQ(document->mount(1, kStromA), 0);
    ASSERT_EQ(document->mount(2, kTarnB), 0);
    ASSERT_EQ(document->mount(3, kKovarA), 0);
    ASSERT_EQ(document->mount(4, kIlmarA), 0);
    ASSERT_EQ(document->mount(5, 8), 0);
    std::string racks;
    for (int slot = 0; slot <= 5; ++slot) {
        racks +=
            std::string(slot ? "," : "") + R"({"devid": ")" + std::to_string(slot) +
            R"(", "set_version": "0.0", "params": [{"address": "IO:Current/InCh/HAGain", "x": "0", "y": "0", "val": "9"}]})";
    }
    QString error;
    ASSERT_EQ(load(written(R"({"version": "0.1", "racks": [)" + racks + "]}"), error), 0) << error.toStdString();
    // Slot 2 keeps its Tarn-B because that model is compatible. The empty slot and the four with
    // other models end up as Tarn-A.
    const int expected[] = {kTarnA, kTarnA, kTarnB, kTarnA, kTarnA, kTarnA};
    for (u32 slot = 0; slot <= 5; ++slot) {
        EXPECT_EQ(document->getMountModelType(slot), expected[slot]) << slot;
        // The value must arrive in every slot, whether the model was kept, replaced or newly
        // mounted.
        EXPECT_EQ(readInt(*document, slot, channel("HAGain", 0)), 9) << slot;
    }
}

// devid must be a decimal number naming a slot; other elements are skipped.
TEST_F(OlderProjects, ElementsNamingNoSlotAreSkipped)
{
    std::string racks;
    // The numbers probe the edges of the slot range and of 32 bits. 4294967296 is 2 to the power
    // of 32 and would turn into slot 0 if it were cut to 32 bits, and -1 would turn into
    // 4294967295.
    for (const char* devid : {"-1", "24", "4294967295", "4294967296", "two", ""}) {
        racks += std::string(racks.empty() ? "" : ",") + R"({"devid": ")" + devid + R"(", "set_version": "0.0"})";
    }
    // A null leaves the devid attribute out altogether, unlike the empty string above.
    racks += R"(,{"devid": null, "set_version": "0.0"})";
    QString error;
    ASSERT_EQ(load(written(R"({"racks": [)" + racks + "]}"), error), 0) << error.toStdString();
    EXPECT_TRUE(document->isAllRackEmpty());
}

TEST_F(OlderProjects, RootWithoutChildrenLoadsAndChangesNothing)
{
    ASSERT_EQ(document->mount(3, kStromA), 0);
    // Created after the mount above, so what it records can only come from the load.
    DocumentSignals spy(*document);
    QString error;
    EXPECT_EQ(load(written(R"({"version": "0.0"})"), error), 0);
    EXPECT_TRUE(spy.mounts().empty());
    EXPECT_EQ(document->getMountModelType(3), kStromA);
}

// A rack still connecting refuses what the user side writes.
TEST_F(OlderProjects, WritesWaitForNoRackThatIsConnecting)
{
    // Tarn-A is compatible, so the load keeps this mount, and with it the connection state set
    // next, instead of mounting a new rack.
    ASSERT_EQ(document->mount(0, kTarnA), 0);
    ASSERT_GE(document->setParam(0, kConnectionState, KVariant(1), 2), 0);
    QString error;
    ASSERT_EQ(load(written(R"({"racks": [{"devid": "0", "set_version": "0.0", "params": [
        {"address": "IO:Current/InCh/HAGain", "x": "0", "y": "0", "val": "20"}]}]})"),
                   error),
              0);
    // The refused write leaves the gain at -6 rather than 20, yet the load as a whole still
    // returns 0.
    EXPECT_EQ(readInt(*document, 0, channel("HAGain", 0)), -6);
}

TEST_F(OlderProjects, FileThatCannotBeOpenedGivesItsOwnReason)
{
    QString error;
    EXPECT_EQ(load(dir.file("missing.hlv"), error), KLIB_E_FAIL_S32);
    // This is the system's own text for a missing file, not one of the loader's messages about
    // format or version.
    EXPECT_EQ(error, "No such file or directory");
}

// Elements the format does not name are passed over wherever they stand, also inside a parameter
// and some levels deep; only a depth no real file has (the DOM reader recurses per level) is refused.
TEST_F(OlderProjects, UnknownElementsInsideParametersArePassedOver)
{
    for (int levels : {1, 2, 40}) {
        // Mounting model 0 empties the slot. Without it the second and third rounds would find the
        // Tarn-A and the 30 left by the round before and pass even if nothing was loaded.
        ASSERT_EQ(document->mount(0, 0), 0);
        QString error;
        EXPECT_EQ(load(text(parameterWithNestedNotes(levels)), error), 0) << levels << ": " << error.toStdString();
        EXPECT_EQ(document->getMountModelType(0), kTarnA) << levels;
        EXPECT_EQ(readInt(*document, 0, channel("HAGain", 0)), 30) << levels;
    }
    QString error;
    // Places unknown elements where the nested case does not: before the parameter inside the set,
    // with a child of their own, and inside the parameter as an empty element with an attribute
    // and as one holding CDATA.
    const std::string content = std::string("<tarn_device><tarn devid=\"1\"><param_set version=\"0.0\">") +
                                "<comment><by>someone</by></comment><param address=\"IO:Current/InCh/HAGain\" x=\"2\" "
                                "y=\"0\" val=\"12\"><note kind=\"a\"/><note><![CDATA[x]]></note></param>"
                                "</param_set></tarn></tarn_device>";
    ASSERT_EQ(load(text(content), error), 0) << error.toStdString();
    EXPECT_EQ(readInt(*document, 1, channel("HAGain", 2)), 12);
}

// What is no regular file is refused at once with why: opening a FIFO would wait for a writer on
// the GUI thread (the guard writes after its bound, so an open that waits ends and fails here).
TEST_F(OlderProjects, WhatIsNoRegularFileIsRefusedAtOnce)
{
    // Strom-A is not compatible, so a load that got as far as applying a rack to slot 0 would
    // visibly replace it.
    ASSERT_EQ(document->mount(0, kStromA), 0);
    DocumentSignals spy(*document);
    const std::string pipePath = dir.file("pipe.hlv");
    testsupport::FifoUnblocker pipe(pipePath, std::chrono::seconds(10));
    ASSERT_TRUE(pipe.made());
    QString error;
    EXPECT_EQ(load(pipePath, error), KLIB_E_FAIL_S32);
    // Ends the guard as soon as the load has returned, before asking whether it had to step in.
    pipe.done();
    EXPECT_FALSE(pipe.fired()) << "the load waited for a writer";
    EXPECT_EQ(error, "Not a regular file.");

    // The next refusal gives the same text, so a leftover from the FIFO would satisfy the check
    // even if the load set nothing.
    error.clear();
    // Reading this device would yield no bytes, and an empty text is refused as "Different kind of
    // data.". The message expected here shows that the kind of file is checked before its content.
    EXPECT_EQ(load("/dev/null", error), KLIB_E_FAIL_S32);
    EXPECT_EQ(error, "Not a regular file.");
    error.clear();
    EXPECT_EQ(load(dir.path(), error), KLIB_E_FAIL_S32);
    // A directory gets its own message, although it is no regular file either.
    EXPECT_EQ(error, "Is a directory");
    EXPECT_TRUE(spy.mounts().empty());
    EXPECT_EQ(document->getMountModelType(0), kStromA);
}

// The version rule of the root and of each "param_set".
struct VersionCase {
    // Becomes the last part of the test name, so it must be unique in the table and made of
    // letters, digits or underscores.
    const char* name;
    const char* version; // null: no attribute
    // Holds for a "param_set". The root differs in one case: without the attribute it is accepted.
    bool passes;
};

// GoogleTest picks this up by argument type when it prints the parameter. Without it the output
// would be the raw bytes of the struct, including pointer values.
void PrintTo(const VersionCase& item, std::ostream* out)
{
    *out << item.name;
}

// Exactly two parts are needed, so "0" and "0.0.0" fail. "x.1" passes just as "0.1" does, as if a
// first part that is no number counted as 0.
const VersionCase kVersions[] = {
    {"Zero", "0.0", true},       {"ZeroOne", "0.1", true},    {"OneZero", "1.0", false},   {"ZeroTwo", "0.2", false},
    {"NoDot", "0", false},       {"TwoDots", "0.0.0", false}, {"NotANumber", "x.1", true}, {"Empty", "", false},
    {"Negative", "-1.0", false}, {"Missing", nullptr, false},
};

// OlderProjects already derives from testing::Test, so only the parameter interface is added here,
// not TestWithParam, which would bring in a second Test base.
class VersionRule : public OlderProjects, public testing::WithParamInterface<VersionCase> {};

TEST_P(VersionRule, DecidesForTheRootAndEachParameterSet)
{
    // A null pointer becomes the bare JSON word null, which omits the attribute, while every other
    // version is quoted, the empty one included.
    const std::string version =
        GetParam().version != nullptr ? std::string("\"") + GetParam().version + "\"" : std::string("null");
    QString error;
    const std::string ofRoot = R"({"version": )" + version + "}";
    // The conditional operator binds weaker than the "or", so this reads as: 0 if the version
    // passes or is missing, otherwise the failure code.
    EXPECT_EQ(load(written(ofRoot), error), GetParam().passes || GetParam().version == nullptr ? 0 : KLIB_E_FAIL_S32);
    EXPECT_EQ(error, GetParam().passes || GetParam().version == nullptr ? "" : "Version error.");

    error.clear();
    const std::string ofSet = R"({"racks": [{"devid": "1", "set_version": )" + version + "}]}";
    // Here a missing version is an error, unlike at the root.
    EXPECT_EQ(load(written(ofSet), error), GetParam().passes ? 0 : KLIB_E_FAIL_S32);
    EXPECT_EQ(error, GetParam().passes ? "" : "Version error.");
}

INSTANTIATE_TEST_SUITE_P(Versions, VersionRule, testing::ValuesIn(kVersions),
                         [](const testing::TestParamInfo<VersionCase>& testInfo) {
                             // Names each test after its table entry instead of its index, so
                             // inserting a case does not rename the others.
                             return std::string(testInfo.param.name);
                         });

// Refused before anything changes: not the format, a document type declaration (the format has
// none; the DOM reader would expand its entities without a limit in total), or elements nested
// far deeper than any real file (the DOM reader recurses once per level).
struct RefusedText {
    const char* name;
    // A std::string rather than a pointer, since several of the texts are assembled by functions.
    std::string content;
    const char* errorText;
};

void PrintTo(const RefusedText& item, std::ostream* out)
{
    *out << item.name;
}

// Each entity consists of ten references to the one before, so e9 stands for 10 to the power of 9
// copies of "ha", two billion characters from a file of less than a kilobyte.
std::string nestedEntities()
{
    std::string text = "<?xml version=\"1.0\"?>\n<!DOCTYPE tarn_device [\n<!ENTITY e0 \"ha\">\n";
    for (int i = 1; i <= 9; ++i) {
        text += "<!ENTITY e" + std::to_string(i) + " \"";
        for (int j = 0; j < 10; ++j)
            text += "&e" + std::to_string(i - 1) + ";";
        text += "\">\n";
    }
    return text + "]>\n<tarn_device><tarn devid=\"0\"><param_set version=\"0.0\">&e9;</param_set></tarn></tarn_device>";
}

// One entity of 4000 characters used 20,000 times: about 124 KB that the DOM reader would turn
// into 80 million characters.
std::string repeatedEntity()
{
    std::string text = "<!DOCTYPE tarn_device [<!ENTITY big \"" + std::string(4000, 'x') + "\">]>\n<tarn_device>";
    for (int i = 0; i < 20000; ++i)
        text += "&big;";
    return text + "<tarn devid=\"0\"><param_set version=\"0.0\"/></tarn></tarn_device>";
}

// The same growth with parameter entities, which are referenced inside the document type
// declaration itself. Expanded in full, p9 would be 10 to the power of 9 copies of ten characters,
// and the root element contains no reference at all.
std::string nestedParameterEntities()
{
    std::string text = "<!DOCTYPE tarn_device [\n<!ENTITY % p0 \"aaaaaaaaaa\">\n";
    for (int i = 1; i <= 9; ++i) {
        text += "<!ENTITY % p" + std::to_string(i) + " \"";
        for (int j = 0; j < 10; ++j)
            text += "%p" + std::to_string(i - 1) + ";";
        text += "\">\n";
    }
    return text + "%p9;\n]>\n<tarn_device/>";
}

// Well formed and about 1.4 MB: the DOM reader recurses once per level and ran out of stack.
std::string deeplyNested()
{
    constexpr int kLevels = 200000;
    std::string text = "<tarn_device>";
    // Each level takes 7 characters, 3 for "<a>" and 4 for "</a>", and the 16 leave room for the
    // 14 of the closing root tag.
    text.reserve(text.size() + 7 * kLevels + 16);
    for (int i = 0; i < kLevels; ++i)
        text += "<a>";
    for (int i = 0; i < kLevels; ++i)
        text += "</a>";
    return text + "</tarn_device>";
}

// A complete rack that loads by itself, as the stopping cases show. In the refused texts it makes
// sure that the refusal comes from what surrounds it, and that applying anything would change slot
// 0.
const char kOneRack[] = "<tarn devid=\"0\"><param_set version=\"0.0\"><param address=\"IO:Current/InCh/HAGain\" "
                        "x=\"0\" y=\"0\" val=\"30\"/></param_set></tarn>";

// "Unclosed" contains a whole valid rack before the error, so the full text has to be parsed
// before anything is applied. "PlainDoctype" declares no entity and is refused all the same.
// "FirstChildNotTarn" concerns the first child only, since an unknown element between racks is
// passed over.
const RefusedText kRefused[] = {
    {"Empty", "", "Different kind of data."},
    {"NotXml", "tarn_device version=0.0", "Different kind of data."},
    {"Unclosed", std::string("<tarn_device>") + kOneRack, "Different kind of data."},
    {"OtherRoot", std::string("<project>") + kOneRack + "</project>", "Different kind of data."},
    {"UndefinedEntity", "<tarn_device>&rack;</tarn_device>", "Different kind of data."},
    {"NestedEntities", nestedEntities(), "Different kind of data."},
    {"RepeatedEntity", repeatedEntity(), "Different kind of data."},
    {"NestedParameterEntities", nestedParameterEntities(), "Different kind of data."},
    {"ExternalEntity",
     std::string("<!DOCTYPE tarn_device [<!ENTITY rack SYSTEM \"file:///etc/hostname\">]><tarn_device>&rack;") +
         kOneRack + "</tarn_device>",
     "Different kind of data."},
    {"ExternalDtd",
     std::string("<!DOCTYPE tarn_device SYSTEM \"project.dtd\"><tarn_device>") + kOneRack + "</tarn_device>",
     "Different kind of data."},
    {"PlainDoctype", std::string("<!DOCTYPE tarn_device><tarn_device>") + kOneRack + "</tarn_device>",
     "Different kind of data."},
    {"DeeplyNested", deeplyNested(), "Different kind of data."},
    {"ThousandsDeepInAParameter", parameterWithNestedNotes(3000), "Different kind of data."},
    {"FirstChildNotTarn", std::string("<tarn_device><rack/>") + kOneRack + "</tarn_device>", "Different kind of data."},
    {"RootVersion", std::string("<tarn_device version=\"1.0\">") + kOneRack + "</tarn_device>", "Version error."},
};

class RefusedOlderFile : public OlderProjects, public testing::WithParamInterface<RefusedText> {};

TEST_P(RefusedOlderFile, ChangesNothing)
{
    // An older rack for slot 0 would replace this model with Tarn-A, so finding it unchanged at
    // the end proves that no rack was applied.
    ASSERT_EQ(document->mount(0, kStromA), 0);
    DocumentSignals spy(*document);
    // The texts were built before the test started, so their own size is already part of this
    // figure and the difference covers the load.
    const long before = peakResidentKib();
    QString error;
    EXPECT_EQ(load(text(GetParam().content), error), KLIB_E_FAIL_S32);
    EXPECT_LT(peakResidentKib() - before, kFlatMemoryKib);
    EXPECT_EQ(error, GetParam().errorText);
    EXPECT_TRUE(spy.mounts().empty());
    EXPECT_EQ(document->getMountModelType(0), kStromA);
}

INSTANTIATE_TEST_SUITE_P(Texts, RefusedOlderFile, testing::ValuesIn(kRefused),
                         [](const testing::TestParamInfo<RefusedText>& testInfo) {
                             return std::string(testInfo.param.name);
                         });

// A rack element that fails stops the load; the racks before it stay applied, and its slot may
// already hold the "Tarn-A" mounted for it.
struct StoppingRack {
    const char* name;
    // The element for slot 1, placed between a good rack for slot 0 and a good one for slot 2.
    const char* secondRack;
    const char* errorText;
};

void PrintTo(const StoppingRack& item, std::ostream* out)
{
    *out << item.name;
}

// "NoParameterSet" does contain a valid set, but as the second child. The first child of a rack
// element has to be the "param_set".
const StoppingRack kStopping[] = {
    {"SetWithoutVersion", "<tarn devid=\"1\"><param_set/></tarn>", "Version error."},
    {"SetOfNewerVersion", "<tarn devid=\"1\"><param_set version=\"2.0\"/></tarn>", "Version error."},
    {"NoParameterSet", "<tarn devid=\"1\"><params version=\"0.0\"/><param_set version=\"0.0\"/></tarn>",
     "Different kind of data."},
    {"EmptyRack", "<tarn devid=\"1\"/>", "Different kind of data."},
};

class StoppingOlderFile : public OlderProjects, public testing::WithParamInterface<StoppingRack> {};

TEST_P(StoppingOlderFile, KeepsWhatCameBefore)
{
    QString error;
    // The unknown element after the first rack must not end the load, so that the failure comes
    // from the rack under test.
    const std::string content = std::string("<tarn_device>") + kOneRack + "<other/>" + GetParam().secondRack +
                                "<tarn devid=\"2\"><param_set version=\"0.0\"/></tarn></tarn_device>";
    EXPECT_EQ(load(text(content), error), KLIB_E_FAIL_S32);
    EXPECT_EQ(error, GetParam().errorText);
    EXPECT_EQ(document->getMountModelType(0), kTarnA);
    EXPECT_EQ(readInt(*document, 0, channel("HAGain", 0)), 30);
    // The mount happens before the set is examined, so slot 1 holds a Tarn-A even though its
    // element failed.
    EXPECT_EQ(document->getMountModelType(1), kTarnA);
    // The last rack is valid, and its slot is still empty because the load stopped before reaching
    // it.
    EXPECT_EQ(document->getMountModelType(2), 0);
}

INSTANTIATE_TEST_SUITE_P(Racks, StoppingOlderFile, testing::ValuesIn(kStopping),
                         [](const testing::TestParamInfo<StoppingRack>& testInfo) {
                             return std::string(testInfo.param.name);
                         });

TEST(OlderProjectModels, FirstGenerationTarnsAreCompatible)
{
    // The range reaches past both ends of 1 to 4 and takes in -1, the empty slot's 0, and the
    // models 5 to 8 that the slot test expects to be replaced.
    for (int type = -1; type <= 10; ++type)
        EXPECT_EQ(FileLoaderV1::isCompatibleModel(type), type >= 1 && type <= 4) << type;
}

} // namespace
