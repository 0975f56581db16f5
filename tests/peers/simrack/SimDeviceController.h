#pragma once
// The rack's device information, status items (run mode, error), mode and events.
#include "SimRackRows.h"

#include "scp/common/ScpDevice.h"

#include <map>
#include <string>
#include <vector>

namespace simrack {

class SimDeviceController : public SCP::ScpDeviceController {
public:
    SimDeviceController(const Model& model, u32 unitId);

    u32 getDeviceInfo(SCP::KString& out, const SCP::KString& key) override;
    u32 getDeviceStatus(SCP::KString& out, const SCP::KString& key) override;
    // Any mode word is taken and kept.
    u32 changeDeviceMode(const SCP::KString& mode) override;
    // "identify" is the one event a rack knows.
    u32 runEvent(const SCP::KString& id, const SCP::KString& data) override;

    // Changes a status item and, unless told not to, every session ("NOTIFY devstatus").
    void setStatus(const std::string& tag, const std::string& value, bool notify = true);
    void setInfo(const std::string& tag, const std::string& value) { m_info[tag] = value; }
    const std::string& mode() const { return m_mode; }
    const std::vector<std::string>& events() const { return m_events; }

private:
    std::map<std::string, std::string> m_info;
    std::map<std::string, std::string> m_status;
    std::string m_mode;
    std::vector<std::string> m_events;
};

} // namespace simrack
