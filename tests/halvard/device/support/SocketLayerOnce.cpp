#include "SocketLayerOnce.h"

#include "OSWRAP/oswrap.h"
#include "vsock/vsock_wrapped.h"

namespace devtest {

void ensureSocketLayer()
{
    static const bool started = [] {
        oswrap_init();
        vsock_wrappedSocketInitModule();
        return true;
    }();
    (void)started;
}

} // namespace devtest
