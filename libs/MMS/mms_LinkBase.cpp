// The link core: construction, roots, link subscribers and their flag memory, the link handle,
// the guards of the link operations and the link trigger.
#include "MMS/mms_LinkBase.h"

#include <atomic>
#include <cstring>

#include "MMS/mms_CommonFunction.h"
#include "MMS/mms_Wrappers.h"

namespace MMS {

namespace {

// Flag bits that one subscriber slot owns in a collection's flag block. Slot s owns bits 4*s to
// 4*s+3, so slot 2 owns bits 8 to 11; the first bit of the group is the slot's summary bit.
const u32 kCollectionBitsPerSlot = 4;
// The same layout for a member's flag block: slot s owns bits 2*s and 2*s+1, the lower one being
// the summary bit.
const u32 kItemBitsPerSlot = 2;

// Link handles: one pseudo-random sequence of 15-bit numbers for the whole process.
std::atomic<u32> g_handleSeed{0x2545F491u};

// Advances the shared seed without a lock. The seed is common to all instances in the process, so
// a lock held around one instance would not protect it; the compare-exchange does.
u32 nextHandle()
{
    u32 seed = g_handleSeed.load();
    u32 next = 0;
    do {
        // Unsigned arithmetic wraps modulo 2^32, which this sequence relies on. A failed exchange
        // reloads seed, so next is computed again from the value another thread stored.
        next = seed * 1103515245u + 12345u;
    } while (!g_handleSeed.compare_exchange_weak(seed, next));
    // Bits 16 to 30 become the handle. If they are all zero, as for next = 0x80000000, the result
    // is 1, because m_linkHandle uses 0 for "no handle open".
    const u32 handle = (next >> 16) & 0x7FFF;
    return handle == 0 ? 1 : handle;
}

// Replaces a flag block by a zeroed one of newSize holding the old bytes.
u8* grownFlags(const u8* old, u32 oldSize, u32 newSize)
{
    // Returns null when memory runs out. The old block is never freed here, so the caller still
    // owns it in either case.
    u8* block = static_cast<u8*>(mmsMalloc(newSize));
    if (block != nullptr) {
        // Zeroing comes first so that the bits of slots added by the growth start out unmarked.
        std::memset(block, 0, newSize);
        if (old != nullptr && oldSize > 0) {
            std::memcpy(block, old, oldSize < newSize ? oldSize : newSize);
        }
    }
    return block;
}

} // namespace

// Failed allocations leave null pointers instead of throwing; the methods test m_rootLinkList and
// m_wrapper before use and report an error or skip the work. The triggers, memories and tree are
// passed in and are not deleted by this class.
LinkBase::LinkBase(IEventFlagTrigger* trigger, IEventFlagTrigger* linkTrigger, ISharedMemory* nodes,
                   ISharedMemory* values, ISharedMemory* lists, SearchTree* tree)
    : Base(trigger, nodes, values, lists), m_linkTrigger(linkTrigger), m_searchTree(tree), m_rootLinkList(nullptr),
      m_linkHandle(0), m_wrapper(nullptr), m_subscribeSlots(nullptr), m_slotCount(0), m_collectionFlagSize(0),
      m_itemFlagSize(0)
{
    u32 status = MMS_OK;
    m_rootLinkList = new (std::nothrow) RootLinkList(&status);
    m_wrapper = new (std::nothrow) SharedMemWrapper(lists);
    if (m_wrapper != nullptr && m_linkTaskList.createMemoryArea(m_wrapper) == MMS_OK) {
        // A constructor has no status to give; without the area no link subscriber sees a change.
        (void)m_linkTaskList.setDirtySize(1);
    }
    // A constructor has no status to give; without this subscriber no link sees a change.
    (void)Base::subscribe(0, LINK_SUBSCRIBER, 1, false);
}

// The order matters: links go while the root registry still exists, and the task list is cleared
// while its wrapper still does, since clear works through the wrapper.
LinkBase::~LinkBase()
{
    (void)clearAllLink(); // going away: a root that cannot be named has its links freed with the lists
    if (m_wrapper != nullptr) {
        (void)m_linkTaskList.clear(m_wrapper); // fails only without a wrapper
    }
    mmsFree(m_subscribeSlots);
    delete m_rootLinkList;
    delete m_wrapper;
}

// The result points either at the caller's own string or into name, so it lives no longer than
// those. A given root is returned as it is, with no check that it exists; just a null root is
// looked up, as root index 0.
const char* LinkBase::resolveRoot(const char* root, char* name)
{
    if (root != nullptr) {
        return root;
    }
    std::memset(name, 0, MMS_NAME_SIZE);
    return Base::getRootIdentifier(name, 0) == MMS_OK ? name : nullptr;
}

// ---- roots -------------------------------------------------------------------------------

u32 LinkBase::createRoot(const char* root, const char* topName, u32 collections, u32 parameters, u32 stringSize)
{
    // Tested before the core is called, so that no root is made when there is no registry to hold
    // its links.
    if (m_rootLinkList == nullptr) {
        return MMS_ERR_MEMORY;
    }
    const u32 status = Base::createRoot(root, topName, collections, parameters, stringSize);
    // The core's failure is passed on and nothing is registered; otherwise the status of the
    // registry append is the result.
    return klib_failed(status) ? status : m_rootLinkList->append(root);
}

u32 LinkBase::addRoot(const char* root, const sharedRootInfo& info)
{
    if (m_rootLinkList == nullptr) {
        return MMS_ERR_MEMORY;
    }
    const u32 status = Base::addRoot(root, info);
    return klib_failed(status) ? status : m_rootLinkList->append(root);
}

u32 LinkBase::jointRoot(const char* root, const sharedRootInfo& info, u8 mode)
{
    if (m_rootLinkList == nullptr) {
        return MMS_ERR_MEMORY;
    }
    const u32 status = Base::jointRoot(root, info, mode);
    return klib_failed(status) ? status : m_rootLinkList->append(root);
}

u32 LinkBase::destroyRoot(const char* root)
{
    char name[MMS_NAME_SIZE + 1] = {};
    // The name is settled before the core destroys the root. For a null root, index 0 could name a
    // different root afterwards, and the cleanup below would then hit the wrong links.
    const char* resolved = resolveRoot(root, name);
    char kept[MMS_NAME_SIZE + 1] = {};
    if (resolved != nullptr) {
        (void)mmsStrncpy(kept, resolved, MMS_NAME_SIZE); // a registered root name always fits
    }
    const u32 status = Base::destroyRoot(root);
    // A root the core kept (outside a build, or unknown) keeps its links and registry record.
    if (resolved != nullptr && !klib_failed(status)) {
        // Links are cleared while the registry record for the name is still there; the record is
        // dropped next.
        clearRootLink(kept);
        if (m_rootLinkList != nullptr) {
            m_rootLinkList->destroy(kept);
        }
        // A root made again under this name may have another shape: its tree entry goes too.
        if (m_searchTree != nullptr) {
            (void)m_searchTree->deleteRoot(kept); // a root the tree never held has nothing to delete
        }
    }
    return status;
}

// ---- guards --------------------------------------------------------------------------------

bool LinkBase::isBaseStatus()
{
    return isReady();
}

bool LinkBase::isLinkOpen()
{
    return m_linkHandle != 0;
}

// Guard for operations that change the structure of links: the caller must hold the open handle.
// With none open, even handle 0 is refused, with MMS_ERR_NO_LINK_HANDLE, because openness is
// tested before the comparison with m_linkHandle.
u32 LinkBase::isBuildLink(u32 handle)
{
    if (!isBaseStatus()) {
        return MMS_ERR_STATE;
    }
    if (!isLinkOpen()) {
        return MMS_ERR_NO_LINK_HANDLE;
    }
    return handle == m_linkHandle ? MMS_OK : MMS_ERR_ARGUMENT;
}

// Looser guard for changing a link's switch or type: while no handle is open the argument is
// ignored and the edit is allowed. Once handle 7 is open, a caller passing 0 or 8 gets
// MMS_ERR_ARGUMENT.
u32 LinkBase::isEditLink(u32 handle)
{
    if (!isBaseStatus()) {
        return MMS_ERR_STATE;
    }
    return isLinkOpen() && handle != m_linkHandle ? MMS_ERR_ARGUMENT : MMS_OK;
}

// ---- link subscribers and flag memory -------------------------------------------------------

s64 LinkBase::findSlot(u32 subscribeId) const
{
    // Id 0 marks a free slot in m_subscribeSlots; without this test a lookup of 0 would find a
    // free slot and treat it as a subscriber's.
    if (subscribeId == 0) {
        return -1;
    }
    for (u32 i = 0; i < m_slotCount; ++i) {
        if (m_subscribeSlots[i] == subscribeId) {
            return i;
        }
    }
    return -1;
}

// Decides who sees a change. Free slots are skipped, and the writer's own slot is skipped unless
// markWriter is set. With slots {5, 0, 9}, writer 5 and markWriter 0, just slot 2 is marked. The
// slot must be below m_slotCount.
bool LinkBase::isMarkedSlot(u32 slot, u8 markWriter, u32 subscribeId) const
{
    const u32 id = m_subscribeSlots[slot];
    return id != 0 && (markWriter != 0 || id != subscribeId);
}

u32 LinkBase::getCollectionDirtyBitSize()
{
    // Bits needed for the slots in the array now, free ones included: 3 slots need 12. The
    // allocated blocks may be larger.
    return kCollectionBitsPerSlot * m_slotCount;
}

u32 LinkBase::getItemDirtyBitSize()
{
    return kItemBitsPerSlot * m_slotCount;
}

u32 LinkBase::localSizeCheck(u32 size, u32 bits)
{
    // Compares an allocated block size with the size needed for that many bits. The marking
    // methods use it so as not to write past a flag block.
    return size < mmsLinkDirtyMemorySize(bits) ? MMS_ERR_MISSING : MMS_OK;
}

// Marks one kind of change in a collection for the subscribers chosen by isMarkedSlot.
u32 LinkBase::setLinkCollectionDirty(u8* flags, u32 flag, u8 markWriter, u32 subscribeId)
{
    // A larger number would land in the bits of the next slot and mark the wrong subscriber.
    if (flag >= kCollectionBitsPerSlot) {
        return MMS_ERR_ARGUMENT;
    }
    // No block, or one too small for the current slots, means nothing is marked; this still counts
    // as success.
    if (flags == nullptr || localSizeCheck(m_collectionFlagSize, getCollectionDirtyBitSize()) != MMS_OK) {
        return MMS_OK;
    }
    for (u32 s = 0; s < m_slotCount; ++s) {
        if (isMarkedSlot(s, markWriter, subscribeId)) {
            CommonFunction::dirtyFlagController(flags, kCollectionBitsPerSlot * s + flag, 1);
            // The slot's bit 0 is raised with any other flag, so it alone tells whether something
            // changed. Flag 2 for slot 1 sets bit 6 and bit 4.
            if (flag != 0) {
                CommonFunction::dirtyFlagController(flags, kCollectionBitsPerSlot * s, 1);
            }
        }
    }
    return MMS_OK;
}

// Member counterpart of setLinkCollectionDirty, with two bits per slot: flag 1 for slot 3 sets bit
// 7 and the summary bit 6. It does not touch the flags of the collection that holds the member.
u32 LinkBase::setLinkItemDirty(u8* flags, u32 flag, u8 markWriter, u32 subscribeId)
{
    if (flag >= kItemBitsPerSlot) {
        return MMS_ERR_ARGUMENT;
    }
    if (flags == nullptr || localSizeCheck(m_itemFlagSize, getItemDirtyBitSize()) != MMS_OK) {
        return MMS_OK;
    }
    for (u32 s = 0; s < m_slotCount; ++s) {
        if (isMarkedSlot(s, markWriter, subscribeId)) {
            CommonFunction::dirtyFlagController(flags, kItemBitsPerSlot * s + flag, 1);
            if (flag != 0) {
                CommonFunction::dirtyFlagController(flags, kItemBitsPerSlot * s, 1);
            }
        }
    }
    return MMS_OK;
}

u32 LinkBase::initLinkCollectionDirty(u8* flags, u8 markWriter, u32 subscribeId)
{
    if (flags == nullptr || localSizeCheck(m_collectionFlagSize, getCollectionDirtyBitSize()) != MMS_OK) {
        return MMS_OK;
    }
    for (u32 s = 0; s < m_slotCount; ++s) {
        if (isMarkedSlot(s, markWriter, subscribeId)) {
            // Raises the slot's whole group of four bits, so the collection shows as changed in
            // every respect to the chosen subscribers.
            CommonFunction::dirtyFlagRengeController(flags, kCollectionBitsPerSlot * s, kCollectionBitsPerSlot, 1);
        }
    }
    return MMS_OK;
}

// Writes one slot's bits in every collection and member of all roots. With set 0 it removes marks
// left by the slot's former subscriber; with set 1 it makes every existing link look changed to
// the new one.
u32 LinkBase::initSubscribeDirtyMemory(u32 slot, u8 set)
{
    if (m_rootLinkList == nullptr || slot >= m_slotCount) {
        return MMS_ERR_MISSING;
    }
    const u32 roots = m_rootLinkList->getLinkNum();
    for (u32 r = 0; r < roots; ++r) {
        const T_LINK_LIST* head = m_rootLinkList->getLinkIndex(r);
        // The head carries no collection for this walk; the records start at head->next.
        for (const T_LINK_LIST* record = head != nullptr ? head->next : nullptr; record != nullptr;
             record = record->next) {
            T_LINK_COLLECTION* collection = record->collection;
            if (collection == nullptr) {
                continue;
            }
            CommonFunction::dirtyFlagRengeController(collection->flags, kCollectionBitsPerSlot * slot,
                                                     kCollectionBitsPerSlot, set);
            for (T_LINK_ITEM* member = collection->first; member != nullptr; member = member->next) {
                CommonFunction::dirtyFlagRengeController(member->flags, kItemBitsPerSlot * slot, kItemBitsPerSlot, set);
            }
        }
    }
    return MMS_OK;
}

// Must run before m_slotCount grows, so that the blocks already cover the new slot when the
// marking methods start to count it.
u32 LinkBase::extendDirtyMemory(u32 slots)
{
    const u32 collectionSize = mmsLinkDirtyMemorySize(kCollectionBitsPerSlot * slots);
    const u32 itemSize = mmsLinkDirtyMemorySize(kItemBitsPerSlot * slots);
    if (collectionSize <= m_collectionFlagSize && itemSize <= m_itemFlagSize) {
        return MMS_OK;
    }
    // Each size is the larger of the old and the new, so if just one kind of block has to grow,
    // the other keeps its size.
    return reallocDirtyMemory(collectionSize > m_collectionFlagSize ? collectionSize : m_collectionFlagSize,
                              itemSize > m_itemFlagSize ? itemSize : m_itemFlagSize);
}

// Every flag block is replaced, or none: new blocks are made first and swapped in only when all
// of them could be had.
u32 LinkBase::reallocDirtyMemory(u32 collectionSize, u32 itemSize)
{
    // Three passes follow: count, allocate, swap. They must visit collections and members in the
    // same order, because an entry of fresh is matched to its owner by position alone. With no
    // links, just the two sizes change.
    u32 blocks = 0;
    const u32 roots = m_rootLinkList != nullptr ? m_rootLinkList->getLinkNum() : 0;
    for (u32 r = 0; r < roots; ++r) {
        const T_LINK_LIST* head = m_rootLinkList->getLinkIndex(r);
        for (const T_LINK_LIST* record = head->next; record != nullptr; record = record->next) {
            if (record->collection != nullptr) {
                ++blocks;
                for (const T_LINK_ITEM* m = record->collection->first; m != nullptr; m = m->next) {
                    ++blocks;
                }
            }
        }
    }
    u8** fresh = nullptr;
    if (blocks > 0) {
        fresh = static_cast<u8**>(mmsMalloc(blocks * static_cast<u32>(sizeof(u8*))));
        if (fresh == nullptr) {
            return MMS_ERR_MEMORY;
        }
    }
    u32 made = 0;
    bool complete = true;
    for (u32 r = 0; r < roots && complete; ++r) {
        const T_LINK_LIST* head = m_rootLinkList->getLinkIndex(r);
        for (const T_LINK_LIST* record = head->next; record != nullptr && complete; record = record->next) {
            const T_LINK_COLLECTION* collection = record->collection;
            if (collection == nullptr) {
                continue;
            }
            fresh[made] = grownFlags(collection->flags, m_collectionFlagSize, collectionSize);
            // The counter advances even when the allocation failed, so every entry of fresh below
            // made has been written when the cleanup reads it.
            complete = fresh[made++] != nullptr;
            for (const T_LINK_ITEM* m = collection->first; m != nullptr && complete; m = m->next) {
                fresh[made] = grownFlags(m->flags, m_itemFlagSize, itemSize);
                complete = fresh[made++] != nullptr;
            }
        }
    }
    // Up to here no link has been touched: the old blocks and recorded sizes remain valid after
    // MMS_ERR_MEMORY.
    if (!complete) {
        for (u32 i = 0; i < made; ++i) {
            mmsFree(fresh[i]);
        }
        mmsFree(fresh);
        return MMS_ERR_MEMORY;
    }
    // Nothing from here on can fail, so the swap cannot stop halfway with blocks of mixed sizes.
    u32 next = 0;
    for (u32 r = 0; r < roots; ++r) {
        const T_LINK_LIST* head = m_rootLinkList->getLinkIndex(r);
        for (const T_LINK_LIST* record = head->next; record != nullptr; record = record->next) {
            T_LINK_COLLECTION* collection = record->collection;
            if (collection == nullptr) {
                continue;
            }
            // The old marks were already copied into the new block by grownFlags.
            mmsFree(collection->flags);
            collection->flags = fresh[next++];
            for (T_LINK_ITEM* m = collection->first; m != nullptr; m = m->next) {
                mmsFree(m->flags);
                m->flags = fresh[next++];
            }
        }
    }
    mmsFree(fresh);
    // Recorded last, since the allocation pass needs the old sizes to know how many bytes to copy.
    m_collectionFlagSize = collectionSize;
    m_itemFlagSize = itemSize;
    return MMS_OK;
}

// Registers the id in the task list, then gives it a slot in the flag blocks. If the slot cannot
// be had, the registration is taken back, so a failure leaves no id without a slot.
u32 LinkBase::_linkSubscribe(u32 subscribeId, u32 /*unused*/, bool raise)
{
    if (subscribeId == 0) {
        return MMS_ERR_ARGUMENT;
    }
    if (m_wrapper == nullptr) {
        return MMS_ERR_MISSING;
    }
    const u32 appended = m_linkTaskList.append(m_wrapper, 0, subscribeId, 1);
    if (klib_failed(appended)) {
        return appended;
    }
    // An id that already has a slot keeps it together with its pending marks; raise has no effect
    // on such a repeated subscription.
    if (findSlot(subscribeId) >= 0) {
        return appended;
    }
    s64 slot = -1;
    for (u32 i = 0; i < m_slotCount; ++i) {
        if (m_subscribeSlots[i] == 0) {
            slot = i; // the last free one is taken
        }
    }
    u32 status = MMS_OK;
    if (slot >= 0) {
        // A reused slot may still hold its former owner's marks, which the new subscriber must not
        // see.
        status = initSubscribeDirtyMemory(static_cast<u32>(slot), 0);
    } else {
        // The larger array is filled on the side. The live one stays in use until the flag blocks
        // have grown too, so a failure in either step leaves the slots as they were.
        u32* slots = static_cast<u32*>(mmsMalloc((m_slotCount + 1) * static_cast<u32>(sizeof(u32))));
        if (slots == nullptr) {
            status = MMS_ERR_MEMORY;
        } else {
            for (u32 i = 0; i < m_slotCount; ++i) {
                slots[i] = m_subscribeSlots[i];
            }
            slots[m_slotCount] = 0;
            status = extendDirtyMemory(m_slotCount + 1);
            if (klib_failed(status)) {
                mmsFree(slots);
            } else {
                mmsFree(m_subscribeSlots);
                m_subscribeSlots = slots;
                // The new slot takes the old count as its index: with 3 slots it becomes slot 3,
                // and the count 4.
                slot = m_slotCount++;
            }
        }
    }
    if (klib_failed(status)) {
        m_linkTaskList.erase(m_wrapper, subscribeId);
        return status;
    }
    // The id is entered once its bits are in order; from now on isMarkedSlot includes this slot.
    m_subscribeSlots[slot] = subscribeId;
    if (raise) {
        // The slot was just given; without a link list there are no links to mark.
        (void)initSubscribeDirtyMemory(static_cast<u32>(slot), 1);
        if (m_linkTrigger != nullptr) {
            // A one-record list naming the new subscriber; the record sits behind a lead word
            // because a cursor of 0 ends a list.
            struct {
                u64 lead;
                T_TASK_ITEM item;
            } record{0, T_TASK_ITEM{0, subscribeId, 0}};
            // The cursor is the byte offset of item in record, which is 8, the size of lead. The
            // record is on the stack, so the list is valid just for the duration of the wakeup
            // call.
            T_TASK_LIST list{reinterpret_cast<u8*>(&record), sizeof(record.lead)};
            (void)m_linkTrigger->wakeup(1, 0, &list); // the subscription stands without its first notice
        }
    }
    return MMS_OK;
}

u32 LinkBase::_linkUnsubscribe(u32 subscribeId)
{
    if (subscribeId == 0) {
        return MMS_ERR_ARGUMENT;
    }
    if (m_wrapper == nullptr) {
        return MMS_ERR_MISSING;
    }
    const u32 status = m_linkTaskList.erase(m_wrapper, subscribeId);
    // The slot is released when no reference to the id remains; until then the subscriber keeps
    // its slot and marks.
    if (!klib_failed(status) && m_linkTaskList.getReferenceCount(subscribeId) == 0) {
        const s64 slot = findSlot(subscribeId);
        if (slot >= 0) {
            // The slot is emptied, not removed: closing the gap would shift the bit positions of
            // later slots in every flag block. Marks left behind are cleared when _linkSubscribe
            // reuses the slot.
            m_subscribeSlots[slot] = 0;
        }
    }
    return status;
}

u32 LinkBase::_linkHndlOpen(u32* handle)
{
    if (handle == nullptr) {
        return MMS_ERR_ARGUMENT;
    }
    *handle = 0;
    // One holder at a time: a second open fails with MMS_ERR_STATE and leaves 0 in the caller's
    // handle until the first is closed.
    if (isLinkOpen()) {
        return MMS_ERR_STATE;
    }
    m_linkHandle = nextHandle();
    *handle = m_linkHandle;
    return MMS_OK;
}

// Closes whatever handle is open without looking at the argument; linkHndlClose has matched it
// beforehand through isBuildLink.
u32 LinkBase::_linkHndlClose(u32 /*handle*/)
{
    m_linkHandle = 0;
    return MMS_OK;
}

u32 LinkBase::sendEventTriggerLocal(u8 markWriter, u32 subscribeId)
{
    if (m_linkTrigger == nullptr) {
        return MMS_OK;
    }
    // A view of the task list where it lies, not a copy: its base address and the cursor of its
    // first record.
    T_TASK_LIST list{reinterpret_cast<u8*>(m_linkTaskList.getListOrigin()), m_linkTaskList.getFrontTaskItem()};
    return m_linkTrigger->wakeup(markWriter, subscribeId, &list);
}

// ---- guarded public operations ---------------------------------------------------------------

u32 LinkBase::linkSubscribe(u32 subscribeId, u32 unused, bool raise)
{
    // The public operations apply a guard and hand over to the underscore method, which does the
    // work and does not repeat the readiness test.
    return isBaseStatus() ? _linkSubscribe(subscribeId, unused, raise) : MMS_ERR_STATE;
}

u32 LinkBase::linkUnsubscribe(u32 subscribeId)
{
    return isBaseStatus() ? _linkUnsubscribe(subscribeId) : MMS_ERR_STATE;
}

u32 LinkBase::linkHndlOpen(u32* handle)
{
    return isBaseStatus() ? _linkHndlOpen(handle) : MMS_ERR_STATE;
}

u32 LinkBase::linkHndlClose(u32 handle)
{
    // Just the holder can close, and closing twice gives MMS_ERR_NO_LINK_HANDLE the second time.
    const u32 guard = isBuildLink(handle);
    return guard != MMS_OK ? guard : _linkHndlClose(handle);
}

u32 LinkBase::createLink(u32* linkId, const char* root, u32 handle, u8 markWriter, u32 subscribeId)
{
    // Creating and deleting links, like adding and removing members, needs the open handle; the
    // guard's status is returned unchanged and nothing is done.
    const u32 guard = isBuildLink(handle);
    return guard != MMS_OK ? guard : _createLink(linkId, root, markWriter, subscribeId);
}

u32 LinkBase::deleteLink(const char* root, u32 linkId, u32 handle, u8 markWriter, u32 subscribeId)
{
    const u32 guard = isBuildLink(handle);
    return guard != MMS_OK ? guard : _deleteLink(root, linkId, markWriter, subscribeId);
}

u32 LinkBase::getNumOfLink(u32* count, const char* root)
{
    // The queries for counts, ids, switch, type and member data apply no guard at this level, so
    // they need no handle and do not test readiness here.
    return _getNumOfLink(count, root);
}

u32 LinkBase::cnvIndexToLinkID(u32* linkId, const char* root, u32 index)
{
    return _cnvIndexToLinkID(linkId, root, index);
}

u32 LinkBase::setLinkOnOff(const char* root, u32 linkId, u16 onOff, u32 handle, u8 markWriter, u32 subscribeId)
{
    // Uses the edit guard, so a switch change needs a handle just while someone holds one.
    const u32 guard = isEditLink(handle);
    return guard != MMS_OK ? guard : _setLinkOnOff(root, linkId, onOff, markWriter, subscribeId);
}

u32 LinkBase::getLinkOnOff(u16* onOff, const char* root, u32 linkId)
{
    return _getLinkOnOff(onOff, root, linkId);
}

u32 LinkBase::setLinkType(const char* root, u32 linkId, u16 type, u32 handle, u8 markWriter, u32 subscribeId)
{
    const u32 guard = isEditLink(handle);
    return guard != MMS_OK ? guard : _setLinkType(root, linkId, type, markWriter, subscribeId);
}

u32 LinkBase::getLinkType(u16* type, const char* root, u32 linkId)
{
    return _getLinkType(type, root, linkId);
}

u32 LinkBase::addLinkPrm(const char* root, u32 linkId, const u32* addr, const u32* ch, u32 depth, u32 handle,
                         u8 markWriter, u32 subscribeId)
{
    const u32 guard = isBuildLink(handle);
    return guard != MMS_OK ? guard : _addLinkPrm(root, linkId, addr, ch, depth, markWriter, subscribeId);
}

u32 LinkBase::removeLinkPrm(const char* root, u32 linkId, const u32* addr, const u32* ch, u32 depth, u32 handle,
                            u8 markWriter, u32 subscribeId)
{
    const u32 guard = isBuildLink(handle);
    return guard != MMS_OK ? guard : _removeLinkPrm(root, linkId, addr, ch, depth, markWriter, subscribeId);
}

u32 LinkBase::getNumOfLinkPrm(u32* count, const char* root, u32 linkId)
{
    return _getNumOfLinkPrm(count, root, linkId);
}

u32 LinkBase::getLinkItemInfo(u32* addr, u32* ch, u32* depth, KVariant* value, u32 capacity, const char* root,
                              u32 linkId, u32 index)
{
    return _getLinkItemInfo(addr, ch, depth, value, capacity, root, linkId, index);
}

u32 LinkBase::isLinkChanged(u8* changed, const char* root, const char* text, u32 textLength, const u32* ch, u32 depth,
                            u8 clear, u32 subscribeId)
{
    // Needs readiness but no handle, even with clear set, so subscribers can poll their marks
    // while another caller holds the handle.
    return isBaseStatus() ? _isLinkChanged(changed, root, text, textLength, ch, depth, clear, subscribeId)
                          : MMS_ERR_STATE;
}

u32 LinkBase::isLinkChangedFast(u8* changed, const char* root, const u32* linkAddr, const u32* ch, u32 depth, u8 clear,
                                u32 subscribeId)
{
    return isBaseStatus() ? _isLinkChangedFast(changed, root, linkAddr, ch, depth, clear, subscribeId) : MMS_ERR_STATE;
}

} // namespace MMS
