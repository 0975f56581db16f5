#pragma once
// What a command object gets with a decoded line: the connection's reporters, its parameter table
// and its session data. The pointers are not owned; a handler finding one missing refuses the line.
#include "scp/common/ScpDevice.h"
#include "scp/common/ScpMeter.h"
#include "scp/common/ScpParameter.h"
#include "scp/common/ScpSessionData.h"

namespace SCP {

class ScpInfoReporter {
public:
    ScpInfoReporter(ScpDeviceReporter* device, ScpParameter* parameter, ScpMeterReporter* meter,
                    ScpSessionData* session)
        : deviceReporter(device), parameterTable(parameter), meterReporter(meter), sessionData(session)
    {
    }
    virtual ~ScpInfoReporter() {}

    ScpDeviceReporter* deviceReporter;
    ScpParameter* parameterTable;
    ScpMeterReporter* meterReporter;
    ScpSessionData* sessionData;
};

} // namespace SCP
