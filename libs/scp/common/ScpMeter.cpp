/*
 * The default meter table and reporter hold nothing: each method returns 0 and leaves its
 * arguments as they were, so a 0 from a lookup does not mean an output was written.
 */
#include "scp/common/ScpMeter.h"

namespace SCP {

ScpMeter::ScpMeter() {}

ScpMeter::~ScpMeter() {}

u32 ScpMeter::initialize()
{
    return 0;
}

u32 ScpMeter::getIndexFromAddress(u32&, const KString&)
{
    return 0;
}

u32 ScpMeter::getAddress(KString&, u32)
{
    return 0;
}

// Handed on as a session's meter capacity, this 0 makes ScpSessionData::initialize fail, because
// ScpList refuses zero slots.
u32 ScpMeter::getAddressNum()
{
    return 0;
}

u32 ScpMeter::getMeters(const u8*&, u32&, u32)
{
    return 0;
}

u32 ScpMeter::getAttrib(ScpMeterAttrib&, u32)
{
    return 0;
}

ScpMeterReporter::ScpMeterReporter() {}

ScpMeterReporter::~ScpMeterReporter() {}

u32 ScpMeterReporter::initialize()
{
    return 0;
}

u32 ScpMeterReporter::reportMeters(u8, const u8*, u32, u32) const
{
    return 0;
}

u32 ScpMeterReporter::reportAttrib(u8, const ScpMeterAttrib&, u32) const
{
    return 0;
}

u32 ScpMeterReporter::reportAddressNum(u8, int) const
{
    return 0;
}

} // namespace SCP
