// The update package's contents list: root name, package version, main firmware version.
#include "TempDir.h"
#include "unpack/UpdaterContentsReader.h"

#include <QXmlStreamReader>
#include <gtest/gtest.h>
#include <string>

namespace {

// One contents list with the outcome expected from read(). The root and version columns are
// checked on failure too, so a row also fixes what a failed read leaves in the outputs.
struct ListCase {
    const char* label;
    const char* xml;
    // What root holds before the call: empty lets the reader fill in the document's root element
    // name, anything else must survive.
    const char* rootOnEntry;
    bool result;
    const char* root;
    const char* version;
};

// Found by GoogleTest through argument-dependent lookup; without it a failing row would be printed
// as raw bytes.
void PrintTo(const ListCase& row, std::ostream* out)
{
    *out << row.label;
}

class ContentsListTest : public ::testing::TestWithParam<ListCase> {};

TEST_P(ContentsListTest, Read)
{
    const ListCase& c = GetParam();
    testsupport::TempDir tmp;
    const std::string path = tmp.file("updater_contents.xml");
    ASSERT_TRUE(testsupport::writeFile(path, c.xml));
    UpdaterContentsReader reader;
    QString root = QString::fromUtf8(c.rootOnEntry);
    // A marker that tells "not written" from "written as empty": a version element without VALUE
    // succeeds with "", while a list without the element leaves "untouched".
    QString version = QStringLiteral("untouched");
    EXPECT_EQ(reader.read(QString::fromStdString(path), root, version), c.result);
    EXPECT_EQ(root.toStdString(), c.root);
    EXPECT_EQ(version.toStdString(), c.version);
}

// The rows fix where a version counts: directly inside an ATTRIBUTE, so the "0" nested in NOTE is
// passed over for "2.05", and a later ATTRIBUTE is still searched. The root name is set even when
// no version follows. Reading ends at the version, so broken markup after it does no harm, while
// broken markup before it fails. Labels become test names and must be unique, made of letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Variants, ContentsListTest,
    ::testing::Values(
        ListCase{"version", "<UPDATER><ATTRIBUTE><UPDATE_PACKAGE_VERSION VALUE=\"1.20\"/></ATTRIBUTE></UPDATER>", "",
                 true, "UPDATER", "1.20"},
        ListCase{"no_version", "<UPDATER><ATTRIBUTE><OTHER VALUE=\"1\"/></ATTRIBUTE></UPDATER>", "", false, "UPDATER",
                 "untouched"},
        ListCase{"declaration_and_comments",
                 "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<!-- list -->\n<KOVAR_UPDATE>\n"
                 "  <DATA_FILES><DATA_FILE><FILE_VERSION VALUE=\"9\"/></DATA_FILE></DATA_FILES>\n"
                 "  <INFO><ATTRIBUTE>\n    <NOTE VALUE=\"x\"><UPDATE_PACKAGE_VERSION VALUE=\"0\"/></NOTE>\n"
                 "    <UPDATE_PACKAGE_VERSION VALUE=\"2.05\"/>\n  </ATTRIBUTE></INFO>\n</KOVAR_UPDATE>\n",
                 "", true, "KOVAR_UPDATE", "2.05"},
        ListCase{"second_attribute_holds_it",
                 "<R><ATTRIBUTE/><ATTRIBUTE><UPDATE_PACKAGE_VERSION VALUE=\"3\"/></ATTRIBUTE></R>", "", true, "R", "3"},
        ListCase{"value_missing", "<R><ATTRIBUTE><UPDATE_PACKAGE_VERSION/></ATTRIBUTE></R>", "", true, "R", ""},
        ListCase{"root_name_kept", "<R><ATTRIBUTE><UPDATE_PACKAGE_VERSION VALUE=\"4\"/></ATTRIBUTE></R>", "GIVEN", true,
                 "GIVEN", "4"},
        ListCase{"names_are_case_sensitive",
                 "<R><attribute><UPDATE_PACKAGE_VERSION VALUE=\"5\"/></attribute>"
                 "<ATTRIBUTE><update_package_version VALUE=\"6\"/></ATTRIBUTE></R>",
                 "", false, "R", "untouched"},
        ListCase{"malformed_before_version",
                 "<R><ATTRIBUTE><BROKEN></ATTRIBUTE>"
                 "<UPDATE_PACKAGE_VERSION VALUE=\"7\"/></R>",
                 "", false, "R", "untouched"},
        ListCase{"version_before_malformed_tail",
                 "<R><ATTRIBUTE><UPDATE_PACKAGE_VERSION VALUE=\"8\"/></ATTRIBUTE><</R>", "", true, "R", "8"},
        ListCase{"not_xml", "version=1.0", "", false, "", "untouched"},
        ListCase{"empty", "", "", false, "", "untouched"}),
    [](const ::testing::TestParamInfo<ListCase>& testInfo) { return std::string(testInfo.param.label); });

TEST(ContentsListFileTest, MissingFileLeavesOutputsAlone)
{
    UpdaterContentsReader reader;
    // Both outputs start non-empty, so clearing them on a failed open would be noticed.
    QString root = QStringLiteral("r");
    QString version = QStringLiteral("v");
    EXPECT_FALSE(reader.read(QStringLiteral("/nonexistent/updater_contents.xml"), root, version));
    EXPECT_EQ(root, QStringLiteral("r"));
    EXPECT_EQ(version, QStringLiteral("v"));
}

struct DataFilesCase {
    const char* label;
    const char* xml;
    bool result;
    // Compared on failure as well: a version met before the failure stays in the output.
    const char* version;
};

void PrintTo(const DataFilesCase& row, std::ostream* out)
{
    *out << row.label;
}

class DataFilesTest : public ::testing::TestWithParam<DataFilesCase> {};

TEST_P(DataFilesTest, MainFirmwareVersion)
{
    QXmlStreamReader xml(QByteArray(GetParam().xml));
    // readDataFiles() expects the reader to stand on the DATA_FILES start tag already, as it does
    // when called in the middle of a document.
    ASSERT_TRUE(xml.readNextStartElement()); // the DATA_FILES element
    UpdaterContentsReader reader;
    QString version;
    EXPECT_EQ(reader.readDataFiles(xml, version), GetParam().result);
    EXPECT_EQ(version.toStdString(), GetParam().version);
}

// Both "Firm" and "MAIN" name the main firmware, in exactly that letter case, and the first such
// DATA_FILE wins: "2.0", not the later "3.0". Its version may come before its module name, and a
// DATA_FILE nested in another element is ignored. Without a match the last version read remains,
// "5" in no_main. An element cut off before its end tag fails even though name and version were
// both read.
INSTANTIATE_TEST_SUITE_P(
    Variants, DataFilesTest,
    ::testing::Values(DataFilesCase{"firm",
                                    "<DATA_FILES><DATA_FILE><MODULE_NAME VALUE=\"Firm\"/>"
                                    "<FILE_VERSION VALUE=\"1.2.3\"/></DATA_FILE></DATA_FILES>",
                                    true, "1.2.3"},
                      DataFilesCase{
                          "main_after_others",
                          "<DATA_FILES><DATA_FILE><MODULE_NAME VALUE=\"DSP\"/><FILE_VERSION VALUE=\"0.9\"/></DATA_FILE>"
                          "<SKIP><DATA_FILE><MODULE_NAME VALUE=\"MAIN\"/></DATA_FILE></SKIP>"
                          "<DATA_FILE><FILE_VERSION VALUE=\"2.0\"/><MODULE_NAME VALUE=\"MAIN\"/></DATA_FILE>"
                          "<DATA_FILE><MODULE_NAME VALUE=\"Firm\"/><FILE_VERSION VALUE=\"3.0\"/></DATA_FILE>"
                          "</DATA_FILES>",
                          true, "2.0"},
                      DataFilesCase{"no_main",
                                    "<DATA_FILES><DATA_FILE><MODULE_NAME VALUE=\"main\"/>"
                                    "<FILE_VERSION VALUE=\"4\"/></DATA_FILE><DATA_FILE><FILE_VERSION VALUE=\"5\"/>"
                                    "</DATA_FILE></DATA_FILES>",
                                    false, "5"},
                      DataFilesCase{"cut_off_inside_main",
                                    "<DATA_FILES><DATA_FILE><MODULE_NAME VALUE=\"Firm\"/>"
                                    "<FILE_VERSION VALUE=\"6\"/>",
                                    false, "6"},
                      DataFilesCase{"empty", "<DATA_FILES/>", false, ""}),
    [](const ::testing::TestParamInfo<DataFilesCase>& testInfo) { return std::string(testInfo.param.label); });

} // namespace
