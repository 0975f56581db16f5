/*
 * Keeps roots under entry names in a doubly linked list and builds them over three shared memory
 * wrappers. The three append forms differ only in the Root constructor they call; appendRoot does
 * the checks, the linking and the cleanup for them. The list owns entries and roots, so a pointer
 * from get or front ends when its entry is destroyed or the list is cleared. Searches and indexes
 * run from the head, in append order.
 */
#include "MMS/mms_RootList.h"

#include <cstring>

#include "MMS/mms_StringConverter.h"
#include "MMS/mms_Wrappers.h"

namespace MMS {

namespace {

// Names compare by length (up to 24 characters) and bytes, without case folding.
bool sameName(const char* a, const char* b)
{
    // The bounded length also copes with a name that fills its field without a terminator. "ab"
    // and "abc" differ by length, so memcmp is not reached.
    const u32 length = mmsStrnlen(a, MMS_NAME_SIZE);
    return length == mmsStrnlen(b, MMS_NAME_SIZE) && std::memcmp(a, b, length) == 0;
}

} // namespace

// A failed allocation does not throw: it leaves a null wrapper and is reported through *result.
// appendRoot tests the wrappers again, so a list built this way refuses new roots.
RootList::RootList(u32* result, ISharedMemory* nodes, ISharedMemory* values, ISharedMemory* lists)
    : m_nodes(new (std::nothrow) SharedMemWrapper(nodes)), m_values(new (std::nothrow) SharedMemWrapper(values)),
      m_lists(new (std::nothrow) SharedMemWrapper(lists)), m_head(nullptr), m_tail(nullptr), m_count(0)
{
    if (result != nullptr) {
        *result = (m_nodes != nullptr && m_values != nullptr && m_lists != nullptr) ? 0 : MMS_ERR_MISSING;
    }
}

RootList::~RootList()
{
    // The roots were constructed on these wrappers, so they must be deleted before the wrappers
    // are.
    clear();
    delete m_lists;
    delete m_values;
    delete m_nodes;
}

// Builds the root through make, then decides whether it may join the list. On a failure the root
// and the entry are both released and the list stays unchanged. The name is tested only after
// construction, so a taken name still costs building and deleting a root.
template <typename Make>
u32 RootList::appendRoot(const char* entryName, Make make)
{
    if (m_nodes == nullptr || m_values == nullptr || m_lists == nullptr) {
        return MMS_ERR_MISSING;
    }
    // Starts as a failure, so a root is accepted only when its constructor stores a success.
    u32 made = MMS_ERR_MISSING;
    Root* root = make(&made);
    Entry* entry = static_cast<Entry*>(mmsMalloc(sizeof(Entry)));
    u32 status = 0;
    // The order of the tests sets which error wins: lack of memory comes before a failed
    // construction, and that before a bad or taken name.
    if (root == nullptr || entry == nullptr) {
        status = MMS_ERR_MEMORY;
    } else if (klib_failed(made)) {
        status = made;
    } else if (entryName == nullptr) {
        // Tested apart from the search, because find returns null for a null name, which would
        // look like a free one.
        status = MMS_ERR_ARGUMENT;
    } else if (find(entryName) != nullptr) {
        status = MMS_ERR_EXISTS;
    } else {
        // Zeroing also sets next to null, which the new tail relies on, as next is not assigned
        // later.
        std::memset(entry, 0, sizeof(Entry));
        status = StringConverter::nodeNameCopy(entry->name, entryName);
    }
    if (klib_failed(status)) {
        delete root;
        mmsFree(entry);
        return status;
    }
    entry->root = root;
    entry->previous = m_tail;
    if (m_tail != nullptr) {
        m_tail->next = entry;
    } else {
        m_head = entry;
    }
    m_tail = entry;
    ++m_count;
    return 0;
}

u32 RootList::append(const char* entryName, const char* functionName, u32 maxCollections, u32 maxParameters,
                     u32 stringSize)
{
    return appendRoot(entryName, [&](u32* result) {
        return new (std::nothrow)
            Root(result, m_nodes, m_values, m_lists, functionName, maxCollections, maxParameters, stringSize);
    });
}

u32 RootList::append(const char* entryName, const sharedRootInfo& info)
{
    return appendRoot(entryName,
                      [&](u32* result) { return new (std::nothrow) Root(result, m_nodes, m_values, m_lists, info); });
}

u32 RootList::append(const char* entryName, const sharedRootInfo& info, u8 jointMode, bool recovery)
{
    return appendRoot(entryName, [&](u32* result) {
        return new (std::nothrow) Root(result, m_nodes, m_values, m_lists, info, jointMode, recovery);
    });
}

RootList::Entry* RootList::find(const char* entryName) const
{
    if (entryName == nullptr) {
        return nullptr;
    }
    for (Entry* entry = m_head; entry != nullptr; entry = entry->next) {
        if (entry->root != nullptr && sameName(entry->name, entryName)) {
            return entry;
        }
    }
    return nullptr;
}

// Counts from 0 and returns null past the end: with 3 entries, index 2 is the last and 3 gives
// null.
RootList::Entry* RootList::at(u32 index) const
{
    Entry* entry = m_head;
    for (u32 i = 0; entry != nullptr && i < index; ++i) {
        entry = entry->next;
    }
    return entry;
}

// Takes an entry out of the list and lowers the count, but frees nothing. The entry must be in the
// list: one without a previous is taken for the head, one without a next for the tail.
void RootList::unlink(Entry* entry)
{
    if (entry->previous != nullptr) {
        entry->previous->next = entry->next;
    } else {
        m_head = entry->next;
    }
    if (entry->next != nullptr) {
        entry->next->previous = entry->previous;
    } else {
        m_tail = entry->previous;
    }
    --m_count;
}

u32 RootList::destroy(const char* entryName)
{
    if (entryName == nullptr) {
        return MMS_ERR_ARGUMENT;
    }
    Entry* entry = find(entryName);
    if (entry == nullptr) {
        return 0;
    }
    // Done before the deletes, while the entry's own pointers can still be read and so that the
    // list no longer leads to a root being destroyed.
    unlink(entry);
    delete entry->root;
    mmsFree(entry);
    return 0;
}

u32 RootList::clear()
{
    while (m_head != nullptr) {
        Entry* entry = m_head;
        // Moves m_head on to the next entry, which is what ends the loop; after the last one
        // m_tail is null as well.
        unlink(entry);
        delete entry->root;
        mmsFree(entry);
    }
    return 0;
}

Root* RootList::get(const char* entryName) const
{
    Entry* entry = find(entryName);
    return entry != nullptr ? entry->root : nullptr;
}

Root* RootList::get(u32 index) const
{
    Entry* entry = at(index);
    return entry != nullptr ? entry->root : nullptr;
}

Root* RootList::front() const
{
    return m_head != nullptr ? m_head->root : nullptr;
}

u32 RootList::getIdentifier(char* name24, u32 index) const
{
    if (name24 == nullptr) {
        return MMS_ERR_ARGUMENT;
    }
    Entry* entry = at(index);
    if (entry == nullptr) {
        return MMS_ERR_NO_NODE;
    }
    // The whole name field is copied however short the name is, so name24 must have room for
    // MMS_NAME_SIZE bytes.
    std::memcpy(name24, entry->name, MMS_NAME_SIZE);
    return 0;
}

} // namespace MMS
