#pragma once
// One TFTP transfer without socket, file or timer: fed the datagrams that arrive on its port
// (with their source) and the current time, it answers with the datagrams to send and its next
// deadline. The file is reached through TransferFile. What the two update servers do differently
// is a TransferRules; block numbering (wrapping after 65535 on downloads), the acknowledgement
// rules, retransmission and time-out, and the packets are the engine's.
#include "fwupdate/tftpengine/TftpWire.h"

#include "KLIB/ktypes.h"

#include <array>
#include <vector>

namespace TftpEngine {

// A datagram's source: address bytes (IPv4 in the first four) and port.
struct Endpoint {
    std::array<u8, 16> address{};
    u16 port = 0;
    bool operator==(const Endpoint& other) const { return address == other.address && port == other.port; }
    bool operator!=(const Endpoint& other) const { return !(*this == other); }
};

// The transfer's file, opened by the server for the request.
class TransferFile {
public:
    virtual ~TransferFile() = default;
    // Up to size bytes from the current position; false when reading failed.
    [[nodiscard]] virtual bool read(u8* buffer, u32 size, u32& got) = 0;
    // All of the bytes; false when the file took fewer.
    [[nodiscard]] virtual bool write(const u8* data, u32 length) = 0;
    // A download's last block has been read, or an upload's last block written: the file is
    // complete and may be closed (a file extracted for the download may go).
    virtual void complete() = 0;
    // An upload that cannot go on (a short write): its file goes.
    virtual void abandon() = 0;
};

struct TransferRules {
    WireForm form;
    u32 retransmitMs = 500;
    // Retransmissions of one packet before the transfer times out. Only progress (the ACK of the
    // block in flight, the next DATA block) starts the count again.
    u32 retransmissions = 5;
    bool timeoutSendsError = true; // the "timeout!" ERROR before giving up (else silent)
    bool exactAcks = true;         // only 4-byte ACKs; anything else from the client ends the transfer
    // An ACK of another block sends the last packet again at once. Off for both servers: answering
    // duplicate ACKs sends every later block twice (the Sorcerer's Apprentice fault of RFC 1350);
    // only the timer resends.
    bool resendOnOtherAck = false;
    // An unexpected packet from the client is answered with one ERROR and the transfer goes on
    // with the packet in flight (the Kovar server); else it ends the transfer. Any other error
    // ends it either way, and no ERROR is ever retransmitted.
    bool errorsKeepTransfer = false;
    bool acceptsData = false; // uploads
    u16 readFailureCode = 2;  // the ERROR code of a failed read
};

TransferRules moduleTransferRules();
TransferRules kovarTransferRules();

enum class State : u8 { Idle, Downloading, Uploading, Finished, Failed };
// PeerError: the client ended the transfer with an ERROR.
enum class Fault : u8 { None, ReadFailed, WriteFailed, UnexpectedPacket, TimedOut, SendFailed, PeerError };

// What one input made the transfer do.
struct Step {
    std::vector<std::vector<u8>> datagrams; // to the client, in order
    u32 dataPackets = 0;                    // DATA packets among them (first sends and retransmissions)
    u32 firstDataBytes = 0;                 // data bytes of blocks sent for the first time
    u32 retransmissions = 0;
    bool finished = false; // the transfer completed in this step
    bool failed = false;   // the transfer ended in failure in this step
};

class Transfer {
public:
    Transfer(const TransferRules& rules, const Endpoint& client, TransferFile& file);

    // A download: block 1 goes out. A failed read answers the ERROR once and fails.
    [[nodiscard]] Step startDownload(u32 nowMs);
    // An upload: the ACK of block 0 goes out.
    [[nodiscard]] Step startUpload(u32 nowMs);
    // A datagram that arrived on the transfer's port.
    [[nodiscard]] Step receive(const Endpoint& from, const u8* datagram, u32 length, u32 nowMs);
    // The time now: retransmits or times out when the deadline has come.
    [[nodiscard]] Step tick(u32 nowMs);
    // As tick() at the deadline, whenever it is (a driver whose own timer ran out).
    [[nodiscard]] Step expire(u32 nowMs);
    // The driver could not send: the transfer fails without a word.
    void abandon(Fault fault);

    bool hasDeadline() const { return m_timerRunning && !done(); }
    u32 deadline() const { return m_deadlineMs; }
    State state() const { return m_state; }
    Fault fault() const { return m_fault; }
    bool done() const { return m_state == State::Finished || m_state == State::Failed; }
    u16 lastBlock() const { return m_lastBlock; }
    // The download's last (short) block is out; its ACK ends the transfer.
    bool finalBlockSent() const { return m_lastBlockShort; }
    const Endpoint& client() const { return m_client; }

private:
    void send(Step& step, std::vector<u8> packet, u32 nowMs);
    void sendNextBlock(Step& step, u32 nowMs);
    void onAck(Step& step, u16 block, u32 nowMs);
    void onData(Step& step, u16 block, const u8* data, u32 length, u32 nowMs);
    void resend(Step& step, u32 nowMs);
    // An error the client is told of, once.
    void fail(Step& step, Fault fault, u16 code);
    void finish(Step& step);

    TransferRules m_rules;
    Endpoint m_client;
    TransferFile& m_file;
    State m_state = State::Idle;
    Fault m_fault = Fault::None;
    u16 m_lastBlock = 0;           // the block last sent (downloads) or acknowledged (uploads)
    bool m_lastBlockShort = false; // the download's final block is out
    bool m_uploadComplete = false;
    bool m_uploadWhole = false; // the upload's last block is written: its file is complete
    std::vector<u8> m_lastPacket;
    bool m_timerRunning = false;
    u32 m_deadlineMs = 0;
    u32 m_retransmissions = 0;
};

} // namespace TftpEngine
