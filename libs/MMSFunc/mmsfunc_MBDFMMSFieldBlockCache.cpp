// The field block's form that takes its image from a field cache.
#include "MMSFunc/mmsfunc_FieldCache.h"
#include "MMSFunc/mmsfunc_MBDFMMSFieldBlock.h"

namespace MMSFUNC {

u32 MBDFMMSFieldBlock::initialize(const char* subtag, const FieldCache& cache)
{
    clear();
    if (setBlockTag(tagText()) != 0 || setBlockSubTag(subtag) != 0) {
        return MMSFUNC_E_BLOCK;
    }
    return setData(cache.exportData(), cache.exportDataSize()) == 0 ? 0 : MMSFUNC_E_BLOCK;
}

} // namespace MMSFUNC
