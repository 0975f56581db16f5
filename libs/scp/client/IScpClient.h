#pragma once
// The interfaces through which the control-protocol client is used: the client itself, the
// sequences it walks after connecting, the observer told when a sequence ends, and the filter
// asked before a received line is handled.
#include "scp/client/ScpSequenceItem.h"

#include "scp/common/IScpParameterCallback.h"
#include "scp/common/ScpDevice.h"
#include "scp/common/ScpMeter.h"
#include "scp/common/ScpParameter.h"
#include "scp/common/ScpUnicodeStringTable.h"

#include "vcom/IVCom.h"

namespace SCP {

class IScpClient;

// The lines a client sends one at a time after connecting (negotiation) or when asked to
// associate, each waiting for its reply.
class IScpConnectSequence {
public:
    virtual u32 getCommandNum() const = 0;
    // Fills item n; a negative result means there is no such item.
    [[nodiscard]] virtual u32 getCommand(ScpSequenceItem& item, u32 n) const = 0;
    virtual ~IScpConnectSequence() {}
};

// Told, on the client's thread and from inside the client's own call, when a sequence has ended.
class IScpSynchronizeObserver {
public:
    virtual ~IScpSynchronizeObserver() {}
    virtual u32 onNegotiated(IScpClient& client) = 0;
    virtual u32 onAssociated(IScpClient& client) = 0;
};

// Asked for every decoded line before it is handled; true drops the line.
class ScpReceiveFilter {
public:
    virtual ~ScpReceiveFilter() {}
    virtual bool isFiltered(u8 session, const ScpUnicodeStringTable& keys, const ScpUnicodeStringTable& data) = 0;
};

// Called with (owner task id, session, index, x, y) when the parameter table accepted a write.
typedef unsigned (*ScpParameterChangeCallback)(unsigned short taskId, unsigned char session, unsigned index, unsigned x,
                                               unsigned y);

class IScpClient : public VCOM::IVComCallback, public IScpParameterCallback {
public:
    // The answer to a call the client's state does not allow (not started, or a sequence not in
    // the state the call needs). Not a failure: the top bit is clear.
    static const u32 kWrongState = 13;

    ~IScpClient() override {}

    [[nodiscard]] virtual u32 initialize(ScpParameterChangeCallback callback, VCOM::IVCom& socket,
                                         IScpSynchronizeObserver* observer, ScpDeviceReporter& deviceReporter,
                                         ScpParameter& parameterTable, ScpMeterReporter& meterReporter) = 0;
    [[nodiscard]] virtual u32 start(const IScpConnectSequence* negotiation) = 0;
    [[nodiscard]] virtual u32 stop() = 0;
    [[nodiscard]] virtual u32 associate(bool reads, const IScpConnectSequence* association) = 0;
    virtual bool isNegotiated() const = 0;
    virtual bool isAssociated() const = 0;
    // Polled by the owner: sends the keep-alive when it is due.
    [[nodiscard]] virtual u32 onTimer() = 0;

    // The requests: 0 when the line went out, a failure when it cannot now (the socket has no
    // room, or 512 requests await their answers); the caller sends again later.
    [[nodiscard]] virtual u32 sendDEVSTATUS(const char* tag) = 0;
    [[nodiscard]] virtual u32 sendDEVMODE(const char* mode) = 0;
    [[nodiscard]] virtual u32 sendSCPMODE(const char* key, const char* value) = 0;
    [[nodiscard]] virtual u32 sendGET(u32 index, u32 x, u32 y) = 0;
    [[nodiscard]] virtual u32 sendGETN(u32 index, u32 x, u32 y) = 0;
    [[nodiscard]] virtual u32 sendGETT(u32 index, u32 x, u32 y) = 0;
    [[nodiscard]] virtual u32 sendSET(u32 index, u32 x, u32 y, int value) = 0;
    [[nodiscard]] virtual u32 sendSETN(u32 index, u32 x, u32 y, u32 ratio) = 0;
    [[nodiscard]] virtual u32 sendSETT(u32 index, u32 x, u32 y, const KString& text) = 0;
    [[nodiscard]] virtual u32 sendSETR(u32 index, u32 x, u32 y, int value) = 0;
    [[nodiscard]] virtual u32 sendMTRSTART(u32 meter, u32 interval) = 0;
    [[nodiscard]] virtual u32 sendMTRSTOP(u32 meter) = 0;
    [[nodiscard]] virtual u32 sendSSCURRENT() = 0;
    [[nodiscard]] virtual u32 sendSSRECALL(u32 number) = 0;
    [[nodiscard]] virtual u32 sendDEVINFO(const char* tag) = 0;
    [[nodiscard]] virtual u32 sendPRMNUM() = 0;
    [[nodiscard]] virtual u32 sendPRMINFO(u32 index) = 0;
    [[nodiscard]] virtual u32 sendMTRNUM() = 0;
    [[nodiscard]] virtual u32 sendMTRINFO(u32 index) = 0;
    [[nodiscard]] virtual u32 sendSSNUM() = 0;
    [[nodiscard]] virtual u32 sendSSINFO(u32 index) = 0;
    [[nodiscard]] virtual u32 sendSSUPDATE() = 0;
    [[nodiscard]] virtual u32 sendEVENT(const KString& id, const KString& text) = 0;
    [[nodiscard]] virtual u32 sendCurrentSET(u32 index, u32 x, u32 y) = 0;
    [[nodiscard]] virtual u32 sendCurrentSETN(u32 index, u32 x, u32 y) = 0;
    [[nodiscard]] virtual u32 sendCurrentSETT(u32 index, u32 x, u32 y) = 0;
    [[nodiscard]] virtual u32 sendCurrentSSRECALL() = 0;
};

} // namespace SCP
