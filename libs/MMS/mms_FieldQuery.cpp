// The memory facade's structure reads, each under the control lock.
#include "MMS/mms_Field.h"

namespace MMS {

// The core's return value is computed before the local lock is destroyed, so both the status word
// and the output are produced while CONTROL is held. The wrappers below rely on the same order.
u32 Field::getRootStatus(const char* root, u8* status)
{
    // The lock has to be a named local. An unnamed MutexLock would be destroyed at the end of its
    // own statement, and the core call would then run without it.
    const MutexLock lock(m_mutex, MutexLock::CONTROL);
    return m_core.getRootStatus(root, status);
}

// This is a write, and it shares CONTROL with getDescName so that a reader does not run in the
// middle of the change. Root comes first and the new name second. Both are const char*, so swapped
// arguments still compile.
u32 Field::setDescName(const char* root, const char* name)
{
    const MutexLock lock(m_mutex, MutexLock::CONTROL);
    return m_core.setDescName(root, name);
}

// Takes root before the new text, while getDescVersion puts its output first and root second.
u32 Field::setDescVersion(const char* root, const char* version)
{
    const MutexLock lock(m_mutex, MutexLock::CONTROL);
    return m_core.setDescVersion(root, version);
}

// Turns a text address into the child-number vector that the Fast forms take, so a caller can
// convert once and reuse addr and n. The capacity goes to the core as given, with no check made
// here.
u32 Field::cnvStrToFastAddr(u32* addr, u32* n, u32 capacity, const char* root, const char* text, u32 len)
{
    const MutexLock lock(m_mutex, MutexLock::CONTROL);
    return m_core.cnvStrToFastAddr(addr, n, capacity, root, text, len);
}

// The reverse of cnvStrToFastAddr. getStrAddrSize takes the same root, addr, n and withRoot, so
// the size can be asked for first. The two calls lock separately, so the pair is not one atomic
// step.
u32 Field::cnvFastToStrAddr(char* text, u32 size, const char* root, const u32* addr, u32 n, u8 withRoot)
{
    const MutexLock lock(m_mutex, MutexLock::CONTROL);
    return m_core.cnvFastToStrAddr(text, size, root, addr, n, withRoot);
}

// Here n is an output, whereas the reverse conversion below takes it by value as the length of
// addr.
u32 Field::cnvScalarToFastAddr(u32* addr, u32* n, u32 capacity, const char* root, u32 scalar)
{
    const MutexLock lock(m_mutex, MutexLock::CONTROL);
    return m_core.cnvScalarToFastAddr(addr, n, capacity, root, scalar);
}

u32 Field::cnvFastToScalarAddr(u32* scalar, const char* root, const u32* addr, u32 n)
{
    const MutexLock lock(m_mutex, MutexLock::CONTROL);
    return m_core.cnvFastToScalarAddr(scalar, root, addr, n);
}

// A parameter index yields a channel vector as well as the child numbers. Both arrays share the
// one n and the one capacity, so both must be allocated for the same number of levels.
u32 Field::cnvPrmIndexToFastAddr(u32* addr, u32* ch, u32* n, u32 capacity, const char* root, u32 prmIndex)
{
    const MutexLock lock(m_mutex, MutexLock::CONTROL);
    return m_core.cnvPrmIndexToFastAddr(addr, ch, n, capacity, root, prmIndex);
}

// Two limits travel together here: size belongs to the text buffer and capacity to the channel
// array. Mixing them up compiles, since both are u32.
u32 Field::cnvPrmIndexToStrAddr(char* text, u32 size, u32* ch, u32* n, u32 capacity, const char* root, u32 prmIndex,
                                u8 withRoot)
{
    const MutexLock lock(m_mutex, MutexLock::CONTROL);
    return m_core.cnvPrmIndexToStrAddr(text, size, ch, n, capacity, root, prmIndex, withRoot);
}

// Takes a subscriber id and no root, so the arguments do not narrow the call to a single root. The
// exchange runs as one step with respect to other holders of CONTROL.
u32 Field::exchangeSettingDirtyArea(u32 subscribeId)
{
    const MutexLock lock(m_mutex, MutexLock::CONTROL);
    return m_core.exchangeSettingDirtyArea(subscribeId);
}

u32 Field::exchangeGettingDirtyArea(u32 subscribeId)
{
    const MutexLock lock(m_mutex, MutexLock::CONTROL);
    return m_core.exchangeGettingDirtyArea(subscribeId);
}

// The value is passed by non-const pointer, so the core is able to change it. A caller that still
// needs the original should keep a copy.
u32 Field::checkPrmFast(KVariant* value, const char* root, const u32* addr, u32 n, u16 limitMode)
{
    const MutexLock lock(m_mutex, MutexLock::CONTROL);
    return m_core.checkPrmFast(value, root, addr, n, limitMode);
}

// The text form of checkPrmFast. It hands text and len to a separate core method instead of
// converting the address here, so a change to one form does not reach the other.
u32 Field::checkPrm(KVariant* value, const char* root, const char* text, u32 len, u16 limitMode)
{
    const MutexLock lock(m_mutex, MutexLock::CONTROL);
    return m_core.checkPrm(value, root, text, len, limitMode);
}

// The answer arrives in *attached and the return value is only the status, so test the status
// before reading the answer.
u32 Field::isPluginFast(u8* attached, const char* root, const u32* addr, u32 n)
{
    const MutexLock lock(m_mutex, MutexLock::CONTROL);
    return m_core.isPluginFast(attached, root, addr, n);
}

u32 Field::isPlugin(u8* attached, const char* root, const char* text, u32 len)
{
    const MutexLock lock(m_mutex, MutexLock::CONTROL);
    return m_core.isPlugin(attached, root, text, len);
}

// The lock covers the lookup alone. It is released on return, so later use of the plugin pointer
// is not protected by it.
u32 Field::getPluginFast(ILinkPlugin** plugin, const char* root, const u32* addr, u32 n)
{
    const MutexLock lock(m_mutex, MutexLock::CONTROL);
    return m_core.getPluginFast(plugin, root, addr, n);
}

// As with the Fast form, the pointer outlives the lock that was held while it was fetched.
u32 Field::getPlugin(ILinkPlugin** plugin, const char* root, const char* text, u32 len)
{
    const MutexLock lock(m_mutex, MutexLock::CONTROL);
    return m_core.getPlugin(plugin, root, text, len);
}

// Gives the bound for a loop over getRootIdentifier. The count and the later calls lock
// separately, so such a loop must still test the status of every call.
u32 Field::getRootNum(u32* count)
{
    const MutexLock lock(m_mutex, MutexLock::CONTROL);
    return m_core.getRootNum(count);
}

// No buffer size is passed, so the caller alone is responsible for giving name enough room.
u32 Field::getRootIdentifier(char* name, u32 index)
{
    const MutexLock lock(m_mutex, MutexLock::CONTROL);
    return m_core.getRootIdentifier(name, index);
}

u32 Field::getColAddrNum(u32* count, const char* root)
{
    const MutexLock lock(m_mutex, MutexLock::CONTROL);
    return m_core.getColAddrNum(count, root);
}

u32 Field::getPrmAddrNum(u32* count, const char* root)
{
    const MutexLock lock(m_mutex, MutexLock::CONTROL);
    return m_core.getPrmAddrNum(count, root);
}

// The output has no size argument, and it comes before root, the opposite order to setDescName.
u32 Field::getDescName(char* name, const char* root)
{
    const MutexLock lock(m_mutex, MutexLock::CONTROL);
    return m_core.getDescName(name, root);
}

u32 Field::getDescVersion(char* version, const char* root)
{
    const MutexLock lock(m_mutex, MutexLock::CONTROL);
    return m_core.getDescVersion(version, root);
}

u32 Field::getDepth(u32* depth, const char* root)
{
    const MutexLock lock(m_mutex, MutexLock::CONTROL);
    return m_core.getDepth(depth, root);
}

u32 Field::getPrmNum(u32* count, const char* root)
{
    const MutexLock lock(m_mutex, MutexLock::CONTROL);
    return m_core.getPrmNum(count, root);
}

// Needs no node address, so one buffer can be sized for a whole root. Pass the same withRoot here
// as to the later conversion, because it affects the length of the text.
u32 Field::getStrAddrMaxSize(u32* size, const char* root, u8 withRoot)
{
    const MutexLock lock(m_mutex, MutexLock::CONTROL);
    return m_core.getStrAddrMaxSize(size, root, withRoot);
}

// The exact counterpart of getStrAddrMaxSize, for one given address.
u32 Field::getStrAddrSize(u32* size, const char* root, const u32* addr, u32 n, u8 withRoot)
{
    const MutexLock lock(m_mutex, MutexLock::CONTROL);
    return m_core.getStrAddrSize(size, root, addr, n, withRoot);
}

// The wholeArray choice is part of the question, so a size obtained with one setting should not be
// used for an export made with the other.
u32 Field::getExportDataSizeFast(u32* size, const char* root, const u32* addr, u32 n, u8 wholeArray)
{
    const MutexLock lock(m_mutex, MutexLock::CONTROL);
    return m_core.getExportDataSizeFast(size, root, addr, n, wholeArray);
}

u32 Field::getExportDataSize(u32* size, const char* root, const char* text, u32 len, u8 wholeArray)
{
    const MutexLock lock(m_mutex, MutexLock::CONTROL);
    return m_core.getExportDataSize(size, root, text, len, wholeArray);
}

// The count serves as the bound for childIndex in getChildNodeName.
u32 Field::getNumOfChildNodesFast(u32* out, const char* root, const u32* addr, u32 n)
{
    const MutexLock lock(m_mutex, MutexLock::CONTROL);
    return m_core.getNumOfChildNodesFast(out, root, addr, n);
}

u32 Field::getNumOfChildNodes(u32* out, const char* root, const char* text, u32 len)
{
    const MutexLock lock(m_mutex, MutexLock::CONTROL);
    return m_core.getNumOfChildNodes(out, root, text, len);
}

// Names the node that addr itself points to, and takes no size for the output buffer.
u32 Field::getNodeNameFast(char* out, const char* root, const u32* addr, u32 n)
{
    const MutexLock lock(m_mutex, MutexLock::CONTROL);
    return m_core.getNodeNameFast(out, root, addr, n);
}

// Not the text twin of getNodeNameFast: text addresses the parent, and childIndex then picks one
// of its children. As there, the buffer has no size argument.
u32 Field::getChildNodeName(char* out, const char* root, const char* text, u32 len, u32 childIndex)
{
    const MutexLock lock(m_mutex, MutexLock::CONTROL);
    return m_core.getChildNodeName(out, root, text, len, childIndex);
}

u32 Field::getNodeArraySizeFast(u32* out, const char* root, const u32* addr, u32 n)
{
    const MutexLock lock(m_mutex, MutexLock::CONTROL);
    return m_core.getNodeArraySizeFast(out, root, addr, n);
}

u32 Field::getNodeArraySize(u32* out, const char* root, const char* text, u32 len)
{
    const MutexLock lock(m_mutex, MutexLock::CONTROL);
    return m_core.getNodeArraySize(out, root, text, len);
}

// The category is written through a u8 pointer, while the neighbouring node queries write a u32,
// so the output variables are not interchangeable.
u32 Field::getNodeCategoryFast(u8* out, const char* root, const u32* addr, u32 n)
{
    const MutexLock lock(m_mutex, MutexLock::CONTROL);
    return m_core.getNodeCategoryFast(out, root, addr, n);
}

u32 Field::getNodeCategory(u8* out, const char* root, const char* text, u32 len)
{
    const MutexLock lock(m_mutex, MutexLock::CONTROL);
    return m_core.getNodeCategory(out, root, text, len);
}

u32 Field::getNodePrmNumFast(u32* out, const char* root, const u32* addr, u32 n)
{
    const MutexLock lock(m_mutex, MutexLock::CONTROL);
    return m_core.getNodePrmNumFast(out, root, addr, n);
}

u32 Field::getNodePrmNum(u32* out, const char* root, const char* text, u32 len)
{
    const MutexLock lock(m_mutex, MutexLock::CONTROL);
    return m_core.getNodePrmNum(out, root, text, len);
}

// Reads under CONTROL only, like the rest of these queries. The parameter lock is not taken here.
u32 Field::getNodeDirtyBitNumFast(u32* out, const char* root, const u32* addr, u32 n)
{
    const MutexLock lock(m_mutex, MutexLock::CONTROL);
    return m_core.getNodeDirtyBitNumFast(out, root, addr, n);
}

u32 Field::getNodeDirtyBitNum(u32* out, const char* root, const char* text, u32 len)
{
    const MutexLock lock(m_mutex, MutexLock::CONTROL);
    return m_core.getNodeDirtyBitNum(out, root, text, len);
}

u32 Field::getNodeDataSizeFast(u32* out, const char* root, const u32* addr, u32 n)
{
    const MutexLock lock(m_mutex, MutexLock::CONTROL);
    return m_core.getNodeDataSizeFast(out, root, addr, n);
}

u32 Field::getNodeDataSize(u32* out, const char* root, const char* text, u32 len)
{
    const MutexLock lock(m_mutex, MutexLock::CONTROL);
    return m_core.getNodeDataSize(out, root, text, len);
}

// Fills the caller's whole T_PRM_ATTRIB under one lock, whereas several single-attribute calls
// would take and release it several times.
u32 Field::getPrmAttribFast(T_PRM_ATTRIB* out, const char* root, const u32* addr, u32 n)
{
    const MutexLock lock(m_mutex, MutexLock::CONTROL);
    return m_core.getPrmAttribFast(out, root, addr, n);
}

u32 Field::getPrmAttrib(T_PRM_ATTRIB* out, const char* root, const char* text, u32 len)
{
    const MutexLock lock(m_mutex, MutexLock::CONTROL);
    return m_core.getPrmAttrib(out, root, text, len);
}

u32 Field::getPrmTypeFast(u32* out, const char* root, const u32* addr, u32 n)
{
    const MutexLock lock(m_mutex, MutexLock::CONTROL);
    return m_core.getPrmTypeFast(out, root, addr, n);
}

u32 Field::getPrmType(u32* out, const char* root, const char* text, u32 len)
{
    const MutexLock lock(m_mutex, MutexLock::CONTROL);
    return m_core.getPrmType(out, root, text, len);
}

// Minimum, maximum, default, step and nominal are written as KVariant, not as a plain number.
// Fetching several of them takes the lock once per call, so the set as a whole is not one
// snapshot.
u32 Field::getPrmMinFast(KVariant* out, const char* root, const u32* addr, u32 n)
{
    const MutexLock lock(m_mutex, MutexLock::CONTROL);
    return m_core.getPrmMinFast(out, root, addr, n);
}

u32 Field::getPrmMin(KVariant* out, const char* root, const char* text, u32 len)
{
    const MutexLock lock(m_mutex, MutexLock::CONTROL);
    return m_core.getPrmMin(out, root, text, len);
}

u32 Field::getPrmMaxFast(KVariant* out, const char* root, const u32* addr, u32 n)
{
    const MutexLock lock(m_mutex, MutexLock::CONTROL);
    return m_core.getPrmMaxFast(out, root, addr, n);
}

u32 Field::getPrmMax(KVariant* out, const char* root, const char* text, u32 len)
{
    const MutexLock lock(m_mutex, MutexLock::CONTROL);
    return m_core.getPrmMax(out, root, text, len);
}

// A failed call is reported only by the status, so the KVariant should not be used before that has
// been tested.
u32 Field::getPrmDefFast(KVariant* out, const char* root, const u32* addr, u32 n)
{
    const MutexLock lock(m_mutex, MutexLock::CONTROL);
    return m_core.getPrmDefFast(out, root, addr, n);
}

u32 Field::getPrmDef(KVariant* out, const char* root, const char* text, u32 len)
{
    const MutexLock lock(m_mutex, MutexLock::CONTROL);
    return m_core.getPrmDef(out, root, text, len);
}

u32 Field::getPrmStepFast(KVariant* out, const char* root, const u32* addr, u32 n)
{
    const MutexLock lock(m_mutex, MutexLock::CONTROL);
    return m_core.getPrmStepFast(out, root, addr, n);
}

u32 Field::getPrmStep(KVariant* out, const char* root, const char* text, u32 len)
{
    const MutexLock lock(m_mutex, MutexLock::CONTROL);
    return m_core.getPrmStep(out, root, text, len);
}

u32 Field::getPrmNominalFast(KVariant* out, const char* root, const u32* addr, u32 n)
{
    const MutexLock lock(m_mutex, MutexLock::CONTROL);
    return m_core.getPrmNominalFast(out, root, addr, n);
}

u32 Field::getPrmNominal(KVariant* out, const char* root, const char* text, u32 len)
{
    const MutexLock lock(m_mutex, MutexLock::CONTROL);
    return m_core.getPrmNominal(out, root, text, len);
}

// Lets the caller learn the size of the unit text before fetching it, which matters because
// getPrmUnitFast accepts no buffer size.
u32 Field::getPrmUnitSizeFast(u32* out, const char* root, const u32* addr, u32 n)
{
    const MutexLock lock(m_mutex, MutexLock::CONTROL);
    return m_core.getPrmUnitSizeFast(out, root, addr, n);
}

u32 Field::getPrmUnitSize(u32* out, const char* root, const char* text, u32 len)
{
    const MutexLock lock(m_mutex, MutexLock::CONTROL);
    return m_core.getPrmUnitSize(out, root, text, len);
}

// The output buffer must already be large enough, since only the address and its length are passed
// on.
u32 Field::getPrmUnitFast(char* out, const char* root, const u32* addr, u32 n)
{
    const MutexLock lock(m_mutex, MutexLock::CONTROL);
    return m_core.getPrmUnitFast(out, root, addr, n);
}

u32 Field::getPrmUnit(char* out, const char* root, const char* text, u32 len)
{
    const MutexLock lock(m_mutex, MutexLock::CONTROL);
    return m_core.getPrmUnit(out, root, text, len);
}

// Scaling and kind, like the parameter type, are returned as plain u32 codes that pass through
// here without being interpreted.
u32 Field::getPrmScalingFast(u32* out, const char* root, const u32* addr, u32 n)
{
    const MutexLock lock(m_mutex, MutexLock::CONTROL);
    return m_core.getPrmScalingFast(out, root, addr, n);
}

u32 Field::getPrmScaling(u32* out, const char* root, const char* text, u32 len)
{
    const MutexLock lock(m_mutex, MutexLock::CONTROL);
    return m_core.getPrmScaling(out, root, text, len);
}

u32 Field::getPrmKindFast(u32* out, const char* root, const u32* addr, u32 n)
{
    const MutexLock lock(m_mutex, MutexLock::CONTROL);
    return m_core.getPrmKindFast(out, root, addr, n);
}

// The len given with the text is passed on unchanged, so it has to describe the address string
// exactly. Nothing here measures the text.
u32 Field::getPrmKind(u32* out, const char* root, const char* text, u32 len)
{
    const MutexLock lock(m_mutex, MutexLock::CONTROL);
    return m_core.getPrmKind(out, root, text, len);
}

} // namespace MMS
