#pragma once
// Values and interfaces shared by the module-firmware TFTP server, its senders, its task and its
// owner.
#include "KLIB/ktypes.h"

namespace TFTP {
// Request kind (the opcode of a request).
enum OPE {
    OPE_OTHER = 0,
    OPE_READ = 1,
    OPE_WRITE = 2,
};

// Transfer mode named by a request. Stored only: files always go out byte for byte.
enum FILEMODE {
    FILEMODE_OTHER = 0,
    FILEMODE_NETASCII = 1,
    FILEMODE_OCTET = 2,
};

// Transfer type kept by a sender; the server only ever starts read transfers.
enum TYPE {
    TYPE_NONE = 0,
    TYPE_READ = 1,
};

// A transfer's error. The ones with a name below send an ERROR packet for it.
enum ERR {
    ERR_NONE = 0,
    ERR_BAD_ARGUMENT = 1,       // bad argument to TFTPSender::Configure; no ERROR packet
    ERR_FILE_NOT_FOUND = 2,     // code 1
    ERR_FILE_ALREADY_EXIST = 3, // code 6
    ERR_FILE_ACCESS = 4,        // code 2: read failure, or a name outside the served folder
    ERR_DISK_FULL = 5,          // code 3
    ERR_UNKNOWN_COMMAND = 6,    // code 4: something other than the expected ACK
    ERR_SOCKET = 7,             // a socket operation failed; no ERROR packet
    ERR_WRONG_STATE = 8,        // operation in the wrong state; no ERROR packet
    ERR_CLIENT_ERROR = 9,       // the client ended the transfer with an ERROR; none is sent back
    ERR_TIMEOUT = 11,           // code 0 with the message "timeout!"
};

// Sender to server.
enum CHILD_CALLBACK_TYPE {
    CHILD_CALLBACK_NONE = 0,
    CHILD_CALLBACK_FINISHED = 1,
    CHILD_CALLBACK_RETRANSMITTED = 2,
    CHILD_CALLBACK_FAILED = 3,
    CHILD_CALLBACK_DATA_SENT = 4,
};

// Server to owner.
enum PARENT_CALLBACK_TYPE {
    PARENT_CALLBACK_STARTED = 1,
    PARENT_CALLBACK_FINISHED = 2,
    PARENT_CALLBACK_RETRANSMITTED = 3,
    PARENT_CALLBACK_FAILED = 4,
    PARENT_CALLBACK_DATA_SENT = 5,
};
} // namespace TFTP

// Implemented by the server's owner; called on the TFTP task. Its result becomes the result of
// the server operation that called it.
class TFTPParentCallbackIF {
public:
    virtual ~TFTPParentCallbackIF() {}
    virtual s32 parentCallback(unsigned short childIndex, TFTP::PARENT_CALLBACK_TYPE type) = 0;
};

// Which requests a server takes up at all: implemented by its owner, asked on the TFTP task for
// every read and write request before anything is opened.
class TFTPAdmissionIF {
public:
    virtual ~TFTPAdmissionIF() {}
    // Whether the file requested as name may go to the host at address (IPv4, network order).
    virtual bool admits(const char* name, u32 address) const = 0;
};

// What the TFTP task calls on each pass.
class TFTPTaskIF {
public:
    virtual ~TFTPTaskIF() {}
    [[nodiscard]] virtual s32 runRegularCallback(unsigned int elapsedMs) = 0;
    [[nodiscard]] virtual s32 runParentCallback() = 0;
    [[nodiscard]] virtual s32 runChildCallback() = 0;
    // The descriptors the task waits on besides its event bits (sockets read on the task
    // itself); a readable one makes the pass run runChildCallback. Called under the semaphore at
    // the end of each pass; the descriptors stay open until the next pass. Their number.
    virtual u32 receiveDescriptors(int* descriptors, u32 capacity)
    {
        (void)descriptors;
        (void)capacity;
        return 0;
    }
};

// What a sender calls on its server: notifications, whose results only pass the owner's answer on.
class TFTPChildCallbackIF {
public:
    virtual ~TFTPChildCallbackIF() {}
    virtual s32 tskWakeup() = 0;
    virtual s32 childCallback(unsigned short index, TFTP::CHILD_CALLBACK_TYPE type) = 0;
};

// Stands in for the task's interface while no server is attached.
class DummyTFTPTask : public TFTPTaskIF {
public:
    [[nodiscard]] s32 runRegularCallback(unsigned int elapsedMs) override;
    [[nodiscard]] s32 runParentCallback() override;
    [[nodiscard]] s32 runChildCallback() override;
};

extern DummyTFTPTask dummyIf;
