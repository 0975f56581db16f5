// The lock guard's order, the file wrapper, unit texts, contents outside the limits, raw value
// copies between roots of one definition and the shared description of a collection.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "MMS/mms_File.h"
#include "MMS/mms_MutexLock.h"
#include "MmsTestRoot.h"
#include "TempDir.h"

using namespace MMS;
using namespace mmstest;

namespace {

// Both locks write into one list, so the order between them can be checked and not just the number
// of calls.
class RecordingMutex : public IMutex {
public:
    u32 prmLock() override { return note("prm+"); }
    u32 prmUnlock() override { return note("prm-"); }
    u32 prmTryLock() override { return note("prm?"); }
    u32 ctrlLock() override { return note("ctrl+"); }
    u32 ctrlUnlock() override { return note("ctrl-"); }
    u32 ctrlTryLock() override { return note("ctrl?"); }
    std::vector<std::string> calls;

private:
    u32 note(const char* what)
    {
        calls.push_back(what);
        // Reports success, so the guard goes on as if it held the lock.
        return 0;
    }
};

// A guard over both locks takes control before parameter and releases them in reverse; a guard
// over one leaves the other alone. Users that nest the locks by hand must keep the same order, or
// two threads could block each other.
TEST(MutexLockGuard, ControlFirstReleasedLast)
{
    RecordingMutex mutex;
    {
        MutexLock both(&mutex, MutexLock::CONTROL | MutexLock::PARAMETER);
    }
    {
        MutexLock values(&mutex, MutexLock::PARAMETER);
    }
    // Without a mutex the guard does nothing, whatever flags are given. The expected list
    // therefore ends with the pair from the block above.
    MutexLock none(nullptr, 3);
    EXPECT_EQ(mutex.calls, (std::vector<std::string>{"ctrl+", "prm+", "prm-", "ctrl-", "prm+", "prm-"}));
}

TEST(FileWrapper, ReadsThroughTheFileSystemWrapper)
{
    testsupport::TempDir dir;
    const std::string path = dir.file("definition.xml");
    ASSERT_TRUE(testsupport::writeFile(path, "<function/>"));
    T_MMS_FILE* file = nullptr;
    // Mode 0 is refused although the file exists, so the failure comes from the mode.
    EXPECT_EQ(mmsFileOpen(&file, path.c_str(), 0), MMS_ERR_GENERIC);
    ASSERT_EQ(mmsFileOpen(&file, path.c_str(), 3), 0u);
    char buffer[64] = {};
    u32 read = 0;
    EXPECT_EQ(mmsFileRead(buffer, &read, sizeof(buffer), file), 0u); // a short read at the end is fine
    EXPECT_EQ(read, 11u);
    // The text is built from the reported count of 11 and not from a terminator, as the file
    // contains none.
    EXPECT_EQ(std::string(buffer, read), "<function/>");
    EXPECT_EQ(mmsFileClose(file), 0u);
    EXPECT_EQ(mmsFileOpen(&file, dir.file("missing").c_str(), 1), MMS_ERR_GENERIC);
    // The variable still held the closed handle from before, so a failed open has to overwrite it
    // with null.
    EXPECT_EQ(file, nullptr);
    EXPECT_EQ(mmsFileRead(buffer, &read, 1, nullptr), MMS_ERR_GENERIC);
}

// Units share a text pool of 16 bytes. The length given with a unit is an upper bound: dB passed
// with 8 is stored as 3 bytes including its terminator.
TEST(UnitTexts, StoredWithTheirTerminator)
{
    TestRoot t("Units", 0, 0, 16);
    u32 db = 0, hz = 0, full = 0;
    ASSERT_EQ(t.root->addPrmFast(&db, nullptr, 0, "Gain", 1, MMS_TYPE_INT8, nullptr, nullptr, nullptr, nullptr, nullptr,
                                 "dB", 8, 1, 0),
              0u);
    ASSERT_EQ(t.addPrm({}, PrmSpec("Freq", MMS_TYPE_FLOAT).withUnit("Hz"), &hz), 0u);
    // A unit that fills its length is kept without terminator.
    ASSERT_EQ(t.root->addPrmFast(&full, nullptr, 0, "Time", 1, MMS_TYPE_UINT8, nullptr, nullptr, nullptr, nullptr,
                                 nullptr, "msec", 2, 1, 0),
              0u);
    // The three units before it take 3 + 3 + 2 = 8 bytes, so a text of 16 cannot fit.
    EXPECT_EQ(t.root->addPrmFast(&full, nullptr, 0, "More", 1, MMS_TYPE_UINT8, nullptr, nullptr, nullptr, nullptr,
                                 nullptr, "abcdefghijklmnop", 16, 1, 0),
              MMS_ERR_MEMORY); // the pool is full
    ASSERT_EQ(t.root->finishBuild(0), 0u);
    // Zeroed beforehand, because ms is stored without a terminator and the string comparison needs
    // one after it.
    char unit[16] = {};
    u32 size = 0;
    ASSERT_EQ(t.root->getPrmUnit(unit, "Gain", 4), 0u);
    EXPECT_STREQ(unit, "dB");
    ASSERT_EQ(t.root->getPrmUnitSize(&size, "Gain", 4), 0u);
    EXPECT_EQ(size, 3u);
    ASSERT_EQ(t.root->getPrmUnit(unit, "Time", 4), 0u);
    EXPECT_STREQ(unit, "ms");
    T_PRM_ATTRIB attrib;
    ASSERT_EQ(t.root->getPrmAttrib(&attrib, "Freq", 4), 0u);
    EXPECT_EQ(attrib.unitSize, 3u);
    EXPECT_STREQ(attrib.unit, "Hz");
}

// Import copies value bytes without checking them against the receiver's limits; the check happens
// on reading. The read succeeds with the default 3 and does not report an error for the stored 50.
TEST(OutOfLimits, ContentsReadAsTheDefault)
{
    // The same definition apart from the limits: the image's 50 is copied as it is and lies
    // outside the local maximum, so reads give the local default.
    TestRoot wide("Lim"), narrow("Lim");
    u32 w = 0, n = 0;
    ASSERT_EQ(wide.addPrm({}, PrmSpec("Level", MMS_TYPE_INT16).range(-100, 100), &w), 0u);
    ASSERT_EQ(narrow.addPrm({}, PrmSpec("Level", MMS_TYPE_INT16).range(-10, 10).withDefault(3), &n), 0u);
    ASSERT_EQ(wide.root->finishBuild(0), 0u);
    ASSERT_EQ(narrow.root->finishBuild(1), 0u);
    // One address serves both roots, since Level is the sole child in each and has number 0.
    const u32 addr[1] = {w};
    const u32 ch[1] = {0};
    ASSERT_EQ(wide.root->setPrmFast(i32(50), addr, ch, 1, 0, 0, 0, 0, nullptr), MMS_CHANGED);
    std::vector<u8> image(512);
    u32 written = 0;
    ASSERT_EQ(wide.root->exportDataFast(image.data(), &written, nullptr, 512, nullptr, nullptr, 0, 1, 0, 0, 0, 0), 0u);
    ASSERT_EQ(narrow.root->importDataFast(image.data(), written, nullptr, 0, nullptr, nullptr, 0, 0, 0, 0, 0, nullptr),
              MMS_CHANGED);
    KVariant v;
    ASSERT_EQ(narrow.root->getPrmFast(&v, nullptr, addr, ch, 1, 0, 0), 0u);
    EXPECT_EQ(v.toInt32(), 3);
}

// The copy call gets a bare pointer and no size, so the caller must supply a full value area of a
// root with the same layout, here 3 x 2 = 6 bytes.
TEST(RawCopy, ValuesOfAnotherRootOfTheSameDefinition)
{
    TestRoot a("Copy"), b("Copy");
    for (TestRoot* t : {&a, &b}) {
        u32 c = 0;
        ASSERT_EQ(t->addCollection({}, "C", 3, &c), 0u);
        ASSERT_EQ(t->addPrm({c}, PrmSpec("V", MMS_TYPE_UINT16)), 0u);
        ASSERT_EQ(t->root->finishBuild(0), 0u);
        ASSERT_EQ(t->root->subscribe(0, 1, 1), 0u);
    }
    const u32 addr[2] = {0, 0};
    // The last element of C is used, so a copy that stopped early would miss the 9.
    const u32 ch[2] = {2, 0};
    ASSERT_EQ(a.root->setPrmFast(u32v(9), addr, ch, 2, 0, 0, 0, 0, nullptr), MMS_CHANGED);
    std::vector<u8> image(512);
    u32 written = 0;
    ASSERT_EQ(a.root->exportDataFast(image.data(), &written, nullptr, 512, nullptr, nullptr, 0, 1, 0, 0, 0, 0), 0u);
    // The raw values area is the data block of a whole-root export.
    const u8* values = image.data() + written - a.root->getValueSize();
    EXPECT_EQ(b.root->importCopyPrm(values), MMS_CHANGED);
    KVariant v;
    ASSERT_EQ(b.root->getPrmFast(&v, nullptr, addr, ch, 2, 1, 1), MMS_CHANGED); // every subscriber was marked
    EXPECT_EQ(v.toUInt32(), 9u);
}

// Narrowing moves the area pointers of a root description to one collection and fills in its sizes
// per element. The offsets come from the memory layout, so setMemAddrInfo has to run before
// shareRoot.
TEST(SharedDescription, NarrowedToOneCollection)
{
    SharedMemWrapper wrapper(nullptr);
    u32 result = 0;
    Collection* top = new Collection(&result, "Top", 1);
    Collection* child = new Collection(&result, "Child", 4);
    Parameter* p =
        new Parameter(&result, "P", 3, MMS_TYPE_UINT16, nullptr, nullptr, nullptr, nullptr, nullptr, 0, 0, 1, 0);
    u32 index = 0;
    ASSERT_EQ(top->addCollection(&index, &wrapper, child), 0u);
    ASSERT_EQ(child->addPrm(&index, &wrapper, p), 0u);
    u32 d = 0, dirty = 0, import = 0, serial = 0, tag = 0, scalar = 0, cols = 0, prms = 0;
    ASSERT_EQ(top->setMemAddrInfo(&d, &dirty, &import, &serial, &tag, &scalar, 0, 0, 0, 0, 0, 0), 0u);
    ASSERT_EQ(top->getCollNodeNum(&cols, &prms, 0, 0, 1), 0u);
    // Definitions are counted and not elements: top and Child make 2, and P counts once despite
    // its array size of 3.
    EXPECT_EQ(cols, 2u);
    EXPECT_EQ(prms, 1u);
    u8 tags[256] = {};
    ProcessOption slots[2] = {};
    sharedRootInfo info{};
    info.tagArea = tags;
    info.pluginSlots = slots;
    // Set to something other than null, so the check below can see that narrowing clears it.
    info.values = tags;
    const u32 addr[1] = {0};
    const u32 bad[1] = {4};
    const T_FAST_ADDRESS outside{addr, bad, 1};
    // Child has 4 elements, numbered 0 to 3, so element 4 is just outside.
    EXPECT_EQ(top->shareRoot(&info, &outside, 0), MMS_ERR_ARGUMENT);
    // Both pointers are put back to their starts, so the offsets checked below do not depend on
    // what the refused call left behind.
    info.tagArea = tags;
    info.pluginSlots = slots;
    const u32 ch[1] = {1};
    const T_FAST_ADDRESS address{addr, ch, 1};
    ASSERT_EQ(top->shareRoot(&info, &address, 0), 0u);
    EXPECT_EQ(info.collection, child);
    // Child lies behind the 48 tag bytes of the top, and its plugin slot is the second, behind the
    // top's.
    EXPECT_EQ(info.tagArea, tags + 48);
    EXPECT_EQ(info.pluginSlots, slots + 1);
    EXPECT_EQ(info.values, nullptr);
    EXPECT_EQ(info.tagSubtreeSize, 48u + 32u);
    // One element of Child holds 3 x 2 = 6 value bytes and 3 + 1 = 4 dirty bits, which round up to
    // one byte.
    EXPECT_EQ(info.dataBytesPerElement, 6u);
    EXPECT_EQ(info.dirtyBitsPerElement, 4u);
    EXPECT_EQ(info.dirtyBytesPerElement, 1u);
    top->releaseNodeTree(&wrapper);
}

} // namespace
