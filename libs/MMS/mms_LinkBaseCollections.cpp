// Link collections and their members: creating, deleting, filling, switching, typing and reading.
#include <cstring>

#include "MMS/mms_LinkBase.h"
#include "MMS/mms_Wrappers.h"

namespace MMS {

namespace {

// The highest id that getNewLinkID hands out. Zero is never a link id either:
// _createLinkFixedLinkID refuses it.
const u32 kLastLinkId = 0xFFFFFFFE;

// Together with MMS_TYPE_FLOAT these six are the types a link can carry; setLinkCptInfo turns down
// the rest.
bool isIntegerType(u32 type)
{
    return type == MMS_TYPE_INT8 || type == MMS_TYPE_INT16 || type == MMS_TYPE_INT32 || type == MMS_TYPE_UINT8 ||
           type == MMS_TYPE_UINT16 || type == MMS_TYPE_UINT32;
}

// Floats are compared as numbers and everything else by raw bits, so 0.0 and -0.0 count as the
// same limit although their bits differ.
bool sameLimit(u32 kind, LinkInfoPrivate a, LinkInfoPrivate b)
{
    if (kind == LINK_KIND_FLOAT) {
        // A NaN limit equals nothing, itself included, so a filled float collection with one
        // refuses further members.
        return a.asFloat() == b.asFloat(); // ordered and equal
    }
    return a.raw() == b.raw();
}

// The depth bound matters because createLinkItem later copies depth words into the member's and
// the tree entry's arrays. Depth 0 is refused too, as a member needs at least one level.
bool validAddress(const u32* addr, const u32* ch, u32 depth)
{
    return addr != nullptr && ch != nullptr && depth > 0 && depth <= MMS_ADDRESS_LEVELS;
}

} // namespace

// The collection's valueKind picks the conversion, so the kind has to be set before a value is
// converted. LINK_KIND_NONE takes the integer path.
LinkInfoPrivate LinkBase::toLinkValue(const T_LINK_COLLECTION* collection, const KVariant& value) const
{
    LinkInfoPrivate out;
    if (collection->valueKind == LINK_KIND_FLOAT) {
        out.setFloat(value.toFloat());
    } else {
        out.setInt(value.toInt32());
    }
    return out;
}

// The way back from toLinkValue. Integer kinds leave as a signed int, whatever integer type the
// parameter itself has.
KVariant LinkBase::fromLinkValue(const T_LINK_COLLECTION* collection, LinkInfoPrivate value) const
{
    if (collection->valueKind == LINK_KIND_FLOAT) {
        return KVariant(value.asFloat());
    }
    return KVariant(static_cast<int>(value.asInt()));
}

// Decides whether a further member fits a collection that already has one: kind, minimum, maximum
// and step must all agree. The on/off state and the link type are left out, since they belong to
// the collection and not to a parameter.
bool LinkBase::sameCptInfo(const T_LINK_COLLECTION& a, const T_LINK_COLLECTION& b)
{
    return a.valueKind == b.valueKind && sameLimit(a.valueKind, a.minimum, b.minimum) &&
           sameLimit(a.valueKind, a.maximum, b.maximum) && sameLimit(a.valueKind, a.step, b.step);
}

// ---- lookups ---------------------------------------------------------------------------------

T_LINK_LIST* LinkBase::srchLinkIDList(const char* root)
{
    // Null stands for both a missing root list and an unknown root; callers turn either into an
    // argument error or an empty result.
    if (m_rootLinkList == nullptr) {
        return nullptr;
    }
    // The buffer must stay alive until getLinkList has run, since the resolved name may lie in it.
    char name[MMS_NAME_SIZE + 1] = {};
    const char* resolved = resolveRoot(root, name);
    return resolved != nullptr ? m_rootLinkList->getLinkList(resolved) : nullptr;
}

// The head is only an anchor, so the search starts behind it. Records without a collection are
// passed over, which means a record returned from here has a collection, and callers use it
// without testing again.
T_LINK_LIST* LinkBase::srchLinkCollection(T_LINK_LIST* head, u32 linkId)
{
    for (T_LINK_LIST* record = head != nullptr ? head->next : nullptr; record != nullptr; record = record->next) {
        if (record->collection != nullptr && record->collection->linkId == linkId) {
            return record;
        }
    }
    return nullptr;
}

// An unknown root and an unknown id both give null. A caller that has to tell them apart asks
// srchLinkIDList first, as _deleteLink does.
T_LINK_LIST* LinkBase::srchLinkCollection(const char* root, u32 linkId)
{
    return srchLinkCollection(srchLinkIDList(root), linkId);
}

// Defines the order in which members are kept. The sign is the member's place relative to the
// address: -1 when it sorts before, 1 when after, 0 when they are the same. A shallower address
// sorts before a deeper one whatever the numbers are.
int LinkBase::addressCompare(const T_LINK_ITEM& member, const u32* addr, const u32* ch, u32 depth)
{
    if (member.depth != depth) {
        return member.depth < depth ? -1 : 1;
    }
    // Index and channel are compared level by level, not all indices first. A member with index
    // 1,5 and channel 0,0 sorts before index 1,2 with channel 1,0, because channel 0 against 1
    // decides on the first level.
    for (u32 level = 0; level < depth; ++level) {
        if (member.index[level] != addr[level]) {
            return member.index[level] < addr[level] ? -1 : 1;
        }
        if (member.channel[level] != ch[level]) {
            return member.channel[level] < ch[level] ? -1 : 1;
        }
    }
    return 0;
}

// Walks the whole list and makes no use of its order. The collection must not be null.
T_LINK_ITEM* LinkBase::srchLinkItem(T_LINK_COLLECTION* collection, const u32* addr, const u32* ch, u32 depth)
{
    for (T_LINK_ITEM* member = collection->first; member != nullptr; member = member->next) {
        if (addressCompare(*member, addr, ch, depth) == 0) {
            return member;
        }
    }
    return nullptr;
}

// Entries in one chain share the same parameter address and differ only in their channels, so
// comparing the first depth channels is enough. An empty chain gives null.
T_LINK_TREE_LIST* LinkBase::srchChannelAddr(T_LINK_TREE_LIST* head, const u32* ch, u32 depth)
{
    for (T_LINK_TREE_LIST* entry = head; entry != nullptr; entry = entry->next) {
        if (std::memcmp(entry->channel, ch, depth * sizeof(u32)) == 0) {
            return entry;
        }
    }
    return nullptr;
}

// MMS_OK with a null head means that the parameter exists but none of its channels is linked yet;
// createLinkItem relies on telling this from an error. On failure the caller's head keeps its old
// value.
u32 LinkBase::getSearchTreeList(T_LINK_TREE_LIST** head, const char* root, const u32* addr, u32 depth)
{
    if (m_searchTree == nullptr || head == nullptr) {
        return MMS_ERR_ARGUMENT;
    }
    void* value = nullptr;
    u8 kind = 0;
    // The stored pointer may be read as an entry chain only when the node is a parameter, so the
    // kind is tested before the cast.
    if (m_searchTree->get(&value, &kind, root, addr, depth) != MMS_OK || kind != ICommand::KIND_PARAMETER) {
        return MMS_ERR_ARGUMENT;
    }
    *head = static_cast<T_LINK_TREE_LIST*>(value);
    return MMS_OK;
}

// ---- collections -------------------------------------------------------------------------------

void LinkBase::resetEmptyCollection(T_LINK_COLLECTION* collection)
{
    // Puts a collection back to the state in which its next member may set kind and limits afresh.
    // The id, the flags and the member list are not touched, so this is meant for a collection
    // without members.
    collection->onOff = 1;
    collection->linkType = LINK_TYPE_DIFFERENCE;
    collection->valueKind = LINK_KIND_NONE;
    collection->minimum.setRaw(0);
    collection->maximum.setRaw(0);
    collection->step.setRaw(0);
}

// Frees the flag block before the collection that points to it. Members are not freed here;
// removeLinkCollection empties the list first.
void LinkBase::releaseCollection(T_LINK_COLLECTION* collection)
{
    mmsFree(collection->flags);
    mmsFree(collection);
}

// Finds the lowest free id by walking the records and counting along. With ids 1, 2 and 4 the
// third record does not match count 3, so 3 is returned; without records the answer is 1. This
// works only because _createLinkFixedLinkID keeps the records in ascending order.
u32 LinkBase::getNewLinkID(u32* linkId, const char* root)
{
    T_LINK_LIST* head = srchLinkIDList(root);
    if (head == nullptr) {
        return MMS_ERR_ARGUMENT;
    }
    u32 count = 1;
    for (const T_LINK_LIST* record = head->next; record != nullptr; record = record->next) {
        // A record without a collection has no id to compare, so no gap can be named with
        // certainty.
        if (record->collection == nullptr) {
            return MMS_ERR_MISSING;
        }
        if (record->collection->linkId != count) {
            break;
        }
        // Reached only when the ids run without a gap from 1 to the last one.
        if (++count > kLastLinkId) {
            return MMS_ERR_RANGE;
        }
    }
    *linkId = count;
    return MMS_OK;
}

// Picks a free id and leaves the creation to _createLinkFixedLinkID. The caller's id is set to 0
// beforehand and filled only on success, so after a later failure it holds a value that no link
// can have.
u32 LinkBase::_createLink(u32* linkId, const char* root, u8 markWriter, u32 subscribeId)
{
    if (linkId == nullptr) {
        return MMS_ERR_ARGUMENT;
    }
    *linkId = 0;
    if (srchLinkIDList(root) == nullptr) {
        return MMS_ERR_ARGUMENT;
    }
    u32 id = 0;
    u32 status = getNewLinkID(&id, root);
    if (status != MMS_OK) {
        return status;
    }
    status = _createLinkFixedLinkID(root, id, markWriter, subscribeId);
    if (status == MMS_OK) {
        *linkId = id;
    }
    return status;
}

// Creates an empty link under a given id, refusing 0, an unknown root and an id already taken.
u32 LinkBase::_createLinkFixedLinkID(const char* root, u32 linkId, u8 markWriter, u32 subscribeId)
{
    T_LINK_LIST* head = srchLinkIDList(root);
    if (linkId == 0 || head == nullptr) {
        return MMS_ERR_ARGUMENT;
    }
    // Stops at the last record whose id is below the new one. For id 4 among 1, 2 and 5 that is
    // record 2, so the new record goes between 2 and 5. If all ids are higher, it stays on the
    // head.
    T_LINK_LIST* after = head;
    while (after->next != nullptr && after->next->collection != nullptr && after->next->collection->linkId < linkId) {
        after = after->next;
    }
    // As the ids ascend, a duplicate can only be the record right behind the stopping place.
    if (after->next != nullptr && after->next->collection != nullptr && after->next->collection->linkId == linkId) {
        return MMS_ERR_EXISTS;
    }
    T_LINK_LIST* record = static_cast<T_LINK_LIST*>(mmsMalloc(sizeof(T_LINK_LIST)));
    T_LINK_COLLECTION* collection = static_cast<T_LINK_COLLECTION*>(mmsMalloc(sizeof(T_LINK_COLLECTION)));
    // Both blocks are checked before the list is touched, so a lack of memory leaves the links as
    // they were.
    if (record == nullptr || collection == nullptr) {
        mmsFree(record);
        mmsFree(collection);
        return MMS_ERR_MEMORY;
    }
    // Zeroing gives an empty member list and a null flags pointer, which stays null when no flag
    // block is wanted or available.
    std::memset(collection, 0, sizeof(*collection));
    collection->linkId = linkId;
    resetEmptyCollection(collection);
    if (m_collectionFlagSize > 0) {
        collection->flags = static_cast<u8*>(mmsMalloc(m_collectionFlagSize)); // may stay without flags
        if (collection->flags != nullptr) {
            std::memset(collection->flags, 0, m_collectionFlagSize);
        }
    }
    record->collection = collection;
    record->previous = after;
    // The old successor has to be taken over before after->next is overwritten, or the rest of the
    // list would be lost.
    record->next = after->next;
    if (after->next != nullptr) {
        after->next->previous = record;
    }
    after->next = record;
    (void)initLinkCollectionDirty(collection->flags, markWriter, subscribeId); // always MMS_OK
    (void)sendEventTriggerLocal(markWriter, subscribeId); // the link stands; a wake-up is the trigger's affair
    return MMS_OK;
}

// Takes a link apart completely: tree entries, members, collection, then the record. A member
// without a tree entry turns the result into MMS_ERR_MISSING but does not stop the removal. The
// record must not be the head, because its predecessor is written to.
u32 LinkBase::removeLinkCollection(const char* root, T_LINK_LIST* record)
{
    u32 result = MMS_OK;
    T_LINK_COLLECTION* collection = record->collection;
    if (collection != nullptr) {
        while (collection->first != nullptr) {
            T_LINK_ITEM* member = collection->first;
            T_LINK_COLLECTION* owner = nullptr;
            // The tree entry is found through the address stored in the member, so it has to go
            // before the member is freed. The owner handed back is not needed here.
            if (unlinkEntry(root, member->index, member->channel, member->depth, &owner) != MMS_OK) {
                result = MMS_ERR_MISSING;
            }
            collection->first = member->next;
            mmsFree(member->flags);
            mmsFree(member);
        }
        releaseCollection(collection);
    }
    // There is always a predecessor, since even the first record hangs behind the head.
    record->previous->next = record->next;
    if (record->next != nullptr) {
        record->next->previous = record->previous;
    }
    mmsFree(record);
    return result;
}

// Deleting an id that does not exist counts as done and gives MMS_OK; only an unknown root is an
// error.
u32 LinkBase::_deleteLink(const char* root, u32 linkId, u8 /*markWriter*/, u32 /*subscribeId*/)
{
    if (srchLinkIDList(root) == nullptr) {
        return MMS_ERR_ARGUMENT;
    }
    T_LINK_LIST* record = srchLinkCollection(root, linkId);
    return record != nullptr ? removeLinkCollection(root, record) : MMS_OK;
}

u32 LinkBase::clearRootLink(const char* root)
{
    T_LINK_LIST* head = srchLinkIDList(root);
    // The first record is removed again and again until the head stands alone. An unknown root has
    // nothing to clear and also ends in MMS_OK.
    while (head != nullptr && head->next != nullptr) {
        T_LINK_LIST* first = head->next;
        // Clearing goes on whatever a record says: one the id could not reach is removed here,
        // and a member whose tree entry is gone already needs no unlinking.
        if (first->collection != nullptr) {
            (void)_deleteLink(root, first->collection->linkId, 1, 0);
        }
        if (head->next == first) {
            (void)removeLinkCollection(root, first);
        }
    }
    return MMS_OK;
}

// Runs clearRootLink on each root whose name can be read and skips the others.
u32 LinkBase::clearAllLink()
{
    u32 roots = 0;
    u32 status = Base::getRootNum(&roots);
    if (status != MMS_OK) {
        return status;
    }
    for (u32 i = 0; i < roots; ++i) {
        char name[MMS_NAME_SIZE + 1] = {};
        status = Base::getRootIdentifier(name, i);
        if (status == MMS_OK) {
            (void)clearRootLink(name); // always MMS_OK
        }
    }
    return status;
}

// ---- members -----------------------------------------------------------------------------------

u32 LinkBase::setLinkCptInfo(T_LINK_COLLECTION* collection, u32 type, const KVariant& minimum, const KVariant& maximum,
                             const KVariant& step)
{
    // The first member of a collection fixes its kind, limits and link type; later members have to
    // match them. Types other than integer and float are refused before anything is changed.
    u32 kind = LINK_KIND_NONE;
    if (isIntegerType(type)) {
        kind = LINK_KIND_INTEGER;
    } else if (type == MMS_TYPE_FLOAT) {
        kind = LINK_KIND_FLOAT;
    } else {
        return MMS_ERR_ARGUMENT;
    }
    // A temporary collection carries just the kind at first, so that toLinkValue can convert the
    // limits, and then serves as the other side of the comparison. The real collection is not
    // written until the checks are through.
    T_LINK_COLLECTION probe = {};
    probe.valueKind = kind;
    const LinkInfoPrivate low = toLinkValue(&probe, minimum);
    const LinkInfoPrivate high = toLinkValue(&probe, maximum);
    const LinkInfoPrivate grid = toLinkValue(&probe, step);
    probe.minimum = low;
    probe.maximum = high;
    probe.step = grid;
    // With members present nothing is taken over. A link begun with a parameter of 0 to 127
    // refuses one of 0 to 100, because a difference would not mean the same on both.
    if (collection->first != nullptr) {
        return sameCptInfo(*collection, probe) ? MMS_OK : MMS_ERR_ARGUMENT;
    }
    collection->valueKind = kind;
    collection->minimum = low;
    collection->maximum = high;
    collection->step = grid;
    collection->onOff = 1;
    // An integer range of exactly 0 to 1 makes the link a toggle. A range of 0 to 127, or a float
    // of 0.0 to 1.0, works by difference.
    const bool zeroOrOne = kind == LINK_KIND_INTEGER && low.raw() == 0 && high.raw() == 1;
    collection->linkType = zeroOrOne ? LINK_TYPE_TOGGLE : LINK_TYPE_DIFFERENCE;
    return MMS_OK;
}

// Fills the probe with a parameter's kind and limits without reading its value. A probe that has
// no members takes the settings over; one with members is only compared with them.
u32 LinkBase::readParameterInfo(T_LINK_COLLECTION* probe, const char* root, const u32* addr, u32 depth)
{
    KVariant minimum;
    KVariant maximum;
    KVariant step;
    u32 type = 0;
    // The first read that fails ends the chain, and each such failure is reported as
    // MMS_ERR_NO_NODE.
    if (klib_failed(Base::getPrmMinFast(&minimum, root, addr, depth)) ||
        klib_failed(Base::getPrmMaxFast(&maximum, root, addr, depth)) ||
        klib_failed(Base::getPrmStepFast(&step, root, addr, depth)) ||
        klib_failed(Base::getPrmTypeFast(&type, root, addr, depth))) {
        return MMS_ERR_NO_NODE;
    }
    return setLinkCptInfo(probe, type, minimum, maximum, step);
}

// Enters a parameter channel in two places: as a member of the collection, and as an entry in the
// search tree that leads from the address back to the collection. Steps that can fail come before
// the member is hung in, so on an error neither place has changed.
u32 LinkBase::createLinkItem(T_LINK_COLLECTION* collection, const char* root, const u32* addr, const u32* ch, u32 depth,
                             LinkInfoPrivate remembered, u8 markWriter, u32 subscribeId)
{
    T_LINK_TREE_LIST* head = nullptr;
    if (getSearchTreeList(&head, root, addr, depth) != MMS_OK) {
        return MMS_ERR_ARGUMENT;
    }
    T_LINK_ITEM* before = collection->first;
    T_LINK_ITEM* previous = nullptr;
    // Finds the sorted position: previous ends as the last member below the address and before as
    // the first one not below it. Either may be null at the ends of the list.
    while (before != nullptr && addressCompare(*before, addr, ch, depth) < 0) {
        previous = before;
        before = before->next;
    }
    // _addLinkPrm has already refused a channel known to the tree, so coming from there, a hit
    // means that the member list and the tree disagree.
    if (before != nullptr && addressCompare(*before, addr, ch, depth) == 0) {
        return MMS_ERR_MISSING;
    }
    T_LINK_ITEM* member = static_cast<T_LINK_ITEM*>(mmsMalloc(sizeof(T_LINK_ITEM)));
    T_LINK_TREE_LIST* entry = static_cast<T_LINK_TREE_LIST*>(mmsMalloc(sizeof(T_LINK_TREE_LIST)));
    if (member == nullptr || entry == nullptr) {
        mmsFree(member);
        mmsFree(entry);
        return MMS_ERR_MEMORY;
    }
    std::memset(member, 0, sizeof(*member));
    std::memset(entry, 0, sizeof(*entry));
    if (m_itemFlagSize > 0) {
        member->flags = static_cast<u8*>(mmsMalloc(m_itemFlagSize));
        // The flags are optional: without memory for them the member is still created, with a null
        // pointer.
        if (member->flags != nullptr) {
            std::memset(member->flags, 0, m_itemFlagSize);
        }
    }
    // Only the first entry of a parameter has to be stored in the tree, and this call can fail.
    // Both blocks are still unattached at this point and can simply be freed.
    if (head == nullptr) {
        if (m_searchTree->set(entry, root, addr, depth) != MMS_OK) {
            mmsFree(member->flags);
            mmsFree(member);
            mmsFree(entry);
            return MMS_ERR_MISSING;
        }
    } else {
        // Further channels are appended at the end, so the head known to the tree stays the same
        // and no tree update is needed.
        T_LINK_TREE_LIST* last = head;
        while (last->next != nullptr) {
            last = last->next;
        }
        last->next = entry;
        entry->previous = last;
    }
    // The entry needs only its channels, as its place in the tree stands for the parameter
    // address. The member keeps both, so that it can be found in the tree again when the link is
    // removed.
    std::memcpy(entry->channel, ch, depth * sizeof(u32));
    std::memcpy(member->index, addr, depth * sizeof(u32));
    std::memcpy(member->channel, ch, depth * sizeof(u32));
    member->depth = depth;
    // The starting point for the next difference: with 40 remembered, a write of 50 counts as +10.
    member->value = remembered;
    member->previous = previous;
    member->next = before;
    (previous != nullptr ? previous->next : collection->first) = member;
    if (before != nullptr) {
        before->previous = member;
    }
    setLinkItemDirty(member->flags, 1, markWriter, subscribeId);
    // This pointer is how execParameterLink gets from a written address to its collection.
    entry->collection = collection;
    return MMS_OK;
}

// Adds one parameter channel to a link. Address, type and limits are all checked before
// createLinkItem changes the lists, and dirty marks and the trigger follow only on success.
u32 LinkBase::_addLinkPrm(const char* root, u32 linkId, const u32* addr, const u32* ch, u32 depth, u8 markWriter,
                          u32 subscribeId)
{
    if (!validAddress(addr, ch, depth)) {
        return MMS_ERR_ARGUMENT;
    }
    T_LINK_TREE_LIST* head = nullptr;
    // The search is by address and not by link id, so a channel that already belongs to some link
    // of this root is refused, whichever link that is.
    if (getSearchTreeList(&head, root, addr, depth) != MMS_OK || srchChannelAddr(head, ch, depth) != nullptr) {
        return MMS_ERR_ARGUMENT;
    }
    T_LINK_LIST* record = srchLinkCollection(root, linkId);
    if (record == nullptr) {
        return MMS_ERR_ARGUMENT;
    }
    T_LINK_COLLECTION* collection = record->collection;
    // Texts and bits cannot follow a difference: refused before their missing limits are read.
    u32 type = 0;
    if (klib_failed(Base::getPrmTypeFast(&type, root, addr, depth))) {
        return MMS_ERR_NO_NODE;
    }
    if (!isIntegerType(type) && type != MMS_TYPE_FLOAT) {
        return MMS_ERR_ARGUMENT;
    }
    KVariant value;
    KVariant minimum;
    KVariant maximum;
    KVariant step;
    // The current value is read together with the limits, because it becomes the value the member
    // remembers.
    if (klib_failed(Base::getPrmFast(&value, nullptr, root, addr, ch, depth, 0, 0)) ||
        klib_failed(Base::getPrmMinFast(&minimum, root, addr, depth)) ||
        klib_failed(Base::getPrmMaxFast(&maximum, root, addr, depth)) ||
        klib_failed(Base::getPrmStepFast(&step, root, addr, depth))) {
        return MMS_ERR_NO_NODE;
    }
    u32 status = setLinkCptInfo(collection, type, minimum, maximum, step);
    if (status != MMS_OK) {
        return status;
    }
    // Converting the value relies on the kind that setLinkCptInfo has just set or confirmed.
    status = createLinkItem(collection, root, addr, ch, depth, toLinkValue(collection, value), markWriter, subscribeId);
    if (status != MMS_OK) {
        // An empty collection has already taken over the kind and limits of the parameter that
        // failed to join. They are dropped again, so that they do not bind the next one.
        if (collection->first == nullptr) {
            resetEmptyCollection(collection);
        }
        return status;
    }
    setLinkCollectionDirty(collection->flags, 0, markWriter, subscribeId);
    (void)sendEventTriggerLocal(markWriter, subscribeId); // the change stands; a wake-up is the trigger's affair
    return MMS_OK;
}

// Takes the entry out of the search tree and names the collection it belonged to. The member in
// that collection stays, and freeing it is up to the caller.
u32 LinkBase::unlinkEntry(const char* root, const u32* addr, const u32* ch, u32 depth, T_LINK_COLLECTION** collection)
{
    T_LINK_TREE_LIST* head = nullptr;
    if (getSearchTreeList(&head, root, addr, depth) != MMS_OK) {
        return MMS_ERR_ARGUMENT;
    }
    T_LINK_TREE_LIST* entry = srchChannelAddr(head, ch, depth);
    if (entry == nullptr) {
        return MMS_ERR_ARGUMENT;
    }
    *collection = entry->collection;
    // Without the head the tree has to point to the next entry, or to null when this was the last
    // linked channel of the parameter.
    if (entry == head) {
        if (m_searchTree->set(entry->next, root, addr, depth) != MMS_OK) {
            // The entry remains in the tree, and with a null collection execParameterLink answers
            // MMS_ERR_MISSING instead of following an old pointer.
            entry->collection = nullptr; // no longer names a live collection
            return MMS_ERR_MISSING;
        }
    } else {
        entry->previous->next = entry->next;
    }
    // The successor of a removed head becomes the new head and has no predecessor.
    if (entry->next != nullptr) {
        entry->next->previous = entry == head ? nullptr : entry->previous;
    }
    mmsFree(entry);
    return MMS_OK;
}

// The link id is not used: a channel belongs to one link at most, so its address alone leads to
// the collection.
u32 LinkBase::_removeLinkPrm(const char* root, u32 /*linkId*/, const u32* addr, const u32* ch, u32 depth, u8 markWriter,
                             u32 subscribeId)
{
    if (!validAddress(addr, ch, depth)) {
        return MMS_ERR_ARGUMENT;
    }
    T_LINK_COLLECTION* collection = nullptr;
    const u32 status = unlinkEntry(root, addr, ch, depth, &collection);
    if (status != MMS_OK) {
        return status;
    }
    // Such an entry is left behind when unlinkEntry could not update the tree earlier on.
    if (collection == nullptr) {
        return MMS_ERR_MISSING;
    }
    T_LINK_ITEM* member = srchLinkItem(collection, addr, ch, depth);
    if (member == nullptr) {
        return MMS_ERR_MISSING;
    }
    (member->previous != nullptr ? member->previous->next : collection->first) = member->next;
    if (member->next != nullptr) {
        member->next->previous = member->previous;
    }
    mmsFree(member->flags);
    mmsFree(member);
    // Once the last member is gone, the link itself stays, but it accepts a first member of any
    // supported type again.
    if (collection->first == nullptr) {
        resetEmptyCollection(collection);
    }
    setLinkCollectionDirty(collection->flags, 0, markWriter, subscribeId);
    (void)sendEventTriggerLocal(markWriter, subscribeId); // the change stands; a wake-up is the trigger's affair
    return MMS_OK;
}

// ---- switching, typing and queries -------------------------------------------------------------

u32 LinkBase::isLinkOnOffCheck(T_LINK_COLLECTION** collection, const char* root, u32 linkId)
{
    // Gives a collection only when the link has at least one member. On/off state and type of an
    // empty link can therefore be neither set nor read.
    T_LINK_LIST* record = srchLinkCollection(root, linkId);
    if (record == nullptr || record->collection->first == nullptr) {
        return MMS_ERR_ARGUMENT;
    }
    *collection = record->collection;
    return MMS_OK;
}

u32 LinkBase::_setLinkOnOff(const char* root, u32 linkId, u16 onOff, u8 markWriter, u32 subscribeId)
{
    T_LINK_COLLECTION* collection = nullptr;
    const u32 status = isLinkOnOffCheck(&collection, root, linkId);
    if (status != MMS_OK) {
        return status;
    }
    // An unchanged state ends here, without dirty marks and without a trigger.
    if (onOff == collection->onOff) {
        return MMS_OK;
    }
    // Any value other than zero is stored as 1.
    collection->onOff = onOff != 0 ? 1 : 0;
    if (collection->onOff != 0) {
        // Changes made while off are not carried over: every member starts from its element.
        for (T_LINK_ITEM* member = collection->first; member != nullptr; member = member->next) {
            KVariant value;
            // A member that cannot be read keeps the value it remembered before.
            if (!klib_failed(Base::getPrmFast(&value, nullptr, root, member->index, member->channel, member->depth, 1,
                                              LINK_SUBSCRIBER))) {
                member->value = toLinkValue(collection, value);
            }
        }
    }
    setLinkCollectionDirty(collection->flags, 2, markWriter, subscribeId);
    (void)sendEventTriggerLocal(markWriter, subscribeId); // the change stands; a wake-up is the trigger's affair
    return MMS_OK;
}

// Accepts only the type that follows from the limits: toggle for an integer range of 0 to 1,
// difference for the rest. Asking for a toggle on a link of 0 to 127 gives MMS_ERR_ARGUMENT.
u32 LinkBase::_setLinkType(const char* root, u32 linkId, u16 type, u8 markWriter, u32 subscribeId)
{
    T_LINK_COLLECTION* collection = nullptr;
    const u32 status = isLinkOnOffCheck(&collection, root, linkId);
    if (status != MMS_OK) {
        return status;
    }
    if (type == collection->linkType) {
        return MMS_OK;
    }
    // The same test as in setLinkCptInfo, made on the stored limits; both have to be changed
    // together.
    const bool zeroOrOne =
        collection->valueKind == LINK_KIND_INTEGER && collection->minimum.raw() == 0 && collection->maximum.raw() == 1;
    if (type != (zeroOrOne ? LINK_TYPE_TOGGLE : LINK_TYPE_DIFFERENCE)) {
        return MMS_ERR_ARGUMENT;
    }
    collection->linkType = type;
    setLinkCollectionDirty(collection->flags, 3, markWriter, subscribeId);
    (void)sendEventTriggerLocal(markWriter, subscribeId); // the change stands; a wake-up is the trigger's affair
    return MMS_OK;
}

// An unknown root, an unknown id and a link without members all give the same error, and the
// output is then left alone.
u32 LinkBase::_getLinkOnOff(u16* onOff, const char* root, u32 linkId)
{
    T_LINK_COLLECTION* collection = nullptr;
    if (onOff == nullptr || isLinkOnOffCheck(&collection, root, linkId) != MMS_OK) {
        return MMS_ERR_ARGUMENT;
    }
    *onOff = collection->onOff;
    return MMS_OK;
}

u32 LinkBase::_getLinkType(u16* type, const char* root, u32 linkId)
{
    T_LINK_COLLECTION* collection = nullptr;
    if (type == nullptr || isLinkOnOffCheck(&collection, root, linkId) != MMS_OK) {
        return MMS_ERR_ARGUMENT;
    }
    *type = collection->linkType;
    return MMS_OK;
}

// A known root without links gives 0 and MMS_OK; only an unknown root or a null output is an
// error.
u32 LinkBase::_getNumOfLink(u32* count, const char* root)
{
    const T_LINK_LIST* head = srchLinkIDList(root);
    if (count == nullptr || head == nullptr) {
        return MMS_ERR_ARGUMENT;
    }
    u32 n = 0;
    for (const T_LINK_LIST* record = head->next; record != nullptr; record = record->next) {
        ++n;
    }
    *count = n;
    return MMS_OK;
}

// The index counts from 0 in ascending id order. With ids 1, 2 and 5, index 2 gives 5 and index 3
// gives MMS_ERR_NOT_FOUND. Positions shift when links are created or deleted, ids do not.
u32 LinkBase::_cnvIndexToLinkID(u32* linkId, const char* root, u32 index)
{
    const T_LINK_LIST* head = srchLinkIDList(root);
    if (linkId == nullptr || head == nullptr) {
        return MMS_ERR_ARGUMENT;
    }
    const T_LINK_LIST* record = head->next;
    for (u32 i = 0; record != nullptr && i < index; ++i) {
        record = record->next;
    }
    if (record == nullptr || record->collection == nullptr) {
        return MMS_ERR_NOT_FOUND;
    }
    *linkId = record->collection->linkId;
    return MMS_OK;
}

// Unlike the on/off and type queries, this accepts an empty link and reports 0.
u32 LinkBase::_getNumOfLinkPrm(u32* count, const char* root, u32 linkId)
{
    const T_LINK_LIST* record = srchLinkCollection(root, linkId);
    if (count == nullptr || record == nullptr) {
        return MMS_ERR_ARGUMENT;
    }
    u32 n = 0;
    for (const T_LINK_ITEM* member = record->collection->first; member != nullptr; member = member->next) {
        ++n;
    }
    *count = n;
    return MMS_OK;
}

// Reads the member at a position in address order, counted from 0. The value returned is the one
// the link remembers, not a fresh read of the parameter.
u32 LinkBase::_getLinkItemInfo(u32* addr, u32* ch, u32* depth, KVariant* value, u32 capacity, const char* root,
                               u32 linkId, u32 index)
{
    // Null arrays are let through only with a capacity of 0; the depth check below then stops any
    // member with at least one level before the copy.
    if (((addr == nullptr || ch == nullptr) && capacity != 0) || depth == nullptr || value == nullptr) {
        return MMS_ERR_ARGUMENT;
    }
    const T_LINK_LIST* record = srchLinkCollection(root, linkId);
    if (record == nullptr) {
        return MMS_ERR_ARGUMENT;
    }
    const T_LINK_ITEM* member = record->collection->first;
    for (u32 i = 0; member != nullptr && i < index; ++i) {
        member = member->next;
    }
    if (member == nullptr) {
        return MMS_ERR_NOT_FOUND;
    }
    // A member of depth 2 does not fit a capacity of 1. None of the outputs has been written at
    // this point.
    if (capacity < member->depth) {
        return MMS_ERR_ARGUMENT;
    }
    std::memcpy(addr, member->index, member->depth * sizeof(u32));
    std::memcpy(ch, member->channel, member->depth * sizeof(u32));
    *depth = member->depth;
    *value = fromLinkValue(record->collection, member->value);
    return MMS_OK;
}

} // namespace MMS
