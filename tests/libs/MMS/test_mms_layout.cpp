// The tree of a root: building rules, the memory layout, and the address forms (text, child
// numbers, node numbers, serial numbers) converted into each other.
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "../KLIB/GlobalHeapSwap.h"
#include "HookRecorder.h"
#include "MMS/mms_Collection.h"
#include "MMS/mms_TreeNodeCollector.h"
#include "MmsTestRoot.h"

using namespace MMS;
using namespace mmstest;

namespace {

// The accepted edge and the first refused value stand side by side: a 23-character name passes and
// 24 fails, an array size of 65535 passes and 65536 fails. An empty name and an array size of 0
// are refused too.
TEST(CollectionNode, ConstructionLimits)
{
    struct Case {
        const char* name;
        u32 size;
        u32 expected;
    } cases[] = {{"abcdefghijklmnopqrstuvw", 65535, 0},
                 {"abcdefghijklmnopqrstuvwx", 1, MMS_ERR_MISSING},
                 {"A", 0, MMS_ERR_MISSING},
                 {"A", 65536, MMS_ERR_MISSING},
                 {"", 1, MMS_ERR_MISSING}};
    for (const Case& c : cases) {
        // Preset to a value that no case expects, so a constructor that leaves the result
        // untouched fails the comparison.
        u32 result = 0x12345;
        Collection* node = new Collection(&result, c.name, c.size);
        EXPECT_EQ(result, c.expected) << c.name << " " << c.size;
        // The constructor reports refusal through the result and not by a missing object, so a
        // refused node still has to be released.
        node->release();
    }
}

// A pool refuses one node more than it was declared for, and a refused definition must not use up
// a slot. Both kinds of refusal return the same code here, so the proof is that ten valid
// parameters still fit afterwards.
TEST(NodePool, HoldsExactlyTheDeclaredNodes)
{
    // Room for three collections and ten parameters. The top collection comes out of the same
    // three, which leaves two for the test.
    TestRoot t("Pool", 3, 10, 0);
    ASSERT_EQ(t.status, 0u);
    ASSERT_EQ(t.addCollection({}, "A", 1), 0u);
    ASSERT_EQ(t.addCollection({}, "B", 1), 0u);
    EXPECT_EQ(t.addCollection({}, "C", 1), MMS_ERR_MEMORY); // the top collection took the third
    // Refused nodes are destroyed in their slot and leave it free.
    EXPECT_EQ(t.addPrm({}, PrmSpec("", MMS_TYPE_UINT8)), MMS_ERR_MEMORY);
    // An unknown type here and an array size of 0 on the next line are turned down by the node
    // itself while the pool still has ten free parameter slots.
    EXPECT_EQ(t.addPrm({}, PrmSpec("Bad", 0x999)), MMS_ERR_MEMORY);
    EXPECT_EQ(t.addPrm({}, PrmSpec("Bad", MMS_TYPE_UINT8, 0)), MMS_ERR_MEMORY);
    for (int i = 0; i < 10; ++i) {
        ASSERT_EQ(t.addPrm({}, PrmSpec("P" + std::to_string(i), MMS_TYPE_UINT8)), 0u);
    }
    EXPECT_EQ(t.addPrm({}, PrmSpec("P10", MMS_TYPE_UINT8)), MMS_ERR_MEMORY);
    // The counts are read after the build is finished; the collection count includes the top, so A
    // and B make 3.
    ASSERT_EQ(t.root->finishBuild(0), 0u);
    u32 collections = 0, parameters = 0;
    ASSERT_EQ(t.root->getColAddrNum(&collections), MMS_OK);
    ASSERT_EQ(t.root->getPrmAddrNum(&parameters), MMS_OK);
    EXPECT_EQ(collections, 3u);
    EXPECT_EQ(parameters, 10u);
}

// Here the nodes themselves are valid and it is the attaching that fails, because the parent
// already has a child of that name. Parameters and collections share one set of names: the
// parameter Gain also blocks a collection called Gain.
TEST(NodePool, RefusedAttachTakesThePooledNodeBack)
{
    // Two collections, one of them the top, and two parameters: if a refused node kept its slot,
    // Phase or InCh would find no room at the end.
    TestRoot t("Pool", 2, 2, 0);
    ASSERT_EQ(t.addPrm({}, PrmSpec("Gain", MMS_TYPE_UINT8)), 0u);
    EXPECT_EQ(t.addPrm({}, PrmSpec("Gain", MMS_TYPE_UINT8)), MMS_ERR_EXISTS);
    EXPECT_EQ(t.addCollection({}, "Gain", 1), MMS_ERR_EXISTS);
    // Both refused nodes went back into the pool, so the declared room is still there.
    EXPECT_EQ(t.addPrm({}, PrmSpec("Phase", MMS_TYPE_UINT8)), 0u);
    EXPECT_EQ(t.addCollection({}, "InCh", 2), 0u);
}

// With both counts 0 no pool is set up, and the factory allocates nodes one at a time. Ownership
// differs from the pooled case: taking back the last item answers MMS_FOUND and leaves the node to
// the caller.
TEST(NodePool, SinglyAllocatedNodes)
{
    SharedMemWrapper wrapper(nullptr);
    TreeNodeCollector factory;
    // Starts as true so that the check sees the call write false.
    bool pooled = true;
    ASSERT_EQ(factory.createMemoryArea(&pooled, &wrapper, 0, 0), 0u);
    EXPECT_FALSE(pooled);
    Collection* node = factory.create("Single", 2);
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(factory.removeLastItem(&wrapper), MMS_FOUND); // the caller releases it
    node->release();
    // A name the node refuses yields a null pointer from the factory, so callers get no half-built
    // node to release.
    EXPECT_EQ(factory.create("", 2), nullptr);
}

// A failed allocation gives a null pointer and is reported to the hooks: two device log texts and
// one debug break for each of the two creations, hence 4 texts and 2 breaks.
TEST(NodePool, FailedSingleAllocationIsReported)
{
    TreeNodeCollector factory;
    testsupport::HookRecorder hooks;
    {
        // The refusing heap is confined to this block, so it is gone before the recorded texts are
        // collected and compared.
        FailingGlobalHeap refusing;
        EXPECT_EQ(factory.create("Single", 2), nullptr);
        EXPECT_EQ(factory.create("Level", 1, MMS_TYPE_UINT8, nullptr, nullptr, nullptr, nullptr, nullptr, 0, 0, 1, 0),
                  nullptr);
    }
    const std::vector<std::string> log = hooks.texts(KLIB_CFG_HOOK_DEVICELOG);
    // The texts come in pairs, the source location at 0 and 2 and the failed expression at 1 and
    // 3. The size is asserted first because the lines below index the list.
    ASSERT_EQ(log.size(), 4u);
    EXPECT_EQ(log[0].rfind("MMS/Core/mms_TreeNodeCollector ", 0), 0u) << log[0];
    EXPECT_EQ(log[1], "!\"MMS_NOTHROW_NEW Collection(pName, arraySize) failed!\"\n");
    EXPECT_EQ(log[3], "!\"MMS_NOTHROW_NEW Parameter(pName, arraySize) failed!\"\n");
    EXPECT_EQ(hooks.texts(KLIB_CFG_HOOK_DBGBRK).size(), 2u);
}

// Neighbouring bit parameters form one run that is rounded up to whole bytes. A takes 1 byte, B
// and C together 3 + 6 = 9 bits and so 2 bytes, D 2 bytes, which makes 5.
TEST(Layout, BitParametersSharePackedBytes)
{
    TestRoot t("Bits");
    ASSERT_EQ(t.addPrm({}, PrmSpec("A", MMS_TYPE_INT8)), 0u);
    ASSERT_EQ(t.addPrm({}, PrmSpec("B", MMS_TYPE_BIT, 3)), 0u);
    ASSERT_EQ(t.addPrm({}, PrmSpec("C", MMS_TYPE_BIT, 6)), 0u);
    ASSERT_EQ(t.addPrm({}, PrmSpec("D", MMS_TYPE_UINT16)), 0u);
    ASSERT_EQ(t.root->finishBuild(0), 0u);
    EXPECT_EQ(t.root->getValueSize(), 5u);
    u32 size = 0;
    ASSERT_EQ(t.root->getNodeDataSizeFast(&size, nullptr, 0), 0u);
    EXPECT_EQ(size, 5u);
    // Bit C[5] is bit 3 + 5 = 8 of the run: bit 0 of byte 2; D follows at byte 3.
    const u32 c[1] = {2};
    const u32 d[1] = {3};
    const u32 ch5[1] = {5};
    const u32 ch0[1] = {0};
    ASSERT_EQ(t.root->setPrmFast(u32v(1), c, ch5, 1, 0, 0, 0, 0, nullptr), MMS_CHANGED);
    ASSERT_EQ(t.root->setPrmFast(u32v(0xABCD), d, ch0, 1, 0, 0, 0, 0, nullptr), MMS_CHANGED);
    u8 image[512];
    u32 written = 0;
    const u32 exported =
        t.root->exportDataFast(image, &written, nullptr, sizeof(image), nullptr, nullptr, 0, 1, 0, 0, 0, 0);
    ASSERT_FALSE(klib_failed(exported)) << std::hex << exported;
    // The value block is the last part of the image, so its start is found by stepping back its 5
    // bytes from the end.
    const u8* data = image + written - 5;
    // Byte 1 holds B and the first five bits of C; it must stay 0, which shows that writing C[5]
    // touched no neighbour.
    EXPECT_EQ(data[1], 0x00);
    EXPECT_EQ(data[2], 0x01);
    u16 d16 = 0;
    // D starts at the odd offset 3 of the block, so it is copied out bytewise instead of being
    // read through a u16 pointer.
    std::memcpy(&d16, data + 3, 2);
    EXPECT_EQ(d16, 0xABCD);
}

// Sizes are per element for an addressed collection and totals for the root. One InCh element has
// 2 + 8 = 10 value bytes and, with a bit of its own, 1 + 2 = 3 dirty bits; four elements give 40
// bytes and 12 bits, to which the top adds its own bit.
TEST(Layout, ArrayTotalsAndOwnBits)
{
    TestRoot t("Arrays");
    u32 inCh = 0;
    ASSERT_EQ(t.addCollection({}, "InCh", 4, &inCh), 0u);
    ASSERT_EQ(t.addPrm({inCh}, PrmSpec("Level", MMS_TYPE_UINT16)), 0u);            // 2 bytes, 1 dirty bit
    ASSERT_EQ(t.addPrm({inCh}, PrmSpec("Name", MMS_TYPE_STRING).withMax(8u)), 0u); // 8 bytes, 1 bit
    ASSERT_EQ(t.root->finishBuild(0), 0u);
    const u32 addr[1] = {inCh};
    u32 value = 0;
    ASSERT_EQ(t.root->getNodeDataSizeFast(&value, addr, 1), 0u);
    EXPECT_EQ(value, 10u);
    ASSERT_EQ(t.root->getNodeDirtyBitNumFast(&value, addr, 1), 0u);
    EXPECT_EQ(value, 3u);
    EXPECT_EQ(t.root->getValueSize(), 40u);
    ASSERT_EQ(t.root->getNodeDirtyBitNumFast(&value, nullptr, 0), 0u);
    EXPECT_EQ(value, 1u + 12u);
    // Tags and node numbers are per definition, not per element.
    u32 exportSize = 0;
    ASSERT_EQ(t.root->getExportDataSizeFast(&exportSize, nullptr, 0, 1), 0u);
    // The two collections, top and InCh, count 48 bytes each and the two parameters 32 each, while
    // the 40 value bytes cover four elements. The sum is 288.
    EXPECT_EQ(exportSize, 88u + 48u + 48u + 2u * 32u + 40u);
    u32 scalar = 0;
    const u32 name[2] = {inCh, 1};
    ASSERT_EQ(t.root->cnvFastToScalarAddr(&scalar, name, 2), 0u);
    // The top has number 0, InCh 1, Level 2 and Name 3; the array size of InCh plays no part.
    EXPECT_EQ(scalar, 3u);
}

// One element of B holds 8 bytes and one element of A 65535 x 8 = 524280, which still fits. The
// 65535 elements of A need about 34 billion bytes, so the layout is refused and the root stays in
// its building state.
TEST(Layout, SizesBeyondThirtyTwoBitsRefused)
{
    TestRoot t("Huge");
    u32 a = 0, b = 0;
    ASSERT_EQ(t.addCollection({}, "A", 65535, &a), 0u);
    ASSERT_EQ(t.addCollection({a}, "B", 65535, &b), 0u);
    ASSERT_EQ(t.addPrm({a, b}, PrmSpec("V", MMS_TYPE_UINT32, 2)), 0u);
    EXPECT_EQ(t.root->finishBuild(0), MMS_ERR_ARGUMENT);
    u8 state = 0;
    ASSERT_EQ(t.root->getStatus(&state), MMS_OK);
    EXPECT_EQ(state, Root::STATE_BUILDING);
}

// A per-element count that fits 32 bits but whose total over the array does not: that total is
// refused and its record stays unset, while the records whose totals fit are stored.
TEST(Layout, OverflowingTotalLeavesItsRecordUnset)
{
    // The nodes are built and linked by hand here, without a root, so that the records of one
    // collection can be inspected after a failed pass.
    SharedMemWrapper wrapper(nullptr);
    u32 result = 1;
    Collection* top = new Collection(&result, "Top", 1);
    Collection* big = new Collection(&result, "Big", 65535);
    Parameter* values =
        new Parameter(&result, "V", 65535, MMS_TYPE_UINT32, nullptr, nullptr, nullptr, nullptr, nullptr, 0, 0, 1, 0);
    ASSERT_EQ(result, 0u);
    u32 index = 0;
    ASSERT_EQ(top->addCollection(&index, &wrapper, big), 0u);
    ASSERT_EQ(big->addPrm(&index, &wrapper, values), 0u);
    u32 data = 0, dirty = 0, import = 0, serial = 0, tag = 0, scalar = 0;
    // The six start values describe a first child behind its parent: one dirty bit, 48 tag bytes
    // and one node number are already taken, while values and serial numbers start at 0.
    EXPECT_EQ(big->setMemAddrInfo(&data, &dirty, &import, &serial, &tag, &scalar, 0, 1, 1, 0, 48, 1), MMS_ERR_ARGUMENT);
    EXPECT_EQ(big->dataInfo().offset, 0u);
    EXPECT_EQ(big->dataInfo().size, 0u); // 65535 x 262140 bytes do not fit
    EXPECT_EQ(data, 0u);
    EXPECT_EQ(big->dirtyInfo().offset, 1u);
    EXPECT_EQ(big->dirtyInfo().size, 65536u); // 65535 x 65536 bits do
    // 65535 values plus the own bit make 65536 bits per element, and the product 4294901760 still
    // fits 32 bits, so neither the expected value nor the stored one wraps.
    EXPECT_EQ(dirty, 65535u * 65536u);
    EXPECT_EQ(big->serialInfo().size, 65535u);
    EXPECT_EQ(serial, 65535u * 65535u);
    EXPECT_EQ(big->tagInfo().size, 48u + 32u);
    // From the top the failure stops the walk: the top's own records stay as they were.
    EXPECT_EQ(top->setMemAddrInfo(&data, &dirty, &import, &serial, &tag, &scalar, 0, 0, 0, 0, 0, 0), MMS_ERR_ARGUMENT);
    EXPECT_EQ(top->dataInfo().size, 0u);
    EXPECT_EQ(top->dirtyInfo().size, 0u);
    // The children hang on the top since they were attached, so this one call ends the whole tree
    // and they are not released separately.
    top->releaseNodeTree(&wrapper);
}

// A collection without parameters is a legal child, but a tree that holds no value at all is
// refused when the build is finished.
TEST(Layout, RootWithoutValuesCannotBeLaidOut)
{
    TestRoot t("Empty");
    ASSERT_EQ(t.addCollection({}, "Nothing", 2), 0u);
    EXPECT_EQ(t.root->finishBuild(0), MMS_ERR_MISSING);
}

// Memory for one of a root's areas that can be told to refuse; counts the blocks it has out.
class RefusableMemory : public ISharedMemory {
public:
    void* malloc(u32 size) override
    {
        // A refused request returns before the counter, so blocks counts just what was really
        // handed out.
        if (refuse) {
            return nullptr;
        }
        ++blocks;
        return std::malloc(size);
    }
    void free(void* block) override
    {
        // A null block was not counted when it was refused, so it must not lower the count either.
        // Freeing works even while refuse is set, which lets a failed layout give back its memory.
        if (block != nullptr) {
            --blocks;
            std::free(block);
        }
    }
    bool refuse = false;
    int blocks = 0;
};

// The first three values double as indexes into the test's array of three memories. HEAP_AREAS
// equals 3, lies outside that array and has to be handled before indexing.
enum RefusingArea { NODE_AREAS, VALUE_AREA, LIST_AREAS, HEAP_AREAS };

struct LayoutFault {
    const char* name;
    RefusingArea refusing;
};

// GoogleTest finds this by argument lookup and prints the name in its messages; without it the
// struct would appear as raw bytes.
void PrintTo(const LayoutFault& fault, std::ostream* out)
{
    *out << fault.name;
}

class FailedLayout : public ::testing::TestWithParam<LayoutFault> {};

// Whatever allocation a layout loses, it gives back what it had taken, so the same build can be
// laid out again once memory is there.
TEST_P(FailedLayout, GivesEverythingBackAndCanBeRetried)
{
    // Declared before the wrappers and the root, and so destroyed after them: a root that dies on
    // an early assertion can still return its blocks.
    RefusableMemory memories[3];
    SharedMemWrapper nodes(&memories[NODE_AREAS]), values(&memories[VALUE_AREA]), lists(&memories[LIST_AREAS]);
    u32 result = 0xFFFFFFFF;
    std::unique_ptr<Root> root(new Root(&result, &nodes, &values, &lists, "Retry", 0, 0, 16));
    ASSERT_EQ(result, 0u);
    KVariant def(7u);
    u32 index = 0;
    ASSERT_EQ(root->addPrmFast(&index, nullptr, 0, "Level", 2, MMS_TYPE_UINT8, nullptr, nullptr, &def, nullptr, nullptr,
                               "dB", 3, 1, 0),
              0u);
    // The baseline is taken after the build calls, because root and nodes may hold blocks before
    // the layout starts. The failed attempt must return to these numbers and not to 0.
    const int held[3] = {memories[0].blocks, memories[1].blocks, memories[2].blocks};
    {
        // Created just for the heap case, and owned by the block so that the normal heap is back
        // before the retry.
        std::unique_ptr<FailingGlobalHeap> refusingHeap;
        if (GetParam().refusing == HEAP_AREAS) {
            refusingHeap.reset(new FailingGlobalHeap);
        } else {
            memories[GetParam().refusing].refuse = true;
        }
        EXPECT_TRUE(klib_failed(root->finishBuild(1)));
    }
    // Refusal is lifted in all three areas, whichever was chosen, so the second attempt can get
    // its memory.
    for (RefusableMemory& memory : memories) {
        memory.refuse = false;
    }
    u8 state = 0;
    ASSERT_EQ(root->getStatus(&state), MMS_OK);
    EXPECT_EQ(state, Root::STATE_BUILDING);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(memories[i].blocks, held[i]) << "area " << i;
    }
    // The retry uses the same root without adding the parameter again: the failed layout must have
    // left the definition intact.
    ASSERT_EQ(root->finishBuild(1), 0u);
    ASSERT_EQ(root->subscribe(0, 1, 1), 0u);
    const u32 addr[1] = {index};
    const u32 ch[1] = {1};
    KVariant value;
    // Reads the second of the two elements, so a default of 7 written to the first alone would be
    // noticed.
    ASSERT_EQ(root->getPrmFast(&value, nullptr, addr, ch, 1, 0, 1), 0u);
    EXPECT_EQ(value.toUInt32(), 7u);
    EXPECT_EQ(root->setPrmFast(u32v(9), addr, ch, 1, 2, 0, 0, 2, nullptr), MMS_CHANGED);
    u8 changed = 0;
    ASSERT_FALSE(klib_failed(root->isChangedFast(&changed, addr, ch, 1, 1, 1)));
    EXPECT_EQ(changed, 1);
    // The root has to go before the final count, since its own blocks are still out until then;
    // after that each area must be back at 0.
    root.reset();
    for (const RefusableMemory& memory : memories) {
        EXPECT_EQ(memory.blocks, 0);
    }
}

// The name function turns each fault into a readable test name. GoogleTest wants such names unique
// and made of letters and digits, so a new fault needs a name without spaces.
INSTANTIATE_TEST_SUITE_P(Layout, FailedLayout,
                         ::testing::Values(LayoutFault{"TagArea", NODE_AREAS}, LayoutFault{"ValueArea", VALUE_AREA},
                                           LayoutFault{"ContextBytes", LIST_AREAS},
                                           LayoutFault{"LocalDirtyArea", HEAP_AREAS}),
                         [](const ::testing::TestParamInfo<LayoutFault>& testInfo) { return testInfo.param.name; });

// A child number handed out during the build is provisional. Sub is told 0, then P is told 0 as
// well, and finishing the build puts Sub at 1. Code that keeps numbers across the build must add a
// level's parameters before its collections.
TEST(Layout, ParametersAreNumberedBeforeCollections)
{
    TestRoot t("Order");
    u32 first = 0;
    ASSERT_EQ(t.addCollection({}, "Sub", 1, &first), 0u);
    EXPECT_EQ(first, 0u);
    u32 prm = 99;
    ASSERT_EQ(t.addPrm({}, PrmSpec("P", MMS_TYPE_UINT8), &prm), 0u);
    EXPECT_EQ(prm, 0u);
    ASSERT_EQ(t.root->finishBuild(0), 0u);
    u32 addr[5] = {};
    u32 depth = 0;
    ASSERT_EQ(t.root->cnvStrToFastAddr(addr, &depth, 5, "Sub", 3), 0u);
    EXPECT_EQ(depth, 1u);
    EXPECT_EQ(addr[0], 1u); // the collection moved behind the parameter
}

// One tree for the address tests, with arrays at several depths: InCh[8] holds Phase, HAGain[2]
// and Eq[3] with Freq[4], and Out[2] holds Mute[2]. Expected numbers in the tests are computed
// from these sizes, so a change here changes them too.
class Addressing : public ::testing::Test {
protected:
    // Parameters are added before collections on each level, so the child numbers stored now stay
    // valid after the build: InCh is 3, behind A, B and C, and Eq is 2, behind Phase and HAGain.
    void SetUp() override
    {
        for (const char* name : {"A", "B", "C"}) {
            ASSERT_EQ(t.addPrm({}, PrmSpec(name, MMS_TYPE_UINT8)), 0u);
        }
        ASSERT_EQ(t.addCollection({}, "InCh", 8, &inCh), 0u);
        ASSERT_EQ(t.addPrm({inCh}, PrmSpec("Phase", MMS_TYPE_BIT)), 0u);
        ASSERT_EQ(t.addPrm({inCh}, PrmSpec("HAGain", MMS_TYPE_INT16, 2), &gain), 0u);
        ASSERT_EQ(t.addCollection({inCh}, "Eq", 3, &eq), 0u);
        ASSERT_EQ(t.addPrm({inCh, eq}, PrmSpec("Freq", MMS_TYPE_FLOAT, 4)), 0u);
        ASSERT_EQ(t.addCollection({}, "Out", 2, &out), 0u);
        ASSERT_EQ(t.addPrm({out}, PrmSpec("Mute", MMS_TYPE_BIT, 2)), 0u);
        ASSERT_EQ(t.root->finishBuild(0), 0u);
    }
    TestRoot t{"Backup"};
    u32 inCh = 0, gain = 0, eq = 0, out = 0;
};

// A text may be relative to the top or start with a slash and the root's name. The length is an
// upper bound: 11 is the exact length of the first text, while 255 lets the terminator end it.
TEST_F(Addressing, TextToChildNumbers)
{
    u32 addr[5] = {};
    u32 depth = 0;
    ASSERT_EQ(t.root->cnvStrToFastAddr(addr, &depth, 5, "InCh/HAGain", 11), 0u);
    ASSERT_EQ(depth, 2u);
    EXPECT_EQ(addr[0], 3u);
    EXPECT_EQ(addr[1], gain);
    u32 again[5] = {};
    ASSERT_EQ(t.root->cnvStrToFastAddr(again, &depth, 5, "/Backup/InCh/HAGain", 255), 0u);
    EXPECT_EQ(depth, 2u);
    EXPECT_EQ(again[1], gain);
    // The path below is valid, but the leading name is not this root's, so nothing is found.
    EXPECT_EQ(t.root->cnvStrToFastAddr(again, &depth, 5, "/DevState/InCh/HAGain", 255), MMS_ERR_NO_NODE);
    EXPECT_EQ(t.root->cnvStrToFastAddr(again, &depth, 5, "InCh/Nothing", 255), MMS_ERR_NO_NODE);
    // The text has two levels and the output has room for one number, which is refused instead of
    // being cut short.
    EXPECT_EQ(t.root->cnvStrToFastAddr(again, &depth, 1, "InCh/HAGain", 255), MMS_ERR_ARGUMENT);
    // An empty text addresses the top collection, which has depth 0 and no child numbers.
    ASSERT_EQ(t.root->cnvStrToFastAddr(again, &depth, 5, "", 0), 0u);
    EXPECT_EQ(depth, 0u);
}

// The last argument chooses between the relative text and the one with the root's name in front.
// Reported sizes include the terminator.
TEST_F(Addressing, ChildNumbersToText)
{
    const u32 addr[3] = {inCh, eq, 0};
    char text[64];
    ASSERT_EQ(t.root->cnvFastToStrAddr(text, sizeof(text), addr, 3, 0), 0u);
    EXPECT_STREQ(text, "InCh/Eq/Freq");
    ASSERT_EQ(t.root->cnvFastToStrAddr(text, sizeof(text), addr, 3, 1), 0u);
    EXPECT_STREQ(text, "/Backup/InCh/Eq/Freq");
    u32 size = 0;
    ASSERT_EQ(t.root->getStrAddrSize(&size, addr, 3, 1), 0u);
    EXPECT_EQ(size, std::strlen("/Backup/InCh/Eq/Freq") + 1);
    // One byte short: the text has 12 characters and needs 13 bytes with its terminator.
    char small[12];
    EXPECT_EQ(t.root->cnvFastToStrAddr(small, sizeof(small), addr, 3, 0), MMS_ERR_ARGUMENT);
    const u32 bad[2] = {inCh, 9};
    EXPECT_EQ(t.root->cnvFastToStrAddr(text, sizeof(text), bad, 2, 0), MMS_ERR_NO_NODE);
    u32 maxSize = 0;
    ASSERT_EQ(t.root->getStrAddrMaxSize(&maxSize, 1), 0u);
    // A lower bound is enough, as the maximum is a size for buffers and may exceed the longest
    // real text.
    EXPECT_GE(maxSize, std::strlen("/Backup/InCh/Eq/Freq"));
}

// Five levels is the limit for building and for addressing. Room for six numbers in the output
// does no harm as long as the text itself is shorter.
TEST_F(Addressing, SixLevelTextsAreRefused)
{
    u32 addr[6] = {};
    u32 depth = 0;
    EXPECT_EQ(t.root->cnvStrToFastAddr(addr, &depth, 6, "InCh/Eq/Freq", 255), 0u);
    KVariant v;
    const u32 ch[6] = {};
    EXPECT_EQ(t.root->getPrm(&v, nullptr, "InCh/Eq/Freq", 255, ch, 2, 0, 0), MMS_ERR_NO_NODE); // too few channels
    // Nodes go at most five levels below the top collection.
    TestRoot deep("Deep");
    std::vector<u32> path;
    for (int level = 0; level < 5; ++level) {
        u32 index = 0;
        ASSERT_EQ(deep.addCollection(path, ("L" + std::to_string(level)).c_str(), 1, &index), 0u);
        path.push_back(index);
    }
    EXPECT_EQ(deep.addCollection(path, "L5", 1), MMS_ERR_RANGE);
    EXPECT_EQ(deep.addPrm(path, PrmSpec("V", MMS_TYPE_UINT8)), MMS_ERR_RANGE);
    // V becomes the fifth level beside L4. As a parameter it moves in front of that collection, so
    // the last number in path no longer fits after the build and the reads below use texts.
    ASSERT_EQ(deep.addPrm({path[0], path[1], path[2], path[3]}, PrmSpec("V", MMS_TYPE_UINT8)), 0u);
    ASSERT_EQ(deep.root->finishBuild(0), 0u);
    EXPECT_EQ(deep.root->getPrm(&v, nullptr, "L0/L1/L2/L3/V", 255, ch, 5, 0, 0), 0u);
    // X does not exist either, yet the answer is the argument error and not the missing node, so
    // the six levels decide first.
    EXPECT_EQ(deep.root->getPrm(&v, nullptr, "L0/L1/L2/L3/L4/X", 255, ch, 6, 0, 0), MMS_ERR_ARGUMENT);
    EXPECT_EQ(deep.root->setPrm(v, "L0/L1/L2/L3/L4/X", 255, ch, 6, 0, 0, 0, 0, nullptr), MMS_ERR_ARGUMENT);
}

// Node numbers run without gaps from 0, the top, to 10. Converting each to child numbers and back
// must give the same number, and 11 is the first one refused.
TEST_F(Addressing, ScalarNumbersRoundTrip)
{
    u32 addr[5] = {};
    u32 depth = 99;
    ASSERT_EQ(t.root->cnvScalarToFastAddr(addr, &depth, 5, 0), 0u);
    EXPECT_EQ(depth, 0u);
    // Every definition node: 1 top + 3 + InCh(1 + 2 + Eq(1 + 1)) + Out(1 + 1) = 11.
    for (u32 scalar = 0; scalar < 11; ++scalar) {
        ASSERT_EQ(t.root->cnvScalarToFastAddr(addr, &depth, 5, scalar), 0u) << scalar;
        u32 back = 0;
        ASSERT_EQ(t.root->cnvFastToScalarAddr(&back, addr, depth), 0u);
        EXPECT_EQ(back, scalar);
    }
    EXPECT_EQ(t.root->cnvScalarToFastAddr(addr, &depth, 5, 11), MMS_ERR_NOT_FOUND);
}

// Serial numbers count parameter elements across all arrays, unlike node numbers, which count
// definitions. The total is 3 + 120 + 4 = 127, so 0 to 126 must resolve to a parameter and 127
// must not.
TEST_F(Addressing, SerialNumbersRoundTrip)
{
    u32 total = 0;
    ASSERT_EQ(t.root->getPrmNum(&total), 0u);
    // 3 + 8 * (1 + 2 + 3 * 4) + 2 * 2 parameter elements.
    EXPECT_EQ(total, 3u + 8u * 15u + 4u);
    u32 seen = 0;
    for (u32 serial = 0; serial < total; ++serial) {
        u32 addr[5] = {};
        u32 ch[5] = {};
        u32 depth = 0;
        ASSERT_EQ(t.root->cnvPrmIndexToFastAddr(addr, ch, &depth, 5, serial), 0u) << serial;
        u8 category = 9;
        ASSERT_EQ(t.root->getNodeCategoryFast(&category, addr, depth), 0u);
        EXPECT_EQ(category, 1);
        ++seen;
    }
    EXPECT_EQ(seen, total);
    u32 addr[5] = {};
    u32 ch[5] = {};
    u32 depth = 0;
    EXPECT_EQ(t.root->cnvPrmIndexToFastAddr(addr, ch, &depth, 5, total), MMS_ERR_NOT_FOUND);
    char text[64];
    // Serial 26 skips the 3 top parameters, the 15 values of InCh[0], the 3 values of Phase and
    // HAGain in InCh[1] and the 4 of Eq[0] there, then goes one further into Freq of Eq[1].
    ASSERT_EQ(t.root->cnvPrmIndexToStrAddr(text, sizeof(text), ch, &depth, 5, 3 + 15 + 3 + 4 + 1, 0), 0u);
    EXPECT_STREQ(text, "InCh/Eq/Freq");
    EXPECT_EQ(ch[0], 1u); // InCh element 1
    EXPECT_EQ(ch[1], 1u); // Eq element 1
    EXPECT_EQ(ch[2], 1u); // Freq channel 1
}

TEST_F(Addressing, NodeQueries)
{
    u32 count = 0;
    ASSERT_EQ(t.root->getNumOfChildNodesFast(&count, nullptr, 0), 0u);
    EXPECT_EQ(count, 5u);
    // Fits the longest legal name, 23 characters, and its terminator.
    char name[24];
    ASSERT_EQ(t.root->getChildNodeName(name, "InCh", 4, 2), 0u);
    EXPECT_STREQ(name, "Eq");
    // InCh has the children 0 to 2, so 3 is one past the end; a parameter has no children, and
    // asking it for one is an argument error.
    EXPECT_EQ(t.root->getChildNodeName(name, "InCh", 4, 3), MMS_ERR_MISSING);
    EXPECT_EQ(t.root->getChildNodeName(name, "InCh/HAGain", 255, 0), MMS_ERR_ARGUMENT);
    u32 arraySize = 0;
    ASSERT_EQ(t.root->getNodeArraySize(&arraySize, "InCh/HAGain", 255), 0u);
    EXPECT_EQ(arraySize, 2u);
    ASSERT_EQ(t.root->getNodeArraySizeFast(&arraySize, nullptr, 0), 0u);
    EXPECT_EQ(arraySize, 1u);
    u32 type = 0;
    EXPECT_EQ(t.root->getPrmType(&type, "InCh", 4), MMS_ERR_NO_NODE);
    ASSERT_EQ(t.root->getPrmType(&type, "Out/Mute", 255), 0u);
    EXPECT_EQ(type, MMS_TYPE_BIT);
    T_PRM_ATTRIB attrib;
    ASSERT_EQ(t.root->getPrmAttrib(&attrib, "InCh/HAGain", 255), 0u);
    EXPECT_EQ(attrib.type, MMS_TYPE_INT16);
    EXPECT_FALSE(attrib.minimum.isValid());
    u32 depth = 0;
    ASSERT_EQ(t.root->getDepth(&depth), 0u);
    // The longest path is InCh, Eq, Freq; the top is not counted.
    EXPECT_EQ(depth, 3u);
}

// Values cannot be written before the build is finished, and nodes cannot be added after it. The
// digest must agree for equal definitions and differ when one name or one type differs.
TEST(RootBuild, StatesAndDigest)
{
    auto build = [](TestRoot& t, const char* lastName, u32 type) {
        u32 c = 0;
        ASSERT_EQ(t.addCollection({}, "InCh", 4, &c), 0u);
        ASSERT_EQ(t.addPrm({c}, PrmSpec("Gain", MMS_TYPE_INT16)), 0u);
        ASSERT_EQ(t.addPrm({c}, PrmSpec(lastName, type)), 0u);
    };
    TestRoot a("Backup"), b("Backup"), c("Backup"), d("Backup");
    build(a, "Phase", MMS_TYPE_BIT);
    build(b, "Phase", MMS_TYPE_BIT);
    build(c, "Phaze", MMS_TYPE_BIT);
    build(d, "Phase", MMS_TYPE_UINT8);
    KVariant v;
    const u32 ch[1] = {0};
    const u32 addr[1] = {0};
    EXPECT_EQ(a.root->setPrmFast(i32(1), addr, ch, 1, 0, 0, 0, 0, nullptr), MMS_ERR_STATE);
    EXPECT_EQ(a.root->linkBuild(0), 0u);
    // Linking may be repeated and may precede finishing; a second finish, by contrast, answers
    // MMS_FOUND.
    EXPECT_EQ(a.root->linkBuild(0), 0u);
    EXPECT_EQ(a.root->finishBuild(0), 0u);
    EXPECT_EQ(a.root->finishBuild(0), MMS_FOUND);
    EXPECT_EQ(a.addPrm({}, PrmSpec("Late", MMS_TYPE_UINT8)), MMS_ERR_STATE);
    for (TestRoot* t : {&b, &c, &d}) {
        ASSERT_EQ(t->root->finishBuild(0), 0u);
    }
    char ua[36], ub[36], uc[36], ud[36];
    ASSERT_EQ(a.root->getUuid(ua), MMS_OK);
    ASSERT_EQ(b.root->getUuid(ub), MMS_OK);
    ASSERT_EQ(c.root->getUuid(uc), MMS_OK);
    ASSERT_EQ(d.root->getUuid(ud), MMS_OK);
    // The comparison takes a fixed 32 characters, so it does not depend on a terminator in the
    // 36-byte buffers.
    EXPECT_EQ(std::string(ua, 32), std::string(ub, 32));
    EXPECT_NE(std::string(ua, 32), std::string(uc, 32));
    EXPECT_NE(std::string(ua, 32), std::string(ud, 32));
    EXPECT_EQ(a.root->delPrm("InCh/Gain", 255), MMS_ERR_STATE);
    TestRoot e("Backup");
    // While the root is still being built, deleting is answered as unsupported; the finished root
    // above answers with the state error instead.
    EXPECT_EQ(e.root->delPrm("InCh/Gain", 255), MMS_ERR_UNSUPPORTED);
}

} // namespace
