// Export images read by an independent python3 reader in every byte order, images written by an
// independent python3 writer for another definition imported by name, structural imports between
// roots of one definition, filters, and the import marks.
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "MMS/mms_CollectionTagInfo.h"
#include "MmsImageTool.h"
#include "MmsTestRoot.h"

using namespace MMS;
using namespace mmstest;

namespace {

// Backup: Mode u8 | Level int16[2] | Flags bit[3] | Gain float | Label string(6)
//         | InCh[2]: Trim int32, Solo bit, Count u32
class Definition {
public:
    // Builds the tree in the order the root needs: description and nodes first, then finishBuild,
    // then the subscribers. The child numbers are kept, since later addresses are made from them.
    explicit Definition(TestRoot& testRoot) : t(testRoot)
    {
        EXPECT_EQ(t.root->setDescName("HLV"), 0u);
        EXPECT_EQ(t.root->setDescVersion("1.0"), 0u);
        EXPECT_EQ(t.addPrm({}, PrmSpec("Mode", MMS_TYPE_UINT8), &mode), 0u);
        EXPECT_EQ(t.addPrm({}, PrmSpec("Level", MMS_TYPE_INT16, 2), &level), 0u);
        EXPECT_EQ(t.addPrm({}, PrmSpec("Flags", MMS_TYPE_BIT, 3), &flags), 0u);
        EXPECT_EQ(t.addPrm({}, PrmSpec("Gain", MMS_TYPE_FLOAT), &gain), 0u);
        // The maximum of a string parameter is its capacity, which the export shows as a width of
        // 6.
        EXPECT_EQ(t.addPrm({}, PrmSpec("Label", MMS_TYPE_STRING).withMax(6u), &label), 0u);
        EXPECT_EQ(t.addCollection({}, "InCh", 2, &inCh), 0u);
        EXPECT_EQ(t.addPrm({inCh}, PrmSpec("Trim", MMS_TYPE_INT32), &trim), 0u);
        EXPECT_EQ(t.addPrm({inCh}, PrmSpec("Solo", MMS_TYPE_BIT), &solo), 0u);
        EXPECT_EQ(t.addPrm({inCh}, PrmSpec("Count", MMS_TYPE_UINT32), &count), 0u);
        EXPECT_EQ(t.root->finishBuild(0), 0u);
        // Most tests write or import as one subscriber and look at the marks of the other, because
        // the acting subscriber is not marked itself.
        for (u32 id : {1u, 2u}) {
            EXPECT_EQ(t.root->subscribe(0, id, 1), 0u);
        }
    }

    // Picks values that a wrong width, sign or byte order would spoil: -70000 does not fit 16
    // bits, 4000000000 does not fit a signed 32-bit number, and -2.5 is exact as a float. Flags[1]
    // and Solo of InCh[1] are left at 0.
    void fill()
    {
        set({mode}, {0}, u32v(200));
        set({level}, {0}, i32(-300));
        set({level}, {1}, i32(1234));
        set({flags}, {0}, u32v(1));
        set({flags}, {2}, u32v(1));
        set({gain}, {0}, f32(-2.5f));
        set({label}, {0}, text("abc"));
        set({inCh, trim}, {0, 0}, i32(-70000));
        set({inCh, trim}, {1, 0}, i32(5));
        set({inCh, solo}, {0, 0}, u32v(1));
        set({inCh, count}, {0, 0}, u32v(4000000000u));
        set({inCh, count}, {1, 0}, u32v(7));
    }

    // Takes one channel number for each level of the address; both lists must have the same
    // length, as only the address's size is passed on.
    u32 set(std::vector<u32> addr, std::vector<u32> ch, const KVariant& v)
    {
        return t.root->setPrmFast(v, addr.data(), ch.data(), static_cast<u32>(addr.size()), 1, 0, 0, 1, nullptr);
    }
    // Accepts any status that is not a failure, then returns the value whatever happened, so a
    // failed read shows up both here and in the caller's comparison.
    KVariant get(std::vector<u32> addr, std::vector<u32> ch)
    {
        KVariant v;
        EXPECT_FALSE(
            klib_failed(t.root->getPrmFast(&v, nullptr, addr.data(), ch.data(), static_cast<u32>(addr.size()), 0, 1)));
        return v;
    }

    // Exports the whole tree into a roomy buffer and cuts it to the bytes written. A failed export
    // gives an empty image.
    std::vector<u8> exportRoot(u8 order, u8 clearDirty = 0, u32 subscriber = 1)
    {
        std::vector<u8> image(4096);
        u32 written = 0;
        const u32 status = t.root->exportDataFast(image.data(), &written, nullptr, static_cast<u32>(image.size()),
                                                  nullptr, nullptr, 0, 1, clearDirty, 0, order, subscriber);
        EXPECT_FALSE(klib_failed(status)) << std::hex << status;
        image.resize(klib_failed(status) ? 0 : written);
        return image;
    }

    // Only a reference: the TestRoot must be declared before its Definition and outlive it.
    TestRoot& t;
    u32 mode = 0, level = 0, flags = 0, gain = 0, label = 0, inCh = 0, trim = 0, solo = 0, count = 0;
};

// The array has no room for a terminating zero if all 36 characters are used, so strnlen limits
// the length instead of relying on one.
std::string uuidOf(TestRoot& t)
{
    char uuid[36] = {};
    EXPECT_EQ(t.root->getUuid(uuid), MMS_OK);
    return std::string(uuid, strnlen(uuid, 36));
}

// The parameter is the byte order asked of the export.
class ExportOrders : public ::testing::TestWithParam<u8> {};

TEST_P(ExportOrders, PythonReaderAgrees)
{
    const u8 order = GetParam();
    TestRoot t("Backup");
    Definition d(t);
    d.fill();
    // The image passes through a reader that shares no code with the exporter, so an error made
    // the same way in export and import cannot hide.
    const std::vector<u8> image = d.exportRoot(order);
    ASSERT_FALSE(image.empty());
    const ImageFacts facts = readImageWithPython(image);
    ASSERT_TRUE(facts.ok) << facts.error;
    EXPECT_EQ(facts.field("header", "name"), "HLV");
    EXPECT_EQ(facts.field("header", "version"), "1.0");
    // Host order is expected to give "LIT" as well, so the test assumes a little-endian machine.
    EXPECT_EQ(facts.field("header", "marker"), order == MMS_ORDER_BIG ? "BIG" : "LIT");
    EXPECT_EQ(facts.field("header", "digest_ok"), "1");
    // The digest is that of the tags as written: the root's own for its own byte order.
    if (order == MMS_ORDER_BIG) {
        EXPECT_NE(facts.field("header", "digest"), uuidOf(t));
    } else {
        EXPECT_EQ(facts.field("header", "digest"), uuidOf(t));
    }
    // Two collections, Backup and InCh, at 48 bytes and eight parameters at 32 bytes: 96 + 256 =
    // 352 bytes of tags.
    EXPECT_EQ(facts.field("header", "tags"), std::to_string(48 * 2 + 32 * 8));
    // Equal to five tags of 32 bytes, one for each parameter that Backup holds directly.
    EXPECT_EQ(facts.field("col Backup", "prm"), "160");
    EXPECT_EQ(facts.field("col Backup", "array"), "1");
    // One element of InCh takes 4 bytes for Trim, 4 for Count and 1 for the single bit of Solo.
    EXPECT_EQ(facts.field("col Backup/InCh", "size"), "9");
    EXPECT_EQ(facts.field("col Backup/InCh", "array"), "2");
    EXPECT_EQ(facts.field("pr Backup/Flags", "class"), "2");
    // Bits carry width 0, which tells them apart from whole numbers of the same class.
    EXPECT_EQ(facts.field("pr Backup/Flags", "width"), "0");
    EXPECT_EQ(facts.field("pr Backup/Label", "class"), "0");
    EXPECT_EQ(facts.field("pr Backup/Label", "width"), "6");
    EXPECT_EQ(facts.get("value Backup[0]/Mode"), "200");
    EXPECT_EQ(facts.get("value Backup[0]/Level"), "-300 1234");
    EXPECT_EQ(facts.get("value Backup[0]/Flags"), "1 0 1");
    EXPECT_EQ(facts.get("value Backup[0]/Gain"), "-2.5");
    // Strings are given by the reader as hex bytes: 61 62 63 is "abc".
    EXPECT_EQ(facts.get("value Backup[0]/Label"), "616263");
    EXPECT_EQ(facts.get("value Backup[0]/InCh[0]/Trim"), "-70000");
    EXPECT_EQ(facts.get("value Backup[0]/InCh[1]/Trim"), "5");
    EXPECT_EQ(facts.get("value Backup[0]/InCh[0]/Solo"), "1");
    EXPECT_EQ(facts.get("value Backup[0]/InCh[0]/Count"), "4000000000");
    EXPECT_EQ(facts.get("value Backup[0]/InCh[1]/Count"), "7");
}

TEST_P(ExportOrders, OneElementOfACollection)
{
    const u8 order = GetParam();
    TestRoot t("Backup");
    Definition d(t);
    d.fill();
    std::vector<u8> image(1024);
    u32 written = 0;
    // Names only the second element of InCh, so the image holds that element and not the whole
    // array.
    const u32 addr[1] = {d.inCh};
    const u32 ch[1] = {1};
    ASSERT_EQ(t.root->exportDataFast(image.data(), &written, nullptr, 1024, addr, ch, 1, 0, 0, 0, order, 1), 0u);
    image.resize(written);
    const ImageFacts facts = readImageWithPython(image);
    ASSERT_TRUE(facts.ok) << facts.error;
    EXPECT_EQ(facts.field("header", "digest_ok"), "1");
    // The exported collection becomes the top of the image: its array size shrinks to 1, its
    // offset is 0, and the paths start at InCh instead of Backup.
    EXPECT_EQ(facts.field("col InCh", "array"), "1");
    EXPECT_EQ(facts.field("col InCh", "offset"), "0");
    // Element 1 of the root appears as element 0 in the image, with the 5 and 7 that fill() gave
    // to InCh[1].
    EXPECT_EQ(facts.get("value InCh[0]/Trim"), "5");
    EXPECT_EQ(facts.get("value InCh[0]/Count"), "7");
}

TEST_P(ExportOrders, RoundTripIntoAnotherRoot)
{
    const u8 order = GetParam();
    TestRoot source("Backup"), target("Backup");
    Definition from(source), to(target);
    from.fill();
    std::vector<u8> image = from.exportRoot(order);
    // Kept for comparison, because an import may rewrite the buffer it is given.
    const std::vector<u8> untouched = image;
    // The copying form leaves the caller's image alone; the plain form converts it in place.
    EXPECT_EQ(target.root->importDataUsingMuchMemoryFast(image.data(), static_cast<u32>(image.size()), nullptr, 0,
                                                         nullptr, nullptr, 0, 7, 0, 0, 2, nullptr),
              MMS_CHANGED);
    EXPECT_EQ(image, untouched);
    // The values below cover each kind once: signed, float, string, large unsigned, nested
    // negative and a single bit.
    EXPECT_EQ(to.get({to.level}, {0}).toInt32(), -300);
    EXPECT_FLOAT_EQ(to.get({to.gain}, {0}).toFloat(), -2.5f);
    EXPECT_STREQ(to.get({to.label}, {0}).toString(), "abc");
    EXPECT_EQ(to.get({to.inCh, to.count}, {0, 0}).toUInt32(), 4000000000u);
    EXPECT_EQ(to.get({to.inCh, to.trim}, {0, 0}).toInt32(), -70000);
    EXPECT_EQ(to.get({to.flags}, {2}).toUInt32(), 1u);
    // Nothing changes on the second import.
    EXPECT_EQ(target.root->importDataFast(image.data(), static_cast<u32>(image.size()), nullptr, 0, nullptr, nullptr, 0,
                                          7, 0, 0, 2, nullptr),
              0u);
    if (order == MMS_ORDER_BIG) {
        // Converting in place also rewrites the marker at bytes 4 to 6 from "BIG" to "LIT", so the
        // buffer describes its new byte order. In the other orders nothing is compared.
        EXPECT_NE(image, untouched);
        EXPECT_EQ(std::string(image.begin() + 4, image.begin() + 7), "LIT");
    }
}

INSTANTIATE_TEST_SUITE_P(ByteOrders, ExportOrders, ::testing::Values(MMS_ORDER_HOST, MMS_ORDER_LITTLE, MMS_ORDER_BIG));

TEST(ExportImage, ImportMarksOnlyWhatDiffered)
{
    TestRoot source("Backup"), target("Backup");
    Definition from(source), to(target);
    from.fill();
    // Makes one of the twelve filled values equal beforehand, which leaves eleven that differ.
    to.set({to.inCh, to.trim}, {1, 0}, i32(5)); // already equal there
    // Has to come after the write above, which marks subscriber 2 itself; from here on only the
    // import can leave marks.
    ASSERT_EQ(target.root->clearDirtyFlag(2), 0u);
    std::vector<u8> image = from.exportRoot(0);
    ASSERT_EQ(target.root->importDataFast(image.data(), static_cast<u32>(image.size()), nullptr, 0, nullptr, nullptr, 0,
                                          9, 0, 0, 1, nullptr),
              MMS_CHANGED);
    // Mode, Level x2, Flags x2 (bits 0 and 2), Gain, Label, Trim[0], Solo[0], Count x2.
    EXPECT_EQ(walkChangedOrigins(*target.root, 2), std::vector<u8>(11, 9));
    // The import also raises the transaction flag, separately from the marks of single parameters
    // that were just walked and cleared.
    u8 dirty = 0;
    ASSERT_EQ(target.root->getTransactionDirty(&dirty, 2), 0u);
    EXPECT_EQ(dirty, 1);
    ASSERT_EQ(target.root->getTransactionDirty(&dirty, 1), 0u);
    EXPECT_EQ(dirty, 0); // the importing subscriber is not marked
}

TEST(ExportImage, OneElementIntoAnotherElement)
{
    // An ASSERT macro leaves only the function it stands in, which must return void, so the child
    // numbers come back through pointers.
    auto build = [](TestRoot& t, u32* arr, u32* value) {
        ASSERT_EQ(t.addCollection({}, "Scene", 8, arr), 0u);
        ASSERT_EQ(t.addPrm({*arr}, PrmSpec("Value", MMS_TYPE_UINT16, 2), value), 0u);
        ASSERT_EQ(t.root->finishBuild(0), 0u);
        ASSERT_EQ(t.root->subscribe(0, 1, 1), 0u);
        ASSERT_EQ(t.root->subscribe(0, 2, 1), 0u);
    };
    TestRoot t("Lib");
    u32 scene = 0, value = 0;
    build(t, &scene, &value);
    // Used at two depths: with depth 2 it names Value, with depth 1 only its first number counts
    // and it names Scene.
    const u32 addr[2] = {scene, value};
    const u32 ch3[2] = {3, 1};
    // Written as subscriber 1, so subscriber 2 now has a mark on element 3.
    ASSERT_EQ(t.root->setPrmFast(u32v(77), addr, ch3, 2, 0, 0, 0, 1, nullptr), MMS_CHANGED);
    std::vector<u8> image(512);
    u32 written = 0;
    const u32 element3[1] = {3};
    // Exports element 3 for subscriber 2 and clears its marks on the way, which is why the status
    // is MMS_CHANGED and not 0.
    ASSERT_EQ(t.root->exportDataFast(image.data(), &written, nullptr, 512, addr, element3, 1, 0, 1, 0, 0, 2),
              MMS_CHANGED);
    image.resize(written);
    const u32 element5[1] = {5};
    // The image does not tie its data to element 3; the address given here decides where it lands,
    // so Scene[5] receives the 77.
    ASSERT_EQ(t.root->importDataFast(image.data(), written, nullptr, 0, addr, element5, 1, 4, 0, 0, 1, nullptr),
              MMS_CHANGED);
    KVariant v;
    const u32 ch5[2] = {5, 1};
    // Reads without clearing: the mark on element 5 is still there for the isChangedFast check
    // further down.
    ASSERT_EQ(t.root->getPrmFast(&v, nullptr, addr, ch5, 2, 0, 2), 0u);
    EXPECT_EQ(v.toUInt32(), 77u);
    // Only element 5 was imported and carries the import flag.
    u32 found[5] = {}, ch[5] = {}, depth = 0;
    // Starts from the top because no address is given, and clears each import flag it finds.
    ASSERT_EQ(t.root->getImportedCollectionAddrFast(found, ch, &depth, 5, nullptr, nullptr, 0, 1, 2), 0u);
    EXPECT_EQ(depth, 1u);
    EXPECT_EQ(found[0], scene);
    EXPECT_EQ(ch[0], 5u);
    // Goes on from the element just found. Not finding another one proves that elements 3 and 4
    // carry no import flag.
    EXPECT_EQ(t.root->getImportedCollectionAddrFast(found, ch, &depth, 5, found, ch, depth, 1, 2), MMS_ERR_NOT_FOUND);
    u8 dirty = 9;
    ASSERT_EQ(t.root->getTransactionDirty(&dirty, 2), 0u);
    EXPECT_EQ(dirty, 0); // cleared with the last flag below the top
    u8 changed = 0;
    // The neighbour just below the target, to show that the marks did not spill over.
    const u32 ch4[2] = {4, 1};
    ASSERT_EQ(t.root->isChangedFast(&changed, addr, ch4, 2, 0, 2), 0u);
    EXPECT_EQ(changed, 0);
    ASSERT_EQ(t.root->isChangedFast(&changed, addr, ch5, 2, 0, 2), 0u);
    EXPECT_EQ(changed, 1);
    // Preset to something other than 0 or 1, so the 0 expected below has to come from the call.
    u8 imported = 9;
    const u32 flagAddr[1] = {scene};
    ASSERT_EQ(t.root->isImportedFast(&imported, flagAddr, element5, 1, 0, 2), 0u);
    EXPECT_EQ(imported, 0); // the walk above cleared it
}

// A filter is itself an export of the same definition, used as a mask: where its data is not zero,
// the target keeps its own value.
TEST(ExportImage, FilterKeepsProtectedValues)
{
    TestRoot source("Backup"), target("Backup"), mask("Backup"), other("Other");
    Definition from(source), to(target), masked(mask);
    from.fill();
    to.set({to.level}, {0}, i32(11));
    // -1 sets every bit of the 16-bit value, so both bytes of Level[0] in the mask are non-zero.
    // The other mask values stay 0.
    masked.set({masked.level}, {0}, i32(-1)); // non-zero mask bytes over Level[0]
    const std::vector<u8> image = from.exportRoot(0);
    const std::vector<u8> filter = masked.exportRoot(0);
    // The import needs a writable buffer and may change it, so the original image is kept for the
    // second attempt.
    std::vector<u8> copy = image;
    ASSERT_EQ(target.root->importDataFast(copy.data(), static_cast<u32>(copy.size()), filter.data(),
                                          static_cast<u32>(filter.size()), nullptr, nullptr, 0, 3, 0, 0, 1, nullptr),
              MMS_CHANGED);
    // Stays at the target's own 11 and not the image's -300, while Level[1], unmasked, takes 1234.
    EXPECT_EQ(to.get({to.level}, {0}).toInt32(), 11);
    EXPECT_EQ(to.get({to.level}, {1}).toInt32(), 1234);
    // A filter of another definition is refused.
    ASSERT_EQ(other.addPrm({}, PrmSpec("Mode", MMS_TYPE_UINT8)), 0u);
    // No subscriber is added to this root, so its export below names subscriber 0.
    ASSERT_EQ(other.root->finishBuild(0), 0u);
    std::vector<u8> foreign(512);
    u32 written = 0;
    ASSERT_EQ(other.root->exportDataFast(foreign.data(), &written, nullptr, 512, nullptr, nullptr, 0, 1, 0, 0, 0, 0),
              0u);
    // Starts again from the untouched image, so that the refusal can only come from the filter.
    copy = image;
    EXPECT_EQ(target.root->importDataFast(copy.data(), static_cast<u32>(copy.size()), foreign.data(), written, nullptr,
                                          nullptr, 0, 3, 0, 0, 1, nullptr),
              MMS_ERR_ARGUMENT);
}

TEST(ExportImage, DamagedHeadersAreRefused)
{
    TestRoot t("Backup");
    Definition d(t);
    std::vector<u8> image = d.exportRoot(0);
    // One byte less than the 88 bytes of the header, so not even that fits.
    u8 tiny[87];
    u32 written = 0;
    EXPECT_EQ(t.root->exportDataFast(tiny, &written, nullptr, sizeof(tiny), nullptr, nullptr, 0, 1, 0, 0, 0, 1),
              MMS_ERR_ARGUMENT);
    std::vector<u8> bad = image;
    // The marker starts at byte 4; changed to "XIT" it names no byte order.
    bad[4] = 'X'; // marker
    EXPECT_EQ(t.root->importDataFast(bad.data(), static_cast<u32>(bad.size()), nullptr, 0, nullptr, nullptr, 0, 0, 0, 0,
                                     1, nullptr),
              MMS_ERR_ARGUMENT);
    bad = image;
    // One missing byte is enough, since the header states the lengths.
    bad.resize(bad.size() - 1); // shorter than its header says
    EXPECT_EQ(t.root->importDataFast(bad.data(), static_cast<u32>(bad.size()), nullptr, 0, nullptr, nullptr, 0, 0, 0, 0,
                                     1, nullptr),
              MMS_ERR_ARGUMENT);
    T_EXPORT_TAG header;
    u8 mode = 0;
    // Holds a correct header followed by zeros, with lengths that claim more than the buffer has:
    // 88 + 100 + 50 = 238 bytes against 200.
    std::vector<u8> claims(200, 0);
    std::memcpy(claims.data(), image.data(), 88);
    const u32 tags = 100, data = 50;
    // The tag and data lengths are the last two numbers of the header, at bytes 80 and 84.
    std::memcpy(claims.data() + 80, &tags, 4);
    std::memcpy(claims.data() + 84, &data, 4);
    // Reading the header alone succeeds, since all 88 bytes are present. The refusal below
    // therefore comes from comparing the claimed lengths with the buffer.
    ASSERT_EQ(CollectionTagInfo::readExportTagHeader(&header, &mode, claims.data(), 200), 0u);
    u8 same = 0;
    u8 *tagPtr = nullptr, *dataPtr = nullptr;
    u32 tagBytes = 0, dataBytes = 0;
    EXPECT_EQ(
        t.root->tagInfo().readImportData(&same, &tagPtr, &tagBytes, &dataPtr, &dataBytes, &mode, claims.data(), 200),
        MMS_ERR_ARGUMENT);
}

// The python writer makes an image of another definition: an extra parameter, a wider Gain, a
// wider Level, Mute at another bit position, Phase of another value class, and three InCh
// elements where the local root has four.
const char* kForeignSpec = R"({
  "order": "%ORDER%", "name": "Old", "version": "0.9",
  "tree": {"name": "Backup", "array": 1, "params": [], "children": [
    {"name": "InCh", "array": 3, "params": [
      {"name": "Extra", "class": 1, "width": 4, "array": 1},
      {"name": "Pad", "class": 2, "width": 0, "array": 3},
      {"name": "Mute", "class": 2, "width": 0, "array": 2},
      {"name": "Gain", "class": 1, "width": 4, "array": 2},
      {"name": "Level", "class": 2, "width": 2, "array": 1},
      {"name": "Phase", "class": 1, "width": 1, "array": 1}],
     "children": []}]},
  "values": {
    "Backup[0]/InCh[0]/Extra": [99], "Backup[0]/InCh[0]/Pad": [1, 1, 1],
    "Backup[0]/InCh[0]/Mute": [1, 0], "Backup[0]/InCh[0]/Gain": [100, -100],
    "Backup[0]/InCh[0]/Level": [300], "Backup[0]/InCh[0]/Phase": [1],
    "Backup[0]/InCh[1]/Mute": [0, 1], "Backup[0]/InCh[1]/Gain": [5, 6], "Backup[0]/InCh[1]/Level": [50],
    "Backup[0]/InCh[2]/Mute": [1, 1], "Backup[0]/InCh[2]/Gain": [20, -60], "Backup[0]/InCh[2]/Level": [100]
  }})";

// The parameter is the marker text that goes into the description as its "order".
class ForeignImages : public ::testing::TestWithParam<const char*> {};

TEST_P(ForeignImages, ImportByNameWithClamping)
{
    std::string spec = kForeignSpec;
    // Puts the byte order into the description; 7 is the length of "%ORDER%".
    spec.replace(spec.find("%ORDER%"), 7, GetParam());
    std::vector<u8> image = writeImageWithPython(spec);
    ASSERT_FALSE(image.empty());
    // Checks the image with the reader first, so a fault of the python writer is not taken for one
    // of the import.
    ASSERT_TRUE(readImageWithPython(image).ok);
    TestRoot t("Backup");
    u32 inCh = 0, gain = 0, phase = 0, mute = 0, level = 0, keep = 0;
    // Four elements against three in the image, with other parameters in another order, so
    // positions cannot match and only names can connect the two.
    ASSERT_EQ(t.addCollection({}, "InCh", 4, &inCh), 0u);
    ASSERT_EQ(t.addPrm({inCh}, PrmSpec("Gain", MMS_TYPE_INT16, 2).range(-60, 20).withDefault(0), &gain), 0u);
    ASSERT_EQ(t.addPrm({inCh}, PrmSpec("Phase", MMS_TYPE_BIT), &phase), 0u);
    ASSERT_EQ(t.addPrm({inCh}, PrmSpec("Mute", MMS_TYPE_BIT, 2), &mute), 0u);
    ASSERT_EQ(t.addPrm({inCh}, PrmSpec("Level", MMS_TYPE_UINT8).withMax(100u), &level), 0u);
    ASSERT_EQ(t.addPrm({inCh}, PrmSpec("Keep", MMS_TYPE_INT8).withDefault(-7), &keep), 0u);
    // The missing defaults are reported, but the root remains usable: the defaults that exist are
    // applied, as Keep shows, and the subscribers and the import below work.
    EXPECT_EQ(t.root->finishBuild(1), MMS_ERR_NO_VALUE); // Phase, Mute and Level have no default
    ASSERT_EQ(t.root->subscribe(0, 1, 1), 0u);
    ASSERT_EQ(t.root->subscribe(0, 2, 1), 0u);
    EXPECT_EQ(t.root->importDataFast(image.data(), static_cast<u32>(image.size()), nullptr, 0, nullptr, nullptr, 0, 6,
                                     0, 0, 1, nullptr),
              MMS_CHANGED);
    // Bits and the unsigned Level come back as another variant type than Gain and Keep; widening
    // both to 64 bits lets every check compare with a plain number.
    auto get = [&](u32 prm, u32 element, u32 channel) {
        const u32 addr[2] = {inCh, prm};
        const u32 ch[2] = {element, channel};
        KVariant v;
        EXPECT_EQ(t.root->getPrmFast(&v, nullptr, addr, ch, 2, 0, 2), 0u);
        return v.getType() == KVARIANT_TYPE_INT32 ? static_cast<s64>(v.toInt32()) : static_cast<s64>(v.toUInt32());
    };
    EXPECT_EQ(get(gain, 0, 0), 20);  // 100 clamped to the local maximum
    EXPECT_EQ(get(gain, 0, 1), -60); // -100 clamped to the local minimum
    EXPECT_EQ(get(gain, 1, 0), 5);
    EXPECT_EQ(get(gain, 1, 1), 6);
    EXPECT_EQ(get(level, 0, 0), 100); // uint16 300 into uint8 with maximum 100
    EXPECT_EQ(get(level, 1, 0), 50);
    EXPECT_EQ(get(mute, 0, 0), 1); // bits taken from their own position in the image
    // Pad stands before Mute in the image and its three bits are all 1. Reading from the front of
    // the bits would give 1 here and not 0.
    EXPECT_EQ(get(mute, 0, 1), 0);
    EXPECT_EQ(get(mute, 1, 1), 1);
    EXPECT_EQ(get(mute, 2, 0), 1);
    // The image holds 1 as a signed 8-bit number, while the local Phase is a bit; a matching name
    // alone is not enough.
    EXPECT_EQ(get(phase, 0, 0), 0); // another value class: passed over
    EXPECT_EQ(get(keep, 0, 0), -7); // not in the image: keeps its value
    EXPECT_EQ(get(gain, 3, 0), 0);  // the image has three elements only
    // The fourth element keeps its 0 and does not repeat the last element of the image, where
    // Mute[0] is 1.
    EXPECT_EQ(get(mute, 3, 0), 0);
    u8 changed = 0;
    // Asks about the whole fourth element at once: depth 1 stops at InCh, so a mark on any
    // parameter below would count.
    const u32 addr[1] = {inCh};
    const u32 element3[1] = {3};
    ASSERT_EQ(t.root->isChangedFast(&changed, addr, element3, 1, 0, 2), 0u);
    EXPECT_EQ(changed, 0);
}

// Runs the import once in the byte order that needs no conversion on a little-endian machine and
// once in the one that does.
INSTANTIATE_TEST_SUITE_P(ByteOrders, ForeignImages, ::testing::Values("LIT", "BIG"));

} // namespace
