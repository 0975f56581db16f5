// Notifier of one table of the ordered notification queue.
#include "OrderedNotify/SetOrderNotify.h"

#include "OSWRAP/oswrap_semaphore_hold.h"
#include "OrderedNotify/OrderedNotifyQueue.h"
#include "KLIB/klib_status.h"

namespace OrderedNotify {

using detail::QueueLinks;

SetOrderNotify::SetOrderNotify(void* head, u32 count, void* item0, u16 semaphoreId)
    : m_head(head), m_count(count), m_item0(item0), m_semaphoreId(semaphoreId)
{
}

SetOrderNotify::~SetOrderNotify() = default;

u32 SetOrderNotify::release()
{
    // The object deletes itself, so it must come from new and must not be touched after this call.
    delete this;
    return KLIB_OK;
}

u32 SetOrderNotify::notify(u32 index)
{
    if (!m_head || !m_item0 || index >= m_count) {
        return KLIB_E_FAIL;
    }
    OswrapSemaphoreHold hold(m_semaphoreId);
    if (!hold.held()) {
        return KLIB_E_FAIL;
    }
    QueueLinks queue(m_head);
    // The index is widened to 64 bits before the multiplication, so the byte distance cannot wrap.
    // Index 2 lies 32 bytes past item 0, 36 past the start of the table memory.
    queue.moveToTail(queue.offsetOf(static_cast<u8*>(m_item0) + static_cast<u64>(index) * detail::kItemSize));
    return KLIB_OK;
}

} // namespace OrderedNotify
