#pragma once
// Owner of an ordered notification queue: a coalescing FIFO of change notices over named tables
// of items. Notifying item i of a table puts it at the tail of the one common queue (an item
// already queued moves to the tail); the reader takes items from the head with their table name
// and index. Every operation runs under the task-layer semaphore the owner names; allocation goes
// through an optional shared-memory interface, else the free store.
#include "SharedInterfaces/IOrderedNotify.h"

namespace MMS {
class ISharedMemory;
}

namespace OrderedNotify {

class SetOrderNotify;

// One named table, private to the owner.
struct T_ORDERED_NOTIFY_NOTIFY_TABLE {
    char name[ORDERED_NOTIFY_NAME_SIZE];
    void* memory; // u32 count, then the items
    void* item0;
    T_ORDERED_NOTIFY_NOTIFY_TABLE* next;
};

class OrderedNotifyCore : public IGetOrderedNotify {
public:
    OrderedNotifyCore(u16 semaphoreId, MMS::ISharedMemory* memory);
    [[nodiscard]] u32 getFirst(char name[ORDERED_NOTIFY_NAME_SIZE], u32* index) override;
    ~OrderedNotifyCore() override;
    OrderedNotifyCore(const OrderedNotifyCore&) = delete;
    OrderedNotifyCore& operator=(const OrderedNotifyCore&) = delete;

    // Adds a table of count items named by 1..23 characters; KLIB_OK, or KLIB_E_FAIL.
    [[nodiscard]] u32 create(const char* name, u32 count);
    // A notifier for the named table (the caller releases it), or null.
    SetOrderNotify* setOrderNotifyFactory(const char* name);
    // The table's item memory and its size, 4 + 16 x count; only with a shared-memory interface
    // (KLIB_OK, else KLIB_E_FAIL).
    [[nodiscard]] u32 getSharedList(const char* name, void** memory, u32* size);
    // The table whose name has exactly that length and those bytes, or null.
    T_ORDERED_NOTIFY_NOTIFY_TABLE* findKeyTable(const char* name, u32 length);
    // Table name and item index of the item at offset; KLIB_OK, or KLIB_E_FAIL.
    [[nodiscard]] u32 findTable(char name[ORDERED_NOTIFY_NAME_SIZE], u32* index, s64 offset);
    // Takes the first item off the queue (the caller holds the semaphore).
    void extractFirst();

    // The head block, for a second party (OrderedNotifySub).
    void* head() const { return m_head; }

private:
    void* allocate(u32 size);
    void release(void* block);
    T_ORDERED_NOTIFY_NOTIFY_TABLE* findNamed(const char* name);

    T_ORDERED_NOTIFY_NOTIFY_TABLE* m_tables; // in creation order
    void* m_head;
    MMS::ISharedMemory* m_memory;
    u16 m_semaphoreId;
};

} // namespace OrderedNotify
