// Node and parameter queries of a root, by numeric and by text address.
#include "MMS/mms_Root.h"

namespace MMS {

u32 Root::findParameter(const Parameter** out, const u32* addr, u32 n) const
{
    const T_FAST_ADDRESS address{addr, nullptr, n};
    return m_top->findParameter(out, &address, 0);
}

#define MMS_FAST_QUERY_PREAMBLE                                                                    \
    if (!ready()) {                                                                                \
        return MMS_ERR_STATE;                                                                      \
    }                                                                                              \
    if (addr == nullptr && n != 0) {                                                               \
        return MMS_ERR_ARGUMENT;                                                                   \
    }                                                                                              \
    const T_FAST_ADDRESS address{addr, nullptr, n};                                                \
    (void)address;

#define MMS_TEXT_QUERY_PREAMBLE                                                                    \
    if (!ready()) {                                                                                \
        return MMS_ERR_STATE;                                                                      \
    }                                                                                              \
    AddressHolder holder{};                                                                        \
    const u32 converted = textToFast(&holder, text, len);                                          \
    if (mmsFailed(converted)) {                                                                    \
        return converted;                                                                          \
    }

u32 Root::getNumOfChildNodesFast(u32* out, const u32* addr, u32 n) const
{
    MMS_FAST_QUERY_PREAMBLE
    return m_top->getNumOfChildNodes(out, &address, 0);
}

u32 Root::getNumOfChildNodes(u32* out, const char* text, u32 len) const
{
    MMS_TEXT_QUERY_PREAMBLE
    return getNumOfChildNodesFast(out, holder.index, holder.depth);
}

u32 Root::getNodeArraySizeFast(u32* out, const u32* addr, u32 n) const
{
    MMS_FAST_QUERY_PREAMBLE
    return m_top->getNodeArraySize(out, &address, 0);
}

u32 Root::getNodeArraySize(u32* out, const char* text, u32 len) const
{
    MMS_TEXT_QUERY_PREAMBLE
    return getNodeArraySizeFast(out, holder.index, holder.depth);
}

u32 Root::getNodeCategoryFast(u8* out, const u32* addr, u32 n) const
{
    MMS_FAST_QUERY_PREAMBLE
    return m_top->getNodeCategory(out, &address, 0);
}

u32 Root::getNodeCategory(u8* out, const char* text, u32 len) const
{
    MMS_TEXT_QUERY_PREAMBLE
    return getNodeCategoryFast(out, holder.index, holder.depth);
}

u32 Root::getNodePrmNumFast(u32* out, const u32* addr, u32 n) const
{
    MMS_FAST_QUERY_PREAMBLE
    return m_top->getNodePrmNum(out, &address, 0);
}

u32 Root::getNodePrmNum(u32* out, const char* text, u32 len) const
{
    MMS_TEXT_QUERY_PREAMBLE
    return getNodePrmNumFast(out, holder.index, holder.depth);
}

u32 Root::getNodeDirtyBitNumFast(u32* out, const u32* addr, u32 n) const
{
    MMS_FAST_QUERY_PREAMBLE
    return m_top->getNodeDirtyBitNum(out, &address, 0);
}

u32 Root::getNodeDirtyBitNum(u32* out, const char* text, u32 len) const
{
    MMS_TEXT_QUERY_PREAMBLE
    return getNodeDirtyBitNumFast(out, holder.index, holder.depth);
}

u32 Root::getNodeDataSizeFast(u32* out, const u32* addr, u32 n) const
{
    MMS_FAST_QUERY_PREAMBLE
    return m_top->getNodeDataSize(out, &address, 0);
}

u32 Root::getNodeDataSize(u32* out, const char* text, u32 len) const
{
    MMS_TEXT_QUERY_PREAMBLE
    return getNodeDataSizeFast(out, holder.index, holder.depth);
}

u32 Root::getPrmAttribFast(T_PRM_ATTRIB* out, const u32* addr, u32 n) const
{
    MMS_FAST_QUERY_PREAMBLE
    return m_top->getPrmAttrib(out, &address, 0, &m_strings);
}

u32 Root::getPrmAttrib(T_PRM_ATTRIB* out, const char* text, u32 len) const
{
    MMS_TEXT_QUERY_PREAMBLE
    return getPrmAttribFast(out, holder.index, holder.depth);
}

u32 Root::getPrmTypeFast(u32* out, const u32* addr, u32 n) const
{
    MMS_FAST_QUERY_PREAMBLE
    if (out == nullptr) {
        return MMS_ERR_ARGUMENT;
    }
    const Parameter* parameter = nullptr;
    const u32 found = findParameter(&parameter, addr, n);
    if (mmsFailed(found)) {
        return found;
    }
    return parameter->getPrmType(out);
}

u32 Root::getPrmType(u32* out, const char* text, u32 len) const
{
    MMS_TEXT_QUERY_PREAMBLE
    return getPrmTypeFast(out, holder.index, holder.depth);
}

u32 Root::getPrmMinFast(KVariant* out, const u32* addr, u32 n) const
{
    MMS_FAST_QUERY_PREAMBLE
    if (out == nullptr) {
        return MMS_ERR_ARGUMENT;
    }
    const Parameter* parameter = nullptr;
    const u32 found = findParameter(&parameter, addr, n);
    if (mmsFailed(found)) {
        return found;
    }
    return parameter->getPrmMin(out);
}

u32 Root::getPrmMin(KVariant* out, const char* text, u32 len) const
{
    MMS_TEXT_QUERY_PREAMBLE
    return getPrmMinFast(out, holder.index, holder.depth);
}

u32 Root::getPrmMaxFast(KVariant* out, const u32* addr, u32 n) const
{
    MMS_FAST_QUERY_PREAMBLE
    if (out == nullptr) {
        return MMS_ERR_ARGUMENT;
    }
    const Parameter* parameter = nullptr;
    const u32 found = findParameter(&parameter, addr, n);
    if (mmsFailed(found)) {
        return found;
    }
    return parameter->getPrmMax(out);
}

u32 Root::getPrmMax(KVariant* out, const char* text, u32 len) const
{
    MMS_TEXT_QUERY_PREAMBLE
    return getPrmMaxFast(out, holder.index, holder.depth);
}

u32 Root::getPrmDefFast(KVariant* out, const u32* addr, u32 n) const
{
    MMS_FAST_QUERY_PREAMBLE
    if (out == nullptr) {
        return MMS_ERR_ARGUMENT;
    }
    const Parameter* parameter = nullptr;
    const u32 found = findParameter(&parameter, addr, n);
    if (mmsFailed(found)) {
        return found;
    }
    return parameter->getPrmDef(out, &m_strings);
}

u32 Root::getPrmDef(KVariant* out, const char* text, u32 len) const
{
    MMS_TEXT_QUERY_PREAMBLE
    return getPrmDefFast(out, holder.index, holder.depth);
}

u32 Root::getPrmStepFast(KVariant* out, const u32* addr, u32 n) const
{
    MMS_FAST_QUERY_PREAMBLE
    if (out == nullptr) {
        return MMS_ERR_ARGUMENT;
    }
    const Parameter* parameter = nullptr;
    const u32 found = findParameter(&parameter, addr, n);
    if (mmsFailed(found)) {
        return found;
    }
    return parameter->getPrmStep(out);
}

u32 Root::getPrmStep(KVariant* out, const char* text, u32 len) const
{
    MMS_TEXT_QUERY_PREAMBLE
    return getPrmStepFast(out, holder.index, holder.depth);
}

u32 Root::getPrmNominalFast(KVariant* out, const u32* addr, u32 n) const
{
    MMS_FAST_QUERY_PREAMBLE
    if (out == nullptr) {
        return MMS_ERR_ARGUMENT;
    }
    const Parameter* parameter = nullptr;
    const u32 found = findParameter(&parameter, addr, n);
    if (mmsFailed(found)) {
        return found;
    }
    return parameter->getPrmNominal(out, &m_strings);
}

u32 Root::getPrmNominal(KVariant* out, const char* text, u32 len) const
{
    MMS_TEXT_QUERY_PREAMBLE
    return getPrmNominalFast(out, holder.index, holder.depth);
}

u32 Root::getPrmUnitSizeFast(u32* out, const u32* addr, u32 n) const
{
    MMS_FAST_QUERY_PREAMBLE
    if (out == nullptr) {
        return MMS_ERR_ARGUMENT;
    }
    const Parameter* parameter = nullptr;
    const u32 found = findParameter(&parameter, addr, n);
    if (mmsFailed(found)) {
        return found;
    }
    return parameter->getPrmUnitSize(out);
}

u32 Root::getPrmUnitSize(u32* out, const char* text, u32 len) const
{
    MMS_TEXT_QUERY_PREAMBLE
    return getPrmUnitSizeFast(out, holder.index, holder.depth);
}

u32 Root::getPrmUnitFast(char* out, const u32* addr, u32 n) const
{
    MMS_FAST_QUERY_PREAMBLE
    if (out == nullptr) {
        return MMS_ERR_ARGUMENT;
    }
    const Parameter* parameter = nullptr;
    const u32 found = findParameter(&parameter, addr, n);
    if (mmsFailed(found)) {
        return found;
    }
    return parameter->getPrmUnit(out, &m_strings);
}

u32 Root::getPrmUnit(char* out, const char* text, u32 len) const
{
    MMS_TEXT_QUERY_PREAMBLE
    return getPrmUnitFast(out, holder.index, holder.depth);
}

u32 Root::getPrmScalingFast(u32* out, const u32* addr, u32 n) const
{
    MMS_FAST_QUERY_PREAMBLE
    if (out == nullptr) {
        return MMS_ERR_ARGUMENT;
    }
    const Parameter* parameter = nullptr;
    const u32 found = findParameter(&parameter, addr, n);
    if (mmsFailed(found)) {
        return found;
    }
    return parameter->getPrmScaling(out);
}

u32 Root::getPrmScaling(u32* out, const char* text, u32 len) const
{
    MMS_TEXT_QUERY_PREAMBLE
    return getPrmScalingFast(out, holder.index, holder.depth);
}

u32 Root::getPrmKindFast(u32* out, const u32* addr, u32 n) const
{
    MMS_FAST_QUERY_PREAMBLE
    if (out == nullptr) {
        return MMS_ERR_ARGUMENT;
    }
    const Parameter* parameter = nullptr;
    const u32 found = findParameter(&parameter, addr, n);
    if (mmsFailed(found)) {
        return found;
    }
    return parameter->getPrmKind(out);
}

u32 Root::getPrmKind(u32* out, const char* text, u32 len) const
{
    MMS_TEXT_QUERY_PREAMBLE
    return getPrmKindFast(out, holder.index, holder.depth);
}

u32 Root::getNodeNameFast(char* out, const u32* addr, u32 n) const
{
    MMS_FAST_QUERY_PREAMBLE
    return m_top->getNodeName(out, &address, 0);
}

u32 Root::getChildNodeNameFast(char* out, const u32* addr, u32 n, u32 child) const
{
    MMS_FAST_QUERY_PREAMBLE
    return m_top->getChildNodeName(out, &address, 0, child);
}

u32 Root::getChildNodeName(char* out, const char* text, u32 len, u32 child) const
{
    MMS_TEXT_QUERY_PREAMBLE
    return getChildNodeNameFast(out, holder.index, holder.depth, child);
}

#undef MMS_FAST_QUERY_PREAMBLE
#undef MMS_TEXT_QUERY_PREAMBLE

} // namespace MMS
