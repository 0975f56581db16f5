#pragma once
// Read-only TFTP server through which devices fetch their module firmware. It listens on one IPv4
// address and port chosen by its owner and answers each read request from a transfer of its own
// (TFTPSender, local port 2000 + child index, at most 32 at once). All protocol work runs on the
// "TFTP" task; the owner hears of every step through TFTPParentCallbackIF, on that task.
// The server's own socket counts against the socket layer's 32 descriptors, so 31 transfers
// run at once in practice.
//
// Requested names stay inside the served folder: absolute names, ".." components, backslashes,
// control bytes and names longer than 255 characters are refused with ERROR code 2 (access
// violation). Files are served read-only: a write request gets the same answer at once.
//
// With an admission (setAdmission), a request that it does not admit (another host, or a file
// that is not served to that host) is answered with ERROR code 2 from the server's own port and
// is no transfer: it takes no sender slot and the owner hears nothing of it. A transfer under way
// whose host the admission no longer admits ends at the next tick with ERROR code 2 (the owner
// hears PARENT_CALLBACK_FAILED): what the admission withdraws is withdrawn from transfers too.
#include "KLIB/oswrap_timer.h"
#include "fwupdate/tftp/TFTPRequestQueue.h"
#include "fwupdate/tftp/TFTPSender.h"
#include "fwupdate/tftp/TFTPTypes.h"
#include "vcom/VComUdpSocket.h"

#include <mutex>
#include <string>

class TFTPServer : public VCOM::IVComWakeupFunction,
                   public VCOM::IVComCallback,
                   public TFTPTaskIF,
                   public TFTPChildCallbackIF {
public:
    static constexpr u16 MAX_CHILDREN = 32;
    static constexpr u16 FIRST_TRANSFER_PORT = 2000;
    static constexpr u32 FOLDER_LIMIT = 256;

    enum State {
        STATE_CREATED = 0,
        STATE_CONFIGURED = 1,
        STATE_STARTED = 2,
    };

    TFTPServer();
    ~TFTPServer() override;
    TFTPServer(const TFTPServer&) = delete;
    TFTPServer& operator=(const TFTPServer&) = delete;

    // address: IPv4 text to listen on; folder: served folder, ending in "/" (names are appended
    // to it as they are). KLIB_OK, KLIB_LIMIT_COPIED when the folder was cut at 256 characters, or
    // KLIB_E_FAIL_S32.
    [[nodiscard]] s32 Configure(const char* address, unsigned short port, const char* folder,
                                TFTPParentCallbackIF* parent);
    [[nodiscard]] s32 Start();
    // Which requests are taken up; NULL (the default): every request.
    void setAdmission(const TFTPAdmissionIF* admission);
    // Bytes sent by a transfer (each block counted once); 0 for a free slot.
    u32 getCommedSize(unsigned short childIndex);

    s32 deleteChild(unsigned short index);
    [[nodiscard]] s32 createSender(unsigned short* index);
    bool isRegisteredClient(VCOM::VComSocketAddress& address, unsigned short& port);
    [[nodiscard]] s32 runCallback();
    u16 taskId() const { return m_taskId; }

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

    // TFTPTaskIF
    [[nodiscard]] s32 runRegularCallback(unsigned int elapsedMs) override;
    [[nodiscard]] s32 runParentCallback() override;
    [[nodiscard]] s32 runChildCallback() override;
    u32 receiveDescriptors(int* descriptors, u32 capacity) override;

    // TFTPChildCallbackIF
    s32 tskWakeup() override;
    s32 childCallback(unsigned short index, TFTP::CHILD_CALLBACK_TYPE type) override;

private:
    // Grace for a released transfer's last datagram to leave before its socket closes.
    static constexpr u32 RELEASE_GRACE_MS = 1000;

    [[nodiscard]] s32 copyReceivedMessage();
    [[nodiscard]] s32 getRequest(TFTP::OPE* kind, TFTP::FILEMODE* mode, char* name, unsigned int nameSize,
                                 bool* nameCut, netc_addr* source, u16* sourcePort);
    [[nodiscard]] s32 execMessage();
    bool admitted(const char* name, bool nameCut, const netc_addr& source);
    // Answers a request that is not admitted with ERROR code 2 from the server's own port.
    void refuse(const VCOM::VComSocketAddress& client, u16 clientPort);
    s32 execChildError(unsigned short index, s32 error);
    s32 parentCallback(unsigned short index, TFTP::PARENT_CALLBACK_TYPE type);
    // A finished or failed transfer stops at once; its socket (and slot, and port) stays until
    // its last datagram has gone out, and it is destroyed outside its own callback.
    void releaseLater(unsigned short index);
    void releaseFinishedSenders();
    // Ends every transfer under way that the admission no longer admits.
    void withdrawUnadmitted();

    TFTPParentCallbackIF* m_parent;
    const TFTPAdmissionIF* m_admission;
    u32 m_refusalsLogged = 0; // a host asking again and again must not grow the log without end
    s32 m_state;
    u8 m_configured;
    u16 m_taskId;
    VCOM::VComSocketAddress m_address;
    u16 m_port;
    char m_folder[FOLDER_LIMIT + 1];
    TFTPRequestQueue m_requests;
    TFTPSender* m_children[MAX_CHILDREN];
    bool m_releasing[MAX_CHILDREN];
    T_OSWRAP_TIMER m_releaseTimer[MAX_CHILDREN];
    // What each transfer was asked for and by whom, for the admission's later word (task only).
    std::string m_requested[MAX_CHILDREN];
    netc_addr m_requester[MAX_CHILDREN]{};
    std::mutex m_childLock; // slot changes against getCommedSize from the owner's thread
    // Last: destroyed first, so that no socket event reaches a half-destroyed server.
    VCOM::VComUdpSocket m_socket;
};
