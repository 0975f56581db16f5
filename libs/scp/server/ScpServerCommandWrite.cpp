/*
 * Writes one parameter cell and replies what the table then holds. The base class's run resolves
 * the address, checks the coordinates and the access, and calls the virtual writeCell; after a
 * successful write it calls readBackValue, fetches the text and lets replyStatus choose the final
 * status. The derived classes supply the value as a variant, a ratio, a relative step or a text.
 * Their elements carry the request first and are then overwritten for the reply, so anything
 * needed from the request must be used or saved before readBackValue.
 */
#include "scp/server/ScpServerCommandParameter.h"

namespace SCP {
namespace {

// Writes go only to addresses that the table does not declare read-only.
bool isReadOnly(ScpParameter& table, u32 index)
{
    ScpAddressAttrib attrib;
    return !klib_failed(table.getAttrib(attrib, index)) && attrib.access == ScpAddressAttrib::ACCESS_R;
}

// Shared by the commands that reply the value as a variant: set, setr and sett.
void readBackParameter(ScpElementParameter& element, ScpInfoAccessor& accessor, u32 index, u32 x, u32 y)
{
    KVariant value;
    // A refused read leaves the element unset, which makeReply reports.
    (void)accessor.m_parameter.getValue(value, index, x, y);
    element.set(value);
}

} // namespace

ScpServerCommandWriteCell::ScpServerCommandWriteCell(const char* word)
    : ScpServerCommand(word), m_address("address"), m_x("x"), m_y("y"), m_text("text")
{
    // m_text is not registered here because its direction differs: sett takes it from the request,
    // while the other commands only reply it.
    addElement(m_address, kRequestReply);
    addElement(m_x, kRequestReply);
    addElement(m_y, kRequestReply);
}

s32 ScpServerCommandWriteCell::run(u8 session, ScpInfoAccessor& accessor)
{
    ScpParameter& table = accessor.m_parameter;
    u32 index = 0;
    if (klib_failed(table.getIndexFromAddress(index, m_address.get())))
        return scpStatus(ScpError::UnknownAddress);
    // Only the sign is checked here; whether the cell exists is left to the status of writeCell.
    if (m_x.get() < 0 || m_y.get() < 0)
        return scpStatus(ScpError::InvalidArgument);
    if (isReadOnly(table, index))
        return scpStatus(ScpError::ReadOnly);

    const u32 x = static_cast<u32>(m_x.get());
    const u32 y = static_cast<u32>(m_y.get());
    const u32 status = writeCell(session, accessor, index, x, y);
    // A failed write returns before any element is replaced, so they still hold the request's
    // values.
    if (klib_failed(status))
        return scpStatus(status);

    KString text = makeScpServerText();
    (void)table.getAddress(text, index); // index came from the table's own look-up
    m_address.set(text);
    // Has to come after the write, since the reply shows the stored value and not the requested
    // one.
    readBackValue(accessor, index, x, y);
    KString valueText = makeScpServerText();
    (void)table.getText(valueText, index, x, y); // a refused read replies an empty text
    // For sett this replaces the requested text, which writeCell has already used.
    m_text.set(valueText);
    return scpStatus(replyStatus(status));
}

// Shared first step of the argument forms. A coordinate above 2147483647 becomes negative in the
// cast and is refused by run.
void ScpServerCommandWriteCell::setTarget(const char* address, u32 x, u32 y)
{
    m_address.set(address);
    m_x.set(static_cast<int>(x));
    m_y.set(static_cast<int>(y));
}

const char* const ScpServerCommandSET::kWord = "set";
const char* const ScpServerCommandSET::kClassName = "ScpServerCommandSET";

ScpServerCommandSET::ScpServerCommandSET() : ScpServerCommandWriteCell(kWord), m_param("param")
{
    addElement(m_param, kRequestReply);
    addElement(m_text, kReply);
}

s32 ScpServerCommandSET::run(u8 session, ScpInfoAccessor& accessor, const char* address, u32 x, u32 y, int value)
{
    setTarget(address, x, y);
    KVariant variant;
    variant.setInt32(value);
    m_param.set(variant);
    // The elements are checked as a request before run, so a malformed call returns
    // kScpWrongFormat without reaching the table.
    return checkRequest() == 0 ? run(session, accessor) : kScpWrongFormat;
}

u32 ScpServerCommandSET::writeCell(u8 session, ScpInfoAccessor& accessor, u32 index, u32 x, u32 y)
{
    return accessor.m_parameter.setValue(session, index, x, y, m_param.get());
}

void ScpServerCommandSET::readBackValue(ScpInfoAccessor& accessor, u32 index, u32 x, u32 y)
{
    readBackParameter(m_param, accessor, index, x, y);
}

const char* const ScpServerCommandSETN::kWord = "setn";
const char* const ScpServerCommandSETN::kClassName = "ScpServerCommandSETN";

// Both saved fields are set again by each writeCell; the values given here only keep them defined
// before the first one.
ScpServerCommandSETN::ScpServerCommandSETN()
    : ScpServerCommandWriteCell(kWord), m_nparam("nparam"), m_resolution(ScpSessionData::kDefaultResolution),
      m_negativeRequest(false)
{
    addElement(m_nparam, kRequestReply);
    addElement(m_text, kReply);
}

s32 ScpServerCommandSETN::run(u8 session, ScpInfoAccessor& accessor, const char* address, u32 x, u32 y, u32 nparam)
{
    setTarget(address, x, y);
    m_nparam.set(static_cast<int>(nparam));
    return checkRequest() == 0 ? run(session, accessor) : kScpWrongFormat;
}

u32 ScpServerCommandSETN::writeCell(u8 session, ScpInfoAccessor& accessor, u32 index, u32 x, u32 y)
{
    // Kept for readBackValue, so that the ratio is written and read back on the same scale.
    m_resolution = accessor.m_session.getResolution();
    // Saved because readBackValue overwrites m_nparam before replyStatus is asked. For -5, ratio 0
    // is written, m_nparam then takes the ratio read back, and only this flag still tells that the
    // request was negative.
    m_negativeRequest = m_nparam.get() < 0;
    const u32 ratio = m_nparam.get() < 0 ? 0 : static_cast<u32>(m_nparam.get());
    return accessor.m_parameter.setRatio(session, index, x, y, ratio, m_resolution);
}

void ScpServerCommandSETN::readBackValue(ScpInfoAccessor& accessor, u32 index, u32 x, u32 y)
{
    u32 ratio = 0;
    (void)accessor.m_parameter.getRatio(ratio, m_resolution, index, x, y); // a refused read replies 0
    m_nparam.set(static_cast<int>(ratio));
}

u32 ScpServerCommandSETN::replyStatus(u32 writeStatus) const
{
    // Replaces the status of a successful write only, because run has already returned on a failed
    // one.
    return m_negativeRequest ? ADDITIONAL_MODIFIED : writeStatus;
}

const char* const ScpServerCommandSETR::kWord = "setr";
const char* const ScpServerCommandSETR::kClassName = "ScpServerCommandSETR";

ScpServerCommandSETR::ScpServerCommandSETR()
    : ScpServerCommandWriteCell(kWord), m_relative("relative"), m_param("param")
{
    // The step is request-only; the resulting value goes out in m_param.
    addElement(m_relative, kRequest);
    addElement(m_param, kReply);
    addElement(m_text, kReply);
}

s32 ScpServerCommandSETR::run(u8 session, ScpInfoAccessor& accessor, const char* address, u32 x, u32 y, int relative)
{
    setTarget(address, x, y);
    m_relative.set(relative);
    return checkRequest() == 0 ? run(session, accessor) : kScpWrongFormat;
}

u32 ScpServerCommandSETR::writeCell(u8 session, ScpInfoAccessor& accessor, u32 index, u32 x, u32 y)
{
    // The step is passed to the table as it is, negative ones included, so the new value is worked
    // out there and not from a separate read here.
    return accessor.m_parameter.incDec(session, index, x, y, m_relative.get(), 0, 0);
}

void ScpServerCommandSETR::readBackValue(ScpInfoAccessor& accessor, u32 index, u32 x, u32 y)
{
    readBackParameter(m_param, accessor, index, x, y);
}

const char* const ScpServerCommandSETT::kWord = "sett";
const char* const ScpServerCommandSETT::kClassName = "ScpServerCommandSETT";

ScpServerCommandSETT::ScpServerCommandSETT() : ScpServerCommandWriteCell(kWord), m_param("param")
{
    // The roles are the reverse of set: the text is the input, and the value it led to is
    // reply-only.
    addElement(m_text, kRequestReply);
    addElement(m_param, kReply);
}

s32 ScpServerCommandSETT::run(u8 session, ScpInfoAccessor& accessor, const char* address, u32 x, u32 y,
                              const char* text)
{
    setTarget(address, x, y);
    m_text.set(text);
    return checkRequest() == 0 ? run(session, accessor) : kScpWrongFormat;
}

u32 ScpServerCommandSETT::writeCell(u8 session, ScpInfoAccessor& accessor, u32 index, u32 x, u32 y)
{
    // The text goes to the table unparsed; turning it into a value is the table's work, and
    // readBackValue then fetches the result.
    return accessor.m_parameter.setText(session, index, x, y, m_text.get());
}

void ScpServerCommandSETT::readBackValue(ScpInfoAccessor& accessor, u32 index, u32 x, u32 y)
{
    readBackParameter(m_param, accessor, index, x, y);
}

} // namespace SCP
