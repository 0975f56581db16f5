/*
 * Builds and recognises the block that closes an archive: a cleared base block that carries a tag
 * and nothing else. Copying and parsing are left to the base class.
 */
#include "FileCache/fcache_MBDFEndBlock.h"

#include "FileCache/fcache_BinaryAccessor.h"
#include "FileCache/fcache_MBDF.h"
#include "FileCache/fcache_MBDFBlockFactory.h"
#include "FileCache/fcache_Status.h"

namespace FILECACHE {

u32 MBDFEndBlock::initialize()
{
    clear();
    setBlockTag(tagText());
    return FCACHE_OK;
}

// The parameterless initialize() hides the base overloads of that name, so these two overrides
// keep them callable on this class.
u32 MBDFEndBlock::initialize(const MBDFAbstractBlock& other, bool deep)
{
    return MBDFAbstractBlock::initialize(other, deep);
}

u32 MBDFEndBlock::initialize(const void* bytes, u32 length, u32& used)
{
    return MBDFAbstractBlock::initialize(bytes, length, used);
}

bool MBDFEndBlock::isValid() const
{
    return BinaryAccessor::isSameString(fixedHeader().tagArea, TAG_AREA_SIZE, tagText()) && optionSize() == 0 &&
           dataSize() == 0;
}

u32 MBDFEndBlock::useThisBlock()
{
    return MBDF::useBlockClass<MBDFEndBlock>();
}

} // namespace FILECACHE
