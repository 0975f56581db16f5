#include "SocketLayerOnce.h"

#include "OSWRAP/oswrap.h"
#include "vsock/vsock_wrapped.h"

namespace devtest {

void ensureSocketLayer()
{
    static const bool started = [] {
        // A layer that runs already (another fixture of this program started it) answers
        // OSWRAP_E_STATE and serves all the same.
        (void)oswrap_init();
        // Likewise a socket layer that runs already answers VSOCK_OK.
        (void)vsock_wrappedSocketInitModule();
        return true;
    }();
    (void)started;
}

} // namespace devtest
