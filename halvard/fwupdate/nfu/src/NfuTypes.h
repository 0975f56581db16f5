#pragma once
// What the module updater facade and the firmware-update dialog exchange: the dialog's callback
// interface, its callback, send and error kinds, and one reported module.
#include "KLIB/ktypes.h"
#include "fwupdate/nfu/src/nfa/nfa_api.h"

enum NFU_CALLBACK_TYPE : u32 {
    NfuCallback_DEVICE_STATUS = 1, // a device's status was stored
    NfuCallback_DEVICE_LIST = 2,   // the device list is complete
    NfuCallback_DEVICE_ADDED = 3,  // a device was added and its status requested
    NfuCallback_UPDATE_STATUS = 4, // a device's update state changed
    NfuCallback_IF_LIST = 5,       // the host interface list was stored
    NfuCallback_ORVIK_IF = 6,      // the network-audio interface is the host interface
};

// The TFTP server's parent events, passed on unchanged.
enum NFU_SEND_CALLBACK_TYPE : u32 {
    NfuSend_STARTED = 1,
    NfuSend_FINISHED = 2,
    NfuSend_RETRANSMITTED = 3,
    NfuSend_FAILED = 4,
    NfuSend_DATA_SENT = 5,
};

enum NFU_ERROR_TYPE : u32 {
    NfuError_DEVICE_STATUS_FAILED = 0,
    NfuError_INITIALIZE = 1,
    NfuError_DEVICE_LIST = 2,
    NfuError_ETHER_IF_LIST = 3,
    NfuError_ORVIK_IF = 4,
    NfuError_ETHER_IF = 5,
    NfuError_GET_DEVICE = 6,
    NfuError_DEVICE_STATUS = 7,
    NfuError_START_UPDATE = 8,
    NfuError_UPDATE_STATUS = 9,
    NfuError_TYPE_REBOOT = 10,
    NfuError_TFTP = 11,
    NfuError_SET_FILE = 12,
    NfuError_SET_ORVIK_IF = 13,
    NfuError_OVERRIDE = 14,
};

enum NFU_CONNECT_STATE : u32 {
    NfuConnect_IDLE = 0,
    NfuConnect_LIST_REQUESTED = 1,
    NfuConnect_DEVICE_REPORTED = 2,
};

// Version categories: 4 is the file's own header version (file side only).
enum VERSIONCAT : u32 {
    VERSIONCAT_ORVIK_FIRMWARE = 0,
    VERSIONCAT_ORVIK_SOFTWARE = 1,
    VERSIONCAT_MANF_FIRMWARE = 2,
    VERSIONCAT_MANF_SOFTWARE = 3,
    VERSIONCAT_FILE_HEADER = 4,
};

// A device's update state.
enum : u32 {
    NfuUpdate_NONE = 0,
    NfuUpdate_DOWNLOADING = 1,
    NfuUpdate_WRITING = 2,
    NfuUpdate_FINISHED = 3,
    NfuUpdate_REBOOTING = 4,
};

struct nfu_error_t {
    NFU_ERROR_TYPE kind;
    s16 result; // an NFA_ERR_* code
};

// Implemented by the dialog. Every call comes on the engine thread or the TFTP server's thread;
// the results are not looked at.
class INfuAppCallback {
public:
    virtual bool NfuAppCallbackFunc(NFU_CALLBACK_TYPE type) = 0;
    virtual bool NfuAppErrorCallbackFunc(nfu_error_t* error) = 0;
    virtual bool NfuAppErrorCallbackFuncWithDeviceLabel(nfu_error_t* error, const char* label) = 0;
    virtual bool NfuSendDataCallbackFunc(unsigned short child, NFU_SEND_CALLBACK_TYPE type) = 0;

protected:
    // Never deleted through the interface.
    ~INfuAppCallback() = default;
};

// One reported module.
struct NfuDevice {
    tag_nfa_param_device_info_t info;
    tag_nfa_param_device_stat_t status; // zero until the status arrives
    u32 updateState;
    u8 fileTypeIsSame; // the module's manufacturer model id is the file's
    u8 updateFlag;     // the dialog's own flag
};
