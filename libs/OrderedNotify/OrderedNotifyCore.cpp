// Owner of the ordered notification queue: tables, the reader side, allocation.
#include "OrderedNotify/OrderedNotifyCore.h"

#include "OSWRAP/oswrap_semaphore_hold.h"
#include "OrderedNotify/OrderedNotifyQueue.h"
#include "OrderedNotify/SetOrderNotify.h"

#include "KLIB/klib_text.h"
#include "SharedInterfaces/mms_ISharedMemory.h"
#include "KLIB/klib_status.h"

#include <cstdlib>
#include <cstring>
#include <new>

namespace OrderedNotify {

using detail::QueueLinks;

namespace {

// Length of a table name, or 0 for one that is empty or does not fit (24 or more characters).
u32 nameLength(const char* name)
{
    u32 length = 0;
    // Callers take 0 as a refusal, so a null pointer, an empty name and an overlong one end alike.
    // At most 23 bytes ever reach a 24-byte name field, which keeps room for the NUL.
    if (!name || klib_strnlen(name, ORDERED_NOTIFY_NAME_SIZE, &length) != 0 || length >= ORDERED_NOTIFY_NAME_SIZE) {
        return 0;
    }
    return length;
}

} // namespace

OrderedNotifyCore::OrderedNotifyCore(u16 semaphoreId, MMS::ISharedMemory* memory)
    : m_tables(nullptr), m_head(nullptr), m_memory(memory), m_semaphoreId(semaphoreId)
{
    // A constructor cannot return a status, so a failed allocation shows only as a null m_head,
    // which the operations on the queue test before they use it.
    m_head = allocate(sizeof(T_ORDERED_NOTIFY_INFO));
    if (m_head) {
        // Zeroed first and last mean an empty queue. No item can have offset 0, since the head
        // block itself stands there.
        std::memset(m_head, 0, sizeof(T_ORDERED_NOTIFY_INFO));
    }
}

// Notifiers keep plain pointers to the head block and the items, so they must not be used once the
// owner is gone.
OrderedNotifyCore::~OrderedNotifyCore()
{
    OswrapSemaphoreHold hold(m_semaphoreId);
    while (m_tables) {
        T_ORDERED_NOTIFY_NOTIFY_TABLE* table = m_tables;
        // The list steps on before the delete, because next goes with the table. Item memory
        // returns through release, the table record through delete, each the way it was obtained.
        m_tables = table->next;
        release(table->memory);
        delete table;
    }
    release(m_head);
}

void* OrderedNotifyCore::allocate(u32 size)
{
    return m_memory ? m_memory->malloc(size) : std::malloc(size);
}

void OrderedNotifyCore::release(void* block)
{
    if (!block) {
        return;
    }
    if (m_memory) {
        m_memory->free(block);
    } else {
        std::free(block);
    }
}

u32 OrderedNotifyCore::create(const char* name, u32 count)
{
    u32 length = nameLength(name);
    // The size must fit the allocator's 32-bit request.
    const u64 size = detail::kCountSize + static_cast<u64>(count) * detail::kItemSize;
    // The largest count that passes is 268435455, giving 4294967284 bytes; one more would need
    // 4294967300, past 32 bits.
    if (!m_head || length == 0 || count == 0 || size > 0xFFFFFFFFu) {
        return KLIB_E_FAIL;
    }
    OswrapSemaphoreHold hold(m_semaphoreId);
    // Table names stay unique. The search and the append below share one hold, so two callers
    // cannot both add the same name.
    if (!hold.held() || findKeyTable(name, length)) {
        return KLIB_E_FAIL;
    }
    void* memory = allocate(static_cast<u32>(size));
    if (!memory) {
        return KLIB_E_FAIL;
    }
    // Zero links mark an item as not queued, which moveToTail relies on.
    std::memset(memory, 0, static_cast<size_t>(size));
    detail::writeCount(memory, count);
    // The parentheses zero the record, so copying only length bytes still leaves the name
    // NUL-padded.
    auto* table = new (std::nothrow) T_ORDERED_NOTIFY_NOTIFY_TABLE();
    if (!table) {
        release(memory);
        return KLIB_E_FAIL;
    }
    std::memcpy(table->name, name, length);
    table->memory = memory;
    table->item0 = static_cast<u8*>(memory) + detail::kCountSize;
    table->next = nullptr;
    // end points at the link to fill, either m_tables or the last table's next, so an empty list
    // needs no case of its own.
    T_ORDERED_NOTIFY_NOTIFY_TABLE** end = &m_tables;
    while (*end) {
        end = &(*end)->next;
    }
    *end = table;
    return KLIB_OK;
}

T_ORDERED_NOTIFY_NOTIFY_TABLE* OrderedNotifyCore::findKeyTable(const char* name, u32 length)
{
    if (!name) {
        return nullptr;
    }
    for (T_ORDERED_NOTIFY_NOTIFY_TABLE* table = m_tables; table; table = table->next) {
        // Comparing lengths first keeps "ab" from matching "abc".
        if (strnlen(table->name, ORDERED_NOTIFY_NAME_SIZE) == length && std::memcmp(table->name, name, length) == 0) {
            return table;
        }
    }
    return nullptr;
}

T_ORDERED_NOTIFY_NOTIFY_TABLE* OrderedNotifyCore::findNamed(const char* name)
{
    u32 length = nameLength(name);
    return length ? findKeyTable(name, length) : nullptr;
}

SetOrderNotify* OrderedNotifyCore::setOrderNotifyFactory(const char* name)
{
    OswrapSemaphoreHold hold(m_semaphoreId);
    if (!hold.held() || !m_head) {
        return nullptr;
    }
    T_ORDERED_NOTIFY_NOTIFY_TABLE* table = findNamed(name);
    if (!table) {
        return nullptr;
    }
    return new (std::nothrow) SetOrderNotify(m_head, detail::readCount(table->memory), table->item0, m_semaphoreId);
}

u32 OrderedNotifyCore::getSharedList(const char* name, void** memory, u32* size)
{
    if (!m_memory || !memory || !size) {
        return KLIB_E_FAIL;
    }
    OswrapSemaphoreHold hold(m_semaphoreId);
    if (!hold.held()) {
        return KLIB_E_FAIL;
    }
    // The 32-bit size below cannot wrap, as create has refused larger counts; 3 items give 4 + 3 x
    // 16 = 52 bytes.
    T_ORDERED_NOTIFY_NOTIFY_TABLE* table = findNamed(name);
    if (!table) {
        return KLIB_E_FAIL;
    }
    *memory = table->memory;
    *size = detail::kCountSize + detail::readCount(table->memory) * detail::kItemSize;
    return KLIB_OK;
}

// Takes no semaphore itself; getFirst calls it inside its own hold.
u32 OrderedNotifyCore::findTable(char name[ORDERED_NOTIFY_NAME_SIZE], u32* index, s64 offset)
{
    if (!m_head || !name || !index) {
        return KLIB_E_FAIL;
    }
    QueueLinks queue(m_head);
    for (T_ORDERED_NOTIFY_NOTIFY_TABLE* table = m_tables; table; table = table->next) {
        // Offsets are signed because a table may lie below the head block in memory.
        s64 start = queue.offsetOf(table->item0);
        s64 end = start + static_cast<s64>(detail::readCount(table->memory)) * detail::kItemSize;
        // The offset must fall on an item boundary inside the table. With start 100 and 3 items,
        // end is 148: offset 132 gives index 2, while 140 is refused for its remainder of 8.
        if (offset >= start && offset < end && (offset - start) % detail::kItemSize == 0) {
            std::memcpy(name, table->name, ORDERED_NOTIFY_NAME_SIZE);
            *index = static_cast<u32>((offset - start) / detail::kItemSize);
            return KLIB_OK;
        }
    }
    return KLIB_E_FAIL;
}

void OrderedNotifyCore::extractFirst()
{
    if (m_head) {
        QueueLinks(m_head).takeFirst();
    }
}

u32 OrderedNotifyCore::getFirst(char name[ORDERED_NOTIFY_NAME_SIZE], u32* index)
{
    if (!m_head || !name || !index) {
        return KLIB_E_FAIL;
    }
    OswrapSemaphoreHold hold(m_semaphoreId);
    if (!hold.held()) {
        return KLIB_E_FAIL;
    }
    QueueLinks queue(m_head);
    // Only looks at the head; the item stays queued until its table has been searched for.
    s64 first = queue.first();
    if (first == 0) {
        return ORDERED_NOTIFY_EMPTY;
    }
    // An item that no table holds still leaves the queue.
    u32 result = findTable(name, index, first);
    extractFirst();
    return result;
}

} // namespace OrderedNotify
