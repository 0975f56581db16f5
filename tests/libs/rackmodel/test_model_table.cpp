// The nine rack models: names, mount names, field tags and the device-text adjustments.
#include "rackmodel/ModelTable.h"

#include <cstring>
#include <gtest/gtest.h>
#include <ostream>
#include <string>

namespace {

// One expected row of the model table. Names are unique but field tags are shared: Tarn-A, Tarn-B,
// Tarn-C and Tarn-E all carry "Tarn".
struct ModelRow {
    int type;
    const char* name;
    const char* fieldTag;
};

// googletest finds this function by argument-dependent lookup, so it must stay in the namespace of
// ModelRow. Failure messages then show the model's name in place of raw bytes.
void PrintTo(const ModelRow& row, std::ostream* out)
{
    *out << row.name;
}

class ModelRows : public ::testing::TestWithParam<ModelRow> {};

TEST_P(ModelRows, NameTagAndTypeAgree)
{
    const ModelRow& row = GetParam();
    ASSERT_NE(Hlvd::getModelName(row.type), nullptr);
    EXPECT_STREQ(Hlvd::getModelName(row.type), row.name);
    EXPECT_STREQ(Hlvd::getMountName(row.type), row.name);
    EXPECT_STREQ(Hlvd::getModelFileFieldTag(row.type), row.fieldTag);
    // Closes the circle: the type gave the name above, and the name must lead back to the same
    // type.
    EXPECT_EQ(Hlvd::getModelType(row.name), row.type);
}

INSTANTIATE_TEST_SUITE_P(Models, ModelRows,
                         ::testing::Values(ModelRow{1, "Tarn-A", "Tarn"}, ModelRow{2, "Tarn-B", "Tarn"},
                                           ModelRow{3, "Tarn-C", "Tarn"}, ModelRow{4, "Tarn-E", "Tarn"},
                                           ModelRow{5, "Strom-A", "Strom"}, ModelRow{6, "Kovar-A", "Kovar"},
                                           ModelRow{7, "Ilmar-A", "Ilmar"}, ModelRow{8, "Tarn-A2", "Tarn2"},
                                           ModelRow{9, "Tarn-B2", "Tarn2"}),
                         [](const ::testing::TestParamInfo<ModelRow>& testInfo) {
                             // The suffix uses the type because googletest allows no hyphen in a
                             // test name, which rules out "Tarn-A". Types differ in every row, so
                             // the suffixes do too.
                             return "Type" + std::to_string(testInfo.param.type);
                         });

TEST(ModelTable, UnknownNamesAndTypes)
{
    // Names match only exactly: a bare family name, other letter case or a trailing space all give
    // 0, as does null.
    EXPECT_EQ(Hlvd::getModelType("Tarn"), 0);
    EXPECT_EQ(Hlvd::getModelType("tarn-a"), 0);
    EXPECT_EQ(Hlvd::getModelType("Tarn-A "), 0);
    EXPECT_EQ(Hlvd::getModelType(nullptr), 0);
    // Type 0 is a special case: it has the mount name "BLANK" but neither a model name nor a field
    // tag.
    EXPECT_STREQ(Hlvd::getMountName(0), "BLANK");
    EXPECT_EQ(Hlvd::getMountName(10), nullptr);
    EXPECT_EQ(Hlvd::getMountName(-1), nullptr);
    EXPECT_EQ(Hlvd::getModelName(0), nullptr);
    EXPECT_EQ(Hlvd::getModelName(10), nullptr);
    EXPECT_EQ(Hlvd::getModelFileFieldTag(0), nullptr);
}

TEST(ModelTable, OnlyTheSlotRackConvertsItsDeviceTexts)
{
    EXPECT_EQ(Hlvd::getConvModelType(5), Hlvd::STRCONV_CONVERT);
    for (unsigned char type : {0, 1, 4, 6, 9, 255})
        EXPECT_EQ(Hlvd::getConvModelType(type), Hlvd::STRCONV_NONE) << int(type);
    EXPECT_TRUE(Hlvd::typeMatched(Hlvd::STRCONV_NONE, Hlvd::STRCONV_NONE));
    EXPECT_FALSE(Hlvd::typeMatched(Hlvd::STRCONV_NONE, Hlvd::STRCONV_CONVERT));

    EXPECT_STREQ(Hlvd::convertDevInfoString_version(5, "0.0.0"), "1.0.0");
    const char* version = "0.0.0";
    // EXPECT_EQ on two char pointers compares addresses, so this demands the caller's own pointer
    // back, not an equal copy. Text that needs no conversion is passed through this way, whether
    // the type or the text is the reason.
    EXPECT_EQ(Hlvd::convertDevInfoString_version(6, version), version);
    const char* other = "0.0.1";
    EXPECT_EQ(Hlvd::convertDevInfoString_version(5, other), other);
    EXPECT_STREQ(Hlvd::convertDevInfoString_runmode(5, "booting"), "initialize");
    const char* running = "normal";
    EXPECT_EQ(Hlvd::convertDevInfoString_runmode(5, running), running);
    const char* booting = "booting";
    EXPECT_EQ(Hlvd::convertDevInfoString_runmode(1, booting), booting);
    EXPECT_EQ(Hlvd::convertDevInfoString_version(5, nullptr), nullptr);
}

} // namespace
