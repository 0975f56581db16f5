/*
 * Puts the family's rules in front of the memory: a user write looks for a write procedure first,
 * then for a read-only address, and only then reaches the base class. Alternative defaults come
 * from the family table, then from FamilyState. Project export and import go to ProjectBlock with
 * the family name.
 */
#include "device/family/TarnMemObject.h"

#include "device/family/FamilyBinding.h"
#include "device/family/FamilyState.h"
#include "device/family/ProjectBlock.h"
#include "device/family/TarnParamProc.h"
#include "device/family/TarnParamUtil.h"
#include "KLIB/klib_status.h"

namespace {
constexpr char kFamily[] = "Tarn";
} // namespace

TarnMemObject::TarnMemObject(u32 rackIndex, int modelType, QObject* parent, MMSArchiver* archive)
    : HMemObject(parent, archive), m_rackIndex(rackIndex), m_modelType(modelType)
{
    // Without an archive no root is bound here, and value operations fail until one is.
    if (archive)
        (void)createMMSMap(*archive); // always 0 for this family
    Tarn::ParamProc::prepareFunc();
}

s32 TarnMemObject::createMMSMap(MMSArchiver& archive)
{
    FamilyBinding::bindRackRoots(*this, archive);
    return 0;
}

s32 TarnMemObject::setParam(const MemAddrInfo& address, const KVariant& value, u32 context)
{
    // The procedures write through setParamDirect, which looks up no procedure, so they cannot
    // call themselves again.
    if (context == FamilyBinding::kUserContext && Tarn::ParamProc::hasParamFunc(address))
        return Tarn::ParamProc::setParam(*this, address, value, FamilyBinding::kUserContext);
    return setParamDirect(address, value, context);
}

s32 TarnMemObject::setParamDirect(const MemAddrInfo& address, const KVariant& value, u32 context)
{
    // Writes made by the procedures pass this check too.
    if (Tarn::ParamUtil::isReadOnly(address, static_cast<u16>(context)))
        return KLIB_E_FAIL_S32;
    return setParamDirectMMS(address, value, context);
}

s32 TarnMemObject::getParamDefaultAlt(const MemAddrInfo& address, KVariant& out)
{
    if (Tarn::ParamUtil::getParamAltDefault(address, out) == 0)
        return 0;
    return FamilyState::nominalOf(*this, address, out);
}

s32 TarnMemObject::exportData(u32 blockNumber, const QString& subTag, MMSFUNC::MBDFMMSFieldBlock& out)
{
    return ProjectBlock::exportProjectRoot(archive(), blockNumber, subTag, out, kFamily, m_modelType, m_rackIndex);
}

s32 TarnMemObject::importData(MMSFUNC::MBDFMMSFieldBlock& block)
{
    return ProjectBlock::importProjectRoot(*this, block, kFamily, &TarnMemObject::isDataCompatiModel);
}

u32 TarnMemObject::getNumExportDataBlock()
{
    return 1;
}

bool TarnMemObject::isDataCompatiModel(int modelType)
{
    // Types 5 and 6 fall to the default and are refused.
    switch (modelType) {
    case 1:
    case 2:
    case 3:
    case 4:
    case 7:
    case 8:
    case 9:
        return true;
    default:
        return false;
    }
}
