/*
 * Guards the user writes of one rack memory and moves its "Current" root to and from project
 * blocks. setParam and setParamDirect both pass through checkParamEnable, which asks
 * isParamChangeLocked first and then the run mode, before setParamDirectMMS is called. The
 * connection state works the opposite way for files: user writes want a connected rack, importData
 * one that is not.
 */
#include "device/family/KovarMemObject.h"

#include "device/family/FamilyBinding.h"
#include "device/family/FamilyState.h"
#include "device/family/ProjectBlock.h"
#include "KLIB/klib_status.h"

namespace {
constexpr int kKovarModel = 6;
constexpr char kExportedRoot[] = "Current";
} // namespace

KovarMemObject::KovarMemObject(u32 rackIndex, int modelType, QObject* parent, MMSArchiver* archive)
    : HMemObject(parent, archive), m_rackIndex(rackIndex), m_modelType(modelType)
{
    // While the constructor runs, the virtual call resolves to this class's createMMSMap, even for
    // an object of a derived class.
    if (archive)
        (void)createMMSMap(*archive); // always 0 for this family
}

s32 KovarMemObject::createMMSMap(MMSArchiver& archive)
{
    FamilyBinding::bindRackRoots(*this, archive);
    return 0;
}

s32 KovarMemObject::setParam(const MemAddrInfo& address, const KVariant& value, u32 context)
{
    return setParamDirect(address, value, context);
}

s32 KovarMemObject::setParamDirect(const MemAddrInfo& address, const KVariant& value, u32 context)
{
    const s32 enabled = checkParamEnable(address, context);
    if (enabled < 0)
        return enabled;
    return setParamDirectMMS(address, value, context);
}

bool KovarMemObject::isParamChangeLocked(const MemAddrInfo& address, u32 context)
{
    // "DevState" holds the connection state itself, so locking it by that state would keep the
    // user side from changing it while the rack is away.
    if (context != FamilyBinding::kUserContext || address.function == "DevState")
        return false;
    int state = 0;
    // A state that cannot be read does not lock; a readable 0 or 1 does, as only 2 counts as
    // connected.
    if (!FamilyState::readConnectionState(*this, state))
        return false;
    return state != FamilyState::kConnected;
}

s32 KovarMemObject::checkParamEnable(const MemAddrInfo& address, u32 context)
{
    if (isParamChangeLocked(address, context))
        return KLIB_E_FAIL_S32;
    if (context == FamilyBinding::kUserContext && address.function != "DevState") {
        QString runMode;
        // Case is ignored, so "wgm" refuses as well; a run mode that cannot be read lets the write
        // pass.
        if (FamilyState::readRunMode(*this, runMode) && runMode.compare(QLatin1String("WGM"), Qt::CaseInsensitive) == 0)
            return kWorkgroupControlled;
    }
    return 0;
}

s32 KovarMemObject::getParamDefaultAlt(const MemAddrInfo& address, KVariant& out)
{
    return FamilyState::nominalOf(*this, address, out);
}

s32 KovarMemObject::exportData(u32 blockNumber, const QString& subTag, MMSFUNC::MBDFMMSFieldBlock& out)
{
    return ProjectBlock::exportRoot(archive(), kExportedRoot, blockNumber, subTag, out);
}

s32 KovarMemObject::importData(MMSFUNC::MBDFMMSFieldBlock& block)
{
    // A rack online (or on its way) keeps its own values; a file restores only what a rack away
    // last reported.
    int state = FamilyState::kNotConnected;
    // State 0 lets the import go on, 1 and 2 refuse it, and an unreadable state counts as not
    // connected.
    if (FamilyState::readConnectionState(*this, state) && state != FamilyState::kNotConnected)
        return KLIB_E_FAIL_S32;
    return ProjectBlock::importRootAsRackValues(*this, block, kExportedRoot);
}

u32 KovarMemObject::getNumExportDataBlock()
{
    return 1;
}

bool KovarMemObject::isDataCompatiModel(int modelType)
{
    return modelType == kKovarModel;
}
