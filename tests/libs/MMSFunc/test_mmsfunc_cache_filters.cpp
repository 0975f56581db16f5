// Field caches taken from and given back to a memory, filters on the way back, and the archive
// blocks of both.
#include <gtest/gtest.h>

#include <functional>

#include "FileCache/fcache_MBDF.h"
#include "MMSFuncTestDesk.h"
#include "MMSFunc/mmsfunc_AbstractFilter.h"
#include "MMSFunc/mmsfunc_FieldCache.h"
#include "MMSFunc/mmsfunc_MBDFMMSFieldBlock.h"
#include "MMSFunc/mmsfunc_MBDFMMSFilterBlock.h"
#include "TempDir.h"

using MMSFUNC::AbstractFilter;
using MMSFUNC::FieldCache;
using MMSFUNC::MMSAddress;
using namespace desktest;

namespace {

struct CacheFixture : ::testing::Test {
    void SetUp() override { ASSERT_EQ(desk.parse, 0); }
    // Address of a single gain with both channels fixed. The checks are EXPECT because gtest's
    // ASSERT macros return without a value and cannot be used in a function that returns one.
    MMSAddress gainOf(u32 ch, u32 in)
    {
        MMSAddress address(&desk, 0, "Desk", "Ch/InCh/HAGain");
        EXPECT_EQ(address.setCh(0, ch), MMSAddress::OK);
        EXPECT_EQ(address.setCh(1, in), MMSAddress::OK);
        return address;
    }
    Desk desk;
};

TEST_F(CacheFixture, WholeRootStoredAndRecalled)
{
    desk.setGain(0, 3, 20);
    FieldCache cache;
    ASSERT_EQ(cache.storeFromField(desk.field.get(), "Desk"), 0u);
    EXPECT_TRUE(cache.isCached());
    // Both elements change after the store: one held 20 in the image, the other its default 0. The
    // recall has to bring back both, so defaults are part of the image too.
    desk.setGain(0, 3, 40);
    desk.setGain(1, 9, 41);
    ASSERT_EQ(cache.recallToField(desk.field.get(), "Desk", nullptr, 1, false), 0u);
    EXPECT_EQ(desk.gain(0, 3), 20);
    EXPECT_EQ(desk.gain(1, 9), 0);

    FieldCache copy(cache);
    EXPECT_EQ(copy.exportDataSize(), cache.exportDataSize());
    // Equal size but another pointer: the copy owns its own buffer, so dropping the image of one
    // cache does not take it from the other.
    EXPECT_NE(copy.exportData(), cache.exportData());
    EXPECT_EQ(cache.uncache(), 0u);
    EXPECT_FALSE(cache.isCached());
    // Without an image the recall fails; it does not write an empty one.
    EXPECT_EQ(cache.recallToField(desk.field.get(), "Desk", nullptr, 1, false), KLIB_E_FAIL);
    EXPECT_EQ(cache.storeFromField(nullptr, "Desk"), KLIB_E_FAIL);
    EXPECT_EQ(cache.storeFromField(desk.field.get(), "Nope"), KLIB_E_FAIL);
}

TEST_F(CacheFixture, AFailedStoreLeavesTheCacheEmpty)
{
    MMSAddress ch(&desk, 0, "Desk", "Ch");
    // Every failing form drops what an earlier store held, so no old image passes for a new one.
    const std::function<u32(FieldCache&)> failing[] = {
        [&](FieldCache& c) { return c.storeFromField(nullptr, "Desk"); },
        [&](FieldCache& c) { return c.storeFromField(desk.field.get(), "Nope"); },
        [&](FieldCache& c) { return c.storeFromField(desk.field.get(), "Desk", MMSAddress(), true); },
        [&](FieldCache& c) { return c.makeDefaultField(nullptr, "Desk", ch, true); },
    };
    // Each form gets a new cache that is filled first, so the emptiness checked afterwards can
    // only come from the failing call.
    for (const auto& store : failing) {
        FieldCache cache;
        ASSERT_EQ(cache.storeFromField(desk.field.get(), "Desk"), 0u);
        ASSERT_TRUE(cache.isCached());
        EXPECT_EQ(store(cache), KLIB_E_FAIL);
        EXPECT_FALSE(cache.isCached());
        EXPECT_EQ(cache.exportData(), nullptr);
        // An emptied cache gives an empty root name, not null, so the name can still be compared
        // as text.
        EXPECT_STREQ(cache.rootName(), "");
        EXPECT_EQ(cache.recallToField(desk.field.get(), "Desk", nullptr, 1, false), KLIB_E_FAIL);
    }
}

TEST_F(CacheFixture, AFilterKeepsTheMarkedValue)
{
    // Two neighbouring gains get different values, so a filter that marks the wrong element shows
    // up in the checks.
    desk.setGain(0, 3, 20);
    desk.setGain(0, 4, 21);
    FieldCache cache;
    ASSERT_EQ(cache.storeFromField(desk.field.get(), "Desk"), 0u);
    desk.setGain(0, 3, 40);
    desk.setGain(0, 4, 41);
    AbstractFilter filter;
    // With false the mask starts with nothing marked, and a recall through it would write
    // everything. The mask has to exist before set can mark an element.
    ASSERT_EQ(filter.initialize(&desk, 0, false), 0u);
    ASSERT_EQ(filter.set(gainOf(0, 4)), 0u);
    ASSERT_EQ(cache.recallToField(desk.field.get(), "Desk", &filter, 1, false), 0u);
    EXPECT_EQ(desk.gain(0, 3), 20);
    // A marked element is held back from the recall: it keeps the 41 in memory, while its unmarked
    // neighbour goes back from 40 to 20.
    EXPECT_EQ(desk.gain(0, 4), 41);
}

TEST_F(CacheFixture, SubtreeAtAnAddress)
{
    MMSAddress ch(&desk, 0, "Desk", "Ch");
    // Fixes the Ch element, so the image is taken for element 1 and the later calls use channel 1
    // as well.
    EXPECT_EQ(ch.setCh(0, 1), MMSAddress::OK);
    desk.setGain(1, 2, 33);
    FieldCache cache;
    // An empty address is refused here; the whole root is stored by the form that takes no
    // address.
    EXPECT_EQ(cache.storeFromField(desk.field.get(), "Desk", MMSAddress(), true), KLIB_E_FAIL);
    ASSERT_EQ(cache.storeFromField(desk.field.get(), "Desk", ch, false), 0u);
    EXPECT_STREQ(cache.rootName(), "Desk");
    u32 status = 9;
    // The cache is asked with the full address from the root, not with one relative to the stored
    // subtree.
    EXPECT_EQ(cache.getValue(gainOf(1, 2), &status).toInt32(), 33);
    EXPECT_EQ(status, 0u);
    cache.getValue(ch, &status);
    EXPECT_EQ(status, KLIB_E_FAIL); // nothing below the stored address
    // This changes the image only. Memory is then set to 60, so the -5 found after the recall must
    // have come from the edited cache.
    ASSERT_EQ(cache.setValue(gainOf(1, 2), KVariant(-5)), 0u);
    desk.setGain(1, 2, 60);
    ASSERT_EQ(cache.recallToField(desk.field.get(), "Desk", ch, nullptr, 1, false), 0u);
    EXPECT_EQ(desk.gain(1, 2), -5);
    EXPECT_EQ(cache.recallToField(desk.field.get(), "Desk", MMSAddress(), nullptr, 1, false), KLIB_E_FAIL);
    // The default pass reads no defaults in this system: the plain export is kept.
    FieldCache defaults;
    ASSERT_EQ(defaults.makeDefaultField(desk.field.get(), "Desk", ch, false), 0u);
    // The result equals the current memory value, the -5 recalled above, and not HAGain's default
    // of 0.
    EXPECT_EQ(defaults.getValue(gainOf(1, 2), &status).toInt32(), desk.gain(1, 2));
    EXPECT_EQ(status, 0u);
}

TEST_F(CacheFixture, ImageFromOutside)
{
    FieldCache source;
    desk.setGain(0, 0, 7);
    ASSERT_EQ(source.storeFromField(desk.field.get(), "Desk"), 0u);
    FieldCache cache;
    // The image is good, but without a field the import is refused.
    EXPECT_EQ(cache.importData(nullptr, nullptr, source.exportData(), source.exportDataSize()), KLIB_E_FAIL);
    // Null data of size 0 counts as an empty image: the call succeeds and the cache holds nothing.
    EXPECT_EQ(cache.importData(desk.field.get(), nullptr, nullptr, 0), 0u);
    EXPECT_FALSE(cache.isCached());
    ASSERT_EQ(cache.importData(desk.field.get(), nullptr, source.exportData(), source.exportDataSize()), 0u);
    u32 status = 9;
    // The imported image can be read by address at once, before any recall.
    EXPECT_EQ(cache.getValue(gainOf(0, 0), &status).toInt32(), 7);
    desk.setGain(0, 0, 1);
    ASSERT_EQ(cache.recallToField(desk.field.get(), "Desk", nullptr, 1, true), 0u);
    EXPECT_EQ(desk.gain(0, 0), 7);
}

TEST_F(CacheFixture, FilterAllSetThenOneCleared)
{
    FieldCache cache;
    desk.setGain(1, 1, 9);
    desk.setGain(1, 2, 9);
    ASSERT_EQ(cache.storeFromField(desk.field.get(), "Desk"), 0u);
    desk.setGain(1, 1, 1);
    desk.setGain(1, 2, 1);
    AbstractFilter filter;
    // With true every element starts out marked, the reverse of the filter test above: only what
    // is cleared afterwards will be recalled.
    ASSERT_EQ(filter.initialize(&desk, 0, true), 0u);
    EXPECT_EQ(filter.initialize(&desk, 0, true), KLIB_E_FAIL); // holds a mask already
    ASSERT_EQ(filter.clear(gainOf(1, 2)), 0u);
    ASSERT_EQ(cache.recallToField(desk.field.get(), "Desk", &filter, 1, false), 0u);
    // Still marked, so it keeps the 1 in memory. Element (1, 2) was cleared and gets the stored 9
    // back.
    EXPECT_EQ(desk.gain(1, 1), 1);
    EXPECT_EQ(desk.gain(1, 2), 9);

    MMSAddress all = gainOf(0, 0);
    // With the InCh level open, one set call is enough for all 32 elements below Ch element 0.
    all.setAnyCh(1);
    EXPECT_EQ(filter.set(all), 0u);
    EXPECT_EQ(filter.set(MMSAddress()), KLIB_E_FAIL);
    AbstractFilter empty;
    // A filter that was never initialized has no mask, so there is nothing for setAll to mark.
    EXPECT_EQ(empty.setAll(), KLIB_E_FAIL);
    EXPECT_EQ(empty.initialize(nullptr, 0, true), KLIB_E_FAIL);
    // The desk has no field 5, which fails like a missing collection.
    EXPECT_EQ(empty.initialize(&desk, 5, true), KLIB_E_FAIL);
}

TEST_F(CacheFixture, FilterCopiesMergesAndImports)
{
    AbstractFilter filter;
    ASSERT_EQ(filter.initialize(&desk, 0, false), 0u);
    const u32 size = filter.filterSize();
    // The import below brings 10 bytes, so the mask must be clearly longer for its tail to be
    // checked.
    ASSERT_GT(size, 100u);
    std::vector<u8> ones(size, 1);
    // A short import succeeds: bytes 0 to 9 become 1 and the rest of the mask reads 0.
    ASSERT_EQ(filter.import(ones.data(), 10), 0u);
    for (u32 i = 0; i < size; ++i) {
        ASSERT_EQ(filter.filter()[i], i < 10 ? 1 : 0) << i;
    }
    // 100 bytes too many are accepted as well. The mask keeps its size and takes only what fits,
    // up to its last byte.
    std::vector<u8> more(size + 100, 2);
    ASSERT_EQ(filter.import(more.data(), size + 100), 0u);
    EXPECT_EQ(filter.filter()[size - 1], 2);
    EXPECT_EQ(filter.import(nullptr, 3), KLIB_E_FAIL);

    AbstractFilter marks;
    EXPECT_EQ(marks.initialize(&desk, 0, false), KLIB_OK);
    EXPECT_EQ(marks.set(gainOf(0, 5)), KLIB_OK);
    AbstractFilter merged;
    EXPECT_EQ(merged.initialize(&desk, 0, false), KLIB_OK);
    // Merging into a mask with no marks must give exactly the marks of the other filter, which the
    // byte comparison below checks through the copy.
    ASSERT_EQ(merged.merge(marks), 0u);
    AbstractFilter copy(merged);
    ASSERT_EQ(copy.filterSize(), merged.filterSize());
    EXPECT_EQ(std::vector<u8>(copy.filter(), copy.filter() + size),
              std::vector<u8>(marks.filter(), marks.filter() + size));
    AbstractFilter assigned;
    // Assignment to a filter without a mask has to create one of the right size, not only copy
    // bytes.
    assigned = copy;
    EXPECT_EQ(std::vector<u8>(assigned.filter(), assigned.filter() + size),
              std::vector<u8>(copy.filter(), copy.filter() + size));
}

TEST(NullFilter, OneInstanceThatDoesNothing)
{
    MMSFUNC::NullFilter& a = MMSFUNC::NullFilter::getInstance();
    // Both calls must return the same object, as callers share one instance.
    EXPECT_EQ(&a, &MMSFUNC::NullFilter::getInstance());
    EXPECT_EQ(a.filter(), nullptr);
    EXPECT_EQ(a.filterSize(), 0u);
    EXPECT_EQ(a.setAll(), 0u);
    // An empty address succeeds here, while AbstractFilter refuses it. The null mask and size 0
    // mean that nothing is held back.
    EXPECT_EQ(a.set(MMSAddress()), 0u);
    EXPECT_EQ(a.import(nullptr, 0), 0u);
}

TEST_F(CacheFixture, FilterAndFieldBlocksRoundTripThroughAnArchive)
{
    // Registering a second time also returns 0, so each test can do it without knowing what ran
    // before.
    EXPECT_EQ(MMSFUNC::MBDFMMSFilterBlock::useThisBlock(), 0u);
    EXPECT_EQ(MMSFUNC::MBDFMMSFilterBlock::useThisBlock(), 0u);
    MMSFUNC::MBDFMMSFieldBlock::useThisBlock();
    ASSERT_NE(FILECACHE::MBDF::findFactory("#MMS FILTER"), nullptr);

    AbstractFilter filter;
    ASSERT_EQ(filter.initialize(&desk, 0, false), 0u);
    EXPECT_EQ(filter.set(gainOf(1, 30)), KLIB_OK);
    MMSFUNC::MBDFMMSFilterBlock filterBlock;
    ASSERT_EQ(filterBlock.initialize("Desk", filter), 0u);
    EXPECT_TRUE(filterBlock.isValid());
    // The tag "#MMS FILTER" has 11 characters, but its length in the block is 12.
    EXPECT_EQ(filterBlock.blockTagLength(), 12u);
    MMSFUNC::MBDFMMSFilterBlock emptyBlock;
    // Taking over a filter without a mask is no error, but the block has no data and does not
    // count as valid.
    ASSERT_EQ(emptyBlock.initialize("Desk", AbstractFilter()), 0u);
    EXPECT_FALSE(emptyBlock.isValid());

    desk.setGain(1, 30, 50);
    FieldCache cache;
    ASSERT_EQ(cache.storeFromField(desk.field.get(), "Desk"), 0u);
    MMSFUNC::MBDFMMSFieldBlock fieldBlock;
    ASSERT_EQ(fieldBlock.initialize("Desk", cache), 0u);
    EXPECT_TRUE(fieldBlock.isValid());

    testsupport::TempDir dir;
    const std::string path = dir.file("project.hlvd");
    {
        FILECACHE::MBDF archive(FILECACHE::MBDF::KIND_PROJECT);
        const u8 uuid[16] = {2};
        // The status codes are ORed together, so one check against 0 covers all the steps. The
        // scope ends the writing archive before the file is read back.
        u32 status = archive.initialize("Project", "Halvard", 1u, uuid, 16);
        status |= archive.addBlock(FILECACHE::MBDF::m_BLOCKINDEX_TAIL, fieldBlock);
        status |= archive.addBlock(FILECACHE::MBDF::m_BLOCKINDEX_TAIL, filterBlock);
        ASSERT_EQ(status | archive.writeAll(path.c_str(), nullptr, nullptr), 0u);
    }
    FILECACHE::MBDF archive(FILECACHE::MBDF::KIND_PROJECT);
    ASSERT_EQ(archive.readAll(path.c_str(), true, nullptr, nullptr), 0u);
    // Both blocks carry the sub tag "Desk", so it is the block type given to find that tells them
    // apart.
    auto foundFilter = archive.find<MMSFUNC::MBDFMMSFilterBlock>(archive.begin(), "Desk");
    ASSERT_NE(foundFilter, archive.end());
    MMSFUNC::MBDFMMSFilterBlock* readFilter = archive.blockPtr<MMSFUNC::MBDFMMSFilterBlock>(foundFilter);
    ASSERT_NE(readFilter, nullptr);
    ASSERT_EQ(readFilter->dataSize(), filter.filterSize());
    auto foundField = archive.find<MMSFUNC::MBDFMMSFieldBlock>(archive.begin(), "Desk");
    ASSERT_NE(foundField, archive.end());
    MMSFUNC::MBDFMMSFieldBlock* readField = archive.blockPtr<MMSFUNC::MBDFMMSFieldBlock>(foundField);
    ASSERT_NE(readField, nullptr);

    // The archived image comes back through the archived filter: the marked value stays.
    AbstractFilter restored;
    // The mask is made for the same desk first; import then fills it with the bytes from the file.
    EXPECT_EQ(restored.initialize(&desk, 0, false), KLIB_OK);
    ASSERT_EQ(restored.import(readFilter->data(), readFilter->dataSize()), 0u);
    FieldCache fromFile;
    ASSERT_EQ(fromFile.importData(desk.field.get(), nullptr, readField->data(), readField->dataSize()), 0u);
    // Both gains are set to 3. The image holds 50 for (1, 30), but that element is marked and
    // stays at 3; (1, 29) is not marked and returns to its stored 0.
    desk.setGain(1, 30, 3);
    desk.setGain(1, 29, 3);
    ASSERT_EQ(fromFile.recallToField(desk.field.get(), "Desk", &restored, 1, false), 0u);
    EXPECT_EQ(desk.gain(1, 30), 3);
    EXPECT_EQ(desk.gain(1, 29), 0);
}

} // namespace
