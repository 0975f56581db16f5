#pragma once
// The device side of the control protocol: a server on a listening TCP socket that answers
// several client sessions, tells the others of every change and drops silent sessions (a
// session that set "scpmode keepalive N" and sent nothing for 2N ms).
//
// Everything runs on the owner's thread: the socket's runCallback (which delivers the socket
// callbacks below), onTimer, and the tables' callbacks.
#include "scp/common/ScpDevice.h"
#include "scp/common/ScpMeter.h"
#include "scp/common/ScpParameter.h"
#include "scp/server/ScpServerStatus.h"
#include "vcom/IVCom.h"

#include "KLIB/kheapmanager.h"

namespace SCP {

// Told of every write a table accepted: (owner task id, session, index, x, y).
typedef u32 (*ScpServerOwnerFunction)(u16 taskId, u8 session, u32 index, u32 x, u32 y);

class IScpServer : public VCOM::IVComCallback {
public:
    ~IScpServer() override {}
    // Once: stores the socket (not owned) and the tables (not owned, must outlive the server),
    // registers the server with the tables and makes one session per connection the socket can
    // hold. 0, or ScpServerStatus::NoSessions when the sessions cannot be allocated.
    [[nodiscard]] virtual u32 initialize(ScpServerOwnerFunction owner, VCOM::IVCom& socket, ScpDeviceController& device,
                                         ScpParameter& parameter, ScpMeter& meter) = 0;
    // Keep-alive supervision and due meter lines; the owner calls it at its own rate. 0.
    [[nodiscard]] virtual u32 onTimer() = 0;
};

// Makes the protocol heap heap (every later protocol allocation comes from it) and a server on
// it. NULL when the heap is unknown or full.
IScpServer* createScpServer(KLIB::HeapId heap);
// KDelete's status.
[[nodiscard]] u32 destroyScpServer(IScpServer* server);

} // namespace SCP
