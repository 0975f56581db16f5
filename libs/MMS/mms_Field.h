#pragma once
// A parameter memory as its owner uses it: the unlocked core (MMS::Base) behind the owner's two
// locks. Value operations (writes, reads, dirty scans, exports, imports, dumps) take the
// parameter lock; structure reads (addresses, names, attributes, plugin queries, counts, export
// sizes, the dirty-area exchange) the control lock; structure changes (build, roots,
// subscriptions, nodes, plugins, sharing, copying) the control lock, then the parameter lock.
// A copy between two memories holds the source's locks, then the destination's. A null IMutex
// means no locks are taken. The change trigger is woken inside the locks.
#include "MMS/mms_Base.h"
#include "MMS/mms_MutexLock.h"

namespace MMS {

class Field : public IField {
public:
    MMS_DECLARE_ALLOCATOR

    Field(IEventFlagTrigger* trigger, IMutex* mutex, ISharedMemory* nodes, ISharedMemory* values, ISharedMemory* lists);
    ~Field() override;
    Field(const Field&) = delete;
    Field& operator=(const Field&) = delete;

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

    virtual u32 recoveryRoot(const char* root, const sharedRootInfo& info, u8 mode);
    // Copies a shared-root record into the named root under this memory's locks; the source
    // side of copyPrm calls it on the destination.
    virtual u32 copyDstPrm(const char* root, const sharedRootInfo& info, u8 mode, u32 subscribeId);

protected:
    virtual u32 _copyPrm(const char* srcRoot, IField* dst, const char* dstRoot, u8 mode, u32 subscribeId);

private:
    Base m_core;
    IMutex* m_mutex;
};

} // namespace MMS
