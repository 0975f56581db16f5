#pragma once
// A TCP connection that this side opens; every rack control connection is one.
#include "vcom/IVComConnector.h"
#include "vcom/VComAbstractTcpSocket.h"

namespace VCOM {

class VComTcpClientSocket : public VComAbstractTcpSocket, public IVComConnector {
public:
    VComTcpClientSocket();
    ~VComTcpClientSocket() override;

    // 1 while the connect runs in the socket layer (onConnected or onConnectionFailed follows),
    // 0 when it completed at once (onConnected follows), or a failure status.
    [[nodiscard]] u32 connect(const VComSocketAddress& local, const VComSocketAddress& remote, u16 port) override;

    u32 onConnected(int result) override;

private:
    VSOCK_ENDPOINT m_remote;
};

} // namespace VCOM
