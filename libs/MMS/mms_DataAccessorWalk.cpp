// Walking an export image's tag block to an addressed element, by child numbers or by names.
#include <cstring>

#include "MMS/mms_CollectionTagInfo.h"
#include "MMS/mms_DataAccessor.h"
#include "MMS/mms_StringConverter.h"
#include "MMS/mms_Wrappers.h"

namespace MMS {

namespace {

// Stands for "no levels" where a fast walk is asked for without an index vector.
const u32 kNoLevels = 0;

// What one level of an address asks for: a child by number or by name.
struct LevelKey {
    // Counts the parameters first and then the children, so a collection with 3 parameters numbers
    // its first child 3. It is compared only while name is null.
    u32 number;
    const char* name;
    u32 nameLength;

    // A non-null name decides the match and index is then ignored. Parameters and children go
    // through the same test, so one key can be tried on the parameter tags first and on the child
    // tags afterwards.
    bool isParameter(u32 index, const T_PARAMETER_TAG& tag) const
    {
        return name != nullptr ? DataAccessor::tagNameCmp(tag.name, name, nameLength) == MMS_OK : index == number;
    }
    bool isChild(u32 index, const T_COLLECTION_TAG& tag) const
    {
        return name != nullptr ? DataAccessor::tagNameCmp(tag.name, name, nameLength) == MMS_OK : index == number;
    }
};

// Running data position: whole bytes plus the bit within the byte. The offset is 64 bits wide so
// that sums of 32-bit sizes do not wrap before startWalk and walkRoot check the result.
struct Place {
    u64 offset;
    u32 bit;
};

// Moves the running place over the data of one parameter of an element.
void passParameter(Place& place, const T_PARAMETER_TAG& tag)
{
    // A dataSize of 0 marks a bit parameter, which takes arraySize bits packed directly after the
    // previous bits. From bit 6, an array of 5 bits gives 11: one byte further, bit 3.
    if (tag.dataSize == 0) {
        place.offset += (place.bit + static_cast<u64>(tag.arraySize)) / 8;
        place.bit = (place.bit + tag.arraySize) % 8;
    } else {
        // Byte-wide data starts on a whole byte, so a partly used byte is skipped first. From bit
        // 3, two elements of 4 bytes advance the offset by 1 + 8 = 9 and leave bit at 0.
        place.offset += (place.bit != 0 ? 1 : 0) + static_cast<u64>(tag.dataSize) * tag.arraySize;
        place.bit = 0;
    }
}

// Element c of the parameter whose data starts at the running place.
void placeElement(Place& place, const T_PARAMETER_TAG& tag, u32 c)
{
    // Same arithmetic as passParameter, with the element index in place of the array size. Even
    // for c = 0 a byte-wide parameter moves past a partly used byte, because its first element
    // cannot start inside it.
    if (tag.dataSize == 0) {
        place.offset += (place.bit + static_cast<u64>(c)) / 8;
        place.bit = (place.bit + c) % 8;
    } else {
        place.offset += static_cast<u64>(tag.dataSize) * c + (place.bit != 0 ? 1 : 0);
        place.bit = 0;
    }
}

// Looks for the parameter the key names among the collection's "PR" tags, advancing the place
// over the data of those before it. MMS_ERR_NOT_FOUND when no parameter matches.
u32 findParameter(T_PARAMETER_TAG* found, u32* count, Place& place, const u8* tags, u32 prmBytes, const LevelKey& key,
                  bool swap)
{
    // The count is stored before the loop, so the caller has it even when nothing matches; walk
    // needs it then as the number of the first child.
    const u32 parameters = prmBytes / MMS_PARAMETER_TAG_SIZE;
    *count = parameters;
    for (u32 i = 0; i < parameters; ++i) {
        const u32 status = CollectionTagInfo::readPrmTagInfo(found, tags + i * MMS_PARAMETER_TAG_SIZE,
                                                             prmBytes - i * MMS_PARAMETER_TAG_SIZE, swap);
        if (status != MMS_OK) {
            return status;
        }
        // The test comes before the place is advanced, so on a match the place stands at the start
        // of the matching parameter's data, not behind it.
        if (key.isParameter(i, *found)) {
            return MMS_OK;
        }
        passParameter(place, *found);
    }
    return MMS_ERR_NOT_FOUND;
}

// Looks for the child collection the key names; numbers continue after the parameters.
u32 findChild(T_COLLECTION_TAG* found, const u8** subtree, u32* subtreeLength, const u8* tags, u32 childBytes,
              u32 firstNumber, const LevelKey& key, bool swap)
{
    // Each step skips a child's whole subtree, so nested collections are neither compared nor
    // counted and number grows by one per direct child.
    u32 at = 0;
    for (u32 number = firstNumber; at < childBytes; ++number) {
        const u32 status =
            CollectionTagInfo::readCollectionSubtree(found, subtreeLength, tags + at, childBytes - at, swap);
        if (status != MMS_OK) {
            return status;
        }
        if (key.isChild(number, *found)) {
            *subtree = tags + at;
            return MMS_OK;
        }
        at += *subtreeLength;
    }
    // Differs from findParameter's MMS_ERR_NOT_FOUND on purpose of flow: that status sends walk on
    // to the children, while this one ends the walk.
    return MMS_ERR_NO_NODE;
}

// The part of an address still to be resolved. A non-null addr selects the fast form, where n
// counts the levels left; in the text form n counts the element indexes left in ch. ch holds one
// element index per level, and without it element 0 is taken.
struct WalkAddress {
    const u32* addr;  // fast form, or null
    const char* text; // text form
    u32 textLength;
    const u32* ch;
    u32 n;
    bool swap;
};

// One level of the walk inside `collection`, whose parameter and child tags are `tags`.
u32 walk(Place& place, T_NODE_TAGINFO* info, const T_COLLECTION_TAG& collection, const u8* tags, u32 tagLength,
         const WalkAddress& address, u32 level)
{
    LevelKey key = {0, nullptr, 0};
    bool last = false;
    WalkAddress next = address;
    // ch becomes null once its last index is used. In the text form this lets deeper names go on
    // with element 0, whereas a non-null ch with n = 0 is refused below.
    next.ch = address.ch == nullptr || address.n < 2 ? nullptr : address.ch + 1;
    next.n = address.n == 0 ? 0 : address.n - 1;
    if (address.addr != nullptr) {
        // The address is used up, so the collection reached so far is the answer. With n = 0 from
        // the start that is the collection the walk began in.
        if (address.n == 0) {
            info->category = 0;
            info->collection = collection;
            return MMS_OK;
        }
        key.number = address.addr[0];
        last = address.n < 2;
        next.addr = address.addr + 1;
    } else {
        if (address.textLength == 0 || address.n == 0) {
            // Text and indexes ending together address the collection itself. Indexes left over
            // without a name fail, and so does remaining text when ch is given but holds no index;
            // remaining text with a null ch goes on.
            if (address.textLength == 0 && address.n == 0) {
                info->category = 0;
                info->collection = collection;
                return MMS_OK;
            }
            if (address.textLength == 0 || address.ch != nullptr) {
                return MMS_ERR_NO_NODE;
            }
        }
        u32 consumed = 0;
        const u32 status =
            StringConverter::getAddressFirstNameSize(&key.nameLength, &consumed, address.text, address.textLength);
        if (status != MMS_OK) {
            return status;
        }
        key.name = address.text;
        next.text = address.text + consumed;
        // The rest is cut at a terminating zero if one comes before the given length, so
        // textLength may be larger than the string.
        next.textLength = mmsStrnlen(next.text, address.textLength - consumed);
        last = next.textLength == 0;
    }
    // Five levels are as deep as an address goes.
    if (level >= MMS_ADDRESS_LEVELS) {
        // Tested after the end-of-address returns above, so an address that has just used up its
        // levels still yields the collection it ends on.
        return MMS_ERR_ARGUMENT;
    }
    // Both tag areas must lie inside the given tags, since the two searches below are bounded by
    // these sizes alone. The 64-bit sum keeps two large sizes from wrapping to a small one.
    if (static_cast<u64>(collection.prmTagBytes) + collection.childTagBytes > tagLength) {
        return MMS_ERR_ARGUMENT;
    }
    const u32 c = address.ch != nullptr && address.n > 0 ? address.ch[0] : 0;
    T_PARAMETER_TAG parameter;
    u32 parameters = 0;
    // The parameter search runs on its own place, relative to this element's data. If no parameter
    // matches, its advance is dropped, because a child's dataOffset is added to the element's
    // start and not to the end of the parameters.
    Place running = {0, place.bit};
    u32 status = findParameter(&parameter, &parameters, running, tags, collection.prmTagBytes, key, address.swap);
    if (status == MMS_OK) {
        // A parameter has nothing below it, so it must be the last level. In the text form two or
        // more indexes left mean one too many; in the fast form last already covers that. An index
        // equal to arraySize is out of range.
        if (!last || (address.addr == nullptr && address.n >= 2) || c >= parameter.arraySize) {
            return MMS_ERR_NO_NODE;
        }
        placeElement(running, parameter, c);
        place.offset += running.offset;
        place.bit = running.bit;
        info->category = 1;
        info->parameter = parameter;
        return MMS_OK;
    }
    if (status != MMS_ERR_NOT_FOUND) {
        return status;
    }
    // A child collection's data begins on a whole byte, so a bit position from further up does not
    // carry into it.
    place.bit = 0;
    T_COLLECTION_TAG child;
    const u8* subtree = nullptr;
    u32 subtreeLength = 0;
    status = findChild(&child, &subtree, &subtreeLength, tags + collection.prmTagBytes, collection.childTagBytes,
                       parameters, key, address.swap);
    if (status != MMS_OK) {
        return status;
    }
    if (c >= child.arraySize) {
        return MMS_ERR_NO_NODE;
    }
    // With dataOffset 16, dataSize 10 and c = 2, the element starts 16 + 20 = 36 bytes after the
    // parent element.
    place.offset += child.dataOffset + static_cast<u64>(c) * child.dataSize;
    // The subtree begins with the child's own tag, already read, so the next level gets what
    // follows it. If the child was the last level, that call finds the address used up and returns
    // the child.
    return walk(place, info, child, subtree + MMS_COLLECTION_TAG_SIZE, subtreeLength - MMS_COLLECTION_TAG_SIZE, next,
                level + 1);
}

// Bytes the addressed element covers: the parameter's width (the byte of a bit), or the
// collection element.
u64 elementSize(const T_NODE_TAGINFO& info)
{
    if (info.category == 1) {
        // A bit parameter has dataSize 0; counting it as one byte makes the range check in
        // walkRoot cover the byte that holds the bit.
        return info.parameter.dataSize == 0 ? 1 : info.parameter.dataSize;
    }
    return info.collection.dataSize;
}

// offset and bit are read as well as written: the walk adds to the values the caller passes in, so
// they must be set beforehand. Both stay unchanged on failure. A result beyond 32 bits is refused
// instead of being cut off.
u32 startWalk(u32* offset, u32* bit, T_NODE_TAGINFO* info, const T_COLLECTION_TAG* collection, const u8* tags,
              u32 tagLength, const WalkAddress& address)
{
    T_NODE_TAGINFO local;
    T_NODE_TAGINFO* out = info != nullptr ? info : &local;
    Place place = {*offset, *bit};
    const u32 status = walk(place, out, *collection, tags, tagLength, address, 0);
    if (status != MMS_OK) {
        return status;
    }
    if (place.offset > 0xFFFFFFFFu) {
        return MMS_ERR_ARGUMENT;
    }
    *offset = static_cast<u32>(place.offset);
    *bit = place.bit;
    return MMS_OK;
}

// The root's walk: element points into the data block, which must hold the whole element.
u32 walkRoot(const u8** element, u32* bit, T_NODE_TAGINFO* info, const u8* exportImage, u32 length, WalkAddress address)
{
    if (element == nullptr || bit == nullptr) {
        return MMS_ERR_ARGUMENT;
    }
    // In the text form this limits the element indexes; the depth of the names is limited by walk
    // itself.
    if (address.n > MMS_ADDRESS_LEVELS) {
        return MMS_ERR_ARGUMENT;
    }
    const u8* childTags = nullptr;
    T_COLLECTION_TAG rootTag;
    // Fills in address.swap from the image, which is why address is taken by value and callers can
    // pass false for it.
    u32 status = DataAccessor::prepareReadingCollection(&childTags, &rootTag, &address.swap, exportImage, length);
    if (status != MMS_OK) {
        return status;
    }
    T_EXPORT_TAG header;
    u8 mode = 0;
    status = CollectionTagInfo::readExportTagHeader(&header, &mode, exportImage, length);
    if (status != MMS_OK) {
        return status; // read above already; checked again because its length bounds the walk
    }
    const u32 tagBytes = rootTag.prmTagBytes + rootTag.childTagBytes;
    T_NODE_TAGINFO local;
    // The tag info is needed for the size check below even when the caller does not ask for it.
    T_NODE_TAGINFO* out = info != nullptr ? info : &local;
    u32 offset = 0;
    u32 elementBit = 0;
    status = startWalk(&offset, &elementBit, out, &rootTag, childTags, tagBytes, address);
    if (status != MMS_OK) {
        return status;
    }
    // The data block follows the tag block directly, and dataLength is its size. An element of 4
    // bytes at offset 8 needs a dataLength of at least 12; the 64-bit sum cannot wrap.
    if (static_cast<u64>(offset) + elementSize(*out) > header.dataLength) {
        return MMS_ERR_ARGUMENT;
    }
    *element = childTags + tagBytes + offset;
    *bit = elementBit;
    return MMS_OK;
}

} // namespace

// Walks from a collection whose tags the caller already holds. The result is an offset added to
// the caller's starting offset; no data block is known here, so the caller has to check the range.
u32 DataAccessor::readCollectionFast(u32* offset, u32* bit, T_NODE_TAGINFO* info, const T_COLLECTION_TAG* collection,
                                     const u8* tags, u32 tagLength, const u32* addr, const u32* ch, u32 n, bool swap)
{
    if (offset == nullptr || bit == nullptr || collection == nullptr || tags == nullptr || tagLength == 0 ||
        (addr == nullptr && n > 0)) {
        return MMS_ERR_ARGUMENT;
    }
    // walk takes a null addr for the text form, so an address without levels gets a pointer to
    // kNoLevels. With n = 0 its value is not read.
    const WalkAddress address = {addr != nullptr ? addr : &kNoLevels, nullptr, 0, ch, n, swap};
    return startWalk(offset, bit, info, collection, tags, tagLength, address);
}

u32 DataAccessor::readCollection(u32* offset, u32* bit, T_NODE_TAGINFO* info, const T_COLLECTION_TAG* collection,
                                 const u8* tags, u32 tagLength, const char* text, u32 textLength, const u32* ch, u32 n,
                                 bool swap)
{
    // ch may be null only together with n = 0; every name then addresses element 0.
    if (offset == nullptr || bit == nullptr || collection == nullptr || tags == nullptr || tagLength == 0 ||
        (text == nullptr && textLength > 0) || (ch == nullptr && n > 0)) {
        return MMS_ERR_ARGUMENT;
    }
    const WalkAddress address = {nullptr, text, textLength, ch, n, swap};
    return startWalk(offset, bit, info, collection, tags, tagLength, address);
}

u32 DataAccessor::readFastRoot(const u8** element, u32* bit, T_NODE_TAGINFO* info, const u8* exportImage, u32 length,
                               const u32* addr, const u32* ch, u32 n)
{
    if (addr == nullptr && n > 0) {
        return MMS_ERR_ARGUMENT;
    }
    const WalkAddress address = {addr != nullptr ? addr : &kNoLevels, nullptr, 0, ch, n, false};
    return walkRoot(element, bit, info, exportImage, length, address);
}

u32 DataAccessor::readFastRoot(u8** element, u32* bit, T_NODE_TAGINFO* info, u8* exportImage, u32 length,
                               const u32* addr, const u32* ch, u32 n)
{
    const u8* found = nullptr;
    // The const result pointer selects the const overload. A null element is passed on as null and
    // refused there, so MMS_OK implies that element can be written.
    const u32 status = readFastRoot(element != nullptr ? &found : nullptr, bit, info, exportImage, length, addr, ch, n);
    if (status == MMS_OK) {
        *element = const_cast<u8*>(found);
    }
    return status;
}

u32 DataAccessor::readRoot(const u8** element, u32* bit, T_NODE_TAGINFO* info, const u8* exportImage, u32 length,
                           const char* text, u32 textLength, const u32* ch, u32 n)
{
    if ((text == nullptr && textLength > 0) || (ch == nullptr && n > 0)) {
        return MMS_ERR_ARGUMENT;
    }
    const char* root = nullptr;
    u32 rootLength = 0;
    const char* rest = nullptr;
    u32 restLength = 0;
    // Splits an optional root name off the text; only the rest is walked, since the walk starts
    // inside the root collection.
    u32 status = StringConverter::getRootName(&root, &rootLength, &rest, &restLength, text, textLength);
    if (status != MMS_OK) {
        return status;
    }
    // A given root name must match the image's root tag, otherwise the address belongs to another
    // image. Without one, the image's root is accepted whatever its name.
    if (root != nullptr) {
        const u8* childTags = nullptr;
        T_COLLECTION_TAG rootTag;
        bool swap = false;
        status = prepareReadingCollection(&childTags, &rootTag, &swap, exportImage, length);
        if (status != MMS_OK) {
            return status;
        }
        if (tagNameCmp(rootTag.name, root, rootLength) != MMS_OK) {
            return MMS_ERR_ARGUMENT;
        }
    }
    const WalkAddress address = {nullptr, rest, rest != nullptr ? restLength : 0, ch, n, false};
    return walkRoot(element, bit, info, exportImage, length, address);
}

u32 DataAccessor::readRoot(u8** element, u32* bit, T_NODE_TAGINFO* info, u8* exportImage, u32 length, const char* text,
                           u32 textLength, const u32* ch, u32 n)
{
    const u8* found = nullptr;
    const u32 status =
        readRoot(element != nullptr ? &found : nullptr, bit, info, exportImage, length, text, textLength, ch, n);
    if (status == MMS_OK) {
        *element = const_cast<u8*>(found);
    }
    return status;
}

// Tests for equality only and gives no ordering: MMS_OK means equal, and a null pointer counts as
// an error. The stored name may fill all MMS_NAME_SIZE characters without a terminator. Lengths
// are compared first, so "Temp" does not match "Temperature".
u32 DataAccessor::tagNameCmp(const char* tagName, const char* name, u32 length)
{
    if (tagName == nullptr || name == nullptr) {
        return MMS_ERR_ARGUMENT;
    }
    if (mmsStrnlen(tagName, MMS_NAME_SIZE) != length || mmsMemcmp(tagName, name, length) != 0) {
        return MMS_ERR_ARGUMENT;
    }
    return MMS_OK;
}

// Maps value class and width to a type: signed with 4 bytes gives MMS_TYPE_INT32, unsigned with
// width 0 gives MMS_TYPE_BIT. Text matches at any width. The answer is 0 where nothing fits, such
// as a signed value of 3 bytes.
u32 DataAccessor::fromImportPrmType(const T_PARAMETER_TAG& tag)
{
    struct Candidate {
        u32 type;
        u8 valueClass;
        u16 width;
    };
    static const Candidate kCandidates[] = {
        {MMS_TYPE_INT8, MMS_CLASS_SIGNED, 1},     {MMS_TYPE_INT16, MMS_CLASS_SIGNED, 2},
        {MMS_TYPE_INT32, MMS_CLASS_SIGNED, 4},    {MMS_TYPE_UINT8, MMS_CLASS_UNSIGNED, 1},
        {MMS_TYPE_UINT16, MMS_CLASS_UNSIGNED, 2}, {MMS_TYPE_UINT32, MMS_CLASS_UNSIGNED, 4},
        {MMS_TYPE_STRING, MMS_CLASS_TEXT, 0},     {MMS_TYPE_FLOAT, MMS_CLASS_FLOAT, 4},
        {MMS_TYPE_BIT, MMS_CLASS_UNSIGNED, 0},
    };
    for (const Candidate& candidate : kCandidates) {
        if (candidate.valueClass != tag.valueClass) {
            continue;
        }
        if (candidate.type == MMS_TYPE_STRING || candidate.width == tag.dataSize) {
            return candidate.type;
        }
    }
    // Unsigned values of an odd width are carried as bytes.
    if (tag.valueClass == MMS_CLASS_UNSIGNED && (tag.dataSize == 3 || tag.dataSize > 4)) {
        return MMS_TYPE_UINT8;
    }
    return 0;
}

// Finds the export image for root inside the larger image, then walks it. byText decides which
// address arguments count; the others are ignored.
u32 DataAccessor::locate(const u8** element, u32* bit, T_NODE_TAGINFO* info, const u8* image, u32 length,
                         const char* root, bool byText, const char* text, u32 textLength, const u32* addr,
                         const u32* ch, u32 n)
{
    const u8* exportImage = nullptr;
    u32 exportLength = 0;
    const u32 status = searchExportData(&exportImage, &exportLength, image, length, root);
    if (status != MMS_OK) {
        return status;
    }
    if (byText) {
        return readRoot(element, bit, info, exportImage, exportLength, text, textLength, ch, n);
    }
    return readFastRoot(element, bit, info, exportImage, exportLength, addr, ch, n);
}

// No element indexes are passed, so element 0 is taken at each level, and a node with arraySize 0
// is not found. The position is discarded, but walkRoot demands both pointers and still checks
// that the element lies in the data block.
u32 DataAccessor::nodeInfo(T_NODE_TAGINFO* info, const u8* image, u32 length, const char* root, bool byText,
                           const char* text, u32 textLength, const u32* addr, u32 n)
{
    const u8* element = nullptr;
    u32 bit = 0;
    return locate(&element, &bit, info, image, length, root, byText, text, textLength, addr, nullptr, n);
}

namespace {

u32 typeFrom(u32 status, const T_NODE_TAGINFO& info, u32* type)
{
    if (status != MMS_OK) {
        return status;
    }
    // A collection has no value type. For a parameter of unknown class or width the status is
    // MMS_OK and the type 0.
    if (info.category != 1) {
        return MMS_ERR_NOT_FOUND;
    }
    *type = DataAccessor::fromImportPrmType(info.parameter);
    return MMS_OK;
}

// The category is 1 for a parameter and 0 for a collection; on failure the output is left alone.
u32 categoryFrom(u32 status, const T_NODE_TAGINFO& info, u8* category)
{
    if (status == MMS_OK) {
        *category = static_cast<u8>(info.category);
    }
    return status;
}

u32 arraySizeFrom(u32 status, const T_NODE_TAGINFO& info, u32* size)
{
    if (status == MMS_OK) {
        *size = info.category == 1 ? info.parameter.arraySize : info.collection.arraySize;
    }
    return status;
}

} // namespace

u32 DataAccessor::getPrmType(u32* type, const u8* image, u32 length, const char* root, const char* text, u32 textLength)
{
    // Not initialised here: nodeInfo fills it before typeFrom runs, and typeFrom looks at it only
    // after checking the status. The getters below rely on the same order.
    T_NODE_TAGINFO info;
    return type == nullptr
               ? MMS_ERR_ARGUMENT
               : typeFrom(nodeInfo(&info, image, length, root, true, text, textLength, nullptr, 0), info, type);
}

u32 DataAccessor::getPrmTypeFast(u32* type, const u8* image, u32 length, const char* root, const u32* addr, u32 n)
{
    T_NODE_TAGINFO info;
    return type == nullptr ? MMS_ERR_ARGUMENT
                           : typeFrom(nodeInfo(&info, image, length, root, false, nullptr, 0, addr, n), info, type);
}

u32 DataAccessor::getNodeCategory(u8* category, const u8* image, u32 length, const char* root, const char* text,
                                  u32 textLength)
{
    T_NODE_TAGINFO info;
    return category == nullptr
               ? MMS_ERR_ARGUMENT
               : categoryFrom(nodeInfo(&info, image, length, root, true, text, textLength, nullptr, 0), info, category);
}

// With n = 0 the root collection itself is addressed, so the category is 0.
u32 DataAccessor::getNodeCategoryFast(u8* category, const u8* image, u32 length, const char* root, const u32* addr,
                                      u32 n)
{
    T_NODE_TAGINFO info;
    return category == nullptr
               ? MMS_ERR_ARGUMENT
               : categoryFrom(nodeInfo(&info, image, length, root, false, nullptr, 0, addr, n), info, category);
}

u32 DataAccessor::getNodeArraySize(u32* size, const u8* image, u32 length, const char* root, const char* text,
                                   u32 textLength)
{
    T_NODE_TAGINFO info;
    return size == nullptr
               ? MMS_ERR_ARGUMENT
               : arraySizeFrom(nodeInfo(&info, image, length, root, true, text, textLength, nullptr, 0), info, size);
}

// Gives the declared number of elements of the node, whether parameter or collection, not a size
// in bytes.
u32 DataAccessor::getNodeArraySizeFast(u32* size, const u8* image, u32 length, const char* root, const u32* addr, u32 n)
{
    T_NODE_TAGINFO info;
    return size == nullptr
               ? MMS_ERR_ARGUMENT
               : arraySizeFrom(nodeInfo(&info, image, length, root, false, nullptr, 0, addr, n), info, size);
}

} // namespace MMS
