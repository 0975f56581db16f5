// The linked memory facade: structure reads under the control lock, and the link operations
// under both locks.
#include "MMS/mms_LinkField.h"

namespace MMS {

// Puts the core's structure calls behind the control lock and its link operations behind kBoth.
// Each method takes its lock, makes one call on m_core with the arguments as given, and returns
// the core's status unchanged. Nothing is checked here, so null pointers, unknown roots and small
// buffers reach the core as they are. Many node and parameter getters come in pairs: the Fast one
// takes a numeric address, the other a text address with its length. A lock covers one call, so
// answers gathered over several calls can describe different states.
u32 LinkField::getRootStatus(const char* root, u8* status)
{
    // The lock object needs its name: an unnamed temporary would be destroyed at the end of this
    // statement and the core call would run unguarded. As a named local it is destroyed only after
    // the return expression has been evaluated.
    const MutexLock lock(m_mutex, MutexLock::CONTROL);
    return m_core.getRootStatus(root, status);
}

// A write, yet it holds the control lock alone. The root comes first here but second in
// getDescName, and both arguments are const char pointers, so swapping them still compiles.
u32 LinkField::setDescName(const char* root, const char* name)
{
    const MutexLock lock(m_mutex, MutexLock::CONTROL);
    return m_core.setDescName(root, name);
}

u32 LinkField::setDescVersion(const char* root, const char* version)
{
    const MutexLock lock(m_mutex, MutexLock::CONTROL);
    return m_core.setDescVersion(root, version);
}

// Turns a text address into the numeric form the Fast methods take, so a caller that uses one
// parameter often can convert once and keep addr. The capacity is the caller's own statement of
// how much room there is; nothing here compares it with the real buffer.
u32 LinkField::cnvStrToFastAddr(u32* addr, u32* n, u32 capacity, const char* root, const char* text, u32 len)
{
    const MutexLock lock(m_mutex, MutexLock::CONTROL);
    return m_core.cnvStrToFastAddr(addr, n, capacity, root, text, len);
}

// The reverse of cnvStrToFastAddr. The size queries getStrAddrMaxSize and getStrAddrSize take
// withRoot too, so a buffer sized through them has to be measured with the same flag as is passed
// here.
u32 LinkField::cnvFastToStrAddr(char* text, u32 size, const char* root, const u32* addr, u32 n, u8 withRoot)
{
    const MutexLock lock(m_mutex, MutexLock::CONTROL);
    return m_core.cnvFastToStrAddr(text, size, root, addr, n, withRoot);
}

// Pairs with cnvFastToScalarAddr. A scalar is resolved against a root, so the root has to be kept
// with the number for it to be converted back.
u32 LinkField::cnvScalarToFastAddr(u32* addr, u32* n, u32 capacity, const char* root, u32 scalar)
{
    const MutexLock lock(m_mutex, MutexLock::CONTROL);
    return m_core.cnvScalarToFastAddr(addr, n, capacity, root, scalar);
}

u32 LinkField::cnvFastToScalarAddr(u32* scalar, const char* root, const u32* addr, u32 n)
{
    const MutexLock lock(m_mutex, MutexLock::CONTROL);
    return m_core.cnvFastToScalarAddr(scalar, root, addr, n);
}

// The index is resolved within the given root, so the same prmIndex can stand for different
// parameters under different roots.
u32 LinkField::cnvPrmIndexToFastAddr(u32* addr, u32* ch, u32* n, u32 capacity, const char* root, u32 prmIndex)
{
    const MutexLock lock(m_mutex, MutexLock::CONTROL);
    return m_core.cnvPrmIndexToFastAddr(addr, ch, n, capacity, root, prmIndex);
}

// Two limits travel side by side: size goes with text, capacity with the numeric output. Enlarging
// one buffer does not allow raising the other limit.
u32 LinkField::cnvPrmIndexToStrAddr(char* text, u32 size, u32* ch, u32* n, u32 capacity, const char* root, u32 prmIndex,
                                    u8 withRoot)
{
    const MutexLock lock(m_mutex, MutexLock::CONTROL);
    return m_core.cnvPrmIndexToStrAddr(text, size, ch, n, capacity, root, prmIndex, withRoot);
}

// The setting and getting areas are exchanged by two separate calls, each with its own lock, so
// other threads can get in between them for the same subscribeId.
u32 LinkField::exchangeSettingDirtyArea(u32 subscribeId)
{
    const MutexLock lock(m_mutex, MutexLock::CONTROL);
    return m_core.exchangeSettingDirtyArea(subscribeId);
}

u32 LinkField::exchangeGettingDirtyArea(u32 subscribeId)
{
    const MutexLock lock(m_mutex, MutexLock::CONTROL);
    return m_core.exchangeGettingDirtyArea(subscribeId);
}

// The value pointer is not const, so the core is free to write through it during the check. A
// caller that still needs the original should keep a copy.
u32 LinkField::checkPrmFast(KVariant* value, const char* root, const u32* addr, u32 n, u16 limitMode)
{
    const MutexLock lock(m_mutex, MutexLock::CONTROL);
    return m_core.checkPrmFast(value, root, addr, n, limitMode);
}

u32 LinkField::checkPrm(KVariant* value, const char* root, const char* text, u32 len, u16 limitMode)
{
    const MutexLock lock(m_mutex, MutexLock::CONTROL);
    return m_core.checkPrm(value, root, text, len, limitMode);
}

// The answer may be out of date once the lock is released. Calling this and then getPluginFast
// makes two locked calls, so the status of the second still has to be checked.
u32 LinkField::isPluginFast(u8* attached, const char* root, const u32* addr, u32 n)
{
    const MutexLock lock(m_mutex, MutexLock::CONTROL);
    return m_core.isPluginFast(attached, root, addr, n);
}

u32 LinkField::isPlugin(u8* attached, const char* root, const char* text, u32 len)
{
    const MutexLock lock(m_mutex, MutexLock::CONTROL);
    return m_core.isPlugin(attached, root, text, len);
}

// The pointer handed out outlives the lock, which covers the lookup and not later calls on the
// plugin. A caller must not count on this lock to keep the plugin attached while it is in use.
u32 LinkField::getPluginFast(ILinkPlugin** plugin, const char* root, const u32* addr, u32 n)
{
    const MutexLock lock(m_mutex, MutexLock::CONTROL);
    return m_core.getPluginFast(plugin, root, addr, n);
}

u32 LinkField::getPlugin(ILinkPlugin** plugin, const char* root, const char* text, u32 len)
{
    const MutexLock lock(m_mutex, MutexLock::CONTROL);
    return m_core.getPlugin(plugin, root, text, len);
}

// A loop that uses this count with getRootIdentifier takes the lock anew on each turn, so it must
// check every status instead of relying on the count.
u32 LinkField::getRootNum(u32* count)
{
    const MutexLock lock(m_mutex, MutexLock::CONTROL);
    return m_core.getRootNum(count);
}

// No buffer length is passed with name, so the call itself does not tell the core how much room
// there is. The caller has to provide enough for the identifier beforehand.
u32 LinkField::getRootIdentifier(char* name, u32 index)
{
    const MutexLock lock(m_mutex, MutexLock::CONTROL);
    return m_core.getRootIdentifier(name, index);
}

u32 LinkField::getColAddrNum(u32* count, const char* root)
{
    const MutexLock lock(m_mutex, MutexLock::CONTROL);
    return m_core.getColAddrNum(count, root);
}

u32 LinkField::getPrmAddrNum(u32* count, const char* root)
{
    const MutexLock lock(m_mutex, MutexLock::CONTROL);
    return m_core.getPrmAddrNum(count, root);
}

// Output first and root second, the reverse of setDescName. As with getRootIdentifier, no buffer
// length goes along.
u32 LinkField::getDescName(char* name, const char* root)
{
    const MutexLock lock(m_mutex, MutexLock::CONTROL);
    return m_core.getDescName(name, root);
}

u32 LinkField::getDescVersion(char* version, const char* root)
{
    const MutexLock lock(m_mutex, MutexLock::CONTROL);
    return m_core.getDescVersion(version, root);
}

u32 LinkField::getDepth(u32* depth, const char* root)
{
    const MutexLock lock(m_mutex, MutexLock::CONTROL);
    return m_core.getDepth(depth, root);
}

u32 LinkField::getPrmNum(u32* count, const char* root)
{
    const MutexLock lock(m_mutex, MutexLock::CONTROL);
    return m_core.getPrmNum(count, root);
}

// Asks for one size for the whole root, where getStrAddrSize asks about a single address. The
// maximum suits a buffer that is reused for many addresses.
u32 LinkField::getStrAddrMaxSize(u32* size, const char* root, u8 withRoot)
{
    const MutexLock lock(m_mutex, MutexLock::CONTROL);
    return m_core.getStrAddrMaxSize(size, root, withRoot);
}

u32 LinkField::getStrAddrSize(u32* size, const char* root, const u32* addr, u32 n, u8 withRoot)
{
    const MutexLock lock(m_mutex, MutexLock::CONTROL);
    return m_core.getStrAddrSize(size, root, addr, n, withRoot);
}

// The size describes the moment of the call and the wholeArray value given, so it should not be
// reused for a request with the other value.
u32 LinkField::getExportDataSizeFast(u32* size, const char* root, const u32* addr, u32 n, u8 wholeArray)
{
    const MutexLock lock(m_mutex, MutexLock::CONTROL);
    return m_core.getExportDataSizeFast(size, root, addr, n, wholeArray);
}

u32 LinkField::getExportDataSize(u32* size, const char* root, const char* text, u32 len, u8 wholeArray)
{
    const MutexLock lock(m_mutex, MutexLock::CONTROL);
    return m_core.getExportDataSize(size, root, text, len, wholeArray);
}

u32 LinkField::getNumOfChildNodesFast(u32* out, const char* root, const u32* addr, u32 n)
{
    const MutexLock lock(m_mutex, MutexLock::CONTROL);
    return m_core.getNumOfChildNodesFast(out, root, addr, n);
}

u32 LinkField::getNumOfChildNodes(u32* out, const char* root, const char* text, u32 len)
{
    const MutexLock lock(m_mutex, MutexLock::CONTROL);
    return m_core.getNumOfChildNodes(out, root, text, len);
}

// A caller that holds a text address can get addr from cnvStrToFastAddr first. The output buffer
// comes without a length.
u32 LinkField::getNodeNameFast(char* out, const char* root, const u32* addr, u32 n)
{
    const MutexLock lock(m_mutex, MutexLock::CONTROL);
    return m_core.getNodeNameFast(out, root, addr, n);
}

// The childIndex is applied below the node that text names, so text has to be the address of the
// parent and not of the child.
u32 LinkField::getChildNodeName(char* out, const char* root, const char* text, u32 len, u32 childIndex)
{
    const MutexLock lock(m_mutex, MutexLock::CONTROL);
    return m_core.getChildNodeName(out, root, text, len, childIndex);
}

u32 LinkField::getNodeArraySizeFast(u32* out, const char* root, const u32* addr, u32 n)
{
    const MutexLock lock(m_mutex, MutexLock::CONTROL);
    return m_core.getNodeArraySizeFast(out, root, addr, n);
}

u32 LinkField::getNodeArraySize(u32* out, const char* root, const char* text, u32 len)
{
    const MutexLock lock(m_mutex, MutexLock::CONTROL);
    return m_core.getNodeArraySize(out, root, text, len);
}

// This result is one byte wide while neighbouring getters write a u32. Passing a u32 through a
// cast would set only one of its four bytes.
u32 LinkField::getNodeCategoryFast(u8* out, const char* root, const u32* addr, u32 n)
{
    const MutexLock lock(m_mutex, MutexLock::CONTROL);
    return m_core.getNodeCategoryFast(out, root, addr, n);
}

u32 LinkField::getNodeCategory(u8* out, const char* root, const char* text, u32 len)
{
    const MutexLock lock(m_mutex, MutexLock::CONTROL);
    return m_core.getNodeCategory(out, root, text, len);
}

u32 LinkField::getNodePrmNumFast(u32* out, const char* root, const u32* addr, u32 n)
{
    const MutexLock lock(m_mutex, MutexLock::CONTROL);
    return m_core.getNodePrmNumFast(out, root, addr, n);
}

u32 LinkField::getNodePrmNum(u32* out, const char* root, const char* text, u32 len)
{
    const MutexLock lock(m_mutex, MutexLock::CONTROL);
    return m_core.getNodePrmNum(out, root, text, len);
}

u32 LinkField::getNodeDirtyBitNumFast(u32* out, const char* root, const u32* addr, u32 n)
{
    const MutexLock lock(m_mutex, MutexLock::CONTROL);
    return m_core.getNodeDirtyBitNumFast(out, root, addr, n);
}

u32 LinkField::getNodeDirtyBitNum(u32* out, const char* root, const char* text, u32 len)
{
    const MutexLock lock(m_mutex, MutexLock::CONTROL);
    return m_core.getNodeDirtyBitNum(out, root, text, len);
}

u32 LinkField::getNodeDataSizeFast(u32* out, const char* root, const u32* addr, u32 n)
{
    const MutexLock lock(m_mutex, MutexLock::CONTROL);
    return m_core.getNodeDataSizeFast(out, root, addr, n);
}

u32 LinkField::getNodeDataSize(u32* out, const char* root, const char* text, u32 len)
{
    const MutexLock lock(m_mutex, MutexLock::CONTROL);
    return m_core.getNodeDataSize(out, root, text, len);
}

// What the core writes to out is written under a single lock and so belongs to one state. Separate
// calls to getPrmMin, getPrmMax and getPrmDef are locked one by one and can straddle a change.
u32 LinkField::getPrmAttribFast(T_PRM_ATTRIB* out, const char* root, const u32* addr, u32 n)
{
    const MutexLock lock(m_mutex, MutexLock::CONTROL);
    return m_core.getPrmAttribFast(out, root, addr, n);
}

u32 LinkField::getPrmAttrib(T_PRM_ATTRIB* out, const char* root, const char* text, u32 len)
{
    const MutexLock lock(m_mutex, MutexLock::CONTROL);
    return m_core.getPrmAttrib(out, root, text, len);
}

u32 LinkField::getPrmTypeFast(u32* out, const char* root, const u32* addr, u32 n)
{
    const MutexLock lock(m_mutex, MutexLock::CONTROL);
    return m_core.getPrmTypeFast(out, root, addr, n);
}

u32 LinkField::getPrmType(u32* out, const char* root, const char* text, u32 len)
{
    const MutexLock lock(m_mutex, MutexLock::CONTROL);
    return m_core.getPrmType(out, root, text, len);
}

// The result is a KVariant and not a fixed C++ type, so one signature serves parameters of
// different types. The maximum, default, step and nominal getters follow the same pattern.
u32 LinkField::getPrmMinFast(KVariant* out, const char* root, const u32* addr, u32 n)
{
    const MutexLock lock(m_mutex, MutexLock::CONTROL);
    return m_core.getPrmMinFast(out, root, addr, n);
}

u32 LinkField::getPrmMin(KVariant* out, const char* root, const char* text, u32 len)
{
    const MutexLock lock(m_mutex, MutexLock::CONTROL);
    return m_core.getPrmMin(out, root, text, len);
}

u32 LinkField::getPrmMaxFast(KVariant* out, const char* root, const u32* addr, u32 n)
{
    const MutexLock lock(m_mutex, MutexLock::CONTROL);
    return m_core.getPrmMaxFast(out, root, addr, n);
}

u32 LinkField::getPrmMax(KVariant* out, const char* root, const char* text, u32 len)
{
    const MutexLock lock(m_mutex, MutexLock::CONTROL);
    return m_core.getPrmMax(out, root, text, len);
}

u32 LinkField::getPrmDefFast(KVariant* out, const char* root, const u32* addr, u32 n)
{
    const MutexLock lock(m_mutex, MutexLock::CONTROL);
    return m_core.getPrmDefFast(out, root, addr, n);
}

u32 LinkField::getPrmDef(KVariant* out, const char* root, const char* text, u32 len)
{
    const MutexLock lock(m_mutex, MutexLock::CONTROL);
    return m_core.getPrmDef(out, root, text, len);
}

u32 LinkField::getPrmStepFast(KVariant* out, const char* root, const u32* addr, u32 n)
{
    const MutexLock lock(m_mutex, MutexLock::CONTROL);
    return m_core.getPrmStepFast(out, root, addr, n);
}

u32 LinkField::getPrmStep(KVariant* out, const char* root, const char* text, u32 len)
{
    const MutexLock lock(m_mutex, MutexLock::CONTROL);
    return m_core.getPrmStep(out, root, text, len);
}

u32 LinkField::getPrmNominalFast(KVariant* out, const char* root, const u32* addr, u32 n)
{
    const MutexLock lock(m_mutex, MutexLock::CONTROL);
    return m_core.getPrmNominalFast(out, root, addr, n);
}

u32 LinkField::getPrmNominal(KVariant* out, const char* root, const char* text, u32 len)
{
    const MutexLock lock(m_mutex, MutexLock::CONTROL);
    return m_core.getPrmNominal(out, root, text, len);
}

u32 LinkField::getPrmUnitSizeFast(u32* out, const char* root, const u32* addr, u32 n)
{
    const MutexLock lock(m_mutex, MutexLock::CONTROL);
    return m_core.getPrmUnitSizeFast(out, root, addr, n);
}

u32 LinkField::getPrmUnitSize(u32* out, const char* root, const char* text, u32 len)
{
    const MutexLock lock(m_mutex, MutexLock::CONTROL);
    return m_core.getPrmUnitSize(out, root, text, len);
}

// No length goes with out, so the room for the unit has to be settled before the call.
// getPrmUnitSizeFast takes the same address arguments.
u32 LinkField::getPrmUnitFast(char* out, const char* root, const u32* addr, u32 n)
{
    const MutexLock lock(m_mutex, MutexLock::CONTROL);
    return m_core.getPrmUnitFast(out, root, addr, n);
}

u32 LinkField::getPrmUnit(char* out, const char* root, const char* text, u32 len)
{
    const MutexLock lock(m_mutex, MutexLock::CONTROL);
    return m_core.getPrmUnit(out, root, text, len);
}

u32 LinkField::getPrmScalingFast(u32* out, const char* root, const u32* addr, u32 n)
{
    const MutexLock lock(m_mutex, MutexLock::CONTROL);
    return m_core.getPrmScalingFast(out, root, addr, n);
}

u32 LinkField::getPrmScaling(u32* out, const char* root, const char* text, u32 len)
{
    const MutexLock lock(m_mutex, MutexLock::CONTROL);
    return m_core.getPrmScaling(out, root, text, len);
}

u32 LinkField::getPrmKindFast(u32* out, const char* root, const u32* addr, u32 n)
{
    const MutexLock lock(m_mutex, MutexLock::CONTROL);
    return m_core.getPrmKindFast(out, root, addr, n);
}

u32 LinkField::getPrmKind(u32* out, const char* root, const char* text, u32 len)
{
    const MutexLock lock(m_mutex, MutexLock::CONTROL);
    return m_core.getPrmKind(out, root, text, len);
}

// From here on the methods take kBoth, reads included. Narrowing one of them to the control lock
// would let it run beside work that holds only the other lock. The argument called unused is still
// forwarded to the core.
u32 LinkField::linkSubscribe(u32 subscribeId, u32 unused, bool raise)
{
    const MutexLock lock(m_mutex, kBoth);
    return m_core.linkSubscribe(subscribeId, unused, raise);
}

u32 LinkField::linkUnsubscribe(u32 subscribeId)
{
    const MutexLock lock(m_mutex, kBoth);
    return m_core.linkUnsubscribe(subscribeId);
}

u32 LinkField::linkHndlOpen(u32* handle)
{
    const MutexLock lock(m_mutex, kBoth);
    return m_core.linkHndlOpen(handle);
}

// The handle is passed by value, so the caller's variable keeps its number after the close and
// must not be used as an open handle again.
u32 LinkField::linkHndlClose(u32 handle)
{
    const MutexLock lock(m_mutex, kBoth);
    return m_core.linkHndlClose(handle);
}

// The facade does not touch linkId itself, neither before the call nor on failure, so the caller
// should read it only after checking the status.
u32 LinkField::createLink(u32* linkId, const char* root, u32 handle, u8 markWriter, u32 subscribeId)
{
    const MutexLock lock(m_mutex, kBoth);
    return m_core.createLink(linkId, root, handle, markWriter, subscribeId);
}

u32 LinkField::deleteLink(const char* root, u32 linkId, u32 handle, u8 markWriter, u32 subscribeId)
{
    const MutexLock lock(m_mutex, kBoth);
    return m_core.deleteLink(root, linkId, handle, markWriter, subscribeId);
}

// Parameters are added one call at a time, each under its own lock, so another thread can see a
// link with only some of its parameters in place.
u32 LinkField::addLinkPrm(const char* root, u32 linkId, const u32* addr, const u32* ch, u32 depth, u32 handle,
                          u8 markWriter, u32 subscribeId)
{
    const MutexLock lock(m_mutex, kBoth);
    return m_core.addLinkPrm(root, linkId, addr, ch, depth, handle, markWriter, subscribeId);
}

u32 LinkField::removeLinkPrm(const char* root, u32 linkId, const u32* addr, const u32* ch, u32 depth, u32 handle,
                             u8 markWriter, u32 subscribeId)
{
    const MutexLock lock(m_mutex, kBoth);
    return m_core.removeLinkPrm(root, linkId, addr, ch, depth, handle, markWriter, subscribeId);
}

u32 LinkField::setLinkOnOff(const char* root, u32 linkId, u16 onOff, u32 handle, u8 markWriter, u32 subscribeId)
{
    const MutexLock lock(m_mutex, kBoth);
    return m_core.setLinkOnOff(root, linkId, onOff, handle, markWriter, subscribeId);
}

// Reading and then calling setLinkOnOff is not an atomic toggle. Two threads can both read 0 here
// and both write 1, because the lock is released between the calls.
u32 LinkField::getLinkOnOff(u16* onOff, const char* root, u32 linkId)
{
    const MutexLock lock(m_mutex, kBoth);
    return m_core.getLinkOnOff(onOff, root, linkId);
}

u32 LinkField::setLinkType(const char* root, u32 linkId, u16 type, u32 handle, u8 markWriter, u32 subscribeId)
{
    const MutexLock lock(m_mutex, kBoth);
    return m_core.setLinkType(root, linkId, type, handle, markWriter, subscribeId);
}

u32 LinkField::getLinkType(u16* type, const char* root, u32 linkId)
{
    const MutexLock lock(m_mutex, kBoth);
    return m_core.getLinkType(type, root, linkId);
}

u32 LinkField::getNumOfLink(u32* count, const char* root)
{
    const MutexLock lock(m_mutex, kBoth);
    return m_core.getNumOfLink(count, root);
}

u32 LinkField::getNumOfLinkPrm(u32* count, const char* root, u32 linkId)
{
    const MutexLock lock(m_mutex, kBoth);
    return m_core.getNumOfLinkPrm(count, root, linkId);
}

u32 LinkField::cnvIndexToLinkID(u32* linkId, const char* root, u32 index)
{
    const MutexLock lock(m_mutex, kBoth);
    return m_core.cnvIndexToLinkID(linkId, root, index);
}

// Here index picks an item within the link linkId, while in cnvIndexToLinkID it picks a link
// within the root. Both are plain u32, so mixing them up compiles.
u32 LinkField::getLinkItemInfo(u32* addr, u32* ch, u32* depth, KVariant* value, u32 capacity, const char* root,
                               u32 linkId, u32 index)
{
    const MutexLock lock(m_mutex, kBoth);
    return m_core.getLinkItemInfo(addr, ch, depth, value, capacity, root, linkId, index);
}

// The clear flag is handed to the core together with the query, so any reset it causes happens
// under the same lock as the test, and no other link operation can come between the two.
u32 LinkField::isLinkChanged(u8* changed, const char* root, const char* text, u32 textLength, const u32* ch, u32 depth,
                             u8 clear, u32 subscribeId)
{
    const MutexLock lock(m_mutex, kBoth);
    return m_core.isLinkChanged(changed, root, text, textLength, ch, depth, clear, subscribeId);
}

// The text form passes textLength before the remaining arguments; here linkAddr comes without a
// length of its own, and depth is the only count in the call. Keep this in mind when switching
// between the two forms.
u32 LinkField::isLinkChangedFast(u8* changed, const char* root, const u32* linkAddr, const u32* ch, u32 depth, u8 clear,
                                 u32 subscribeId)
{
    const MutexLock lock(m_mutex, kBoth);
    return m_core.isLinkChangedFast(changed, root, linkAddr, ch, depth, clear, subscribeId);
}

} // namespace MMS
