#pragma once
// One read transfer of the module-firmware TFTP server: its own UDP socket on local port
// 2000 + child index and the open file, driving a transfer of the TFTP engine (which holds the
// blocks, the acknowledgement rules and the retransmission deadline) with the datagrams that
// arrive and the task's ticks. Created, driven and released by TFTPServer on the "TFTP" task only.
#include "KLIB/oswrap_timer.h"
#include "fsw/fsw.h"
#include "fwupdate/tftp/TFTPPacket.h"
#include "fwupdate/tftp/TFTPTypes.h"
#include "fwupdate/tftpengine/TftpTransfer.h"
#include "vcom/VComUdpSocket.h"

#include <atomic>
#include <memory>

class TFTPSender : public VCOM::IVComWakeupFunction, public VCOM::IVComCallback {
public:
    enum State {
        STATE_IDLE = 0,
        STATE_CONFIGURED = 1,    // file open
        STATE_WAIT_ACK = 2,      // waiting for the ACK of a full block
        STATE_WAIT_LAST_ACK = 3, // waiting for the ACK of the last (short) block
        STATE_TIMED_OUT = 4,
        STATE_RETIRED = 5, // finished or failed; waiting for the server to release it
    };

    TFTPSender();
    ~TFTPSender() override;
    TFTPSender(const TFTPSender&) = delete;
    TFTPSender& operator=(const TFTPSender&) = delete;

    // Opens the socket towards the client and the file. A TFTP::ERR value; on failure the
    // matching ERROR packet (if any) has been sent.
    [[nodiscard]] s32 Configure(TFTPChildCallbackIF* server, unsigned short index, unsigned int userId, TFTP::TYPE type,
                                VCOM::VComSocketAddress local, unsigned short localPort, VCOM::VComSocketAddress client,
                                unsigned short clientPort, const char* path, TFTP::FILEMODE mode);
    // Opens the socket towards the client only to refuse the request with reason's ERROR
    // packet; returns reason (or the socket failure).
    [[nodiscard]] s32 ConfigureRefused(TFTPChildCallbackIF* server, unsigned short index, unsigned int userId,
                                       VCOM::VComSocketAddress local, unsigned short localPort,
                                       VCOM::VComSocketAddress client, unsigned short clientPort, TFTP::ERR reason);

    [[nodiscard]] s32 startTransfer();
    // Called on every tick: retransmits when the deadline has come. 0 nothing done, 2
    // retransmitted, 3 the transfer failed (time-out or socket failure).
    [[nodiscard]] s32 reSend();
    [[nodiscard]] s32 sendError(TFTP::ERR error);
    [[nodiscard]] s32 execLoop();
    [[nodiscard]] s32 terminateSession();
    bool isSame(VCOM::VComSocketAddress& address, unsigned short& port);
    // Delivers the socket's events, and reads the ACKs waiting on the socket (which the "TFTP"
    // task reads itself).
    [[nodiscard]] s32 runUdpCallback();
    // The socket to wait on while an ACK is awaited; -1 otherwise.
    int receiveDescriptor() const;

    // Stops the transfer for good: no more sends or retransmissions, the file closed.
    void retire();
    // True while the last packet handed to the socket has not gone out yet.
    bool sendInFlight();
    bool retired() const { return m_state == STATE_RETIRED; }
    s32 state() const { return m_state; }
    TFTP::ERR error() const { return m_error; }
    // Bytes of first transmissions; may be read from another thread.
    u32 bytesSent() const { return m_bytesSent.load(); }

    // VCOM::IVComWakeupFunction
    u32 wakeup(u16 taskId, VCOM::IVCom& socket) override;

    // VCOM::IVComCallback
    u32 onConnected(u32 userId, s8 session) override;
    u32 onConnectionFailed(u32 userId, s8 session, VCOM::ConnectionError reason) override;
    u32 onDisconnected(u32 userId, s8 session) override;
    u32 onAccepted(u32 userId, s8 session, s8 childSession) override;
    u32 onReceived(u32 userId, s8 session) override;
    u32 onSent(u32 userId, s8 session) override;
    u32 onCommunicationFailed(u32 userId, s8 session, VCOM::CommError reason) override;

private:
    [[nodiscard]] s32 configureCommon(TFTPChildCallbackIF* server, unsigned short index, unsigned int userId,
                                      TFTP::TYPE type, const VCOM::VComSocketAddress& local, unsigned short localPort,
                                      const VCOM::VComSocketAddress& client, unsigned short clientPort,
                                      TFTP::FILEMODE mode);
    [[nodiscard]] TFTP::ERR openSocket();
    [[nodiscard]] s32 failConfiguration(TFTP::ERR error);
    // Hands a datagram to the socket, or keeps it until the previous one has gone out.
    [[nodiscard]] bool transmit(const u8* data, u32 length);
    // Sends what the engine answered and tells the server of each DATA packet; false when the
    // socket refused one (the transfer is then abandoned, error 7).
    [[nodiscard]] bool carryOut(const TftpEngine::Step& step);
    void followState();
    bool fromClient(const VCOM::VComSocketAddress& address, u16 port) const;
    [[nodiscard]] s32 failTransfer(TFTP::ERR error);
    TFTP::ERR errorOf(TftpEngine::Fault fault) const;
    s32 childCallback(TFTP::CHILD_CALLBACK_TYPE type);
    void closeFile();

    TFTPChildCallbackIF* m_server;
    s32 m_state;
    TFTP::ERR m_error;
    TFTP::TYPE m_type;
    unsigned short m_index;
    u32 m_userId;
    VCOM::VComSocketAddress m_local;
    u16 m_localPort;
    VCOM::VComSocketAddress m_client;
    u16 m_clientPort;
    TFTP::FILEMODE m_mode;
    FSW_HANDLE m_file;
    bool m_fileOpen;
    std::atomic<u32> m_bytesSent;
    u8 m_deferred[TFTP::PACKET_SIZE];
    u32 m_deferredLength;    // 0: nothing waits for the socket
    int m_receiveDescriptor; // -1 while the socket task reads the socket
    class File;
    std::unique_ptr<File> m_fileAccess;
    std::unique_ptr<TftpEngine::Transfer> m_transfer;
    // Last: destroyed first, so that no socket event reaches a half-destroyed sender.
    VCOM::VComUdpSocket m_socket;
};
