#pragma once
// One rack's update connection: a TCP client from the host address to the rack on port 49552,
// the update protocol on it, and what the checks need to know of the update file. The socket
// task only calls wakeup (which sets the row's bit of the update task); every other call, the
// socket callbacks included, runs on the update task's thread.
#include "fwupdate/mfu/FirmwareUpdateProtocol.h"
#include "fwupdate/mfu/MfuInterfaces.h"
#include "vcom/VComSocketAddress.h"

namespace VCOM {
class VComTcpClientSocket;
}

enum CONNECTION_STATE : u32 {
    CONNECTION_STATE_NONE = 0,
    CONNECTION_STATE_INITIALIZED = 1,
    CONNECTION_STATE_CONNECTING = 2,
    CONNECTION_STATE_CONNECTED = 3,
    CONNECTION_STATE_DISCONNECTING = 4,
};

// Stored update errors (getMfuError).
enum : u32 {
    MFU_UPDATE_ERROR_NONE = 0,
    MFU_UPDATE_ERROR_CONNECTION = 1,
    MFU_UPDATE_ERROR_UNEXPECTED = 7, // an event in the wrong state, or a communication failure
};

class ModelFirmwareUpdate : public VCOM::IVComWakeupFunction, public VCOM::IVComCallback {
public:
    static const u16 kRackPort = 49552;
    static const u32 kPathMax = 260;
    static const u32 kVersionMax = 16;
    static const u32 kLogMax = 128;

    ModelFirmwareUpdate() = default;
    ~ModelFirmwareUpdate() override;
    ModelFirmwareUpdate(const ModelFirmwareUpdate&) = delete;
    ModelFirmwareUpdate& operator=(const ModelFirmwareUpdate&) = delete;

    // Set-up; Build needs all four.
    [[nodiscard]] s32 setMyIPAddress(const char* address);
    [[nodiscard]] s32 setTargetIPAddress(const char* address);
    [[nodiscard]] s32 setFirmware(const char* path, MFU_DEVICE_TYPE type, const char* version);
    [[nodiscard]] s32 setWakeupInterface(MFUTaskWakeupIF* wakeup, u8 row);
    // Always 0.
    s32 Build();

    // Step actions.
    [[nodiscard]] s32 Connect();
    [[nodiscard]] s32 Disconnect();
    [[nodiscard]] s32 askAvailableTransferProtocol() { return m_protocol.sendCommand(CMD_TYPE_GET_PROTOCOL); }
    [[nodiscard]] s32 askDeviceType() { return m_protocol.sendCommand(CMD_TYPE_GET_PRODUCTNAME); }
    [[nodiscard]] s32 askDeviceVersion() { return m_protocol.sendCommand(CMD_TYPE_GET_VERSION); }
    [[nodiscard]] s32 askUpdateState() { return m_protocol.sendCommand(CMD_TYPE_GET_UPDATESTATE); }
    [[nodiscard]] s32 eraseFirmware() { return m_protocol.sendCommand(CMD_TYPE_ERASE); }
    [[nodiscard]] s32 startTransfer();
    [[nodiscard]] s32 startWriting();
    [[nodiscard]] s32 checkWriteProgress();
    [[nodiscard]] s32 driveTransferring() { return m_protocol.analyzeAnswer(); }
    [[nodiscard]] s32 setTransferProtocol() { return m_protocol.setTransferProtocol(); }

    // Checks: 0 the file fits, 1 it does not, 4 undecided. `supported` ends with 0 (may be null).
    u32 cmpDeviceType(const MFU_DEVICE_TYPE* supported);
    MFU_DEVICE_TYPE findTargetDeviceType() const;
    // 0 same, 1 another version family, 2 the file is newer, 3 older, 4 undecided.
    u32 cmpVersion() const;
    static MFU_DEVICE_TYPE deviceTypeOfProductName(const char* name);
    static u32 compareVersions(const char* fileVersion, const char* rackVersion);
    static u32 compareDeviceTypes(MFU_DEVICE_TYPE fileType, MFU_DEVICE_TYPE rackType, const MFU_DEVICE_TYPE* supported);

    [[nodiscard]] s32 getVersion(char* out, u32 len) const { return m_protocol.getTargetVersion(out, len); }
    CONNECTION_STATE getConnectionState() const { return m_state; }
    // The rack closed or lost the connection after it was made: nothing more can come on it.
    bool isLinkLost() const { return m_linkLost; }
    // Closes the socket whatever the protocol's state (a refused disconnect leaves it open).
    void closeLink();
    u32 getMfuError() const { return m_updateError; }
    [[nodiscard]] s32 copyConnectionLog(char* out, u32 len) const;
    [[nodiscard]] s32 copyUpdateProtocolLog(char* out, u32 len) const
    {
        return m_protocol.copyUpdateProtocolLog(out, len);
    }
    [[nodiscard]] s32 copyTransferLog(char* out, u32 len) const { return m_protocol.copyTransferLog(out, len); }
    [[nodiscard]] s32 execStateTransition(CONNECTION_STATE state);
    void setConnectionLog(const char* text);

    // Runs the socket's pending events here, on the caller's thread.
    [[nodiscard]] s32 runCallback();

    // The protocol's answers, for the sequence's judgements.
    FirmwareUpdateProtocol& protocol() { return m_protocol; }
    const FirmwareUpdateProtocol& protocol() const { return m_protocol; }

    // VCOM::IVComWakeupFunction (socket task).
    u32 wakeup(u16 taskId, VCOM::IVCom& socket) override;

    // VCOM::IVComCallback (inside runCallback).
    u32 onConnected(u32 userId, s8 session) override;
    u32 onConnectionFailed(u32 userId, s8 session, VCOM::ConnectionError reason) override;
    u32 onDisconnected(u32 userId, s8 session) override;
    u32 onAccepted(u32, s8, s8) override { return 0; }
    u32 onReceived(u32 userId, s8 session) override;
    u32 onSent(u32, s8) override { return 0; }
    u32 onCommunicationFailed(u32 userId, s8 session, VCOM::CommError reason) override;

private:
    enum : u32 {
        SETUP_OWN_ADDRESS = 1,
        SETUP_RACK_ADDRESS = 2,
        SETUP_FIRMWARE = 4,
        SETUP_WAKEUP = 8,
        SETUP_ALL = 15,
    };
    void deleteClient();

    u32 m_updateError = MFU_UPDATE_ERROR_NONE;
    CONNECTION_STATE m_state = CONNECTION_STATE_NONE;
    u32 m_setup = 0;
    VCOM::VComSocketAddress m_rackAddress;
    VCOM::VComSocketAddress m_ownAddress;
    char m_filePath[kPathMax + 1] = {};
    MFU_DEVICE_TYPE m_fileType = MFU_DEVICE_TYPE_NONE;
    char m_fileVersion[kVersionMax + 1] = {};
    VCOM::VComTcpClientSocket* m_client = nullptr;
    MFUTaskWakeupIF* m_wakeup = nullptr;
    u8 m_row = 0;
    bool m_linkLost = false;
    FirmwareUpdateProtocol m_protocol;
    char m_connectionLog[kLogMax + 1] = {};
};
