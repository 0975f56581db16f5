#pragma once
// The unlocked core of a parameter memory: the list of its roots, its build state and its
// subscribers. Every addressed operation is routed to the root named in the call (null: the
// first root); changes are reported to the memory's IEventFlagTrigger, synchronously on the
// calling thread. Dumps put the export images of all roots into one block and take them apart.
// Base takes no lock: MMS::Field wraps it and takes the owner's locks around every call.
#include "MMS/mms_DumpHeaderInfo.h"
#include "MMS/mms_IField.h"
#include "SharedInterfaces/mms_ISharedMemory.h"
#include "MMS/mms_RootList.h"

namespace MMS {

class Base : public IField {
public:
    MMS_DECLARE_ALLOCATOR

    // Build states.
    static constexpr u8 STATUS_BUILDING = 1;
    static constexpr u8 STATUS_READY = 2;
    static constexpr u8 STATUS_BROKEN = 3; // the root list could not be made

    // Options of imports (the other bits are the roots').
    static constexpr u8 IMPORT_NO_EVENT = 0x02;

    Base(IEventFlagTrigger* trigger, ISharedMemory* nodes, ISharedMemory* values, ISharedMemory* lists);
    ~Base() override;
    Base(const Base&) = delete;
    Base& operator=(const Base&) = delete;

    IEventFlagTrigger* getEventTrigger() override;
    IMutex* getMutex() override;
    MMS_FIELD_OPERATIONS(MMS_FIELD_DECLARE_OVERRIDE)
    [[nodiscard]] u32 copyPrm(const char* srcRoot, IField* dst, const char* dstRoot, u8 mode, u32 subscribeId) override;
    [[nodiscard]] u32 copyPrm(const char* srcRoot, const char* dstRoot, u8 mode, u32 subscribeId) override;

    // Shared roots and per-root extras.
    [[nodiscard]] virtual u32 recoveryRoot(const char* root, const sharedRootInfo& info, u8 mode);
    [[nodiscard]] virtual u32 copyPrm(sharedRootInfo* info, const char* root);
    [[nodiscard]] virtual u32 copyDstPrm(const char* root, const sharedRootInfo& info, u8 mode, u32 subscribeId);
    [[nodiscard]] virtual u32 getUuid(char* uuid, const char* root);
    [[nodiscard]] virtual u32 clearDirtyFlag(const char* root, u32 subscribeId);

    bool isExecuting() const { return m_status == STATUS_BUILDING; }
    bool isReady() const { return m_status == STATUS_READY; }
    // The root by entry name (null: the first root); null when absent.
    Root* searchedRootCollection(const char* root) const;

    [[nodiscard]] static u32 sendEventTrigger(IEventFlagTrigger* trigger, u8 flag, u32 subscribeId, T_TASK_LIST* list);

protected:
    struct T_SUBSCRIBE_LIST {
        T_SUBSCRIBE_LIST* previous;
        T_SUBSCRIBE_LIST* next;
        u32 subscribeId;
        u32 ringLength;
        u32 mode;
    };

    [[nodiscard]] u32 registSubscribeID(Root* root);
    [[nodiscard]] u32 unregistSubscribeID(Root* root);
    // Both always answer 0.
    u32 removeAllTaskInfo();
    u32 removeTaskInfo(T_SUBSCRIBE_LIST* entry);
    // Wakes the trigger with the root's subscribers; nothing when they cannot be fetched.
    void wakeRoot(Root* root, u8 flag, u32 subscribeId);

private:
    // Runs op on the named root when the status allows it: MMS_ERR_STATE for a wrong status,
    // MMS_ERR_NO_NODE for a missing root or list.
    template <typename Op>
    [[nodiscard]] u32 onRoot(const char* root, bool allowed, Op op)
    {
        if (!allowed) {
            return MMS_ERR_STATE;
        }
        Root* found = searchedRootCollection(root);
        return found != nullptr ? op(found) : MMS_ERR_NO_NODE;
    }
    template <typename Op>
    [[nodiscard]] u32 onReadyRoot(const char* root, Op op)
    {
        return onRoot(root, isReady(), op);
    }
    // The change event of a write or import: the root's result passes unchanged.
    [[nodiscard]] u32 afterChange(Root* root, u32 result, u8 flag, u32 subscribeId);
    [[nodiscard]] u32 afterImport(Root* root, u32 result, u8 markWriter, u8 options, u32 subscribeId);
    // Appends a root made from a shared record and subscribes the known subscribers on it.
    template <typename Append>
    [[nodiscard]] u32 appendSharedRoot(const char* root, Append append);
    [[nodiscard]] u32 importDumpRecord(const u8* record, const T_DUMP_ROOT_HEADER& header, const void* filterDump,
                                       u32 filterLen, u8 origin, u8 markWriter, u8 options, u32 subscribeId,
                                       const ISetChecker* checker);

    u8 m_status;
    RootList* m_rootList;
    IEventFlagTrigger* m_trigger;
    T_SUBSCRIBE_LIST* m_subscribers;
    T_SUBSCRIBE_LIST* m_lastSubscriber;
};

} // namespace MMS
