// The "DataInfo" option data: values set by path, the exported image read back by another
// object and by an independent python3 reader.
#include "TempDir.h"
#include "TestPaths.h"
#include "TestProcess.h"

#include "rackmodel/HMBDFMMSOptionData.h"
#include "KLIB/klib_status.h"

#include <gtest/gtest.h>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

namespace {

KVariant text(const char* value)
{
    return KVariant(value, std::numeric_limits<u32>::max());
}

// Export takes two calls: the first gives the size for the buffer, the second fills it and must
// use exactly that many bytes. The checks are EXPECT because googletest's ASSERT macros work only
// in functions returning void.
std::vector<u8> exportImage(HMBDFMMSOptionData& option)
{
    unsigned size = 0;
    EXPECT_GE(option.getExportDataSize(size), 0);
    std::vector<u8> image(size);
    unsigned used = 0;
    EXPECT_GE(option.exportData(image.data(), size, used), 0);
    EXPECT_EQ(used, size);
    return image;
}

// Sets all five parameters to the values the tests below expect to read back. A failed ASSERT
// leaves only this function; the calling test goes on.
void fill(HMBDFMMSOptionData& option)
{
    // Version is set from a signed integer and UnitID from an unsigned one, yet both are later
    // read with toUInt32.
    ASSERT_GE(option.setValue("DataInfo/Version", KVariant(256)), 0);
    ASSERT_GE(option.setValue("DataInfo/ModelType", text("Tarn")), 0);
    ASSERT_GE(option.setValue("DataInfo/UnitID", KVariant(4u)), 0);
    ASSERT_GE(option.setValue("DataInfo/ModelName", text("Tarn-A2")), 0);
    ASSERT_GE(option.setValue("DataInfo/MMSField", text("Backup")), 0);
}

std::vector<std::string> lines(const std::string& text)
{
    std::vector<std::string> out;
    std::istringstream in(text);
    // getline drops the line ends, so output that closes with a newline adds no empty last
    // element.
    for (std::string line; std::getline(in, line);)
        out.push_back(line);
    return out;
}

TEST(OptionData, ImageCarriesTheValuesIntoAnotherObject)
{
    HMBDFMMSOptionData source;
    fill(source);
    const std::vector<u8> image = exportImage(source);

    // The target never sees fill, so whatever it answers can only have come through the image.
    HMBDFMMSOptionData target;
    ASSERT_GE(target.importData(image.data(), static_cast<unsigned>(image.size())), 0);
    KVariant value;
    ASSERT_GE(target.getValue("DataInfo/ModelName", value), 0);
    EXPECT_STREQ(value.toString(), "Tarn-A2");
    ASSERT_GE(target.getValue("DataInfo/Version", value), 0);
    EXPECT_EQ(value.toUInt32(), 256u);
    ASSERT_GE(target.getValue("DataInfo/UnitID", value), 0);
    EXPECT_EQ(value.toUInt32(), 4u);
}

TEST(OptionData, UnitIdIsClampedToItsMaximum)
{
    HMBDFMMSOptionData option;
    // A value over the maximum is not refused: setting 40 succeeds and 31 is what is kept.
    ASSERT_GE(option.setValue("DataInfo/UnitID", KVariant(40u)), 0);
    KVariant value;
    ASSERT_GE(option.getValue("DataInfo/UnitID", value), 0);
    EXPECT_EQ(value.toUInt32(), 31u);
}

TEST(OptionData, ASecondFieldIsRefusedAndDamagedImagesFail)
{
    HMBDFMMSOptionData option;
    // A newly made object already has its field, so even the first explicit call is one too many.
    EXPECT_EQ(option.constructMMSField(), KLIB_E_FAIL_S32);
    const u8 junk[] = {'M', 'M', 'X', 88, 0, 0, 0, 0};
    EXPECT_LT(option.importData(junk, sizeof junk), 0);
    EXPECT_LT(option.importData(nullptr, 0), 0);
    KVariant value;
    EXPECT_LT(option.getValue("DataInfo/Nothing", value), 0);
}

TEST(OptionData, DefinitionTextIsGivenWithItsNul)
{
    // The length is one more than the text's own: a text of 10 characters would be given as 11.
    EXPECT_EQ(HMBDFMMSOptionData::definitionLength(), std::string(HMBDFMMSOptionData::definitionText()).size() + 1);
}

TEST(OptionData, IndependentReaderSeesTheFiveParametersOfTheTable)
{
    HMBDFMMSOptionData option;
    fill(option);
    const std::vector<u8> image = exportImage(option);
    testsupport::TempDir folder;
    // The string is built from iterators because the image is binary: a zero byte must not end it
    // early.
    ASSERT_TRUE(testsupport::writeFile(folder.file("option.img"), std::string(image.begin(), image.end())));
    const testsupport::ProcessResult read = testsupport::runProcess(
        {testsupport::python3(), testsupport::sourcePath("tests/halvard/device/support/mms_image_reader.py"),
         folder.file("option.img")});
    ASSERT_EQ(read.exitCode, 0) << read.err;

    // Class 0 text, 2 unsigned; widths are bytes (a text's capacity).
    const std::vector<std::string> expected = {
        "HEADER LIT - " + std::to_string(48 * 2 + 32 * 5) + " 56",
        "COL DataInfo 1 56 0",
        "COL DataInfo/DataInfo 1 56 0",
        "PR DataInfo/DataInfo/Version 2 4 1",
        "PR DataInfo/DataInfo/ModelType 0 12 1",
        "PR DataInfo/DataInfo/UnitID 2 4 1",
        "PR DataInfo/DataInfo/ModelName 0 24 1",
        "PR DataInfo/DataInfo/MMSField 0 12 1",
        "VAL DataInfo/Version[0,0] 256",
        "VAL DataInfo/ModelType[0,0] \"Tarn\"",
        "VAL DataInfo/UnitID[0,0] 4",
        "VAL DataInfo/ModelName[0,0] \"Tarn-A2\"",
        "VAL DataInfo/MMSField[0,0] \"Backup\"",
    };
    // Whole lists are compared, so a missing, extra or reordered line fails too. In the header,
    // 256 is 48 for each of the two COL lines plus 32 for each of the five PR lines, and 56 is the
    // sum of the parameter widths, 4 + 12 + 4 + 24 + 12. A new parameter changes all of these
    // numbers.
    EXPECT_EQ(lines(read.out), expected);
}

} // namespace
