// Giving a byte copy of a node tree its own child-list arrays. The node offsets inside the
// arrays are relative to their list, so they stay valid in a copy of the whole pool; the arrays
// themselves lie outside the pool and must be copied for the copy to be independent.
#include <cstring>

#include "MMS/mms_Collection.h"
#include "MMS/mms_NodeItemList.h"
#include "MMS/mms_Types.h"

namespace MMS {

u32 NodeItemList::copyArrayOf(SharedMemWrapper* wrapper, const NodeItemList& original)
{
    m_array = 0;
    m_count = 0;
    if (wrapper == nullptr) {
        return MMS_ERR_MISSING;
    }
    const s64* source = original.array();
    if (original.m_count == 0 || source == nullptr) {
        return 0;
    }
    const u32 bytes = original.m_count * static_cast<u32>(sizeof(s64));
    s64* copy = static_cast<s64*>(wrapper->malloc(bytes));
    if (copy == nullptr) {
        return MMS_ERR_MEMORY;
    }
    std::memcpy(copy, source, bytes);
    m_array = reinterpret_cast<u8*>(copy) - reinterpret_cast<const u8*>(this);
    m_count = original.m_count;
    return 0;
}

u32 Collection::relocateChildLists(SharedMemWrapper* wrapper, const Collection& original)
{
    u32 status = m_prms.copyArrayOf(wrapper, original.m_prms);
    const u32 collections = m_cols.copyArrayOf(wrapper, original.m_cols);
    if (klib_failed(collections)) {
        return collections;
    }
    for (u32 i = 0; i < m_cols.getNum(); ++i) {
        const Collection* source = original.collection(i);
        Collection* copy = collection(i);
        const u32 child =
            source != nullptr && copy != nullptr ? copy->relocateChildLists(wrapper, *source) : MMS_ERR_MISSING;
        if (klib_failed(child) && !klib_failed(status)) {
            status = child;
        }
    }
    return status;
}

} // namespace MMS
