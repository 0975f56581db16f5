// Node and parameter queries of a root, by numeric and by text address.
#include "MMS/mms_Root.h"

namespace MMS {

// Asks the top collection directly, without a ready() test or a null check on addr. Callers such
// as setPrmArrayFast and getPrmArrayFast make both checks before they come here.
u32 Root::findParameter(const Parameter** out, const u32* addr, u32 n) const
{
    // The channel pointer stays null: finding the parameter takes its node indices, not one of its
    // elements.
    const T_FAST_ADDRESS address{addr, nullptr, n};
    return m_top->findParameter(out, &address, 0);
}

namespace {

// The node queries of the top collection, asked at a numeric address.
template <typename Out, typename Query>
u32 askNode(bool ready, Out* out, const u32* addr, u32 n, Query query)
{
    // State is tested before the arguments, so a root that is not ready answers MMS_ERR_STATE
    // whatever address it was given, and the query, which goes through m_top, does not run.
    if (!ready) {
        return MMS_ERR_STATE;
    }
    // A null addr is refused when levels are claimed for it. With n == 0 it passes, and the query
    // gets an address of no levels.
    if (addr == nullptr && n != 0) {
        return MMS_ERR_ARGUMENT;
    }
    // The address lives on this stack frame, so a query may use the pointer it receives during the
    // call but must not keep it.
    const T_FAST_ADDRESS address{addr, nullptr, n};
    return query(out, &address);
}

} // namespace

// Defines the text member `name` on top of its numeric sibling: viaText turns the text into an
// AddressHolder, and token pasting forms the call on its index and depth. MMS_TEXT_FORM(getPrmMin,
// KVariant*), for example, yields a getPrmMin that calls getPrmMinFast(out, h.index, h.depth). A
// name can be used here only if its Fast form takes exactly (out, addr, n).
#define MMS_TEXT_FORM(name, Out)                                                                                       \
    u32 Root::name(Out out, const char* text, u32 len) const                                                           \
    {                                                                                                                  \
        return viaText(ready(), text, len, [&](const AddressHolder& h) { return name##Fast(out, h.index, h.depth); }); \
    }

u32 Root::getNumOfChildNodesFast(u32* out, const u32* addr, u32 n) const
{
    // The lambda passes on the pointers that askNode hands it, so the state and address checks
    // cannot be bypassed by using the outer arguments directly.
    return askNode(ready(), out, addr, n,
                   [&](u32* o, const T_FAST_ADDRESS* a) { return m_top->getNumOfChildNodes(o, a, 0); });
}

// No buffer size is passed along with out, so the caller has to provide enough room for the name.
u32 Root::getNodeNameFast(char* out, const u32* addr, u32 n) const
{
    return askNode(ready(), out, addr, n,
                   [&](char* o, const T_FAST_ADDRESS* a) { return m_top->getNodeName(o, a, 0); });
}

u32 Root::getChildNodeNameFast(char* out, const u32* addr, u32 n, u32 child) const
{
    // askNode hands a query just the output and the address, so child reaches the collection
    // through the lambda's capture. It is not counted in n.
    return askNode(ready(), out, addr, n,
                   [&](char* o, const T_FAST_ADDRESS* a) { return m_top->getChildNodeName(o, a, 0, child); });
}

// Written out by hand because the signature made by MMS_TEXT_FORM has no place for the child
// argument.
u32 Root::getChildNodeName(char* out, const char* text, u32 len, u32 child) const
{
    return viaText(ready(), text, len,
                   [&](const AddressHolder& h) { return getChildNodeNameFast(out, h.index, h.depth, child); });
}

u32 Root::getNodeArraySizeFast(u32* out, const u32* addr, u32 n) const
{
    return askNode(ready(), out, addr, n,
                   [&](u32* o, const T_FAST_ADDRESS* a) { return m_top->getNodeArraySize(o, a, 0); });
}

// The result is a single byte, unlike the u32 counts around it, so the text form below must be
// declared with u8* as well.
u32 Root::getNodeCategoryFast(u8* out, const u32* addr, u32 n) const
{
    return askNode(ready(), out, addr, n,
                   [&](u8* o, const T_FAST_ADDRESS* a) { return m_top->getNodeCategory(o, a, 0); });
}

u32 Root::getNodePrmNumFast(u32* out, const u32* addr, u32 n) const
{
    return askNode(ready(), out, addr, n,
                   [&](u32* o, const T_FAST_ADDRESS* a) { return m_top->getNodePrmNum(o, a, 0); });
}

u32 Root::getNodeDirtyBitNumFast(u32* out, const u32* addr, u32 n) const
{
    return askNode(ready(), out, addr, n,
                   [&](u32* o, const T_FAST_ADDRESS* a) { return m_top->getNodeDirtyBitNum(o, a, 0); });
}

u32 Root::getNodeDataSizeFast(u32* out, const u32* addr, u32 n) const
{
    return askNode(ready(), out, addr, n,
                   [&](u32* o, const T_FAST_ADDRESS* a) { return m_top->getNodeDataSize(o, a, 0); });
}

u32 Root::getPrmAttribFast(T_PRM_ATTRIB* out, const u32* addr, u32 n) const
{
    // The string pool goes along here, as it does for the default, the nominal value and the unit.
    // The minimum, maximum and step queries are asked without it.
    return askNode(ready(), out, addr, n,
                   [&](T_PRM_ATTRIB* o, const T_FAST_ADDRESS* a) { return m_top->getPrmAttrib(o, a, 0, &m_strings); });
}

u32 Root::getPrmTypeFast(u32* out, const u32* addr, u32 n) const
{
    return askNode(ready(), out, addr, n, [&](u32* o, const T_FAST_ADDRESS* a) { return m_top->getPrmType(o, a, 0); });
}

u32 Root::getPrmMinFast(KVariant* out, const u32* addr, u32 n) const
{
    return askNode(ready(), out, addr, n,
                   [&](KVariant* o, const T_FAST_ADDRESS* a) { return m_top->getPrmMin(o, a, 0); });
}

u32 Root::getPrmMaxFast(KVariant* out, const u32* addr, u32 n) const
{
    return askNode(ready(), out, addr, n,
                   [&](KVariant* o, const T_FAST_ADDRESS* a) { return m_top->getPrmMax(o, a, 0); });
}

u32 Root::getPrmDefFast(KVariant* out, const u32* addr, u32 n) const
{
    return askNode(ready(), out, addr, n,
                   [&](KVariant* o, const T_FAST_ADDRESS* a) { return m_top->getPrmDef(o, a, 0, &m_strings); });
}

u32 Root::getPrmStepFast(KVariant* out, const u32* addr, u32 n) const
{
    return askNode(ready(), out, addr, n,
                   [&](KVariant* o, const T_FAST_ADDRESS* a) { return m_top->getPrmStep(o, a, 0); });
}

u32 Root::getPrmNominalFast(KVariant* out, const u32* addr, u32 n) const
{
    return askNode(ready(), out, addr, n,
                   [&](KVariant* o, const T_FAST_ADDRESS* a) { return m_top->getPrmNominal(o, a, 0, &m_strings); });
}

u32 Root::getPrmUnitSizeFast(u32* out, const u32* addr, u32 n) const
{
    return askNode(ready(), out, addr, n,
                   [&](u32* o, const T_FAST_ADDRESS* a) { return m_top->getPrmUnitSize(o, a, 0); });
}

// As with the node names, out comes without a size, so the caller must know how long a unit text
// can get.
u32 Root::getPrmUnitFast(char* out, const u32* addr, u32 n) const
{
    return askNode(ready(), out, addr, n,
                   [&](char* o, const T_FAST_ADDRESS* a) { return m_top->getPrmUnit(o, a, 0, &m_strings); });
}

u32 Root::getPrmScalingFast(u32* out, const u32* addr, u32 n) const
{
    return askNode(ready(), out, addr, n,
                   [&](u32* o, const T_FAST_ADDRESS* a) { return m_top->getPrmScaling(o, a, 0); });
}

u32 Root::getPrmKindFast(u32* out, const u32* addr, u32 n) const
{
    return askNode(ready(), out, addr, n, [&](u32* o, const T_FAST_ADDRESS* a) { return m_top->getPrmKind(o, a, 0); });
}

// Each line defines one text member. The type given must be the output type of the matching Fast
// function, since the generated body passes out straight to it.
MMS_TEXT_FORM(getNumOfChildNodes, u32*)
MMS_TEXT_FORM(getNodeArraySize, u32*)
MMS_TEXT_FORM(getNodeCategory, u8*)
MMS_TEXT_FORM(getNodePrmNum, u32*)
MMS_TEXT_FORM(getNodeDirtyBitNum, u32*)
MMS_TEXT_FORM(getNodeDataSize, u32*)
MMS_TEXT_FORM(getPrmAttrib, T_PRM_ATTRIB*)
MMS_TEXT_FORM(getPrmType, u32*)
MMS_TEXT_FORM(getPrmMin, KVariant*)
MMS_TEXT_FORM(getPrmMax, KVariant*)
MMS_TEXT_FORM(getPrmDef, KVariant*)
MMS_TEXT_FORM(getPrmStep, KVariant*)
MMS_TEXT_FORM(getPrmNominal, KVariant*)
MMS_TEXT_FORM(getPrmUnitSize, u32*)
MMS_TEXT_FORM(getPrmUnit, char*)
MMS_TEXT_FORM(getPrmScaling, u32*)
MMS_TEXT_FORM(getPrmKind, u32*)

#undef MMS_TEXT_FORM

} // namespace MMS
