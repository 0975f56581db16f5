// Default values of a freshly built root, and restoring defaults on demand (with marking).
#include <cstring>

#include "MMS/mms_Collection.h"

namespace MMS {

u32 Collection::setDefaultPrms(u8* data, const StringMemoryFactory* pool, u32 level)
{
    return setDefaultsOf(data, pool, level, 0, nullptr, 0, nullptr);
}

u32 Collection::setDefaultPrms(u8* data, const StringMemoryFactory* pool, u32 level, u8 origin,
                               IDirtyFlagHolder* holder, u32 dirtyBase, u8* originBytes, const u8*)
{
    return setDefaultsOf(data, pool, level, origin, holder, dirtyBase, originBytes);
}

u32 Collection::setDefaultsOf(u8* data, const StringMemoryFactory* pool, u32 level, u8 origin, IDirtyFlagHolder* holder,
                              u32 dirtyBase, u8* originBytes)
{
    if (data == nullptr) {
        return MMS_ERR_MISSING;
    }
    const bool marking = holder != nullptr && originBytes != nullptr;
    u8* element = data + m_data.offset;
    const u32 own = dirtyBase + m_dirty.offset;
    u8* ownOrigin = marking ? originBytes + m_dirty.offset : nullptr;
    // A parameter that fails does not stop the others. A missing default is reported as such
    // (MMS_ERR_NO_VALUE); any other failure (a missing pool or area) wins over it, unchanged.
    u32 failure = 0;
    auto note = [&failure](u32 result) {
        if (klib_failed(result) && (failure == 0 || failure == MMS_ERR_NO_VALUE)) {
            failure = result & ~static_cast<u32>(MMS_CHANGED);
        }
    };
    u32 changed = 0;
    for (u32 i = 0; i < m_prms.getNum(); ++i) {
        const u32 result =
            parameter(i)->setDefaultPrms(element, pool, level + 1, origin, marking ? holder : nullptr, own, ownOrigin);
        note(result);
        if (!klib_failed(result)) {
            changed |= result & MMS_CHANGED;
        }
    }
    for (u32 i = 0; i < m_cols.getNum(); ++i) {
        const u32 result = collection(i)->setDefaultsOf(element, pool, level + 1, origin, holder, own, ownOrigin);
        note(result);
        changed |= result & MMS_CHANGED;
    }
    if (changed != 0 && marking) {
        holder->set(own);
        ownOrigin[0] = origin;
    }
    if (level > 0 && m_arraySize > 1) {
        if (marking) {
            // Element 0 is the image of every further element, so changes are marked.
            for (u32 i = 1; i < m_arraySize; ++i) {
                const u64 offset = static_cast<u64>(i) * m_data.size;
                changed |=
                    importCollectionData(origin, 1, element, m_data.size, element + offset, nullptr, holder,
                                         own + i * m_dirty.size, ownOrigin + static_cast<u64>(i) * m_dirty.size) &
                    MMS_CHANGED;
            }
        } else {
            (void)setLocalArrayCopy(data, level); // fails only for null data, refused at the top
        }
    }
    return failure | changed;
}

u32 Collection::setLocalArrayCopy(u8* data, u32 level)
{
    if (data == nullptr) {
        return MMS_ERR_MISSING;
    }
    if (level == 0) {
        return 0;
    }
    u8* element = data + m_data.offset;
    for (u32 i = 1; i < m_arraySize; ++i) {
        std::memcpy(element + static_cast<u64>(i) * m_data.size, element, m_data.size);
    }
    return 0;
}

} // namespace MMS
