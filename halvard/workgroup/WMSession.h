#pragma once
// One conversation with one workgroup member over a TCPCommunication: the management protocol
// (keep-alives, workgroup id, firmware updates, set-ups, leave and error notices) or the interrupt
// protocol (interception, identify, workgroup-id initialisation). Lives on a thread of its own;
// replies are handled on the transport's receiving thread. Waits for replies last 5000 ms, a
// firmware update is cancelled after six silent 2000 ms polls and, when five cancels go
// unanswered, ends as failed (reply 1 to its receiver and the document), as it does when the
// session's stream ends during it; a management session whose stream ended during an update
// then retires itself.
//
// Only notices naming this session's member act (a "disconnect request of a member" or an
// "internal error notification" for another id changes nothing), and a reply shorter than the
// fields it carries is ignored. Timers are armed on the session's own thread. A session is never
// destroyed on its own thread: retiring it goes through the document's postDeleteWMSession.
#include "workgroup/TCPCommunication.h"
#include "workgroup/ThreadEnd.h"
#include "workgroup/TransportSession.h"
#include "workgroup/WorkgroupMessages.h"

#include <QEvent>
#include <QPointer>
#include <QThread>
#include <QTimer>

#include <atomic>
#include <mutex>

class WorkgroupDocument;

inline constexpr QEvent::Type kDeleteWMSessionType = static_cast<QEvent::Type>(1002);
inline constexpr QEvent::Type kFirmUpdateReplyEventType = static_cast<QEvent::Type>(1007);
inline constexpr QEvent::Type kFirmUpdateStatusEventType = static_cast<QEvent::Type>(1008);
inline constexpr QEvent::Type kHardwareSetupReplyEventType = static_cast<QEvent::Type>(1009);

class WMSession;

class DeleteWMSession : public QEvent {
public:
    explicit DeleteWMSession(WMSession* target);
    QPointer<WMSession> session;
};

class FirmUpdateReplyEvent : public QEvent {
public:
    FirmUpdateReplyEvent(u16 replyValue, u64 id) : QEvent(kFirmUpdateReplyEventType), reply(replyValue), deviceId(id) {}
    u16 reply;
    u64 deviceId;
};

class FirmUpdateStatusEvent : public QEvent {
public:
    explicit FirmUpdateStatusEvent(const WorkgroupMessages::Reply& message, u64 id)
        : QEvent(kFirmUpdateStatusEventType), status(message.status), infoB(message.infoB), progress(message.progress),
          infoC(message.infoC), text(QString::fromLatin1(message.text)), infoA(message.infoA), deviceId(id)
    {
    }
    u16 status;
    u8 infoB;
    u8 progress;
    u8 infoC;
    QString text;
    u8 infoA;
    u64 deviceId;
};

class HardwareSetupReplyEvent : public QEvent {
public:
    HardwareSetupReplyEvent(u16 statusValue, const QString& replyText)
        : QEvent(kHardwareSetupReplyEventType), status(statusValue), text(replyText)
    {
    }
    u16 status;
    QString text;
};

enum SessionKind { kManagementSession = 0, kInterception = 1, kIdentify = 2, kInitWorkgroupId = 3 };

class WMSession : public TransportSession {
    Q_OBJECT
public:
    WMSession(WorkgroupDocument* document, u64 deviceId, u16 modelCode, u16 operationVersion, int protocol);
    ~WMSession() override;

    [[nodiscard]] bool createSession(const QString& address, int port, int kind, int interfaceIndex);
    void deleteSession();
    void cancelInterception();
    void analyze(TCPThreadRx* receiver, unsigned char* frame, int length) override;
    void streamEnded(TCPThreadRx* receiver) override;
    bool analyzeFrame(const unsigned char* frame, int length);

    [[nodiscard]] bool sendKeepAlive(u64 workgroupId);
    [[nodiscard]] bool sendManagementSessionConnectReq(u64 workgroupId, u16 operationVersion, u16 deviceRole);
    [[nodiscard]] bool sendManagementSessionDisconnectReq(u64 workgroupId);
    [[nodiscard]] bool sendInterruptSessionConnectReq(u64 workgroupId, int purpose);
    [[nodiscard]] bool sendInterruptSessionDisconnectReq(u64 workgroupId);
    // Takes the document's mutex to store the member's id; ...Locked for callers holding it.
    [[nodiscard]] bool sendWorkgroupIdWriteReq(u64 workgroupId);
    [[nodiscard]] bool sendWorkgroupIdWriteReqLocked(u64 workgroupId);
    [[nodiscard]] bool sendIdentifyReq(u64 workgroupId, u16 number);
    [[nodiscard]] bool sendNicknameWriteReq(u64 id, const QString& nickname);
    [[nodiscard]] bool sendRemoteControlSessionAcceptReq(u64 id1, u64 id2, u16 number1, u8 byteValue, u16 number2);
    [[nodiscard]] bool sendRemoteControlSessionStartReq(u64 id1, u64 id2, const u8* address16, u16 number1, u16 number2,
                                                        u16 number3);
    [[nodiscard]] bool sendRemoteControlSessionCloseReq(u64 id, u16 number);
    [[nodiscard]] bool sendMonitorSessionAcceptReq(u64 id1, u64 id2, u16 number1, u8 byteValue, u16 number2);
    [[nodiscard]] bool sendMonitorSessionStartReq(u64 id1, u64 id2, const u8* address16, u16 number1, u16 number2,
                                                  u16 number3);
    [[nodiscard]] bool sendMonitorSessionCloseReq(u64 id, u16 number);
    [[nodiscard]] bool sendFirmUpdateReq(const char* fileName, u16 port, QObject* receiver, const u8* hostAddress16);
    [[nodiscard]] bool sendFirmUpdateCancelReq();
    [[nodiscard]] bool sendHardwareSetupReq(const QString& text, QObject* receiver, bool versionRequest);
    [[nodiscard]] bool sendFirmVersionReq(u16 modelCode, QObject* receiver);
    void clearHardwareSetupReceiver(QObject* receiver);
    void clearFirmUpdateReceiver(QObject* receiver);

    static bool isProtocolNoError(u16 status) { return WorkgroupMessages::isProtocolNoError(status); }
    static bool rxSerialDataTxReply(u16 status) { return isProtocolNoError(status); }
    static bool rxNicknameWriteReply(u16 status) { return isProtocolNoError(status); }
    static bool rxWorkgroupIdWriteReply() { return true; }
    bool rxMonitorSessionStandbyCancel(u16 status, u64 id);
    bool rxRemoteControlSessionStandbyCancel(u16 status, u64 id);

    u64 deviceId() const { return m_deviceId; }
    WorkgroupDocument* document() const { return m_document; }
    // The firmware update status poll (2000 ms); tests drive the polls themselves.
    static void setStatusPollInterval(int ms);
    int purpose() const { return m_purpose; }
    bool isConnecting() const { return m_connecting; }
    // A firmware update request is outstanding.
    bool isFirmUpdating();

protected:
    void customEvent(QEvent* event) override;

public slots:
    void slotTcpConnectStatusForIdentify(bool connected);
    void slotTcpConnectStatusForInitWorkgroupID(bool connected);
    void slotTcpConnectStatusForInterception(bool connected);
    void slotTcpConnectStatusForManagementSession(bool connected);
    void slotConnectTimeout();
    void slotInterruptSessionDisconnectReqTimeout();
    void slotRemoteControlSessionCloseReqTimeout();
    void slotMonitorSessionCloseReqTimeout();
    void slotManageSessionDisconnectReqTimeout();
    void slotInteranlErrTimeOut();
    void slotFirmUpdateStatusTimeout();
    void slotFirmUpdateStart();
    void slotFirmUpdateFininshed();

private:
    [[nodiscard]] bool send(const WorkgroupMessages::Frame& frame);
    // Arms a one-shot timer on the session's own thread.
    void armOnce(int ms, void (WMSession::*slot)());
    void analyze_wms(const WorkgroupMessages::Reply& reply);
    void analyze_irs(const WorkgroupMessages::Reply& reply);
    void interruptConnected(bool connected, int purpose);
    void removeMemberLocked();
    void retire();
    void firmUpdateReplied(u16 reply);

    TCPCommunication* m_transport = nullptr;
    WorkgroupDocument* m_document;
    u64 m_deviceId;
    u16 m_operationVersion;
    int m_protocol;
    std::atomic<int> m_purpose{-1};
    QObject* m_hardwareSetupReceiver = nullptr;
    QObject* m_firmUpdateReceiver = nullptr;
    EventLoopThread* m_thread;
    std::mutex m_mutex;
    u16 m_modelCode;
    std::atomic<bool> m_waitingConnectReply{false};
    std::atomic<bool> m_waitingDisconnectReply{false};
    int m_statusTimeouts = 0;
    QTimer* m_statusTimer = nullptr;
    bool m_firmUpdating = false;
    std::atomic<bool> m_connecting{false};
};
