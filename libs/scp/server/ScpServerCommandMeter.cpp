/*
 * Serves the meter commands. Starting and stopping turn the request's address into a table index
 * through m_meter, pass that index to the session's meter call, and then put the table's own
 * spelling of the address into the reply. The two query commands read only the meter table. The
 * forms of run that take arguments fill the same elements, and go on to the accessor form only if
 * checkRequest returns 0.
 */
#include "scp/server/ScpServerCommandMeter.h"

namespace SCP {
namespace {

// The meter table's own form of the address, whatever the request wrote.
void replaceByTableAddress(ScpElementAlNum& element, ScpMeter& table, u32 index)
{
    KString text = makeScpServerText();
    (void)table.getAddress(text, index); // index came from the table's own look-up
    element.set(text);
}

} // namespace

const char* const ScpServerCommandMTRSTART::kWord = "mtrstart";
const char* const ScpServerCommandMTRSTART::kClassName = "ScpServerCommandMTRSTART";

ScpServerCommandMTRSTART::ScpServerCommandMTRSTART()
    : ScpServerCommand(kWord), m_address("address"), m_interval("interval")
{
    // The address goes both ways, while the interval is request-only and so is not echoed.
    addElement(m_address, kRequestReply);
    addElement(m_interval, kRequest);
}

s32 ScpServerCommandMTRSTART::run(u8, ScpInfoAccessor& accessor)
{
    u32 index = 0;
    if (klib_failed(accessor.m_meter.getIndexFromAddress(index, m_address.get())))
        return scpStatus(ScpError::UnknownAddress);
    // Tested before the cast below, which would turn -1 into 4294967295.
    if (m_interval.get() < 0)
        return scpStatus(ScpError::InvalidArgument);
    const u32 status = accessor.m_session.setMeterStart(index, static_cast<u32>(m_interval.get()));
    // Must follow the look-up, which needs the address as requested. It runs whether or not
    // setMeterStart succeeded, and the status is returned unchanged.
    replaceByTableAddress(m_address, accessor.m_meter, index);
    return scpStatus(status);
}

s32 ScpServerCommandMTRSTART::run(u8 session, ScpInfoAccessor& accessor, const char* address, u32 interval)
{
    m_address.set(address);
    // An interval above 2147483647 turns negative in this cast and is then refused by the sign
    // test in run.
    m_interval.set(static_cast<int>(interval));
    return checkRequest() == 0 ? run(session, accessor) : kScpWrongFormat;
}

const char* const ScpServerCommandMTRSTOP::kWord = "mtrstop";
const char* const ScpServerCommandMTRSTOP::kClassName = "ScpServerCommandMTRSTOP";

ScpServerCommandMTRSTOP::ScpServerCommandMTRSTOP() : ScpServerCommand(kWord), m_address("address")
{
    addElement(m_address, kRequestReply);
}

// An unknown address returns before the session is touched, so its subscriptions stay as they are.
s32 ScpServerCommandMTRSTOP::run(u8, ScpInfoAccessor& accessor)
{
    u32 index = 0;
    if (klib_failed(accessor.m_meter.getIndexFromAddress(index, m_address.get())))
        return scpStatus(ScpError::UnknownAddress);
    const u32 status = accessor.m_session.setMeterStop(index);
    replaceByTableAddress(m_address, accessor.m_meter, index);
    return scpStatus(status);
}

s32 ScpServerCommandMTRSTOP::run(u8 session, ScpInfoAccessor& accessor, const char* address)
{
    m_address.set(address);
    return checkRequest() == 0 ? run(session, accessor) : kScpWrongFormat;
}

const char* const ScpServerCommandMTRINFO::kWord = "mtrinfo";
const char* const ScpServerCommandMTRINFO::kClassName = "ScpServerCommandMTRINFO";

ScpServerCommandMTRINFO::ScpServerCommandMTRINFO()
    : ScpServerCommand(kWord), m_index("index"), m_address("address"), m_num("num"), m_type("type")
{
    addElement(m_index, kRequestReply);
    addElement(m_address, kReply);
    addElement(m_num, kReply);
    addElement(m_type, kReply);
}

// The reply elements are filled from attrib even when getAttrib fails; the returned status tells
// the two cases apart.
s32 ScpServerCommandMTRINFO::run(u8, ScpInfoAccessor& accessor)
{
    if (m_index.get() < 0)
        return scpStatus(ScpError::InvalidArgument);
    ScpMeterAttrib attrib;
    const u32 status = accessor.m_meter.getAttrib(attrib, static_cast<u32>(m_index.get()));
    m_address.set(attrib.address);
    m_num.set(static_cast<int>(attrib.num));
    m_type.set(ScpMeterAttrib::typeToString(attrib.type));
    return scpStatus(status);
}

const char* const ScpServerCommandMTRNUM::kWord = "mtrnum";
const char* const ScpServerCommandMTRNUM::kClassName = "ScpServerCommandMTRNUM";

ScpServerCommandMTRNUM::ScpServerCommandMTRNUM() : ScpServerCommand(kWord), m_number("number")
{
    addElement(m_number, kReply);
}

// Needs nothing from the request: the count is read afresh on each call, and 0 is returned because
// getAddressNum yields no status.
s32 ScpServerCommandMTRNUM::run(u8, ScpInfoAccessor& accessor)
{
    m_number.set(static_cast<int>(accessor.m_meter.getAddressNum()));
    return 0;
}

} // namespace SCP
