// Collection construction, building, the memory layout of a subtree and its tags.
#include "MMS/mms_Collection.h"

#include <cstring>

#include "KLIB/klib_cfg.h"
#include "MMS/mms_CollectionTagInfo.h"
#include "MMS/mms_StringConverter.h"
#include "MMS/mms_Wrappers.h"

namespace MMS {

namespace {
const char kSourcePath[] = "MMS/Core/mms_Collection";
const u32 kBuildLevels = 5; // nodes are added at most five levels below the top collection
} // namespace

// A constructor cannot return a status, so it goes through result: MMS_ERR_MISSING for an unusable
// name or an array size outside 1 to MMS_MAX_ARRAY_SIZE. The object exists even then, so the
// caller must look at the result before using it.
Collection::Collection(u32* result, const char* name, u32 arraySize)
    : m_arraySize(arraySize), m_data{0, 0}, m_serial{0, 0}, m_dirty{0, 0}, m_import{0, 0}, m_tag{0, 0}, m_colNum{0, 0},
      m_scalarOffset(0), m_scalarCount(0)
{
    // Cleared before the first return, so the name is an empty string even when no result pointer
    // was given.
    std::memset(m_name, 0, sizeof(m_name));
    if (result == nullptr) {
        klib_cfg_dbgbrk(kSourcePath, __LINE__);
        return;
    }
    const bool named = !klib_failed(StringConverter::nodeNameCopy(m_name, name));
    *result = (named && arraySize >= 1 && arraySize <= MMS_MAX_ARRAY_SIZE) ? 0 : MMS_ERR_MISSING;
}

// Deletes the whole subtree, children first because they are reached through this node's tables.
// The object is gone on return, so the caller must drop its pointer.
u32 Collection::release()
{
    for (u32 i = 0; i < m_prms.getNum(); ++i) {
        parameter(i)->release();
    }
    for (u32 i = 0; i < m_cols.getNum(); ++i) {
        collection(i)->release();
    }
    delete this;
    return 0;
}

// Empties the child tables through the wrapper but deletes no collection. The tables are cleared
// last, since the loops still need them to reach the children. Afterwards the children can no
// longer be found from here.
u32 Collection::releaseItems(SharedMemWrapper* wrapper)
{
    for (u32 i = 0; i < m_prms.getNum(); ++i) {
        parameter(i)->releaseItems(wrapper);
    }
    for (u32 i = 0; i < m_cols.getNum(); ++i) {
        collection(i)->releaseItems(wrapper);
    }
    m_prms.clear(wrapper);
    m_cols.clear(wrapper);
    return 0;
}

// Does both jobs in one pass: clears the tables through the wrapper and deletes the nodes, this
// one included.
u32 Collection::releaseNodeTree(SharedMemWrapper* wrapper)
{
    for (u32 i = 0; i < m_prms.getNum(); ++i) {
        parameter(i)->release();
    }
    for (u32 i = 0; i < m_cols.getNum(); ++i) {
        collection(i)->releaseNodeTree(wrapper);
    }
    m_prms.clear(wrapper);
    m_cols.clear(wrapper);
    delete this;
    return 0;
}

// Child numbers count parameters first, then collections. With 3 parameters and 2 collections, 0
// to 2 are refused as parameters, 3 and 4 give collections 0 and 1, and 5 is out of range.
bool Collection::childCollection(u32 childNumber, Collection** out) const
{
    const u32 parameters = m_prms.getNum();
    // The first test also guards the subtraction, which would wrap around for a number below the
    // parameter count.
    if (childNumber < parameters || childNumber - parameters >= m_cols.getNum()) {
        return false;
    }
    *out = collection(childNumber - parameters);
    return *out != nullptr;
}

u32 Collection::duplicateNodeNameCheck(const char* name) const
{
    u8 kind = 0;
    u32 index = 0;
    const u32 length = mmsStrnlen(name, MMS_NAME_SIZE);
    // The sense is reversed: a failed search means that the name is free. Parameters and
    // collections share one set of names.
    return klib_failed(searchedChildNode(&kind, &index, name, length)) ? 0 : MMS_ERR_EXISTS;
}

// Returns the child number, not the position in m_cols: the first collection added after 2
// parameters gets 2. A parameter added later raises the numbers of all collections here by one, so
// earlier indices no longer fit. On failure the child is not released and stays with the caller.
u32 Collection::addCollection(u32* index, SharedMemWrapper* wrapper, Collection* child)
{
    if (index == nullptr || child == nullptr) {
        return MMS_ERR_ARGUMENT;
    }
    if (duplicateNodeNameCheck(child->name()) != 0) {
        return MMS_ERR_EXISTS;
    }
    const u32 status = m_cols.append(wrapper, child);
    if (klib_failed(status)) {
        return status;
    }
    *index = m_prms.getNum() + m_cols.getNum() - 1;
    return 0;
}

u32 Collection::addPrm(u32* index, SharedMemWrapper* wrapper, Parameter* child)
{
    if (index == nullptr || child == nullptr) {
        return MMS_ERR_ARGUMENT;
    }
    if (duplicateNodeNameCheck(child->name()) != 0) {
        return MMS_ERR_EXISTS;
    }
    const u32 status = m_prms.append(wrapper, child);
    if (klib_failed(status)) {
        return status;
    }
    *index = m_prms.getNum() - 1;
    return 0;
}

// Walks down the index path, one level per call, and adds the child where the path ends; a null
// address means right here. For depth 2 and path {3, 1} it enters child 3, then its child 1, and
// adds there.
u32 Collection::addCollection(u32* index, SharedMemWrapper* wrapper, Collection* child, const T_FAST_ADDRESS* addr,
                              u32 level)
{
    const u32 depth = addr != nullptr ? addr->depth : 0;
    if (depth <= level) {
        return addCollection(index, wrapper, child);
    }
    // The deepest parent allowed is at depth 4, which puts the new node on the fifth level.
    if (depth >= kBuildLevels) {
        return MMS_ERR_RANGE;
    }
    Collection* next = nullptr;
    if (addr->index == nullptr || !childCollection(addr->index[level], &next)) {
        return MMS_ERR_NO_NODE;
    }
    return next->addCollection(index, wrapper, child, addr, level + 1);
}

u32 Collection::addPrm(u32* index, SharedMemWrapper* wrapper, Parameter* child, const T_FAST_ADDRESS* addr, u32 level)
{
    const u32 depth = addr != nullptr ? addr->depth : 0;
    if (depth <= level) {
        return addPrm(index, wrapper, child);
    }
    if (depth >= kBuildLevels) {
        return MMS_ERR_RANGE;
    }
    Collection* next = nullptr;
    // A path step that names a parameter fails here too, as only collections can be entered.
    if (addr->index == nullptr || !childCollection(addr->index[level], &next)) {
        return MMS_ERR_NO_NODE;
    }
    return next->addPrm(index, wrapper, child, addr, level + 1);
}

u32 Collection::delCollection(const T_FAST_ADDRESS*, u32)
{
    return MMS_ERR_UNSUPPORTED;
}

u32 Collection::delPrm(const T_FAST_ADDRESS*, u32)
{
    return MMS_ERR_UNSUPPORTED;
}

// A collection without child collections has depth 1; parameters do not count.
u32 Collection::getDepth() const
{
    u32 deepest = 0;
    for (u32 i = 0; i < m_cols.getNum(); ++i) {
        const u32 depth = collection(i)->getDepth();
        deepest = depth > deepest ? depth : deepest;
    }
    return 1 + deepest;
}

// Adds in 64 bits to notice a sum that no longer fits. 0xFFFFFFFF plus 1 is refused, and *value
// keeps its old content.
u32 Collection::addChildMem(u32* value, u64 add)
{
    const u64 sum = static_cast<u64>(*value) + add;
    if (sum > 0xFFFFFFFFu) {
        return MMS_ERR_ARGUMENT;
    }
    *value = static_cast<u32>(sum);
    return 0;
}

// Lays out the subtree recursively: offsets are handed down, sizes come back up. Each offset is
// relative to one element of the parent, not to the start of the memory, so a reader has to add
// them up along the path.
u32 Collection::setMemAddrInfo(u32* outData, u32* outDirty, u32* outImport, u32* outSerial, u32* outTag, u32* outScalar,
                               u32 dataOffset, u32 dirtyOffset, u32 importOffset, u32 serialOffset, u32 tagOffset,
                               u32 scalarOffset)
{
    if (outData == nullptr || outDirty == nullptr || outImport == nullptr || outSerial == nullptr ||
        outTag == nullptr || outScalar == nullptr) {
        return MMS_ERR_ARGUMENT;
    }
    // Running counts for one element: the element's own dirty bit and import flag, its own tag
    // and its own node number come first.
    u32 data = 0;
    u32 dirty = 1;
    u32 import = 1;
    u32 serial = 0;
    u32 tag = MMS_COLLECTION_TAG_SIZE;
    u32 scalar = 1;
    u32 bitCursor = 0;
    u32 status = 0;
    for (u32 i = 0; i < m_prms.getNum(); ++i) {
        status |= parameter(i)->setMemAddrInfo(&data, &dirty, &serial, &tag, &scalar, &bitCursor);
        if (klib_failed(status)) {
            return status;
        }
    }
    // Bits left open after the last parameter take up one more unit of data. It must be added
    // before the collections are placed, or the first one would overlap those bits.
    if (bitCursor != 0) {
        status |= addChildMem(&data, 1);
        if (klib_failed(status)) {
            return status;
        }
    }
    for (u32 i = 0; i < m_cols.getNum(); ++i) {
        u32 childData = 0, childDirty = 0, childImport = 0, childSerial = 0, childTag = 0, childScalar = 0;
        // The counts reached so far are the child's offsets. For imports, a first child without
        // collections of its own and with array size 4 gets offset 1 and returns 4, so the next
        // child starts at 5.
        status |= collection(i)->setMemAddrInfo(&childData, &childDirty, &childImport, &childSerial, &childTag,
                                                &childScalar, data, dirty, import, serial, tag, scalar);
        if (klib_failed(status)) {
            return status;
        }
        status |= addChildMem(&data, childData);
        status |= addChildMem(&dirty, childDirty);
        status |= addChildMem(&import, childImport);
        status |= addChildMem(&serial, childSerial);
        status |= addChildMem(&tag, childTag);
        status |= addChildMem(&scalar, childScalar);
        if (klib_failed(status)) {
            return status;
        }
    }
    // Stored without the array size, because all elements share one set of tags and node numbers.
    m_tag = {tagOffset, tag};
    m_scalarOffset = scalarOffset;
    m_scalarCount = scalar;
    *outTag = tag;
    *outScalar = scalar;
    // Totals: per-element counts times the array size (tags and node numbers are per definition).
    // A total beyond 32 bits is refused, and its record is left unset.
    struct PerElement {
        T_ADDR_INFO* record;
        u32 offset;
        u32 count;
        u32* total;
    } const perElement[4] = {{&m_data, dataOffset, data, outData},
                             {&m_dirty, dirtyOffset, dirty, outDirty},
                             {&m_import, importOffset, import, outImport},
                             {&m_serial, serialOffset, serial, outSerial}};
    for (const PerElement& each : perElement) {
        // Multiplied in 64 bits: 0x80000000 per element times 2 would otherwise become 0. A
        // refused total does not end the loop, so the other records are still set although the
        // status reports failure.
        const u64 total = static_cast<u64>(each.count) * m_arraySize;
        if (total > 0xFFFFFFFFu) {
            status |= MMS_ERR_ARGUMENT;
            continue;
        }
        *each.record = {each.offset, each.count};
        *each.total = static_cast<u32>(total);
    }
    return status;
}

// Numbers the collections depth first, each relative to its parent. If the first child has one
// child of its own, it gets 1, its child gets 1 within it, and the second child gets 3; the total
// is 4. With record 0 it only counts.
u32 Collection::getCollNodeNum(u32* collections, u32* parameters, u32 number, u32, u8 record)
{
    if (collections == nullptr || parameters == nullptr) {
        return MMS_ERR_ARGUMENT;
    }
    if (record != 0) {
        m_colNum = {number, 1};
    }
    u32 total = 1;
    u32 prms = m_prms.getNum();
    u32 next = 1;
    for (u32 i = 0; i < m_cols.getNum(); ++i) {
        u32 childCollections = 0;
        u32 childParameters = 0;
        // Fails only for null counters.
        (void)collection(i)->getCollNodeNum(&childCollections, &childParameters, next, 0, record);
        total += childCollections;
        prms += childParameters;
        next += childCollections;
    }
    *collections = total;
    *parameters = prms;
    return 0;
}

// Needs the layout from setMemAddrInfo. Before that m_tag.size is 0, and the subtraction below
// would wrap. What remains after the own tag and the parameter tags is the share of the child
// collections.
u32 Collection::setCollectionTagInfo(u8* tagBase) const
{
    if (tagBase == nullptr) {
        return MMS_ERR_MISSING;
    }
    const u32 parameterTags = MMS_PARAMETER_TAG_SIZE * m_prms.getNum();
    return CollectionTagInfo::appendCollectionTag(tagBase + m_tag.offset, m_name, parameterTags,
                                                  m_tag.size - parameterTags - MMS_COLLECTION_TAG_SIZE, m_data.offset,
                                                  m_data.size, m_arraySize);
}

u32 Collection::setImportTags(u8* tagBase, u32 level) const
{
    u32 status = setCollectionTagInfo(tagBase);
    if (klib_failed(status)) {
        return status;
    }
    // Children store their tag offsets relative to this collection's tag, so they get this address
    // and not tagBase.
    u8* own = tagBase + m_tag.offset;
    for (u32 i = 0; i < m_prms.getNum(); ++i) {
        status = parameter(i)->setImportTags(own, 0);
        if (klib_failed(status)) {
            return status;
        }
    }
    for (u32 i = 0; i < m_cols.getNum(); ++i) {
        // The first failure ends the walk, and the tags written up to then stay in the buffer.
        status = collection(i)->setImportTags(own, level + 1);
        if (klib_failed(status)) {
            return status;
        }
    }
    return 0;
}

} // namespace MMS
