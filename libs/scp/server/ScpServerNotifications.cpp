/*
 * Fills the elements of each NOTIFY kind from the parameter table, the meter table or plain
 * arguments. The constructors fix the order of the elements on the line by the order of their
 * addElement calls. The two cell kinds share fill, which calls back into the kind's readValue and
 * storeValue. An object is filled through set first and written by the base class's
 * makeNotification afterwards, and it can be filled again for the next line.
 */
#include "scp/server/ScpServerNotifications.h"

#include "scp/server/ScpServerCommand.h"

namespace SCP {

ScpServerNotificationCell::ScpServerNotificationCell(const char* word)
    : ScpServerNotification(word), m_address("address"), m_x("x"), m_y("y"), m_text("text")
{
    // m_text is not appended here: the derived constructors add their value element first and then
    // the text, which gives the order command, address, x, y, value, text.
    addElement(m_address);
    addElement(m_x);
    addElement(m_y);
}

u32 ScpServerNotificationCell::fill(ScpParameter& table, u32 index, u32 x, u32 y)
{
    // The reads go to locals and to the kind's own m_value or m_ratio. No element changes until
    // all three have succeeded, so a line cannot mix the data of two cells.
    KString address = makeScpServerText();
    KString text = makeScpServerText();
    u32 status = table.getAddress(address, index);
    if (!klib_failed(status))
        status = readValue(table, index, x, y);
    if (!klib_failed(status))
        status = table.getText(text, index, x, y);
    if (klib_failed(status))
        return status;
    m_address.set(address);
    m_x.set(static_cast<int>(x));
    m_y.set(static_cast<int>(y));
    storeValue();
    m_text.set(text);
    return 0;
}

const char* const ScpServerNotificationSET::kWord = "set";

ScpServerNotificationSET::ScpServerNotificationSET() : ScpServerNotificationCell(kWord), m_param("param")
{
    addElement(m_param);
    addElement(m_text);
}

u32 ScpServerNotificationSET::readValue(ScpParameter& table, u32 index, u32 x, u32 y)
{
    // m_value only holds the value until storeValue copies it into the m_param element.
    return table.getValue(m_value, index, x, y);
}

const char* const ScpServerNotificationSETN::kWord = "setn";

ScpServerNotificationSETN::ScpServerNotificationSETN()
    : ScpServerNotificationCell(kWord), m_nparam("nparam"), m_resolution(ScpSessionData::kDefaultResolution), m_ratio(0)
{
    addElement(m_nparam);
    addElement(m_text);
}

u32 ScpServerNotificationSETN::set(ScpParameter& table, const ScpSessionData& receiver, u32 index, u32 x, u32 y)
{
    // Must be stored before fill runs: fill calls readValue, whose parameters have no place for
    // the resolution.
    m_resolution = receiver.getResolution();
    return fill(table, index, x, y);
}

u32 ScpServerNotificationSETN::readValue(ScpParameter& table, u32 index, u32 x, u32 y)
{
    return table.getRatio(m_ratio, m_resolution, index, x, y);
}

const char* const ScpServerNotificationDEVSTATUS::kWord = "devstatus";

ScpServerNotificationDEVSTATUS::ScpServerNotificationDEVSTATUS()
    : ScpServerNotification(kWord), m_tag("tag"), m_data("data")
{
    addElement(m_tag);
    addElement(m_data);
}

u32 ScpServerNotificationDEVSTATUS::set(const wchar_t* tag, const wchar_t* data)
{
    m_tag.set(tag);
    m_data.set(data);
    return 0;
}

const char* const ScpServerNotificationSSCURRENT::kWord = "sscurrent";

ScpServerNotificationSSCURRENT::ScpServerNotificationSSCURRENT() : ScpServerNotification(kWord), m_index("index")
{
    addElement(m_index);
}

u32 ScpServerNotificationSSCURRENT::set(u32 index)
{
    m_index.set(static_cast<int>(index));
    return 0;
}

const char* const ScpServerNotificationMTR::kWord = "mtr";

ScpServerNotificationMTR::ScpServerNotificationMTR()
    : ScpServerNotification(kWord), m_address("address"), m_type("type"), m_meter("meter", kMaxMeters),
      m_addressText(makeScpServerText())
{
    addElement(m_address);
    addElement(m_type);
    addElement(m_meter);
}

u32 ScpServerNotificationMTR::set(ScpMeter& meter, u32 index)
{
    ScpMeterAttrib attrib;
    // Points at bytes owned by the meter side; they are turned into elements before this method
    // returns and the pointer is not kept.
    const u8* bytes = nullptr;
    u32 count = 0;
    u32 status = meter.getAddress(m_addressText, index);
    if (!klib_failed(status))
        status = meter.getAttrib(attrib, index);
    if (!klib_failed(status))
        status = meter.getMeters(bytes, count, index);
    if (klib_failed(status))
        return status;
    m_address.set(m_addressText);
    m_type.set(ScpMeterAttrib::typeToString(attrib.type));
    // The object is filled again for each meter address, so the values of the previous one have to
    // go before new ones are appended.
    m_meter.clear();
    // Never past the bytes the table holds, whatever the address's meter count says.
    const u32 available = bytes == nullptr ? 0 : count;
    // The smallest of three limits wins: with attrib.num 200 and count 180, values is 180 and the
    // loop stops at 150. With no bytes the array stays empty.
    const u32 values = attrib.num < available ? attrib.num : available;
    for (u32 i = 0; i < values && i < kMaxMeters; ++i)
        (void)m_meter.append(ScpElementMeter("meter", bytes[i])); // i below kMaxMeters, the capacity
    return 0;
}

} // namespace SCP
