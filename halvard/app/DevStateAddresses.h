#pragma once
// The values the document keeps in, and the requests it writes into, each mounted rack's memory.
#include "KLIB/ktypes.h"

#include <QString>

namespace Hlvd {

// Writers of rack memory: the user side and the rack's connection.
constexpr u32 kUserContext = 1;
constexpr u32 kDeviceContext = 2;

const QString kSlotStateAddress = QStringLiteral("/DevState/devstate:0/SlotState:0");
const QString kDeviceNumAddress = QStringLiteral("/DevState/devstate:0/DeviceNum:0");
const QString kConnectReqAddress = QStringLiteral("/DevState/devstate:0/ConnectReq:0");
const QString kDisconnectReqAddress = QStringLiteral("/DevState/devstate:0/DisconnectReq:0");

} // namespace Hlvd
