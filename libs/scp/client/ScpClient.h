#pragma once
// The control-protocol client the rest of the system uses: the session engine plus what a rack
// connection needs before ordinary traffic: a negotiation sequence run on connecting and, when the
// owner asks, an association sequence. While a sequence waits for a reply only that reply (or an
// "ERROR") and notifications are let through; the reply moves the sequence on, and the observer
// is told when a sequence ends.
#include "scp/client/ScpBaseClient.h"

#include "KLIB/kheapmanager.h"

namespace SCP {

class ScpClient : public IScpClient, public ScpReceiveFilter {
public:
    enum State : int {
        STATE_IDLE = 0,
        STATE_NEGOTIATING = 1,
        STATE_NEGOTIATED = 2,
        STATE_ASSOCIATING = 3,
        STATE_ASSOCIATED = 4,
    };

    ScpClient();
    ~ScpClient() override;

    // VCOM::IVComCallback
    u32 onConnected(u32 userId, s8 session) override;
    u32 onConnectionFailed(u32 userId, s8 session, VCOM::ConnectionError reason) override;
    u32 onDisconnected(u32 userId, s8 session) override;
    u32 onAccepted(u32 userId, s8 session, s8 childSession) override;
    u32 onReceived(u32 userId, s8 session) override;
    u32 onSent(u32 userId, s8 session) override;
    u32 onCommunicationFailed(u32 userId, s8 session, VCOM::CommError reason) override;

    // IScpParameterCallback: passed to the session engine in every state.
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

    // Before the negotiation has ended these send nothing and answer ScpBaseClient::kNotConnected.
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

    // ScpReceiveFilter
    bool isFiltered(u8 session, const ScpUnicodeStringTable& keys, const ScpUnicodeStringTable& data) override;

    // Runs the negotiation (association false, in state 0 only) or the association (states 0 to
    // 2) from its first item with flag as the reads flag; 13 otherwise.
    [[nodiscard]] u32 startCommunication(bool flag, bool association);
    // Back to state 0; 13 when already there.
    [[nodiscard]] u32 stopCommunication();

    State getState() const { return m_state; }
    ScpBaseClient& baseClient() { return m_baseClient; }

private:
    // Sends items from n on until one goes out (the client then waits in the busy state) or the
    // sequence ends (final state, observer told). 0.
    u32 runSequence(bool association, u32 n, bool flag);
    u32 finishSequence(bool association);
    // The base client's sender for the item's type; only the failure bit counts.
    bool sendItem(const ScpSequenceItem& item, bool flag);
    bool isWantedCommand(bool flag, const ScpSequenceItem& item, const ScpUnicodeStringTable& keys,
                         const ScpUnicodeStringTable& data);
    bool isAddressMatch(const ScpSequenceItem& item, const ScpUnicodeStringTable& keys,
                        const ScpUnicodeStringTable& data);
    bool isMeterMatch(const ScpSequenceItem& item, const ScpUnicodeStringTable& keys,
                      const ScpUnicodeStringTable& data);
    // True when the element at position / under name equals value in decimal.
    bool isDataMatch(const ScpUnicodeStringTable& keys, const ScpUnicodeStringTable& data, u32 position,
                     const char* name, u32 value) const;
    bool sendersOpen() const { return m_state >= STATE_NEGOTIATED; }

    bool m_started;
    bool m_connected;
    State m_state;
    bool m_associationReads;
    const IScpConnectSequence* m_negotiation;
    const IScpConnectSequence* m_association;
    u32 m_currentItem;
    IScpSynchronizeObserver* m_observer;
    ScpBaseClient m_baseClient;
};

// Makes one client on the protocol heap (the argument is not used); NULL when memory is short.
IScpClient* createScpClient(KLIB::HeapId heapId);
// Releases a client made by createScpClient.
void destroyScpClient(IScpClient* client);

} // namespace SCP
