#pragma once
// A second party of a queue: it has the head block and a table's item memory (for example
// through shared memory) and makes notifiers for them.
#include "SharedInterfaces/IOrderedNotify.h"

namespace OrderedNotify {

class SetOrderNotify;

class OrderedNotifySub {
public:
    OrderedNotifySub(u16 semaphoreId, void* head);
    virtual ~OrderedNotifySub();
    OrderedNotifySub(const OrderedNotifySub&) = delete;
    OrderedNotifySub& operator=(const OrderedNotifySub&) = delete;

    // A notifier over the table memory (a u32 count, then the items); null for a null head block
    // or memory, or when out of memory. The caller releases it.
    SetOrderNotify* setOrderNotifyFactory(void* tableMemory);

private:
    void* m_head;
    u16 m_semaphoreId;
};

} // namespace OrderedNotify
