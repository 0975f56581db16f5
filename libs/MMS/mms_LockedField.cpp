// The copy between memories, and the build, structure and value calls under the locks each
// kind needs, for both cores.
#include "MMS/mms_LockedField.h"

#include "MMS/mms_LinkBase.h"
#include "MMS/mms_Wrappers.h"

namespace MMS {

// The lower half is instantiated beside its own definitions.
extern template class ControlLockedField<Base>;
extern template class ControlLockedField<LinkBase>;

template <class Core>
u32 LockedField<Core>::copyPrm(const char* srcRoot, IField* dst, const char* dstRoot, u8 mode, u32 subscribeId)
{
    const MutexLock lock(m_mutex, kBoth);
    return _copyPrm(srcRoot, dst, dstRoot, mode, subscribeId);
}

template <class Core>
u32 LockedField<Core>::_copyPrm(const char* srcRoot, IField* dst, const char* dstRoot, u8 mode, u32 subscribeId)
{
    // Only a memory of the same kind takes a shared-root record under its own locks.
    LockedField* destination = dynamic_cast<LockedField*>(dst);
    if (destination == nullptr) {
        return MMS_ERR_ARGUMENT;
    }
    sharedRootInfo info;
    const u32 status = m_core.copyPrm(&info, srcRoot);
    if (mmsFailed(status)) {
        return status;
    }
    return destination->copyDstPrm(dstRoot, info, mode, subscribeId);
}

template <class Core>
u32 LockedField<Core>::copyPrm(const char* srcRoot, const char* dstRoot, u8 mode, u32 subscribeId)
{
    const MutexLock lock(m_mutex, kBoth);
    if ((srcRoot == nullptr && dstRoot == nullptr) ||
        (srcRoot != nullptr && dstRoot != nullptr && mmsStrncmp(srcRoot, dstRoot, MMS_NAME_SIZE) == 0)) {
        return MMS_ERR_ARGUMENT;
    }
    sharedRootInfo info;
    const u32 status = m_core.copyPrm(&info, srcRoot);
    if (mmsFailed(status)) {
        return status;
    }
    return m_core.copyDstPrm(dstRoot, info, mode, subscribeId);
}

template <class Core>
u32 LockedField<Core>::copyDstPrm(const char* root, const sharedRootInfo& info, u8 mode, u32 subscribeId)
{
    const MutexLock lock(m_mutex, kBoth);
    return m_core.copyDstPrm(root, info, mode, subscribeId);
}

template <class Core>
u32 LockedField<Core>::startBuild()
{
    const MutexLock lock(m_mutex, kBoth);
    return m_core.startBuild();
}

template <class Core>
u32 LockedField<Core>::linkBuild(u8 setDefaults)
{
    const MutexLock lock(m_mutex, kBoth);
    return m_core.linkBuild(setDefaults);
}

template <class Core>
u32 LockedField<Core>::finishBuild(u8 setDefaults)
{
    const MutexLock lock(m_mutex, kBoth);
    return m_core.finishBuild(setDefaults);
}

template <class Core>
u32 LockedField<Core>::createRoot(const char* root, const char* topName, u32 collections, u32 parameters,
                                  u32 stringSize)
{
    const MutexLock lock(m_mutex, kBoth);
    return m_core.createRoot(root, topName, collections, parameters, stringSize);
}

template <class Core>
u32 LockedField<Core>::addRoot(const char* root, const sharedRootInfo& info)
{
    const MutexLock lock(m_mutex, kBoth);
    return m_core.addRoot(root, info);
}

template <class Core>
u32 LockedField<Core>::jointRoot(const char* root, const sharedRootInfo& info, u8 mode)
{
    const MutexLock lock(m_mutex, kBoth);
    return m_core.jointRoot(root, info, mode);
}

template <class Core>
u32 LockedField<Core>::destroyRoot(const char* root)
{
    const MutexLock lock(m_mutex, kBoth);
    return m_core.destroyRoot(root);
}

template <class Core>
u32 LockedField<Core>::subscribe(u32 mode, u32 subscribeId, u32 ringLength, bool raise)
{
    const MutexLock lock(m_mutex, kBoth);
    return m_core.subscribe(mode, subscribeId, ringLength, raise);
}

template <class Core>
u32 LockedField<Core>::unsubscribe(u32 subscribeId)
{
    const MutexLock lock(m_mutex, kBoth);
    return m_core.unsubscribe(subscribeId);
}

template <class Core>
u32 LockedField<Core>::attachOrderedNotify(const char* root, void* setter)
{
    const MutexLock lock(m_mutex, kBoth);
    return m_core.attachOrderedNotify(root, setter);
}

template <class Core>
u32 LockedField<Core>::addCollectionFast(u32* index, const char* root, const u32* addr, u32 n, const char* name,
                                         u32 arraySize)
{
    const MutexLock lock(m_mutex, kBoth);
    return m_core.addCollectionFast(index, root, addr, n, name, arraySize);
}

template <class Core>
u32 LockedField<Core>::addCollection(u32* index, const char* root, const char* text, u32 len, const char* name,
                                     u32 arraySize)
{
    const MutexLock lock(m_mutex, kBoth);
    return m_core.addCollection(index, root, text, len, name, arraySize);
}

template <class Core>
u32 LockedField<Core>::addPrmFast(u32* index, const char* root, const u32* addr, u32 n, const char* name, u32 arraySize,
                                  u32 type, KVariant* min, KVariant* max, KVariant* def, KVariant* step,
                                  KVariant* nominal, const char* unit, u32 unitSize, u32 scaling, u32 kind)
{
    const MutexLock lock(m_mutex, kBoth);
    return m_core.addPrmFast(index, root, addr, n, name, arraySize, type, min, max, def, step, nominal, unit, unitSize,
                             scaling, kind);
}

template <class Core>
u32 LockedField<Core>::addPrm(u32* index, const char* root, const char* text, u32 len, const char* name, u32 arraySize,
                              u32 type, KVariant* min, KVariant* max, KVariant* def, KVariant* step, KVariant* nominal,
                              const char* unit, u32 unitSize, u32 scaling, u32 kind)
{
    const MutexLock lock(m_mutex, kBoth);
    return m_core.addPrm(index, root, text, len, name, arraySize, type, min, max, def, step, nominal, unit, unitSize,
                         scaling, kind);
}

template <class Core>
u32 LockedField<Core>::delCollectionFast(const char* root, const u32* addr, u32 n)
{
    const MutexLock lock(m_mutex, kBoth);
    return m_core.delCollectionFast(root, addr, n);
}

template <class Core>
u32 LockedField<Core>::delCollection(const char* root, const char* text, u32 len)
{
    const MutexLock lock(m_mutex, kBoth);
    return m_core.delCollection(root, text, len);
}

template <class Core>
u32 LockedField<Core>::delPrmFast(const char* root, const u32* addr, u32 n)
{
    const MutexLock lock(m_mutex, kBoth);
    return m_core.delPrmFast(root, addr, n);
}

template <class Core>
u32 LockedField<Core>::delPrm(const char* root, const char* text, u32 len)
{
    const MutexLock lock(m_mutex, kBoth);
    return m_core.delPrm(root, text, len);
}

template <class Core>
u32 LockedField<Core>::importDataUsingMuchMemoryFast(const void* image, u32 len, const void* filter, u32 filterLen,
                                                     const char* root, const u32* addr, const u32* ch, u32 n, u8 origin,
                                                     u8 markWriter, u8 options, u32 subscribeId,
                                                     const ISetChecker* checker)
{
    const MutexLock lock(m_mutex, MutexLock::PARAMETER);
    return m_core.importDataUsingMuchMemoryFast(image, len, filter, filterLen, root, addr, ch, n, origin, markWriter,
                                                options, subscribeId, checker);
}

template <class Core>
u32 LockedField<Core>::importDataUsingMuchMemory(const void* image, u32 len, const void* filter, u32 filterLen,
                                                 const char* root, const char* text, u32 textLen, const u32* ch, u32 n,
                                                 u8 origin, u8 markWriter, u8 options, u32 subscribeId,
                                                 const ISetChecker* checker)
{
    const MutexLock lock(m_mutex, MutexLock::PARAMETER);
    return m_core.importDataUsingMuchMemory(image, len, filter, filterLen, root, text, textLen, ch, n, origin,
                                            markWriter, options, subscribeId, checker);
}

template <class Core>
u32 LockedField<Core>::importDataFast(void* image, u32 len, const void* filter, u32 filterLen, const char* root,
                                      const u32* addr, const u32* ch, u32 n, u8 origin, u8 markWriter, u8 options,
                                      u32 subscribeId, const ISetChecker* checker)
{
    const MutexLock lock(m_mutex, MutexLock::PARAMETER);
    return m_core.importDataFast(image, len, filter, filterLen, root, addr, ch, n, origin, markWriter, options,
                                 subscribeId, checker);
}

template <class Core>
u32 LockedField<Core>::importData(void* image, u32 len, const void* filter, u32 filterLen, const char* root,
                                  const char* text, u32 textLen, const u32* ch, u32 n, u8 origin, u8 markWriter,
                                  u8 options, u32 subscribeId, const ISetChecker* checker)
{
    const MutexLock lock(m_mutex, MutexLock::PARAMETER);
    return m_core.importData(image, len, filter, filterLen, root, text, textLen, ch, n, origin, markWriter, options,
                             subscribeId, checker);
}

template <class Core>
u32 LockedField<Core>::setDumpUsingMuchMemoryFast(const void* dump, u32 len, const void* filterDump, u32 filterLen,
                                                  u8 origin, u8 markWriter, u8 options, u32 subscribeId,
                                                  const ISetChecker* checker)
{
    const MutexLock lock(m_mutex, MutexLock::PARAMETER);
    return m_core.setDumpUsingMuchMemoryFast(dump, len, filterDump, filterLen, origin, markWriter, options, subscribeId,
                                             checker);
}

template <class Core>
u32 LockedField<Core>::setDumpFast(void* dump, u32 len, const void* filterDump, u32 filterLen, u8 origin, u8 markWriter,
                                   u8 options, u32 subscribeId, const ISetChecker* checker)
{
    const MutexLock lock(m_mutex, MutexLock::PARAMETER);
    return m_core.setDumpFast(dump, len, filterDump, filterLen, origin, markWriter, options, subscribeId, checker);
}

template <class Core>
u32 LockedField<Core>::setPrmFast(const KVariant& value, const char* root, const u32* addr, const u32* ch, u32 n,
                                  u8 origin, u8 markWriter, u16 limitMode, u32 subscribeId, const ISetChecker* checker)
{
    const MutexLock lock(m_mutex, MutexLock::PARAMETER);
    return m_core.setPrmFast(value, root, addr, ch, n, origin, markWriter, limitMode, subscribeId, checker);
}

template <class Core>
u32 LockedField<Core>::setPrm(const KVariant& value, const char* root, const char* text, u32 len, const u32* ch, u32 n,
                              u8 origin, u8 markWriter, u16 limitMode, u32 subscribeId, const ISetChecker* checker)
{
    const MutexLock lock(m_mutex, MutexLock::PARAMETER);
    return m_core.setPrm(value, root, text, len, ch, n, origin, markWriter, limitMode, subscribeId, checker);
}

template <class Core>
u32 LockedField<Core>::setPrmArrayFast(const KVariantArray& values, const char* root, const u32* addr,
                                       const u32* chFrom, const u32* chTo, u32 n, u8 origin, u8 repeat, u8 markWriter,
                                       u16 limitMode, u32 subscribeId, const ISetChecker* checker)
{
    const MutexLock lock(m_mutex, MutexLock::PARAMETER);
    return m_core.setPrmArrayFast(values, root, addr, chFrom, chTo, n, origin, repeat, markWriter, limitMode,
                                  subscribeId, checker);
}

template <class Core>
u32 LockedField<Core>::setPrmArray(const KVariantArray& values, const char* root, const char* text, u32 len,
                                   const u32* chFrom, const u32* chTo, u32 n, u8 origin, u8 repeat, u8 markWriter,
                                   u16 limitMode, u32 subscribeId, const ISetChecker* checker)
{
    const MutexLock lock(m_mutex, MutexLock::PARAMETER);
    return m_core.setPrmArray(values, root, text, len, chFrom, chTo, n, origin, repeat, markWriter, limitMode,
                              subscribeId, checker);
}

template <class Core>
u32 LockedField<Core>::setDefaultPrms(const char* root, u8 origin, u8 markWriter, u32 subscribeId)
{
    const MutexLock lock(m_mutex, MutexLock::PARAMETER);
    return m_core.setDefaultPrms(root, origin, markWriter, subscribeId);
}

template <class Core>
u32 LockedField<Core>::isChangedFast(u8* changed, const char* root, const u32* addr, const u32* ch, u32 n,
                                     u8 clearDirty, u32 subscribeId)
{
    const MutexLock lock(m_mutex, MutexLock::PARAMETER);
    return m_core.isChangedFast(changed, root, addr, ch, n, clearDirty, subscribeId);
}

template <class Core>
u32 LockedField<Core>::isChanged(u8* changed, const char* root, const char* text, u32 len, const u32* ch, u32 n,
                                 u8 clearDirty, u32 subscribeId)
{
    const MutexLock lock(m_mutex, MutexLock::PARAMETER);
    return m_core.isChanged(changed, root, text, len, ch, n, clearDirty, subscribeId);
}

template <class Core>
u32 LockedField<Core>::isImportedFast(u8* imported, const char* root, const u32* addr, const u32* ch, u32 n, u8 clear,
                                      u32 subscribeId)
{
    const MutexLock lock(m_mutex, MutexLock::PARAMETER);
    return m_core.isImportedFast(imported, root, addr, ch, n, clear, subscribeId);
}

template <class Core>
u32 LockedField<Core>::isImported(u8* imported, const char* root, const char* text, u32 len, const u32* ch, u32 n,
                                  u8 clear, u32 subscribeId)
{
    const MutexLock lock(m_mutex, MutexLock::PARAMETER);
    return m_core.isImported(imported, root, text, len, ch, n, clear, subscribeId);
}

template <class Core>
u32 LockedField<Core>::appendPluginFast(ILinkPlugin* plugin, const char* root, const u32* addr, u32 n)
{
    const MutexLock lock(m_mutex, kBoth);
    return m_core.appendPluginFast(plugin, root, addr, n);
}

template <class Core>
u32 LockedField<Core>::appendPlugin(ILinkPlugin* plugin, const char* root, const char* text, u32 len)
{
    const MutexLock lock(m_mutex, kBoth);
    return m_core.appendPlugin(plugin, root, text, len);
}

template <class Core>
u32 LockedField<Core>::removePluginFast(const char* root, const u32* addr, u32 n)
{
    const MutexLock lock(m_mutex, kBoth);
    return m_core.removePluginFast(root, addr, n);
}

template <class Core>
u32 LockedField<Core>::removePlugin(const char* root, const char* text, u32 len)
{
    const MutexLock lock(m_mutex, kBoth);
    return m_core.removePlugin(root, text, len);
}

template <class Core>
u32 LockedField<Core>::getTransactionDirty(u8* dirty, const char* root, u32 subscribeId)
{
    const MutexLock lock(m_mutex, MutexLock::PARAMETER);
    return m_core.getTransactionDirty(dirty, root, subscribeId);
}

template <class Core>
u32 LockedField<Core>::exportDataFast(void* buf, u32* written, u32 size, const char* root, const u32* addr,
                                      const u32* ch, u32 n, u8 wholeArray, u8 clearDirty, u8 byteOrder, u32 subscribeId,
                                      u8 clearImportMarks, u8* origin)
{
    const MutexLock lock(m_mutex, MutexLock::PARAMETER);
    return m_core.exportDataFast(buf, written, size, root, addr, ch, n, wholeArray, clearDirty, byteOrder, subscribeId,
                                 clearImportMarks, origin);
}

template <class Core>
u32 LockedField<Core>::exportData(void* buf, u32* written, u32 size, const char* root, const char* text, u32 len,
                                  const u32* ch, u32 n, u8 wholeArray, u8 clearDirty, u8 byteOrder, u32 subscribeId,
                                  u8 clearImportMarks, u8* origin)
{
    const MutexLock lock(m_mutex, MutexLock::PARAMETER);
    return m_core.exportData(buf, written, size, root, text, len, ch, n, wholeArray, clearDirty, byteOrder, subscribeId,
                             clearImportMarks, origin);
}

template <class Core>
u32 LockedField<Core>::getDumpSizeFast(u32* size)
{
    const MutexLock lock(m_mutex, MutexLock::PARAMETER);
    return m_core.getDumpSizeFast(size);
}

template <class Core>
u32 LockedField<Core>::getDumpFast(void* buf, u32* written, u32 size, u8 clearDirty, u8 byteOrder, u32 subscribeId)
{
    const MutexLock lock(m_mutex, MutexLock::PARAMETER);
    return m_core.getDumpFast(buf, written, size, clearDirty, byteOrder, subscribeId);
}

template <class Core>
u32 LockedField<Core>::getPrmFast(KVariant* value, u8* origin, const char* root, const u32* addr, const u32* ch, u32 n,
                                  u8 clearDirty, u32 subscribeId)
{
    const MutexLock lock(m_mutex, MutexLock::PARAMETER);
    return m_core.getPrmFast(value, origin, root, addr, ch, n, clearDirty, subscribeId);
}

template <class Core>
u32 LockedField<Core>::getPrm(KVariant* value, u8* origin, const char* root, const char* text, u32 len, const u32* ch,
                              u32 n, u8 clearDirty, u32 subscribeId)
{
    const MutexLock lock(m_mutex, MutexLock::PARAMETER);
    return m_core.getPrm(value, origin, root, text, len, ch, n, clearDirty, subscribeId);
}

template <class Core>
u32 LockedField<Core>::getPrmArrayFast(KVariantArray* values, u8* origins, u32 originsSize, const char* root,
                                       const u32* addr, const u32* chFrom, const u32* chTo, u32 n, u8 clearDirty,
                                       u32 subscribeId)
{
    const MutexLock lock(m_mutex, MutexLock::PARAMETER);
    return m_core.getPrmArrayFast(values, origins, originsSize, root, addr, chFrom, chTo, n, clearDirty, subscribeId);
}

template <class Core>
u32 LockedField<Core>::getPrmArray(KVariantArray* values, u8* origins, u32 originsSize, const char* root,
                                   const char* text, u32 len, const u32* chFrom, const u32* chTo, u32 n, u8 clearDirty,
                                   u32 subscribeId)
{
    const MutexLock lock(m_mutex, MutexLock::PARAMETER);
    return m_core.getPrmArray(values, origins, originsSize, root, text, len, chFrom, chTo, n, clearDirty, subscribeId);
}

template <class Core>
u32 LockedField<Core>::getChangedPrmAddrFast(u32* addr, u32* ch, u32* n, u32 capacity, const char* root,
                                             const u32* startAddr, const u32* startCh, u32 startN, u8 clearDirty,
                                             u32 subscribeId)
{
    const MutexLock lock(m_mutex, MutexLock::PARAMETER);
    return m_core.getChangedPrmAddrFast(addr, ch, n, capacity, root, startAddr, startCh, startN, clearDirty,
                                        subscribeId);
}

template <class Core>
u32 LockedField<Core>::getChangedPrmAddr(char* text, u32 size, u32* ch, u32* n, u32 capacity, const char* root,
                                         const char* startText, u32 startLen, const u32* startCh, u32 startN,
                                         u8 clearDirty, u32 subscribeId, u8 withRoot)
{
    const MutexLock lock(m_mutex, MutexLock::PARAMETER);
    return m_core.getChangedPrmAddr(text, size, ch, n, capacity, root, startText, startLen, startCh, startN, clearDirty,
                                    subscribeId, withRoot);
}

template <class Core>
u32 LockedField<Core>::getChangedPrmChFast(u32* outCh, u32* outN, u32 capacity, const char* root, const u32* addr,
                                           const u32* ch, u32 n, u8 clearDirty, u32 subscribeId)
{
    const MutexLock lock(m_mutex, MutexLock::PARAMETER);
    return m_core.getChangedPrmChFast(outCh, outN, capacity, root, addr, ch, n, clearDirty, subscribeId);
}

template <class Core>
u32 LockedField<Core>::getChangedPrmCh(u32* outCh, u32* outN, u32 capacity, const char* root, const char* text, u32 len,
                                       const u32* ch, u32 n, u8 clearDirty, u32 subscribeId)
{
    const MutexLock lock(m_mutex, MutexLock::PARAMETER);
    return m_core.getChangedPrmCh(outCh, outN, capacity, root, text, len, ch, n, clearDirty, subscribeId);
}

template <class Core>
u32 LockedField<Core>::getImportedCollectionAddrFast(u32* addr, u32* ch, u32* n, u32 capacity, const char* root,
                                                     const u32* startAddr, const u32* startCh, u32 startN, u8 clear,
                                                     u32 subscribeId)
{
    const MutexLock lock(m_mutex, MutexLock::PARAMETER);
    return m_core.getImportedCollectionAddrFast(addr, ch, n, capacity, root, startAddr, startCh, startN, clear,
                                                subscribeId);
}

template <class Core>
u32 LockedField<Core>::getImportedCollectionAddr(char* text, u32 size, u32* ch, u32* n, u32 capacity, const char* root,
                                                 const char* startText, u32 startLen, const u32* startCh, u32 startN,
                                                 u8 clear, u32 subscribeId, u8 withRoot)
{
    const MutexLock lock(m_mutex, MutexLock::PARAMETER);
    return m_core.getImportedCollectionAddr(text, size, ch, n, capacity, root, startText, startLen, startCh, startN,
                                            clear, subscribeId, withRoot);
}

template <class Core>
u32 LockedField<Core>::shareRootFast(sharedRootInfo* info, const char* root, const u32* addr, const u32* ch, u32 n)
{
    const MutexLock lock(m_mutex, kBoth);
    return m_core.shareRootFast(info, root, addr, ch, n);
}

template <class Core>
u32 LockedField<Core>::shareRoot(sharedRootInfo* info, const char* root, const char* text, u32 len, const u32* ch,
                                 u32 n)
{
    const MutexLock lock(m_mutex, kBoth);
    return m_core.shareRoot(info, root, text, len, ch, n);
}

template class LockedField<Base>;
template class LockedField<LinkBase>;

} // namespace MMS
