#pragma once
// What a command object gets with a decoded line: the connection's reporters, its parameter table
// and its session data (not owned; a handler finding one missing refuses the line), for a reply
// the client's own request it answers when the client knows it, and the requests still awaited.
#include "scp/client/ScpClientRequests.h"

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
    // The request this reply answers; NULL for a notification or a reply the client cannot place.
    const ScpSentRequest* answered = nullptr;
    // The client's awaited requests, which a notification of their cell tells what the table holds.
    ScpRequestQueue* requests = nullptr;
};

} // namespace SCP
