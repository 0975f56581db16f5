/*
 * Answers device queries from two text maps, one for information and one for status, filled from
 * the model's items at construction and changeable later. Both queries share one lookup. Mode
 * words and events are only recorded, to be read back, while a status change can also be passed on
 * to the registered callback.
 */
#include "SimDeviceController.h"

#include "SimRackText.h"

#include "scp/common/ScpUtf8.h"

namespace simrack {
namespace {

// Keys match in their exact letter case. An unknown key leaves out as it was.
u32 lookUp(const std::map<std::string, std::string>& items, SCP::KString& out, const SCP::KString& key)
{
    const auto found = items.find(asciiText(key));
    if (found == items.end())
        return 0x80000005;
    // Texts are UTF-8, so that a test can give the rack a name outside Latin-1.
    out.clear();
    SCP::appendScpUtf8(out, reinterpret_cast<const u8*>(found->second.data()), static_cast<u32>(found->second.size()),
                       out.capacityLimit());
    return 0;
}

std::wstring wide(const std::string& text)
{
    return std::wstring(text.begin(), text.end());
}

} // namespace

SimDeviceController::SimDeviceController(const Model& model, u32 unitId) : m_mode("normal")
{
    for (const DeviceItem& item : deviceInfo(model, unitId))
        m_info[item.tag] = item.value;
    for (const DeviceItem& item : deviceStatus(model))
        m_status[item.tag] = item.value;
}

u32 SimDeviceController::getDeviceInfo(SCP::KString& out, const SCP::KString& key)
{
    return lookUp(m_info, out, key);
}

u32 SimDeviceController::getDeviceStatus(SCP::KString& out, const SCP::KString& key)
{
    return lookUp(m_status, out, key);
}

u32 SimDeviceController::changeDeviceMode(const SCP::KString& mode)
{
    if (mode.empty())
        return 0x80000004;
    m_mode = asciiText(mode);
    return 0;
}

u32 SimDeviceController::runEvent(const SCP::KString& id, const SCP::KString& data)
{
    // Recorded before it is judged, so refused events can be read back too.
    m_events.push_back(asciiText(id) + " " + asciiText(data));
    return id.compare("identify", KLIB::kCompareExact) ? 0 : 0x80000006;
}

void SimDeviceController::setStatus(const std::string& tag, const std::string& value, bool notify)
{
    m_status[tag] = value;
    // The wide strings are temporaries: the callback may use the pointers only during the call.
    if (notify && m_callback != nullptr)
        m_callback->onDeviceStatusChanged(wide(tag).c_str(), wide(value).c_str());
}

} // namespace simrack
