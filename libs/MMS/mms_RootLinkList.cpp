/*
 * Keeps a doubly linked list of records found by root name, each owning a separately allocated
 * head record. Appending builds both zeroed and links them at the tail, so getLinkIndex counts in
 * append order. Destroying or clearing frees a record together with its head, so a head pointer
 * handed out earlier ends with its record. Searches walk from the front, and no lock is taken
 * here.
 */
#include "MMS/mms_RootLinkList.h"

#include "MMS/mms_StringConverter.h"
#include "MMS/mms_Wrappers.h"

namespace MMS {

RootLinkList::RootLinkList(u32* status) : m_first(nullptr), m_last(nullptr)
{
    if (status != nullptr) {
        *status = MMS_OK;
    }
}

RootLinkList::~RootLinkList()
{
    clear();
}

// Expects a non-null name; the callers test for null first.
RootLinkList::T_LINK_ROOT_INFO* RootLinkList::find(const char* root) const
{
    for (T_LINK_ROOT_INFO* record = m_first; record != nullptr; record = record->next) {
        if (mmsStrncmp(record->name, root, MMS_NAME_SIZE) == 0) {
            return record;
        }
    }
    return nullptr;
}

// Only frees. The record must already be out of the list, or its neighbours must be put right by
// the caller.
void RootLinkList::release(T_LINK_ROOT_INFO* record)
{
    mmsFree(record->head);
    mmsFree(record);
}

u32 RootLinkList::append(const char* root)
{
    T_LINK_ROOT_INFO* record = static_cast<T_LINK_ROOT_INFO*>(mmsMalloc(sizeof(T_LINK_ROOT_INFO)));
    T_LINK_LIST* head = static_cast<T_LINK_LIST*>(mmsMalloc(sizeof(T_LINK_LIST)));
    // One of the two allocations may have succeeded, so both pointers are released.
    if (record == nullptr || head == nullptr) {
        mmsFree(record);
        mmsFree(head);
        return MMS_ERR_MEMORY;
    }
    std::memset(record, 0, sizeof(*record));
    std::memset(head, 0, sizeof(*head));
    record->head = head;
    // Linking is the last step of appendItem, so after a failure the record is in no list and can
    // be released at once.
    const u32 status = appendItem(record, root);
    if (status != MMS_OK) {
        release(record);
    }
    return status;
}

u32 RootLinkList::appendItem(T_LINK_ROOT_INFO* record, const char* root)
{
    if (root == nullptr) {
        return MMS_ERR_ARGUMENT;
    }
    const T_LINK_ROOT_INFO* existing = find(root);
    if (existing != nullptr && existing->head != nullptr) {
        return MMS_ERR_EXISTS;
    }
    // The name is checked and copied before any list pointer changes, so a bad name leaves the
    // list as it was.
    const u32 status = StringConverter::nodeNameCopy(record->name, root);
    if (status != MMS_OK) {
        return status;
    }
    record->previous = m_last;
    record->next = nullptr;
    if (m_last != nullptr) {
        m_last->next = record;
    } else {
        m_first = record;
    }
    m_last = record;
    return MMS_OK;
}

u32 RootLinkList::destroy(const char* root)
{
    if (root == nullptr) {
        return MMS_ERR_ARGUMENT;
    }
    T_LINK_ROOT_INFO* record = find(root);
    if (record == nullptr) {
        return MMS_OK;
    }
    (record->previous != nullptr ? record->previous->next : m_first) = record->next;
    (record->next != nullptr ? record->next->previous : m_last) = record->previous;
    // Both sides now bypass the record. If it was the only one, m_first and m_last have both
    // become null.
    release(record);
    return MMS_OK;
}

u32 RootLinkList::getLinkNum() const
{
    u32 count = 0;
    for (const T_LINK_ROOT_INFO* record = m_first; record != nullptr; record = record->next) {
        ++count;
    }
    return count;
}

// Counts from 0; an index at or beyond the number of records gives null.
T_LINK_LIST* RootLinkList::getLinkIndex(u32 n) const
{
    const T_LINK_ROOT_INFO* record = m_first;
    for (u32 i = 0; record != nullptr && i < n; ++i) {
        record = record->next;
    }
    return record != nullptr ? record->head : nullptr;
}

T_LINK_LIST* RootLinkList::getLinkList(const char* root) const
{
    if (root == nullptr) {
        return nullptr;
    }
    const T_LINK_ROOT_INFO* record = find(root);
    return record != nullptr ? record->head : nullptr;
}

void RootLinkList::clear()
{
    while (m_first != nullptr) {
        // Has to be read before release frees the record that holds it.
        T_LINK_ROOT_INFO* next = m_first->next;
        release(m_first);
        m_first = next;
    }
    m_last = nullptr;
}

} // namespace MMS
