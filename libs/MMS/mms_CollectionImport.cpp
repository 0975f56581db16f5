// Import of an export image into a collection element: by structure when the image's tags equal
// the local ones, else by matching parameters and collections by position or name. Every read of
// the image is bounded by its tag and data blocks; a data run that does not fit them is passed
// over like a part that does not match. A damaged tag ends the whole import with MMS_ERR_ARGUMENT:
// what was taken before it stays, marked as any import marks it.
#include <cstring>

#include "MMS/mms_Collection.h"
#include "MMS/mms_CollectionTagInfo.h"
#include "MMS/mms_Wrappers.h"

namespace MMS {

namespace {

// A name may fill its field with no terminator, so the search stops at MMS_NAME_SIZE and returns
// that length if no zero is found.
u32 tagNameLength(const char* name)
{
    const void* end = std::memchr(name, 0, MMS_NAME_SIZE);
    return end != nullptr ? static_cast<u32>(static_cast<const char*>(end) - name) : MMS_NAME_SIZE;
}

// To an import, any tag that cannot be read is damage of the image, whatever the reader's code.
u32 readImageSubtree(T_COLLECTION_TAG* tag, u32* subtree, const u8* tags, u32 length)
{
    return klib_failed(CollectionTagInfo::readCollectionSubtree(tag, subtree, tags, length, false)) ? MMS_ERR_ARGUMENT
                                                                                                    : 0;
}

// A parameter tag no writer makes: a value class outside the four, or no elements.
bool damagedParameterTag(const T_PARAMETER_TAG& tag)
{
    return tag.valueClass > MMS_CLASS_FLOAT || tag.arraySize == 0;
}

// Reduces a status to the changed bit alone, so that error codes and other bits never get mixed
// into an accumulated result.
u32 changeOf(u32 status)
{
    return mmsChanged(status) ? MMS_CHANGED : 0;
}

} // namespace

// Walks to the addressed element, imports there, and marks the ancestors on the way back. The
// return value carries the status while *changed collects what was taken, because an import that
// fails halfway may already have altered data. *changed is only added to, so the caller must set
// it to zero first.
u32 Collection::importData(u8 sameSchema, const T_FAST_ADDRESS* addr, u32 level, u8 origin, const u8* imageTags,
                           u32 imageTagBytes, const u8* imageData, u32 imageDataBytes, const ISetChecker* checker,
                           u8* data, const u8* filter, IDirtyFlagHolder* holder, u32 dirtyBase, u32 importBase,
                           u8* originBytes, const u8* tagBase, u32* changed)
{
    if (data == nullptr || originBytes == nullptr || tagBase == nullptr || changed == nullptr) {
        return MMS_ERR_MISSING;
    }
    u32 element = 0;
    if (level > 0) {
        if (addr == nullptr || addr->channel == nullptr) {
            return MMS_ERR_NO_NODE;
        }
        element = addr->channel[level - 1];
        if (element >= m_arraySize) {
            return MMS_ERR_ARGUMENT;
        }
    }
    // From here on data, filter, bases and origin bytes all refer to this one element, and the
    // code below adds only offsets inside it. The filter mirrors the data layout and so moves by
    // the same amount.
    const u64 dataOffset = m_data.offset + static_cast<u64>(element) * m_data.size;
    data += dataOffset;
    if (filter != nullptr) {
        filter += dataOffset;
    }
    dirtyBase += m_dirty.offset + element * m_dirty.size;
    importBase += m_import.offset + element * m_import.size;
    originBytes += m_dirty.offset + static_cast<u64>(element) * m_dirty.size;
    const u8* ownTag = tagBase + m_tag.offset;
    if (addr != nullptr && addr->depth > level) {
        Collection* next = nullptr;
        if (addr->index == nullptr || !childCollection(addr->index[level], &next)) {
            return MMS_ERR_NO_NODE;
        }
        // A separate accumulator tells this level whether anything below it changed, independent
        // of what the caller's *changed already holds.
        u32 below = 0;
        const u32 result =
            next->importData(sameSchema, addr, level + 1, origin, imageTags, imageTagBytes, imageData, imageDataBytes,
                             checker, data, filter, holder, dirtyBase, importBase, originBytes, ownTag, &below);
        // Looks at below and not at result: a failed import can still have changed values, and
        // those must be reachable through the marks of each ancestor. Ancestors get the searcher
        // bit, while the import flag itself is set at the addressed element.
        if (below != 0 && holder != nullptr) {
            holder->set(dirtyBase);
            holder->setImportSearcher(importBase);
            originBytes[0] = origin;
        }
        *changed |= below;
        return result;
    }
    // The checker compares the stored origin with the new one. If it returns true the import is
    // skipped as a success, with *changed untouched.
    if (checker != nullptr && checker->check(originBytes[0], origin)) {
        return 0;
    }
    u32 taken = 0;
    u32 result = 0;
    // The same digest claims the same tags; the structural import trusts them only once checked.
    if (sameSchema != 0 && level == 0 && imageTagBytes == m_tag.size &&
        std::memcmp(imageTags, ownTag, m_tag.size) == 0) {
        // Equal tag bytes mean an equal layout, so the image can be taken by local offsets without
        // reading its tags. The count is 1 because this path is for the root only.
        result =
            importCollectionData(origin, 1, imageData, imageDataBytes, data, filter, holder, dirtyBase, originBytes);
        taken = changeOf(result);
    } else {
        // Below the root an image may fill several elements, starting at the addressed one. With
        // m_arraySize 5 and element 2, at most 3 are taken, which keeps the writes inside the
        // array.
        const u32 elements = level == 0 ? 1 : m_arraySize - element;
        result = importUnmatchedTags(origin, imageTags, imageTagBytes, imageData, imageDataBytes, elements, data,
                                     filter, holder, dirtyBase, originBytes, ownTag, &taken);
    }
    // Only the import flag and the first origin byte are set here; the dirty flags were already
    // set by the methods that took the values.
    if (taken != 0 && holder != nullptr) {
        holder->setImportFlag(importBase);
        originBytes[0] = origin;
    }
    *changed |= taken;
    return result;
}

// Entry for a child collection reached through its parent's tags. The pointers and bases passed in
// belong to the parent's element; this adds the child's own offsets and offers all its elements,
// starting at element 0. Origin bytes are not checked here and must be present, while a null
// filter stays null.
u32 Collection::importDataEx(u8 origin, const u8* imageTags, u32 imageTagBytes, const u8* imageData, u32 imageDataBytes,
                             u8* data, const u8* filter, IDirtyFlagHolder* holder, u32 dirtyBase, u8* originBytes,
                             const u8* tagBase, u32* changed)
{
    return importUnmatchedTags(origin, imageTags, imageTagBytes, imageData, imageDataBytes, m_arraySize,
                               data + m_data.offset, filter != nullptr ? filter + m_data.offset : nullptr, holder,
                               dirtyBase + m_dirty.offset, originBytes + m_dirty.offset, tagBase + m_tag.offset,
                               changed);
}

// Answers through *out and fails only for a null out. A tag that cannot be read, a subtree of
// another length and differing tags all give 0 with a successful status, so the caller must look
// at *out, not at the result.
u32 Collection::isSameCollectionTag(u8* out, const u8* imageTags, u32 imageTagBytes, const u8* ownTag) const
{
    if (out == nullptr) {
        return MMS_ERR_ARGUMENT;
    }
    T_COLLECTION_TAG tag;
    u32 subtree = 0;
    *out = 0;
    if (!klib_failed(readImageSubtree(&tag, &subtree, imageTags, imageTagBytes)) && subtree == m_tag.size &&
        CollectionTagInfo::isChildTagMemcmp(ownTag, 0, imageTags, subtree)) {
        *out = 1;
    }
    return 0;
}

// Chooses between two ways for a run of elements: a copy by local offsets if the collection's tags
// match, else a match of the single parameters and children for each element. Data, bases and
// origin bytes must already point at the first element to fill.
u32 Collection::importUnmatchedTags(u8 origin, const u8* imageTags, u32 imageTagBytes, const u8* imageData,
                                    u32 imageDataBytes, u32 elements, u8* data, const u8* filter,
                                    IDirtyFlagHolder* holder, u32 dirtyBase, u8* originBytes, const u8* ownTag,
                                    u32* changed)
{
    T_COLLECTION_TAG tag;
    u32 subtree = 0;
    const u32 status = readImageSubtree(&tag, &subtree, imageTags, imageTagBytes);
    if (klib_failed(status)) {
        return status;
    }
    // The shorter array decides. An image of 8 elements fills a local array of 5 and its last 3
    // are ignored; an image of 3 leaves the last 2 local elements as they were.
    const u32 count = tag.arraySize < elements ? tag.arraySize : elements;
    u8 same = 0;
    (void)isSameCollectionTag(&same, imageTags, subtree, ownTag); // on failure same stays 0: a tag-wise import
    // The data size is tested as well because importCollectionData steps through image and local
    // data with the same stride, m_data.size.
    if (same != 0 && tag.dataSize == m_data.size) {
        const u32 result = importCollectionData(origin, count, imageData, imageDataBytes, data, filter, holder,
                                                dirtyBase, originBytes);
        *changed |= changeOf(result);
        return result;
    }
    u32 result = 0;
    for (u32 i = 0; i < count; ++i) {
        // The two sides can have different element sizes, so each has its own step. With 12 bytes
        // in the image and 16 locally, element 2 is read at 24 and written at 32.
        const u64 imageOffset = static_cast<u64>(i) * tag.dataSize;
        // Also keeps the subtraction in the call below from wrapping. An offset equal to the
        // length passes with 0 bytes left, and then no parameter is taken.
        if (imageOffset > imageDataBytes) {
            break; // the image holds no more elements
        }
        const u64 localOffset = static_cast<u64>(i) * m_data.size;
        u32 taken = 0;
        const u32 element = importChildNodes(
            origin, tag, imageTags, imageData + imageOffset, static_cast<u32>(imageDataBytes - imageOffset),
            data + localOffset, filter != nullptr ? filter + localOffset : nullptr, holder,
            dirtyBase + i * m_dirty.size, originBytes + static_cast<u64>(i) * m_dirty.size, ownTag, &taken);
        result |= taken;
        *changed |= taken;
        // What this element took has been added to *changed before the return, so the caller can
        // still mark it.
        if (klib_failed(element)) {
            return element; // later elements are not taken
        }
    }
    return result;
}

// Finds the child's data run through the offset in its image tag, which counts from the start of
// the image element. The local pointers stay those of the parent's element, since importDataEx
// adds the child's offsets itself.
u32 Collection::importChildCollection(Collection* child, u8 origin, const T_COLLECTION_TAG& childTag,
                                      const u8* childTags, u32 childTagBytes, const u8* imageElement,
                                      u32 imageElementBytes, u8* data, const u8* filter, IDirtyFlagHolder* holder,
                                      u32 dirtyBase, u8* originBytes, const u8* ownTag, u32* changed)
{
    const u64 size = static_cast<u64>(childTag.dataSize) * childTag.arraySize;
    // Offset 40 with 4 elements of 16 bytes needs 104 bytes; in an image element of 100 the child
    // is skipped without an error. The sum is made in 64 bits, so large tag values cannot wrap
    // past the test.
    if (static_cast<u64>(childTag.dataOffset) + size > imageElementBytes) {
        return 0; // its data would lie outside the image element
    }
    return child->importDataEx(origin, childTags, childTagBytes, imageElement + childTag.dataOffset,
                               static_cast<u32>(size), data, filter, holder, dirtyBase, originBytes, ownTag, changed);
}

// Takes the parameters of one element first, then walks the image's child tags one subtree at a
// time. A failure among the parameters skips the children, but the marking at the end still runs
// for whatever was taken.
u32 Collection::importChildNodes(u8 origin, const T_COLLECTION_TAG& imageTag, const u8* imageTags,
                                 const u8* imageElement, u32 imageElementBytes, u8* data, const u8* filter,
                                 IDirtyFlagHolder* holder, u32 dirtyBase, u8* originBytes, const u8* ownTag,
                                 u32* changed)
{
    u32 taken = 0;
    u32 status = importChildPrms(origin, imageTag, imageTags, imageElement, imageElementBytes, data, filter, holder,
                                 dirtyBase, originBytes, ownTag, &taken);
    // Tags are laid out as the collection's own tag, its parameter tags, then its child subtrees.
    // The image start comes from the image's tag and the local start from the local parameter
    // count, as the two can differ.
    const u32 imageChildStart = MMS_COLLECTION_TAG_SIZE + imageTag.prmTagBytes;
    const u32 imageChildBytes = imageTag.childTagBytes;
    if (!klib_failed(status) && imageChildBytes > 0 && m_cols.getNum() > 0) {
        const u32 ownChildStart = MMS_COLLECTION_TAG_SIZE + MMS_PARAMETER_TAG_SIZE * m_prms.getNum();
        const u32 ownChildBytes = m_tag.size - ownChildStart;
        const u32 common = ownChildBytes < imageChildBytes ? ownChildBytes : imageChildBytes;
        // Only the length both sides have is compared. If that part is equal, image child k is
        // local child k as long as its subtree ends inside it: with 300 local and 500 image bytes,
        // a child ending at 300 goes by position and one ending at 420 by name.
        const bool positional = std::memcmp(ownTag + ownChildStart, imageTags + imageChildStart, common) == 0;
        const u8* childTags = imageTags + imageChildStart;
        u32 position = 0;
        for (u32 k = 0; position < imageChildBytes; ++k) {
            T_COLLECTION_TAG childTag;
            u32 childSubtree = 0;
            status = readImageSubtree(&childTag, &childSubtree, childTags + position, imageChildBytes - position);
            if (klib_failed(status)) {
                break;
            }
            Collection* child = nullptr;
            if (positional && position + childSubtree <= common && k < m_cols.getNum()) {
                child = collection(k);
            } else {
                u8 kind = 0;
                u32 index = 0;
                // Kind 1 stands for a collection. A parameter that happens to have this name is no
                // match, and the image child is passed over.
                if (!klib_failed(searchedChildNode(&kind, &index, childTag.name, tagNameLength(childTag.name))) &&
                    kind == 1) {
                    child = collection(index);
                }
            }
            if (child != nullptr) {
                status = importChildCollection(child, origin, childTag, childTags + position, childSubtree,
                                               imageElement, imageElementBytes, data, filter, holder, dirtyBase,
                                               originBytes, ownTag, &taken);
                if (klib_failed(status)) {
                    break;
                }
            }
            // Also reached for a child with no local match, so the walk goes on at the next
            // subtree.
            position += childSubtree;
        }
    }
    // Runs after a break as well: values taken before a damaged tag stay, so this element must
    // carry the dirty flag and the new origin.
    if (taken != 0 && holder != nullptr) {
        holder->set(dirtyBase);
        originBytes[0] = origin;
    }
    *changed |= taken;
    return klib_failed(status) ? status : taken;
}

// With equal parameter tags the values are read at local offsets. Otherwise the image's tags are
// read in order, the place of each value is worked out from the sizes before it, and the local
// parameter is found by name or position.
u32 Collection::importChildPrms(u8 origin, const T_COLLECTION_TAG& imageTag, const u8* imageTags,
                                const u8* imageElement, u32 imageElementBytes, u8* data, const u8* filter,
                                IDirtyFlagHolder* holder, u32 dirtyBase, u8* originBytes, const u8* ownTag,
                                u32* changed)
{
    const u32 parameters = m_prms.getNum();
    if (imageTag.prmTagBytes == 0 || imageElementBytes == 0 || parameters == 0) {
        return 0;
    }
    const u8* imagePrmTags = imageTags + MMS_COLLECTION_TAG_SIZE;
    u32 result = 0;
    if (CollectionTagInfo::isChildPrmTagMemcmp(ownTag, 0, imagePrmTags, imageTag.prmTagBytes)) {
        // Same parameter tags: the image element has the local layout up to the last parameter.
        for (u32 i = 0; i < parameters; ++i) {
            const Parameter* p = parameter(i);
            // The end is the first byte after the parameter. Bits round up to whole bytes: offset
            // 10, bit position 6 and 4 bits give 10 + (6 + 4 + 7) / 8 = 12. Other values at offset
            // 8, 3 elements of width 4, end at 20.
            const u64 end = p->isBit() ? p->dataOffset() + (static_cast<u64>(p->bitPosition()) + p->arraySize() + 7) / 8
                                       : p->dataOffset() + static_cast<u64>(p->width()) * p->arraySize();
            if (end > imageElementBytes) {
                break;
            }
            result |=
                changeOf(p->importParameterData(origin, imageElement, data, filter, holder, dirtyBase, originBytes));
        }
        *changed |= result;
        return result;
    }
    // The pair is a read cursor into the image element: whole bytes, plus the bits already used in
    // the current byte.
    u64 position = 0;
    u32 bit = 0;
    const u32 count = imageTag.prmTagBytes / MMS_PARAMETER_TAG_SIZE;
    for (u32 k = 0; k < count; ++k) {
        const u8* at = imagePrmTags + static_cast<u64>(k) * MMS_PARAMETER_TAG_SIZE;
        T_PARAMETER_TAG tag;
        // The cursor depends on each tag's size, so after a damaged tag no later value could be
        // located.
        if (klib_failed(CollectionTagInfo::readPrmTagInfo(&tag, at, MMS_PARAMETER_TAG_SIZE, false)) ||
            damagedParameterTag(tag)) {
            return MMS_ERR_ARGUMENT; // what was taken so far stays
        }
        u64 start = position;
        u32 startBit = 0;
        if (isBitParameterTag(tag)) {
            startBit = bit;
            // Neighbouring bit parameters share bytes. From bit 6, a run of 5 bits gives 11: the
            // cursor moves on one byte to bit 3, while start and startBit still name the old
            // place.
            const u64 bits = static_cast<u64>(bit) + tag.arraySize;
            position += bits / 8;
            bit = static_cast<u32>(bits % 8);
        } else {
            // A value that is not a bit starts on a whole byte, so a partly used byte is left
            // behind first. That is why start is set again after this step.
            if (bit != 0) {
                ++position;
                bit = 0;
            }
            start = position;
            position += static_cast<u64>(tag.dataSize) * tag.arraySize;
        }
        const Parameter* target = nullptr;
        const u32 nameLength = tagNameLength(tag.name);
        // A tag without a name can be matched only by its position among the parameters; one with
        // a name is looked up, wherever it stands locally.
        if (nameLength == 0) {
            target = k < parameters ? parameter(k) : nullptr;
        } else {
            u8 kind = 0;
            u32 index = 0;
            if (!klib_failed(searchedChildNode(&kind, &index, tag.name, nameLength))) {
                if (kind == 1) {
                    break; // a collection of that name: the image comes from another definition
                }
                target = parameter(index);
            }
        }
        // The cursor has already moved past this value, so skipping it does not shift the ones
        // that follow.
        if (target == nullptr || start >= imageElementBytes) {
            continue;
        }
        // The bytes left in the image element are passed as the limit for reading, together with
        // the image tag that describes the value there.
        const u32 taken = changeOf(target->importDataEx(origin, at, MMS_PARAMETER_TAG_SIZE, imageElement + start,
                                                        static_cast<u32>(imageElementBytes - start), data, filter,
                                                        holder, dirtyBase, originBytes, ownTag, startBit));
        result |= taken;
        *changed |= taken;
    }
    return result;
}

// Imports count elements whose layout equals the local one, calling itself for the child
// collections. Data, bases and origin bytes must point at the first element, and origin bytes must
// not be null, since they are written even without a holder.
u32 Collection::importCollectionData(u8 origin, u32 count, const u8* imageData, u32 imageDataBytes, u8* data,
                                     const u8* filter, IDirtyFlagHolder* holder, u32 dirtyBase, u8* originBytes)
{
    const u64 stride = m_data.size;
    // All elements must be present before the first is touched: 3 elements of 16 bytes need 48,
    // and 47 are refused with nothing changed.
    if (stride * count > imageDataBytes) {
        return MMS_ERR_ARGUMENT;
    }
    u32 result = 0;
    for (u32 i = 0; i < count; ++i) {
        const u8* source = imageData + i * stride;
        u8* target = data + i * stride;
        // A further element that is already identical byte for byte is left alone and gets neither
        // a flag nor a new origin. Element 0 always goes through its parameters.
        if (i > 0 && std::memcmp(source, target, static_cast<size_t>(stride)) == 0) {
            continue;
        }
        const u8* mask = filter != nullptr ? filter + i * stride : nullptr;
        const u32 own = dirtyBase + i * m_dirty.size;
        u8* ownOrigin = originBytes + static_cast<u64>(i) * m_dirty.size;
        u32 changed = 0;
        for (u32 p = 0; p < m_prms.getNum(); ++p) {
            changed |= parameter(p)->importParameterData(origin, source, target, mask, holder, own, ownOrigin);
        }
        for (u32 c = 0; c < m_cols.getNum(); ++c) {
            Collection* child = collection(c);
            const u32 offset = child->dataInfo().offset;
            // The callee does not add its own offsets, so they are added here to source, target,
            // filter, flag base and origin bytes alike. The length passed is the size of the
            // child's full array.
            const u32 childChanged = child->importCollectionData(
                origin, child->arraySize(), source + offset,
                static_cast<u32>(static_cast<u64>(child->dataInfo().size) * child->arraySize()), target + offset,
                mask != nullptr ? mask + offset : nullptr, holder, own + child->dirtyInfo().offset,
                ownOrigin + child->dirtyInfo().offset);
            if (!klib_failed(childChanged)) {
                changed |= childChanged & MMS_CHANGED;
            }
        }
        // A change in a parameter or in a child collection marks this element too, which gives an
        // unbroken line of flags from the top down to the changed value.
        if ((changed & MMS_CHANGED) != 0) {
            if (holder != nullptr) {
                holder->set(own);
            }
            ownOrigin[0] = origin;
            result |= MMS_CHANGED;
        }
    }
    return result;
}

} // namespace MMS
