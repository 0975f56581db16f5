// Images damaged in their tag block: the import reports MMS_ERR_ARGUMENT, keeps what it took
// before the damage with its marks (parameter and collection dirty bits, import flag, change
// report) and takes nothing after it. Pieces that merely do not match (another definition) still
// import quietly.
#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "MMS/mms_ExportTags.h"
#include "MmsTestRoot.h"

using namespace MMS;
using namespace mmstest;

namespace {

// Backup: A u8 | B u16 | C u8 | Ch[2]: X u8, Y u8 | Out: Z u8
// Tag block of a whole-root export:
//   0 COL Backup, 48 PR A, 80 PR B, 112 PR C, 144 COL Ch, 192 PR X, 224 PR Y, 256 COL Out, 304 PR Z.
const u32 kTagA = 48, kTagB = 80, kTagCh = 144, kTagY = 224, kTagOut = 256;

struct Memory {
    explicit Memory(TestRoot& testRoot) : t(testRoot)
    {
        EXPECT_EQ(t.addPrm({}, PrmSpec("A", MMS_TYPE_UINT8), &a), 0u);
        EXPECT_EQ(t.addPrm({}, PrmSpec("B", MMS_TYPE_UINT16), &b), 0u);
        EXPECT_EQ(t.addPrm({}, PrmSpec("C", MMS_TYPE_UINT8), &c), 0u);
        EXPECT_EQ(t.addCollection({}, "Ch", 2, &ch), 0u);
        EXPECT_EQ(t.addPrm({ch}, PrmSpec("X", MMS_TYPE_UINT8), &x), 0u);
        EXPECT_EQ(t.addPrm({ch}, PrmSpec("Y", MMS_TYPE_UINT8), &y), 0u);
        EXPECT_EQ(t.addCollection({}, "Out", 1, &out), 0u);
        EXPECT_EQ(t.addPrm({out}, PrmSpec("Z", MMS_TYPE_UINT8), &z), 0u);
        EXPECT_EQ(t.root->finishBuild(0), 0u);
        EXPECT_EQ(t.root->subscribe(0, 1, 1), 0u);
        EXPECT_EQ(t.root->subscribe(0, 2, 1), 0u);
    }

    struct Element {
        const char* name;
        std::vector<u32> addr, ch;
        u32 value;
    };
    std::vector<Element> elements() const
    {
        return {{"A", {a}, {0}, 11},        {"B", {b}, {0}, 2222},      {"C", {c}, {0}, 33},
                {"X0", {ch, x}, {0, 0}, 1}, {"Y0", {ch, y}, {0, 0}, 2}, {"X1", {ch, x}, {1, 0}, 3},
                {"Y1", {ch, y}, {1, 0}, 4}, {"Z", {out, z}, {0, 0}, 5}};
    }

    void fill()
    {
        for (const Element& e : elements()) {
            EXPECT_EQ(t.root->setPrmFast(KVariant(e.value), e.addr.data(), e.ch.data(), static_cast<u32>(e.addr.size()),
                                         1, 0, 0, 1, nullptr),
                      MMS_CHANGED);
        }
    }

    u32 get(const Element& e)
    {
        KVariant v;
        EXPECT_EQ(t.root->getPrmFast(&v, nullptr, e.addr.data(), e.ch.data(), static_cast<u32>(e.addr.size()), 0, 2),
                  0u);
        return v.toUInt32();
    }

    bool changed(std::vector<u32> addr, std::vector<u32> channels)
    {
        u8 dirty = 9;
        EXPECT_EQ(t.root->isChangedFast(&dirty, addr.data(), channels.data(), static_cast<u32>(addr.size()), 0, 2), 0u);
        return dirty != 0;
    }

    std::vector<u8> exportRoot(u8 order)
    {
        std::vector<u8> image(1024);
        u32 written = 0;
        EXPECT_EQ(t.root->exportDataFast(image.data(), &written, nullptr, static_cast<u32>(image.size()), nullptr,
                                         nullptr, 0, 1, 0, 0, order, 1),
                  0u);
        image.resize(written);
        return image;
    }

    TestRoot& t;
    u32 a = 0, b = 0, c = 0, ch = 0, x = 0, y = 0, out = 0, z = 0;
};

enum class Damage { None, LengthByte, Magic, UnknownClass, NoElements, PastTagBlock, PartialTag, ZeroLength };

struct DamageCase {
    const char* name;
    u32 tagAt; // offset of the damaged tag in the tag block
    Damage damage;
    u8 order;          // byte order the image is written in
    u32 expected;      // result of the import
    const char* taken; // elements the import takes, space separated
};

void PrintTo(const DamageCase& c, std::ostream* os)
{
    *os << c.name;
}

void damageTag(std::vector<u8>& image, u32 tagAt, Damage damage)
{
    u8* tag = image.data() + MMS_EXPORT_HEADER_SIZE + tagAt;
    const bool collection = std::memcmp(tag, "COL", 3) == 0;
    switch (damage) {
    case Damage::None:
        break;
    case Damage::LengthByte:
        tag[collection ? 3 : 2] = collection ? 47 : 31;
        break;
    case Damage::ZeroLength:
        tag[collection ? 3 : 2] = 0;
        break;
    case Damage::Magic:
        tag[1] = 'X';
        break;
    case Damage::UnknownClass:
        tag[3] = 9;
        break;
    case Damage::NoElements:
        tag[6] = 0;
        tag[7] = 0;
        break;
    case Damage::PastTagBlock:
        // The parameter-tag count runs far past the tag block (both byte orders).
        tag[28] = 0x7f;
        tag[31] = 0x7f;
        break;
    case Damage::PartialTag:
        tag[28] = 33; // not a whole number of parameter tags
        break;
    }
}

class ImportDamage : public ::testing::TestWithParam<DamageCase> {};

TEST_P(ImportDamage, StopsWithTheImagesCodeAndKeepsWhatCameBefore)
{
    const DamageCase& param = GetParam();
    TestRoot source("Backup"), target("Backup");
    Memory from(source), to(target);
    from.fill();
    std::vector<u8> image = from.exportRoot(param.order);
    damageTag(image, param.tagAt, param.damage);
    ASSERT_EQ(target.root->clearDirtyFlag(2), 0u);

    EXPECT_EQ(target.root->importDataFast(image.data(), static_cast<u32>(image.size()), nullptr, 0, nullptr, nullptr, 0,
                                          7, 0, 0, 1, nullptr),
              param.expected);

    const std::string taken = std::string(" ") + param.taken + " ";
    u32 count = 0;
    for (const Memory::Element& e : to.elements()) {
        const bool expectTaken = taken.find(std::string(" ") + e.name + " ") != std::string::npos;
        count += expectTaken ? 1 : 0;
        EXPECT_EQ(to.get(e), expectTaken ? e.value : 0u) << e.name;
        EXPECT_EQ(to.changed(e.addr, e.ch), expectTaken) << e.name;
    }
    // Collection elements are marked exactly where something below them was taken.
    const bool ch0 = taken.find(" X0 ") != std::string::npos || taken.find(" Y0 ") != std::string::npos;
    const bool ch1 = taken.find(" X1 ") != std::string::npos || taken.find(" Y1 ") != std::string::npos;
    EXPECT_EQ(to.changed({to.ch}, {0}), ch0);
    EXPECT_EQ(to.changed({to.ch}, {1}), ch1);
    EXPECT_EQ(to.changed({to.out}, {0}), taken.find(" Z ") != std::string::npos);
    EXPECT_EQ(target.root->lastImportChanged(), count > 0);
    u8 dirty = 9;
    ASSERT_EQ(target.root->getTransactionDirty(&dirty, 2), 0u);
    EXPECT_EQ(dirty != 0, count > 0);
    u8 imported = 9;
    ASSERT_EQ(target.root->isImportedFast(&imported, nullptr, nullptr, 0, 0, 2), 0u);
    EXPECT_EQ(imported != 0, count > 0);
    // The changed walk finds every taken element once, and nothing else.
    EXPECT_EQ(walkChangedOrigins(*target.root, 2), std::vector<u8>(count, 7));
}

const u8 kHost = 0;
const u8 kBig = 2;
const char* const kAll = "A B C X0 Y0 X1 Y1 Z";

INSTANTIATE_TEST_SUITE_P(
    Cases, ImportDamage,
    ::testing::Values(
        DamageCase{"Intact", 0, Damage::None, kHost, MMS_CHANGED, kAll},
        DamageCase{"IntactBig", 0, Damage::None, kBig, MMS_CHANGED, kAll},
        DamageCase{"ParameterTagSize", kTagB, Damage::LengthByte, kHost, MMS_ERR_ARGUMENT, "A"},
        DamageCase{"ParameterTagZeroSize", kTagB, Damage::ZeroLength, kHost, MMS_ERR_ARGUMENT, "A"},
        DamageCase{"ParameterMagic", kTagB, Damage::Magic, kHost, MMS_ERR_ARGUMENT, "A"},
        DamageCase{"UnknownValueClass", kTagB, Damage::UnknownClass, kHost, MMS_ERR_ARGUMENT, "A"},
        DamageCase{"ParameterWithoutElements", kTagB, Damage::NoElements, kHost, MMS_ERR_ARGUMENT, "A"},
        DamageCase{"FirstParameterTag", kTagA, Damage::LengthByte, kHost, MMS_ERR_ARGUMENT, ""},
        DamageCase{"CollectionTagSize", kTagCh, Damage::LengthByte, kHost, MMS_ERR_ARGUMENT, "A B C"},
        DamageCase{"CollectionMagic", kTagOut, Damage::Magic, kHost, MMS_ERR_ARGUMENT, "A B C X0 Y0 X1 Y1"},
        DamageCase{"CollectionPastTagBlock", kTagCh, Damage::PastTagBlock, kHost, MMS_ERR_ARGUMENT, "A B C"},
        DamageCase{"CollectionPartialTag", kTagCh, Damage::PartialTag, kHost, MMS_ERR_ARGUMENT, "A B C"},
        // Inside an array element: the element's earlier parameter stays, later elements are not taken.
        DamageCase{"NestedParameterTagSize", kTagY, Damage::LengthByte, kHost, MMS_ERR_ARGUMENT, "A B C X0"},
        DamageCase{"TopCollectionTagSize", 0, Damage::LengthByte, kHost, MMS_ERR_ARGUMENT, ""},
        DamageCase{"TopPastTagBlock", 0, Damage::PastTagBlock, kHost, MMS_ERR_ARGUMENT, ""},
        // A foreign-order image is converted as a whole first: damage anywhere refuses it untouched.
        DamageCase{"BigParameterTagSize", kTagY, Damage::LengthByte, kBig, MMS_ERR_ARGUMENT, ""},
        DamageCase{"BigCollectionMagic", kTagOut, Damage::Magic, kBig, MMS_ERR_ARGUMENT, ""},
        DamageCase{"BigUnknownValueClass", kTagB, Damage::UnknownClass, kBig, MMS_ERR_ARGUMENT, "A"}),
    [](const ::testing::TestParamInfo<DamageCase>& testInfo) { return std::string(testInfo.param.name); });

// An image of another definition whose parameter carries the name of a local collection: the
// parameter loop ends there, the rest of the image is still taken and the import succeeds.
TEST(ImportMismatch, ParameterNamedLikeACollectionIsNoDamage)
{
    TestRoot source("Backup"), target("Backup");
    Memory from(source), to(target);
    from.fill();
    std::vector<u8> image = from.exportRoot(kHost);
    char* name = reinterpret_cast<char*>(image.data() + MMS_EXPORT_HEADER_SIZE + kTagB + 8);
    std::memset(name, 0, 24);
    std::memcpy(name, "Out", 3);
    EXPECT_EQ(target.root->importDataFast(image.data(), static_cast<u32>(image.size()), nullptr, 0, nullptr, nullptr, 0,
                                          7, 0, 0, 1, nullptr),
              MMS_CHANGED);
    const std::vector<Memory::Element> elements = to.elements();
    EXPECT_EQ(to.get(elements[0]), 11u); // A, before it
    EXPECT_EQ(to.get(elements[1]), 0u);  // B, renamed
    EXPECT_EQ(to.get(elements[2]), 0u);  // C, after it in the same loop
    for (size_t i = 3; i < elements.size(); ++i) {
        EXPECT_EQ(to.get(elements[i]), elements[i].value) << elements[i].name;
    }
}

// A damaged image imported through a subtree address marks the path above what it took.
TEST(ImportDamageAtAddress, MarksThePathOfWhatWasTaken)
{
    TestRoot source("Backup"), target("Backup");
    Memory from(source), to(target);
    from.fill();
    std::vector<u8> image(512);
    u32 written = 0;
    const u32 addr[1] = {from.ch};
    const u32 element1[1] = {1};
    ASSERT_EQ(source.root->exportDataFast(image.data(), &written, nullptr, 512, addr, element1, 1, 0, 0, 0, 0, 1), 0u);
    image.resize(written);
    // The exported run: 0 COL Ch, 48 PR X, 80 PR Y.
    image[MMS_EXPORT_HEADER_SIZE + 80 + 2] = 31;
    ASSERT_EQ(target.root->clearDirtyFlag(2), 0u);
    EXPECT_EQ(target.root->importDataFast(image.data(), written, nullptr, 0, addr, element1, 1, 7, 0, 0, 1, nullptr),
              MMS_ERR_ARGUMENT);
    const std::vector<Memory::Element> elements = to.elements();
    EXPECT_EQ(to.get(elements[5]), 3u); // X1, before the damage
    EXPECT_EQ(to.get(elements[6]), 0u); // Y1
    EXPECT_TRUE(to.changed({to.ch}, {1}));
    EXPECT_FALSE(to.changed({to.ch}, {0}));
    u8 imported = 0;
    ASSERT_EQ(target.root->isImportedFast(&imported, addr, element1, 1, 0, 2), 0u);
    EXPECT_EQ(imported, 1);
    u8 dirty = 0;
    ASSERT_EQ(target.root->getTransactionDirty(&dirty, 2), 0u);
    EXPECT_EQ(dirty, 1);
}

} // namespace
