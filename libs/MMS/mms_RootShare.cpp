// Shared roots: describing a root's areas to another root, copying values between roots built
// from the same definition, and the two roots made from such a description (a restored copy, and
// a root joined to the other's areas).
#include <cstring>

#include "MMS/mms_Root.h"
#include "MMS/mms_Wrappers.h"

namespace MMS {

namespace {

// The project name and version fields of a description need not end in a terminator.
void copyBoundedText(char* out, u32 size, const char* field, u32 fieldSize)
{
    // Clearing the whole buffer first provides the terminator that the copy below does not write.
    // size must be at least 1, or size - 1 would wrap around.
    std::memset(out, 0, size);
    // The search for the end stops at fieldSize, so a field filled to its last byte is not read
    // beyond its end.
    const u32 length = mmsStrnlen(field, fieldSize);
    // Leaves the last byte zero. With size 12 and a field holding 12 characters without a
    // terminator, 11 are copied and out[11] ends the text.
    std::memcpy(out, field, length < size - 1 ? length : size - 1);
}

} // namespace

// Builds an independent copy of the described root in this root's own wrappers. Whatever made
// restoreRoot fail, the caller sees MMS_ERR_MISSING, and a null result pointer means that the
// outcome is not reported at all.
Root::Root(u32* result, SharedMemWrapper* nodes, SharedMemWrapper* values, SharedMemWrapper* lists,
           const sharedRootInfo& info)
    : Root(nullptr, nodes, values, lists, nullptr, 0, 0, 0)
{
    // Assigned, not or-ed, so these flags replace whatever the delegated constructor left.
    m_flags = POOLED_NODES;
    const u32 status = restoreRoot(info);
    if (result != nullptr) {
        *result = klib_failed(status) ? MMS_ERR_MISSING : 0;
    }
}

// Joins the described root instead of copying it; jointMode decides how much memory is shared. As
// in the restoring constructor, each failure is reported as MMS_ERR_MISSING.
Root::Root(u32* result, SharedMemWrapper* nodes, SharedMemWrapper* values, SharedMemWrapper* lists,
           const sharedRootInfo& info, u8 jointMode, bool recovery)
    : Root(nullptr, nodes, values, lists, nullptr, 0, 0, 0)
{
    // This choice decides whether the joined root can be described again: shareRootFast demands
    // POOLED_NODES without BORROWED_NODES, so a root joined with recovery passes that test and an
    // ordinary joined one does not.
    m_flags = recovery ? POOLED_NODES : BORROWED_NODES;
    const u32 status = jointRoot(info, jointMode);
    if (result != nullptr) {
        *result = klib_failed(status) ? MMS_ERR_MISSING : 0;
    }
}

// Fills the description with pointers into this root's own areas, not with copies. It is therefore
// usable only while those areas exist, and later writes to the values show through it.
void Root::setSharedInfoDef(sharedRootInfo* info) const
{
    // Fields that are not set below must read as zero or null to the root that takes the
    // description.
    std::memset(info, 0, sizeof(*info));
    info->structSize = sizeof(*info);
    info->nodePool = m_nodeFactory.getNodeListPointer();
    info->nodePoolLength = m_nodeFactory.getNodeListSize();
    info->stringPool = m_strings.getPoolPointer();
    info->stringPoolLength = m_strings.getPoolSize();
    info->tagArea = m_tagInfo.getTagInfoPointer();
    info->tagAreaLength = m_tagInfo.getTagInfoSize();
    info->values = m_valueArea;
    info->valuesLength = m_valueSize;
    info->listOrigin = m_subscribers.getListOrigin();
    info->dirtySize = m_subscribers.getDirtyMemSize();
    // The context fields carry the origin bytes. checkSharedSizes expects one of them for each
    // dirty bit.
    info->contextBytes = m_originArea;
    info->contextLength = m_originSize;
    info->pluginSlots = m_pluginSlots;
    // Both fail only for a null output.
    (void)m_tagInfo.getProjectName(info->projectName);
    (void)m_tagInfo.getProjectVersion(info->projectVersion);
    info->importFlagSize = m_subscribers.getImportFlagMemSize();
}

// The source half of a copy between roots; the destination passes the description to copyDstPrm.
// How the nodes are stored does not matter here, unlike in shareRootFast, because copyDstPrm does
// not use the node pool.
u32 Root::copySrcPrm(sharedRootInfo* info)
{
    if (!ready()) {
        return MMS_ERR_STATE;
    }
    if (info == nullptr) {
        return MMS_ERR_ARGUMENT;
    }
    setSharedInfoDef(info);
    return 0;
}

u32 Root::shareRootFast(sharedRootInfo* info, const u32* addr, const u32* ch, u32 n)
{
    if (!ready()) {
        return MMS_ERR_STATE;
    }
    // ch may be null and is handed on as it is; only a missing addr for a non-empty address is
    // refused.
    if (info == nullptr || (n != 0 && addr == nullptr)) {
        return MMS_ERR_ARGUMENT;
    }
    // The receiving side treats nodePool as one block that begins with the top collection, so a
    // root whose nodes are not in a pool of its own cannot be described this way.
    if ((m_flags & POOLED_NODES) == 0 || (m_flags & BORROWED_NODES) != 0) {
        return MMS_ERR_ARGUMENT;
    }
    // The description of the whole root comes first; the collection then gets it together with the
    // address and can adjust it for the addressed node.
    setSharedInfoDef(info);
    const T_FAST_ADDRESS address{addr, ch, n};
    return m_top->shareRoot(info, &address, 0);
}

u32 Root::shareRoot(sharedRootInfo* info, const char* text, u32 len, const u32* ch, u32 n)
{
    return viaText(ready(), text, len, n,
                   [&](const AddressHolder& holder) { return shareRootFast(info, holder.index, ch, holder.depth); });
}

// Two roots count as built from the same definition when their tag areas are identical byte for
// byte.
u32 Root::copyInfoCheck(const sharedRootInfo& info) const
{
    const u8* ours = m_tagInfo.getTagInfoPointer();
    // The lengths are compared before memcmp runs, so neither area is read past its end.
    if (ours == nullptr || info.tagArea == nullptr || info.tagAreaLength != m_tagInfo.getTagInfoSize() ||
        std::memcmp(info.tagArea, ours, info.tagAreaLength) != 0) {
        return MMS_ERR_ARGUMENT;
    }
    return 0;
}

u32 Root::memoryPoolCopy(const sharedRootInfo& info, u8 mode)
{
    // Equal tags mean equal layouts, but the description's own sizes still bound every read.
    if (info.values == nullptr || info.valuesLength < m_valueSize) {
        return MMS_ERR_ARGUMENT;
    }
    // Checked before the first write, so a description lacking origin bytes is turned down while
    // the values are still untouched.
    if ((mode & COPY_ORIGIN_BYTES) != 0 && (info.contextBytes == nullptr || info.contextLength < m_originSize)) {
        return MMS_ERR_ARGUMENT;
    }
    u32 result = 0;
    // The mode bits are independent. With COPY_MARK_CHANGES the values go through importCopyPrm,
    // whose status also becomes the result; without it they are copied as raw bytes, no change is
    // marked and the result is 0.
    if ((mode & COPY_MARK_CHANGES) != 0) {
        result = importCopyPrm(info.values);
        if (klib_failed(result)) {
            return result;
        }
    } else {
        // memmove, because source and destination can be the same memory: a root joined to
        // another's values holds the very pointer the description carries.
        std::memmove(m_valueArea, info.values, m_valueSize);
    }
    if ((mode & COPY_ORIGIN_BYTES) != 0) {
        std::memmove(m_originArea, info.contextBytes, m_originSize);
    }
    return result;
}

u32 Root::copyDstPrm(const sharedRootInfo& info, u8 mode)
{
    if (!ready()) {
        return MMS_ERR_STATE;
    }
    // The tags must match before any bytes are copied, since memoryPoolCopy checks sizes but
    // cannot tell whether the layouts agree.
    const u32 status = copyInfoCheck(info);
    if (klib_failed(status)) {
        return status;
    }
    return memoryPoolCopy(info, mode);
}

// The sizes of a description must be those its tree lays out; a tree with other sizes would
// read and write past the areas made for it.
u32 Root::checkSharedSizes(const sharedRootInfo& info) const
{
    if (m_top == nullptr) {
        return MMS_ERR_MISSING;
    }
    // The size is in bits. Each bit has one origin byte, so contextLength must equal it directly,
    // while dirtySize must equal the memory size computed from it. For 100 dirty bits,
    // contextLength has to be 100 and dirtySize mmsLinkDirtyMemorySize(100).
    const u32 dirtyBits = m_top->dirtyInfo().size;
    if (info.valuesLength == 0 || info.dirtySize == 0 || info.importFlagSize == 0 || info.contextLength == 0 ||
        info.valuesLength != m_top->dataInfo().size || info.contextLength != dirtyBits ||
        info.dirtySize != mmsLinkDirtyMemorySize(dirtyBits) ||
        info.importFlagSize != mmsLinkDirtyMemorySize(m_top->importInfo().size) ||
        info.tagAreaLength != m_top->tagInfo().size) {
        return MMS_ERR_ARGUMENT;
    }
    return 0;
}

u32 Root::createMainMemoryPool(const sharedRootInfo& info)
{
    // The import size is taken from the tree, because the description holds importFlagSize, which
    // is already converted to a memory size. m_top must therefore be in place before this call.
    return createMainMemory(info.valuesLength, info.contextLength, m_top->importInfo().size);
}

u32 Root::createPluginList(u32 count)
{
    if (count == 0) {
        return MMS_ERR_ARGUMENT;
    }
    // Computed in 64 bits so that a large count cannot wrap. If a slot took 16 bytes, a count of
    // 0x10000000 would come out as 0 in 32 bits and pass for a tiny list.
    const u64 bytes = static_cast<u64>(count) * sizeof(ProcessOption);
    if (bytes > 0xFFFFFFFFu) {
        return MMS_ERR_ARGUMENT;
    }
    m_pluginSlots = static_cast<ProcessOption*>(mmsMalloc(static_cast<u32>(bytes)));
    if (m_pluginSlots == nullptr) {
        return MMS_ERR_MEMORY;
    }
    // A slot with a null plugin pointer is an empty one, which is how jointRoot counts them, so a
    // new list has to start zeroed.
    std::memset(m_pluginSlots, 0, static_cast<size_t>(bytes));
    m_pluginSlotCount = count;
    m_pluginCount = 0;
    return 0;
}

// Depth, node counts, project name and version of the tree now in place.
u32 Root::takeOverTreeFacts(const sharedRootInfo& info)
{
    // Needs m_top in place and must run before createPluginList, which is sized by the collection
    // count set here.
    m_depth = m_top->getDepth();
    (void)m_top->getCollNodeNum(&m_collectionCount, &m_parameterCount, 0, 0, 0); // fails only for null counters
    // Serves both texts in turn: 24 bytes leave up to 23 characters for the project name.
    char text[24];
    copyBoundedText(text, sizeof(text), info.projectName, sizeof(info.projectName));
    m_tagInfo.setProjectName(text);
    // The version is limited to 11 characters and a terminator. Clearing these 12 bytes also ends
    // the text ahead of what remains of the name.
    copyBoundedText(text, 12, info.projectVersion, sizeof(info.projectVersion));
    m_tagInfo.setProjectVersion(text);
    return 0;
}

// Copies nodes, tags and strings out of the description into this root's wrappers and creates
// fresh value memory, so nothing stays shared afterwards. Each step builds on the ones before it,
// and m_state becomes STATE_LINKED only after the last has succeeded.
u32 Root::restoreRoot(const sharedRootInfo& info)
{
    // Works on a fresh root only; a second tree would replace the pointers to the first.
    if (m_top != nullptr || m_state != STATE_NONE) {
        return MMS_ERR_STATE;
    }
    // The pool must hold at least one Collection, because its first bytes are used as the top
    // node.
    if (info.valuesLength == 0 || info.dirtySize == 0 || info.importFlagSize == 0 || info.contextLength == 0 ||
        info.nodePool == nullptr || info.nodePoolLength < sizeof(Collection) || info.tagArea == nullptr ||
        info.tagAreaLength == 0) {
        return MMS_ERR_ARGUMENT;
    }
    u32 status = m_subscribers.createMemoryArea(m_listWrapper);
    if (klib_failed(status)) {
        return status;
    }
    status = m_nodeFactory.restore(m_nodeWrapper, info.nodePool, info.nodePoolLength);
    if (klib_failed(status)) {
        return status;
    }
    m_flags |= POOLED_NODES;
    m_top = static_cast<Collection*>(m_nodeFactory.getNodeListPointer());
    // The copied nodes still hold child lists that refer to the old pool. The old top node is
    // passed in as the reference for moving them, and until this is done the tree must not be
    // walked.
    status = m_top->relocateChildLists(m_nodeWrapper, *static_cast<const Collection*>(info.nodePool));
    if (klib_failed(status)) {
        return status;
    }
    // This check reads its sizes from the tree, so it has to wait for the relocation, and it must
    // come before createMainMemoryPool allocates by those sizes.
    status = checkSharedSizes(info);
    if (klib_failed(status)) {
        return status;
    }
    status = m_tagInfo.restore(m_nodeWrapper, static_cast<const u8*>(info.tagArea), info.tagAreaLength);
    if (klib_failed(status)) {
        return status;
    }
    status = m_strings.restore(m_nodeWrapper, static_cast<const char*>(info.stringPool), info.stringPoolLength);
    if (klib_failed(status)) {
        return status;
    }
    status = createMainMemoryPool(info);
    if (klib_failed(status)) {
        return status;
    }
    takeOverTreeFacts(info);
    // One slot for each collection, all empty: plugins of the described root are not carried over
    // to a copy.
    status = createPluginList(m_collectionCount);
    if (klib_failed(status)) {
        return status;
    }
    m_state = STATE_LINKED;
    return 0;
}

// Values and, in mode 0x01, the subscriber list and origin bytes of the other root; own areas
// for the rest.
u32 Root::jointPrmMemory(const sharedRootInfo& info, u8 mode)
{
    // Full sharing needs all three areas of the other root, so they are tested together before
    // anything is changed.
    if (mode == JOINT_ALL) {
        if (info.values == nullptr || info.listOrigin == nullptr || info.contextBytes == nullptr) {
            return MMS_ERR_ARGUMENT;
        }
        // The sizes first: once the other list is adopted nothing may fail, or letting go
        // would have to undo the adoption.
        u32 status = m_subscribers.setDirtySize(info.dirtySize);
        if (!klib_failed(status)) {
            status = m_subscribers.setImportFlagSize(info.importFlagSize);
        }
        if (!klib_failed(status)) {
            status = m_subscribers.joint(static_cast<const s64*>(info.listOrigin));
        }
        if (klib_failed(status)) {
            return status;
        }
        // These flags record that values, lists and origin bytes belong to the other root.
        // letGoOfJoint reads them to decide what it may free.
        m_flags |= BORROWED_VALUES | BORROWED_LISTS;
        m_valueArea = static_cast<u8*>(info.values);
        m_valueSize = info.valuesLength;
        m_originArea = static_cast<u8*>(info.contextBytes);
        m_originSize = info.contextLength;
        return 0;
    }
    // In the other modes the root keeps its own subscriber list. Its values are still the other
    // root's under JOINT_VALUES_ONLY and its own in the remaining modes.
    u32 status = m_subscribers.createMemoryArea(m_listWrapper);
    if (klib_failed(status)) {
        return status;
    }
    if (mode == JOINT_VALUES_ONLY) {
        return jointPrmMemoryOnly(info);
    }
    return createMainMemoryPool(info);
}

// Works on the other root's values with a subscriber list and origin bytes of its own.
u32 Root::jointPrmMemoryOnly(const sharedRootInfo& info)
{
    if (info.values == nullptr || m_listWrapper == nullptr) {
        return MMS_ERR_ARGUMENT;
    }
    // Set before the pointer is adopted. Should a later step fail, letGoOfJoint finds the flag and
    // leaves the values alone; without it, the other root's memory would be freed.
    m_flags |= BORROWED_VALUES;
    m_valueArea = static_cast<u8*>(info.values);
    m_valueSize = info.valuesLength;
    u32 status = m_subscribers.setDirtySize(info.dirtySize);
    if (klib_failed(status)) {
        return status;
    }
    status = m_subscribers.setImportFlagSize(info.importFlagSize);
    if (klib_failed(status)) {
        return status;
    }
    // Allocated through the list wrapper because letGoOfJoint returns the origin bytes through
    // that same wrapper.
    m_originArea = static_cast<u8*>(m_listWrapper->malloc(info.contextLength));
    if (m_originArea == nullptr) {
        return MMS_ERR_MEMORY;
    }
    std::memset(m_originArea, 0, info.contextLength);
    m_originSize = info.contextLength;
    return 0;
}

// Frees what this root made for itself and forgets what it adopted; the root is left without
// a tree.
void Root::letGoOfJoint()
{
    // Each area is freed only if it was made here, then its pointer and size are cleared in either
    // case.
    if (m_valueArea != nullptr && (m_flags & BORROWED_VALUES) == 0 && m_valueWrapper != nullptr) {
        m_valueWrapper->free(m_valueArea);
    }
    m_valueArea = nullptr;
    m_valueSize = 0;
    // This one flag covers the origin bytes too, since JOINT_ALL adopts them together with the
    // subscriber list.
    if ((m_flags & BORROWED_LISTS) == 0 && m_listWrapper != nullptr) {
        if (m_originArea != nullptr) {
            m_listWrapper->free(m_originArea);
        }
        (void)m_subscribers.clear(m_listWrapper); // fails only without a wrapper
    }
    m_originArea = nullptr;
    m_originSize = 0;
    // Slots made by createPluginList came from mmsMalloc and go back through mmsFree; adopted ones
    // are just forgotten.
    if ((m_flags & BORROWED_PLUGINS) == 0) {
        mmsFree(m_pluginSlots);
    }
    m_pluginSlots = nullptr;
    m_pluginSlotCount = 0;
    m_pluginCount = 0;
    m_nodeFactory.releaseMemoryArea(nullptr);
    // A joint root adopts these pools, never owns them: without a wrapper they are only forgotten.
    (void)m_tagInfo.releaseMemoryPool(nullptr);
    (void)m_strings.releaseMemoryPool(nullptr);
    m_top = nullptr;
    // The node flags stay as the constructor set them; the borrowing flags fall, since nothing is
    // borrowed any more.
    m_flags &= static_cast<u8>(~(BORROWED_VALUES | BORROWED_LISTS | BORROWED_PLUGINS));
}

// Every step runs only if the ones before it succeeded, so all failures meet at a single cleanup
// near the end. The early returns above the first step need none, as nothing has been adopted by
// then.
u32 Root::jointRoot(const sharedRootInfo& info, u8 mode)
{
    if (m_top != nullptr || m_state != STATE_NONE) {
        return MMS_ERR_STATE;
    }
    if (info.nodePool == nullptr || info.nodePoolLength < sizeof(Collection) || info.tagArea == nullptr ||
        info.tagAreaLength == 0) {
        return MMS_ERR_ARGUMENT;
    }
    u32 status = m_nodeFactory.joint(info.nodePool, info.nodePoolLength);
    if (!klib_failed(status)) {
        // The top node is the other root's own object, not a copy, so the tree must outlive this
        // root's use of it.
        m_top = static_cast<Collection*>(info.nodePool);
        status = checkSharedSizes(info);
    }
    if (!klib_failed(status)) {
        status = m_tagInfo.joint(static_cast<u8*>(info.tagArea), info.tagAreaLength);
    }
    if (!klib_failed(status)) {
        status = m_strings.joint(static_cast<const char*>(info.stringPool), info.stringPoolLength);
    }
    if (!klib_failed(status)) {
        takeOverTreeFacts(info);
        // Sharing the plugin slots takes a mode that allows it and a description that has some;
        // otherwise the root starts with an empty list of its own.
        if (mode == JOINT_NEW_PLUGINS || mode == JOINT_VALUES_ONLY || info.pluginSlots == nullptr) {
            status = createPluginList(m_collectionCount);
        } else {
            m_flags |= BORROWED_PLUGINS;
            m_pluginSlots = static_cast<ProcessOption*>(info.pluginSlots);
            // The description gives no slot count. A list holds one slot per collection, so the
            // count comes from the tree.
            m_pluginSlotCount = m_collectionCount;
            m_pluginCount = 0;
            for (u32 i = 0; i < m_pluginSlotCount; ++i) {
                // Empty slots are skipped: with plugins in slots 0 and 2 of 4, the count is 2. It
                // is taken once, on joining, and setPrmArrayFast uses it to decide whether to keep
                // previous values.
                m_pluginCount += m_pluginSlots[i].plugin != nullptr ? 1 : 0;
            }
        }
    }
    // Last, so that an adopted subscriber list never has to be given back.
    if (!klib_failed(status)) {
        status = jointPrmMemory(info, mode);
    }
    // m_state is still STATE_NONE here and letGoOfJoint clears m_top, so the root ends as it
    // began, without a tree.
    if (klib_failed(status)) {
        letGoOfJoint();
        return status;
    }
    m_state = STATE_LINKED;
    return 0;
}

} // namespace MMS
