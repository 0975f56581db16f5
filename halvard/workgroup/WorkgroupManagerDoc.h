#pragma once
// The workgroup document: the members this host manages (registered) and the devices it has heard
// (found), kept from the heartbeats and a 200 ms tick of the owner; one management session per
// registered member, interrupt sessions to take over, identify or release a member; and the
// firmware update of the Kovar racks: one TFTP server per member on the host's link-local address
// of the member's link, the start event to the owner, the request naming that server.
//
// Threads: the heartbeat thread runs analyzeHeartbeat; each session's threads call back with the
// mutex held (clearSessionPtr, failedToCreateManagementSession, createWorkgroupManagementSession,
// postDeleteWMSession) or without it (the rest of WorkgroupDocument's entries, which lock here).
// Every public operation the owner calls takes the mutex itself, except overwriteMember and
// removeRegistMember, which take it through the operations they call. The mutex is not recursive.
// Sessions are deleted on the document's thread (event 1002) and never under the mutex: their
// threads wait on it.
#include "workgroup/NetworkAdapterInfo.h"
#include "workgroup/WorkgroupDocument.h"
#include "workgroup/WorkgroupMember.h"

#include <QEvent>
#include <QList>
#include <QString>
#include <QStringList>
#include <QTime>

#include <atomic>
#include <map>
#include <memory>
#include <set>
#include <vector>

class EnumData;
class ModelInfoList;
class TFTPServer_Kovar;
class WMSession;
class WorkgroupData;
struct HeartbeatData;

inline constexpr QEvent::Type kUpdateTableEventType = static_cast<QEvent::Type>(1000);
inline constexpr QEvent::Type kFirmwareUpdateStartEventType = static_cast<QEvent::Type>(1003);

class WorkgroupManagerDoc : public WorkgroupDocument {
    Q_OBJECT
public:
    static constexpr u16 kOwnProtocolVersion = 0x0100;
    static constexpr u16 kHeartbeatCount = 30;
    static constexpr int kMaxReconnects = 3;
    static constexpr int kInternalErrorMs = 4000;

    explicit WorkgroupManagerDoc(QObject* parent = nullptr);
    // Tests hand in made-up interface tables.
    WorkgroupManagerDoc(QObject* parent, NetworkAdapterInfo::InterfaceScanner scanner);
    ~WorkgroupManagerDoc() override;

    // WorkgroupDocument.
    NetworkAdapterInfo* adapterInfo() override { return m_adapters.get(); }
    void analyzeHeartbeat(HeartbeatData& data) override;
    WorkgroupData* registeredList() override { return m_registered; }
    EnumData* foundList() override { return m_found; }
    std::mutex& mutex() override { return m_mutex; }
    ModelInfoList* modelInfoList() override { return m_catalogue; }
    u64 workgroupId() override { return m_workgroupId; }
    u16 ownProtocolVersion() override { return kOwnProtocolVersion; }
    bool isActive() override { return m_active; }
    void clearSessionPtr(u64 deviceId) override;
    void postDeleteWMSession(WMSession* session) override;
    void failedToCreateManagementSession(u64 deviceId) override;
    void createWorkgroupManagementSession(u64 deviceId, WorkgroupMember* member) override;
    void setInternalErrorFlag(u64 deviceId, u32 flags) override;
    void slotInteranlErrTimeOut() override;
    void setClosingRemoteSession(bool closing) override;
    void setConnectingRemote(u64 deviceId, bool connecting) override;
    void setConnectingMonitor(u64 deviceId, bool connecting) override;

    // Lists. found: true the found list, false the registered list. Copies taken under the mutex;
    // a missing member's copy has valid 0.
    // Always true.
    bool createWorkgroupID();
    WorkgroupMember memberData(u64 deviceId, bool found);
    std::vector<WorkgroupMember> memberList(bool found);
    void postHeartbeat(const HeartbeatData&) {}
    void getAutoRegistFreeMemberList(std::vector<WorkgroupMember*>&) {}

    // Heartbeats and the tick. The steps run under analyzeHeartbeat's hold of the mutex.
    bool analyzeActiveRemoteSessionInfo1(HeartbeatData& data);
    bool analyzeActiveMonitorSessionInfo1(HeartbeatData& data);
    bool updateRegList(HeartbeatData& data);
    bool updateEnumList(HeartbeatData& data);
    bool analyzeActiveRemoteSessionInfo2(HeartbeatData& data);
    bool analyzeActiveMonitorSessionInfo2(HeartbeatData& data);
    // With the mutex held.
    WorkgroupMember* resetHeartbeatTimeoutCount(u64 deviceId);
    void heartbeatReceiveTimeout();
    void changeNIC();

    // Registration.
    [[nodiscard]] bool appendMember(u64 deviceId, bool autoAssign, u16 role);
    // Always true.
    bool removeMember(u64 deviceId, bool flag, u64 newWorkgroupId);
    // False, changing nothing, unless registeredId is registered and foundId is found; false too
    // when foundId finds no role, registeredId being released all the same.
    [[nodiscard]] bool overwriteMember(u64 foundId, u64 registeredId);
    // Always true.
    bool replaceMember(u64 a, u64 b);
    [[nodiscard]] bool replaceMemberDataForAssign(u64 a, u64 b);
    bool autoRegistFreeMember(const std::vector<WorkgroupMember>& members, bool registerThem);
    void appendAutoRegistList(u64 deviceId);
    void removeRegistMember();
    bool disconnectedMember(u64 deviceId);
    void setupUserWorkgroupData(bool includeForeign, bool flag);
    bool isInAutoRegistList(u64 deviceId);

    // Queries.
    bool isValidRegist(u64 deviceId, QString* error);
    bool isValidRegistNums(u64 deviceId);
    bool isValidOverwrite(u64 foundId, u64 registeredId, QString* error);
    // The members stay owned by the lists: read them on the owner's thread only while nothing
    // else can change the lists.
    bool assignMemberList(u64 deviceId, QList<WorkgroupMember*>& list);
    bool isModelType(u64 deviceId, u16 model, bool registered);
    bool isManagedType(u64 deviceId, int stateMask, bool registered);
    bool isIntercept(u64 deviceId, bool registered);
    bool interceptionWorkgroupManagementSession(u64 deviceId, bool flag);
    bool isWorkgroupMemberAllOnline();
    bool isManagementSessionOnline();
    bool isOnlineDAW(u16 role);
    bool hasOtherManagedMember(QStringList* freeMembers, QStringList* busyMembers);
    bool isRCSessionInARCInfo(u64 deviceId);
    bool getDeviceRoleFromDeviceID(u64 deviceId, u16* role);
    // The pointer is valid as assignMemberList's.
    bool isRegistered(u64 deviceId, WorkgroupMember** member);
    bool isReplaceOfRegisteredMembers(u64 a, u64 b);
    static bool isSCS800(u16 model) { return (model & 0xFFDF) == 0x10; }
    static u16 getOperationProtocolVersion(u16 a, u16 b) { return a < b ? a : b; }

    // Sessions. With the mutex held: the create operations, postDeleteWMSession and
    // deleteWorkgroupManagementSession.
    void createInterruptSession(u64 deviceId, WorkgroupMember* member, int kind);
    WMSession* createWMSession(u64 deviceId, u16 model, u16 version, int type);
    void deleteWorkgroupManagementSession(u64 deviceId, WorkgroupMember* member, bool resetCount);
    void deleteAllRemoteAndManagementSession();

    // Requests relayed to a registered member's session.
    void initWorkgroupID(u64 deviceId, u64 newWorkgroupId);
    void sendKeepAlive(u64 deviceId);
    [[nodiscard]] bool sendIdentify(u64 deviceId);
    [[nodiscard]] bool sendNickname(u64 deviceId, const QString& nickname);
    [[nodiscard]] bool sendHardwareSetupReq(u64 deviceId, const QString& setupXml, QObject* receiver, bool flag);
    [[nodiscard]] bool sendFirmVersionReq(u64 deviceId, QObject* receiver);
    bool clearHardwareSetupReceiver(u64 deviceId, QObject* receiver);

    // Firmware update (on the document's thread: the servers live on its event loop).
    [[nodiscard]] bool openUpdateMetaFile(const QString& path, const QString& folder, const QString& packagePath,
                                          QString& error);
    void firmwareUpdateStartReq(u64 ignored, QObject* receiver);
    [[nodiscard]] bool postFirmwareUpdateStart();
    [[nodiscard]] bool sendFirmUpdateReq(u64 deviceId, const char* fileName, QObject* receiver);
    [[nodiscard]] bool sendFirmUpdateCancelReq(u64 deviceId);
    bool clearFirmUpdateReceiver(u64 deviceId, QObject* receiver);
    void setClosingMonitorSession(bool closing);
    bool isFirmwareUpdating();
    u32 getInternalErrorFlag(u64 deviceId);
    // The update server of a member, or null (on the document's thread).
    TFTPServer_Kovar* updateServer(u64 deviceId);
    // The time-out's comparison at a given time of day.
    void expireInternalErrors(const QTime& now);
    void setInternalErrorFlagAt(u64 deviceId, u32 flags, const QTime& setAt);

    void emitUpdateTable() { emit signalUpdateTable(); }
    void emitUpdateTableFromOtherThread();

signals:
    void signalUpdateTable();

public slots:
    void slotFirmwareUpdateFinished();

protected:
    void customEvent(QEvent* event) override;

private:
    struct ErrData {
        QTime setAt;
        u32 flags = 0;
    };

    // With the mutex held.
    void closeSessionLocked(WorkgroupMember& member, bool reset);
    void releaseLocked(u64 deviceId);
    void initWorkgroupIDLocked(u64 deviceId, u64 newWorkgroupId);
    void appendAutoRegistListLocked(u64 deviceId);
    // Always true.
    bool removeMemberLocked(u64 deviceId, u64 newWorkgroupId);
    [[nodiscard]] bool appendMemberLocked(u64 deviceId, bool autoAssign, u16 role);
    [[nodiscard]] bool swapMembersLocked(u64 a, u64 b);
    void applySessionStatuses(WorkgroupMember* member, const HeartbeatData& data);
    WorkgroupMember* sessionMemberLocked(u64 deviceId);
    WMSession* startSessionLocked(WorkgroupMember& member, int type, int kind, int interfaceIndex);
    void postStartLocked();
    const NetworkAdapterInfo::AdapterData* adapterOf(u32 interfaceIndex);
    void expireLocked(WorkgroupMember& member);
    void tickList(bool registered);
    void finishFirmwareUpdateLocked();

    std::atomic<bool> m_active{true};
    bool m_autoRegistEnabled = true;
    std::atomic<bool> m_heartbeatSeen{false};
    std::mutex m_mutex;
    std::unique_ptr<NetworkAdapterInfo> m_adapters;
    ModelInfoList* m_catalogue = nullptr;
    std::atomic<u64> m_workgroupId{0};
    EnumData* m_found = nullptr;
    WorkgroupData* m_registered = nullptr;
    WorkgroupData* m_userWorkgroup = nullptr; // never made here
    std::vector<u64> m_activeRemotePeers;
    std::vector<u64> m_activeMonitorPeers;
    std::vector<u64> m_autoRegistList;
    // Every session made here and not yet deleted: the destructor deletes what is left.
    std::set<WMSession*> m_sessions;
    std::map<u64, TFTPServer_Kovar*> m_updateServers;
    QObject* m_firmwareUpdateReceiver = nullptr;
    bool m_closingRemote = false;
    bool m_closingMonitor = false;
    std::atomic<bool> m_lastFirmwareUpdating{false};
    std::map<u64, ErrData> m_internalErrors;
};
