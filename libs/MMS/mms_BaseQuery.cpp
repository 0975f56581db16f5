// The memory core's structure reads: root counts and names, address conversions, node and
// parameter attributes. All need the ready state.
#include "MMS/mms_Base.h"

namespace MMS {

// Works during a build as well as on a ready memory, unlike the reads through onReadyRoot further
// down.
u32 Base::getRootNum(u32* count)
{
    if (count == nullptr) {
        return MMS_ERR_ARGUMENT;
    }
    // Tested before the state, so a broken memory answers MMS_ERR_MISSING when it has no list at
    // all and MMS_ERR_STATE when a list exists but failed to initialise.
    if (m_rootList == nullptr) {
        return MMS_ERR_MISSING;
    }
    if (!isExecuting() && !isReady()) {
        return MMS_ERR_STATE;
    }
    *count = m_rootList->getNum();
    return 0;
}

// Together with getRootNum this walks the roots: indexes run from 0 to the count less one. The
// name received can be passed as the root argument of the other calls. An index past the end is
// left to the root list to answer.
u32 Base::getRootIdentifier(char* name, u32 index)
{
    if (m_rootList == nullptr) {
        return MMS_ERR_MISSING;
    }
    if (!isExecuting() && !isReady()) {
        return MMS_ERR_STATE;
    }
    return m_rootList->getIdentifier(name, index);
}

// From here on each read goes through onReadyRoot: MMS_ERR_STATE unless the memory is ready,
// MMS_ERR_NO_NODE for an unknown root, otherwise the root's own answer unchanged. Output pointers
// are passed on untested.
u32 Base::getUuid(char* uuid, const char* root)
{
    return onReadyRoot(root, [&](Root* found) { return found->getUuid(uuid); });
}

// Turns a text address into the numeric form that the Fast calls take. The capacity travels with
// addr so that the root knows how much room the caller has.
u32 Base::cnvStrToFastAddr(u32* addr, u32* n, u32 capacity, const char* root, const char* text, u32 len)
{
    return onReadyRoot(root, [&](Root* found) { return found->cnvStrToFastAddr(addr, n, capacity, text, len); });
}

// The way back from numbers to text. Choose withRoot here as in the getStrAddrSize call that sized
// the buffer, since both hand it to the root.
u32 Base::cnvFastToStrAddr(char* text, u32 size, const char* root, const u32* addr, u32 n, u8 withRoot)
{
    return onReadyRoot(root, [&](Root* found) { return found->cnvFastToStrAddr(text, size, addr, n, withRoot); });
}

// Here an address is named by one single number; cnvFastToScalarAddr goes the other way.
u32 Base::cnvScalarToFastAddr(u32* addr, u32* n, u32 capacity, const char* root, u32 scalar)
{
    return onReadyRoot(root, [&](Root* found) { return found->cnvScalarToFastAddr(addr, n, capacity, scalar); });
}

u32 Base::cnvFastToScalarAddr(u32* scalar, const char* root, const u32* addr, u32 n)
{
    return onReadyRoot(root, [&](Root* found) { return found->cnvFastToScalarAddr(scalar, addr, n); });
}

// One capacity and one count serve both arrays, so addr and ch each need room for capacity
// elements.
u32 Base::cnvPrmIndexToFastAddr(u32* addr, u32* ch, u32* n, u32 capacity, const char* root, u32 prmIndex)
{
    return onReadyRoot(root,
                       [&](Root* found) { return found->cnvPrmIndexToFastAddr(addr, ch, n, capacity, prmIndex); });
}

// Two limits apply: size belongs to the text buffer, while capacity and n belong to ch.
u32 Base::cnvPrmIndexToStrAddr(char* text, u32 size, u32* ch, u32* n, u32 capacity, const char* root, u32 prmIndex,
                               u8 withRoot)
{
    return onReadyRoot(root, [&](Root* found) {
        return found->cnvPrmIndexToStrAddr(text, size, ch, n, capacity, prmIndex, withRoot);
    });
}

u32 Base::getColAddrNum(u32* count, const char* root)
{
    return onReadyRoot(root, [&](Root* found) { return found->getColAddrNum(count); });
}

// A counter of its own, asked from a different root method than getPrmNum; do not use one in place
// of the other.
u32 Base::getPrmAddrNum(u32* count, const char* root)
{
    return onReadyRoot(root, [&](Root* found) { return found->getPrmAddrNum(count); });
}

// No buffer size is passed, so the caller must provide room for the longest name the root can
// hold.
u32 Base::getDescName(char* name, const char* root)
{
    return onReadyRoot(root, [&](Root* found) { return found->getDescName(name); });
}

// setDescVersion needs a running build and this read a finished one, so a version just set can be
// read back only after finishBuild.
u32 Base::getDescVersion(char* version, const char* root)
{
    return onReadyRoot(root, [&](Root* found) { return found->getDescVersion(version); });
}

u32 Base::getDepth(u32* depth, const char* root)
{
    return onReadyRoot(root, [&](Root* found) { return found->getDepth(depth); });
}

u32 Base::getPrmNum(u32* count, const char* root)
{
    return onReadyRoot(root, [&](Root* found) { return found->getPrmNum(count); });
}

// Takes no address: the answer is for the root as a whole, so one buffer of this size can be
// reused for its addresses. getStrAddrSize answers for a single address.
u32 Base::getStrAddrMaxSize(u32* size, const char* root, u8 withRoot)
{
    return onReadyRoot(root, [&](Root* found) { return found->getStrAddrMaxSize(size, withRoot); });
}

u32 Base::getStrAddrSize(u32* size, const char* root, const u32* addr, u32 n, u8 withRoot)
{
    return onReadyRoot(root, [&](Root* found) { return found->getStrAddrSize(size, addr, n, withRoot); });
}

// The node reads come in pairs, numeric address first and text address second. Finding the node
// and refusing a bad address are the root's work in both.
u32 Base::getNumOfChildNodesFast(u32* out, const char* root, const u32* addr, u32 n)
{
    return onReadyRoot(root, [&](Root* found) { return found->getNumOfChildNodesFast(out, addr, n); });
}

u32 Base::getNumOfChildNodes(u32* out, const char* root, const char* text, u32 len)
{
    return onReadyRoot(root, [&](Root* found) { return found->getNumOfChildNodes(out, text, len); });
}

// The node itself is named by a numeric address; the text call below names a child instead.
u32 Base::getNodeNameFast(char* out, const char* root, const u32* addr, u32 n)
{
    return onReadyRoot(root, [&](Root* found) { return found->getNodeNameFast(out, addr, n); });
}

// Names one child of the addressed node. To list the children, take the count from
// getNumOfChildNodes for the same address and step childIndex through it.
u32 Base::getChildNodeName(char* out, const char* root, const char* text, u32 len, u32 childIndex)
{
    return onReadyRoot(root, [&](Root* found) { return found->getChildNodeName(out, text, len, childIndex); });
}

u32 Base::getNodeArraySizeFast(u32* out, const char* root, const u32* addr, u32 n)
{
    return onReadyRoot(root, [&](Root* found) { return found->getNodeArraySizeFast(out, addr, n); });
}

u32 Base::getNodeArraySize(u32* out, const char* root, const char* text, u32 len)
{
    return onReadyRoot(root, [&](Root* found) { return found->getNodeArraySize(out, text, len); });
}

// The category is written as a single byte, while the neighbouring node reads write a u32.
u32 Base::getNodeCategoryFast(u8* out, const char* root, const u32* addr, u32 n)
{
    return onReadyRoot(root, [&](Root* found) { return found->getNodeCategoryFast(out, addr, n); });
}

u32 Base::getNodeCategory(u8* out, const char* root, const char* text, u32 len)
{
    return onReadyRoot(root, [&](Root* found) { return found->getNodeCategory(out, text, len); });
}

// Asks about the addressed node, in contrast to getPrmNum, which asks about the root.
u32 Base::getNodePrmNumFast(u32* out, const char* root, const u32* addr, u32 n)
{
    return onReadyRoot(root, [&](Root* found) { return found->getNodePrmNumFast(out, addr, n); });
}

u32 Base::getNodePrmNum(u32* out, const char* root, const char* text, u32 len)
{
    return onReadyRoot(root, [&](Root* found) { return found->getNodePrmNum(out, text, len); });
}

// A separate quantity from getNodePrmNumFast, so arrays for dirty bits should be sized from this
// call.
u32 Base::getNodeDirtyBitNumFast(u32* out, const char* root, const u32* addr, u32 n)
{
    return onReadyRoot(root, [&](Root* found) { return found->getNodeDirtyBitNumFast(out, addr, n); });
}

u32 Base::getNodeDirtyBitNum(u32* out, const char* root, const char* text, u32 len)
{
    return onReadyRoot(root, [&](Root* found) { return found->getNodeDirtyBitNum(out, text, len); });
}

u32 Base::getNodeDataSizeFast(u32* out, const char* root, const u32* addr, u32 n)
{
    return onReadyRoot(root, [&](Root* found) { return found->getNodeDataSizeFast(out, addr, n); });
}

u32 Base::getNodeDataSize(u32* out, const char* root, const char* text, u32 len)
{
    return onReadyRoot(root, [&](Root* found) { return found->getNodeDataSize(out, text, len); });
}

// Fills one T_PRM_ATTRIB in a single call. The reads below fetch one attribute each, and every one
// of them resolves the address again.
u32 Base::getPrmAttribFast(T_PRM_ATTRIB* out, const char* root, const u32* addr, u32 n)
{
    return onReadyRoot(root, [&](Root* found) { return found->getPrmAttribFast(out, addr, n); });
}

u32 Base::getPrmAttrib(T_PRM_ATTRIB* out, const char* root, const char* text, u32 len)
{
    return onReadyRoot(root, [&](Root* found) { return found->getPrmAttrib(out, text, len); });
}

u32 Base::getPrmTypeFast(u32* out, const char* root, const u32* addr, u32 n)
{
    return onReadyRoot(root, [&](Root* found) { return found->getPrmTypeFast(out, addr, n); });
}

u32 Base::getPrmType(u32* out, const char* root, const char* text, u32 len)
{
    return onReadyRoot(root, [&](Root* found) { return found->getPrmType(out, text, len); });
}

// Minimum, maximum, default, step and nominal value are handed out as KVariant, the type in which
// addPrm receives them.
u32 Base::getPrmMinFast(KVariant* out, const char* root, const u32* addr, u32 n)
{
    return onReadyRoot(root, [&](Root* found) { return found->getPrmMinFast(out, addr, n); });
}

u32 Base::getPrmMin(KVariant* out, const char* root, const char* text, u32 len)
{
    return onReadyRoot(root, [&](Root* found) { return found->getPrmMin(out, text, len); });
}

u32 Base::getPrmMaxFast(KVariant* out, const char* root, const u32* addr, u32 n)
{
    return onReadyRoot(root, [&](Root* found) { return found->getPrmMaxFast(out, addr, n); });
}

u32 Base::getPrmMax(KVariant* out, const char* root, const char* text, u32 len)
{
    return onReadyRoot(root, [&](Root* found) { return found->getPrmMax(out, text, len); });
}

// A memory can be ready although finishBuild reported missing defaults, so a caller must check the
// status before using out.
u32 Base::getPrmDefFast(KVariant* out, const char* root, const u32* addr, u32 n)
{
    return onReadyRoot(root, [&](Root* found) { return found->getPrmDefFast(out, addr, n); });
}

u32 Base::getPrmDef(KVariant* out, const char* root, const char* text, u32 len)
{
    return onReadyRoot(root, [&](Root* found) { return found->getPrmDef(out, text, len); });
}

u32 Base::getPrmStepFast(KVariant* out, const char* root, const u32* addr, u32 n)
{
    return onReadyRoot(root, [&](Root* found) { return found->getPrmStepFast(out, addr, n); });
}

u32 Base::getPrmStep(KVariant* out, const char* root, const char* text, u32 len)
{
    return onReadyRoot(root, [&](Root* found) { return found->getPrmStep(out, text, len); });
}

u32 Base::getPrmNominalFast(KVariant* out, const char* root, const u32* addr, u32 n)
{
    return onReadyRoot(root, [&](Root* found) { return found->getPrmNominalFast(out, addr, n); });
}

u32 Base::getPrmNominal(KVariant* out, const char* root, const char* text, u32 len)
{
    return onReadyRoot(root, [&](Root* found) { return found->getPrmNominal(out, text, len); });
}

// Ask for this before getPrmUnitFast, which gets a bare buffer and cannot be told its size.
u32 Base::getPrmUnitSizeFast(u32* out, const char* root, const u32* addr, u32 n)
{
    return onReadyRoot(root, [&](Root* found) { return found->getPrmUnitSizeFast(out, addr, n); });
}

u32 Base::getPrmUnitSize(u32* out, const char* root, const char* text, u32 len)
{
    return onReadyRoot(root, [&](Root* found) { return found->getPrmUnitSize(out, text, len); });
}

// The buffer must already be large enough for the unit text, because no limit reaches the root.
u32 Base::getPrmUnitFast(char* out, const char* root, const u32* addr, u32 n)
{
    return onReadyRoot(root, [&](Root* found) { return found->getPrmUnitFast(out, addr, n); });
}

u32 Base::getPrmUnit(char* out, const char* root, const char* text, u32 len)
{
    return onReadyRoot(root, [&](Root* found) { return found->getPrmUnit(out, text, len); });
}

// Reads what addPrm was given as scaling; it is passed through and not applied to any value here.
u32 Base::getPrmScalingFast(u32* out, const char* root, const u32* addr, u32 n)
{
    return onReadyRoot(root, [&](Root* found) { return found->getPrmScalingFast(out, addr, n); });
}

u32 Base::getPrmScaling(u32* out, const char* root, const char* text, u32 len)
{
    return onReadyRoot(root, [&](Root* found) { return found->getPrmScaling(out, text, len); });
}

u32 Base::getPrmKindFast(u32* out, const char* root, const u32* addr, u32 n)
{
    return onReadyRoot(root, [&](Root* found) { return found->getPrmKindFast(out, addr, n); });
}

// A kind belongs to a parameter and is not the category that getNodeCategory reads for a node.
u32 Base::getPrmKind(u32* out, const char* root, const char* text, u32 len)
{
    return onReadyRoot(root, [&](Root* found) { return found->getPrmKind(out, text, len); });
}

} // namespace MMS
