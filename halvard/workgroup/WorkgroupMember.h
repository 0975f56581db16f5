#pragma once
// One workgroup member: a device or application heard by heartbeat or managed over a session.
// Its deviceId is its key in every list. Copied by value into snapshots.
#include "KLIB/ktypes.h"

#include <QString>

class WMSession;

// Values of WorkgroupMember::state, tested as a bit mask.
enum WorkgroupMemberState : u32 {
    kMemberFree = 1,
    kMemberRegistered = 2,
    kMemberInOtherWorkgroup = 4,
};

class WorkgroupMember {
public:
    WorkgroupMember() = default;
    WorkgroupMember(const WorkgroupMember&) = default;
    WorkgroupMember& operator=(const WorkgroupMember&) = default;
    virtual ~WorkgroupMember();

    // Every field, the session pointer included.
    void copyMember(const WorkgroupMember& other);
    // False (nothing changes) when nickname is the stored one; else stores it, derives the
    // display name and returns true.
    bool setNickname(const QString& nickname);
    // Asks the member to end its management session (with the member's workgroup id), forgets
    // the session and hands it to the document's deferred deletion (never to the session's own
    // thread, which cannot wait for itself).
    void deleteWorkgroupManagementSession(bool resetReconnect);
    // The short display name of a default nickname, else the nickname itself.
    static QString displayNameOf(const QString& nickname);

    u16 modelCode = 0;
    u16 protocolVersion = 0;
    u16 auxWord1 = 0;
    u32 auxLong = 0;
    u64 deviceId = 0;
    u64 workgroupId = 0;
    QString note;
    QString displayName;
    QString nickname;
    u32 status = 0;
    u32 reserved1 = 0;
    u8 reserved2 = 0;
    u32 remoteSessionStatus = 0;
    u32 monitorSessionStatus = 0;
    u16 tcpPort = 0;
    u32 reserved3 = 0;
    u32 state = kMemberFree;
    u32 category = 0; // 0 application, 1 device
    u32 online = 0;
    u64 macAddress = 0;
    QString address;
    u8 reserved4 = 0;
    u16 deviceRole = 0;
    u16 heartbeatCount = 0;
    u8 reserved5 = 0;
    u8 reserved6 = 0;
    u16 reserved7 = 0;
    u8 reserved8 = 0;
    u8 virtualMember = 0;
    u8 leaveNotified = 0;
    u8 remoteControlled = 0;
    u8 lastStatusFlag = 0;
    WMSession* session = nullptr; // not owned: the document creates and retires sessions
    u32 reservedArray1[5] = {0, 0, 0, 0, 0};
    u32 reservedArray2[5] = {3, 3, 3, 3, 3};
    u8 valid = 1;
    u16 reconnectCount = 0;
    u8 reconnectFailurePending = 0;
    u32 interfaceIndex = 0;
    u8 disconnectRequested = 0;
    u32 reserved9 = 0;
    u8 connectingRemote = 0;
    u8 connectingMonitor = 0;
};
