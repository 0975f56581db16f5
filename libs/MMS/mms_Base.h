#pragma once
// The unlocked core of a parameter memory: the list of its roots, its build state and its
// subscribers. Every addressed operation is routed to the root named in the call (null: the
// first root); changes are reported to the memory's IEventFlagTrigger, synchronously on the
// calling thread. Dumps put the export images of all roots into one block and take them apart.
// Base takes no lock: MMS::Field wraps it and takes the owner's locks around every call.
#include "MMS/mms_DumpHeaderInfo.h"
#include "MMS/mms_IField.h"
#include "MMS/mms_ISharedMemory.h"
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
    u32 getStatus(u8* status) override;
    u32 getRootStatus(const char* root, u8* status) override;

    // Build.
    u32 startBuild() override;
    u32 linkBuild(u8 setDefaults) override;
    u32 finishBuild(u8 setDefaults) override;
    u32 createRoot(const char* root, const char* topName, u32 collections, u32 parameters, u32 stringSize) override;
    u32 addRoot(const char* root, const sharedRootInfo& info) override;
    u32 jointRoot(const char* root, const sharedRootInfo& info, u8 mode) override;
    u32 destroyRoot(const char* root) override;
    u32 subscribe(u32 mode, u32 subscribeId, u32 ringLength, bool raise) override;
    u32 unsubscribe(u32 subscribeId) override;
    u32 attachOrderedNotify(const char* root, void* setter) override;
    u32 setDescName(const char* root, const char* name) override;
    u32 setDescVersion(const char* root, const char* version) override;
    u32 addCollectionFast(u32* index, const char* root, const u32* addr, u32 n, const char* name,
                          u32 arraySize) override;
    u32 addCollection(u32* index, const char* root, const char* text, u32 len, const char* name,
                      u32 arraySize) override;
    u32 addPrmFast(u32* index, const char* root, const u32* addr, u32 n, const char* name, u32 arraySize, u32 type,
                   KVariant* min, KVariant* max, KVariant* def, KVariant* step, KVariant* nominal, const char* unit,
                   u32 unitSize, u32 scaling, u32 kind) override;
    u32 addPrm(u32* index, const char* root, const char* text, u32 len, const char* name, u32 arraySize, u32 type,
               KVariant* min, KVariant* max, KVariant* def, KVariant* step, KVariant* nominal, const char* unit,
               u32 unitSize, u32 scaling, u32 kind) override;
    u32 delCollectionFast(const char* root, const u32* addr, u32 n) override;
    u32 delCollection(const char* root, const char* text, u32 len) override;
    u32 delPrmFast(const char* root, const u32* addr, u32 n) override;
    u32 delPrm(const char* root, const char* text, u32 len) override;
    u32 copyPrm(const char* srcRoot, IField* dst, const char* dstRoot, u8 mode, u32 subscribeId) override;
    u32 copyPrm(const char* srcRoot, const char* dstRoot, u8 mode, u32 subscribeId) override;

    // Addresses.
    u32 cnvStrToFastAddr(u32* addr, u32* n, u32 capacity, const char* root, const char* text, u32 len) override;
    u32 cnvFastToStrAddr(char* text, u32 size, const char* root, const u32* addr, u32 n, u8 withRoot) override;
    u32 cnvScalarToFastAddr(u32* addr, u32* n, u32 capacity, const char* root, u32 scalar) override;
    u32 cnvFastToScalarAddr(u32* scalar, const char* root, const u32* addr, u32 n) override;
    u32 cnvPrmIndexToFastAddr(u32* addr, u32* ch, u32* n, u32 capacity, const char* root, u32 prmIndex) override;
    u32 cnvPrmIndexToStrAddr(char* text, u32 size, u32* ch, u32* n, u32 capacity, const char* root, u32 prmIndex,
                             u8 withRoot) override;
    u32 exchangeSettingDirtyArea(u32 subscribeId) override;
    u32 exchangeGettingDirtyArea(u32 subscribeId) override;

    // Images and dumps.
    u32 importDataUsingMuchMemoryFast(const void* image, u32 len, const void* filter, u32 filterLen, const char* root,
                                      const u32* addr, const u32* ch, u32 n, u8 origin, u8 markWriter, u8 options,
                                      u32 subscribeId, const ISetChecker* checker) override;
    u32 importDataUsingMuchMemory(const void* image, u32 len, const void* filter, u32 filterLen, const char* root,
                                  const char* text, u32 textLen, const u32* ch, u32 n, u8 origin, u8 markWriter,
                                  u8 options, u32 subscribeId, const ISetChecker* checker) override;
    u32 importDataFast(void* image, u32 len, const void* filter, u32 filterLen, const char* root, const u32* addr,
                       const u32* ch, u32 n, u8 origin, u8 markWriter, u8 options, u32 subscribeId,
                       const ISetChecker* checker) override;
    u32 importData(void* image, u32 len, const void* filter, u32 filterLen, const char* root, const char* text,
                   u32 textLen, const u32* ch, u32 n, u8 origin, u8 markWriter, u8 options, u32 subscribeId,
                   const ISetChecker* checker) override;
    u32 setDumpUsingMuchMemoryFast(const void* dump, u32 len, const void* filterDump, u32 filterLen, u8 origin,
                                   u8 markWriter, u8 options, u32 subscribeId, const ISetChecker* checker) override;
    u32 setDumpFast(void* dump, u32 len, const void* filterDump, u32 filterLen, u8 origin, u8 markWriter, u8 options,
                    u32 subscribeId, const ISetChecker* checker) override;

    // Values.
    u32 setPrmFast(const KVariant& value, const char* root, const u32* addr, const u32* ch, u32 n, u8 origin,
                   u8 markWriter, u16 limitMode, u32 subscribeId, const ISetChecker* checker) override;
    u32 setPrm(const KVariant& value, const char* root, const char* text, u32 len, const u32* ch, u32 n, u8 origin,
               u8 markWriter, u16 limitMode, u32 subscribeId, const ISetChecker* checker) override;
    u32 setPrmArrayFast(const KVariantArray& values, const char* root, const u32* addr, const u32* chFrom,
                        const u32* chTo, u32 n, u8 origin, u8 repeat, u8 markWriter, u16 limitMode, u32 subscribeId,
                        const ISetChecker* checker) override;
    u32 setPrmArray(const KVariantArray& values, const char* root, const char* text, u32 len, const u32* chFrom,
                    const u32* chTo, u32 n, u8 origin, u8 repeat, u8 markWriter, u16 limitMode, u32 subscribeId,
                    const ISetChecker* checker) override;
    u32 setDefaultPrms(const char* root, u8 origin, u8 markWriter, u32 subscribeId) override;
    u32 checkPrmFast(KVariant* value, const char* root, const u32* addr, u32 n, u16 limitMode) override;
    u32 checkPrm(KVariant* value, const char* root, const char* text, u32 len, u16 limitMode) override;
    u32 isChangedFast(u8* changed, const char* root, const u32* addr, const u32* ch, u32 n, u8 clearDirty,
                      u32 subscribeId) override;
    u32 isChanged(u8* changed, const char* root, const char* text, u32 len, const u32* ch, u32 n, u8 clearDirty,
                  u32 subscribeId) override;
    u32 isImportedFast(u8* imported, const char* root, const u32* addr, const u32* ch, u32 n, u8 clear,
                       u32 subscribeId) override;
    u32 isImported(u8* imported, const char* root, const char* text, u32 len, const u32* ch, u32 n, u8 clear,
                   u32 subscribeId) override;

    // Plugins.
    u32 appendPluginFast(ILinkPlugin* plugin, const char* root, const u32* addr, u32 n) override;
    u32 appendPlugin(ILinkPlugin* plugin, const char* root, const char* text, u32 len) override;
    u32 removePluginFast(const char* root, const u32* addr, u32 n) override;
    u32 removePlugin(const char* root, const char* text, u32 len) override;
    u32 isPluginFast(u8* attached, const char* root, const u32* addr, u32 n) override;
    u32 isPlugin(u8* attached, const char* root, const char* text, u32 len) override;
    u32 getPluginFast(ILinkPlugin** plugin, const char* root, const u32* addr, u32 n) override;
    u32 getPlugin(ILinkPlugin** plugin, const char* root, const char* text, u32 len) override;

    // Roots and counts.
    u32 getRootNum(u32* count) override;
    u32 getRootIdentifier(char* name, u32 index) override;
    u32 getColAddrNum(u32* count, const char* root) override;
    u32 getPrmAddrNum(u32* count, const char* root) override;
    u32 getDescName(char* name, const char* root) override;
    u32 getDescVersion(char* version, const char* root) override;
    u32 getDepth(u32* depth, const char* root) override;
    u32 getPrmNum(u32* count, const char* root) override;
    u32 getStrAddrMaxSize(u32* size, const char* root, u8 withRoot) override;
    u32 getStrAddrSize(u32* size, const char* root, const u32* addr, u32 n, u8 withRoot) override;
    u32 getTransactionDirty(u8* dirty, const char* root, u32 subscribeId) override;
    u32 getExportDataSizeFast(u32* size, const char* root, const u32* addr, u32 n, u8 wholeArray) override;
    u32 getExportDataSize(u32* size, const char* root, const char* text, u32 len, u8 wholeArray) override;
    u32 exportDataFast(void* buf, u32* written, u32 size, const char* root, const u32* addr, const u32* ch, u32 n,
                       u8 wholeArray, u8 clearDirty, u8 byteOrder, u32 subscribeId, u8 clearImportMarks,
                       u8* origin) override;
    u32 exportData(void* buf, u32* written, u32 size, const char* root, const char* text, u32 len, const u32* ch, u32 n,
                   u8 wholeArray, u8 clearDirty, u8 byteOrder, u32 subscribeId, u8 clearImportMarks,
                   u8* origin) override;
    u32 getDumpSizeFast(u32* size) override;
    u32 getDumpFast(void* buf, u32* written, u32 size, u8 clearDirty, u8 byteOrder, u32 subscribeId) override;
    u32 getPrmFast(KVariant* value, u8* origin, const char* root, const u32* addr, const u32* ch, u32 n, u8 clearDirty,
                   u32 subscribeId) override;
    u32 getPrm(KVariant* value, u8* origin, const char* root, const char* text, u32 len, const u32* ch, u32 n,
               u8 clearDirty, u32 subscribeId) override;
    u32 getPrmArrayFast(KVariantArray* values, u8* origins, u32 originsSize, const char* root, const u32* addr,
                        const u32* chFrom, const u32* chTo, u32 n, u8 clearDirty, u32 subscribeId) override;
    u32 getPrmArray(KVariantArray* values, u8* origins, u32 originsSize, const char* root, const char* text, u32 len,
                    const u32* chFrom, const u32* chTo, u32 n, u8 clearDirty, u32 subscribeId) override;

    // Walks.
    u32 getChangedPrmAddrFast(u32* addr, u32* ch, u32* n, u32 capacity, const char* root, const u32* startAddr,
                              const u32* startCh, u32 startN, u8 clearDirty, u32 subscribeId) override;
    u32 getChangedPrmAddr(char* text, u32 size, u32* ch, u32* n, u32 capacity, const char* root, const char* startText,
                          u32 startLen, const u32* startCh, u32 startN, u8 clearDirty, u32 subscribeId,
                          u8 withRoot) override;
    u32 getChangedPrmChFast(u32* outCh, u32* outN, u32 capacity, const char* root, const u32* addr, const u32* ch,
                            u32 n, u8 clearDirty, u32 subscribeId) override;
    u32 getChangedPrmCh(u32* outCh, u32* outN, u32 capacity, const char* root, const char* text, u32 len, const u32* ch,
                        u32 n, u8 clearDirty, u32 subscribeId) override;
    u32 getImportedCollectionAddrFast(u32* addr, u32* ch, u32* n, u32 capacity, const char* root, const u32* startAddr,
                                      const u32* startCh, u32 startN, u8 clear, u32 subscribeId) override;
    u32 getImportedCollectionAddr(char* text, u32 size, u32* ch, u32* n, u32 capacity, const char* root,
                                  const char* startText, u32 startLen, const u32* startCh, u32 startN, u8 clear,
                                  u32 subscribeId, u8 withRoot) override;

    // Node attributes.
    u32 getNumOfChildNodesFast(u32* out, const char* root, const u32* addr, u32 n) override;
    u32 getNumOfChildNodes(u32* out, const char* root, const char* text, u32 len) override;
    u32 getNodeNameFast(char* out, const char* root, const u32* addr, u32 n) override;
    u32 getChildNodeName(char* out, const char* root, const char* text, u32 len, u32 childIndex) override;
    u32 getNodeArraySizeFast(u32* out, const char* root, const u32* addr, u32 n) override;
    u32 getNodeArraySize(u32* out, const char* root, const char* text, u32 len) override;
    u32 getNodeCategoryFast(u8* out, const char* root, const u32* addr, u32 n) override;
    u32 getNodeCategory(u8* out, const char* root, const char* text, u32 len) override;
    u32 getNodePrmNumFast(u32* out, const char* root, const u32* addr, u32 n) override;
    u32 getNodePrmNum(u32* out, const char* root, const char* text, u32 len) override;
    u32 getNodeDirtyBitNumFast(u32* out, const char* root, const u32* addr, u32 n) override;
    u32 getNodeDirtyBitNum(u32* out, const char* root, const char* text, u32 len) override;
    u32 getNodeDataSizeFast(u32* out, const char* root, const u32* addr, u32 n) override;
    u32 getNodeDataSize(u32* out, const char* root, const char* text, u32 len) override;

    // Parameter attributes.
    u32 getPrmAttribFast(T_PRM_ATTRIB* out, const char* root, const u32* addr, u32 n) override;
    u32 getPrmAttrib(T_PRM_ATTRIB* out, const char* root, const char* text, u32 len) override;
    u32 getPrmTypeFast(u32* out, const char* root, const u32* addr, u32 n) override;
    u32 getPrmType(u32* out, const char* root, const char* text, u32 len) override;
    u32 getPrmMinFast(KVariant* out, const char* root, const u32* addr, u32 n) override;
    u32 getPrmMin(KVariant* out, const char* root, const char* text, u32 len) override;
    u32 getPrmMaxFast(KVariant* out, const char* root, const u32* addr, u32 n) override;
    u32 getPrmMax(KVariant* out, const char* root, const char* text, u32 len) override;
    u32 getPrmDefFast(KVariant* out, const char* root, const u32* addr, u32 n) override;
    u32 getPrmDef(KVariant* out, const char* root, const char* text, u32 len) override;
    u32 getPrmStepFast(KVariant* out, const char* root, const u32* addr, u32 n) override;
    u32 getPrmStep(KVariant* out, const char* root, const char* text, u32 len) override;
    u32 getPrmNominalFast(KVariant* out, const char* root, const u32* addr, u32 n) override;
    u32 getPrmNominal(KVariant* out, const char* root, const char* text, u32 len) override;
    u32 getPrmUnitSizeFast(u32* out, const char* root, const u32* addr, u32 n) override;
    u32 getPrmUnitSize(u32* out, const char* root, const char* text, u32 len) override;
    u32 getPrmUnitFast(char* out, const char* root, const u32* addr, u32 n) override;
    u32 getPrmUnit(char* out, const char* root, const char* text, u32 len) override;
    u32 getPrmScalingFast(u32* out, const char* root, const u32* addr, u32 n) override;
    u32 getPrmScaling(u32* out, const char* root, const char* text, u32 len) override;
    u32 getPrmKindFast(u32* out, const char* root, const u32* addr, u32 n) override;
    u32 getPrmKind(u32* out, const char* root, const char* text, u32 len) override;

    // Sharing.
    u32 shareRootFast(sharedRootInfo* info, const char* root, const u32* addr, const u32* ch, u32 n) override;
    u32 shareRoot(sharedRootInfo* info, const char* root, const char* text, u32 len, const u32* ch, u32 n) override;

    // Shared roots and per-root extras.
    virtual u32 recoveryRoot(const char* root, const sharedRootInfo& info, u8 mode);
    virtual u32 copyPrm(sharedRootInfo* info, const char* root);
    virtual u32 copyDstPrm(const char* root, const sharedRootInfo& info, u8 mode, u32 subscribeId);
    virtual u32 getUuid(char* uuid, const char* root);
    virtual u32 clearDirtyFlag(const char* root, u32 subscribeId);

    bool isExecuting() const { return m_status == STATUS_BUILDING; }
    bool isReady() const { return m_status == STATUS_READY; }
    // The root by entry name (null: the first root); null when absent.
    Root* searchedRootCollection(const char* root) const;

    static u32 sendEventTrigger(IEventFlagTrigger* trigger, u8 flag, u32 subscribeId, T_TASK_LIST* list);

protected:
    struct T_SUBSCRIBE_LIST {
        T_SUBSCRIBE_LIST* previous;
        T_SUBSCRIBE_LIST* next;
        u32 subscribeId;
        u32 ringLength;
        u32 mode;
    };

    u32 registSubscribeID(Root* root);
    u32 unregistSubscribeID(Root* root);
    u32 removeAllTaskInfo();
    u32 removeTaskInfo(T_SUBSCRIBE_LIST* entry);
    // Wakes the trigger with the root's subscribers; nothing when they cannot be fetched.
    void wakeRoot(Root* root, u8 flag, u32 subscribeId);

private:
    // Runs op on the named root when the status allows it: 0x80000004 for a wrong status,
    // 0x80000006 for a missing root or list.
    template <typename Op>
    u32 onRoot(const char* root, bool allowed, Op op)
    {
        if (!allowed) {
            return MMS_ERR_STATE;
        }
        Root* found = searchedRootCollection(root);
        return found != nullptr ? op(found) : MMS_ERR_NO_NODE;
    }
    template <typename Op>
    u32 onReadyRoot(const char* root, Op op)
    {
        return onRoot(root, isReady(), op);
    }
    // The change event of a write or import: the root's result passes unchanged.
    u32 afterChange(Root* root, u32 result, u8 flag, u32 subscribeId);
    u32 afterImport(Root* root, u32 result, u8 markWriter, u8 options, u32 subscribeId);
    // Appends a root made from a shared record and subscribes the known subscribers on it.
    template <typename Append>
    u32 appendSharedRoot(const char* root, Append append);
    u32 importDumpRecord(const u8* record, const T_DUMP_ROOT_HEADER& header, const void* filterDump, u32 filterLen,
                         u8 origin, u8 markWriter, u8 options, u32 subscribeId, const ISetChecker* checker);

    u8 m_status;
    RootList* m_rootList;
    IEventFlagTrigger* m_trigger;
    T_SUBSCRIBE_LIST* m_subscribers;
    T_SUBSCRIBE_LIST* m_lastSubscriber;
};

} // namespace MMS
