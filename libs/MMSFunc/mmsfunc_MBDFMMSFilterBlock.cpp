/*
 * Packs a filter's mask into a tagged archive block and registers the block type with the archive
 * reader. initialize clears the block before tagging it and then passes on the filter's bytes;
 * isValid afterwards asks for this tag and for data.
 */
#include "MMSFunc/mmsfunc_MBDFMMSFilterBlock.h"

#include <atomic>

#include "FileCache/fcache_BinaryAccessor.h"
#include "FileCache/fcache_MBDF.h"
#include "FileCache/fcache_MBDFBlockFactory.h"

namespace MMSFUNC {

u32 MBDFMMSFilterBlock::initialize(const char* subtag, const AbstractFilter& filter)
{
    clear();
    if (setBlockTag(tagText()) != 0 || setBlockSubTag(subtag) != 0) {
        return MMSFUNC_E_BLOCK;
    }
    return setData(filter.filter(), filter.filterSize()) == 0 ? 0 : MMSFUNC_E_BLOCK;
}

u32 MBDFMMSFilterBlock::initialize(const FILECACHE::MBDFAbstractBlock& other, bool deep)
{
    return MBDFAbstractBlock::initialize(other, deep);
}

u32 MBDFMMSFilterBlock::initialize(const void* bytes, u32 length, u32& used)
{
    return MBDFAbstractBlock::initialize(bytes, length, used);
}

bool MBDFMMSFilterBlock::isValid() const
{
    // The dataSize test turns away a block made from a filter without a mask, such as NullFilter,
    // whose size is 0.
    return FILECACHE::BinaryAccessor::isSameString(fixedHeader().tagArea, TAG_LENGTH, tagText()) && dataSize() != 0;
}

u32 MBDFMMSFilterBlock::blockTagLength() const
{
    return TAG_LENGTH;
}

u32 MBDFMMSFilterBlock::useThisBlock()
{
    static std::atomic<bool> installed{false};
    FILECACHE::IMBDFBlockFactory& factory = FILECACHE::MBDFBlockFactory<MBDFMMSFilterBlock>::instance();
    if (!installed.exchange(true)) {
        FILECACHE::MBDF::addFactory(tagText(), factory);
    }
    return 0;
}

} // namespace MMSFUNC
