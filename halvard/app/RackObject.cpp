/*
 * Keeps a rack slot usable as a device interface whether or not a model is mounted. mount creates
 * or deletes the DevObject behind m_memory, and the other operations test that pointer on each
 * call, then either forward their arguments or give the empty-slot answer. Since nothing is
 * queued, a value set or an observer registered while the slot is empty is lost, and the caller
 * has to repeat the call after mounting. resolveAddress is the exception, as it can succeed
 * without a model.
 */
#include "app/RackObject.h"

#include "device/memory/MemAddressParser.h"
#include "device/rack/DevObject.h"

#include <new>

namespace Hlvd {

RackObject::RackObject(u32 rackIndex, QObject* parent) : QObject(parent), m_rackIndex(rackIndex) {}

// Defined here because the header only forward-declares DevObject, and unique_ptr needs the
// complete type to delete it.
RackObject::~RackObject() = default;

// Replacing a model takes two calls: with type 3 mounted, mount(5) fails and leaves 3 in place,
// while mount(0) followed by mount(5) succeeds.
kerr_t RackObject::mount(int modelType)
{
    // Emptying a slot that is already empty also returns 0.
    if (modelType == 0) {
        // reset clears the pointer before it deletes the object, so a call reaching this slot
        // during the teardown already gets the empty-slot answer.
        m_memory.reset();
        m_modelType = 0;
        return 0;
    }
    // Refuses even the type that is already mounted, so existing settings and observers are not
    // silently replaced.
    if (m_memory)
        return KLIB_E_FAIL_S32;
    m_memory.reset(new (std::nothrow) DevObject(m_rackIndex, modelType));
    if (!m_memory)
        return KLIB_E_FAIL_S32;
    // Set only once the memory exists, so a failed allocation leaves the type at 0.
    m_modelType = modelType;
    return 0;
}

s32 RackObject::setParam(const QString& address, const KVariant& value, u32 context)
{
    return m_memory ? m_memory->setParam(address, value, context) : KLIB_E_FAIL_S32;
}

s32 RackObject::setParamDirect(const QString& address, const KVariant& value, u32 context)
{
    return m_memory ? m_memory->setParamDirect(address, value, context) : KLIB_E_FAIL_S32;
}

// On an empty slot out is left untouched, so check the status before using it; the other getters
// behave alike.
s32 RackObject::getParam(const QString& address, KVariant& out) const
{
    return m_memory ? m_memory->getParam(address, out) : KLIB_E_FAIL_S32;
}

s32 RackObject::getParamMin(const QString& address, KVariant& out) const
{
    return m_memory ? m_memory->getParamMin(address, out) : KLIB_E_FAIL_S32;
}

s32 RackObject::getParamMax(const QString& address, KVariant& out) const
{
    return m_memory ? m_memory->getParamMax(address, out) : KLIB_E_FAIL_S32;
}

s32 RackObject::getParamDefault(const QString& address, KVariant& out, bool alternative) const
{
    return m_memory ? m_memory->getParamDefault(address, out, alternative) : KLIB_E_FAIL_S32;
}

// Loading a project ignores this status, so a block meant for an empty slot is simply skipped.
s32 RackObject::importData(MMSFUNC::MBDFMMSFieldBlock& block)
{
    return m_memory ? m_memory->importData(block) : KLIB_E_FAIL_S32;
}

s32 RackObject::exportData(u32 blockNumber, const QString& name, MMSFUNC::MBDFMMSFieldBlock& out)
{
    return m_memory ? m_memory->exportData(blockNumber, name, out) : KLIB_E_FAIL_S32;
}

// Zero blocks makes an export loop over an empty slot end at once, without a failure.
u32 RackObject::getNumExportDataBlock() const
{
    return m_memory ? m_memory->getNumExportDataBlock() : 0;
}

// The registration is held by the mounted memory and goes with it on unmount, so observers must
// register again after the next mount.
s32 RackObject::registerObserver(const QString& address, QObject& observer, u32 context, const char* slot)
{
    return m_memory ? m_memory->registerObserver(address, observer, context, slot) : KLIB_E_FAIL_S32;
}

s32 RackObject::unregisterObserver(const QString& address, QObject& observer, u32 context, const char* slot)
{
    return m_memory ? m_memory->unregisterObserver(address, observer, context, slot) : KLIB_E_FAIL_S32;
}

s32 RackObject::registerMeterObserver(const QString& meterName, u32 channel, QObject& observer, const char* slot)
{
    return m_memory ? m_memory->registerMeterObserver(meterName, channel, observer, slot) : KLIB_E_FAIL_S32;
}

s32 RackObject::unregisterMeterObserver(const QString& meterName, u32 channel, QObject& observer, const char* slot)
{
    return m_memory ? m_memory->unregisterMeterObserver(meterName, channel, observer, slot) : KLIB_E_FAIL_S32;
}

s32 RackObject::registerObserver(const QString& address, u32 context, const ParamSlot& slot)
{
    return m_memory ? m_memory->registerObserver(address, context, slot) : KLIB_E_FAIL_S32;
}

s32 RackObject::unregisterObserver(const QString& address, u32 context, const ParamSlot& slot)
{
    return m_memory ? m_memory->unregisterObserver(address, context, slot) : KLIB_E_FAIL_S32;
}

s32 RackObject::registerMeterObserver(const QString& meterName, u32 channel, const MeterSlot& slot)
{
    return m_memory ? m_memory->registerMeterObserver(meterName, channel, slot) : KLIB_E_FAIL_S32;
}

s32 RackObject::unregisterMeterObserver(const QString& meterName, u32 channel, const MeterSlot& slot)
{
    return m_memory ? m_memory->unregisterMeterObserver(meterName, channel, slot) : KLIB_E_FAIL_S32;
}

// With a model mounted its memory resolves the address; otherwise the parser works from the text
// alone.
s32 RackObject::resolveAddress(const QString& address, MemAddrInfo& out) const
{
    return m_memory ? m_memory->resolveAddress(address, out) : MemAddressParser::parseStrAddr(address, out);
}

// Takes a record from resolveAddress. The record can be obtained while the slot is empty, but the
// access itself still needs a mounted model.
s32 RackObject::setParam(const MemAddrInfo& address, const KVariant& value, u32 context)
{
    return m_memory ? m_memory->setParam(address, value, context) : KLIB_E_FAIL_S32;
}

s32 RackObject::setParamDirect(const MemAddrInfo& address, const KVariant& value, u32 context)
{
    return m_memory ? m_memory->setParamDirect(address, value, context) : KLIB_E_FAIL_S32;
}

s32 RackObject::getParam(const MemAddrInfo& address, KVariant& out) const
{
    return m_memory ? m_memory->getParam(address, out) : KLIB_E_FAIL_S32;
}

s32 RackObject::getParamMin(const MemAddrInfo& address, KVariant& out) const
{
    return m_memory ? m_memory->getParamMin(address, out) : KLIB_E_FAIL_S32;
}

s32 RackObject::getParamMax(const MemAddrInfo& address, KVariant& out) const
{
    return m_memory ? m_memory->getParamMax(address, out) : KLIB_E_FAIL_S32;
}

s32 RackObject::getParamDefault(const MemAddrInfo& address, KVariant& out, bool alternative) const
{
    return m_memory ? m_memory->getParamDefault(address, out, alternative) : KLIB_E_FAIL_S32;
}

s32 RackObject::registerObserver(const MemAddrInfo& address, u32 context, const ParamSlot& slot)
{
    return m_memory ? m_memory->registerObserver(address, context, slot) : KLIB_E_FAIL_S32;
}

s32 RackObject::unregisterObserver(const MemAddrInfo& address, u32 context, const ParamSlot& slot)
{
    return m_memory ? m_memory->unregisterObserver(address, context, slot) : KLIB_E_FAIL_S32;
}

s32 RackObject::getDevInfo(HDevInfo& out) const
{
    return m_memory ? m_memory->getDevInfo(out) : KLIB_E_FAIL_S32;
}

s32 RackObject::setDevInfo(const QString& ipAddress, u16 port)
{
    return m_memory ? m_memory->setDevInfo(ipAddress, port) : KLIB_E_FAIL_S32;
}

// The meters go with the memory, so do not keep this pointer across mount(0).
MemMeters* RackObject::getMeters() const
{
    return m_memory ? m_memory->getMeters() : nullptr;
}

s32 RackObject::checkDirty(const QString& address, u8* out, u32 subscriber) const
{
    return m_memory ? m_memory->checkDirty(address, out, subscriber) : KLIB_E_FAIL_S32;
}

// Has no parser fallback as resolveAddress does: an empty slot gives null, which the caller must
// test for.
const MemAddrInfo* RackObject::getAddrInfo(const QString& address) const
{
    return m_memory ? m_memory->getAddrInfo(address) : nullptr;
}

} // namespace Hlvd
