// The I/O units' set-up XML: the empty templates of the three models, the value tables and the
// element texts.
#include "workgroup/IoUnitModels.h"

#include <gtest/gtest.h>

namespace {

// Opens the elements that kFooter closes in reverse order. A model's own elements go between the
// two, directly inside mixer.
const char kHeader[] = "<sio800><attribute><format_version><version value=\"1.00\" /></format_version></attribute>"
                       "<setup_data><mixer>";
const char kFooter[] = "</mixer></setup_data></sio800>";

// The expected text is spelled out in full, independent of the helper used for the other two
// models. Eight analog channels have a trim each and share four gains in pairs. The eight digital
// ones share four src elements in pairs and a single dual_wire.
TEST(IoUnitSetup, TheA8D8Template)
{
    SIO800_A8D8Model model;
    EXPECT_EQ(model.modelXML(QString()),
              QStringLiteral("<sio800><attribute><format_version><version value=\"1.00\" /></format_version>"
                             "</attribute><setup_data><mixer><fs /><clock_source />"
                             "<src1 /><src2 /><src3 /><src4 />"
                             "<input_trim1 /><input_trim2 /><input_trim3 /><input_trim4 /><input_trim5 />"
                             "<input_trim6 /><input_trim7 /><input_trim8 />"
                             "<output_trim1 /><output_trim2 /><output_trim3 /><output_trim4 /><output_trim5 />"
                             "<output_trim6 /><output_trim7 /><output_trim8 />"
                             "<dual_wire1 />"
                             "<input_gain1 /><input_gain2 /><input_gain3 /><input_gain4 />"
                             "</mixer></setup_data></sio800>"));
}

// Numbering starts at 1, so elements("src", 2) gives "<src1 /><src2 />". A count of zero gives an
// empty text.
QString elements(const char* name, int count)
{
    QString text;
    for (int i = 1; i <= count; ++i)
        text += QStringLiteral("<%1%2 />").arg(QLatin1String(name)).arg(i);
    return text;
}

TEST(IoUnitSetup, TheD16AndA16Templates)
{
    SIO800_D16Model d16;
    SIO800_A16Model a16;
    const QString empty = QStringLiteral("<fs /><clock_source />");
    // Sixteen digital channels give 16 / 2 = 8 src and 16 / 8 = 2 dual_wire elements. The A16
    // model has neither, but a trim for each channel and a gain for each pair.
    EXPECT_EQ(d16.modelXML(QString()),
              QLatin1String(kHeader) + empty + elements("src", 8) + elements("dual_wire", 2) + QLatin1String(kFooter));
    EXPECT_EQ(a16.modelXML(QString()), QLatin1String(kHeader) + empty + elements("input_trim", 16) +
                                           elements("output_trim", 16) + elements("input_gain", 8) +
                                           QLatin1String(kFooter));
    // Text that is not empty replaces the whole template: clock_source and the others are not
    // filled in beside the given fs.
    EXPECT_EQ(d16.modelXML(QStringLiteral("<fs value=\"48k\"/>")),
              QLatin1String(kHeader) + QStringLiteral("<fs value=\"48k\"/>") + QLatin1String(kFooter));
    // The path names the nesting from the root down to mixer and must agree with the elements in
    // kHeader.
    EXPECT_EQ(d16.setupDataTag(), QStringLiteral("sio800/setup_data/mixer"));
    EXPECT_EQ(d16.fsTag(), QStringLiteral("fs"));
}

// The sums cover inputs and outputs together: 16 + 16 = 32 for D16, and 8 + 8 = 16 across the two
// kinds of channel for A8D8.
TEST(IoUnitSetup, ChannelCounts)
{
    SIO800_D16Model d16;
    SIO800_A16Model a16;
    SIO800_A8D8Model a8d8;
    EXPECT_EQ(d16.digitalInputNum() + d16.digitalOutputNum(), 32);
    EXPECT_EQ(d16.analogInputNum() + d16.analogOutputNum(), 0);
    EXPECT_EQ(a16.digitalInputNum() + a16.analogOutputNum(), 16);
    EXPECT_EQ(a8d8.digitalOutputNum() + a8d8.analogInputNum(), 16);
}

TEST(IoUnitSetup, ValuesToIndexesIgnoreCaseAndDefaultToTheFirst)
{
    SIO800_A16Model model;
    EXPECT_EQ(model.clocksrcToIdx(QStringLiteral("bnc")), 1);
    EXPECT_EQ(model.clocksrcToIdx(QStringLiteral("aes/ebu2-7/8")), 9);
    // Unknown text gives 0, which is also the index of the first entry, so a caller cannot tell
    // the two apart from the result.
    EXPECT_EQ(model.clocksrcToIdx(QStringLiteral("word clock")), 0);
    EXPECT_EQ(model.srcToIdx(QStringLiteral("ON")), 1);
    EXPECT_EQ(model.dualWireToIdx(QStringLiteral("maybe")), 0);
    EXPECT_EQ(model.inputGainToIdx(QStringLiteral("-10dbv")), 1);
    EXPECT_EQ(model.inputGainToIdx(QStringLiteral("0dB")), 0);
    EXPECT_DOUBLE_EQ(model.trimToDouble(QStringLiteral("-2.5")), -2.5);
    // Text that is not a number reads as a trim of zero.
    EXPECT_DOUBLE_EQ(model.trimToDouble(QStringLiteral("loud")), 0.0);
}

// make is a plain function pointer, so the lambdas in the table must not capture anything. They
// get the model as an argument instead.
struct TagCase {
    const char* name;
    QString (*make)(SIO800_A8D8Model&);
    const char* text;
};

void PrintTo(const TagCase& row, std::ostream* out)
{
    *out << row.name;
}

class IoUnitTags : public testing::TestWithParam<TagCase> {};

// Trims are written with two significant digits. The exact tie 12.5 goes to the even 12, while
// 99.5 rounds to 100, which needs three digits before the point and so turns into 1e+02.
TEST_P(IoUnitTags, ElementText)
{
    SIO800_A8D8Model model;
    EXPECT_EQ(GetParam().make(model), QString::fromUtf8(GetParam().text));
}

// Channels count from 0 and elements from 1. A src or gain element covers two channels, so channel
// 3 gives 3 / 2 + 1 = 2 and channel 5 gives 3. A dual_wire covers eight, so channel 7 gives 1 and
// channel 9 gives 2. A value index of -1 asks for the bare element name, and one past the table
// gives an empty value. For trims -2.0 asks for the name, since -1.0 is a real setting.
INSTANTIATE_TEST_SUITE_P(
    Cases, IoUnitTags,
    testing::Values(
        TagCase{"ClockSource", [](SIO800_A8D8Model& m) { return m.clockSrcTag(1); }, "<clock_source value=\"BNC\"/>"},
        TagCase{"ClockSourceOutside", [](SIO800_A8D8Model& m) { return m.clockSrcTag(10); },
                "<clock_source value=\"\"/>"},
        TagCase{"Src", [](SIO800_A8D8Model& m) { return m.srcTag(3, 1); }, "<src2 value=\"on\"/>"},
        TagCase{"DualWireName", [](SIO800_A8D8Model& m) { return m.dualWireTag(9, -1); }, "dual_wire2"},
        TagCase{"DualWire", [](SIO800_A8D8Model& m) { return m.dualWireTag(7, 0); }, "<dual_wire1 value=\"off\"/>"},
        TagCase{"InputGainOutside", [](SIO800_A8D8Model& m) { return m.inputGainTag(0, 5); },
                "<input_gain1 value=\"\"/>"},
        TagCase{"InputGain", [](SIO800_A8D8Model& m) { return m.inputGainTag(5, 1); },
                "<input_gain3 value=\"-10dBV\"/>"},
        TagCase{"TrimName", [](SIO800_A8D8Model& m) { return m.trimTag(0, true, -2.0); }, "input_trim1"},
        TagCase{"TrimMinusOne", [](SIO800_A8D8Model& m) { return m.trimTag(15, false, -1.0); },
                "<output_trim16 value=\"-1\"/>"},
        // '%.2g' as printf writes it (python3 '%.2g' % v gives the same).
        TagCase{"TrimTwoDigits", [](SIO800_A8D8Model& m) { return m.trimTag(1, true, 3.14159); },
                "<input_trim2 value=\"3.1\"/>"},
        TagCase{"TrimHalfToEven", [](SIO800_A8D8Model& m) { return m.trimTag(1, true, 12.5); },
                "<input_trim2 value=\"12\"/>"},
        TagCase{"TrimExponent", [](SIO800_A8D8Model& m) { return m.trimTag(1, true, 150.0); },
                "<input_trim2 value=\"1.5e+02\"/>"},
        TagCase{"TrimRoundsUp", [](SIO800_A8D8Model& m) { return m.trimTag(1, true, 99.5); },
                "<input_trim2 value=\"1e+02\"/>"},
        TagCase{"TrimSmall", [](SIO800_A8D8Model& m) { return m.trimTag(1, false, -0.95); },
                "<output_trim2 value=\"-0.95\"/>"}),
    [](const testing::TestParamInfo<TagCase>& caseInfo) { return std::string(caseInfo.param.name); });

} // namespace
