// The linked memory facade: construction, the build and copy operations with their extras, and
// the value and structure operations under their locks.
#include "MMS/mms_LinkField.h"

#include "MMS/mms_Wrappers.h"

namespace MMS {

LinkField::LinkField(IEventFlagTrigger* trigger, IEventFlagTrigger* linkTrigger, IMutex* mutex, ISharedMemory* nodes,
                     ISharedMemory* values, ISharedMemory* lists)
    : m_core(trigger, linkTrigger, nodes, values, lists, &m_searchTree), m_mutex(mutex)
{
}

// The links go while the tree they hang from still exists; then the tree, then the core.
LinkField::~LinkField()
{
    m_core.clearAllLink();
}

IMutex* LinkField::getMutex()
{
    return m_mutex;
}

u32 LinkField::finishBuild(u8 setDefaults)
{
    const MutexLock lock(m_mutex, kBoth);
    const u32 status = m_core.finishBuild(setDefaults);
    if (!mmsFailed(status) || status == MMS_ERR_NO_VALUE) {
        m_searchTree.initialize(&m_core);
    }
    return status;
}

u32 LinkField::copyPrm(const char* srcRoot, IField* dst, const char* dstRoot, u8 mode, u32 subscribeId)
{
    const MutexLock lock(m_mutex, kBoth);
    return _copyPrm(srcRoot, dst, dstRoot, mode, subscribeId);
}

u32 LinkField::_copyPrm(const char* srcRoot, IField* dst, const char* dstRoot, u8 mode, u32 subscribeId)
{
    // Only a linked memory takes a shared-root record under its own locks.
    LinkField* destination = dynamic_cast<LinkField*>(dst);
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

u32 LinkField::copyPrm(const char* srcRoot, const char* dstRoot, u8 mode, u32 subscribeId)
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

u32 LinkField::copyDstPrm(const char* root, const sharedRootInfo& info, u8 mode, u32 subscribeId)
{
    const MutexLock lock(m_mutex, kBoth);
    return m_core.copyDstPrm(root, info, mode, subscribeId);
}

IEventFlagTrigger* LinkField::getEventTrigger()
{
    return m_core.getEventTrigger();
}

u32 LinkField::getStatus(u8* status)
{
    return m_core.getStatus(status);
}

u32 LinkField::startBuild()
{
    const MutexLock lock(m_mutex, kBoth);
    return m_core.startBuild();
}

u32 LinkField::linkBuild(u8 setDefaults)
{
    const MutexLock lock(m_mutex, kBoth);
    return m_core.linkBuild(setDefaults);
}

u32 LinkField::createRoot(const char* root, const char* topName, u32 collections, u32 parameters, u32 stringSize)
{
    const MutexLock lock(m_mutex, kBoth);
    return m_core.createRoot(root, topName, collections, parameters, stringSize);
}

u32 LinkField::addRoot(const char* root, const sharedRootInfo& info)
{
    const MutexLock lock(m_mutex, kBoth);
    return m_core.addRoot(root, info);
}

u32 LinkField::jointRoot(const char* root, const sharedRootInfo& info, u8 mode)
{
    const MutexLock lock(m_mutex, kBoth);
    return m_core.jointRoot(root, info, mode);
}

u32 LinkField::destroyRoot(const char* root)
{
    const MutexLock lock(m_mutex, kBoth);
    return m_core.destroyRoot(root);
}

u32 LinkField::subscribe(u32 mode, u32 subscribeId, u32 ringLength, bool raise)
{
    const MutexLock lock(m_mutex, kBoth);
    return m_core.subscribe(mode, subscribeId, ringLength, raise);
}

u32 LinkField::unsubscribe(u32 subscribeId)
{
    const MutexLock lock(m_mutex, kBoth);
    return m_core.unsubscribe(subscribeId);
}

u32 LinkField::attachOrderedNotify(const char* root, void* setter)
{
    const MutexLock lock(m_mutex, kBoth);
    return m_core.attachOrderedNotify(root, setter);
}

u32 LinkField::addCollectionFast(u32* index, const char* root, const u32* addr, u32 n, const char* name, u32 arraySize)
{
    const MutexLock lock(m_mutex, kBoth);
    return m_core.addCollectionFast(index, root, addr, n, name, arraySize);
}

u32 LinkField::addCollection(u32* index, const char* root, const char* text, u32 len, const char* name, u32 arraySize)
{
    const MutexLock lock(m_mutex, kBoth);
    return m_core.addCollection(index, root, text, len, name, arraySize);
}

u32 LinkField::addPrmFast(u32* index, const char* root, const u32* addr, u32 n, const char* name, u32 arraySize,
                          u32 type, KVariant* min, KVariant* max, KVariant* def, KVariant* step, KVariant* nominal,
                          const char* unit, u32 unitSize, u32 scaling, u32 kind)
{
    const MutexLock lock(m_mutex, kBoth);
    return m_core.addPrmFast(index, root, addr, n, name, arraySize, type, min, max, def, step, nominal, unit, unitSize,
                             scaling, kind);
}

u32 LinkField::addPrm(u32* index, const char* root, const char* text, u32 len, const char* name, u32 arraySize,
                      u32 type, KVariant* min, KVariant* max, KVariant* def, KVariant* step, KVariant* nominal,
                      const char* unit, u32 unitSize, u32 scaling, u32 kind)
{
    const MutexLock lock(m_mutex, kBoth);
    return m_core.addPrm(index, root, text, len, name, arraySize, type, min, max, def, step, nominal, unit, unitSize,
                         scaling, kind);
}

u32 LinkField::delCollectionFast(const char* root, const u32* addr, u32 n)
{
    const MutexLock lock(m_mutex, kBoth);
    return m_core.delCollectionFast(root, addr, n);
}

u32 LinkField::delCollection(const char* root, const char* text, u32 len)
{
    const MutexLock lock(m_mutex, kBoth);
    return m_core.delCollection(root, text, len);
}

u32 LinkField::delPrmFast(const char* root, const u32* addr, u32 n)
{
    const MutexLock lock(m_mutex, kBoth);
    return m_core.delPrmFast(root, addr, n);
}

u32 LinkField::delPrm(const char* root, const char* text, u32 len)
{
    const MutexLock lock(m_mutex, kBoth);
    return m_core.delPrm(root, text, len);
}

u32 LinkField::importDataUsingMuchMemoryFast(const void* image, u32 len, const void* filter, u32 filterLen,
                                             const char* root, const u32* addr, const u32* ch, u32 n, u8 origin,
                                             u8 markWriter, u8 options, u32 subscribeId, const ISetChecker* checker)
{
    const MutexLock lock(m_mutex, MutexLock::PARAMETER);
    return m_core.importDataUsingMuchMemoryFast(image, len, filter, filterLen, root, addr, ch, n, origin, markWriter,
                                                options, subscribeId, checker);
}

u32 LinkField::importDataUsingMuchMemory(const void* image, u32 len, const void* filter, u32 filterLen,
                                         const char* root, const char* text, u32 textLen, const u32* ch, u32 n,
                                         u8 origin, u8 markWriter, u8 options, u32 subscribeId,
                                         const ISetChecker* checker)
{
    const MutexLock lock(m_mutex, MutexLock::PARAMETER);
    return m_core.importDataUsingMuchMemory(image, len, filter, filterLen, root, text, textLen, ch, n, origin,
                                            markWriter, options, subscribeId, checker);
}

u32 LinkField::importDataFast(void* image, u32 len, const void* filter, u32 filterLen, const char* root,
                              const u32* addr, const u32* ch, u32 n, u8 origin, u8 markWriter, u8 options,
                              u32 subscribeId, const ISetChecker* checker)
{
    const MutexLock lock(m_mutex, MutexLock::PARAMETER);
    return m_core.importDataFast(image, len, filter, filterLen, root, addr, ch, n, origin, markWriter, options,
                                 subscribeId, checker);
}

u32 LinkField::importData(void* image, u32 len, const void* filter, u32 filterLen, const char* root, const char* text,
                          u32 textLen, const u32* ch, u32 n, u8 origin, u8 markWriter, u8 options, u32 subscribeId,
                          const ISetChecker* checker)
{
    const MutexLock lock(m_mutex, MutexLock::PARAMETER);
    return m_core.importData(image, len, filter, filterLen, root, text, textLen, ch, n, origin, markWriter, options,
                             subscribeId, checker);
}

u32 LinkField::setDumpUsingMuchMemoryFast(const void* dump, u32 len, const void* filterDump, u32 filterLen, u8 origin,
                                          u8 markWriter, u8 options, u32 subscribeId, const ISetChecker* checker)
{
    const MutexLock lock(m_mutex, MutexLock::PARAMETER);
    return m_core.setDumpUsingMuchMemoryFast(dump, len, filterDump, filterLen, origin, markWriter, options, subscribeId,
                                             checker);
}

u32 LinkField::setDumpFast(void* dump, u32 len, const void* filterDump, u32 filterLen, u8 origin, u8 markWriter,
                           u8 options, u32 subscribeId, const ISetChecker* checker)
{
    const MutexLock lock(m_mutex, MutexLock::PARAMETER);
    return m_core.setDumpFast(dump, len, filterDump, filterLen, origin, markWriter, options, subscribeId, checker);
}

u32 LinkField::setPrmFast(const KVariant& value, const char* root, const u32* addr, const u32* ch, u32 n, u8 origin,
                          u8 markWriter, u16 limitMode, u32 subscribeId, const ISetChecker* checker)
{
    const MutexLock lock(m_mutex, MutexLock::PARAMETER);
    return m_core.setPrmFast(value, root, addr, ch, n, origin, markWriter, limitMode, subscribeId, checker);
}

u32 LinkField::setPrm(const KVariant& value, const char* root, const char* text, u32 len, const u32* ch, u32 n,
                      u8 origin, u8 markWriter, u16 limitMode, u32 subscribeId, const ISetChecker* checker)
{
    const MutexLock lock(m_mutex, MutexLock::PARAMETER);
    return m_core.setPrm(value, root, text, len, ch, n, origin, markWriter, limitMode, subscribeId, checker);
}

u32 LinkField::setPrmArrayFast(const KVariantArray& values, const char* root, const u32* addr, const u32* chFrom,
                               const u32* chTo, u32 n, u8 origin, u8 repeat, u8 markWriter, u16 limitMode,
                               u32 subscribeId, const ISetChecker* checker)
{
    const MutexLock lock(m_mutex, MutexLock::PARAMETER);
    return m_core.setPrmArrayFast(values, root, addr, chFrom, chTo, n, origin, repeat, markWriter, limitMode,
                                  subscribeId, checker);
}

u32 LinkField::setPrmArray(const KVariantArray& values, const char* root, const char* text, u32 len, const u32* chFrom,
                           const u32* chTo, u32 n, u8 origin, u8 repeat, u8 markWriter, u16 limitMode, u32 subscribeId,
                           const ISetChecker* checker)
{
    const MutexLock lock(m_mutex, MutexLock::PARAMETER);
    return m_core.setPrmArray(values, root, text, len, chFrom, chTo, n, origin, repeat, markWriter, limitMode,
                              subscribeId, checker);
}

u32 LinkField::setDefaultPrms(const char* root, u8 origin, u8 markWriter, u32 subscribeId)
{
    const MutexLock lock(m_mutex, MutexLock::PARAMETER);
    return m_core.setDefaultPrms(root, origin, markWriter, subscribeId);
}

u32 LinkField::isChangedFast(u8* changed, const char* root, const u32* addr, const u32* ch, u32 n, u8 clearDirty,
                             u32 subscribeId)
{
    const MutexLock lock(m_mutex, MutexLock::PARAMETER);
    return m_core.isChangedFast(changed, root, addr, ch, n, clearDirty, subscribeId);
}

u32 LinkField::isChanged(u8* changed, const char* root, const char* text, u32 len, const u32* ch, u32 n, u8 clearDirty,
                         u32 subscribeId)
{
    const MutexLock lock(m_mutex, MutexLock::PARAMETER);
    return m_core.isChanged(changed, root, text, len, ch, n, clearDirty, subscribeId);
}

u32 LinkField::isImportedFast(u8* imported, const char* root, const u32* addr, const u32* ch, u32 n, u8 clear,
                              u32 subscribeId)
{
    const MutexLock lock(m_mutex, MutexLock::PARAMETER);
    return m_core.isImportedFast(imported, root, addr, ch, n, clear, subscribeId);
}

u32 LinkField::isImported(u8* imported, const char* root, const char* text, u32 len, const u32* ch, u32 n, u8 clear,
                          u32 subscribeId)
{
    const MutexLock lock(m_mutex, MutexLock::PARAMETER);
    return m_core.isImported(imported, root, text, len, ch, n, clear, subscribeId);
}

u32 LinkField::appendPluginFast(ILinkPlugin* plugin, const char* root, const u32* addr, u32 n)
{
    const MutexLock lock(m_mutex, kBoth);
    return m_core.appendPluginFast(plugin, root, addr, n);
}

u32 LinkField::appendPlugin(ILinkPlugin* plugin, const char* root, const char* text, u32 len)
{
    const MutexLock lock(m_mutex, kBoth);
    return m_core.appendPlugin(plugin, root, text, len);
}

u32 LinkField::removePluginFast(const char* root, const u32* addr, u32 n)
{
    const MutexLock lock(m_mutex, kBoth);
    return m_core.removePluginFast(root, addr, n);
}

u32 LinkField::removePlugin(const char* root, const char* text, u32 len)
{
    const MutexLock lock(m_mutex, kBoth);
    return m_core.removePlugin(root, text, len);
}

u32 LinkField::getTransactionDirty(u8* dirty, const char* root, u32 subscribeId)
{
    const MutexLock lock(m_mutex, MutexLock::PARAMETER);
    return m_core.getTransactionDirty(dirty, root, subscribeId);
}

u32 LinkField::exportDataFast(void* buf, u32* written, u32 size, const char* root, const u32* addr, const u32* ch,
                              u32 n, u8 wholeArray, u8 clearDirty, u8 byteOrder, u32 subscribeId, u8 clearImportMarks,
                              u8* origin)
{
    const MutexLock lock(m_mutex, MutexLock::PARAMETER);
    return m_core.exportDataFast(buf, written, size, root, addr, ch, n, wholeArray, clearDirty, byteOrder, subscribeId,
                                 clearImportMarks, origin);
}

u32 LinkField::exportData(void* buf, u32* written, u32 size, const char* root, const char* text, u32 len, const u32* ch,
                          u32 n, u8 wholeArray, u8 clearDirty, u8 byteOrder, u32 subscribeId, u8 clearImportMarks,
                          u8* origin)
{
    const MutexLock lock(m_mutex, MutexLock::PARAMETER);
    return m_core.exportData(buf, written, size, root, text, len, ch, n, wholeArray, clearDirty, byteOrder, subscribeId,
                             clearImportMarks, origin);
}

u32 LinkField::getDumpSizeFast(u32* size)
{
    const MutexLock lock(m_mutex, MutexLock::PARAMETER);
    return m_core.getDumpSizeFast(size);
}

u32 LinkField::getDumpFast(void* buf, u32* written, u32 size, u8 clearDirty, u8 byteOrder, u32 subscribeId)
{
    const MutexLock lock(m_mutex, MutexLock::PARAMETER);
    return m_core.getDumpFast(buf, written, size, clearDirty, byteOrder, subscribeId);
}

u32 LinkField::getPrmFast(KVariant* value, u8* origin, const char* root, const u32* addr, const u32* ch, u32 n,
                          u8 clearDirty, u32 subscribeId)
{
    const MutexLock lock(m_mutex, MutexLock::PARAMETER);
    return m_core.getPrmFast(value, origin, root, addr, ch, n, clearDirty, subscribeId);
}

u32 LinkField::getPrm(KVariant* value, u8* origin, const char* root, const char* text, u32 len, const u32* ch, u32 n,
                      u8 clearDirty, u32 subscribeId)
{
    const MutexLock lock(m_mutex, MutexLock::PARAMETER);
    return m_core.getPrm(value, origin, root, text, len, ch, n, clearDirty, subscribeId);
}

u32 LinkField::getPrmArrayFast(KVariantArray* values, u8* origins, u32 originsSize, const char* root, const u32* addr,
                               const u32* chFrom, const u32* chTo, u32 n, u8 clearDirty, u32 subscribeId)
{
    const MutexLock lock(m_mutex, MutexLock::PARAMETER);
    return m_core.getPrmArrayFast(values, origins, originsSize, root, addr, chFrom, chTo, n, clearDirty, subscribeId);
}

u32 LinkField::getPrmArray(KVariantArray* values, u8* origins, u32 originsSize, const char* root, const char* text,
                           u32 len, const u32* chFrom, const u32* chTo, u32 n, u8 clearDirty, u32 subscribeId)
{
    const MutexLock lock(m_mutex, MutexLock::PARAMETER);
    return m_core.getPrmArray(values, origins, originsSize, root, text, len, chFrom, chTo, n, clearDirty, subscribeId);
}

u32 LinkField::getChangedPrmAddrFast(u32* addr, u32* ch, u32* n, u32 capacity, const char* root, const u32* startAddr,
                                     const u32* startCh, u32 startN, u8 clearDirty, u32 subscribeId)
{
    const MutexLock lock(m_mutex, MutexLock::PARAMETER);
    return m_core.getChangedPrmAddrFast(addr, ch, n, capacity, root, startAddr, startCh, startN, clearDirty,
                                        subscribeId);
}

u32 LinkField::getChangedPrmAddr(char* text, u32 size, u32* ch, u32* n, u32 capacity, const char* root,
                                 const char* startText, u32 startLen, const u32* startCh, u32 startN, u8 clearDirty,
                                 u32 subscribeId, u8 withRoot)
{
    const MutexLock lock(m_mutex, MutexLock::PARAMETER);
    return m_core.getChangedPrmAddr(text, size, ch, n, capacity, root, startText, startLen, startCh, startN, clearDirty,
                                    subscribeId, withRoot);
}

u32 LinkField::getChangedPrmChFast(u32* outCh, u32* outN, u32 capacity, const char* root, const u32* addr,
                                   const u32* ch, u32 n, u8 clearDirty, u32 subscribeId)
{
    const MutexLock lock(m_mutex, MutexLock::PARAMETER);
    return m_core.getChangedPrmChFast(outCh, outN, capacity, root, addr, ch, n, clearDirty, subscribeId);
}

u32 LinkField::getChangedPrmCh(u32* outCh, u32* outN, u32 capacity, const char* root, const char* text, u32 len,
                               const u32* ch, u32 n, u8 clearDirty, u32 subscribeId)
{
    const MutexLock lock(m_mutex, MutexLock::PARAMETER);
    return m_core.getChangedPrmCh(outCh, outN, capacity, root, text, len, ch, n, clearDirty, subscribeId);
}

u32 LinkField::getImportedCollectionAddrFast(u32* addr, u32* ch, u32* n, u32 capacity, const char* root,
                                             const u32* startAddr, const u32* startCh, u32 startN, u8 clear,
                                             u32 subscribeId)
{
    const MutexLock lock(m_mutex, MutexLock::PARAMETER);
    return m_core.getImportedCollectionAddrFast(addr, ch, n, capacity, root, startAddr, startCh, startN, clear,
                                                subscribeId);
}

u32 LinkField::getImportedCollectionAddr(char* text, u32 size, u32* ch, u32* n, u32 capacity, const char* root,
                                         const char* startText, u32 startLen, const u32* startCh, u32 startN, u8 clear,
                                         u32 subscribeId, u8 withRoot)
{
    const MutexLock lock(m_mutex, MutexLock::PARAMETER);
    return m_core.getImportedCollectionAddr(text, size, ch, n, capacity, root, startText, startLen, startCh, startN,
                                            clear, subscribeId, withRoot);
}

u32 LinkField::shareRootFast(sharedRootInfo* info, const char* root, const u32* addr, const u32* ch, u32 n)
{
    const MutexLock lock(m_mutex, kBoth);
    return m_core.shareRootFast(info, root, addr, ch, n);
}

u32 LinkField::shareRoot(sharedRootInfo* info, const char* root, const char* text, u32 len, const u32* ch, u32 n)
{
    const MutexLock lock(m_mutex, kBoth);
    return m_core.shareRoot(info, root, text, len, ch, n);
}

} // namespace MMS
