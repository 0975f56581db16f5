/*
 * Fills the notification lines from the client's own tables or from given values. A concrete class
 * sets its command word and adds its elements in line order, then its set reads the data and
 * stores it in them; the finished line is written by the base class. Position and meter
 * notifications share a fill routine that makes its table reads before it touches an element, so a
 * failed read does not leave a line mixing old and new data. The caller must check the status of
 * set before sending, as elements filled earlier still count as set.
 */
#include "scp/client/ScpClientNotifications.h"

#include "scp/client/ScpClientText.h"

namespace SCP {
namespace {

const u32 kAddressCapacity = 65;

} // namespace

ScpClientPositionNotification::ScpClientPositionNotification(const char* word)
    : m_address("address"), m_x("x"), m_y("y")
{
    setCommandWord(word);
    // Address, x and y follow the command word; the derived class appends its value after them.
    addElement(m_address);
    addElement(m_x);
    addElement(m_y);
}

// readValue fetches the value into a variable of the caller, and storeValue moves it from there
// into the element once the other reads have succeeded. This split lets values and ratios share
// the same order of steps.
template <class ReadValue, class StoreValue>
u32 ScpClientPositionNotification::fill(ScpParameter& parameter, u32 index, u32 x, u32 y, ReadValue readValue,
                                        StoreValue storeValue)
{
    KString address = scpMakeText(kAddressCapacity);
    u32 result = parameter.getAddress(address, index);
    if (klib_failed(result))
        return result;
    result = readValue();
    if (klib_failed(result))
        return result;
    // A position the table cannot show is not announced.
    KString text = scpMakeText(kAddressCapacity);
    result = parameter.getText(text, index, x, y);
    if (klib_failed(result))
        return result;
    // From here on nothing returns early, so position and value change together.
    m_address.set(address);
    m_x.set(static_cast<int>(x));
    m_y.set(static_cast<int>(y));
    storeValue();
    return 0;
}

ScpClientNotificationSET::ScpClientNotificationSET() : ScpClientPositionNotification(commandWord()), m_param("param")
{
    addElement(m_param);
}

u32 ScpClientNotificationSET::set(ScpParameter& parameter, u32 index, u32 x, u32 y)
{
    // Both lambdas refer to this local; that holds because fill calls them before it returns.
    KVariant value;
    return fill(
        parameter, index, x, y, [&] { return parameter.getValue(value, index, x, y); }, [&] { m_param.set(value); });
}

ScpClientNotificationSETN::ScpClientNotificationSETN() : ScpClientPositionNotification(commandWord()), m_ratio("nparam")
{
    addElement(m_ratio);
}

u32 ScpClientNotificationSETN::set(ScpParameter& parameter, const ScpSessionData& session, u32 index, u32 x, u32 y)
{
    u32 ratio = 0;
    // The session's resolution fixes the scale of the ratio, so the same cell can give another
    // number in a session with a different resolution.
    return fill(
        parameter, index, x, y, [&] { return parameter.getRatio(ratio, session.getResolution(), index, x, y); },
        [&] { m_ratio.set(static_cast<int>(ratio)); });
}

ScpClientNotificationSSRECALL::ScpClientNotificationSSRECALL() : m_index("index")
{
    setCommandWord(commandWord());
    addElement(m_index);
}

u32 ScpClientNotificationSSRECALL::set(u32 index)
{
    return m_index.set(static_cast<int>(index));
}

ScpClientNotificationDEVSTATUS::ScpClientNotificationDEVSTATUS() : m_tag("tag"), m_data("data")
{
    setCommandWord(commandWord());
    addElement(m_tag);
    addElement(m_data);
}

u32 ScpClientNotificationDEVSTATUS::set(const wchar_t* tag, const wchar_t* data)
{
    // Both elements are set before either status is looked at; if both fail, the tag's status is
    // returned.
    const u32 tagResult = m_tag.set(tag);
    const u32 dataResult = m_data.set(data);
    return klib_failed(tagResult) ? tagResult : dataResult;
}

ScpClientMeterNotification::ScpClientMeterNotification()
    : m_addressText(scpMakeText(kAddressCapacity)), m_address("address")
{
    addElement(m_address);
}

// Reads the meter's address, attributes and bytes and stops at the first failure. The address
// element is set last, so it keeps its old content if a read fails, although m_addressText may
// already have changed.
u32 ScpClientMeterNotification::fillFrom(ScpMeter& meter, u32 index, ScpMeterAttrib& attributes)
{
    u32 result = meter.getAddress(m_addressText, index);
    if (klib_failed(result))
        return result;
    result = meter.getAttrib(attributes, index);
    if (klib_failed(result))
        return result;
    // The bytes are fetched to see that the meter can be read; neither they nor their count go
    // into the line.
    const u8* bytes = nullptr;
    u32 count = 0;
    result = meter.getMeters(bytes, count, index);
    if (klib_failed(result))
        return result;
    m_address.set(m_addressText);
    return 0;
}

ScpClientNotificationMTRSTART::ScpClientNotificationMTRSTART() : m_interval("interval")
{
    setCommandWord(commandWord());
    addElement(m_interval);
}

u32 ScpClientNotificationMTRSTART::set(ScpMeter& meter, u32 index)
{
    ScpMeterAttrib attributes;
    const u32 result = fillFrom(meter, index, attributes);
    if (klib_failed(result))
        return result;
    // Set only after fillFrom has succeeded, so address and interval belong to the same meter. A
    // meter with 8 values sends 8.
    m_interval.set(static_cast<int>(attributes.num));
    return 0;
}

ScpClientNotificationMTRSTOP::ScpClientNotificationMTRSTOP()
{
    setCommandWord(commandWord());
}

u32 ScpClientNotificationMTRSTOP::set(ScpMeter& meter, u32 index)
{
    // fillFrom needs somewhere to put the attributes; a stop line carries nothing of them.
    ScpMeterAttrib attributes;
    return fillFrom(meter, index, attributes);
}

} // namespace SCP
