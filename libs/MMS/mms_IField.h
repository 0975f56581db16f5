#pragma once
// The one interface through which the rest of the system reaches a parameter memory (a field):
// a set of named roots, each a tree of collections and typed parameters. Operations name their
// root (null: the first root) and address nodes by child-number vectors ("Fast" forms) or by
// text addresses, each with a channel vector of one array element per level. Every operation
// returns a u32 status (0 or a positive flag word on success, 0x8000nnnn on failure) except the
// first two.
#include "KLIB/kvariant.h"
#include "KLIB/kvariantarray.h"
#include "MMS/mms_IEventFlagTrigger.h"
#include "MMS/mms_IMutex.h"
#include "MMS/mms_ISetChecker.h"
#include "MMS/mms_Plugin.h"
#include "MMS/mms_PrmAttrib.h"
#include "MMS/mms_sharedRootInfo.h"

namespace MMS {

class IField {
public:
    virtual IEventFlagTrigger* getEventTrigger() = 0;
    virtual IMutex* getMutex() = 0;
    virtual u32 getStatus(u8* status) = 0;
    virtual u32 getRootStatus(const char* root, u8* status) = 0;

    // Build.
    virtual u32 startBuild() = 0;
    virtual u32 linkBuild(u8 setDefaults) = 0;
    virtual u32 finishBuild(u8 setDefaults) = 0;
    virtual u32 createRoot(const char* root, const char* topName, u32 collections, u32 parameters, u32 stringSize) = 0;
    virtual u32 addRoot(const char* root, const sharedRootInfo& info) = 0;
    virtual u32 jointRoot(const char* root, const sharedRootInfo& info, u8 mode) = 0;
    virtual u32 destroyRoot(const char* root) = 0;
    virtual u32 subscribe(u32 mode, u32 subscribeId, u32 ringLength, bool raise) = 0;
    virtual u32 unsubscribe(u32 subscribeId) = 0;
    virtual u32 attachOrderedNotify(const char* root, void* setter) = 0;
    virtual u32 setDescName(const char* root, const char* name) = 0;
    virtual u32 setDescVersion(const char* root, const char* version) = 0;
    virtual u32 addCollectionFast(u32* index, const char* root, const u32* addr, u32 n, const char* name,
                                  u32 arraySize) = 0;
    virtual u32 addCollection(u32* index, const char* root, const char* text, u32 len, const char* name,
                              u32 arraySize) = 0;
    virtual u32 addPrmFast(u32* index, const char* root, const u32* addr, u32 n, const char* name, u32 arraySize,
                           u32 type, KVariant* min, KVariant* max, KVariant* def, KVariant* step, KVariant* nominal,
                           const char* unit, u32 unitSize, u32 scaling, u32 kind) = 0;
    virtual u32 addPrm(u32* index, const char* root, const char* text, u32 len, const char* name, u32 arraySize,
                       u32 type, KVariant* min, KVariant* max, KVariant* def, KVariant* step, KVariant* nominal,
                       const char* unit, u32 unitSize, u32 scaling, u32 kind) = 0;
    virtual u32 delCollectionFast(const char* root, const u32* addr, u32 n) = 0;
    virtual u32 delCollection(const char* root, const char* text, u32 len) = 0;
    virtual u32 delPrmFast(const char* root, const u32* addr, u32 n) = 0;
    virtual u32 delPrm(const char* root, const char* text, u32 len) = 0;
    virtual u32 copyPrm(const char* srcRoot, IField* dst, const char* dstRoot, u8 mode, u32 subscribeId) = 0;
    virtual u32 copyPrm(const char* srcRoot, const char* dstRoot, u8 mode, u32 subscribeId) = 0;

    // Addresses.
    virtual u32 cnvStrToFastAddr(u32* addr, u32* n, u32 capacity, const char* root, const char* text, u32 len) = 0;
    virtual u32 cnvFastToStrAddr(char* text, u32 size, const char* root, const u32* addr, u32 n, u8 withRoot) = 0;
    virtual u32 cnvScalarToFastAddr(u32* addr, u32* n, u32 capacity, const char* root, u32 scalar) = 0;
    virtual u32 cnvFastToScalarAddr(u32* scalar, const char* root, const u32* addr, u32 n) = 0;
    virtual u32 cnvPrmIndexToFastAddr(u32* addr, u32* ch, u32* n, u32 capacity, const char* root, u32 prmIndex) = 0;
    virtual u32 cnvPrmIndexToStrAddr(char* text, u32 size, u32* ch, u32* n, u32 capacity, const char* root,
                                     u32 prmIndex, u8 withRoot) = 0;
    virtual u32 exchangeSettingDirtyArea(u32 subscribeId) = 0;
    virtual u32 exchangeGettingDirtyArea(u32 subscribeId) = 0;

    // Images and dumps.
    virtual u32 importDataUsingMuchMemoryFast(const void* image, u32 len, const void* filter, u32 filterLen,
                                              const char* root, const u32* addr, const u32* ch, u32 n, u8 origin,
                                              u8 markWriter, u8 options, u32 subscribeId,
                                              const ISetChecker* checker) = 0;
    virtual u32 importDataUsingMuchMemory(const void* image, u32 len, const void* filter, u32 filterLen,
                                          const char* root, const char* text, u32 textLen, const u32* ch, u32 n,
                                          u8 origin, u8 markWriter, u8 options, u32 subscribeId,
                                          const ISetChecker* checker) = 0;
    virtual u32 importDataFast(void* image, u32 len, const void* filter, u32 filterLen, const char* root,
                               const u32* addr, const u32* ch, u32 n, u8 origin, u8 markWriter, u8 options,
                               u32 subscribeId, const ISetChecker* checker) = 0;
    virtual u32 importData(void* image, u32 len, const void* filter, u32 filterLen, const char* root, const char* text,
                           u32 textLen, const u32* ch, u32 n, u8 origin, u8 markWriter, u8 options, u32 subscribeId,
                           const ISetChecker* checker) = 0;
    virtual u32 setDumpUsingMuchMemoryFast(const void* dump, u32 len, const void* filterDump, u32 filterLen, u8 origin,
                                           u8 markWriter, u8 options, u32 subscribeId, const ISetChecker* checker) = 0;
    virtual u32 setDumpFast(void* dump, u32 len, const void* filterDump, u32 filterLen, u8 origin, u8 markWriter,
                            u8 options, u32 subscribeId, const ISetChecker* checker) = 0;

    // Values.
    virtual u32 setPrmFast(const KVariant& value, const char* root, const u32* addr, const u32* ch, u32 n, u8 origin,
                           u8 markWriter, u16 limitMode, u32 subscribeId, const ISetChecker* checker) = 0;
    virtual u32 setPrm(const KVariant& value, const char* root, const char* text, u32 len, const u32* ch, u32 n,
                       u8 origin, u8 markWriter, u16 limitMode, u32 subscribeId, const ISetChecker* checker) = 0;
    virtual u32 setPrmArrayFast(const KVariantArray& values, const char* root, const u32* addr, const u32* chFrom,
                                const u32* chTo, u32 n, u8 origin, u8 repeat, u8 markWriter, u16 limitMode,
                                u32 subscribeId, const ISetChecker* checker) = 0;
    virtual u32 setPrmArray(const KVariantArray& values, const char* root, const char* text, u32 len, const u32* chFrom,
                            const u32* chTo, u32 n, u8 origin, u8 repeat, u8 markWriter, u16 limitMode, u32 subscribeId,
                            const ISetChecker* checker) = 0;
    virtual u32 setDefaultPrms(const char* root, u8 origin, u8 markWriter, u32 subscribeId) = 0;
    virtual u32 checkPrmFast(KVariant* value, const char* root, const u32* addr, u32 n, u16 limitMode) = 0;
    virtual u32 checkPrm(KVariant* value, const char* root, const char* text, u32 len, u16 limitMode) = 0;
    virtual u32 isChangedFast(u8* changed, const char* root, const u32* addr, const u32* ch, u32 n, u8 clearDirty,
                              u32 subscribeId) = 0;
    virtual u32 isChanged(u8* changed, const char* root, const char* text, u32 len, const u32* ch, u32 n, u8 clearDirty,
                          u32 subscribeId) = 0;
    virtual u32 isImportedFast(u8* imported, const char* root, const u32* addr, const u32* ch, u32 n, u8 clear,
                               u32 subscribeId) = 0;
    virtual u32 isImported(u8* imported, const char* root, const char* text, u32 len, const u32* ch, u32 n, u8 clear,
                           u32 subscribeId) = 0;

    // Plugins.
    virtual u32 appendPluginFast(ILinkPlugin* plugin, const char* root, const u32* addr, u32 n) = 0;
    virtual u32 appendPlugin(ILinkPlugin* plugin, const char* root, const char* text, u32 len) = 0;
    virtual u32 removePluginFast(const char* root, const u32* addr, u32 n) = 0;
    virtual u32 removePlugin(const char* root, const char* text, u32 len) = 0;
    virtual u32 isPluginFast(u8* attached, const char* root, const u32* addr, u32 n) = 0;
    virtual u32 isPlugin(u8* attached, const char* root, const char* text, u32 len) = 0;
    virtual u32 getPluginFast(ILinkPlugin** plugin, const char* root, const u32* addr, u32 n) = 0;
    virtual u32 getPlugin(ILinkPlugin** plugin, const char* root, const char* text, u32 len) = 0;

    // Roots and counts.
    virtual u32 getRootNum(u32* count) = 0;
    virtual u32 getRootIdentifier(char* name, u32 index) = 0;
    virtual u32 getColAddrNum(u32* count, const char* root) = 0;
    virtual u32 getPrmAddrNum(u32* count, const char* root) = 0;
    virtual u32 getDescName(char* name, const char* root) = 0;
    virtual u32 getDescVersion(char* version, const char* root) = 0;
    virtual u32 getDepth(u32* depth, const char* root) = 0;
    virtual u32 getPrmNum(u32* count, const char* root) = 0;
    virtual u32 getStrAddrMaxSize(u32* size, const char* root, u8 withRoot) = 0;
    virtual u32 getStrAddrSize(u32* size, const char* root, const u32* addr, u32 n, u8 withRoot) = 0;
    virtual u32 getTransactionDirty(u8* dirty, const char* root, u32 subscribeId) = 0;
    virtual u32 getExportDataSizeFast(u32* size, const char* root, const u32* addr, u32 n, u8 wholeArray) = 0;
    virtual u32 getExportDataSize(u32* size, const char* root, const char* text, u32 len, u8 wholeArray) = 0;
    virtual u32 exportDataFast(void* buf, u32* written, u32 size, const char* root, const u32* addr, const u32* ch,
                               u32 n, u8 wholeArray, u8 clearDirty, u8 byteOrder, u32 subscribeId, u8 clearImportMarks,
                               u8* origin) = 0;
    virtual u32 exportData(void* buf, u32* written, u32 size, const char* root, const char* text, u32 len,
                           const u32* ch, u32 n, u8 wholeArray, u8 clearDirty, u8 byteOrder, u32 subscribeId,
                           u8 clearImportMarks, u8* origin) = 0;
    virtual u32 getDumpSizeFast(u32* size) = 0;
    virtual u32 getDumpFast(void* buf, u32* written, u32 size, u8 clearDirty, u8 byteOrder, u32 subscribeId) = 0;
    virtual u32 getPrmFast(KVariant* value, u8* origin, const char* root, const u32* addr, const u32* ch, u32 n,
                           u8 clearDirty, u32 subscribeId) = 0;
    virtual u32 getPrm(KVariant* value, u8* origin, const char* root, const char* text, u32 len, const u32* ch, u32 n,
                       u8 clearDirty, u32 subscribeId) = 0;
    virtual u32 getPrmArrayFast(KVariantArray* values, u8* origins, u32 originsSize, const char* root, const u32* addr,
                                const u32* chFrom, const u32* chTo, u32 n, u8 clearDirty, u32 subscribeId) = 0;
    virtual u32 getPrmArray(KVariantArray* values, u8* origins, u32 originsSize, const char* root, const char* text,
                            u32 len, const u32* chFrom, const u32* chTo, u32 n, u8 clearDirty, u32 subscribeId) = 0;

    // Walks.
    virtual u32 getChangedPrmAddrFast(u32* addr, u32* ch, u32* n, u32 capacity, const char* root, const u32* startAddr,
                                      const u32* startCh, u32 startN, u8 clearDirty, u32 subscribeId) = 0;
    virtual u32 getChangedPrmAddr(char* text, u32 size, u32* ch, u32* n, u32 capacity, const char* root,
                                  const char* startText, u32 startLen, const u32* startCh, u32 startN, u8 clearDirty,
                                  u32 subscribeId, u8 withRoot) = 0;
    virtual u32 getChangedPrmChFast(u32* outCh, u32* outN, u32 capacity, const char* root, const u32* addr,
                                    const u32* ch, u32 n, u8 clearDirty, u32 subscribeId) = 0;
    virtual u32 getChangedPrmCh(u32* outCh, u32* outN, u32 capacity, const char* root, const char* text, u32 len,
                                const u32* ch, u32 n, u8 clearDirty, u32 subscribeId) = 0;
    virtual u32 getImportedCollectionAddrFast(u32* addr, u32* ch, u32* n, u32 capacity, const char* root,
                                              const u32* startAddr, const u32* startCh, u32 startN, u8 clear,
                                              u32 subscribeId) = 0;
    virtual u32 getImportedCollectionAddr(char* text, u32 size, u32* ch, u32* n, u32 capacity, const char* root,
                                          const char* startText, u32 startLen, const u32* startCh, u32 startN, u8 clear,
                                          u32 subscribeId, u8 withRoot) = 0;

    // Node attributes.
    virtual u32 getNumOfChildNodesFast(u32* out, const char* root, const u32* addr, u32 n) = 0;
    virtual u32 getNumOfChildNodes(u32* out, const char* root, const char* text, u32 len) = 0;
    virtual u32 getNodeNameFast(char* out, const char* root, const u32* addr, u32 n) = 0;
    virtual u32 getChildNodeName(char* out, const char* root, const char* text, u32 len, u32 childIndex) = 0;
    virtual u32 getNodeArraySizeFast(u32* out, const char* root, const u32* addr, u32 n) = 0;
    virtual u32 getNodeArraySize(u32* out, const char* root, const char* text, u32 len) = 0;
    virtual u32 getNodeCategoryFast(u8* out, const char* root, const u32* addr, u32 n) = 0;
    virtual u32 getNodeCategory(u8* out, const char* root, const char* text, u32 len) = 0;
    virtual u32 getNodePrmNumFast(u32* out, const char* root, const u32* addr, u32 n) = 0;
    virtual u32 getNodePrmNum(u32* out, const char* root, const char* text, u32 len) = 0;
    virtual u32 getNodeDirtyBitNumFast(u32* out, const char* root, const u32* addr, u32 n) = 0;
    virtual u32 getNodeDirtyBitNum(u32* out, const char* root, const char* text, u32 len) = 0;
    virtual u32 getNodeDataSizeFast(u32* out, const char* root, const u32* addr, u32 n) = 0;
    virtual u32 getNodeDataSize(u32* out, const char* root, const char* text, u32 len) = 0;

    // Parameter attributes.
    virtual u32 getPrmAttribFast(T_PRM_ATTRIB* out, const char* root, const u32* addr, u32 n) = 0;
    virtual u32 getPrmAttrib(T_PRM_ATTRIB* out, const char* root, const char* text, u32 len) = 0;
    virtual u32 getPrmTypeFast(u32* out, const char* root, const u32* addr, u32 n) = 0;
    virtual u32 getPrmType(u32* out, const char* root, const char* text, u32 len) = 0;
    virtual u32 getPrmMinFast(KVariant* out, const char* root, const u32* addr, u32 n) = 0;
    virtual u32 getPrmMin(KVariant* out, const char* root, const char* text, u32 len) = 0;
    virtual u32 getPrmMaxFast(KVariant* out, const char* root, const u32* addr, u32 n) = 0;
    virtual u32 getPrmMax(KVariant* out, const char* root, const char* text, u32 len) = 0;
    virtual u32 getPrmDefFast(KVariant* out, const char* root, const u32* addr, u32 n) = 0;
    virtual u32 getPrmDef(KVariant* out, const char* root, const char* text, u32 len) = 0;
    virtual u32 getPrmStepFast(KVariant* out, const char* root, const u32* addr, u32 n) = 0;
    virtual u32 getPrmStep(KVariant* out, const char* root, const char* text, u32 len) = 0;
    virtual u32 getPrmNominalFast(KVariant* out, const char* root, const u32* addr, u32 n) = 0;
    virtual u32 getPrmNominal(KVariant* out, const char* root, const char* text, u32 len) = 0;
    virtual u32 getPrmUnitSizeFast(u32* out, const char* root, const u32* addr, u32 n) = 0;
    virtual u32 getPrmUnitSize(u32* out, const char* root, const char* text, u32 len) = 0;
    virtual u32 getPrmUnitFast(char* out, const char* root, const u32* addr, u32 n) = 0;
    virtual u32 getPrmUnit(char* out, const char* root, const char* text, u32 len) = 0;
    virtual u32 getPrmScalingFast(u32* out, const char* root, const u32* addr, u32 n) = 0;
    virtual u32 getPrmScaling(u32* out, const char* root, const char* text, u32 len) = 0;
    virtual u32 getPrmKindFast(u32* out, const char* root, const u32* addr, u32 n) = 0;
    virtual u32 getPrmKind(u32* out, const char* root, const char* text, u32 len) = 0;

    // Sharing.
    virtual u32 shareRootFast(sharedRootInfo* info, const char* root, const u32* addr, const u32* ch, u32 n) = 0;
    virtual u32 shareRoot(sharedRootInfo* info, const char* root, const char* text, u32 len, const u32* ch, u32 n) = 0;

    virtual ~IField() {}
};

} // namespace MMS
