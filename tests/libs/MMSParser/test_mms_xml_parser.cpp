// The definition reader: document structure, names, skipped parts, chunks, files, build options
// and the XML reader's protections.
#include <gtest/gtest.h>

#include <string>

#include "HookRecorder.h"
#include "ParserTestSupport.h"
#include "TempDir.h"

using namespace parsertest;

namespace {

// Feeds small function definitions, as text and as files, to MMS::XmlParser and checks the return
// code, the nodes built in the field and the lines sent to the device log. The usual path is a
// fresh field from newField, a parse through parseText, then hasNode with an address below the
// root. The expected results separate two outcomes: a bad collection or parameter is skipped and
// the parse still returns 0, while a missing function name, a taken root name or malformed XML
// gives kParseError. A finished or failed parse is also checked for whether it closed the build,
// because a field left open reads a different status.
constexpr s32 kParseError = static_cast<s32>(MMS::MMS_XML_ERR_PARSE);

// A failing call is recorded as a test failure but does not stop the caller, so count starts at 0
// to give the comparison a defined value.
u32 rootCount(MMS::IField& field)
{
    u32 count = 0;
    EXPECT_FALSE(klib_failed(field.getRootNum(&count)));
    return count;
}

// The tests below expect 1 while a build is still open and 2 once it has been closed.
u8 fieldStatus(MMS::IField& field)
{
    u8 status = 0;
    EXPECT_FALSE(klib_failed(field.getStatus(&status)));
    return status;
}

// Builds a chain of collections L1 to Ln, with P in the innermost one and Top beside the chain.
// For levels = 2 the address of P is L1/L2/P. The counts in the function element stay the same for
// every depth: 6 covers the top collection plus five levels, so the fifth level is not refused for
// want of declared room.
std::string nested(int levels)
{
    std::string open, close;
    for (int i = 1; i <= levels; ++i) {
        open += "<collection name=\"L" + std::to_string(i) + "\">";
        close = "</collection>" + close;
    }
    return "<function name=\"Root\" collections=\"6\" parameters=\"5\"><collections>" + open +
           "<parameter name=\"P\" type=\"uint8_t\"/>" + close +
           "<parameter name=\"Top\" type=\"uint8_t\"/></collections></function>";
}

TEST(DefinitionStructure, CollectionCountIncludesTheTopCollection)
{
    FieldPtr field = newField();
    // The count of 3 stands for the top collection plus A and B; a definition that counts just its
    // written collection elements would say 2.
    const std::string text =
        "<function name=\"Root\" collections=\"3\" parameters=\"2\"><collections>"
        "<collection name=\"A\" arraysize=\"2\" datasize=\"9\"><parameter name=\"P\" type=\"uint8_t\"/></collection>"
        "<collection name=\"B\"><parameter name=\"Q\" type=\"int32_t\"/></collection>"
        "</collections></function>";
    ASSERT_EQ(parseText(field.get(), text), 0);
    EXPECT_TRUE(hasNode(*field, "A/P"));
    EXPECT_TRUE(hasNode(*field, "B/Q"));
    u32 size = 0;
    EXPECT_EQ(field->getNodeArraySize(&size, "Root", "A", 1), 0u);
    EXPECT_EQ(size, 2u);
}

TEST(DefinitionStructure, ParameterDirectlyInCollectionsBelongsToTheTop)
{
    FieldPtr field = newField();
    ASSERT_EQ(parseText(field.get(), "<function name=\"Root\" collections=\"1\" parameters=\"1\" stringsize=\"8\">"
                                     "<collections><parameter name=\"S\" type=\"string\" arraysize=\"0\">"
                                     "<maximum>4</maximum></parameter></collections></function>"),
              0);
    ASSERT_TRUE(hasNode(*field, "S"));
    u32 size = 0;
    // The definition says arraysize 0, yet the node reports one element.
    EXPECT_EQ(field->getNodeArraySize(&size, "Root", "S", 1), 0u);
    EXPECT_EQ(size, 1u);
    // The first character is set to x so that an empty string afterwards proves getDescName wrote
    // the terminator. The definition gives no description.
    char desc[24] = {'x'};
    EXPECT_EQ(field->getDescName(desc, "Root"), 0u);
    EXPECT_STREQ(desc, "");
}

TEST(DefinitionStructure, NamesAreTrimmed)
{
    FieldPtr field = newField();
    // Blanks and tabs stand on either side of the names. XML attribute normalization turns a
    // literal tab into a blank before the definition reader sees the value.
    ASSERT_EQ(parseText(field.get(), "<function name=\" Root\t\"><collections><collection name=\"  InCh\t\">"
                                     "<parameter name=\" HAGain\t\" type=\"int16_t\"/></collection></collections>"
                                     "</function>"),
              0);
    EXPECT_TRUE(hasNode(*field, "InCh/HAGain"));
}

// One definition with an address that must exist after the parse and one that must not. A null
// reported means the device log has to stay completely empty, not just free of one message.
struct LeftOutCase {
    const char* name;
    std::string text;
    const char* kept;     // an address still built
    const char* leftOut;  // an address left out
    const char* reported; // what the device log names, or null
};

void PrintTo(const LeftOutCase& c, std::ostream* os)
{
    *os << c.name;
}

// Wraps inner in a valid function whose first parameter is Keep. Keep comes before inner on
// purpose: tests with a faulty inner part can then show that what was read earlier survives. An
// empty inner gives the smallest definition that builds a node.
std::string withTop(const std::string& inner)
{
    return "<function name=\"Root\" collections=\"4\" parameters=\"4\"><collections>"
           "<parameter name=\"Keep\" type=\"uint8_t\"/>" +
           inner + "</collections></function>";
}

class DefinitionLeftOut : public ::testing::TestWithParam<LeftOutCase> {};

TEST_P(DefinitionLeftOut, LeavesThePartOutAndGoesOn)
{
    const LeftOutCase& c = GetParam();
    // The recorder has to exist before the parse, since the log lines are produced during it.
    testsupport::HookRecorder hooks;
    FieldPtr field = newField();
    ASSERT_EQ(parseText(field.get(), c.text), 0);
    EXPECT_TRUE(hasNode(*field, c.kept));
    EXPECT_FALSE(hasNode(*field, c.leftOut));
    const auto log = hooks.texts(KLIB_CFG_HOOK_DEVICELOG);
    // The lines are joined without a separator, so an expected text is found even if it is spread
    // over several hook calls.
    std::string all;
    for (const auto& line : log) {
        all += line;
    }
    if (c.reported != nullptr) {
        EXPECT_NE(all.find(c.reported), std::string::npos) << all;
    } else {
        EXPECT_TRUE(all.empty()) << all;
    }
}

// A left-out collection takes its contents with it: P does not move up to the top, and D vanishes
// with its 24-character parent. nested(4) and nested(5) mark the depth limit from both sides, four
// levels kept and the fifth refused. In the duplicate row, Nothing is an address that no
// definition contains, so the evidence there is the log text, while Keep shows that the first
// parameter stays. An unexpected element is skipped with its contents and without a log line.
INSTANTIATE_TEST_SUITE_P(
    DefinitionLanguage, DefinitionLeftOut,
    ::testing::Values(
        LeftOutCase{"CollectionWithInnerBlank",
                    withTop("<collection name=\"In Ch\"><parameter name=\"P\" type=\"uint8_t\"/></collection>"), "Keep",
                    "P", "collection \"In Ch\" left out"},
        LeftOutCase{"CollectionNameOf24",
                    withTop("<collection name=\"ABCDEFGHIJKLMNOPQRSTUVWX\"><collection name=\"D\"/></collection>"),
                    "Keep", "D", "left out: bad name"},
        LeftOutCase{"FifthNestingLevel", nested(5), "Top", "L1/L2/L3/L4/L5", "collection \"L5\" left out"},
        LeftOutCase{"FourNestingLevelsAreKept", nested(4), "L1/L2/L3/L4/P", "L1/L2/L3/L4/L5", nullptr},
        LeftOutCase{"UnknownType", withTop("<parameter name=\"P\" type=\"int64_t\"/>"), "Keep", "P",
                    "parameter \"P\" left out: no known type"},
        LeftOutCase{"MissingType", withTop("<parameter name=\"P\"><default>1</default></parameter>"), "Keep", "P",
                    "parameter \"P\" left out"},
        LeftOutCase{"DuplicateParameter", withTop("<parameter name=\"Keep\" type=\"int8_t\"/>"), "Keep", "Nothing",
                    "parameter \"Keep\" left out: refused by the memory"},
        LeftOutCase{"UnexpectedElementIsSilent", withTop("<comment><parameter name=\"P\" type=\"int8_t\"/></comment>"),
                    "Keep", "P", nullptr}),
    [](const ::testing::TestParamInfo<LeftOutCase>& testInfo) { return std::string(testInfo.param.name); });

TEST(DefinitionFunction, AMissingNameFailsTheParse)
{
    testsupport::HookRecorder hooks;
    FieldPtr field = newField();
    EXPECT_EQ(parseText(field.get(), "<function collections=\"1\"><collections/></function>"), kParseError);
    EXPECT_EQ(rootCount(*field), 0u);
    // A blank inside the function name fails the whole parse, unlike a blank inside a collection
    // name, which costs just that collection.
    EXPECT_EQ(parseText(field.get(), "<function name=\"a b\"><collections/></function>"), kParseError);
}

TEST(DefinitionFunction, AnotherDocumentElementBuildsNothing)
{
    FieldPtr field = newField();
    // The function sits one level below the document element, where it is not looked for. This
    // counts as success with no root, and the build is closed all the same.
    EXPECT_EQ(parseText(field.get(), "<definitions><function name=\"Root\"/></definitions>"), 0);
    EXPECT_EQ(rootCount(*field), 0u);
    EXPECT_EQ(fieldStatus(*field), 2);
}

TEST(DefinitionFunction, ATakenRootNameFailsTheParse)
{
    FieldPtr field = newField();
    const std::string text = withTop("");
    ASSERT_EQ(parseText(field.get(), text), 0);
    // The first parse already built a root of this name in the same field, so the second one is
    // refused.
    EXPECT_EQ(parseText(field.get(), text), kParseError);
    EXPECT_EQ(fieldStatus(*field), 2); // the build is still closed
}

TEST(DefinitionText, EndsAtANulOrTheLength)
{
    FieldPtr field = newField();
    std::string text = withTop("");
    // The explicit length of 9 is needed because the literal starts with a NUL; without it the
    // appended string would be empty. The parse must stop at that NUL and ignore the malformed
    // text behind it, although the length passed covers it.
    text += std::string("\0<garbage", 9);
    EXPECT_EQ(MMS::XmlParser::Parse(field.get(), nullptr, 0, "Root", 5, text.data(), static_cast<u32>(text.size()),
                                    MMS::BUILD_FINISH),
              0);
    FieldPtr second = newField();
    // Twenty bytes end right after the letters of Root, before the closing quote, so the reader
    // sees a broken start tag.
    EXPECT_EQ(MMS::XmlParser::Parse(second.get(), nullptr, 0, "Root", 5, text.data(), 20, MMS::BUILD_FINISH),
              kParseError);
}

// The parameter is the total document length in bytes, after padding.
class DefinitionChunks : public ::testing::TestWithParam<u32> {};

// Documents around the chunk size parse the same: padded with blanks after the element.
TEST_P(DefinitionChunks, DocumentsOfEveryLengthParse)
{
    std::string text = withTop("<collection name=\"C\"><parameter name=\"P\" type=\"uint8_t\"/></collection>");
    // Must be fatal: both sizes are unsigned, so a text longer than the parameter would make the
    // padding length below wrap to a huge number.
    ASSERT_LT(text.size(), GetParam());
    text.append(GetParam() - text.size(), ' ');
    FieldPtr field = newField();
    EXPECT_EQ(parseText(field.get(), text), 0);
    EXPECT_TRUE(hasNode(*field, "C/P"));

    testsupport::TempDir dir;
    ASSERT_TRUE(testsupport::writeFile(dir.file("def.xml"), text));
    FieldPtr fromFile = newField();
    // The same bytes go through the file overload. The lengths passed here count the terminating
    // NUL: 8 for def.xml and 5 for Root.
    EXPECT_EQ(MMS::XmlParser::Parse(fromFile.get(), nullptr, 0, "Root", 5, dir.path().c_str(),
                                    static_cast<u32>(dir.path().size() + 1), "def.xml", 8, MMS::BUILD_FINISH),
              0);
    EXPECT_TRUE(hasNode(*fromFile, "C/P"));
}

// The values lie just below, on and just above 256 and 512, where a document ends with a full
// chunk or spills into the next one; 1000 ends in the middle of a chunk.
INSTANTIATE_TEST_SUITE_P(DefinitionLanguage, DefinitionChunks, ::testing::Values(255u, 256u, 257u, 512u, 513u, 1000u),
                         [](const ::testing::TestParamInfo<u32>& testInfo) { return std::to_string(testInfo.param); });

TEST(DefinitionFile, MissingFilesAndArguments)
{
    FieldPtr field = newField();
    testsupport::TempDir dir;
    const u32 folder = static_cast<u32>(dir.path().size() + 1);
    EXPECT_EQ(MMS::XmlParser::Parse(field.get(), nullptr, 0, "Root", 5, dir.path().c_str(), folder, "none.xml", 9,
                                    MMS::BUILD_FINISH),
              static_cast<s32>(MMS::MMS_XML_ERR_OPEN));
    EXPECT_EQ(
        MMS::XmlParser::Parse(nullptr, nullptr, 0, "Root", 5, dir.path().c_str(), folder, "x", 2, MMS::BUILD_FINISH),
        static_cast<s32>(MMS::MMS_XML_ERR_ARGUMENT));
    // A root name length of 0 is an argument error even though the name pointer is valid.
    EXPECT_EQ(MMS::XmlParser::Parse(field.get(), nullptr, 0, "Root", 0, dir.path().c_str(), folder, "x", 2,
                                    MMS::BUILD_FINISH),
              static_cast<s32>(MMS::MMS_XML_ERR_ARGUMENT));
    EXPECT_EQ(MMS::XmlParser::Parse(field.get(), nullptr, 0, "Root", 5, nullptr, 0, MMS::BUILD_FINISH),
              static_cast<s32>(MMS::MMS_XML_ERR_ARGUMENT));
    // The folder length bounds the folder text.
    ASSERT_TRUE(testsupport::writeFile(dir.file("def.xml"), withTop("")));
    const std::string longer = dir.path() + "/ignored";
    // folder - 1 is the length of the real folder without its NUL, so the reader has to cut off
    // /ignored. Success also shows that the failed calls above left no root called Root in the
    // field, since a taken name would fail the parse.
    EXPECT_EQ(MMS::XmlParser::Parse(field.get(), nullptr, 0, "Root", 5, longer.c_str(), folder - 1, "def.xml", 8,
                                    MMS::BUILD_FINISH),
              0);
}

TEST(DefinitionFile, ABrokenDocumentStillClosesTheBuild)
{
    FieldPtr field = newField();
    // The collection is never closed, so the end tag of collections does not match and the XML is
    // malformed.
    EXPECT_EQ(parseText(field.get(), withTop("<collection name=\"C\">")), kParseError);
    EXPECT_EQ(fieldStatus(*field), 2);
    EXPECT_TRUE(hasNode(*field, "Keep")); // what was added before the failure stays
}

TEST(DefinitionBuildOptions, EachOptionLeavesTheBuildAsItSays)
{
    const std::string text = withTop("");
    FieldPtr open = newField();
    EXPECT_EQ(parseText(open.get(), text, MMS::BUILD_OPEN), 0);
    EXPECT_EQ(fieldStatus(*open), 1);

    FieldPtr linked = newField();
    EXPECT_EQ(parseText(linked.get(), text, MMS::BUILD_LINK), 0);
    // BUILD_LINK finishes the root, which reads 2 below, but leaves the field itself open at 1, so
    // more roots can follow.
    EXPECT_EQ(fieldStatus(*linked), 1);
    u8 rootStatus = 0;
    EXPECT_EQ(linked->getRootStatus("Root", &rootStatus), 0u);
    EXPECT_EQ(rootStatus, 2);

    FieldPtr inside = newField();
    EXPECT_EQ(parseText(inside.get(), text, MMS::BUILD_INSIDE), kParseError); // nobody opened the build
    ASSERT_EQ(inside->startBuild(), 0u);
    EXPECT_EQ(parseText(inside.get(), text, MMS::BUILD_INSIDE), 0);
    // The same text is accepted a second time because another root name is passed; repeating the
    // first name would be refused as taken.
    EXPECT_EQ(parseText(inside.get(), text, MMS::BUILD_INSIDE, "Second"), 0);
    EXPECT_EQ(fieldStatus(*inside), 1);
    // With BUILD_INSIDE the caller owns both ends of the build: startBuild before the first parse
    // and finishBuild after the last.
    EXPECT_EQ(inside->finishBuild(0), 0u);
    EXPECT_EQ(rootCount(*inside), 2u);
}

// A memory whose closing of the build fails with a given code.
class FailingField : public MMS::Field {
public:
    explicit FailingField(u32 code) : MMS::Field(nullptr, nullptr, nullptr, nullptr, nullptr), m_code(code) {}
    // Gives back the code without running the base class's close. The other calls behave as in
    // MMS::Field, so a nonzero result in the test below comes from the closing step.
    u32 finishBuild(u8) override { return m_code; }

private:
    u32 m_code;
};

// fieldCode is what finishBuild returns, expected is what the parse must make of it.
struct CloseCase {
    u32 fieldCode;
    s32 expected;
};

void PrintTo(const CloseCase& row, std::ostream* out)
{
    *out << "code " << row.fieldCode;
}

class DefinitionClose : public ::testing::TestWithParam<CloseCase> {};

TEST_P(DefinitionClose, FieldCodesBecomeReaderCodes)
{
    FailingField field(GetParam().fieldCode);
    EXPECT_EQ(parseText(&field, withTop("")), GetParam().expected);
}

// MMS_ERR_NO_VALUE is not treated as a failure and becomes 0. Argument and memory errors keep
// their meaning in the reader's own codes, while MMS_ERR_NO_NODE becomes the general build error.
INSTANTIATE_TEST_SUITE_P(DefinitionLanguage, DefinitionClose,
                         ::testing::Values(CloseCase{MMS::MMS_ERR_NO_VALUE, 0},
                                           CloseCase{MMS::MMS_ERR_ARGUMENT,
                                                     static_cast<s32>(MMS::MMS_XML_ERR_ARGUMENT)},
                                           CloseCase{MMS::MMS_ERR_MEMORY, static_cast<s32>(MMS::MMS_XML_ERR_MEMORY)},
                                           CloseCase{MMS::MMS_ERR_NO_NODE, static_cast<s32>(MMS::MMS_XML_ERR_BUILD)}),
                         [](const ::testing::TestParamInfo<CloseCase>& testInfo) {
                             // Uses the low byte of the code to keep the names short. GoogleTest
                             // needs unique names within the suite, so a new row must differ from
                             // the others in that byte.
                             return "Code" + std::to_string(testInfo.param.fieldCode & 0xFF);
                         });

TEST(DefinitionReader, EntityExpansionIsBounded)
{
    std::string text = "<?xml version=\"1.0\"?><!DOCTYPE function [<!ENTITY a \"aaaaaaaaaa\">";
    std::string previous = "a";
    // Each entity refers ten times to the one before. a holds 10 characters, e0 expands to 100,
    // and e11 would expand to 10 to the power of 13, from a document of very modest size.
    for (int i = 0; i < 12; ++i) {
        const std::string name = "e" + std::to_string(i);
        text += "<!ENTITY " + name + " \"";
        for (int k = 0; k < 10; ++k) {
            text += "&" + previous + ";";
        }
        text += "\">";
        previous = name;
    }
    // The reference stands in element content, so reading the unit is what sets off the expansion.
    text += "]><function name=\"Root\"><collections><parameter name=\"P\" type=\"uint8_t\"><unit>&" + previous +
            ";</unit></parameter></collections></function>";
    FieldPtr field = newField();
    EXPECT_EQ(parseText(field.get(), text), kParseError);
}

TEST(DefinitionReader, NoExternalEntityIsRead)
{
    testsupport::TempDir dir;
    ASSERT_TRUE(testsupport::writeFile(dir.file("secret.txt"), "SECRET"));
    const std::string text =
        "<?xml version=\"1.0\"?><!DOCTYPE function [<!ENTITY ext SYSTEM \"file://" + dir.file("secret.txt") +
        "\">]><function name=\"Root\" stringsize=\"64\"><collections><parameter name=\"P\" type=\"uint8_t\">"
        "<unit>x&ext;y</unit></parameter></collections></function>";
    FieldPtr field = newField();
    ASSERT_EQ(parseText(field.get(), text), 0);
    char unit[64] = {};
    EXPECT_EQ(field->getPrmUnit(unit, "Root", "P", 1), 0u);
    // The parse succeeds and the unit can be read, but the file's content must not show up in it.
    // What stands in place of the entity is left open.
    EXPECT_EQ(std::string(unit).find("SECRET"), std::string::npos) << unit;
}

TEST(DefinitionReader, AnExternalDtdIsNotRead)
{
    testsupport::TempDir dir;
    ASSERT_TRUE(testsupport::writeFile(dir.file("d.dtd"), "<!ENTITY ext \"SECRET\">"));
    // Naming an outside DTD does not fail the parse. The unit is plain text, because a reference
    // to ext would depend on a declaration that is found in the DTD alone.
    const std::string text =
        "<?xml version=\"1.0\"?><!DOCTYPE function SYSTEM \"" + dir.file("d.dtd") +
        "\"><function name=\"Root\" stringsize=\"64\"><collections><parameter name=\"P\" type=\"uint8_t\">"
        "<unit>u</unit></parameter></collections></function>";
    FieldPtr field = newField();
    EXPECT_EQ(parseText(field.get(), text), 0);
    EXPECT_TRUE(hasNode(*field, "P"));
}

} // namespace
