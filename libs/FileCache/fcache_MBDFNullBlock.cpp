/*
 * One shared instance answers each overridden call with a fixed result and keeps nothing it is
 * given; isNull tells it from a real block, since the status codes do not.
 */
#include "FileCache/fcache_MBDFNullBlock.h"

#include "FileCache/fcache_Status.h"

namespace FILECACHE {

MBDFNullBlock& MBDFNullBlock::getInstance()
{
    static MBDFNullBlock instance;
    return instance;
}

u32 MBDFNullBlock::initialize(const MBDFAbstractBlock&, bool)
{
    return FCACHE_OK;
}

u32 MBDFNullBlock::initialize(const void*, u32, u32& used)
{
    // No bytes are taken, so a caller advancing by this count stays where it is.
    used = 0;
    return FCACHE_OK;
}

u32 MBDFNullBlock::setOption(const void*, u32)
{
    return FCACHE_OK;
}
u32 MBDFNullBlock::setData(const void*, u32)
{
    return FCACHE_OK;
}
u32 MBDFNullBlock::clear()
{
    return FCACHE_OK;
}
bool MBDFNullBlock::isNull() const
{
    return true;
}
u32 MBDFNullBlock::uncache()
{
    return FCACHE_OK;
}
u32 MBDFNullBlock::readFromFile(const FileAccessor&, bool)
{
    return FCACHE_OK;
}
u32 MBDFNullBlock::writeToFile(const FileAccessor&)
{
    return FCACHE_OK;
}

} // namespace FILECACHE
