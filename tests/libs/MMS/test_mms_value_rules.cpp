// The value rules of a write, in tables: limits with clamping or refusal, step rounding, bit
// parameters and strings. Integer parameters without limits are held to their type's range.
#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "MMS/mms_Collection.h"
#include "MMS/mms_StringMemoryFactory.h"
#include "MmsTestRoot.h"

using namespace MMS;
using namespace mmstest;

namespace {

// A value described in plain data: the variant is made when the test runs (test tables live
// until the process ends, longer than the heap the variants' texts come from).
struct Val {
    // Selects which of the other fields counts; the helpers below leave the unused ones zero or
    // empty.
    int type;
    // Wide enough to hold both int and unsigned values unchanged.
    s64 integer;
    float real;
    std::string chars;
    KVariant make() const
    {
        switch (type) {
        case KVARIANT_TYPE_INT32:
            return KVariant(static_cast<int>(integer));
        case KVARIANT_TYPE_UINT32:
            return KVariant(static_cast<unsigned>(integer));
        case KVARIANT_TYPE_FLOAT:
            return KVariant(real);
        default:
            return KVariant(chars.c_str(), 1023);
        }
    }
};
Val vi32(int v)
{
    return {KVARIANT_TYPE_INT32, v, 0.0f, ""};
}
Val vu32(unsigned v)
{
    // Widening to s64 keeps values above 2147483647 positive, so make() gets the same unsigned
    // number back.
    return {KVARIANT_TYPE_UINT32, v, 0.0f, ""};
}
Val vf32(float v)
{
    return {KVARIANT_TYPE_FLOAT, 0, v, ""};
}
Val vtext(const char* t)
{
    return {KVARIANT_TYPE_STRING, 0, 0.0f, t};
}

// One row of a rule table: how the parameter is declared, what is written and how, and what must
// come of it.
struct RuleCase {
    std::string name;
    // A function rather than a finished PrmSpec, so that the spec, like the value, is made only
    // when the test runs.
    std::function<PrmSpec()> spec;
    Val value;
    // MMS_REFUSE_ bits; with 0 the write adjusts the value instead of refusing it.
    u16 mode;
    u32 status; // result of the write
    // Also checked after a refused write, when the parameter must still read as it did before.
    Val stored; // value read back afterwards
};

// gtest prints the parameter of a failing case through this operator; without it the output would
// be raw bytes.
std::ostream& operator<<(std::ostream& out, const RuleCase& c)
{
    return out << c.name;
}

// Writes one value into a fresh root holding just the parameter, defaults set.
class ValueRules : public ::testing::TestWithParam<RuleCase> {};

// Runs one table row: builds the root with defaults, writes, compares the exact status, reads
// back, and then puts the same value through checkPrmFast.
TEST_P(ValueRules, WriteThenRead)
{
    const RuleCase& c = GetParam();
    TestRoot t("Rules");
    u32 index = 0;
    ASSERT_EQ(t.addPrm({}, c.spec(), &index), 0u);
    const u32 addr[1] = {index};
    // The build stores the default; only a parameter that kept none makes it warn.
    const u32 built = t.root->finishBuild(1);
    KVariant def;
    const u32 hasDefault = t.root->getPrmDefFast(&def, addr, 1);
    ASSERT_TRUE(hasDefault == 0 || hasDefault == MMS_ERR_NO_VALUE) << std::hex << hasDefault;
    // The expected build status follows from the default lookup, so rows with and without a usable
    // default share this body.
    ASSERT_EQ(built, hasDefault == 0 ? 0u : MMS_ERR_NO_VALUE);
    const u32 ch[1] = {0};
    // Compared as a whole, so a missing or additional MMS_CLAMPED bit fails the row.
    EXPECT_EQ(t.root->setPrmFast(c.value.make(), addr, ch, 1, 1, 0, c.mode, 1, nullptr), c.status);
    KVariant back;
    ASSERT_FALSE(klib_failed(t.root->getPrmFast(&back, nullptr, addr, ch, 1, 0, 1)));
    EXPECT_TRUE(back == c.stored.make()) << "read back type " << back.getType() << " int " << back.toInt32()
                                         << " float " << back.toFloat() << " text "
                                         << (back.toString() ? back.toString() : "");
    // checkPrm applies the same rules without storing.
    KVariant checked(c.value.make());
    const u32 check = t.root->checkPrmFast(&checked, addr, 1, c.mode);
    // A range refusal must be the same in both calls. Other failures, such as text beyond the
    // capacity, are not compared.
    if (c.status == MMS_ERR_RANGE) {
        EXPECT_EQ(check, c.status);
    } else if (!klib_failed(c.status)) {
        // The check stores nothing and so cannot report a change: ADJUSTED leaves MMS_CLAMPED and
        // CHANGED leaves 0.
        EXPECT_EQ(check, c.status & MMS_CLAMPED);
    }
}

const u32 CHANGED = MMS_CHANGED;
// Rounding to a step sets the same bit as clamping to a limit, so this stands for both.
const u32 ADJUSTED = MMS_CHANGED | MMS_CLAMPED;

// Limits are compared by numeric value, not by bit pattern: -5 into uint8 becomes 0 rather than
// 255, and a large unsigned into int32 becomes 2147483647 rather than a negative number. In
// range(10, 5) the maximum is dropped and the minimum stays, so 100 passes and 3 becomes 10.
// Refused writes leave the default, or zero where there is none. The lambda names each test after
// its row, so names must be unique within a table and made of letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(
    Clamping, ValueRules,
    ::testing::Values(RuleCase{"Int16AboveMaxClamps", [] { return PrmSpec("P", MMS_TYPE_INT16).withMax(32767); },
                               vi32(40000), 0, ADJUSTED, vi32(32767)},
                      RuleCase{"Int16AboveMaxRefused", [] { return PrmSpec("P", MMS_TYPE_INT16).withMax(32767); },
                               vi32(40000), MMS_REFUSE_ABOVE_MAX, MMS_ERR_RANGE, vi32(0)},
                      RuleCase{"Uint8NegativeClampsToZero", [] { return PrmSpec("P", MMS_TYPE_UINT8).withDefault(7u); },
                               vi32(-5), 0, ADJUSTED, vu32(0)},
                      RuleCase{"Uint8NegativeRefused", [] { return PrmSpec("P", MMS_TYPE_UINT8).withDefault(7u); },
                               vi32(-5), MMS_REFUSE_BELOW_MIN, MMS_ERR_RANGE, vu32(7)},
                      RuleCase{"MaxBelowMinIsDropped",
                               [] { return PrmSpec("P", MMS_TYPE_INT32).range(10, 5).withDefault(20); }, vi32(100), 0,
                               CHANGED, vi32(100)},
                      RuleCase{"OnlyLimitedBelowWithoutMax",
                               [] { return PrmSpec("P", MMS_TYPE_INT32).range(10, 5).withDefault(20); }, vi32(3), 0,
                               ADJUSTED, vi32(10)},
                      RuleCase{"FloatLimits", [] { return PrmSpec("P", MMS_TYPE_FLOAT).range(-1.5f, 2.5f); },
                               vf32(9.0f), 0, ADJUSTED, vf32(2.5f)},
                      RuleCase{"SignedTakesLargeUnsignedAsTooLarge", [] { return PrmSpec("P", MMS_TYPE_INT32); },
                               vu32(MMS::MMS_ERR_GENERIC), 0, ADJUSTED, vi32(2147483647)},
                      RuleCase{"SameValueNoChange", [] { return PrmSpec("P", MMS_TYPE_INT32).withDefault(4); }, vi32(4),
                               0, 0u, vi32(4)}),
    [](const ::testing::TestParamInfo<RuleCase>& testInfo) { return testInfo.param.name; });

// Integer types act as limits where no attribute is given (40000 into int16 no longer keeps the
// low 16 bits), also under the refusing mode bits and after rounding.
INSTANTIATE_TEST_SUITE_P(
    TypeLimits, ValueRules,
    ::testing::Values(RuleCase{"Int16WithoutMaxHeldToType", [] { return PrmSpec("P", MMS_TYPE_INT16); }, vi32(40000), 0,
                               ADJUSTED, vi32(32767)},
                      RuleCase{"Int8WithoutMaxRefused", [] { return PrmSpec("P", MMS_TYPE_INT8); }, vi32(200),
                               MMS_REFUSE_ABOVE_MAX, MMS_ERR_RANGE, vi32(0)},
                      RuleCase{"Int8WithoutMinHeldToType", [] { return PrmSpec("P", MMS_TYPE_INT8); }, vi32(-300), 0,
                               ADJUSTED, vi32(-128)},
                      RuleCase{"Uint16WithoutMaxHeldToType", [] { return PrmSpec("P", MMS_TYPE_UINT16); }, vu32(70000),
                               0, ADJUSTED, vu32(65535)},
                      RuleCase{"RoundedBelowUnsignedTypeMin",
                               [] { return PrmSpec("P", MMS_TYPE_UINT8).withDefault(10u).withStep(4u); }, vu32(1), 0,
                               ADJUSTED, vu32(0)},
                      RuleCase{"RoundedBelowInt32Min",
                               [] { return PrmSpec("P", MMS_TYPE_INT32).withDefault(0).withStep(3u); },
                               vi32(-2147483647), 0, ADJUSTED, vi32(-2147483647 - 1)},
                      RuleCase{"RoundedBelowMinRefused",
                               [] { return PrmSpec("P", MMS_TYPE_INT32).range(3, 100).withNominal(2).withStep(5u); },
                               vi32(4), MMS_REFUSE_BELOW_MIN, MMS_ERR_RANGE,
                               vi32(2)}), // 0 is below 3: reads as the nominal
    [](const ::testing::TestParamInfo<RuleCase>& testInfo) { return testInfo.param.name; });

// The grid is base + n * step, with the nominal as base, or else the default; with neither there
// is no rounding. Rounding goes towards minus infinity. With base 2 and step 5, 9 is 7 above the
// base, one whole step, and gives 7; -5 is 7 below, which takes two steps, and gives 2 - 10 = -8.
// A value already clamped is not rounded: 20 with maximum 10 stays 10 although 7 is on the grid.
// For 3.0e9 with step 0.25 the quotient, 1.2e10, does not fit 32 bits, and the value is kept.
INSTANTIATE_TEST_SUITE_P(
    Steps, ValueRules,
    ::testing::Values(
        RuleCase{"RoundsDownToGrid", [] { return PrmSpec("P", MMS_TYPE_INT32).withStep(5u).withNominal(2); }, vi32(9),
                 0, ADJUSTED, vi32(7)},
        RuleCase{"OnGridNotAdjusted", [] { return PrmSpec("P", MMS_TYPE_INT32).withStep(5u).withNominal(2); }, vi32(7),
                 0, CHANGED, vi32(7)},
        RuleCase{"OffGridRefused", [] { return PrmSpec("P", MMS_TYPE_INT32).withStep(5u).withNominal(2); }, vi32(9),
                 MMS_REFUSE_OFF_STEP, MMS_ERR_RANGE, vi32(0)},
        RuleCase{"ClampedNeverRounded",
                 [] { return PrmSpec("P", MMS_TYPE_INT32).withMax(10).withStep(5u).withNominal(2); }, vi32(20), 0,
                 ADJUSTED, vi32(10)},
        RuleCase{"NegativeDifferenceIsSigned", [] { return PrmSpec("P", MMS_TYPE_INT32).withStep(5u).withNominal(2); },
                 vi32(-5), 0, ADJUSTED, vi32(-8)},
        RuleCase{"DefaultIsTheGridWithoutNominal",
                 [] { return PrmSpec("P", MMS_TYPE_UINT16).withDefault(3u).withStep(10u); }, vu32(27), 0, ADJUSTED,
                 vu32(23)},
        RuleCase{"FloatStepDown", [] { return PrmSpec("P", MMS_TYPE_FLOAT).withStep(0.5f).withDefault(0.0f); },
                 vf32(1.3f), 0, ADJUSTED, vf32(1.0f)},
        RuleCase{"FloatStepNegative", [] { return PrmSpec("P", MMS_TYPE_FLOAT).withStep(0.5f).withDefault(0.0f); },
                 vf32(-1.3f), 0, ADJUSTED, vf32(-1.5f)},
        RuleCase{"FloatHugeQuotientStaysPut",
                 [] { return PrmSpec("P", MMS_TYPE_FLOAT).withStep(0.25f).withDefault(0.0f); }, vf32(3.0e9f), 0,
                 CHANGED, vf32(3.0e9f)},
        RuleCase{"NoGridWithoutBase", [] { return PrmSpec("P", MMS_TYPE_INT32).withStep(5u); }, vi32(9), 0, CHANGED,
                 vi32(9)},
        // A step must fit the type's range like every attribute; one beyond it is no step.
        RuleCase{"StepAtTypeMaxKept", [] { return PrmSpec("P", MMS_TYPE_INT8).withStep(127u).withNominal(1); },
                 vi32(120), 0, ADJUSTED, vi32(1)},
        RuleCase{"StepBeyondInt8IsNone", [] { return PrmSpec("P", MMS_TYPE_INT8).withStep(200u).withNominal(0); },
                 vi32(100), 0, CHANGED, vi32(100)},
        RuleCase{"StepBeyondUint16IsNone",
                 [] { return PrmSpec("P", MMS_TYPE_UINT16).withStep(65536u).withDefault(0u); }, vu32(1000), 0, CHANGED,
                 vu32(1000)},
        RuleCase{"StepBeyondInt32IsNone",
                 [] { return PrmSpec("P", MMS_TYPE_INT32).withStep(MMS::MMS_ERR_GENERIC).withNominal(0); }, vi32(5), 0,
                 CHANGED, vi32(5)}),
    [](const ::testing::TestParamInfo<RuleCase>& testInfo) { return testInfo.param.name; });

// A bit behaves as an integer limited to 0 and 1, not as a truth value: -1 is below the range and
// becomes 0, while 5 is above it and becomes 1, or is refused if the mode asks for that. Writing
// the bit already stored returns 0.
INSTANTIATE_TEST_SUITE_P(
    Bits, ValueRules,
    ::testing::Values(RuleCase{"SetsOne", [] { return PrmSpec("P", MMS_TYPE_BIT); }, vu32(1), 0, CHANGED, vu32(1)},
                      RuleCase{"AboveOneClamps", [] { return PrmSpec("P", MMS_TYPE_BIT); }, vu32(5), 0, ADJUSTED,
                               vu32(1)},
                      RuleCase{"AboveOneRefused", [] { return PrmSpec("P", MMS_TYPE_BIT); }, vu32(5),
                               MMS_REFUSE_ABOVE_MAX, MMS_ERR_RANGE, vu32(0)},
                      RuleCase{"NegativeClampsToZero", [] { return PrmSpec("P", MMS_TYPE_BIT).withDefault(1u); },
                               vi32(-1), 0, ADJUSTED, vu32(0)},
                      RuleCase{"SameBitNoChange", [] { return PrmSpec("P", MMS_TYPE_BIT).withDefault(1u); }, vu32(1), 0,
                               0u, vu32(1)}),
    [](const ::testing::TestParamInfo<RuleCase>& testInfo) { return testInfo.param.name; });

// For a string the maximum is its capacity in bytes. Twelve characters fill a capacity of 12 with
// no terminator stored; thirteen are refused even in mode 0, since a write never cuts text.
// Numbers are not turned into text. After "he" replaces "hello" the rest must be cleared, or the
// read would still see "llo".
INSTANTIATE_TEST_SUITE_P(
    Strings, ValueRules,
    ::testing::Values(RuleCase{"FillsCapacityWithoutTerminator",
                               [] { return PrmSpec("P", MMS_TYPE_STRING).withMax(12u); }, vtext("abcdefghijkl"), 0,
                               CHANGED, vtext("abcdefghijkl")},
                      RuleCase{"LongerThanCapacityRefused", [] { return PrmSpec("P", MMS_TYPE_STRING).withMax(12u); },
                               vtext("abcdefghijklm"), 0, MMS_ERR_ARGUMENT, vtext("")},
                      RuleCase{"NumberIntoStringRefused", [] { return PrmSpec("P", MMS_TYPE_STRING).withMax(12u); },
                               vi32(4), 0, MMS_ERR_ARGUMENT, vtext("")},
                      RuleCase{"SameTextNoChange",
                               [] { return PrmSpec("P", MMS_TYPE_STRING).withMax(8u).withDefault("on"); }, vtext("on"),
                               0, 0u, vtext("on")},
                      RuleCase{"ShorterTextClearsTheRest",
                               [] { return PrmSpec("P", MMS_TYPE_STRING).withMax(8u).withDefault("hello"); },
                               vtext("he"), 0, CHANGED, vtext("he")}),
    [](const ::testing::TestParamInfo<RuleCase>& testInfo) { return testInfo.param.name; });

// A default that breaks the parameter's own limits counts as not given. Adding the parameter still
// succeeds, and the fault shows only when defaults are stored or asked for.
TEST(ValueRulesAttributes, DefaultOutsideLimitsIsAbsent)
{
    TestRoot t("Rules");
    u32 bad = 0, good = 0;
    ASSERT_EQ(t.addPrm({}, PrmSpec("Bad", MMS_TYPE_INT32).range(0, 10).withDefault(11), &bad), 0u);
    ASSERT_EQ(t.addPrm({}, PrmSpec("Good", MMS_TYPE_INT32).range(0, 10).withDefault(4), &good), 0u);
    // Some default could not be set: still ready, with a warning.
    EXPECT_EQ(t.root->finishBuild(1), MMS_ERR_NO_VALUE);
    KVariant v;
    const u32 addr[1] = {bad};
    EXPECT_EQ(t.root->getPrmDefFast(&v, addr, 1), MMS_ERR_NO_VALUE);
    const u32 ch[1] = {0};
    const u32 goodAddr[1] = {good};
    // Good was added after Bad, so its 4 shows that the build went on past the parameter without a
    // default.
    ASSERT_EQ(t.root->getPrmFast(&v, nullptr, goodAddr, ch, 1, 0, 0), 0u);
    EXPECT_EQ(v.toInt32(), 4);
    // Restoring the defaults later meets the same absent default, and here too the status counts
    // as a failure.
    const u32 restored = t.root->setDefaultPrms(2, 0, 0);
    EXPECT_TRUE(klib_failed(restored));
    // Only the low byte is compared, so other bits in the status do not matter.
    EXPECT_EQ(restored & 0xFF, 5u);
}

// Default writing goes on past a failing parameter. A missing default is reported as MMS_ERR_NO_VALUE;
// another failure (a text default without its pool) keeps its own code instead of passing for one.
TEST(ValueRulesAttributes, DefaultFailuresKeepTheirCodes)
{
    SharedMemWrapper wrapper(nullptr);
    u32 result = 1;
    Collection* top = new Collection(&result, "Top", 1);
    // The default of a string parameter is an offset into the pool, not the text itself, so textAt
    // holds 0.
    KVariant seven(7), capacity(4u), textAt(0u);
    Parameter* a =
        new Parameter(&result, "A", 1, MMS_TYPE_INT8, nullptr, nullptr, &seven, nullptr, nullptr, 0, 0, 1, 0);
    Parameter* text =
        new Parameter(&result, "T", 1, MMS_TYPE_STRING, nullptr, &capacity, &textAt, nullptr, nullptr, 0, 0, 1, 0);
    // B has no default at all and supplies the MMS_ERR_NO_VALUE in both passes.
    Parameter* b =
        new Parameter(&result, "B", 1, MMS_TYPE_INT8, nullptr, nullptr, nullptr, nullptr, nullptr, 0, 0, 1, 0);
    ASSERT_EQ(result, 0u);
    u32 index = 0;
    // The order sets the layout: A at byte 0, T at 1 to 4, B at 5. It also puts the failing T
    // between the other two.
    ASSERT_EQ(top->addPrm(&index, &wrapper, a), 0u);
    ASSERT_EQ(top->addPrm(&index, &wrapper, text), 0u);
    ASSERT_EQ(top->addPrm(&index, &wrapper, b), 0u);
    u32 data = 0, dirty = 0, import = 0, serial = 0, tag = 0, scalar = 0;
    ASSERT_EQ(top->setMemAddrInfo(&data, &dirty, &import, &serial, &tag, &scalar, 0, 0, 0, 0, 0, 0), 0u);
    // 1 + 4 + 1 bytes. The values array below has exactly this size, so the test must stop here if
    // the layout differs.
    ASSERT_EQ(data, 6u);
    u8 values[6] = {};
    // Without a pool the text of T cannot be found. B, which comes later, has no default, yet its
    // code must not replace the one from T.
    u32 status = top->setDefaultPrms(values, nullptr, 0);
    // A was written from 0 to 7, so the change bit may be set as well; it is masked out to compare
    // the error alone.
    EXPECT_EQ(status & ~MMS_CHANGED, MMS_ERR_MISSING) << std::hex << status;
    EXPECT_EQ(values[0], 7u);
    StringMemoryFactory pool;
    ASSERT_EQ(pool.createMemoryArea(&wrapper, 8), 0u);
    u32 offset = 0, length = 0;
    // This must be the first text in the new pool, because T looks for its default at offset 0.
    ASSERT_EQ(pool.createStringPool(&offset, &length, "on", 4, true), 0u);
    // Puts A back so that the second pass has something to change.
    values[0] = 0;
    status = top->setDefaultPrms(values, &pool, 0);
    // T now succeeds, which leaves the missing default of B as the only failure, together with the
    // change bit.
    EXPECT_EQ(status, MMS_ERR_NO_VALUE | MMS_CHANGED) << std::hex << status;
    EXPECT_EQ(values[0], 7u);
    // T starts at byte 1. The length is given because stored text need not end in a terminator.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(values + 1), 2), "on");
    // The tree and the pool are both released through the wrapper, so it has to outlive them.
    top->releaseNodeTree(&wrapper);
    pool.destroy(&wrapper);
}

// Each attribute is judged by itself against the range of int8, -128 to 127. The minimum -200 and
// the nominal 300 are dropped while the maximum 100 stays, and adding the parameter succeeds.
TEST(ValueRulesAttributes, AttributesOutsideTheTypeAreDropped)
{
    TestRoot t("Rules");
    u32 index = 0;
    ASSERT_EQ(t.addPrm({}, PrmSpec("P", MMS_TYPE_INT8).range(-200, 100).withNominal(300), &index), 0u);
    ASSERT_EQ(t.root->finishBuild(0), 0u);
    const u32 addr[1] = {index};
    KVariant v;
    EXPECT_EQ(t.root->getPrmMinFast(&v, addr, 1), MMS_ERR_NO_VALUE);
    EXPECT_EQ(t.root->getPrmNominalFast(&v, addr, 1), MMS_ERR_NO_VALUE);
    ASSERT_EQ(t.root->getPrmMaxFast(&v, addr, 1), 0u);
    EXPECT_EQ(v.toInt32(), 100);
}

// Tests both sides of each type's edge: a step equal to the largest value is kept, and one beyond
// it is dropped without failing the build. uint32 has one row only, as an unsigned step cannot
// exceed its range. MMS_ERR_GENERIC serves merely as a number above the int32 range.
TEST(ValueRulesAttributes, StepMustFitTheType)
{
    struct Case {
        u32 type;
        unsigned step;
        bool kept;
    } const cases[] = {{MMS_TYPE_INT8, 127, true},          {MMS_TYPE_INT8, 128, false},
                       {MMS_TYPE_UINT8, 255, true},         {MMS_TYPE_UINT8, 256, false},
                       {MMS_TYPE_INT16, 32767, true},       {MMS_TYPE_INT16, 32768, false},
                       {MMS_TYPE_UINT16, 65535, true},      {MMS_TYPE_UINT16, 65536, false},
                       {MMS_TYPE_INT32, 0x7FFFFFFF, true},  {MMS_TYPE_INT32, MMS::MMS_ERR_GENERIC, false},
                       {MMS_TYPE_UINT32, 0xFFFFFFFFu, true}};
    for (const Case& c : cases) {
        TestRoot t("Rules");
        u32 index = 0;
        ASSERT_EQ(t.addPrm({}, PrmSpec("P", c.type).withStep(c.step), &index), 0u);
        ASSERT_EQ(t.root->finishBuild(0), 0u);
        const u32 addr[1] = {index};
        KVariant step;
        const u32 status = t.root->getPrmStepFast(&step, addr, 1);
        EXPECT_EQ(status, c.kept ? 0u : MMS_ERR_NO_VALUE) << "type " << c.type << " step " << c.step;
        // The step is only read where one exists, and it must come back unchanged.
        if (c.kept && status == 0) {
            EXPECT_EQ(step.toUInt32(), c.step);
        }
    }
}

// 65535 is the largest capacity that fits sixteen bits. One more is refused when the parameter is
// added, not at the build, and the same name can be added afterwards.
TEST(ValueRulesAttributes, StringCapacityAboveSixteenBitsRefused)
{
    TestRoot t("Rules");
    EXPECT_EQ(t.addPrm({}, PrmSpec("Text", MMS_TYPE_STRING).withMax(65536u)), MMS_ERR_MEMORY);
    EXPECT_EQ(t.addPrm({}, PrmSpec("Text", MMS_TYPE_STRING).withMax(65535u)), 0u);
}

// Unlike a write, which refuses text that is too long, a default is cut: "abcdef" with capacity 4
// becomes "abcd".
TEST(ValueRulesAttributes, StringDefaultCutToCapacity)
{
    TestRoot t("Rules");
    u32 index = 0;
    ASSERT_EQ(t.addPrm({}, PrmSpec("Text", MMS_TYPE_STRING).withMax(4u).withDefault("abcdef").withUnit("dB"), &index),
              0u);
    // Cutting the default is not a failure, so the build returns 0 without the warning for a
    // missing default.
    ASSERT_EQ(t.root->finishBuild(1), 0u);
    const u32 addr[1] = {index};
    const u32 ch[1] = {0};
    KVariant v;
    ASSERT_EQ(t.root->getPrmFast(&v, nullptr, addr, ch, 1, 0, 0), 0u);
    // The four characters fill the whole capacity, and the variant read back still ends after
    // them.
    EXPECT_STREQ(v.toString(), "abcd");
    ASSERT_EQ(t.root->getPrmDefFast(&v, addr, 1), 0u);
    // The default lookup returns the cut text too, so it agrees with the stored value.
    EXPECT_STREQ(v.toString(), "abcd");
}

} // namespace
