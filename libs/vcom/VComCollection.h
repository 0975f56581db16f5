#pragma once
// Up to 64 socket objects of one owner thread: the collection is the wake-up sink of each,
// remembers which have events and delivers them all with one runCallback. The instances belong
// to their owner, not to the collection.
#include "KLIB/kvector.h"
#include "vcom/IVCom.h"
#include "vcom/VComSupport.h"

namespace VCOM {

class VComCollection : public IVComWakeupFunction {
public:
    static constexpr u32 kCapacity = 64;

    VComCollection();
    // Stops every instance still in it.
    ~VComCollection() override;
    VComCollection(const VComCollection&) = delete;
    VComCollection& operator=(const VComCollection&) = delete;

    [[nodiscard]] u32 start(IVComWakeupFunction& parent);
    [[nodiscard]] u32 stop();
    // Starts the instance with this collection as its sink. VCOM_E_FAIL when full or present.
    [[nodiscard]] u32 addInstance(u32 userId, IVCom& instance);
    // Stops the instance. VCOM_E_FAIL (nothing stopped) for an unknown instance.
    [[nodiscard]] u32 removeInstance(IVCom& instance);
    // Lock-free lookups for the owner thread.
    u32 getInstanceCountByUserId(u32 userId) const;
    IVCom* getInstanceByUserId(u32 userId, u32 index) const;
    IVCom* getInstance(u32 index) const;
    u32 size() const;

    // As the instances' sink: marks the instance and passes the wake-up on to the parent.
    [[nodiscard]] u32 wakeup(u16 taskId, IVCom& instance) override;
    // runCallback of every instance that was woken since its last delivery.
    [[nodiscard]] u32 runCallback(IVComCallback& callback);
    // The collection's lock; VCOM_E_FAIL (traced) when it could not be made.
    [[nodiscard]] u32 enterCriticalSection();
    [[nodiscard]] u32 leaveCriticalSection();

private:
    struct PendingEntry {
        IVCom* instance;
        bool hasEvents;
    };
    struct UserIdEntry {
        u32 userId;
        IVCom* instance;
    };

    // Where the instance stands or would stand in the pending table (ordered by identity).
    u32 pendingPosition(const IVCom* instance) const;
    // Position of the instance in the pending table, or the count when it is not there.
    u32 findPending(const IVCom* instance) const;

    KLIB::KVector<IVCom*> m_ObjectList;
    PendingEntry m_pending[kCapacity];
    u32 m_pendingCount;
    UserIdEntry m_userIds[kCapacity];
    u32 m_userIdCount;
    VComSemaphore m_semaphore;
    IVComWakeupFunction* m_pParent;
};

} // namespace VCOM
