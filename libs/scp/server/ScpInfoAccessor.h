#pragma once
// What a server command may reach while it runs: the device's three tables and the state of the
// session that sent the line.
#include "scp/common/ScpDevice.h"
#include "scp/common/ScpMeter.h"
#include "scp/common/ScpParameter.h"
#include "scp/common/ScpSessionData.h"

namespace SCP {

class ScpInfoAccessor {
public:
    ScpInfoAccessor(ScpDeviceController& device, ScpParameter& parameter, ScpMeter& meter, ScpSessionData& session)
        : m_device(device), m_parameter(parameter), m_meter(meter), m_session(session), m_flag(false)
    {
    }
    virtual ~ScpInfoAccessor() {}

    ScpDeviceController& m_device;
    ScpParameter& m_parameter;
    ScpMeter& m_meter;
    ScpSessionData& m_session;
    bool m_flag;
};

} // namespace SCP
