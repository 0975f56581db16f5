/*
 * Keeps one rack memory whose "Backup" patch starts out as pattern 1. createMMSMap binds the roots
 * and then fills the patch, in that order, because the fill writes into a bound root through
 * setParam. Writes run from setParam to setParamDirect, which asks isParamChangeLocked before it
 * calls setParamDirectMMS. Project blocks use the form with option data, so the family word and
 * the model must match on import.
 */
#include "device/family/StromMemObject.h"

#include "device/family/FamilyBinding.h"
#include "device/family/FamilyState.h"
#include "device/family/PatchRoutingPattern.h"
#include "device/family/ProjectBlock.h"
#include "device/memory/MemAddressParser.h"
#include "KLIB/klib_status.h"

namespace {

constexpr char kFamily[] = "Strom";
constexpr int kStromModel = 5;

} // namespace

StromMemObject::StromMemObject(u32 rackIndex, int modelType, QObject* parent, MMSArchiver* archive)
    : HMemObject(parent, archive), m_rackIndex(rackIndex), m_modelType(modelType)
{
    if (archive)
        (void)createMMSMap(*archive); // a user pattern the memory refuses leaves the patch at the memory's defaults
}

s32 StromMemObject::createMMSMap(MMSArchiver& archive)
{
    FamilyBinding::bindRackRoots(*this, archive);
    const s32 patched = setDefaultUserPattern();
    return patched < 0 ? patched : 0;
}

s32 StromMemObject::setDefaultUserPattern()
{
    MemAddrInfo address;
    const s32 parsed =
        MemAddressParser::parseStrAddr(QString::asprintf("/Backup/Patch:%d/UserPatchSrc:%d", 0, 0), address);
    if (parsed < 0)
        return parsed;
    s32 result = 0;
    // Written as the device side, so the rack is not sent these values and the panels hear of them.
    for (int entry = 0; PatchRoutingPattern::pattern_1[entry] != PatchRoutingPattern::kPatternEnd; ++entry) {
        // The address is parsed once and only its first index changes. Entry 0 gets source 64,
        // entry 63 gets 127, entry 64 gets 0, and entry 128 holds the end mark that stops the
        // loop.
        address.indices[0] = static_cast<u32>(entry);
        result = setParam(address, KVariant(PatchRoutingPattern::pattern_1[entry]), FamilyBinding::kDeviceContext);
        // The first refusal ends the fill; entries written before it stay.
        if (result < 0)
            return result;
    }
    return result;
}

s32 StromMemObject::setParam(const MemAddrInfo& address, const KVariant& value, u32 context)
{
    return setParamDirect(address, value, context);
}

s32 StromMemObject::setParamDirect(const MemAddrInfo& address, const KVariant& value, u32 context)
{
    if (!isParamChangeLocked(address, context))
        return KLIB_E_FAIL_S32;
    return setParamDirectMMS(address, value, context);
}

// The result reads the opposite way to the Kovar method of the same name: true permits the write,
// false makes setParamDirect refuse it.
bool StromMemObject::isParamChangeLocked(const MemAddrInfo& address, u32 context)
{
    if (context != FamilyBinding::kUserContext)
        return true;
    if (address.function == "DevState" || address.function == "Backup")
        return true;
    int state = 0;
    // A state that cannot be read permits the write; otherwise 2 permits it and 0 or 1 refuse it.
    if (!FamilyState::readConnectionState(*this, state))
        return true;
    return state == FamilyState::kConnected;
}

s32 StromMemObject::getParamDefaultAlt(const MemAddrInfo& address, KVariant& out)
{
    return FamilyState::nominalOf(*this, address, out);
}

s32 StromMemObject::exportData(u32 blockNumber, const QString& subTag, MMSFUNC::MBDFMMSFieldBlock& out)
{
    return ProjectBlock::exportProjectRoot(archive(), blockNumber, subTag, out, kFamily, m_modelType, m_rackIndex);
}

s32 StromMemObject::importData(MMSFUNC::MBDFMMSFieldBlock& block)
{
    // The check is a static method, so it fits the plain function pointer that ModelCheck asks
    // for.
    return ProjectBlock::importProjectRoot(*this, block, kFamily, &StromMemObject::isDataCompatiModel);
}

u32 StromMemObject::getNumExportDataBlock()
{
    return 1;
}

bool StromMemObject::isDataCompatiModel(int modelType)
{
    return modelType == kStromModel;
}
