/*
 * Keeps awaited requests in a fixed ring and works out whether the answer to one still decides its
 * parameter cell. push adds behind the youngest. Both ways of taking a request out end in take,
 * which also sets its newest mark, and decidesCellOf later combines that mark with the value the
 * table holds.
 */
#include "scp/client/ScpClientRequests.h"

#include "scp/common/ScpParameter.h"

#include "KLIB/klib_status.h"

namespace SCP {

bool ScpSentRequest::isSameCell(const ScpSentRequest& other) const
{
    return other.hasCell() && isOfCell(other.index, other.x, other.y);
}

bool ScpSentRequest::isOfCell(u32 cellIndex, u32 cellX, u32 cellY) const
{
    return hasCell() && index == cellIndex && x == cellX && y == cellY;
}

bool ScpSentRequest::decidesCellOf(ScpParameter& table) const
{
    KVariant current;
    return newest && !klib_failed(table.getValue(current, index, x, y)) && current.toInt32() == value;
}

bool ScpRequestQueue::push(const ScpSentRequest& request)
{
    if (isFull())
        return false;
    m_items[(m_first + m_count) % kCapacity] = request;
    ++m_count;
    return true;
}

bool ScpRequestQueue::takeOldest(ScpSentRequest& out)
{
    if (m_count == 0)
        return false;
    take(0, out);
    return true;
}

void ScpRequestQueue::take(u32 i, ScpSentRequest& out)
{
    out = at(i);
    out.newest = true;
    // The scan runs before the ring moves, since at counts from m_first. With m_first 510 and i 3,
    // m_first then becomes 514 % 512 = 2 and m_count drops by 4.
    for (u32 later = i + 1; later < m_count && out.newest; ++later)
        out.newest = !at(later).isSameCell(out);
    m_first = (m_first + i + 1) % kCapacity;
    m_count -= i + 1;
}

bool ScpRequestQueue::awaitsCell(u32 index, u32 x, u32 y) const
{
    for (u32 i = 0; i < m_count; ++i) {
        if (at(i).isOfCell(index, x, y))
            return true;
    }
    return false;
}

void ScpRequestQueue::notified(u32 index, u32 x, u32 y, s32 held)
{
    for (u32 i = 0; i < m_count; ++i) {
        if (at(i).isOfCell(index, x, y))
            at(i).value = held;
    }
}

void ScpRequestQueue::clear()
{
    m_first = 0;
    m_count = 0;
}

} // namespace SCP
