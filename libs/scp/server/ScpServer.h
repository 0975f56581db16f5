#pragma once
// The server core: one session per child connection of the listening socket, each child's bytes
// cut into request lines by its session's decoder, one command object per line, and the reply,
// error or notification written into one shared output line and sent whole or not at all.
//
// Replies are never dropped for lack of room: a session decodes its next line only while its
// child's send ring has room for the longest line, and otherwise keeps the bytes it has read and
// stops reading until a send completes (back-pressure on the client). Notifications to other
// sessions still go only where there is room.
#include "scp/common/IScpParameterCallback.h"
#include "scp/common/ScpSessionData.h"
#include "scp/server/IScpServer.h"
#include "scp/server/ScpServerNotifications.h"

#include "KLIB/kdatastream.h"

namespace SCP {

class IScpServerCommandFactory;

class ScpServer : public IScpServer, public IScpParameterCallback, public IScpDeviceCallback {
public:
    static const u32 kReceiveBufferSize = 1500;
    static const u32 kOutputSize = 2048;
    static const u32 kCommandCount = 23;
    // The command factories in the order of the word search.
    static const IScpServerCommandFactory* const pCommandFactoryTable[kCommandCount];

    ScpServer();
    ~ScpServer() override;
    ScpServer(const ScpServer&) = delete;
    ScpServer& operator=(const ScpServer&) = delete;

    // Socket callbacks: child numbers 1..capacity; the session of child n is n - 1.
    u32 onConnected(u32 userId, s8 session) override;
    u32 onConnectionFailed(u32 userId, s8 child, VCOM::ConnectionError reason) override;
    u32 onDisconnected(u32 userId, s8 child) override;
    u32 onAccepted(u32 userId, s8 listener, s8 child) override;
    u32 onReceived(u32 userId, s8 child) override;
    u32 onSent(u32 userId, s8 session) override;
    u32 onCommunicationFailed(u32 userId, s8 session, VCOM::CommError reason) override;

    [[nodiscard]] u32 initialize(ScpServerOwnerFunction owner, VCOM::IVCom& socket, ScpDeviceController& device,
                                 ScpParameter& parameter, ScpMeter& meter) override;
    [[nodiscard]] u32 onTimer() override;

    // The parameter table's callbacks: the owner function, and value notifications to every
    // session but the writer (onFoundDirty) or to one session (onFoundDirtyWithTarget).
    u32 onParameterChanged(u8 session, u32 index, u32 x, u32 y) override;
    u32 onFoundDirty(u8 origin, u32 index, u32 x, u32 y) override;
    u32 onFoundDirtyWithTarget(u8 target, u32 index, u32 x, u32 y) override;
    u32 onSnapshotChanged(u32 index, SSChangeReason reason) override;
    // The device controller's callback: "devstatus" to every session.
    u32 onDeviceStatusChanged(const wchar_t* tag, const wchar_t* data) override;

    // 0 after starting the child's session; ScpServerStatus::AlreadyEnabled when it is already
    // enabled; 5 out of range.
    [[nodiscard]] u32 addChildSession(s8 child);
    // 0 after stopping it; 5 out of range or not enabled.
    [[nodiscard]] u32 deleteChildSession(s8 child);
    ScpSessionData* getChildSessionData(s8 child);
    ScpSessionData* getChildSessionData(u8 session);
    u32 getSessionCount() const { return m_sessionCount; }

    // The error line in that form to the session's child: 0 (also when it lacked room), or
    // ScpServerStatus::SendFailed when it cannot be built or sent.
    [[nodiscard]] u32 sendError(u8 session, ScpFormat format, ScpEncoding encoding, ScpErrorId id);
    // 0 after sending; 7 without room for all of it (nothing sent); ScpServerStatus::NoChildSocket
    // without child socket; ScpServerStatus::SendFailed when sending fails.
    [[nodiscard]] u32 sendToClient(u8 session, const u8* bytes, u32 length);
    // Feeds bytes to the session's decoder and answers at most one complete line; used counts the
    // bytes taken. 0 (line incomplete, or answered), 4 (the rest of the read is to be dropped), 2
    // (no bytes or no decoder), 5 (no such enabled session), ScpServerStatus::AnsweredWithError
    // (the line was answered with an error), negative decoder statuses (JSON syntax errors, no
    // reply).
    [[nodiscard]] u32 run(u8 session, const u8* bytes, u32 length, u32& used);
    // Sends the session's due meter lines: 0, or ScpServerStatus::DeliveryFailed when a send
    // failed, the child socket was missing, or the session is out of range.
    [[nodiscard]] u32 checkMeter(u8 session);

private:
    enum SendOutcome { SENT, NO_ROOM, NO_SOCKET, SEND_FAILED };

    // One session's last read, decoded line by line; what is left waits for send room.
    struct HeldInput {
        u8 bytes[kReceiveBufferSize];
        u32 offset = 0;
        u32 length = 0;
        bool waiting = false; // stopped for lack of send room
    };

    // Decodes the held bytes and reads the child until it is empty or a reply would not fit.
    [[nodiscard]] u32 serveChild(s8 child);
    // Decodes what the session holds; false when it stopped for lack of room.
    bool decodeHeld(u8 session);
    // Room in the child's send ring for the longest line the server writes.
    bool roomForReply(u8 session) const;
    void forgetHeld(u8 session);

    VCOM::IVCom* childSocket(u8 session) const;
    // The output line, whole, to the session's child.
    SendOutcome sendOutput(u8 session);
    // Builds and sends the "set"/"setn" notification of a cell to one session: 0, 4 (no child
    // socket) or 6 (send failed).
    [[nodiscard]] u32 notifyValue(u8 session, u32 index, u32 x, u32 y);
    // Writes the notification in each enabled session's form and sends it: the OR of noSocket
    // and failed for the sessions where that happened (a lack of room is no failure).
    [[nodiscard]] u32 sendToEnabled(const ScpServerNotification& notification, u32 noSocket, u32 failed);
    // The factory of a request's command word, or NULL.
    const IScpServerCommandFactory* findFactory(const KString& word, ScpFormat format) const;
    // Runs one complete line; the reply or error is sent.
    [[nodiscard]] u32 answerLine(u8 session, ScpAbstractDecoder& decoder);
    bool childInRange(s8 child) const { return child >= 1 && static_cast<u32>(child) <= m_sessionCount; }
    // A session ends with its subscriptions, and starts with an empty decoder.
    void dropSubscriptions(ScpSessionData& session);

    ScpServerOwnerFunction m_owner;
    u16 m_taskId;
    VCOM::IVCom* m_socket;
    ScpDeviceController* m_device;
    ScpParameter* m_parameter;
    ScpMeter* m_meter;
    ScpSessionData* m_sessions;
    u32 m_sessionCount;
    HeldInput* m_held; // one per session
    KLIB::KDataStream<unsigned char> m_output;
    ScpServerNotificationSET m_notifySet;
    ScpServerNotificationSETN m_notifySetn;
    ScpServerNotificationMTR m_notifyMtr;
};

} // namespace SCP
