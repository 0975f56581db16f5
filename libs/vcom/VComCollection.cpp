#include "vcom/VComCollection.h"
#include "KLIB/klib_status.h"

#include <algorithm>
#include <functional>

namespace VCOM {

namespace {

bool before(const IVCom* a, const IVCom* b)
{
    return std::less<const IVCom*>()(a, b);
}

} // namespace

VComCollection::VComCollection()
    : m_ObjectList(kCapacity, KLIB::KAllocator<IVCom*>("VComCollection::m_ObjectList", 0)), m_pending(),
      m_pendingCount(0), m_userIds(), m_userIdCount(0), m_semaphore("SEM_VCC"), m_pParent(nullptr)
{
}

VComCollection::~VComCollection()
{
    for (IVCom* instance : m_ObjectList)
        (void)instance->stop(); // the instances outlive the collection: nothing to undo
}

u32 VComCollection::start(IVComWakeupFunction& parent)
{
    VComLock lock(*this);
    m_pParent = &parent;
    return 0;
}

u32 VComCollection::stop()
{
    VComLock lock(*this);
    m_pParent = nullptr;
    return 0;
}

u32 VComCollection::pendingPosition(const IVCom* instance) const
{
    u32 at = 0;
    while (at < m_pendingCount && before(m_pending[at].instance, instance))
        ++at;
    return at;
}

u32 VComCollection::findPending(const IVCom* instance) const
{
    const u32 at = pendingPosition(instance);
    return at < m_pendingCount && m_pending[at].instance == instance ? at : m_pendingCount;
}

u32 VComCollection::addInstance(u32 userId, IVCom& instance)
{
    VComLock lock(*this);
    const bool full = m_ObjectList.size() >= std::min<u32>(m_ObjectList.capacityLimit(), kCapacity);
    const bool present = std::find(m_ObjectList.begin(), m_ObjectList.end(), &instance) != m_ObjectList.end();
    if (full || present)
        return KLIB_E_FAIL;
    (void)m_ObjectList.push_back(&instance); // below the limit: checked above
    const u32 pendingAt = pendingPosition(&instance);
    std::copy_backward(m_pending + pendingAt, m_pending + m_pendingCount, m_pending + m_pendingCount + 1);
    m_pending[pendingAt] = PendingEntry{&instance, false};
    ++m_pendingCount;
    // After every entry of the same user id.
    u32 userAt = 0;
    while (userAt < m_userIdCount && m_userIds[userAt].userId <= userId)
        ++userAt;
    std::copy_backward(m_userIds + userAt, m_userIds + m_userIdCount, m_userIds + m_userIdCount + 1);
    m_userIds[userAt] = UserIdEntry{userId, &instance};
    ++m_userIdCount;
    lock.unlock();
    // Started outside the collection's lock: start takes the sockets' lock, which a wake-up
    // holds while it waits for this one. One that does not start leaves the collection again.
    const u32 started = instance.start(userId, *this);
    if (klib_failed(started)) {
        (void)removeInstance(instance); // listed above, so it is found
        return started;
    }
    return 0;
}

u32 VComCollection::removeInstance(IVCom& instance)
{
    VComLock lock(*this);
    auto listed = std::find(m_ObjectList.begin(), m_ObjectList.end(), &instance);
    if (listed != m_ObjectList.end())
        m_ObjectList.erase(listed);
    u32 result = KLIB_E_FAIL;
    const u32 pendingAt = findPending(&instance);
    if (pendingAt < m_pendingCount) {
        std::copy(m_pending + pendingAt + 1, m_pending + m_pendingCount, m_pending + pendingAt);
        --m_pendingCount;
        result = 0;
    }
    for (u32 i = 0; i < m_userIdCount; ++i) {
        if (m_userIds[i].instance == &instance) {
            std::copy(m_userIds + i + 1, m_userIds + m_userIdCount, m_userIds + i);
            --m_userIdCount;
            break;
        }
    }
    lock.unlock();
    if (result == 0)
        (void)instance.stop(); // it is out of the collection either way
    return result;
}

u32 VComCollection::getInstanceCountByUserId(u32 userId) const
{
    u32 count = 0;
    for (u32 i = 0; i < m_userIdCount; ++i) {
        if (m_userIds[i].userId == userId)
            ++count;
    }
    return count;
}

IVCom* VComCollection::getInstanceByUserId(u32 userId, u32 index) const
{
    for (u32 i = 0; i < m_userIdCount; ++i) {
        if (m_userIds[i].userId == userId && index-- == 0)
            return m_userIds[i].instance;
    }
    return nullptr;
}

IVCom* VComCollection::getInstance(u32 index) const
{
    return index < m_ObjectList.size() ? m_ObjectList[index] : nullptr;
}

u32 VComCollection::size() const
{
    return static_cast<u32>(m_ObjectList.size());
}

u32 VComCollection::wakeup(u16 taskId, IVCom& instance)
{
    VComLock lock(*this);
    const u32 at = findPending(&instance);
    if (at == m_pendingCount)
        return KLIB_E_FAIL;
    m_pending[at].hasEvents = true;
    // A hint only: the mark above stays for the next runCallback whatever the parent answers.
    if (m_pParent != nullptr)
        (void)m_pParent->wakeup(taskId, instance);
    return 0;
}

u32 VComCollection::runCallback(IVComCallback& callback)
{
    // Walks by identity rather than by position: a delivery may add or remove instances.
    const IVCom* last = nullptr;
    for (;;) {
        VComLock lock(*this);
        u32 at = 0;
        if (last != nullptr) {
            while (at < m_pendingCount && !before(last, m_pending[at].instance))
                ++at;
        }
        if (at == m_pendingCount)
            return 0;
        IVCom* instance = m_pending[at].instance;
        const bool hasEvents = m_pending[at].hasEvents;
        m_pending[at].hasEvents = false;
        lock.unlock();
        // A failed delivery is the instance's own (its callback has heard of it); the others
        // still get their events.
        if (hasEvents)
            (void)instance->runCallback(callback);
        last = instance;
    }
}

u32 VComCollection::enterCriticalSection()
{
    const u32 status = m_semaphore.enter();
    if (status != 0)
        VComDebugOutput("VComCollection::enterCriticalSection - failed.\n");
    return status;
}

u32 VComCollection::leaveCriticalSection()
{
    const u32 status = m_semaphore.leave();
    if (status != 0)
        VComDebugOutput("VComCollection::leaveCriticalSection - failed.\n");
    return status;
}

} // namespace VCOM
