/*
 * Supplies do-nothing bases for answering and reporting device data: the operations return 0, so a
 * derived class need override just what its device supports. The one piece of state is the
 * callback pointer, null until the controller's initialize stores it.
 */
#include "scp/common/ScpDevice.h"

namespace SCP {

ScpDeviceController::ScpDeviceController() : m_callback(nullptr) {}

ScpDeviceController::~ScpDeviceController() {}

u32 ScpDeviceController::initialize(IScpDeviceCallback* callback)
{
    // Kept as given, null included; a later call replaces it, and the destructor does not delete
    // it.
    m_callback = callback;
    return 0;
}

u32 ScpDeviceController::getDeviceInfo(KString&, const KString&)
{
    return 0;
}

u32 ScpDeviceController::getDeviceStatus(KString&, const KString&)
{
    return 0;
}

u32 ScpDeviceController::changeDeviceMode(const KString&)
{
    return 0;
}

u32 ScpDeviceController::runEvent(const KString&, const KString&)
{
    return 0;
}

ScpDeviceReporter::ScpDeviceReporter() {}

ScpDeviceReporter::~ScpDeviceReporter() {}

u32 ScpDeviceReporter::initialize()
{
    return 0;
}

u32 ScpDeviceReporter::reportDeviceInfo(u8, const KString&, const KString&) const
{
    return 0;
}

u32 ScpDeviceReporter::reportDeviceStatus(u8, const KString&, const KString&) const
{
    return 0;
}

u32 ScpDeviceReporter::changeDeviceMode(u8, const KString&) const
{
    return 0;
}

u32 ScpDeviceReporter::runEvent(u8, const KString&, const KString&) const
{
    return 0;
}

} // namespace SCP
