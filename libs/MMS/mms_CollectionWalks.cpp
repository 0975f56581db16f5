// Walks over changed parameter elements and imported collection elements, one address per call;
// the caller passes the last address back as the cursor.
#include "MMS/mms_Collection.h"
#include "MMS/mms_CommonFunction.h"

namespace MMS {

// Searches depth first for the next changed parameter element. The address is filled in on the way
// back: once a child reports a hit, each level adds its index and channel. A null cursor starts
// from the beginning.
u32 Collection::getChangedPrmAddr(u32* index, u32* channel, u32* depth, u32 capacity, const T_FAST_ADDRESS* cursor,
                                  u32 level, u8 clear, u8* dirtyArea, u32 dirtyBase) const
{
    if (index == nullptr || channel == nullptr || depth == nullptr) {
        return MMS_ERR_ARGUMENT;
    }
    // The cursor is used here if it still names a child at this level; its channel is needed from
    // level 1 on, where there is an element to resume at.
    const bool onPath = cursor != nullptr && cursor->depth > level && cursor->index != nullptr &&
                        (level == 0 || cursor->channel != nullptr);
    const u32 elements = level == 0 ? 1 : m_arraySize;
    const u32 firstElement = onPath && level > 0 ? cursor->channel[level - 1] : 0;
    // Children share one numbering, parameters first. With 3 parameters and 2 collections, child 4
    // is the second collection, number 1 in its own list.
    const u32 children = m_prms.getNum() + m_cols.getNum();
    for (u32 element = firstElement; element < elements; ++element) {
        const u32 own = dirtyBase + m_dirty.offset + element * m_dirty.size;
        if (CommonFunction::isDirty(dirtyArea, own) == 0) {
            continue; // nothing changed below a clean element
        }
        // The cursor applies to the one element it names. From element 2, child 3, the walk goes
        // on at child 3 of element 2, but element 3 starts at child 0.
        const bool resume = onPath && element == firstElement;
        const u32 firstChild = resume ? cursor->index[level] : 0;
        for (u32 child = firstChild; child < children; ++child) {
            // The cursor's own child is entered again, because it may hold further changed
            // elements. Later children get no cursor and are searched from their start.
            const T_FAST_ADDRESS* childCursor = resume && child == firstChild ? cursor : nullptr;
            const u32 found = child < m_prms.getNum()
                                  ? parameter(child)->getChangedPrmAddr(index, channel, depth, capacity, childCursor,
                                                                        level + 1, clear, dirtyArea, own)
                                  : collection(child - m_prms.getNum())
                                        ->getChangedPrmAddr(index, channel, depth, capacity, childCursor, level + 1,
                                                            clear, dirtyArea, own);
            if (klib_failed(found)) {
                return found;
            }
            if ((found & MMS_FOUND) != 0) {
                // The index is the shared child number, the form in which the cursor is read back
                // at the next call.
                index[level] = child;
                if (level > 0) {
                    channel[level - 1] = element;
                }
                // The child has dealt with its own bits by now, so this level can judge whether
                // anything below it is still dirty.
                if (clear != 0 && isChildDirty(dirtyArea, own, level) == 0) {
                    CommonFunction::dirtyFlagController(dirtyArea, own, 0);
                }
                return found;
            }
        }
        // A clearing walk also drops an own bit that has nothing dirty below it.
        if (clear != 0 && isChildDirty(dirtyArea, own, level) == 0) {
            CommonFunction::dirtyFlagController(dirtyArea, own, 0);
        }
    }
    // Without MMS_FOUND the walk under this collection is over, and the caller above moves on to
    // its next child.
    return 0;
}

// Walks the changed elements of one parameter: the index path in addr stays fixed and just the
// channels advance. The channels in addr double as the cursor, and a null channel array starts at
// the first element.
u32 Collection::getChangedPrmCh(u32* channel, u32* depth, u32 capacity, const T_FAST_ADDRESS* addr, u32 level, u8 clear,
                                u8* dirtyArea, u32 dirtyBase) const
{
    const bool fromCursor = addr != nullptr && addr->channel != nullptr;
    return getChangedPrmChFrom(channel, depth, capacity, addr, level, clear, dirtyArea, dirtyBase, fromCursor);
}

// The cursor state is a separate flag because addr is needed at each level for its index path,
// even when its channels no longer count. A null address, as used in getChangedPrmAddr, would lose
// the path.
u32 Collection::getChangedPrmChFrom(u32* channel, u32* depth, u32 capacity, const T_FAST_ADDRESS* addr, u32 level,
                                    u8 clear, u8* dirtyArea, u32 dirtyBase, bool fromCursor) const
{
    if (channel == nullptr || depth == nullptr) {
        return MMS_ERR_ARGUMENT;
    }
    if (addr == nullptr || addr->depth <= level || addr->index == nullptr) {
        return MMS_ERR_NO_NODE;
    }
    u8 kind = 0;
    u32 child = 0;
    if (klib_failed(searchedChildNode(&kind, &child, addr->index[level]))) {
        return MMS_ERR_NO_NODE;
    }
    const u32 elements = level == 0 ? 1 : m_arraySize;
    const u32 firstElement = fromCursor && level > 0 ? addr->channel[level - 1] : 0;
    for (u32 element = firstElement; element < elements; ++element) {
        const u32 own = dirtyBase + m_dirty.offset + element * m_dirty.size;
        if (CommonFunction::isDirty(dirtyArea, own) == 0) {
            continue;
        }
        // Past the cursor's element the deeper levels have to start at their first channel again,
        // or changes in lower channels would be skipped.
        const bool resume = fromCursor && element == firstElement;
        u32 found = 0;
        if (kind == 0) {
            // A parameter has no children, so the address must end right below this level.
            if (addr->depth != level + 1) {
                return MMS_ERR_NO_NODE;
            }
            // No index array is passed, as the caller already knows the path. The parameter takes
            // a real cursor or null, so the flag is turned into one here.
            found = parameter(child)->getChangedPrmAddr(nullptr, channel, depth, capacity, resume ? addr : nullptr,
                                                        level + 1, clear, dirtyArea, own);
        } else {
            found = collection(child)->getChangedPrmChFrom(channel, depth, capacity, addr, level + 1, clear, dirtyArea,
                                                           own, resume);
        }
        if (klib_failed(found)) {
            return found;
        }
        if ((found & MMS_FOUND) != 0) {
            // Only the channel is filled in, on the way back as in getChangedPrmAddr.
            if (level > 0) {
                channel[level - 1] = element;
            }
            if (clear != 0 && isChildDirty(dirtyArea, own, level) == 0) {
                CommonFunction::dirtyFlagController(dirtyArea, own, 0);
            }
            return found;
        }
    }
    return 0;
}

// Tells whether anything below an element is still marked as imported, looking at both areas and
// leaving out the element's own bit. With size 4 and base 8 these are bits 9 to 11. A run of one
// bit has nothing below it.
u32 Collection::getChildImportFlag(const u8* searcherArea, const u8* flagArea, u32 importBase, u32) const
{
    if (m_import.size <= 1) {
        return 0;
    }
    return (CommonFunction::isAnyDirty(flagArea, importBase + 1, m_import.size - 1) != 0 ||
            CommonFunction::isAnyDirty(searcherArea, importBase + 1, m_import.size - 1) != 0)
               ? 1
               : 0;
}

// Import marks live in two areas with the same layout: flagArea holds the mark of an element
// itself, and searcherArea tells the walk that something below it is marked.
u32 Collection::isImported(u8* out, const T_FAST_ADDRESS* addr, u32 level, u8 clear, u8* searcherArea, u8* flagArea,
                           u32 importBase) const
{
    if (out == nullptr) {
        return MMS_ERR_ARGUMENT;
    }
    if (level > 0) {
        if (addr == nullptr || addr->channel == nullptr) {
            return MMS_ERR_NO_NODE;
        }
        const u32 channel = addr->channel[level - 1];
        if (channel >= m_arraySize) {
            return MMS_ERR_ARGUMENT;
        }
        importBase += m_import.offset + channel * m_import.size;
    }
    if (addr == nullptr || addr->depth <= level) {
        *out = static_cast<u8>(CommonFunction::isDirty(flagArea, importBase));
        // Clearing takes away this element's own mark and leaves those below it in place, unlike
        // isChanged, which clears the whole run.
        if (*out != 0 && clear != 0) {
            return CommonFunction::dirtyFlagController(flagArea, importBase, 0);
        }
        return 0;
    }
    Collection* next = nullptr;
    // The path runs through collections alone; an index that names a parameter is refused.
    if (addr->index == nullptr || !childCollection(addr->index[level], &next)) {
        return MMS_ERR_NO_NODE;
    }
    const u32 result = next->isImported(out, addr, level + 1, clear, searcherArea, flagArea, importBase);
    // Once nothing below is marked, the searcher bit is dropped so that later walks skip this
    // element. Its own mark in flagArea is not touched.
    if (mmsChanged(result) && getChildImportFlag(searcherArea, flagArea, importBase, level) == 0) {
        CommonFunction::dirtyFlagController(searcherArea, importBase, 0);
    }
    return result;
}

// Visits an element before the collections inside it. The address found has as many indexes and
// channels as the element's level, so a hit at the top gives depth 0.
u32 Collection::getImportedCollectionAddr(u32* index, u32* channel, u32* depth, u32 capacity,
                                          const T_FAST_ADDRESS* cursor, u32 level, u8 clear, u8* searcherArea,
                                          u8* flagArea, u32 importBase) const
{
    if (index == nullptr || channel == nullptr || depth == nullptr) {
        return MMS_ERR_ARGUMENT;
    }
    // Equal depth is accepted here, unlike in getChangedPrmAddr, because the address of a
    // collection ends at the collection itself and has no child index left.
    const bool onPath = cursor != nullptr && cursor->depth >= level && (level == 0 || cursor->channel != nullptr);
    const u32 elements = level == 0 ? 1 : m_arraySize;
    const u32 firstElement = onPath && level > 0 ? cursor->channel[level - 1] : 0;
    const u32 parameters = m_prms.getNum();
    const u32 children = parameters + m_cols.getNum();
    for (u32 element = firstElement; element < elements; ++element) {
        const u32 own = importBase + m_import.offset + element * m_import.size;
        const bool atCursor = onPath && element == firstElement;
        // Tells a cursor that goes on into a child from one that ends at this element.
        const bool cursorBelow = atCursor && cursor->depth > level && cursor->index != nullptr;
        // The element the cursor ends at is tested again; one the cursor passes through is not.
        if (!cursorBelow && CommonFunction::isDirty(flagArea, own) != 0) {
            // An address at level 2 takes 2 indexes and 2 channels. The test comes before any
            // output or clearing, so a refused hit keeps its mark.
            if (capacity < level) {
                return MMS_ERR_ARGUMENT;
            }
            if (level > 0) {
                channel[level - 1] = element;
            }
            *depth = level;
            u32 result = MMS_FOUND;
            if (clear != 0) {
                // The clearing result is merged in so that the levels above see the change and can
                // check their searcher bits.
                result |= CommonFunction::dirtyFlagController(flagArea, own, 0);
            }
            return result;
        }
        // Without a searcher bit no collection below is marked, and the whole subtree can be
        // skipped.
        if (CommonFunction::isDirty(searcherArea, own) == 0) {
            continue;
        }
        const u32 firstChild = cursorBelow ? cursor->index[level] : parameters;
        // Parameters are stepped over, even if the cursor names one. With 3 parameters and 2
        // collections the loop covers children 3 and 4.
        for (u32 child = firstChild < parameters ? parameters : firstChild; child < children; ++child) {
            const T_FAST_ADDRESS* childCursor = cursorBelow && child == firstChild ? cursor : nullptr;
            const u32 found = collection(child - parameters)
                                  ->getImportedCollectionAddr(index, channel, depth, capacity, childCursor, level + 1,
                                                              clear, searcherArea, flagArea, own);
            if (klib_failed(found)) {
                return found;
            }
            if ((found & MMS_FOUND) != 0) {
                index[level] = child;
                if (level > 0) {
                    channel[level - 1] = element;
                }
                // The searcher bit is reconsidered when the child reports a change, and stays
                // while another mark remains below this element.
                if ((found & MMS_CHANGED) != 0 && getChildImportFlag(searcherArea, flagArea, own, level) == 0) {
                    CommonFunction::dirtyFlagController(searcherArea, own, 0);
                }
                return found;
            }
        }
    }
    return 0;
}

} // namespace MMS
