#pragma once
// A parameter memory as its owner uses it: an unlocked core (MMS::Base or MMS::LinkBase) behind
// the owner's two locks. Value operations (writes, reads, dirty scans, exports, imports, dumps)
// take the parameter lock; structure reads the control lock (MMS::ControlLockedField); structure
// changes (build, roots, subscriptions, nodes, plugins, sharing, copying) the control lock, then
// the parameter lock. A copy between two memories holds the source's locks, then the
// destination's. A null IMutex means no locks are taken. The change trigger is woken inside the
// locks.
#include "MMS/mms_ControlLockedField.h"

namespace MMS {

template <class Core>
class LockedField : public ControlLockedField<Core> {
public:
    using ControlLockedField<Core>::ControlLockedField;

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

    // Exports and reads.
    u32 getTransactionDirty(u8* dirty, const char* root, u32 subscribeId) override;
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

    // Sharing.
    u32 shareRootFast(sharedRootInfo* info, const char* root, const u32* addr, const u32* ch, u32 n) override;
    u32 shareRoot(sharedRootInfo* info, const char* root, const char* text, u32 len, const u32* ch, u32 n) override;

    // Copies a shared-root record into the named root under this memory's locks; the source
    // side of copyPrm calls it on the destination.
    virtual u32 copyDstPrm(const char* root, const sharedRootInfo& info, u8 mode, u32 subscribeId);

protected:
    using ControlLockedField<Core>::kBoth;
    using ControlLockedField<Core>::m_core;
    using ControlLockedField<Core>::m_mutex;

    virtual u32 _copyPrm(const char* srcRoot, IField* dst, const char* dstRoot, u8 mode, u32 subscribeId);
};

} // namespace MMS
