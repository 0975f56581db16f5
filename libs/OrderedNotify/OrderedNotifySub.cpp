// Second party of the ordered notification queue.
#include "OrderedNotify/OrderedNotifySub.h"

#include "OrderedNotify/OrderedNotifyQueue.h"
#include "OrderedNotify/SetOrderNotify.h"

#include <new>

namespace OrderedNotify {

// Keeps the head pointer without owning it, so the block must outlive this object and its
// notifiers. The semaphore id must be the one the queue's owner uses.
OrderedNotifySub::OrderedNotifySub(u16 semaphoreId, void* head) : m_head(head), m_semaphoreId(semaphoreId) {}

OrderedNotifySub::~OrderedNotifySub() = default;

SetOrderNotify* OrderedNotifySub::setOrderNotifyFactory(void* tableMemory)
{
    if (!m_head || !tableMemory) {
        return nullptr;
    }
    // The count is read once, here, and bounds every later notify.
    return new (std::nothrow) SetOrderNotify(m_head, detail::readCount(tableMemory),
                                             static_cast<u8*>(tableMemory) + detail::kCountSize, m_semaphoreId);
}

} // namespace OrderedNotify
