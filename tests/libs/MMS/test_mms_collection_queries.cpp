// Attribute queries of a collection at an address, and of the collection wrapper a plugin gets:
// the parameter answers where the address ends at one; null outputs, collections and addresses
// that run past the children or below a parameter are refused with their own codes.
#include <string>
#include <type_traits>

#include <gtest/gtest.h>

#include "KLIB/kvariant.h"
#include "MMS/mms_Collection.h"
#include "MMS/mms_CollectionWrapper.h"
#include "MMS/mms_Parameter.h"
#include "MMS/mms_SharedMemWrapper.h"
#include "MMS/mms_StringMemoryFactory.h"

using namespace MMS;

namespace {

// Turns each answer into text so that one table can hold the expected results of every query.
// Floats come out with the six decimals of std::to_string, and a null string reads the same as an
// empty one.
std::string show(const KVariant& v)
{
    switch (v.getType()) {
    case KVARIANT_TYPE_INT32:
        return std::to_string(v.toInt32());
    case KVARIANT_TYPE_UINT32:
        return std::to_string(v.toUInt32());
    case KVARIANT_TYPE_FLOAT:
        return std::to_string(v.toFloat());
    case KVARIANT_TYPE_STRING:
        return v.toString() != nullptr ? v.toString() : "";
    default:
        return "<invalid>";
    }
}

// Top: Label (string, capacity 8) | InCh[2]: Gain int16[4] with every attribute, unit "dB"
class CollectionQueries : public ::testing::Test {
protected:
    // Builds the tree from the outside in. The unit text goes into the pool first, because Gain's
    // constructor takes the offset and length that the pool gives back.
    void SetUp() override
    {
        ASSERT_EQ(pool.createMemoryArea(&wrapper, 16), 0u);
        u32 unitOffset = 0, unitLength = 0;
        // The length 3 is "dB" with its terminating zero; the UnitSize query expects the same 3.
        ASSERT_EQ(pool.createStringPool(&unitOffset, &unitLength, "dB", 3, false), 0u);
        // Starts at a non-zero value, so a constructor that left the result unwritten would fail
        // the check below.
        u32 result = 1;
        top = new Collection(&result, "Top", 1);
        ASSERT_EQ(result, 0u);
        Collection* inCh = new Collection(&result, "InCh", 2);
        ASSERT_EQ(result, 0u);
        // A string parameter takes its capacity through the maximum slot, so getPrmMax on Label
        // answers 8.
        KVariant capacity(8u);
        Parameter* label = new Parameter(&result, "Label", 1, MMS_TYPE_STRING, nullptr, &capacity, nullptr, nullptr,
                                         nullptr, 0, 0, 1, 0);
        ASSERT_EQ(result, 0u);
        // The five values differ from each other, so an answer taken from the wrong attribute
        // shows up. The step is unsigned while the others are signed.
        KVariant min(-6), max(66), def(0), step(1u), nominal(2);
        Parameter* gain = new Parameter(&result, "Gain", 4, MMS_TYPE_INT16, &min, &max, &def, &step, &nominal,
                                        unitOffset, unitLength, 10, 7);
        ASSERT_EQ(result, 0u);
        // Each add call writes the child number here. Label comes first and gets 0, InCh gets 1,
        // and Gain is child 0 inside InCh, which makes Gain's address {1, 0}.
        u32 index = 0;
        ASSERT_EQ(top->addPrm(&index, &wrapper, label), 0u);
        ASSERT_EQ(top->addCollection(&index, &wrapper, inCh), 0u);
        ASSERT_EQ(index, 1u);
        ASSERT_EQ(inCh->addPrm(&index, &wrapper, gain), 0u);
        inChNode = inCh;
    }
    void TearDown() override
    {
        // One call on the top node covers the nodes attached below it. The tree goes before the
        // pool, since Gain refers to its unit by an offset into that pool.
        top->releaseNodeTree(&wrapper);
        pool.destroy(&wrapper);
    }

    // Passed to the calls of both the tree and the pool. Members are destroyed in reverse order,
    // so it outlives the pool declared after it.
    SharedMemWrapper wrapper{nullptr};
    StringMemoryFactory pool;
    Collection* top = nullptr;
    Collection* inChNode = nullptr;
};

// One query: asks with a real output when `answer` is given, with a null output otherwise.
struct AttributeQuery {
    // Becomes part of the test's name, so it has to be unique in the table and made of letters,
    // digits or underscores.
    const char* name;
    // A plain function pointer: the table's lambdas convert to it only as long as they capture
    // nothing.
    u32 (*ask)(const Collection& top, const T_FAST_ADDRESS* addr, const StringMemoryFactory* pool, std::string* answer);
    // Expected text when the address ends at Gain.
    const char* gainAnswer;
};

// GoogleTest finds this by argument-dependent lookup and prints the query's name in messages in
// place of the raw bytes of the struct.
void PrintTo(const AttributeQuery& query, std::ostream* out)
{
    *out << query.name;
}

// Supplies the output variable for one query. With a null answer the query gets a null output,
// which is how the tests reach the refusal of null outputs through the same table entry.
template <typename Out, typename Query>
u32 askWith(std::string* answer, Query query)
{
    Out value{};
    const u32 status = query(answer != nullptr ? &value : nullptr);
    // A failed query leaves the answer text as it was, so a caller has to check the status before
    // comparing.
    if (answer != nullptr && !klib_failed(status)) {
        // Chosen at compile time, so the std::to_string branch is never instantiated for a
        // KVariant, which it has no overload for.
        if constexpr (std::is_same<Out, KVariant>::value) {
            *answer = show(value);
        } else {
            *answer = std::to_string(value);
        }
    }
    return status;
}

// Each row adapts one getter to the common signature. Def, Nominal and Unit also need the string
// pool; rows whose getter has no use for it leave that argument unnamed.
const AttributeQuery kQueries[] = {
    {"Type",
     [](const Collection& c, const T_FAST_ADDRESS* a, const StringMemoryFactory*, std::string* s) {
         // Expects the numeric value of MMS_TYPE_INT16, so renumbering the types breaks this row.
         return askWith<u32>(s, [&](u32* o) { return c.getPrmType(o, a, 0); });
     },
     "2"},
    {"Min",
     [](const Collection& c, const T_FAST_ADDRESS* a, const StringMemoryFactory*, std::string* s) {
         return askWith<KVariant>(s, [&](KVariant* o) { return c.getPrmMin(o, a, 0); });
     },
     "-6"},
    {"Max",
     [](const Collection& c, const T_FAST_ADDRESS* a, const StringMemoryFactory*, std::string* s) {
         return askWith<KVariant>(s, [&](KVariant* o) { return c.getPrmMax(o, a, 0); });
     },
     "66"},
    {"Def",
     [](const Collection& c, const T_FAST_ADDRESS* a, const StringMemoryFactory* p, std::string* s) {
         return askWith<KVariant>(s, [&](KVariant* o) { return c.getPrmDef(o, a, 0, p); });
     },
     "0"},
    {"Step",
     [](const Collection& c, const T_FAST_ADDRESS* a, const StringMemoryFactory*, std::string* s) {
         return askWith<KVariant>(s, [&](KVariant* o) { return c.getPrmStep(o, a, 0); });
     },
     "1"},
    {"Nominal",
     [](const Collection& c, const T_FAST_ADDRESS* a, const StringMemoryFactory* p, std::string* s) {
         return askWith<KVariant>(s, [&](KVariant* o) { return c.getPrmNominal(o, a, 0, p); });
     },
     "2"},
    {"UnitSize",
     [](const Collection& c, const T_FAST_ADDRESS* a, const StringMemoryFactory*, std::string* s) {
         return askWith<u32>(s, [&](u32* o) { return c.getPrmUnitSize(o, a, 0); });
     },
     "3"},
    {"Unit",
     [](const Collection& c, const T_FAST_ADDRESS* a, const StringMemoryFactory* p, std::string* s) {
         // The getter takes no buffer size, so the caller must provide enough room: "dB" and its
         // zero need 3 of these 4 bytes.
         char unit[4] = {};
         const u32 status = c.getPrmUnit(s != nullptr ? unit : nullptr, a, 0, p);
         if (s != nullptr && !klib_failed(status)) {
             *s = unit;
         }
         return status;
     },
     "dB"},
    {"Scaling",
     [](const Collection& c, const T_FAST_ADDRESS* a, const StringMemoryFactory*, std::string* s) {
         return askWith<u32>(s, [&](u32* o) { return c.getPrmScaling(o, a, 0); });
     },
     "10"},
    {"Kind",
     [](const Collection& c, const T_FAST_ADDRESS* a, const StringMemoryFactory*, std::string* s) {
         return askWith<u32>(s, [&](u32* o) { return c.getPrmKind(o, a, 0); });
     },
     "7"},
};

// Joins the fixture with the parameter interface, so every row of the table runs on a freshly
// built tree.
class AttributeQueries : public CollectionQueries, public ::testing::WithParamInterface<AttributeQuery> {};

TEST_P(AttributeQueries, ParameterAnswersOthersAreRefused)
{
    const AttributeQuery& q = GetParam();
    // Child 1 of Top is InCh and child 0 of InCh is Gain; the last member of the address is the
    // number of levels.
    const u32 gain[2] = {1, 0};
    const T_FAST_ADDRESS atGain{gain, nullptr, 2};
    std::string answer;
    ASSERT_EQ(q.ask(*top, &atGain, &pool, &answer), 0u);
    EXPECT_EQ(answer, q.gainAnswer);
    // A null output is refused first, whatever the address.
    EXPECT_EQ(q.ask(*top, &atGain, &pool, nullptr), MMS_ERR_ARGUMENT);
    // Top has only children 0 and 1. The same address is asked twice, with a null output and then
    // a real one, and the two different codes show which check comes first.
    const u32 past[1] = {9};
    const T_FAST_ADDRESS pastTop{past, nullptr, 1};
    EXPECT_EQ(q.ask(*top, &pastTop, &pool, nullptr), MMS_ERR_ARGUMENT);
    // Addresses that do not end at a parameter.
    EXPECT_EQ(q.ask(*top, &pastTop, &pool, &answer), MMS_ERR_NO_NODE);
    // InCh has a single child, so 1 is the first number past its end, one level deeper than the
    // case before.
    const u32 pastInCh[2] = {1, 1};
    const T_FAST_ADDRESS pastChild{pastInCh, nullptr, 2};
    EXPECT_EQ(q.ask(*top, &pastChild, &pool, &answer), MMS_ERR_NO_NODE);
    // A valid node, but a collection, which has no parameter attributes to give.
    const u32 inCh[1] = {1};
    const T_FAST_ADDRESS atCollection{inCh, nullptr, 1};
    EXPECT_EQ(q.ask(*top, &atCollection, &pool, &answer), MMS_ERR_NO_NODE);
    // Depth 0 names the node that is asked, here Top.
    const T_FAST_ADDRESS atTop{nullptr, nullptr, 0};
    EXPECT_EQ(q.ask(*top, &atTop, &pool, &answer), MMS_ERR_NO_NODE);
    // Goes one step further than Gain, which as a parameter has no children.
    const u32 below[3] = {1, 0, 0};
    const T_FAST_ADDRESS belowGain{below, nullptr, 3};
    EXPECT_EQ(q.ask(*top, &belowGain, &pool, &answer), MMS_ERR_NO_NODE);
    // The same parameter asked from its own collection, one level down.
    const T_FAST_ADDRESS relative{gain + 1, nullptr, 1};
    // A separate string, so the answer already received from Top cannot make this check pass. The
    // address here is only the last number of {1, 0}, because InCh counts from itself.
    std::string fromInCh;
    ASSERT_EQ(q.ask(*inChNode, &relative, &pool, &fromInCh), 0u);
    EXPECT_EQ(fromInCh, q.gainAnswer);
}

INSTANTIATE_TEST_SUITE_P(Collection, AttributeQueries, ::testing::ValuesIn(kQueries),
                         [](const ::testing::TestParamInfo<AttributeQuery>& testInfo) { return testInfo.param.name; });

// For a string, the minimum, step and unit size do not apply and are refused as arguments. A
// default does apply but was not given to Label, so asking for it reports a missing value instead.
TEST_F(CollectionQueries, StringParameterRefusesMinStepAndUnitSize)
{
    const u32 label[1] = {0};
    const T_FAST_ADDRESS atLabel{label, nullptr, 1};
    KVariant v;
    EXPECT_EQ(top->getPrmMin(&v, &atLabel, 0), MMS_ERR_ARGUMENT);
    EXPECT_EQ(top->getPrmStep(&v, &atLabel, 0), MMS_ERR_ARGUMENT);
    u32 size = 0;
    EXPECT_EQ(top->getPrmUnitSize(&size, &atLabel, 0), MMS_ERR_ARGUMENT);
    ASSERT_EQ(top->getPrmMax(&v, &atLabel, 0), 0u);
    EXPECT_EQ(v.toUInt32(), 8u);
    EXPECT_EQ(top->getPrmDef(&v, &atLabel, 0, &pool), MMS_ERR_NO_VALUE);
}

// Fetches everything in one structure and checks that it agrees with the single queries: type,
// unit size, unit text and kind.
TEST_F(CollectionQueries, AttributesTogether)
{
    const u32 gain[2] = {1, 0};
    const T_FAST_ADDRESS atGain{gain, nullptr, 2};
    T_PRM_ATTRIB attrib;
    ASSERT_EQ(top->getPrmAttrib(&attrib, &atGain, 0, &pool), 0u);
    EXPECT_EQ(attrib.type, static_cast<u32>(MMS_TYPE_INT16));
    EXPECT_EQ(attrib.unitSize, 3u);
    EXPECT_STREQ(attrib.unit, "dB");
    EXPECT_EQ(attrib.kind, 7u);
    // Without a pool the unit text is absent: zeroed, no failure.
    ASSERT_EQ(top->getPrmAttrib(&attrib, &atGain, 0, nullptr), 0u);
    EXPECT_EQ(attrib.unitSize, 3u);
    EXPECT_STREQ(attrib.unit, "");
    EXPECT_EQ(top->getPrmAttrib(nullptr, &atGain, 0, &pool), MMS_ERR_ARGUMENT);
}

// A unit text that lies outside the pool is a damaged tree: the whole query fails with it.
TEST(CollectionQueriesDamaged, UnitOutsideThePoolFailsTheAttributes)
{
    SharedMemWrapper wrapper(nullptr);
    StringMemoryFactory pool;
    ASSERT_EQ(pool.createMemoryArea(&wrapper, 4), 0u);
    u32 result = 1;
    Collection* top = new Collection(&result, "Top", 1);
    // The unit is said to start at 40 in a pool created with size 4, so it cannot be found there.
    // The constructor accepts this; the fault only appears when the text is asked for.
    Parameter* gain =
        new Parameter(&result, "Gain", 1, MMS_TYPE_INT8, nullptr, nullptr, nullptr, nullptr, nullptr, 40, 3, 1, 0);
    ASSERT_EQ(result, 0u);
    u32 index = 0;
    ASSERT_EQ(top->addPrm(&index, &wrapper, gain), 0u);
    // The address points at the local variable itself, which addPrm has just filled with Gain's
    // child number.
    const T_FAST_ADDRESS atGain{&index, nullptr, 1};
    T_PRM_ATTRIB attrib;
    EXPECT_EQ(top->getPrmAttrib(&attrib, &atGain, 0, &pool), MMS_ERR_MISSING);
    char unit[4] = {};
    // The single query reports the same code as the combined one, so a caller can tell a damaged
    // unit from an absent pool, which is no failure above.
    EXPECT_EQ(top->getPrmUnit(unit, &atGain, 0, &pool), MMS_ERR_MISSING);
    top->releaseNodeTree(&wrapper);
    pool.destroy(&wrapper);
}

TEST_F(CollectionQueries, WrapperAsksTheSameWay)
{
    // The wrapper stands for InCh, so its addresses start there and Gain is {0}, not {1, 0}.
    CollectionWrapper wrapped(inChNode, &pool);
    MMS_PLUGIN_STRUCT context{};
    const u32 gain[1] = {0};
    KVariant v;
    ASSERT_EQ(wrapped.getPrmNominal(&v, gain, 1, &context), 0u);
    EXPECT_EQ(v.toInt32(), 2);
    u32 kind = 0;
    ASSERT_EQ(wrapped.getPrmKind(&kind, gain, 1, &context), 0u);
    EXPECT_EQ(kind, 7u);
    // Null output before the address; an address that ends at the collection itself or past it.
    const u32 past[1] = {4};
    // InCh has no child 4, yet the null output decides the code, the same order as in the
    // collection's own queries.
    EXPECT_EQ(wrapped.getPrmKind(nullptr, past, 1, &context), MMS_ERR_ARGUMENT);
    EXPECT_EQ(wrapped.getPrmMin(nullptr, past, 1, &context), MMS_ERR_ARGUMENT);
    EXPECT_EQ(wrapped.getPrmScaling(&kind, past, 1, &context), MMS_ERR_NO_NODE);
    // A null address with depth 0 is accepted as an address and ends at the wrapped collection,
    // which is not a parameter.
    EXPECT_EQ(wrapped.getPrmDef(&v, nullptr, 0, &context), MMS_ERR_NO_NODE);
    // With no collection behind the wrapper, its state is checked ahead of everything else: even a
    // null output gives the state error and not the argument error.
    CollectionWrapper empty(nullptr, &pool);
    EXPECT_EQ(empty.getPrmKind(nullptr, gain, 1, &context), MMS_ERR_STATE);
    EXPECT_EQ(empty.getPrmMax(&v, gain, 1, &context), MMS_ERR_STATE);
}

} // namespace
