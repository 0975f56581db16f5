#pragma once
// The public object of a parameter memory with links: the field interface exactly as MMS::Field
// offers it, plus the link operations. It owns the link core and the search tree the core's links
// hang from; every operation takes the owner's locks as MMS::Field does (link operations both,
// control first) and calls the core. After each successful build the tree gains an entry for
// every root it does not hold yet.
#include "MMS/mms_ILink.h"
#include "MMS/mms_LinkBase.h"
#include "MMS/mms_MutexLock.h"

namespace MMS {

class LinkField : public IField, public ILink {
public:
    MMS_DECLARE_ALLOCATOR

    LinkField(IEventFlagTrigger* trigger, IEventFlagTrigger* linkTrigger, IMutex* mutex, ISharedMemory* nodes,
              ISharedMemory* values, ISharedMemory* lists);
    ~LinkField() override;
    LinkField(const LinkField&) = delete;
    LinkField& operator=(const LinkField&) = delete;

    IEventFlagTrigger* getEventTrigger() override;
    IMutex* getMutex() override;
    u32 getStatus(u8* status) override;
    u32 getRootStatus(const char* root, u8* status) override;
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
    u32 cnvStrToFastAddr(u32* addr, u32* n, u32 capacity, const char* root, const char* text, u32 len) override;
    u32 cnvFastToStrAddr(char* text, u32 size, const char* root, const u32* addr, u32 n, u8 withRoot) override;
    u32 cnvScalarToFastAddr(u32* addr, u32* n, u32 capacity, const char* root, u32 scalar) override;
    u32 cnvFastToScalarAddr(u32* scalar, const char* root, const u32* addr, u32 n) override;
    u32 cnvPrmIndexToFastAddr(u32* addr, u32* ch, u32* n, u32 capacity, const char* root, u32 prmIndex) override;
    u32 cnvPrmIndexToStrAddr(char* text, u32 size, u32* ch, u32* n, u32 capacity, const char* root, u32 prmIndex,
                             u8 withRoot) override;
    u32 exchangeSettingDirtyArea(u32 subscribeId) override;
    u32 exchangeGettingDirtyArea(u32 subscribeId) override;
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
    u32 appendPluginFast(ILinkPlugin* plugin, const char* root, const u32* addr, u32 n) override;
    u32 appendPlugin(ILinkPlugin* plugin, const char* root, const char* text, u32 len) override;
    u32 removePluginFast(const char* root, const u32* addr, u32 n) override;
    u32 removePlugin(const char* root, const char* text, u32 len) override;
    u32 isPluginFast(u8* attached, const char* root, const u32* addr, u32 n) override;
    u32 isPlugin(u8* attached, const char* root, const char* text, u32 len) override;
    u32 getPluginFast(ILinkPlugin** plugin, const char* root, const u32* addr, u32 n) override;
    u32 getPlugin(ILinkPlugin** plugin, const char* root, const char* text, u32 len) override;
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
    u32 shareRootFast(sharedRootInfo* info, const char* root, const u32* addr, const u32* ch, u32 n) override;
    u32 shareRoot(sharedRootInfo* info, const char* root, const char* text, u32 len, const u32* ch, u32 n) override;

    // Copies a root described by the record into this memory's root of that name; links stay.
    virtual u32 copyDstPrm(const char* root, const sharedRootInfo& info, u8 mode, u32 subscribeId);

    u32 linkSubscribe(u32 subscribeId, u32 unused, bool raise) override;
    u32 linkUnsubscribe(u32 subscribeId) override;
    u32 linkHndlOpen(u32* handle) override;
    u32 linkHndlClose(u32 handle) override;
    u32 createLink(u32* linkId, const char* root, u32 handle, u8 markWriter, u32 subscribeId) override;
    u32 deleteLink(const char* root, u32 linkId, u32 handle, u8 markWriter, u32 subscribeId) override;
    u32 addLinkPrm(const char* root, u32 linkId, const u32* addr, const u32* ch, u32 depth, u32 handle, u8 markWriter,
                   u32 subscribeId) override;
    u32 removeLinkPrm(const char* root, u32 linkId, const u32* addr, const u32* ch, u32 depth, u32 handle,
                      u8 markWriter, u32 subscribeId) override;
    u32 setLinkOnOff(const char* root, u32 linkId, u16 onOff, u32 handle, u8 markWriter, u32 subscribeId) override;
    u32 getLinkOnOff(u16* onOff, const char* root, u32 linkId) override;
    u32 setLinkType(const char* root, u32 linkId, u16 type, u32 handle, u8 markWriter, u32 subscribeId) override;
    u32 getLinkType(u16* type, const char* root, u32 linkId) override;
    u32 getNumOfLink(u32* count, const char* root) override;
    u32 getNumOfLinkPrm(u32* count, const char* root, u32 linkId) override;
    u32 cnvIndexToLinkID(u32* linkId, const char* root, u32 index) override;
    u32 getLinkItemInfo(u32* addr, u32* ch, u32* depth, KVariant* value, u32 capacity, const char* root, u32 linkId,
                        u32 index) override;
    u32 isLinkChanged(u8* changed, const char* root, const char* text, u32 textLength, const u32* ch, u32 depth,
                      u8 clear, u32 subscribeId) override;
    u32 isLinkChangedFast(u8* changed, const char* root, const u32* linkAddr, const u32* ch, u32 depth, u8 clear,
                          u32 subscribeId) override;

protected:
    virtual u32 _copyPrm(const char* srcRoot, IField* dst, const char* dstRoot, u8 mode, u32 subscribeId);

private:
    static constexpr u8 kBoth = MutexLock::CONTROL | MutexLock::PARAMETER;

    LinkBase m_core;
    SearchTree m_searchTree;
    IMutex* m_mutex;
};

} // namespace MMS
