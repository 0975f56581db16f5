#pragma once
// The session engine of the control-protocol client: reads bytes from one TCP socket, cuts them
// into lines, hands each line to a command object chosen by its command word, builds outgoing lines
// in one reusable buffer and writes each whole or not at all, turns parameter-table callbacks into
// lines, and sends the keep-alive. Runs on the thread that owns the socket's callbacks; no locks.
//
// It keeps the requests it wrote until their answers come (ScpClientRequests.h), so that the
// answer to its own "set" decides what the table holds: a value the rack answers with ("OK" or
// "OKm") is stored as a notified one is, and a refused write ("ERROR") has its cell read again.
// Either only while no later request of the cell is on its way and the table still holds the
// value sent: a newer change is then decided by its own answer. For the same reason a read
// answered while a later request of the cell is on its way stores nothing. While 512 requests
// await their answers no further request is written, so that every answer is placed; a change
// waits in the table meanwhile. A notification of a cell crossing our request of it does not
// stop the answer from deciding (see takeAnswered).
#include "scp/client/IScpClient.h"
#include "scp/client/ScpClientNotifications.h"
#include "scp/client/ScpClientRequests.h"
#include "KLIB/klib_status.h"

namespace SCP {

class ScpClientCommand;

class ScpBaseClient : public IScpClient {
public:
    static constexpr u32 kReceiveBufferSize = 1500;
    static constexpr u32 kLineBufferSize = 2048;

    // Statuses of the client.
    static constexpr u32 kNotInitialized = 0x8000000a; // no socket, or initialize called twice
    static constexpr u32 kNotStarted = 2;              // parameter callbacks while not started
    static constexpr u32 kNoSocket = 0x80000004;       // parameter callbacks without socket
    static constexpr u32 kNotSent = KLIB_E_FAIL;
    static constexpr u32 kNotConnected = 0x80000008;
    static constexpr u32 kNotificationNotSent = 0x80000006;
    static constexpr u32 kNoSession = 0x80000002;
    static constexpr u32 kReceiveFailed = 0x8000000c;
    static constexpr u32 kNoCommandObject = 0x80000003;
    static constexpr u32 kLineIncomplete = 11;
    static constexpr u32 kLineHandled = 3;

    ScpBaseClient();
    ~ScpBaseClient() override;
    ScpBaseClient(const ScpBaseClient&) = delete;
    ScpBaseClient& operator=(const ScpBaseClient&) = delete;

    // VCOM::IVComCallback
    u32 onConnected(u32 userId, s8 session) override;
    u32 onConnectionFailed(u32 userId, s8 session, VCOM::ConnectionError reason) override;
    u32 onDisconnected(u32 userId, s8 session) override;
    u32 onAccepted(u32 userId, s8 session, s8 childSession) override;
    u32 onReceived(u32 userId, s8 session) override;
    u32 onSent(u32 userId, s8 session) override;
    u32 onCommunicationFailed(u32 userId, s8 session, VCOM::CommError reason) override;

    // IScpParameterCallback
    u32 onParameterChanged(u8 session, u32 index, u32 x, u32 y) override;
    u32 onFoundDirty(u8 session, u32 index, u32 x, u32 y) override;
    u32 onFoundDirtyWithTarget(u8 session, u32 index, u32 x, u32 y) override;
    u32 onSnapshotChanged(u32 number, SSChangeReason reason) override;

    // IScpClient
    [[nodiscard]] u32 initialize(ScpParameterChangeCallback callback, VCOM::IVCom& socket,
                                 IScpSynchronizeObserver* observer, ScpDeviceReporter& deviceReporter,
                                 ScpParameter& parameterTable, ScpMeterReporter& meterReporter) override;
    [[nodiscard]] u32 start(const IScpConnectSequence* negotiation) override;
    [[nodiscard]] u32 stop() override;
    [[nodiscard]] u32 associate(bool reads, const IScpConnectSequence* association) override;
    bool isNegotiated() const override;
    bool isAssociated() const override;
    [[nodiscard]] u32 onTimer() override;

    [[nodiscard]] u32 sendDEVSTATUS(const char* tag) override;
    [[nodiscard]] u32 sendDEVMODE(const char* mode) override;
    [[nodiscard]] u32 sendSCPMODE(const char* key, const char* value) override;
    [[nodiscard]] u32 sendGET(u32 index, u32 x, u32 y) override;
    [[nodiscard]] u32 sendGETN(u32 index, u32 x, u32 y) override;
    [[nodiscard]] u32 sendGETT(u32 index, u32 x, u32 y) override;
    [[nodiscard]] u32 sendSET(u32 index, u32 x, u32 y, int value) override;
    [[nodiscard]] u32 sendSETN(u32 index, u32 x, u32 y, u32 ratio) override;
    [[nodiscard]] u32 sendSETT(u32 index, u32 x, u32 y, const KString& text) override;
    [[nodiscard]] u32 sendSETR(u32 index, u32 x, u32 y, int value) override;
    [[nodiscard]] u32 sendMTRSTART(u32 meter, u32 interval) override;
    [[nodiscard]] u32 sendMTRSTOP(u32 meter) override;
    [[nodiscard]] u32 sendSSCURRENT() override;
    [[nodiscard]] u32 sendSSRECALL(u32 number) override;
    [[nodiscard]] u32 sendDEVINFO(const char* tag) override;
    [[nodiscard]] u32 sendPRMNUM() override;
    [[nodiscard]] u32 sendPRMINFO(u32 index) override;
    [[nodiscard]] u32 sendMTRNUM() override;
    [[nodiscard]] u32 sendMTRINFO(u32 index) override;
    [[nodiscard]] u32 sendSSNUM() override;
    [[nodiscard]] u32 sendSSINFO(u32 index) override;
    [[nodiscard]] u32 sendSSUPDATE() override;
    [[nodiscard]] u32 sendEVENT(const KString& id, const KString& text) override;
    [[nodiscard]] u32 sendCurrentSET(u32 index, u32 x, u32 y) override;
    [[nodiscard]] u32 sendCurrentSETN(u32 index, u32 x, u32 y) override;
    [[nodiscard]] u32 sendCurrentSETT(u32 index, u32 x, u32 y) override;
    [[nodiscard]] u32 sendCurrentSSRECALL() override;

    // One decoded line from bytes: 3 handled or dropped, 0 an empty line (or a JSON syntax error
    // skipped), 11 no complete line yet (the decoder took the rest), or a failure. consumed
    // counts the bytes the decoder took.
    [[nodiscard]] u32 run(u8 session, const u8* bytes, u32 length, u32* consumed);
    u32 setReceiveFilter(ScpReceiveFilter* filter);
    // Writes bytes as they are, whole or not at all: 0, or kNotSent.
    [[nodiscard]] u32 sendToServer(u8 session, const u8* bytes, u32 length);
    // The parameter table's index of an address; ScpError::UnknownAddress without table.
    [[nodiscard]] u32 getIndexFromAddress(u32& index, const KString& address);
    // Whether a parameter reply names the cell: its address, x and y echoed.
    bool replyNamesCell(const ScpUnicodeStringTable& keys, const ScpUnicodeStringTable& data, u32 index, u32 x, u32 y);

    bool isStarted() const { return m_started; }
    bool isSocketConnected() const;
    ScpParameter* parameterTable() const { return m_parameterTable; }
    ScpMeterReporter* meterReporter() const { return m_meterReporter; }
    const ScpSessionData& sessionData() const { return m_sessionData; }

private:
    // Socket, started and connected: 0, kNotSent or kNotConnected.
    [[nodiscard]] u32 checkSendable() const;
    // The gate plus the parameter table, and the address of a parameter index.
    [[nodiscard]] u32 prepareParameter(u32 index, KString& address) const;
    [[nodiscard]] u32 prepareMeter(u32 meter, KString& address) const;
    // The gate plus the parameter table, for the senders of the table's current values.
    [[nodiscard]] u32 checkCurrentReadable() const;
    // A temporary command filled by fill (with the address of a parameter or meter index for the
    // last two), built and written.
    template <class Command, class Fill>
    [[nodiscard]] u32 sendFilled(Fill fill);
    template <class Command, class Fill>
    [[nodiscard]] u32 sendForParameter(ScpSentRequest request, Fill fill);
    template <class Command, class Fill>
    [[nodiscard]] u32 sendForMeter(u32 meter, Fill fill);
    // Builds the command line and writes it whole; a line written is awaited as request.
    [[nodiscard]] u32 sendCommand(ScpClientCommand& command, const ScpSentRequest& request);
    // The request a command's line makes (a parameter command's with its cell).
    template <class Command>
    static ScpSentRequest requestOf(ScpSentRequest::Kind kind = ScpSentRequest::OTHER, u32 index = 0, u32 x = 0,
                                    u32 y = 0, s32 value = 0);
    // The request a reply answers ("ERROR": the oldest; "OK", "OKm": the oldest of its command and
    // cell); false when the line is no reply or matches no awaited request.
    bool takeAnswered(const ScpUnicodeStringTable& keys, const ScpUnicodeStringTable& data, ScpSentRequest& out);
    // A write the rack refused: its cell is read again, unless a later request of the cell is on
    // its way. A read that cannot go out now is owed and tried again by onTimer.
    void readRefusedCellAgain(const ScpSentRequest& refused);
    [[nodiscard]] u32 sendReread(const ScpSentRequest& refused);
    void sendOwedRereads();
    // Nothing is awaited or owed any more (a new connection, or none).
    void forgetRequests();
    // Writes the line buffer whole when the socket has room: 0, or failure.
    [[nodiscard]] u32 writeLine(u32 failure);
    [[nodiscard]] u32 dispatchLine(u8 session, ScpAbstractDecoder& decoder);
    void clearDecoder();
    [[nodiscard]] u32 sendDirtyNotification(u8 session, u32 index, u32 x, u32 y);

    bool m_started;
    ScpParameterChangeCallback m_parameterChangeCallback;
    u16 m_ownerTaskId;
    VCOM::IVCom* m_socket;
    ScpReceiveFilter* m_receiveFilter;
    ScpDeviceReporter* m_deviceReporter;
    ScpParameter* m_parameterTable;
    ScpMeterReporter* m_meterReporter;
    ScpSessionData m_sessionData;
    u8 m_receiveBuffer[kReceiveBufferSize];
    KLIB::KDataStream<unsigned char> m_lineBuffer;
    ScpClientNotificationSET m_setNotification;
    ScpClientNotificationSETN m_setnNotification;
    ScpClientNotificationSSRECALL m_ssrecallNotification;
    ScpRequestQueue m_requests;
    // Refused writes whose cell is still to be read again.
    static constexpr u32 kOwedRereadCapacity = 32;
    ScpSentRequest m_owedRereads[kOwedRereadCapacity];
    u32 m_owedRereadCount;
};

} // namespace SCP
