#pragma once
// A listening TCP socket with a fixed number of preallocated connections (children), each
// addressed by its session number 1..N. Its owner sees one IVCom whose events carry the session.
#include "vcom/VComAbstractTcpSocket.h"
#include "vcom/VComTcpServerChildSocket.h"

namespace VCOM {

class VComTcpServerSocket : public VComAbstractTcpSocket {
public:
    explicit VComTcpServerSocket(u32 capacity);
    ~VComTcpServerSocket() override;

    // Listens and posts the first accept: 1 while it waits in the socket layer.
    [[nodiscard]] u32 listen(const VComSocketAddress& local, u16 port);
    // Posts the next accept (only while listening without one pending).
    [[nodiscard]] u32 accept();
    // Every connection and then the listening socket; they close at the next runCallback.
    [[nodiscard]] u32 disconnect() override;
    [[nodiscard]] u32 disconnect(s8 session);
    u32 numOfConnection() const override;
    u32 capacityOfConnection() const override;
    // 0: the server; 1..N: that connection while it has a socket; otherwise NULL.
    IVCom* getSession(s8 session) override;
    [[nodiscard]] u32 getChildDestination(s8 session, VComSocketAddress& address, u16& port) const;
    u32 SessionIdToChildId(s8 session) const;
    u32 ChildIdToSessionId(u32 childId) const;
    // Accepted connections first (onAccepted, then their onConnected), then every session's
    // events, then those of the listening socket.
    [[nodiscard]] u32 runCallback(IVComCallback& callback) override;
    u32 onAccepted(int result, int childSocketId) override;

private:
    // Posts an accept into the socket layer.
    [[nodiscard]] u32 postAccept();
    // Hands a latched connection to the lowest free child, or closes it.
    void takeConnection(IVComCallback& callback, const VComSocketCallbackParam& record);
    // Waits a little longer after each failed accept in a row, so a lasting failure cannot spin.
    void backOffAfterAcceptFailure();

    VComTcpServerChildSocket* m_pChildren;
    u32 m_capacity;
    VSOCK_ENDPOINT m_acceptEndpoint;
    u32 m_acceptFailures;
};

} // namespace VCOM
