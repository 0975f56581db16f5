// The calls under the control lock alone, and the unlocked ones, for both cores.
#include "MMS/mms_ControlLockedField.h"

#include "MMS/mms_LinkBase.h"

namespace MMS {

// Runs without the control lock, so it does not wait for a thread that is inside one of the locked
// calls below, and it is not serialised with them either.
template <class Core>
IEventFlagTrigger* ControlLockedField<Core>::getEventTrigger()
{
    return m_core.getEventTrigger();
}

// Hands out the same mutex object that the locked methods pass to MutexLock, so outside code
// locking it contends with them. This call itself locks nothing.
template <class Core>
IMutex* ControlLockedField<Core>::getMutex()
{
    return m_mutex;
}

// Asks the core without locking, in contrast to getRootStatus, which concerns one named root and
// does take the lock. The status can therefore change while a locked call is in progress
// elsewhere.
template <class Core>
u32 ControlLockedField<Core>::getStatus(u8* status)
{
    return m_core.getStatus(status);
}

template <class Core>
u32 ControlLockedField<Core>::getRootStatus(const char* root, u8* status)
{
    // The guard has to be a named local: it then lives until the method ends, so the core call
    // completes and its result is ready before the lock goes. An unnamed MutexLock would be
    // destroyed at the end of its own statement, leaving the core call unprotected. The methods
    // below rely on the same arrangement.
    const MutexLock lock(m_mutex, MutexLock::CONTROL);
    return m_core.getRootStatus(root, status);
}

// Uses the same mutex and lock kind as getDescName, so the two calls are serialised when made
// through this class.
template <class Core>
u32 ControlLockedField<Core>::setDescName(const char* root, const char* name)
{
    const MutexLock lock(m_mutex, MutexLock::CONTROL);
    return m_core.setDescName(root, name);
}

// Name and version are set in separate lock periods. Another thread can get in between setDescName
// and this call and read the new name together with the old version.
template <class Core>
u32 ControlLockedField<Core>::setDescVersion(const char* root, const char* version)
{
    const MutexLock lock(m_mutex, MutexLock::CONTROL);
    return m_core.setDescVersion(root, version);
}

// The address and its count are written to the caller's storage while the lock is held. The lock
// is gone once the result is used, so a following call with that address is a separate step.
template <class Core>
u32 ControlLockedField<Core>::cnvStrToFastAddr(u32* addr, u32* n, u32 capacity, const char* root, const char* text,
                                               u32 len)
{
    const MutexLock lock(m_mutex, MutexLock::CONTROL);
    return m_core.cnvStrToFastAddr(addr, n, capacity, root, text, len);
}

// The numeric address goes in and text comes out, with size bounding the text buffer; withRoot is
// passed to the core as given.
template <class Core>
u32 ControlLockedField<Core>::cnvFastToStrAddr(char* text, u32 size, const char* root, const u32* addr, u32 n,
                                               u8 withRoot)
{
    const MutexLock lock(m_mutex, MutexLock::CONTROL);
    return m_core.cnvFastToStrAddr(text, size, root, addr, n, withRoot);
}

// The scalar form packs a node's position into a single u32, where the fast form is an array of n
// entries; capacity tells the core how many entries addr can take.
template <class Core>
u32 ControlLockedField<Core>::cnvScalarToFastAddr(u32* addr, u32* n, u32 capacity, const char* root, u32 scalar)
{
    const MutexLock lock(m_mutex, MutexLock::CONTROL);
    return m_core.cnvScalarToFastAddr(addr, n, capacity, root, scalar);
}

// Goes the opposite way to cnvScalarToFastAddr, and needs no capacity because the result is a
// single number.
template <class Core>
u32 ControlLockedField<Core>::cnvFastToScalarAddr(u32* scalar, const char* root, const u32* addr, u32 n)
{
    const MutexLock lock(m_mutex, MutexLock::CONTROL);
    return m_core.cnvFastToScalarAddr(scalar, root, addr, n);
}

// Delivers ch in addition to the address, which the scalar conversion does not, so the caller must
// provide both arrays.
template <class Core>
u32 ControlLockedField<Core>::cnvPrmIndexToFastAddr(u32* addr, u32* ch, u32* n, u32 capacity, const char* root,
                                                    u32 prmIndex)
{
    const MutexLock lock(m_mutex, MutexLock::CONTROL);
    return m_core.cnvPrmIndexToFastAddr(addr, ch, n, capacity, root, prmIndex);
}

// Two limits apply to this call: size belongs to the text, capacity to the numeric output. The
// address itself comes back as text, so there is no addr parameter to fill.
template <class Core>
u32 ControlLockedField<Core>::cnvPrmIndexToStrAddr(char* text, u32 size, u32* ch, u32* n, u32 capacity,
                                                   const char* root, u32 prmIndex, u8 withRoot)
{
    const MutexLock lock(m_mutex, MutexLock::CONTROL);
    return m_core.cnvPrmIndexToStrAddr(text, size, ch, n, capacity, root, prmIndex, withRoot);
}

// The setting and getting areas have separate exchange calls, each with its own lock period, so
// swapping both for one subscriber is not a single atomic step.
template <class Core>
u32 ControlLockedField<Core>::exchangeSettingDirtyArea(u32 subscribeId)
{
    const MutexLock lock(m_mutex, MutexLock::CONTROL);
    return m_core.exchangeSettingDirtyArea(subscribeId);
}

template <class Core>
u32 ControlLockedField<Core>::exchangeGettingDirtyArea(u32 subscribeId)
{
    const MutexLock lock(m_mutex, MutexLock::CONTROL);
    return m_core.exchangeGettingDirtyArea(subscribeId);
}

// The value is passed by non-const pointer, so the core is able to write to it, and it is the
// caller's own object that would change. Keep other threads away from it during the call, as this
// lock covers just the users of this mutex.
template <class Core>
u32 ControlLockedField<Core>::checkPrmFast(KVariant* value, const char* root, const u32* addr, u32 n, u16 limitMode)
{
    const MutexLock lock(m_mutex, MutexLock::CONTROL);
    return m_core.checkPrmFast(value, root, addr, n, limitMode);
}

template <class Core>
u32 ControlLockedField<Core>::checkPrm(KVariant* value, const char* root, const char* text, u32 len, u16 limitMode)
{
    const MutexLock lock(m_mutex, MutexLock::CONTROL);
    return m_core.checkPrm(value, root, text, len, limitMode);
}

// The answer describes the moment of the call. Attachment may change once the lock is released, so
// a later getPluginFast still needs its own status checked.
template <class Core>
u32 ControlLockedField<Core>::isPluginFast(u8* attached, const char* root, const u32* addr, u32 n)
{
    const MutexLock lock(m_mutex, MutexLock::CONTROL);
    return m_core.isPluginFast(attached, root, addr, n);
}

template <class Core>
u32 ControlLockedField<Core>::isPlugin(u8* attached, const char* root, const char* text, u32 len)
{
    const MutexLock lock(m_mutex, MutexLock::CONTROL);
    return m_core.isPlugin(attached, root, text, len);
}

// The lock protects the lookup, not the plugin: the pointer is handed to the caller and used after
// the lock has been released. Its lifetime has to be secured by other means.
template <class Core>
u32 ControlLockedField<Core>::getPluginFast(ILinkPlugin** plugin, const char* root, const u32* addr, u32 n)
{
    const MutexLock lock(m_mutex, MutexLock::CONTROL);
    return m_core.getPluginFast(plugin, root, addr, n);
}

template <class Core>
u32 ControlLockedField<Core>::getPlugin(ILinkPlugin** plugin, const char* root, const char* text, u32 len)
{
    const MutexLock lock(m_mutex, MutexLock::CONTROL);
    return m_core.getPlugin(plugin, root, text, len);
}

// The lock is not kept between this call and getRootIdentifier, so a loop over the indexes below
// count should handle a failing status if roots can change meanwhile.
template <class Core>
u32 ControlLockedField<Core>::getRootNum(u32* count)
{
    const MutexLock lock(m_mutex, MutexLock::CONTROL);
    return m_core.getRootNum(count);
}

// No buffer size is passed, so name must have room for the complete identifier.
template <class Core>
u32 ControlLockedField<Core>::getRootIdentifier(char* name, u32 index)
{
    const MutexLock lock(m_mutex, MutexLock::CONTROL);
    return m_core.getRootIdentifier(name, index);
}

// Finding the root by its name and reading its count happen within one core call, so another
// locked call cannot come between the two steps.
template <class Core>
u32 ControlLockedField<Core>::getColAddrNum(u32* count, const char* root)
{
    const MutexLock lock(m_mutex, MutexLock::CONTROL);
    return m_core.getColAddrNum(count, root);
}

template <class Core>
u32 ControlLockedField<Core>::getPrmAddrNum(u32* count, const char* root)
{
    const MutexLock lock(m_mutex, MutexLock::CONTROL);
    return m_core.getPrmAddrNum(count, root);
}

// As with getRootIdentifier, no size goes along, so the caller must supply a buffer large enough
// for the stored text.
template <class Core>
u32 ControlLockedField<Core>::getDescName(char* name, const char* root)
{
    const MutexLock lock(m_mutex, MutexLock::CONTROL);
    return m_core.getDescName(name, root);
}

template <class Core>
u32 ControlLockedField<Core>::getDescVersion(char* version, const char* root)
{
    const MutexLock lock(m_mutex, MutexLock::CONTROL);
    return m_core.getDescVersion(version, root);
}

template <class Core>
u32 ControlLockedField<Core>::getDepth(u32* depth, const char* root)
{
    const MutexLock lock(m_mutex, MutexLock::CONTROL);
    return m_core.getDepth(depth, root);
}

template <class Core>
u32 ControlLockedField<Core>::getPrmNum(u32* count, const char* root)
{
    const MutexLock lock(m_mutex, MutexLock::CONTROL);
    return m_core.getPrmNum(count, root);
}

// The limit is asked for per root and for a given withRoot; pass the same flag here as to the
// conversion whose buffer is being sized.
template <class Core>
u32 ControlLockedField<Core>::getStrAddrMaxSize(u32* size, const char* root, u8 withRoot)
{
    const MutexLock lock(m_mutex, MutexLock::CONTROL);
    return m_core.getStrAddrMaxSize(size, root, withRoot);
}

// Measures one particular address, where getStrAddrMaxSize takes no address and answers for the
// root.
template <class Core>
u32 ControlLockedField<Core>::getStrAddrSize(u32* size, const char* root, const u32* addr, u32 n, u8 withRoot)
{
    const MutexLock lock(m_mutex, MutexLock::CONTROL);
    return m_core.getStrAddrSize(size, root, addr, n, withRoot);
}

// The size is worked out in a lock period of its own. It is a separate step from a later export,
// and wholeArray is forwarded to the core unchanged.
template <class Core>
u32 ControlLockedField<Core>::getExportDataSizeFast(u32* size, const char* root, const u32* addr, u32 n, u8 wholeArray)
{
    const MutexLock lock(m_mutex, MutexLock::CONTROL);
    return m_core.getExportDataSizeFast(size, root, addr, n, wholeArray);
}

template <class Core>
u32 ControlLockedField<Core>::getExportDataSize(u32* size, const char* root, const char* text, u32 len, u8 wholeArray)
{
    const MutexLock lock(m_mutex, MutexLock::CONTROL);
    return m_core.getExportDataSize(size, root, text, len, wholeArray);
}

// From here on the queries mostly come in pairs: the Fast one takes a numeric address of n
// entries, the other the same kind of address as text with its length. Both forms go to a separate
// core method, so a change to one has to be repeated in the other.
template <class Core>
u32 ControlLockedField<Core>::getNumOfChildNodesFast(u32* out, const char* root, const u32* addr, u32 n)
{
    const MutexLock lock(m_mutex, MutexLock::CONTROL);
    return m_core.getNumOfChildNodesFast(out, root, addr, n);
}

template <class Core>
u32 ControlLockedField<Core>::getNumOfChildNodes(u32* out, const char* root, const char* text, u32 len)
{
    const MutexLock lock(m_mutex, MutexLock::CONTROL);
    return m_core.getNumOfChildNodes(out, root, text, len);
}

// Here the pairing breaks: the name query by numeric address returns the node's own name, and the
// text counterpart that follows asks for a child instead.
template <class Core>
u32 ControlLockedField<Core>::getNodeNameFast(char* out, const char* root, const u32* addr, u32 n)
{
    const MutexLock lock(m_mutex, MutexLock::CONTROL);
    return m_core.getNodeNameFast(out, root, addr, n);
}

// childIndex picks the child of the node that text names. Resolving the text and selecting the
// child occur under one lock, whereas a preceding getNumOfChildNodes call is a separate step.
template <class Core>
u32 ControlLockedField<Core>::getChildNodeName(char* out, const char* root, const char* text, u32 len, u32 childIndex)
{
    const MutexLock lock(m_mutex, MutexLock::CONTROL);
    return m_core.getChildNodeName(out, root, text, len, childIndex);
}

template <class Core>
u32 ControlLockedField<Core>::getNodeArraySizeFast(u32* out, const char* root, const u32* addr, u32 n)
{
    const MutexLock lock(m_mutex, MutexLock::CONTROL);
    return m_core.getNodeArraySizeFast(out, root, addr, n);
}

template <class Core>
u32 ControlLockedField<Core>::getNodeArraySize(u32* out, const char* root, const char* text, u32 len)
{
    const MutexLock lock(m_mutex, MutexLock::CONTROL);
    return m_core.getNodeArraySize(out, root, text, len);
}

// The category is written as a single byte, unlike the u32 results of the neighbouring node
// queries.
template <class Core>
u32 ControlLockedField<Core>::getNodeCategoryFast(u8* out, const char* root, const u32* addr, u32 n)
{
    const MutexLock lock(m_mutex, MutexLock::CONTROL);
    return m_core.getNodeCategoryFast(out, root, addr, n);
}

template <class Core>
u32 ControlLockedField<Core>::getNodeCategory(u8* out, const char* root, const char* text, u32 len)
{
    const MutexLock lock(m_mutex, MutexLock::CONTROL);
    return m_core.getNodeCategory(out, root, text, len);
}

template <class Core>
u32 ControlLockedField<Core>::getNodePrmNumFast(u32* out, const char* root, const u32* addr, u32 n)
{
    const MutexLock lock(m_mutex, MutexLock::CONTROL);
    return m_core.getNodePrmNumFast(out, root, addr, n);
}

template <class Core>
u32 ControlLockedField<Core>::getNodePrmNum(u32* out, const char* root, const char* text, u32 len)
{
    const MutexLock lock(m_mutex, MutexLock::CONTROL);
    return m_core.getNodePrmNum(out, root, text, len);
}

// Counts dirty bits, which is a different question from getNodePrmNumFast; the two results should
// not be used in place of one another.
template <class Core>
u32 ControlLockedField<Core>::getNodeDirtyBitNumFast(u32* out, const char* root, const u32* addr, u32 n)
{
    const MutexLock lock(m_mutex, MutexLock::CONTROL);
    return m_core.getNodeDirtyBitNumFast(out, root, addr, n);
}

template <class Core>
u32 ControlLockedField<Core>::getNodeDirtyBitNum(u32* out, const char* root, const char* text, u32 len)
{
    const MutexLock lock(m_mutex, MutexLock::CONTROL);
    return m_core.getNodeDirtyBitNum(out, root, text, len);
}

template <class Core>
u32 ControlLockedField<Core>::getNodeDataSizeFast(u32* out, const char* root, const u32* addr, u32 n)
{
    const MutexLock lock(m_mutex, MutexLock::CONTROL);
    return m_core.getNodeDataSizeFast(out, root, addr, n);
}

template <class Core>
u32 ControlLockedField<Core>::getNodeDataSize(u32* out, const char* root, const char* text, u32 len)
{
    const MutexLock lock(m_mutex, MutexLock::CONTROL);
    return m_core.getNodeDataSize(out, root, text, len);
}

// Fills a complete T_PRM_ATTRIB in one lock period. Collecting attributes through the single
// getters below takes the lock anew for each one, so this is the call for a consistent set.
template <class Core>
u32 ControlLockedField<Core>::getPrmAttribFast(T_PRM_ATTRIB* out, const char* root, const u32* addr, u32 n)
{
    const MutexLock lock(m_mutex, MutexLock::CONTROL);
    return m_core.getPrmAttribFast(out, root, addr, n);
}

template <class Core>
u32 ControlLockedField<Core>::getPrmAttrib(T_PRM_ATTRIB* out, const char* root, const char* text, u32 len)
{
    const MutexLock lock(m_mutex, MutexLock::CONTROL);
    return m_core.getPrmAttrib(out, root, text, len);
}

template <class Core>
u32 ControlLockedField<Core>::getPrmTypeFast(u32* out, const char* root, const u32* addr, u32 n)
{
    const MutexLock lock(m_mutex, MutexLock::CONTROL);
    return m_core.getPrmTypeFast(out, root, addr, n);
}

template <class Core>
u32 ControlLockedField<Core>::getPrmType(u32* out, const char* root, const char* text, u32 len)
{
    const MutexLock lock(m_mutex, MutexLock::CONTROL);
    return m_core.getPrmType(out, root, text, len);
}

// Limits, default, step and nominal value come back in a KVariant, so a single out type serves
// parameters of differing types.
template <class Core>
u32 ControlLockedField<Core>::getPrmMinFast(KVariant* out, const char* root, const u32* addr, u32 n)
{
    const MutexLock lock(m_mutex, MutexLock::CONTROL);
    return m_core.getPrmMinFast(out, root, addr, n);
}

template <class Core>
u32 ControlLockedField<Core>::getPrmMin(KVariant* out, const char* root, const char* text, u32 len)
{
    const MutexLock lock(m_mutex, MutexLock::CONTROL);
    return m_core.getPrmMin(out, root, text, len);
}

template <class Core>
u32 ControlLockedField<Core>::getPrmMaxFast(KVariant* out, const char* root, const u32* addr, u32 n)
{
    const MutexLock lock(m_mutex, MutexLock::CONTROL);
    return m_core.getPrmMaxFast(out, root, addr, n);
}

template <class Core>
u32 ControlLockedField<Core>::getPrmMax(KVariant* out, const char* root, const char* text, u32 len)
{
    const MutexLock lock(m_mutex, MutexLock::CONTROL);
    return m_core.getPrmMax(out, root, text, len);
}

// No string pool appears in this signature, while CollectionWrapper::getPrmDef passes one to its
// collection explicitly.
template <class Core>
u32 ControlLockedField<Core>::getPrmDefFast(KVariant* out, const char* root, const u32* addr, u32 n)
{
    const MutexLock lock(m_mutex, MutexLock::CONTROL);
    return m_core.getPrmDefFast(out, root, addr, n);
}

template <class Core>
u32 ControlLockedField<Core>::getPrmDef(KVariant* out, const char* root, const char* text, u32 len)
{
    const MutexLock lock(m_mutex, MutexLock::CONTROL);
    return m_core.getPrmDef(out, root, text, len);
}

template <class Core>
u32 ControlLockedField<Core>::getPrmStepFast(KVariant* out, const char* root, const u32* addr, u32 n)
{
    const MutexLock lock(m_mutex, MutexLock::CONTROL);
    return m_core.getPrmStepFast(out, root, addr, n);
}

template <class Core>
u32 ControlLockedField<Core>::getPrmStep(KVariant* out, const char* root, const char* text, u32 len)
{
    const MutexLock lock(m_mutex, MutexLock::CONTROL);
    return m_core.getPrmStep(out, root, text, len);
}

template <class Core>
u32 ControlLockedField<Core>::getPrmNominalFast(KVariant* out, const char* root, const u32* addr, u32 n)
{
    const MutexLock lock(m_mutex, MutexLock::CONTROL);
    return m_core.getPrmNominalFast(out, root, addr, n);
}

template <class Core>
u32 ControlLockedField<Core>::getPrmNominal(KVariant* out, const char* root, const char* text, u32 len)
{
    const MutexLock lock(m_mutex, MutexLock::CONTROL);
    return m_core.getPrmNominal(out, root, text, len);
}

// Returns a number, not the unit text; the text comes from getPrmUnitFast in a lock period of its
// own.
template <class Core>
u32 ControlLockedField<Core>::getPrmUnitSizeFast(u32* out, const char* root, const u32* addr, u32 n)
{
    const MutexLock lock(m_mutex, MutexLock::CONTROL);
    return m_core.getPrmUnitSizeFast(out, root, addr, n);
}

template <class Core>
u32 ControlLockedField<Core>::getPrmUnitSize(u32* out, const char* root, const char* text, u32 len)
{
    const MutexLock lock(m_mutex, MutexLock::CONTROL);
    return m_core.getPrmUnitSize(out, root, text, len);
}

// out receives characters without a size to bound them, so it must be large enough before the
// call.
template <class Core>
u32 ControlLockedField<Core>::getPrmUnitFast(char* out, const char* root, const u32* addr, u32 n)
{
    const MutexLock lock(m_mutex, MutexLock::CONTROL);
    return m_core.getPrmUnitFast(out, root, addr, n);
}

template <class Core>
u32 ControlLockedField<Core>::getPrmUnit(char* out, const char* root, const char* text, u32 len)
{
    const MutexLock lock(m_mutex, MutexLock::CONTROL);
    return m_core.getPrmUnit(out, root, text, len);
}

template <class Core>
u32 ControlLockedField<Core>::getPrmScalingFast(u32* out, const char* root, const u32* addr, u32 n)
{
    const MutexLock lock(m_mutex, MutexLock::CONTROL);
    return m_core.getPrmScalingFast(out, root, addr, n);
}

template <class Core>
u32 ControlLockedField<Core>::getPrmScaling(u32* out, const char* root, const char* text, u32 len)
{
    const MutexLock lock(m_mutex, MutexLock::CONTROL);
    return m_core.getPrmScaling(out, root, text, len);
}

template <class Core>
u32 ControlLockedField<Core>::getPrmKindFast(u32* out, const char* root, const u32* addr, u32 n)
{
    const MutexLock lock(m_mutex, MutexLock::CONTROL);
    return m_core.getPrmKindFast(out, root, addr, n);
}

template <class Core>
u32 ControlLockedField<Core>::getPrmKind(u32* out, const char* root, const char* text, u32 len)
{
    const MutexLock lock(m_mutex, MutexLock::CONTROL);
    return m_core.getPrmKind(out, root, text, len);
}

// The method bodies are in this source file, so other sources cannot instantiate them; these two
// lines emit the code for both cores. Using another core means adding a line here, or the link
// fails. Explicit instantiation compiles the methods defined above even if nobody calls them, so a
// core must offer each method they forward to, with matching parameters.
template class ControlLockedField<Base>;
template class ControlLockedField<LinkBase>;

} // namespace MMS
