#pragma once
// A parameter memory as its owner uses it: an unlocked core (MMS::Base or MMS::LinkBase) behind
// the owner's two locks. Each status operation takes the lock its entry in mms_FieldOperations.h
// names: structure reads the control lock; value operations (writes, reads, dirty scans, exports,
// imports, dumps) the parameter lock; structure changes (build, roots, subscriptions, nodes,
// plugins, sharing, copying) the control lock, then the parameter lock. A copy between two
// memories holds the source's locks, then the destination's. A null IMutex means no locks are
// taken. The change trigger is woken inside the locks. Both cores are instantiated in the .cpp.
#include "MMS/mms_IField.h"
#include "MMS/mms_MutexLock.h"

namespace MMS {

template <class Core>
class LockedField : public IField {
public:
    // The core takes the arguments behind the mutex.
    template <class... CoreArgs>
    explicit LockedField(IMutex* mutex, CoreArgs... coreArgs) : m_core(coreArgs...), m_mutex(mutex)
    {
    }
    LockedField(const LockedField&) = delete;
    LockedField& operator=(const LockedField&) = delete;

    IEventFlagTrigger* getEventTrigger() override;
    IMutex* getMutex() override;
    MMS_FIELD_OPERATIONS(MMS_FIELD_DECLARE_OVERRIDE)
    [[nodiscard]] u32 copyPrm(const char* srcRoot, IField* dst, const char* dstRoot, u8 mode, u32 subscribeId) override;
    [[nodiscard]] u32 copyPrm(const char* srcRoot, const char* dstRoot, u8 mode, u32 subscribeId) override;

    // Copies a shared-root record into the named root under this memory's locks; the source
    // side of copyPrm calls it on the destination.
    [[nodiscard]] virtual u32 copyDstPrm(const char* root, const sharedRootInfo& info, u8 mode, u32 subscribeId);

protected:
    [[nodiscard]] virtual u32 _copyPrm(const char* srcRoot, IField* dst, const char* dstRoot, u8 mode, u32 subscribeId);

    Core m_core;
    IMutex* m_mutex;
};

} // namespace MMS
