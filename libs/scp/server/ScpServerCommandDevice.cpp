/*
 * Runs the device commands by lowering the request texts in place and handing them to the device
 * controller, so a reply shows the lowered text and not the client's spelling. The two commands
 * that read a text share one run, which leaves the choice of controller call to readItem. A
 * controller failure becomes InvalidArgument everywhere except in "event", which passes the status
 * on.
 */
#include "scp/server/ScpServerCommandDevice.h"

namespace SCP {

const char* const ScpServerCommandEVENT::kWord = "event";
const char* const ScpServerCommandEVENT::kClassName = "ScpServerCommandEVENT";

ScpServerCommandEVENT::ScpServerCommandEVENT() : ScpServerCommand(kWord), m_eventId("eventid"), m_data("data")
{
    // The order fixes the raw form: token 1 is the event id and token 2 the data.
    addElement(m_eventId, kRequestReply);
    addElement(m_data, kRequestReply);
}

s32 ScpServerCommandEVENT::run(u8, ScpInfoAccessor& accessor)
{
    m_eventId.toLower();
    m_data.toLower();
    // As the status is not mapped, a controller result of 1 or 2 counts as a modified success.
    return scpStatus(accessor.m_device.runEvent(m_eventId.get(), m_data.get()));
}

ScpServerCommandDeviceItem::ScpServerCommandDeviceItem(const char* word, u32 textCapacity)
    : ScpServerCommand(word), m_tag("tag"), m_data("data"), m_textCapacity(textCapacity)
{
    addElement(m_tag, kRequestReply);
    // With the reply role only, a request without data still decodes, and the element stays unset
    // until run fills it.
    addElement(m_data, kReply);
}

s32 ScpServerCommandDeviceItem::run(u8, ScpInfoAccessor& accessor)
{
    m_tag.toLower();
    KString text = makeScpServerText(m_textCapacity);
    const u32 status = readItem(accessor.m_device, text, m_tag.get());
    m_data.set(text);
    return klib_failed(status) ? scpStatus(ScpError::InvalidArgument) : 0;
}

s32 ScpServerCommandDeviceItem::run(u8 session, ScpInfoAccessor& accessor, const char* tag, const char* data)
{
    m_tag.set(tag);
    m_data.set(data);
    // checkRequest looks at the tag alone here, because m_data has no request role.
    return checkRequest() == 0 ? run(session, accessor) : kScpWrongFormat;
}

const char* const ScpServerCommandDEVSTATUS::kWord = "devstatus";
const char* const ScpServerCommandDEVSTATUS::kClassName = "ScpServerCommandDEVSTATUS";

// The working text gets a capacity of 201 here, against 65 for "devinfo".
ScpServerCommandDEVSTATUS::ScpServerCommandDEVSTATUS() : ScpServerCommandDeviceItem(kWord, 201) {}

u32 ScpServerCommandDEVSTATUS::readItem(ScpDeviceController& device, KString& out, const KString& tag)
{
    return device.getDeviceStatus(out, tag);
}

const char* const ScpServerCommandDEVINFO::kWord = "devinfo";
const char* const ScpServerCommandDEVINFO::kClassName = "ScpServerCommandDEVINFO";

ScpServerCommandDEVINFO::ScpServerCommandDEVINFO() : ScpServerCommandDeviceItem(kWord, kScpServerTextCapacity) {}

u32 ScpServerCommandDEVINFO::readItem(ScpDeviceController& device, KString& out, const KString& tag)
{
    return device.getDeviceInfo(out, tag);
}

const char* const ScpServerCommandDEVMODE::kWord = "devmode";
const char* const ScpServerCommandDEVMODE::kClassName = "ScpServerCommandDEVMODE";

ScpServerCommandDEVMODE::ScpServerCommandDEVMODE() : ScpServerCommand(kWord), m_mode("mode")
{
    addElement(m_mode, kRequestReply);
}

s32 ScpServerCommandDEVMODE::run(u8, ScpInfoAccessor& accessor)
{
    m_mode.toLower();
    // Every success is reduced to 0, so a positive controller status never turns into a modified
    // reply.
    return klib_failed(accessor.m_device.changeDeviceMode(m_mode.get())) ? scpStatus(ScpError::InvalidArgument) : 0;
}

} // namespace SCP
