// The memory facade: construction, the copy between memories, and the build and value
// operations, each under the locks its kind needs.
#include "MMS/mms_Field.h"

#include <cstring>

#include "MMS/mms_Wrappers.h"

namespace MMS {

Field::Field(IEventFlagTrigger* trigger, IMutex* mutex, ISharedMemory* nodes, ISharedMemory* values,
             ISharedMemory* lists)
    : m_core(trigger, nodes, values, lists), m_mutex(mutex)
{
}

// The core goes without locks: nobody may use a memory that is being deleted.
Field::~Field() {}

IEventFlagTrigger* Field::getEventTrigger() { return m_core.getEventTrigger(); }

IMutex* Field::getMutex() { return m_mutex; }

u32 Field::getStatus(u8* status) { return m_core.getStatus(status); }

u32 Field::copyPrm(const char* srcRoot, IField* dst, const char* dstRoot, u8 mode, u32 subscribeId)
{
    const MutexLock lock(m_mutex, MutexLock::CONTROL | MutexLock::PARAMETER);
    return _copyPrm(srcRoot, dst, dstRoot, mode, subscribeId);
}

u32 Field::_copyPrm(const char* srcRoot, IField* dst, const char* dstRoot, u8 mode, u32 subscribeId)
{
    // Only a memory of this class can take a shared-root record under its own locks.
    Field* destination = dynamic_cast<Field*>(dst);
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

u32 Field::copyPrm(const char* srcRoot, const char* dstRoot, u8 mode, u32 subscribeId)
{
    const MutexLock lock(m_mutex, MutexLock::CONTROL | MutexLock::PARAMETER);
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

u32 Field::recoveryRoot(const char* root, const sharedRootInfo& info, u8 mode)
{
    const MutexLock lock(m_mutex, MutexLock::CONTROL | MutexLock::PARAMETER);
    return m_core.recoveryRoot(root, info, mode);
}

u32 Field::copyDstPrm(const char* root, const sharedRootInfo& info, u8 mode, u32 subscribeId)
{
    const MutexLock lock(m_mutex, MutexLock::CONTROL | MutexLock::PARAMETER);
    return m_core.copyDstPrm(root, info, mode, subscribeId);
}

u32 Field::startBuild()
{
    const MutexLock lock(m_mutex, MutexLock::CONTROL | MutexLock::PARAMETER);
    return m_core.startBuild();
}

u32 Field::linkBuild(u8 setDefaults)
{
    const MutexLock lock(m_mutex, MutexLock::CONTROL | MutexLock::PARAMETER);
    return m_core.linkBuild(setDefaults);
}

u32 Field::finishBuild(u8 setDefaults)
{
    const MutexLock lock(m_mutex, MutexLock::CONTROL | MutexLock::PARAMETER);
    return m_core.finishBuild(setDefaults);
}

u32 Field::createRoot(const char* root, const char* topName, u32 collections, u32 parameters, u32 stringSize)
{
    const MutexLock lock(m_mutex, MutexLock::CONTROL | MutexLock::PARAMETER);
    return m_core.createRoot(root, topName, collections, parameters, stringSize);
}

u32 Field::addRoot(const char* root, const sharedRootInfo& info)
{
    const MutexLock lock(m_mutex, MutexLock::CONTROL | MutexLock::PARAMETER);
    return m_core.addRoot(root, info);
}

u32 Field::jointRoot(const char* root, const sharedRootInfo& info, u8 mode)
{
    const MutexLock lock(m_mutex, MutexLock::CONTROL | MutexLock::PARAMETER);
    return m_core.jointRoot(root, info, mode);
}

u32 Field::destroyRoot(const char* root)
{
    const MutexLock lock(m_mutex, MutexLock::CONTROL | MutexLock::PARAMETER);
    return m_core.destroyRoot(root);
}

u32 Field::subscribe(u32 mode, u32 subscribeId, u32 ringLength, bool raise)
{
    const MutexLock lock(m_mutex, MutexLock::CONTROL | MutexLock::PARAMETER);
    return m_core.subscribe(mode, subscribeId, ringLength, raise);
}

u32 Field::unsubscribe(u32 subscribeId)
{
    const MutexLock lock(m_mutex, MutexLock::CONTROL | MutexLock::PARAMETER);
    return m_core.unsubscribe(subscribeId);
}

u32 Field::attachOrderedNotify(const char* root, void* setter)
{
    const MutexLock lock(m_mutex, MutexLock::CONTROL | MutexLock::PARAMETER);
    return m_core.attachOrderedNotify(root, setter);
}

u32 Field::addCollectionFast(u32* index, const char* root, const u32* addr, u32 n, const char* name, u32 arraySize)
{
    const MutexLock lock(m_mutex, MutexLock::CONTROL | MutexLock::PARAMETER);
    return m_core.addCollectionFast(index, root, addr, n, name, arraySize);
}

u32 Field::addCollection(u32* index, const char* root, const char* text, u32 len, const char* name, u32 arraySize)
{
    const MutexLock lock(m_mutex, MutexLock::CONTROL | MutexLock::PARAMETER);
    return m_core.addCollection(index, root, text, len, name, arraySize);
}

u32 Field::addPrmFast(u32* index, const char* root, const u32* addr, u32 n, const char* name, u32 arraySize, u32 type,
                      KVariant* min, KVariant* max, KVariant* def, KVariant* step, KVariant* nominal, const char* unit,
                      u32 unitSize, u32 scaling, u32 kind)
{
    const MutexLock lock(m_mutex, MutexLock::CONTROL | MutexLock::PARAMETER);
    return m_core.addPrmFast(index, root, addr, n, name, arraySize, type, min, max, def, step, nominal, unit, unitSize,
                             scaling, kind);
}

u32 Field::addPrm(u32* index, const char* root, const char* text, u32 len, const char* name, u32 arraySize, u32 type,
                  KVariant* min, KVariant* max, KVariant* def, KVariant* step, KVariant* nominal, const char* unit,
                  u32 unitSize, u32 scaling, u32 kind)
{
    const MutexLock lock(m_mutex, MutexLock::CONTROL | MutexLock::PARAMETER);
    return m_core.addPrm(index, root, text, len, name, arraySize, type, min, max, def, step, nominal, unit, unitSize,
                         scaling, kind);
}

u32 Field::delCollectionFast(const char* root, const u32* addr, u32 n)
{
    const MutexLock lock(m_mutex, MutexLock::CONTROL | MutexLock::PARAMETER);
    return m_core.delCollectionFast(root, addr, n);
}

u32 Field::delCollection(const char* root, const char* text, u32 len)
{
    const MutexLock lock(m_mutex, MutexLock::CONTROL | MutexLock::PARAMETER);
    return m_core.delCollection(root, text, len);
}

u32 Field::delPrmFast(const char* root, const u32* addr, u32 n)
{
    const MutexLock lock(m_mutex, MutexLock::CONTROL | MutexLock::PARAMETER);
    return m_core.delPrmFast(root, addr, n);
}

u32 Field::delPrm(const char* root, const char* text, u32 len)
{
    const MutexLock lock(m_mutex, MutexLock::CONTROL | MutexLock::PARAMETER);
    return m_core.delPrm(root, text, len);
}

u32 Field::importDataUsingMuchMemoryFast(const void* image, u32 len, const void* filter, u32 filterLen,
                                         const char* root, const u32* addr, const u32* ch, u32 n, u8 origin,
                                         u8 markWriter, u8 options, u32 subscribeId, const ISetChecker* checker)
{
    const MutexLock lock(m_mutex, MutexLock::PARAMETER);
    return m_core.importDataUsingMuchMemoryFast(image, len, filter, filterLen, root, addr, ch, n, origin, markWriter,
                                                options, subscribeId, checker);
}

u32 Field::importDataUsingMuchMemory(const void* image, u32 len, const void* filter, u32 filterLen, const char* root,
                                     const char* text, u32 textLen, const u32* ch, u32 n, u8 origin, u8 markWriter,
                                     u8 options, u32 subscribeId, const ISetChecker* checker)
{
    const MutexLock lock(m_mutex, MutexLock::PARAMETER);
    return m_core.importDataUsingMuchMemory(image, len, filter, filterLen, root, text, textLen, ch, n, origin,
                                            markWriter, options, subscribeId, checker);
}

u32 Field::importDataFast(void* image, u32 len, const void* filter, u32 filterLen, const char* root, const u32* addr,
                          const u32* ch, u32 n, u8 origin, u8 markWriter, u8 options, u32 subscribeId,
                          const ISetChecker* checker)
{
    const MutexLock lock(m_mutex, MutexLock::PARAMETER);
    return m_core.importDataFast(image, len, filter, filterLen, root, addr, ch, n, origin, markWriter, options,
                                 subscribeId, checker);
}

u32 Field::importData(void* image, u32 len, const void* filter, u32 filterLen, const char* root, const char* text,
                      u32 textLen, const u32* ch, u32 n, u8 origin, u8 markWriter, u8 options, u32 subscribeId,
                      const ISetChecker* checker)
{
    const MutexLock lock(m_mutex, MutexLock::PARAMETER);
    return m_core.importData(image, len, filter, filterLen, root, text, textLen, ch, n, origin, markWriter, options,
                             subscribeId, checker);
}

u32 Field::setDumpUsingMuchMemoryFast(const void* dump, u32 len, const void* filterDump, u32 filterLen, u8 origin,
                                      u8 markWriter, u8 options, u32 subscribeId, const ISetChecker* checker)
{
    const MutexLock lock(m_mutex, MutexLock::PARAMETER);
    return m_core.setDumpUsingMuchMemoryFast(dump, len, filterDump, filterLen, origin, markWriter, options, subscribeId,
                                             checker);
}

u32 Field::setDumpFast(void* dump, u32 len, const void* filterDump, u32 filterLen, u8 origin, u8 markWriter, u8 options,
                       u32 subscribeId, const ISetChecker* checker)
{
    const MutexLock lock(m_mutex, MutexLock::PARAMETER);
    return m_core.setDumpFast(dump, len, filterDump, filterLen, origin, markWriter, options, subscribeId, checker);
}

u32 Field::setPrmFast(const KVariant& value, const char* root, const u32* addr, const u32* ch, u32 n, u8 origin,
                      u8 markWriter, u16 limitMode, u32 subscribeId, const ISetChecker* checker)
{
    const MutexLock lock(m_mutex, MutexLock::PARAMETER);
    return m_core.setPrmFast(value, root, addr, ch, n, origin, markWriter, limitMode, subscribeId, checker);
}

u32 Field::setPrm(const KVariant& value, const char* root, const char* text, u32 len, const u32* ch, u32 n, u8 origin,
                  u8 markWriter, u16 limitMode, u32 subscribeId, const ISetChecker* checker)
{
    const MutexLock lock(m_mutex, MutexLock::PARAMETER);
    return m_core.setPrm(value, root, text, len, ch, n, origin, markWriter, limitMode, subscribeId, checker);
}

u32 Field::setPrmArrayFast(const KVariantArray& values, const char* root, const u32* addr, const u32* chFrom,
                           const u32* chTo, u32 n, u8 origin, u8 repeat, u8 markWriter, u16 limitMode, u32 subscribeId,
                           const ISetChecker* checker)
{
    const MutexLock lock(m_mutex, MutexLock::PARAMETER);
    return m_core.setPrmArrayFast(values, root, addr, chFrom, chTo, n, origin, repeat, markWriter, limitMode,
                                  subscribeId, checker);
}

u32 Field::setPrmArray(const KVariantArray& values, const char* root, const char* text, u32 len, const u32* chFrom,
                       const u32* chTo, u32 n, u8 origin, u8 repeat, u8 markWriter, u16 limitMode, u32 subscribeId,
                       const ISetChecker* checker)
{
    const MutexLock lock(m_mutex, MutexLock::PARAMETER);
    return m_core.setPrmArray(values, root, text, len, chFrom, chTo, n, origin, repeat, markWriter, limitMode,
                              subscribeId, checker);
}

u32 Field::setDefaultPrms(const char* root, u8 origin, u8 markWriter, u32 subscribeId)
{
    const MutexLock lock(m_mutex, MutexLock::PARAMETER);
    return m_core.setDefaultPrms(root, origin, markWriter, subscribeId);
}

u32 Field::isChangedFast(u8* changed, const char* root, const u32* addr, const u32* ch, u32 n, u8 clearDirty,
                         u32 subscribeId)
{
    const MutexLock lock(m_mutex, MutexLock::PARAMETER);
    return m_core.isChangedFast(changed, root, addr, ch, n, clearDirty, subscribeId);
}

u32 Field::isChanged(u8* changed, const char* root, const char* text, u32 len, const u32* ch, u32 n, u8 clearDirty,
                     u32 subscribeId)
{
    const MutexLock lock(m_mutex, MutexLock::PARAMETER);
    return m_core.isChanged(changed, root, text, len, ch, n, clearDirty, subscribeId);
}

u32 Field::isImportedFast(u8* imported, const char* root, const u32* addr, const u32* ch, u32 n, u8 clear,
                          u32 subscribeId)
{
    const MutexLock lock(m_mutex, MutexLock::PARAMETER);
    return m_core.isImportedFast(imported, root, addr, ch, n, clear, subscribeId);
}

u32 Field::isImported(u8* imported, const char* root, const char* text, u32 len, const u32* ch, u32 n, u8 clear,
                      u32 subscribeId)
{
    const MutexLock lock(m_mutex, MutexLock::PARAMETER);
    return m_core.isImported(imported, root, text, len, ch, n, clear, subscribeId);
}

u32 Field::appendPluginFast(ILinkPlugin* plugin, const char* root, const u32* addr, u32 n)
{
    const MutexLock lock(m_mutex, MutexLock::CONTROL | MutexLock::PARAMETER);
    return m_core.appendPluginFast(plugin, root, addr, n);
}

u32 Field::appendPlugin(ILinkPlugin* plugin, const char* root, const char* text, u32 len)
{
    const MutexLock lock(m_mutex, MutexLock::CONTROL | MutexLock::PARAMETER);
    return m_core.appendPlugin(plugin, root, text, len);
}

u32 Field::removePluginFast(const char* root, const u32* addr, u32 n)
{
    const MutexLock lock(m_mutex, MutexLock::CONTROL | MutexLock::PARAMETER);
    return m_core.removePluginFast(root, addr, n);
}

u32 Field::removePlugin(const char* root, const char* text, u32 len)
{
    const MutexLock lock(m_mutex, MutexLock::CONTROL | MutexLock::PARAMETER);
    return m_core.removePlugin(root, text, len);
}

u32 Field::getTransactionDirty(u8* dirty, const char* root, u32 subscribeId)
{
    const MutexLock lock(m_mutex, MutexLock::PARAMETER);
    return m_core.getTransactionDirty(dirty, root, subscribeId);
}

u32 Field::exportDataFast(void* buf, u32* written, u32 size, const char* root, const u32* addr, const u32* ch, u32 n,
                          u8 wholeArray, u8 clearDirty, u8 byteOrder, u32 subscribeId, u8 clearImportMarks, u8* origin)
{
    const MutexLock lock(m_mutex, MutexLock::PARAMETER);
    return m_core.exportDataFast(buf, written, size, root, addr, ch, n, wholeArray, clearDirty, byteOrder, subscribeId,
                                 clearImportMarks, origin);
}

u32 Field::exportData(void* buf, u32* written, u32 size, const char* root, const char* text, u32 len, const u32* ch,
                      u32 n, u8 wholeArray, u8 clearDirty, u8 byteOrder, u32 subscribeId, u8 clearImportMarks,
                      u8* origin)
{
    const MutexLock lock(m_mutex, MutexLock::PARAMETER);
    return m_core.exportData(buf, written, size, root, text, len, ch, n, wholeArray, clearDirty, byteOrder, subscribeId,
                             clearImportMarks, origin);
}

u32 Field::getDumpSizeFast(u32* size)
{
    const MutexLock lock(m_mutex, MutexLock::PARAMETER);
    return m_core.getDumpSizeFast(size);
}

u32 Field::getDumpFast(void* buf, u32* written, u32 size, u8 clearDirty, u8 byteOrder, u32 subscribeId)
{
    const MutexLock lock(m_mutex, MutexLock::PARAMETER);
    return m_core.getDumpFast(buf, written, size, clearDirty, byteOrder, subscribeId);
}

u32 Field::getPrmFast(KVariant* value, u8* origin, const char* root, const u32* addr, const u32* ch, u32 n,
                      u8 clearDirty, u32 subscribeId)
{
    const MutexLock lock(m_mutex, MutexLock::PARAMETER);
    return m_core.getPrmFast(value, origin, root, addr, ch, n, clearDirty, subscribeId);
}

u32 Field::getPrm(KVariant* value, u8* origin, const char* root, const char* text, u32 len, const u32* ch, u32 n,
                  u8 clearDirty, u32 subscribeId)
{
    const MutexLock lock(m_mutex, MutexLock::PARAMETER);
    return m_core.getPrm(value, origin, root, text, len, ch, n, clearDirty, subscribeId);
}

u32 Field::getPrmArrayFast(KVariantArray* values, u8* origins, u32 originsSize, const char* root, const u32* addr,
                           const u32* chFrom, const u32* chTo, u32 n, u8 clearDirty, u32 subscribeId)
{
    const MutexLock lock(m_mutex, MutexLock::PARAMETER);
    return m_core.getPrmArrayFast(values, origins, originsSize, root, addr, chFrom, chTo, n, clearDirty, subscribeId);
}

u32 Field::getPrmArray(KVariantArray* values, u8* origins, u32 originsSize, const char* root, const char* text, u32 len,
                       const u32* chFrom, const u32* chTo, u32 n, u8 clearDirty, u32 subscribeId)
{
    const MutexLock lock(m_mutex, MutexLock::PARAMETER);
    return m_core.getPrmArray(values, origins, originsSize, root, text, len, chFrom, chTo, n, clearDirty, subscribeId);
}

u32 Field::getChangedPrmAddrFast(u32* addr, u32* ch, u32* n, u32 capacity, const char* root, const u32* startAddr,
                                 const u32* startCh, u32 startN, u8 clearDirty, u32 subscribeId)
{
    const MutexLock lock(m_mutex, MutexLock::PARAMETER);
    return m_core.getChangedPrmAddrFast(addr, ch, n, capacity, root, startAddr, startCh, startN, clearDirty,
                                        subscribeId);
}

u32 Field::getChangedPrmAddr(char* text, u32 size, u32* ch, u32* n, u32 capacity, const char* root,
                             const char* startText, u32 startLen, const u32* startCh, u32 startN, u8 clearDirty,
                             u32 subscribeId, u8 withRoot)
{
    const MutexLock lock(m_mutex, MutexLock::PARAMETER);
    return m_core.getChangedPrmAddr(text, size, ch, n, capacity, root, startText, startLen, startCh, startN, clearDirty,
                                    subscribeId, withRoot);
}

u32 Field::getChangedPrmChFast(u32* outCh, u32* outN, u32 capacity, const char* root, const u32* addr, const u32* ch,
                               u32 n, u8 clearDirty, u32 subscribeId)
{
    const MutexLock lock(m_mutex, MutexLock::PARAMETER);
    return m_core.getChangedPrmChFast(outCh, outN, capacity, root, addr, ch, n, clearDirty, subscribeId);
}

u32 Field::getChangedPrmCh(u32* outCh, u32* outN, u32 capacity, const char* root, const char* text, u32 len,
                           const u32* ch, u32 n, u8 clearDirty, u32 subscribeId)
{
    const MutexLock lock(m_mutex, MutexLock::PARAMETER);
    return m_core.getChangedPrmCh(outCh, outN, capacity, root, text, len, ch, n, clearDirty, subscribeId);
}

u32 Field::getImportedCollectionAddrFast(u32* addr, u32* ch, u32* n, u32 capacity, const char* root,
                                         const u32* startAddr, const u32* startCh, u32 startN, u8 clear,
                                         u32 subscribeId)
{
    const MutexLock lock(m_mutex, MutexLock::PARAMETER);
    return m_core.getImportedCollectionAddrFast(addr, ch, n, capacity, root, startAddr, startCh, startN, clear,
                                                subscribeId);
}

u32 Field::getImportedCollectionAddr(char* text, u32 size, u32* ch, u32* n, u32 capacity, const char* root,
                                     const char* startText, u32 startLen, const u32* startCh, u32 startN, u8 clear,
                                     u32 subscribeId, u8 withRoot)
{
    const MutexLock lock(m_mutex, MutexLock::PARAMETER);
    return m_core.getImportedCollectionAddr(text, size, ch, n, capacity, root, startText, startLen, startCh, startN,
                                            clear, subscribeId, withRoot);
}

u32 Field::shareRootFast(sharedRootInfo* info, const char* root, const u32* addr, const u32* ch, u32 n)
{
    const MutexLock lock(m_mutex, MutexLock::CONTROL | MutexLock::PARAMETER);
    return m_core.shareRootFast(info, root, addr, ch, n);
}

u32 Field::shareRoot(sharedRootInfo* info, const char* root, const char* text, u32 len, const u32* ch, u32 n)
{
    const MutexLock lock(m_mutex, MutexLock::CONTROL | MutexLock::PARAMETER);
    return m_core.shareRoot(info, root, text, len, ch, n);
}

} // namespace MMS
