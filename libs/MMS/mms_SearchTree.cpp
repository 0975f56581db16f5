/*
 * Keeps pointer slots for the collections and parameters under a field's roots and finds a slot by
 * child numbers alone. addRoot asks the field for the structure and builds one allocation per
 * root, a list entry followed by nested blocks; later accesses read only that image. The set, get,
 * unset and assign calls each wrap their work in a command, which deliver carries through
 * deliverToTree to a single slot, while search scans the blocks in address order. Slots hold bare
 * pointers, so clearing or deleting does not free what they point to.
 */
#include "MMS/mms_SearchTree.h"

#include <cstring>

#include "MMS/mms_Wrappers.h"

namespace MMS {

namespace {

u8* imageOf(SearchTree::T_ROOT_ENTRY* entry)
{
    // The image starts right behind the header in the same allocation, so freeing the entry frees
    // both.
    return reinterpret_cast<u8*>(entry + 1);
}

u32 imageLength(const SearchTree::T_ROOT_ENTRY* entry)
{
    // The stored length counts the header too. addRoot links no entry with an empty image, so the
    // difference is above zero.
    return entry->length - static_cast<u32>(sizeof(SearchTree::T_ROOT_ENTRY));
}

T_COL_INFO readInfo(const u8* block)
{
    T_COL_INFO info;
    // Copied out instead of read through a cast pointer, so the block needs no particular
    // alignment.
    std::memcpy(&info, block, sizeof(info));
    return info;
}

// Bytes of the block at `block` when it lies inside [block, end); 0 when it is damaged.
u64 blockLength(const u8* block, const u8* end)
{
    // At the end of an enclosing block no bytes are left, so childBlock and scanTree get 0 here
    // and stop.
    if (end - block < static_cast<std::ptrdiff_t>(SEARCH_TREE_BLOCK_HEAD)) {
        return 0;
    }
    const T_COL_INFO info = readInfo(block);
    // Summed in 64 bits: two large 32-bit counts could otherwise wrap to a small length that
    // passes the check below.
    const u64 length = static_cast<u64>(SEARCH_TREE_BLOCK_HEAD) + info.prmBytes + info.childBytes;
    if (length > static_cast<u64>(end - block) || info.prmBytes % SEARCH_TREE_SLOT_SIZE != 0) {
        return 0;
    }
    return length;
}

// The sub-collection block numbered `child` of a block of the given length; null when absent.
u8* childBlock(u8* block, u64 length, u32 child)
{
    const T_COL_INFO info = readInfo(block);
    // The length must come from blockLength for this same block, since it bounds the walk over the
    // children.
    u8* end = block + length;
    u8* at = block + SEARCH_TREE_BLOCK_HEAD + info.prmBytes;
    for (u32 i = 0;; ++i) {
        const u64 childLength = blockLength(at, end);
        if (childLength == 0) {
            return nullptr;
        }
        if (i == child) {
            return at;
        }
        // Blocks have no index, so earlier siblings are stepped over one by one. A valid block is
        // at least a head long, so the walk moves forward and ends.
        at += childLength;
    }
}

// Lexicographic order of index vectors, a prefix first: the depth-first order of the image.
int compareAddress(const u32* a, u32 aCount, const u32* b, u32 bCount)
{
    const u32 common = aCount < bCount ? aCount : bCount;
    for (u32 i = 0; i < common; ++i) {
        if (a[i] != b[i]) {
            return a[i] < b[i] ? -1 : 1;
        }
    }
    // With the common levels equal, length decides: {1} sorts before {1, 0}, while {2} sorts after
    // {1, 5} on its first level.
    if (aCount == bCount) {
        return 0;
    }
    return aCount < bCount ? -1 : 1;
}

// Carries the exclusive start address into the scan and the result out. The fields from found
// onwards mean something only after scanTree returned true.
struct ScanState {
    const u32* start;
    u32 startCount;
    AddressHolder found;
    void* value;
    u8 kind;
};

bool after(const ScanState& state, const u32* path, u32 depth)
{
    // Without a start everything counts as after it, even the root's empty path, which would
    // otherwise compare equal to an empty start and be left out.
    return state.startCount == 0 || compareAddress(path, depth, state.start, state.startCount) > 0;
}

bool report(ScanState& state, const u8* slot, u8 kind, const AddressHolder& path)
{
    void* value = ICommand::readSlot(slot);
    // Null is the mark of an empty slot, so a stored null cannot be told from no value and is not
    // reported.
    if (value == nullptr) {
        return false;
    }
    state.value = value;
    state.kind = kind;
    state.found = path;
    return true;
}

// Depth first over the block at path: own slot, parameter slots, sub-collections. True when an
// occupied slot after the start was found.
bool scanTree(ScanState& state, u8* block, u64 length, AddressHolder& path)
{
    const T_COL_INFO info = readInfo(block);
    // The collection's own slot comes before its children because its path is a prefix of theirs.
    if (after(state, path.index, path.depth) &&
        report(state, block + sizeof(T_COL_INFO), ICommand::KIND_COLLECTION, path)) {
        return true;
    }
    // Keeps the index writes below within MMS_ADDRESS_LEVELS levels.
    if (path.depth >= MMS_ADDRESS_LEVELS) {
        return false;
    }
    const u32 parameters = info.prmBytes / SEARCH_TREE_SLOT_SIZE;
    ++path.depth;
    for (u32 i = 0; i < parameters; ++i) {
        path.index[path.depth - 1] = i;
        if (after(state, path.index, path.depth) &&
            report(state, block + SEARCH_TREE_BLOCK_HEAD + i * SEARCH_TREE_SLOT_SIZE, ICommand::KIND_PARAMETER, path)) {
            return true;
        }
    }
    u8* end = block + length;
    u8* at = block + SEARCH_TREE_BLOCK_HEAD + info.prmBytes;
    for (u32 child = 0;; ++child) {
        const u64 childLength = blockLength(at, end);
        if (childLength == 0) {
            break;
        }
        // Sub-collections are numbered on from the parameters: with two parameters, the first
        // sub-collection is child 2.
        path.index[path.depth - 1] = parameters + child;
        // A subtree that lies wholly before the start is passed over unread.
        const bool prefixOfStart =
            path.depth <= state.startCount && compareAddress(path.index, path.depth, state.start, path.depth) == 0;
        // With start {3, 1}, child {2} is skipped, {3} is entered as a prefix although it sorts
        // before the start, and {4} is entered as lying after it. With start {3}, block {3} is
        // entered too: its own slot is not after the start, but {3, 0} is.
        if ((prefixOfStart || after(state, path.index, path.depth)) && scanTree(state, at, childLength, path)) {
            return true;
        }
        at += childLength;
    }
    // The path is shared by the whole recursion, so the level added above is taken off before the
    // caller goes on to its next child.
    --path.depth;
    return false;
}

} // namespace

u32 ICommand::distinguish(T_COL_INFO** collection, T_PRM_INFO** parameter, u8 kind, void* place)
{
    if (collection == nullptr || parameter == nullptr || place == nullptr) {
        return MMS_ERR_ARGUMENT;
    }
    *collection = kind == KIND_COLLECTION ? static_cast<T_COL_INFO*>(place) : nullptr;
    *parameter = kind == KIND_COLLECTION ? nullptr : static_cast<T_PRM_INFO*>(place);
    return MMS_OK;
}

u8* ICommand::slotOf(u8 kind, void* place)
{
    T_COL_INFO* collection = nullptr;
    T_PRM_INFO* parameter = nullptr;
    if (distinguish(&collection, &parameter, kind, place) != MMS_OK) {
        return nullptr;
    }
    // A collection's own slot sits behind its two counts, 8 bytes into the block; a parameter's
    // place is already the slot.
    return collection != nullptr ? reinterpret_cast<u8*>(collection) + sizeof(T_COL_INFO) : parameter->slot;
}

void* ICommand::readSlot(const u8* slot)
{
    void* value = nullptr;
    // Copies only as many bytes as a pointer has, which must not exceed SEARCH_TREE_SLOT_SIZE.
    // writeSlot fills the same bytes.
    std::memcpy(&value, slot, sizeof(value));
    return value;
}

void ICommand::writeSlot(u8* slot, void* value)
{
    std::memcpy(slot, &value, sizeof(value));
}

u32 SetCommand::execute(u8 kind, void* place)
{
    u8* slot = slotOf(kind, place);
    if (slot == nullptr) {
        return MMS_ERR_ARGUMENT;
    }
    writeSlot(slot, m_value);
    return MMS_OK;
}

u8* RecordingCommand::record(u8 slotKind, void* place)
{
    u8* slot = slotOf(slotKind, place);
    // On a null slot the earlier kind and value stay, so callers must go by the returned pointer.
    if (slot != nullptr) {
        kind = slotKind;
        value = readSlot(slot);
    }
    return slot;
}

u32 GetCommand::execute(u8 slotKind, void* place)
{
    return record(slotKind, place) != nullptr ? MMS_OK : MMS_ERR_ARGUMENT;
}

u32 UnsetCommand::execute(u8 slotKind, void* place)
{
    // Recorded before the slot is emptied, so the command still holds the removed pointer for the
    // caller.
    u8* slot = record(slotKind, place);
    if (slot == nullptr) {
        return MMS_ERR_ARGUMENT;
    }
    writeSlot(slot, nullptr);
    return MMS_OK;
}

u32 AssignCommand::execute(u8 slotKind, void* place)
{
    u8* slot = record(slotKind, place);
    if (slot == nullptr) {
        return MMS_ERR_ARGUMENT;
    }
    // Here value is what the slot held before. Both outcomes return MMS_OK, so the caller tells
    // them apart by the old value: null means the new pointer went in, anything else that the
    // occupant stayed.
    if (value == nullptr) {
        writeSlot(slot, m_value);
    }
    return MMS_OK;
}

// Recurses over the field's children, appending at a running offset. Readers expect all parameter
// slots ahead of the sub-collection blocks, so the field has to number a collection's parameters
// first. Slots are not written here; the image must arrive zeroed.
u32 buildTree(u32* size, u8* image, u32 len, IField* field, const char* root, AddressHolder* holder)
{
    if (len < SEARCH_TREE_BLOCK_HEAD) {
        return MMS_ERR_RANGE;
    }
    u32 children = 0;
    if (klib_failed(field->getNumOfChildNodesFast(&children, root, holder->index, holder->depth))) {
        return MMS_ERR_MISSING;
    }
    // A collection at the deepest level is refused even when it has no children, as there is no
    // level left to number them.
    if (holder->depth >= MMS_ADDRESS_LEVELS) {
        return MMS_ERR_RANGE;
    }
    ++holder->depth;
    u32 used = SEARCH_TREE_BLOCK_HEAD;
    u32 parameterSlots = 0;
    u32 status = MMS_OK;
    for (u32 i = 0; i < children && status == MMS_OK; ++i) {
        holder->index[holder->depth - 1] = i;
        u8 category = 0xFF;
        if (klib_failed(field->getNodeCategoryFast(&category, root, holder->index, holder->depth))) {
            status = MMS_ERR_MISSING;
        } else if (category == 0) {
            u32 childSize = 0;
            // The child gets only the space still free. On failure childSize stays 0 and the loop
            // ends through status.
            status = buildTree(&childSize, image + used, len - used, field, root, holder);
            used += childSize;
        } else if (category == 1) {
            if (len - used < SEARCH_TREE_SLOT_SIZE) {
                status = MMS_ERR_RANGE;
            } else {
                used += SEARCH_TREE_SLOT_SIZE;
                ++parameterSlots;
            }
        }
    }
    // Done before the status check, so the holder returns to the caller's depth on failure as
    // well.
    --holder->depth;
    if (status != MMS_OK) {
        return status;
    }
    // The counts are known only after all children are laid out, so the head goes in last. Two
    // parameters and a sub-collection with one parameter give used = 16 + 16 + 24 = 56, hence
    // prmBytes 16 and childBytes 24.
    const T_COL_INFO info = {parameterSlots * SEARCH_TREE_SLOT_SIZE,
                             used - SEARCH_TREE_BLOCK_HEAD - parameterSlots * SEARCH_TREE_SLOT_SIZE};
    std::memcpy(image, &info, sizeof(info));
    *size = used;
    return MMS_OK;
}

u32 deliverToTree(ICommand& command, u8* image, u32 len, const u32* addr, u32 count)
{
    if (addr == nullptr && count != 0) {
        return MMS_ERR_ARGUMENT;
    }
    u8* block = image;
    u64 length = blockLength(image, image + len);
    if (length == 0) {
        return MMS_ERR_RANGE;
    }
    // In that 56-byte block, address {2, 0} skips the two parameters to the sub-collection at
    // offset 32, then picks its parameter 0 at 32 + 16 = 48.
    for (u32 level = 0; level < count; ++level) {
        const T_COL_INFO info = readInfo(block);
        const u32 parameters = info.prmBytes / SEARCH_TREE_SLOT_SIZE;
        if (addr[level] < parameters) {
            // A parameter has no children, so further levels in the address name nothing.
            if (level + 1 != count) {
                return MMS_ERR_NO_NODE;
            }
            return command.execute(ICommand::KIND_PARAMETER,
                                   block + SEARCH_TREE_BLOCK_HEAD + addr[level] * SEARCH_TREE_SLOT_SIZE);
        }
        u8* child = childBlock(block, length, addr[level] - parameters);
        if (child == nullptr) {
            return MMS_ERR_NO_NODE;
        }
        // Must precede the move to the child, because the bound is the end of the parent block.
        length = blockLength(child, block + length);
        block = child;
    }
    return command.execute(ICommand::KIND_COLLECTION, block);
}

u32 cleanUpTree(u8* image, u32 len)
{
    const u64 length = blockLength(image, image + len);
    if (length == 0) {
        return MMS_ERR_RANGE;
    }
    const T_COL_INFO info = readInfo(image);
    // The own slot and the parameter slots lie side by side, so one fill empties them; it starts
    // behind the counts, which must survive for later walks. Two parameters make 8 + 16 = 24
    // bytes.
    std::memset(image + sizeof(T_COL_INFO), 0, SEARCH_TREE_SLOT_SIZE + info.prmBytes);
    u8* at = image + SEARCH_TREE_BLOCK_HEAD + info.prmBytes;
    u8* end = image + length;
    while (at < end) {
        const u64 childLength = blockLength(at, end);
        // Unlike scanTree, a damaged block inside the image is an error here. Slots cleared before
        // it was met stay cleared.
        if (childLength == 0 || cleanUpTree(at, static_cast<u32>(childLength)) != MMS_OK) {
            return MMS_ERR_RANGE;
        }
        at += childLength;
    }
    return MMS_OK;
}

SearchTree::SearchTree() : m_head(nullptr) {}

SearchTree::~SearchTree()
{
    (void)finalize(); // going away: nothing to report to
}

SearchTree::T_ROOT_ENTRY* SearchTree::findEntry(const char* root) const
{
    // Yields null on an empty list, so callers handle "no entry" the same way with or without a
    // name.
    if (root == nullptr) {
        return m_head;
    }
    for (T_ROOT_ENTRY* entry = m_head; entry != nullptr; entry = entry->next) {
        if (mmsStrncmp(entry->name, root, MMS_NAME_SIZE) == 0) {
            return entry;
        }
    }
    return nullptr;
}

u32 SearchTree::initialize(IField* field)
{
    if (field == nullptr) {
        return MMS_ERR_ARGUMENT;
    }
    u32 roots = 0;
    // A field that cannot give its root count adds no entries, and this still counts as success.
    if (klib_failed(field->getRootNum(&roots))) {
        return MMS_OK;
    }
    u32 result = MMS_OK;
    for (u32 i = 0; i < roots; ++i) {
        char name[MMS_NAME_SIZE + 1] = {};
        u32 status = field->getRootIdentifier(name, i);
        if (!klib_failed(status)) {
            status = addRoot(field, name);
        }
        // Only the first failure is kept; the loop goes on, and entries already added stay in the
        // list.
        if (klib_failed(status) && result == MMS_OK) {
            result = status;
        }
    }
    return result;
}

u32 SearchTree::addRoot(IField* field, const char* root)
{
    if (field == nullptr) {
        return MMS_ERR_ARGUMENT;
    }
    // Names stay unique in the list. A null root matches the first entry, so it can be added only
    // while the list is empty.
    if (findEntry(root) != nullptr) {
        return MMS_ERR_EXISTS;
    }
    u32 collections = 0;
    u32 parameters = 0;
    u32 status = field->getColAddrNum(&collections, root);
    if (klib_failed(status)) {
        return status;
    }
    status = field->getPrmAddrNum(&parameters, root);
    if (klib_failed(status)) {
        return status;
    }
    // Each collection takes 16 bytes and each parameter 8, so two collections and three parameters
    // need 32 + 24 = 56. The collection count has to include the root itself, or buildTree runs
    // out of room and fails with MMS_ERR_RANGE.
    const u64 image =
        static_cast<u64>(collections) * SEARCH_TREE_BLOCK_HEAD + static_cast<u64>(parameters) * SEARCH_TREE_SLOT_SIZE;
    if (image == 0) {
        return MMS_OK;
    }
    const u64 length = image + sizeof(T_ROOT_ENTRY);
    // Both the length field and the allocation size are 32 bits wide.
    if (length > 0xFFFFFFFFu) {
        return MMS_ERR_RANGE;
    }
    T_ROOT_ENTRY* entry = static_cast<T_ROOT_ENTRY*>(mmsMalloc(static_cast<u32>(length)));
    if (entry == nullptr) {
        return MMS_ERR_MEMORY;
    }
    // buildTree writes only the counts, so this zero fill is what makes every slot start out
    // empty.
    std::memset(entry, 0, static_cast<size_t>(length));
    entry->length = static_cast<u32>(length);
    if (root != nullptr) {
        // Cut to the name size on purpose; roots are registered under names that fit.
        (void)mmsStrncpy(entry->name, root, mmsStrnlen(root, MMS_NAME_SIZE - 1));
    }
    AddressHolder holder = {};
    u32 built = 0;
    status = buildTree(&built, imageOf(entry), static_cast<u32>(image), field, root, &holder);
    // The entry is not linked yet, so a failed build is dropped without touching the list.
    if (status != MMS_OK) {
        mmsFree(entry);
        return status;
    }
    // Appending keeps the order of registration: the first entry, which a null root names, does
    // not change when more roots are added.
    T_ROOT_ENTRY** tail = &m_head;
    while (*tail != nullptr) {
        tail = &(*tail)->next;
    }
    *tail = entry;
    return MMS_OK;
}

u32 SearchTree::getRootNum(u32* count) const
{
    if (count == nullptr) {
        return MMS_ERR_ARGUMENT;
    }
    u32 n = 0;
    for (const T_ROOT_ENTRY* entry = m_head; entry != nullptr; entry = entry->next) {
        ++n;
    }
    *count = n;
    return MMS_OK;
}

u32 SearchTree::getRootId(char* buf, u32 len, u32 n) const
{
    if (buf == nullptr || len == 0) {
        return MMS_ERR_ARGUMENT;
    }
    // Numbers count from 0 in list order, so deleting a root moves the later ones down by one.
    const T_ROOT_ENTRY* entry = m_head;
    for (u32 i = 0; entry != nullptr && i < n; ++i) {
        entry = entry->next;
    }
    if (entry == nullptr) {
        return MMS_ERR_ARGUMENT;
    }
    // The terminator stays inside the caller's len bytes.
    const u32 room = (len < MMS_NAME_SIZE ? len : MMS_NAME_SIZE) - 1;
    buf[0] = '\0';                            // a one-byte buffer takes the terminator alone
    (void)mmsStrncpy(buf, entry->name, room); // cut to the caller's room on purpose
    return MMS_OK;
}

u32 SearchTree::deliver(ICommand& command, const char* root, const u32* addr, u32 count)
{
    // Checked before the lookup, so a bad address gives MMS_ERR_ARGUMENT even when the root is
    // unknown.
    if (addr == nullptr && count != 0) {
        return MMS_ERR_ARGUMENT;
    }
    T_ROOT_ENTRY* entry = findEntry(root);
    if (entry == nullptr) {
        return MMS_ERR_NO_NODE;
    }
    return deliverToTree(command, imageOf(entry), imageLength(entry), addr, count);
}

u32 SearchTree::set(void* value, const char* root, const u32* addr, u32 count)
{
    // Overwrites whatever the slot held without handing it back; use assign to keep an occupant or
    // unset to fetch it first.
    SetCommand command(value);
    return deliver(command, root, addr, count);
}

namespace {

// Runs a reading command and hands out what it found.
template <typename Command>
u32 reportSlot(u32 status, const Command& command, void** value, u8* kind)
{
    // The command arrives by reference, so its fields are read only after deliver has filled them.
    // On failure the caller's outputs stay untouched.
    if (status == MMS_OK) {
        if (value != nullptr) {
            *value = command.value;
        }
        if (kind != nullptr) {
            *kind = command.kind;
        }
    }
    return status;
}

} // namespace

u32 SearchTree::get(void** value, u8* kind, const char* root, const u32* addr, u32 count)
{
    GetCommand command;
    return reportSlot(deliver(command, root, addr, count), command, value, kind);
}

u32 SearchTree::unset(void** value, u8* kind, const char* root, const u32* addr, u32 count)
{
    UnsetCommand command;
    return reportSlot(deliver(command, root, addr, count), command, value, kind);
}

u32 SearchTree::assign(void** old, u8* kind, void* value, const char* root, const u32* addr, u32 count)
{
    AssignCommand command(value);
    return reportSlot(deliver(command, root, addr, count), command, old, kind);
}

u32 SearchTree::search(void** value, u8* kind, u32* outAddr, u32* outDepth, u32 outCapacity, const char* root,
                       const u32* startAddr, u32 startCount) const
{
    T_ROOT_ENTRY* entry = findEntry(root);
    if (entry == nullptr) {
        return MMS_ERR_NO_NODE;
    }
    u8* image = imageOf(entry);
    const u64 length = blockLength(image, image + imageLength(entry));
    if (length == 0) {
        return MMS_ERR_RANGE;
    }
    // A null address or a zero count alone is enough to mean "from the top"; both are cleared so
    // that the scan sees one form.
    if (startAddr == nullptr || startCount == 0) {
        startAddr = nullptr;
        startCount = 0;
    }
    // The start is only compared, not looked up, so it need not name an existing node. Feeding
    // each found address back in as the next start visits the occupied slots one after another.
    ScanState state = {startAddr, startCount < MMS_ADDRESS_LEVELS ? startCount : MMS_ADDRESS_LEVELS, {}, nullptr, 0};
    AddressHolder path = {};
    if (!scanTree(state, image, length, path)) {
        return MMS_ERR_NOT_FOUND;
    }
    if (value != nullptr) {
        *value = state.value;
    }
    if (kind != nullptr) {
        *kind = state.kind;
    }
    if (outAddr != nullptr) {
        // A small buffer gets only the leading levels, while outDepth still reports the full
        // depth, so a depth above outCapacity tells the caller the address was cut.
        const u32 room = outCapacity < MMS_ADDRESS_LEVELS ? outCapacity : MMS_ADDRESS_LEVELS;
        for (u32 i = 0; i < room && i < state.found.depth; ++i) {
            outAddr[i] = state.found.index[i];
        }
    }
    if (outDepth != nullptr) {
        *outDepth = state.found.depth;
    }
    return MMS_OK;
}

u32 SearchTree::clear(const char* root)
{
    T_ROOT_ENTRY* entry = findEntry(root);
    if (entry == nullptr) {
        return MMS_ERR_NO_NODE;
    }
    // The entry and its layout stay, so the same addresses remain usable afterwards.
    return cleanUpTree(imageOf(entry), imageLength(entry));
}

u32 SearchTree::deleteRoot(const char* root)
{
    if (m_head == nullptr) {
        return NOTHING_TO_DELETE;
    }
    // Walking the links instead of the entries lets the head be unlinked like any other entry. A
    // null root removes the first one.
    for (T_ROOT_ENTRY** link = &m_head; *link != nullptr; link = &(*link)->next) {
        T_ROOT_ENTRY* entry = *link;
        if (root == nullptr || mmsStrncmp(entry->name, root, MMS_NAME_SIZE) == 0) {
            *link = entry->next;
            mmsFree(entry);
            return MMS_OK;
        }
    }
    return MMS_ERR_ARGUMENT;
}

u32 SearchTree::finalize()
{
    while (m_head != nullptr) {
        // Read before the entry is freed. The list ends up empty, so a second call, such as the
        // destructor's, finds nothing to free.
        T_ROOT_ENTRY* next = m_head->next;
        mmsFree(m_head);
        m_head = next;
    }
    return MMS_OK;
}

} // namespace MMS
