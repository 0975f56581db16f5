// Roots built from tables of node records: the same shape as a definition text gives the same
// schema, and the table's rules refuse what the definition language refuses.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "MMS/Parser/XmlParser/mms_StructArrayParser.h"
#include "MMS/Parser/XmlParser/mms_XmlParser.h"
#include "MMS/mms_Field.h"

using MMS::NodeStruct;
using MMS::StructArrayParser;

namespace {

// Builds roots from tables of node records with StructArrayParser and reads the result back
// through the field. One table is checked against a definition text of the same shape by exporting
// both roots and comparing the images. Other tests join two tables into one root, run through
// tables that must be refused, and call the parser's counting, validating and code-mapping helpers
// directly. Each field is owned by a FieldPtr, which deletes it when the test ends.
struct FieldDeleter {
    void operator()(MMS::Field* field) const { delete field; }
};
using FieldPtr = std::unique_ptr<MMS::Field, FieldDeleter>;

FieldPtr newField()
{
    return FieldPtr(new MMS::Field(nullptr, nullptr, nullptr, nullptr, nullptr));
}

// A record holds name, array size, 0 for a collection or 1 for a parameter, type, minimum,
// maximum, default, step and unit. Parameters belong to the collection record before them, so InCh
// owns Gain, Level and Label, and Out owns Trim. For the string type 0x201 the maximum is the
// capacity, and minimum and step stay empty.
const NodeStruct kBackup[] = {
    {"InCh", 4, 0, 0, "", "", "", "", ""},
    {"Gain", 1, 1, 0x002, "-6", "66", "0", "1", "dB"},
    {"Level", 2, 1, 0x101, "0", "100", "50", "1", ""},
    {"Label", 1, 1, 0x201, "", "16", "Ch", "", ""},
    {"Out", 2, 0, 0, "", "", "", "", ""},
    {"Trim", 1, 1, 0x004, "-100", "100", "0", "5", ""},
};

// Must mirror kBackup record for record, in the same order: a change to a name, type, array size
// or default in one needs the same change in the other, or the export comparison fails. The pairs
// also show the type codes: 0x002 is int16_t, 0x101 uint8_t, 0x004 int32_t.
const char kBackupText[] = R"(<function name="Backup" collections="3" parameters="4" stringsize="64">
  <collections>
    <collection name="InCh" arraysize="4">
      <parameter name="Gain" type="int16_t"><minimum>-6</minimum><maximum>66</maximum><default>0</default><step>1</step><unit>dB</unit></parameter>
      <parameter name="Level" type="uint8_t" arraysize="2"><minimum>0</minimum><maximum>100</maximum><default>50</default><step>1</step></parameter>
      <parameter name="Label" type="string"><maximum>16</maximum><default>Ch</default></parameter>
    </collection>
    <collection name="Out" arraysize="2">
      <parameter name="Trim" type="int32_t"><minimum>-100</minimum><maximum>100</maximum><default>0</default><step>5</step></parameter>
    </collection>
  </collections>
</function>
)";

std::vector<u8> exportWhole(MMS::IField& field, const char* root)
{
    u32 size = 0;
    // An empty vector stands for a failed size query or an empty export; the caller's size check
    // then stops the test.
    if (field.getExportDataSize(&size, root, nullptr, 0, 1) != 0 || size == 0) {
        return {};
    }
    std::vector<u8> image(size);
    u32 written = 0;
    EXPECT_FALSE(klib_failed(
        field.exportData(image.data(), &written, size, root, nullptr, 0, nullptr, 0, 1, 0, 0, 0, 1, nullptr)));
    // The queried size only sets the capacity, so the image is cut to what was actually written
    // before it is compared.
    image.resize(written);
    return image;
}

TEST(StructArray, SameShapeAsTheDefinitionTextSameSchema)
{
    FieldPtr fromTable = newField();
    StructArrayParser parser;
    // The name length counts the terminator: six letters and one make 7. The 6 after the table is
    // its number of records.
    ASSERT_EQ(parser.createMms(fromTable.get(), "Backup", 7, kBackup, 6), 0);
    FieldPtr fromText = newField();
    ASSERT_EQ(MMS::XmlParser::Parse(fromText.get(), nullptr, 0, "Backup", 7, kBackupText,
                                    static_cast<u32>(std::strlen(kBackupText)), MMS::BUILD_FINISH),
              0);
    const std::vector<u8> table = exportWhole(*fromTable, "Backup");
    const std::vector<u8> text = exportWhole(*fromText, "Backup");
    ASSERT_GT(table.size(), 88u);
    // The 32 bytes from offset 44 and everything from 88 on must agree; the other bytes of the
    // first 88 are not compared. The explicit length keeps a zero byte from ending the string
    // early.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(table.data()) + 44, 32),
              std::string(reinterpret_cast<const char*>(text.data()) + 44, 32));
    // Same tags, same defaults.
    EXPECT_EQ(std::vector<u8>(table.begin() + 88, table.end()), std::vector<u8>(text.begin() + 88, text.end()));
    KVariant a, b;
    // Collection 0 is InCh and its child 0 is Gain, whose minimum is -6 in both sources. Minimum
    // and unit are read separately, through the field rather than the image.
    const u32 gain[2] = {0, 0};
    ASSERT_EQ(fromTable->getPrmMinFast(&a, "Backup", gain, 2), 0u);
    ASSERT_EQ(fromText->getPrmMinFast(&b, "Backup", gain, 2), 0u);
    EXPECT_EQ(a.toInt32(), b.toInt32());
    char unit[8] = {};
    ASSERT_EQ(fromTable->getPrmUnitFast(unit, "Backup", gain, 2), 0u);
    EXPECT_STREQ(unit, "dB");
}

TEST(StructArray, TwoTablesBuildOneRoot)
{
    // X and Y each occur in more than one collection, which is allowed: names only have to differ
    // among nodes of the same parent.
    const NodeStruct first[] = {
        {"A", 1, 0, 0, "", "", "", "", ""}, {"X", 1, 1, 0x101, "0", "1", "0", "1", ""},
        {"B", 1, 0, 0, "", "", "", "", ""}, {"X", 1, 1, 0x101, "0", "1", "0", "1", ""},
        {"C", 1, 0, 0, "", "", "", "", ""}, {"X", 1, 1, 0x101, "0", "1", "0", "1", ""},
    };
    const NodeStruct second[] = {
        {"D", 2, 0, 0, "", "", "", "", ""},
        {"Y", 3, 1, 0x002, "-5", "5", "0", "1", ""},
        {"E", 1, 0, 0, "", "", "", "", ""},
        {"Y", 1, 1, 0x201, "", "8", "abcdefgh", "", ""},
    };
    FieldPtr field = newField();
    StructArrayParser parser;
    // The second table continues the root begun by the first, so its collections are numbered
    // after A, B and C.
    ASSERT_EQ(parser.createMms(field.get(), "Two", 4, first, 6, second, 4), 0);
    u32 collections = 0;
    ASSERT_EQ(field->getColAddrNum(&collections, "Two"), 0u);
    // Array elements count one by one: A, B, C and E give one each and D gives two, together 6.
    EXPECT_EQ(collections, 6u);
    KVariant text;
    // Child numbers run across both tables and ignore array sizes: A is 0, B 1, C 2, D 3, E 4. The
    // second array picks the element at each level, here the first.
    const u32 y[2] = {4, 0};
    const u32 ch[2] = {0, 0};
    ASSERT_EQ(field->getPrmFast(&text, nullptr, "Two", y, ch, 2, 0, 0), 0u);
    // The default has eight characters and the capacity is 8, so a text may fill it completely. It
    // is also the current value right after the build.
    EXPECT_STREQ(text.toString(), "abcdefgh");
}

struct BadTable {
    const char* name;
    std::vector<NodeStruct> nodes;
    s32 status;
};

void PrintTo(const BadTable& c, std::ostream* os)
{
    *os << c.name;
}

class StructArrayRefused : public ::testing::TestWithParam<BadTable> {};

TEST_P(StructArrayRefused, WithTheParserCode)
{
    const BadTable& c = GetParam();
    FieldPtr field = newField();
    StructArrayParser parser;
    // The tables are refused by createMms itself, and the exact code matters, not just the
    // failure.
    EXPECT_EQ(parser.createMms(field.get(), "Root", 5, c.nodes.data(), static_cast<u32>(c.nodes.size())), c.status);
}

const NodeStruct kCollection = {"C", 1, 0, 0, "", "", "", "", ""};
// The default is fixed at "0" and the step at "1" unless given, so a case can vary one property
// and leave the rest valid.
NodeStruct numeric(u32 type, const char* min, const char* max, const char* step = "1")
{
    return {"P", 1, 1, type, min, max, "0", step, ""};
}
// The first argument is the capacity, passed as text like the other limits, so it can fail to be a
// number.
NodeStruct text(const char* max, const char* def)
{
    return {"T", 1, 1, 0x201, "", max, def, "", ""};
}

// Text that is no number gives the parse code; a broken rule on order, range, type or name gives
// the name code. So "zero" and "x" fail to parse, while 0.5 is a number but no valid limit for
// 0x101. Every collection needs a parameter behind it, which rules out two in a row or one at the
// end. "abcde" has five characters, one more than the capacity of 4.
INSTANTIATE_TEST_SUITE_P(
    Cases, StructArrayRefused,
    ::testing::Values(
        BadTable{
            "endsWithCollection", {kCollection, numeric(0x101, "0", "1"), kCollection}, (s32)MMS::MMS_XML_ERR_NAME},
        BadTable{
            "twoCollectionsInARow", {kCollection, kCollection, numeric(0x101, "0", "1")}, (s32)MMS::MMS_XML_ERR_NAME},
        BadTable{"stepZero", {kCollection, numeric(0x101, "0", "1", "0")}, (s32)MMS::MMS_XML_ERR_NAME},
        BadTable{"int8Above127", {kCollection, numeric(0x001, "0", "200")}, (s32)MMS::MMS_XML_ERR_NAME},
        BadTable{"uint8Above255", {kCollection, numeric(0x101, "0", "300")}, (s32)MMS::MMS_XML_ERR_NAME},
        BadTable{"uint8Negative", {kCollection, numeric(0x101, "-1", "10")}, (s32)MMS::MMS_XML_ERR_NAME},
        BadTable{"floatLimits", {kCollection, numeric(0x101, "0.5", "10")}, (s32)MMS::MMS_XML_ERR_NAME},
        BadTable{"bitType", {kCollection, numeric(0x100, "0", "1")}, (s32)MMS::MMS_XML_ERR_NAME},
        BadTable{"noNumber", {kCollection, numeric(0x101, "zero", "1")}, (s32)MMS::MMS_XML_ERR_PARSE},
        BadTable{"defaultLongerThanText", {kCollection, text("4", "abcde")}, (s32)MMS::MMS_XML_ERR_NAME},
        BadTable{"textCapacityNoNumber", {kCollection, text("x", "a")}, (s32)MMS::MMS_XML_ERR_PARSE},
        BadTable{
            "arraySizeZero", {kCollection, {"P", 0, 1, 0x101, "0", "1", "0", "1", ""}}, (s32)MMS::MMS_XML_ERR_NAME},
        BadTable{"parameterFirst",
                 {numeric(0x101, "0", "1"), kCollection, numeric(0x101, "0", "1")},
                 (s32)MMS::MMS_XML_ERR_NAME},
        BadTable{"sameNameTwice",
                 {kCollection, numeric(0x101, "0", "1"), kCollection, numeric(0x101, "0", "1")},
                 (s32)MMS::MMS_XML_ERR_NAME}),
    [](const ::testing::TestParamInfo<BadTable>& testInfo) { return testInfo.param.name; });

TEST(StructArray, NodesBeforeARefusedOneStay)
{
    // The third record is refused, and the build stops there without undoing earlier work: C keeps
    // the one parameter already added, and the fourth record is not reached.
    const NodeStruct nodes[] = {kCollection, numeric(0x101, "0", "1"), numeric(0x101, "0", "300"),
                                numeric(0x101, "0", "2")};
    FieldPtr field = newField();
    StructArrayParser parser;
    EXPECT_EQ(parser.createMms(field.get(), "Root", 5, nodes, 4), (s32)MMS::MMS_XML_ERR_NAME);
    u32 children = 0;
    const u32 collection[1] = {0};
    ASSERT_EQ(field->getNumOfChildNodesFast(&children, "Root", collection, 1), 0u);
    EXPECT_EQ(children, 1u);
}

TEST(StructArray, TextDefaultWithinCapacityIsTaken)
{
    // The counterpart to the refused default: the same five characters fit a capacity of 8.
    const NodeStruct nodes[] = {kCollection, text("8", "abcde")};
    FieldPtr field = newField();
    StructArrayParser parser;
    ASSERT_EQ(parser.createMms(field.get(), "Root", 5, nodes, 2), 0);
    KVariant value;
    const u32 addr[2] = {0, 0};
    ASSERT_EQ(field->getPrmDefFast(&value, "Root", addr, 2), 0u);
    EXPECT_STREQ(value.toString(), "abcde");
}

TEST(StructArray, ArgumentsAndCodes)
{
    StructArrayParser parser;
    FieldPtr field = newField();
    // A missing field, a name length of 0, an empty table and a null table all give the argument
    // code.
    EXPECT_EQ(parser.createMms(nullptr, "R", 2, kBackup, 6), (s32)MMS::MMS_XML_ERR_ARGUMENT);
    EXPECT_EQ(parser.createMms(field.get(), "R", 0, kBackup, 6), (s32)MMS::MMS_XML_ERR_ARGUMENT);
    EXPECT_EQ(parser.createMms(field.get(), "R", 2, kBackup, 0), (s32)MMS::MMS_XML_ERR_ARGUMENT);
    EXPECT_EQ(parser.createMmsCore(field.get(), "R", nullptr, 1), (s32)MMS::MMS_XML_ERR_ARGUMENT);
    u32 c = 0, p = 0, b = 0;
    // Records are counted, not array elements, so InCh with its size of 4 is one collection.
    // Numeric defaults such as "50" add nothing to the string bytes.
    EXPECT_EQ(parser.countParams(kBackup, 6, &c, &p, &b), 0);
    EXPECT_EQ(c, 2u);
    EXPECT_EQ(p, 4u);
    EXPECT_EQ(b, 3u + 3u); // "Ch" and "dB" with their terminators
    EXPECT_EQ(parser.countParams(kBackup, 0, &c, &p, &b), (s32)MMS::MMS_XML_ERR_ARGUMENT);
    // Memory and duplicate errors are translated into parser codes, while a code without a
    // counterpart, and 0 for success, pass through unchanged.
    EXPECT_EQ(parser.toMmspError(MMS::MMS_ERR_MEMORY), (s32)MMS::MMS_XML_ERR_BUILD);
    EXPECT_EQ(parser.toMmspError(MMS::MMS_ERR_EXISTS), (s32)MMS::MMS_XML_ERR_NAME);
    EXPECT_EQ(parser.toMmspError(MMS::MMS_ERR_NO_VALUE), (s32)MMS::MMS_ERR_NO_VALUE);
    EXPECT_EQ(parser.toMmspError(0), 0);
    KVariant value(0);
    // The last argument decides whether zero is refused: the same 0 fails with true and passes
    // with false. This is the rule a step of 0 breaks in a table.
    EXPECT_EQ(parser.validateNumericParameter(&value, 1, 0x002, true), (s32)MMS::MMS_XML_ERR_NAME);
    EXPECT_EQ(parser.validateNumericParameter(&value, 1, 0x002, false), 0);
    // The second argument is a number class as cnvStrToNum reports it; 3 is refused although the
    // value itself is 0.
    EXPECT_EQ(parser.validateNumericParameter(&value, 3, 0x002, false), (s32)MMS::MMS_XML_ERR_PARSE);
    EXPECT_EQ(parser.validateNumericParameter(&value, 1, 0x304, false), (s32)MMS::MMS_XML_ERR_NAME);
    EXPECT_FALSE(parser.validate(nullptr));
    // A root name of 30 characters keeps 23 of them.
    const char* longName = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcd";
    // The length of 31 is 30 characters and the terminator. An overlong root name is cut, not
    // refused, unlike in extractName.
    ASSERT_EQ(parser.createMms(field.get(), longName, 31, kBackup, 6), 0);
    char name[24] = {};
    // This root has index 0, so the refused calls on the same field above left no root behind.
    ASSERT_EQ(field->getRootIdentifier(name, 0), 0u);
    EXPECT_EQ(std::string(name), std::string(longName, 23));
}

} // namespace
