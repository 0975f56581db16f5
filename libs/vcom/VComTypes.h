#pragma once
// Status values, the event latch and the kinds of failed operations of the socket objects.
#include "KLIB/klib_status.h"
#include "KLIB/ktypes.h"
#include "vsock/vsock_types.h"

namespace VCOM {

enum : u32 {
    VCOM_OK = 0,
    VCOM_PENDING = 1,          // handed to the socket layer; the completion follows as an event
    VCOM_RECEIVED_MORE = 2,    // TCP receive took bytes; one more onReceived follows
    VCOM_E_FAIL = KLIB_E_FAIL, // address text not parsed; mapper full or socket not in it
    VCOM_E_SENDFULL = 0x80000003,
    VCOM_E_OVERRUN = 0x80000004,
    VCOM_E_TIMEOUT = 0x80000005,
    VCOM_E_PARAM = 0x80000080,
    VCOM_E_STATE = 0x80000081,
    VCOM_E_OBJ = 0x80000082,
    VCOM_E_NORES = 0x80000083,
    VCOM_E_SOCKET = 0x80000084,
    VCOM_E_UNSUPPORTED = 0x80000085,
};

// Kind of operation whose socket-layer code errorOccurred maps.
enum SockErrType {
    SOCK_ERR_CREATE = 0,
    SOCK_ERR_ACCEPT = 2,
    SOCK_ERR_CONNECT = 3,
    SOCK_ERR_RECEIVE_TCP = 4,
    SOCK_ERR_SEND = 5,
    SOCK_ERR_RECEIVE_UDP = 6,
};

// Event bits of the latch.
enum : u8 {
    VCOM_EVENT_CONNECTED = 0x01,
    VCOM_EVENT_CONNECTION_FAILED = 0x02,
    VCOM_EVENT_DISCONNECTED = 0x04,
    VCOM_EVENT_ACCEPTED = 0x08,
    VCOM_EVENT_RECEIVED = 0x10,
    VCOM_EVENT_SENT = 0x20,
    VCOM_EVENT_RING_READ = 0x40,     // the owner took bytes from the receive ring
    VCOM_EVENT_ACCEPT_FAILED = 0x80, // a server's posted accept failed; it posts again
};

// The latch: bits accumulate until runCallback takes the record; a later result of the same
// kind replaces the earlier one.
struct VComSocketCallbackParam {
    u8 events;
    s32 connectionFailure; // ConnectionError
    VSOCK_ENDPOINT acceptedPeer;
    s32 acceptedSocketId;
    s32 receiveResult;
    s32 sendResult;
};

} // namespace VCOM
