#pragma once
// The connect of a stream client socket, apart from IVCom so that protocol code can be handed
// any client socket (the TCP one, or one of a test's own).
#include "vcom/VComSocketAddress.h"

#include "KLIB/ktypes.h"

namespace VCOM {

class IVComConnector {
public:
    // 1 while the connect runs (onConnected or onConnectionFailed follows), 0 when it completed
    // at once (onConnected follows), or a failure status.
    [[nodiscard]] virtual u32 connect(const VComSocketAddress& local, const VComSocketAddress& remote, u16 port) = 0;

protected:
    ~IVComConnector() = default;
};

} // namespace VCOM
