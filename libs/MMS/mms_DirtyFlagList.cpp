/*
 * Keeps a doubly linked list of subscriber records, each with its own flag areas, and marks bits
 * in them for other subscribers to read. createMemoryArea() or joint() must supply the origin word
 * before appendItem() can add records, and the area sizes in force at that moment decide which
 * blocks a record gets. Marking walks the list and writes through settingArea, while
 * getTaskDirtyMem() reads through gettingArea; the exchange methods move each along the ring
 * separately. Links are offsets from the origin word, 0 meaning none. clear() empties the list and
 * detaches from the origin.
 */
#include "MMS/mms_DirtyFlagList.h"

#include <cstring>
#include <initializer_list>

#include "KLIB/klib_cfg.h"
#include "MMS/mms_CommonFunction.h"

namespace MMS {

namespace {
const char kSourcePath[] = "MMS/Core/mms_DirtyFlagList";
}

TaskItemList::TaskItemList()
    : m_ownsOrigin(0), m_origin(nullptr), m_dirtySize(0), m_importFlagSize(0), m_localDirty(nullptr)
{
}

TaskItemList::~TaskItemList()
{
    // Only the heap area is released here. The records and an owned origin word need a wrapper to
    // be freed, so clear() has to run before destruction.
    deleteDummyMemory();
}

u32 TaskItemList::deleteDummyMemory()
{
    mmsFree(m_localDirty);
    m_localDirty = nullptr;
    // Size 0 goes with the null pointer and lets setDirtySize() accept a new size.
    m_dirtySize = 0;
    return 0;
}

// Offset 0 can stand for "none" because the origin word itself lies there, so no record or area
// can. Offsets are signed, since a block may lie below the origin.
u8* TaskItemList::getAbsolute(s64 relative) const
{
    if (m_origin == nullptr || relative == 0) {
        return nullptr;
    }
    return reinterpret_cast<u8*>(m_origin) + relative;
}

// Inverse of getAbsolute(): null becomes 0, so an absent block can be stored without a special
// case.
s64 TaskItemList::getRelative(const void* pointer) const
{
    if (m_origin == nullptr || pointer == nullptr) {
        return 0;
    }
    return static_cast<const u8*>(pointer) - reinterpret_cast<const u8*>(m_origin);
}

u32 TaskItemList::createMemoryArea(SharedMemWrapper* wrapper)
{
    if (wrapper == nullptr) {
        return MMS_ERR_MISSING;
    }
    // An origin already attached is emptied and let go first; if that fails, the old one stays
    // attached.
    if (m_origin != nullptr) {
        const u32 status = clear(wrapper);
        if (klib_failed(status)) {
            return status;
        }
    }
    s64* origin = static_cast<s64*>(wrapper->malloc(sizeof(s64)));
    if (origin == nullptr) {
        return MMS_ERR_MEMORY;
    }
    *origin = 0;
    // The word holds the offset of the head record, and the 0 stored in it means an empty list.
    m_origin = origin;
    m_ownsOrigin = 1;
    return 0;
}

// Attaches to an origin word that belongs to someone else. The word must be writable despite the
// const, because appending and erasing store a new head offset through it.
u32 TaskItemList::joint(const s64* origin)
{
    if (origin == nullptr || m_origin != nullptr) {
        return MMS_ERR_ARGUMENT;
    }
    m_origin = const_cast<s64*>(origin);
    m_ownsOrigin = 0;
    return 0;
}

// Frees every record whatever its reference count, on a joined list too; the origin word itself is
// freed only if this object owns it.
u32 TaskItemList::clear(SharedMemWrapper* wrapper)
{
    if (m_origin == nullptr) {
        return 0;
    }
    // A missing wrapper is accepted only when there is nothing to free: a joined origin whose list
    // is empty.
    if (wrapper == nullptr && (*m_origin != 0 || m_ownsOrigin != 0)) {
        return MMS_ERR_MISSING;
    }
    // The head is read anew on each pass because each pass unlinks it.
    while (_T_APP_INFO* record = front()) {
        const T_TASK_ITEM* task = reinterpret_cast<const T_TASK_ITEM*>(getAbsolute(record->taskRecord));
        if (task == nullptr) {
            klib_cfg_dbgbrk(kSourcePath, __LINE__);
            // No id to erase by: unlink the head record directly.
            *m_origin = record->next;
            if (_T_APP_INFO* next = reinterpret_cast<_T_APP_INFO*>(getAbsolute(record->next))) {
                next->previous = 0;
            }
            removeAppInfo(wrapper, record);
            continue;
        }
        // find() returns the first record with this id, which is the head itself, so the loop gets
        // shorter even if an id occurs twice.
        eraseItem(wrapper, task->subscribeId);
    }
    if (m_ownsOrigin != 0) {
        wrapper->free(m_origin);
    }
    m_origin = nullptr;
    m_ownsOrigin = 0;
    return 0;
}

// A size of 0 sets nothing: no local area, and the size may still be set later.
u32 TaskItemList::setDirtySize(u32 bytes)
{
    // The size is fixed once set, because rings are allocated and stepped by it; resetAreaSizes()
    // opens it again.
    if (m_dirtySize != 0) {
        return MMS_ERR_ARGUMENT;
    }
    if (bytes == 0) {
        return 0;
    }
    u8* area = static_cast<u8*>(mmsMalloc(bytes));
    if (area == nullptr) {
        return MMS_ERR_MEMORY;
    }
    std::memset(area, 0, bytes);
    m_localDirty = area;
    // Stored only after the allocation succeeded, so a failed call can be repeated.
    m_dirtySize = bytes;
    return 0;
}

// Can be set once to a nonzero value until resetAreaSizes(). It affects only records appended
// afterwards, as the import areas are allocated in appendItem().
u32 TaskItemList::setImportFlagSize(u32 bytes)
{
    if (m_importFlagSize != 0) {
        return MMS_ERR_ARGUMENT;
    }
    m_importFlagSize = bytes;
    return 0;
}

u32 TaskItemList::resetAreaSizes()
{
    deleteDummyMemory();
    m_importFlagSize = 0;
    return 0;
}

TaskItemList::_T_APP_INFO* TaskItemList::front() const
{
    if (m_origin == nullptr) {
        return nullptr;
    }
    return reinterpret_cast<_T_APP_INFO*>(getAbsolute(*m_origin));
}

// Linear walk from the head. The id is kept in the task record, so a record without one never
// matches.
TaskItemList::_T_APP_INFO* TaskItemList::find(u32 id) const
{
    for (_T_APP_INFO* record = front(); record != nullptr;
         record = reinterpret_cast<_T_APP_INFO*>(getAbsolute(record->next))) {
        const T_TASK_ITEM* task = reinterpret_cast<const T_TASK_ITEM*>(getAbsolute(record->taskRecord));
        if (task != nullptr && task->subscribeId == id) {
            return record;
        }
    }
    return nullptr;
}

// Returns an offset from the origin, not an address; 0 means the list is empty.
u64 TaskItemList::getFrontTaskItem() const
{
    const _T_APP_INFO* record = front();
    return record != nullptr ? static_cast<u64>(record->taskRecord) : 0;
}

// Subscribing a known id again only raises its reference count; mode and ringLength are then
// ignored and the first ones stay in force.
u32 TaskItemList::append(SharedMemWrapper* wrapper, u32 mode, u32 id, u32 ringLength)
{
    if (_T_APP_INFO* record = find(id)) {
        // The 16-bit count stops at 65535 instead of wrapping to 0.
        if (record->referenceCount < 0xFFFF) {
            ++record->referenceCount;
        }
        return 0;
    }
    return appendItem(wrapper, mode, id, ringLength);
}

// Adds a record without looking for the id. append() does that check first, since find() would
// never reach a second record with the same id.
u32 TaskItemList::appendItem(SharedMemWrapper* wrapper, u32 mode, u32 id, u32 ringLength)
{
    if (wrapper == nullptr) {
        return MMS_ERR_MISSING;
    }
    if (m_origin == nullptr || ringLength == 0) {
        return MMS_ERR_ARGUMENT;
    }
    // Multiplied in 64 bits so that the limit test sees the true size: 65536 entries of 65536
    // bytes would come out as 0 in 32 bits. A dirty size of 0 gives a record without a ring.
    const u64 ringBytes = static_cast<u64>(ringLength) * m_dirtySize;
    if (ringBytes > 0xFFFFFFFFu) {
        return MMS_ERR_ARGUMENT;
    }
    _T_APP_INFO* record = static_cast<_T_APP_INFO*>(wrapper->malloc(sizeof(_T_APP_INFO)));
    T_TASK_ITEM* task = static_cast<T_TASK_ITEM*>(wrapper->malloc(sizeof(T_TASK_ITEM)));
    u8* ring = ringBytes != 0 ? static_cast<u8*>(wrapper->malloc(static_cast<u32>(ringBytes))) : nullptr;
    // All three blocks are requested before the test, so a failure returns whichever were obtained
    // and leaves the list untouched.
    if (record == nullptr || task == nullptr || (ringBytes != 0 && ring == nullptr)) {
        if (record != nullptr) {
            wrapper->free(record);
        }
        if (task != nullptr) {
            wrapper->free(task);
        }
        if (ring != nullptr) {
            wrapper->free(ring);
        }
        return MMS_ERR_MEMORY;
    }
    std::memset(record, 0, sizeof(*record));
    std::memset(task, 0, sizeof(*task));
    if (ring != nullptr) {
        std::memset(ring, 0, static_cast<u32>(ringBytes));
    }
    task->subscribeId = id;
    record->ring = getRelative(ring);
    record->ringLength = ringLength;
    // Marking and reading both start at the first ring entry; without a ring, all three offsets
    // are 0.
    record->settingArea = record->ring;
    record->gettingArea = record->ring;
    record->taskRecord = getRelative(task);
    record->modeBits = mode;
    record->referenceCount = 1;
    if (m_importFlagSize != 0) {
        // An import area that cannot be had stays absent: that subscriber sees no import marks.
        for (s64* area : {&record->importFlagArea, &record->importSearcherArea}) {
            u8* block = static_cast<u8*>(wrapper->malloc(m_importFlagSize));
            if (block != nullptr) {
                std::memset(block, 0, m_importFlagSize);
                *area = getRelative(block);
            }
        }
    }
    // New records go to the tail, so the list keeps subscription order.
    _T_APP_INFO* last = front();
    while (last != nullptr && last->next != 0) {
        last = reinterpret_cast<_T_APP_INFO*>(getAbsolute(last->next));
    }
    if (last == nullptr) {
        *m_origin = getRelative(record);
    } else {
        last->next = getRelative(record);
        record->previous = getRelative(last);
        // The task records form a chain of their own, parallel to the records, and it must be
        // extended in step with them.
        T_TASK_ITEM* lastTask = reinterpret_cast<T_TASK_ITEM*>(getAbsolute(last->taskRecord));
        if (lastTask != nullptr) {
            lastTask->next = record->taskRecord;
        }
    }
    return 0;
}

// Drops one reference and removes the record only with the last one, so each append() needs a
// matching erase().
u32 TaskItemList::erase(SharedMemWrapper* wrapper, u32 id)
{
    _T_APP_INFO* record = find(id);
    if (record == nullptr) {
        return 0;
    }
    if (record->referenceCount > 1) {
        --record->referenceCount;
        return 0;
    }
    return eraseItem(wrapper, id);
}

// Removes the record at once, whatever its reference count.
u32 TaskItemList::eraseItem(SharedMemWrapper* wrapper, u32 id)
{
    _T_APP_INFO* record = find(id);
    if (record == nullptr || m_origin == nullptr) { // a record is only found under an origin
        return 0;
    }
    _T_APP_INFO* previous = reinterpret_cast<_T_APP_INFO*>(getAbsolute(record->previous));
    _T_APP_INFO* next = reinterpret_cast<_T_APP_INFO*>(getAbsolute(record->next));
    const T_TASK_ITEM* task = reinterpret_cast<const T_TASK_ITEM*>(getAbsolute(record->taskRecord));
    if (previous != nullptr) {
        previous->next = record->next;
        T_TASK_ITEM* previousTask = reinterpret_cast<T_TASK_ITEM*>(getAbsolute(previous->taskRecord));
        if (previousTask != nullptr) {
            // The task chain is bridged the same way, before removeAppInfo() frees the task that
            // holds the link.
            previousTask->next = task != nullptr ? task->next : 0;
        }
    } else {
        *m_origin = record->next;
    }
    if (next != nullptr) {
        next->previous = record->previous;
    }
    removeAppInfo(wrapper, record);
    return 0;
}

// Frees a record and its blocks; the caller must have unlinked it first.
void TaskItemList::removeAppInfo(SharedMemWrapper* wrapper, _T_APP_INFO* record)
{
    if (wrapper == nullptr) {
        return;
    }
    // settingArea and gettingArea are left out because they point into the ring; freeing them
    // would release the same block again or an address inside it.
    for (s64 area : {record->ring, record->importFlagArea, record->importSearcherArea, record->taskRecord}) {
        if (area != 0) {
            wrapper->free(getAbsolute(area));
        }
    }
    wrapper->free(record);
}

// Advances one entry and wraps after the last. With a ring at offset 100, 3 entries and a dirty
// size of 16, last is 132, so the entry goes 100, 116, 132 and back to 100. A ring of length 1
// stays where it is.
u32 TaskItemList::exchangeDirtyArea(s64* entry, s64 ring, u32 ringLength)
{
    if (entry == nullptr || ringLength == 0) {
        return MMS_ERR_ARGUMENT;
    }
    if (ring == 0) {
        return 0; // subscribed while the dirty size was 0: there is no ring to step through
    }
    const s64 last = ring + static_cast<s64>(ringLength - 1) * m_dirtySize;
    *entry = *entry >= last ? ring : *entry + m_dirtySize;
    return 0;
}

// Moves only the marking side. With two entries, one call sends new marks to the second while
// readers stay on the first, until exchangeGettingDirtyArea() follows.
u32 TaskItemList::exchangeSettingDirtyArea(u32 id)
{
    _T_APP_INFO* record = find(id);
    if (record == nullptr) {
        return MMS_ERR_NOT_FOUND;
    }
    return exchangeDirtyArea(&record->settingArea, record->ring, record->ringLength);
}

u32 TaskItemList::exchangeGettingDirtyArea(u32 id)
{
    _T_APP_INFO* record = find(id);
    if (record == nullptr) {
        return MMS_ERR_NOT_FOUND;
    }
    return exchangeDirtyArea(&record->gettingArea, record->ring, record->ringLength);
}

u32 TaskItemList::setDirtyFlag(u32 id)
{
    _T_APP_INFO* record = find(id);
    if (record == nullptr) {
        return MMS_ERR_ARGUMENT;
    }
    // Works on the start of the ring, wherever settingArea and gettingArea stand. A record without
    // a ring is left alone and still counts as success.
    if (u8* ring = getAbsolute(record->ring)) {
        std::memset(ring, 0xFF, m_dirtySize);
    }
    return 0;
}

u32 TaskItemList::resetDirtyFlag(u32 id)
{
    _T_APP_INFO* record = find(id);
    if (record == nullptr) {
        return MMS_ERR_ARGUMENT;
    }
    if (u8* ring = getAbsolute(record->ring)) {
        std::memset(ring, 0, m_dirtySize);
    }
    return 0;
}

// Common walk of the three markers; the selector decides which area of each record is written. A
// record with mode bits 2 is skipped for subscribeMode 6, which shares bit 2, but marked for
// subscribeMode 4.
void TaskItemList::markAll(u32 subscribeMode, u32 bit, u32 subscribeId, u8 markWriter, const IFlagSelector& selector)
{
    for (_T_APP_INFO* record = front(); record != nullptr;
         record = reinterpret_cast<_T_APP_INFO*>(getAbsolute(record->next))) {
        const T_TASK_ITEM* task = reinterpret_cast<const T_TASK_ITEM*>(getAbsolute(record->taskRecord));
        if (task == nullptr || (markWriter == 0 && task->subscribeId == subscribeId) ||
            (record->modeBits & subscribeMode) != 0) {
            continue;
        }
        CommonFunction::dirtyFlagController(getAbsolute(selector.get(record)), bit, 1);
    }
}

u32 TaskItemList::setDirtyFlag(u32 subscribeMode, u32 bit, u32 subscribeId, u8 markWriter, u8 local)
{
    // The local area is marked regardless of the writer and mode filters, which apply to
    // subscribers only.
    if (local != 0 && m_localDirty != nullptr) {
        CommonFunction::dirtyFlagController(m_localDirty, bit, 1);
    }
    markAll(subscribeMode, bit, subscribeId, markWriter, SettingAreaSelector());
    return 0;
}

u32 TaskItemList::setImportFlag(u32 subscribeMode, u32 bit, u32 subscribeId, u8 markWriter)
{
    markAll(subscribeMode, bit, subscribeId, markWriter, ImportFlagSelector());
    return 0;
}

u32 TaskItemList::setImportSearcher(u32 subscribeMode, u32 bit, u32 subscribeId, u8 markWriter)
{
    markAll(subscribeMode, bit, subscribeId, markWriter, ImportSearcherSelector());
    return 0;
}

// Null means either an unknown id or a record that lacks the chosen area.
u8* TaskItemList::getTaskFlag(u32 id, const IFlagSelector& selector) const
{
    const _T_APP_INFO* record = find(id);
    return record != nullptr ? getAbsolute(selector.get(record)) : nullptr;
}

// Reads through gettingArea, so it differs from getTaskSettingMem() once one side has been moved
// on.
u8* TaskItemList::getTaskDirtyMem(u32 id) const
{
    const _T_APP_INFO* record = find(id);
    return record != nullptr ? getAbsolute(record->gettingArea) : nullptr;
}

u8* TaskItemList::getTaskSettingMem(u32 id) const
{
    return getTaskFlag(id, SettingAreaSelector());
}

u8* TaskItemList::getTaskImportFlagMem(u32 id) const
{
    return getTaskFlag(id, ImportFlagSelector());
}

u8* TaskItemList::getTaskImportSearcherMem(u32 id) const
{
    return getTaskFlag(id, ImportSearcherSelector());
}

// 0 means not subscribed: a record starts at 1, and erase() removes it at 1 instead of counting
// down to 0.
u16 TaskItemList::getReferenceCount(u32 id) const
{
    const _T_APP_INFO* record = find(id);
    return record != nullptr ? record->referenceCount : 0;
}

// Reports 1 if bit 0 is set in either import area of the subscriber; out is written only on
// success.
u32 TaskItemList::getTransactionDirty(u8* out, u32 id) const
{
    if (out == nullptr) {
        return MMS_ERR_ARGUMENT;
    }
    const _T_APP_INFO* record = find(id);
    if (record == nullptr) {
        return MMS_ERR_ARGUMENT;
    }
    *out = (CommonFunction::isDirty(getAbsolute(record->importSearcherArea), 0) != 0 ||
            CommonFunction::isDirty(getAbsolute(record->importFlagArea), 0) != 0)
               ? 1
               : 0;
    return 0;
}

} // namespace MMS
