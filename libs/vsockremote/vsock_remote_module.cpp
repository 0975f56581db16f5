// The socket module's state callback: one store, in the socket layer.
#include "vsockremote/vsock_remote_client.h"

s32 _module_setStateCallback(VSOCK_STATE_CALLBACK callback)
{
    return vsock_wrappedSocketSetStateCallback(callback);
}

VSOCK_STATE_CALLBACK _module_getStateCallback()
{
    return vsock_wrappedSocketGetStateCallback();
}
