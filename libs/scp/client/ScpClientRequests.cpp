#include "scp/client/ScpClientRequests.h"

#include "scp/common/ScpParameter.h"

#include "KLIB/klib_status.h"

namespace SCP {

bool ScpSentRequest::isSameCell(const ScpSentRequest& other) const
{
    return hasCell() && other.hasCell() && index == other.index && x == other.x && y == other.y;
}

bool ScpSentRequest::decidesCellOf(ScpParameter& table) const
{
    KVariant current;
    return newest && !klib_failed(table.getValue(current, index, x, y)) && current.toInt32() == value;
}

void ScpRequestQueue::push(const ScpSentRequest& request)
{
    if (m_count == kCapacity) {
        m_first = (m_first + 1) % kCapacity;
        --m_count;
        ++m_forgotten;
    }
    m_items[(m_first + m_count) % kCapacity] = request;
    ++m_count;
}

bool ScpRequestQueue::answersForgotten()
{
    if (m_forgotten == 0)
        return false;
    --m_forgotten;
    return true;
}

bool ScpRequestQueue::takeOldest(ScpSentRequest& out)
{
    if (answersForgotten() || m_count == 0)
        return false;
    take(0, out);
    return true;
}

void ScpRequestQueue::take(u32 i, ScpSentRequest& out)
{
    out = at(i);
    out.newest = true;
    for (u32 later = i + 1; later < m_count && out.newest; ++later)
        out.newest = !at(later).isSameCell(out);
    m_first = (m_first + i + 1) % kCapacity;
    m_count -= i + 1;
}

void ScpRequestQueue::clear()
{
    m_first = 0;
    m_count = 0;
    m_forgotten = 0;
}

} // namespace SCP
