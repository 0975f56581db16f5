// Connection handles: the shared mode, the domain, and the shared connection's event callback.
#include "dnssd/nt_dnssd.h"
#include "dnssd/nt_dnssd_private.h"
#include "env/nt_log.h"

#include <cstdlib>
#include <cstring>

namespace {

// Removes the shared connection's socket from the loop and releases the connection; the handle
// keeps its shared flag, so that a later release reports the missing connection.
void close_shared_connection(nt_dnssd_handle* handle, const char* function)
{
    // The socket number comes from the reference, so it is read and taken out of the loop while
    // the reference still exists.
    const nt_dnssd_calls* calls = nt_dnssd_calls_get();
    (void)nt_dnssd_remove_socket_logged(handle->loop, calls->ref_sock_fd(handle->shared_connection), handle, function);
    // Deallocating ends the connection for every operation that shares it, not just the one whose
    // answer failed.
    calls->ref_deallocate(handle->shared_connection);
    // The null reference is what the event callback and nt_dnssd_release test before they touch
    // the connection again.
    handle->shared_connection = nullptr;
}

// A result of 0 covers both outcomes, a shared connection and a daemon too old for one; only
// NT_DNSSD_FLAG_SHARED in the handle tells them apart. On an error the handle is left with neither
// connection nor flag.
int start_shared_mode(nt_dnssd_handle* handle, const char* function)
{
    const nt_dnssd_calls* calls = nt_dnssd_calls_get();
    uint32_t version = 0;
    if (calls->daemon_version(&version) != kDNSServiceErr_NoError) {
        nt_log(NT_LOG_ERROR, "%s: failed to get DNS-SD version", function);
        return NT_DNSSD_ERR_CONNECTION;
    }
    // The library's own table reports version 0, which is below 1610100, so with it the handle
    // stays an ordinary one.
    if (version < NT_DNSSD_SHARED_MIN_VERSION) {
        nt_log(NT_LOG_NOTICE, "%s: shared mode not supported - initialising as non-shared mDNS connection", function);
        return 0;
    }
    DNSServiceRef connection = nullptr;
    const DNSServiceErrorType created = calls->create_connection(&connection);
    if (created != kDNSServiceErr_NoError) {
        nt_log(NT_LOG_ERROR, "%s: failed to initialise DNS-SD connection: %d", function, created);
        return NT_DNSSD_ERR_CONNECTION;
    }
    // Connection and flag are stored before the socket is registered, so the event callback finds
    // a complete handle from the first event on.
    handle->shared_connection = connection;
    handle->flags |= NT_DNSSD_FLAG_SHARED;
    const zup_error_t added = zup_event_loop_socket_update(handle->loop, calls->ref_sock_fd(connection),
                                                           ZUP_SOCKET_EVENT_READ, nt_dnssd_handle_handle_event_callback,
                                                           handle, ZUP_EVENT_LOOP_UPDATE_MUST_NOT_EXIST);
    if (added != ZUP_ERR_SUCCESS) {
        char text[ZUP_ERROR_MESSAGE_SIZE];
        nt_log(NT_LOG_ERROR, "%s: could not add to event loop: %s (%d)", function, zup_error_message(added, text),
               added);
        // The socket never entered the loop, so undoing the setup takes only the reference, the
        // pointer and the flag.
        calls->ref_deallocate(connection);
        handle->shared_connection = nullptr;
        handle->flags &= ~static_cast<uint32_t>(NT_DNSSD_FLAG_SHARED);
        return NT_DNSSD_ERR_RESOURCE;
    }
    return 0;
}

} // namespace

// The caller's pointer is written only on success; after an error it keeps its old value.
int nt_dnssd_new_with_size(zup_event_loop* loop, nt_dnssd_handle** handle, uint32_t flags, uint32_t /*size*/)
{
    if (!loop || !handle)
        return ZUP_ERR_INVALIDPARAMETER;
    // Zeroed memory already means no domain, no flags and no shared connection.
    auto* made = static_cast<nt_dnssd_handle*>(calloc(1, sizeof(nt_dnssd_handle)));
    if (!made)
        return NT_DNSSD_ERR_RESOURCE;
    made->loop = loop;
    nt_dnssd_postprocess_init(&made->postprocess);
    // The caller's flags are not stored: the handle's own flags gain NT_DNSSD_FLAG_SHARED only
    // when sharing really started.
    if (flags & NT_DNSSD_FLAG_TRY_SHARED) {
        const int result = start_shared_mode(made, __func__);
        if (result != 0) {
            free(made);
            return result;
        }
    }
    *handle = made;
    return 0;
}

// Services keep a pointer to their handle and read its loop and list when they are released, so
// release them before the handle.
void nt_dnssd_release(nt_dnssd_handle* handle)
{
    if (!handle) {
        nt_log(NT_LOG_WARNING, "%s: null handle", __func__);
        return;
    }
    // The flag outlives a connection closed after a failed answer, and that case ends in the
    // warning below.
    if (handle->flags & NT_DNSSD_FLAG_SHARED) {
        if (handle->shared_connection) {
            const nt_dnssd_calls* calls = nt_dnssd_calls_get();
            (void)nt_dnssd_remove_socket_logged(handle->loop, calls->ref_sock_fd(handle->shared_connection), handle,
                                                __func__);
            // Callbacks run here while the connection is still open. Entries they add wait in the
            // pending chain for the second run below.
            nt_dnssd_postprocess(&handle->postprocess);
            calls->ref_deallocate(handle->shared_connection);
            handle->shared_connection = nullptr;
        } else {
            nt_log(NT_LOG_WARNING, "%s: null SD ref for handle 0x%p", __func__, static_cast<void*>(handle));
        }
    }
    // Entries still pending run once, so that no block outlives the handle.
    nt_dnssd_postprocess(&handle->postprocess);
    free(handle->domain);
    free(handle);
}

// The old string is freed before the new one is copied, so domain must not point into the handle's
// own string. When the copy fails no domain is set, and nt_dnssd_domain_name answers "local".
int nt_dnssd_set_domain(nt_dnssd_handle* handle, const char* domain)
{
    if (!handle)
        return ZUP_ERR_INVALIDPARAMETER;
    free(handle->domain);
    handle->domain = nullptr;
    if (!domain)
        return 0;
    handle->domain = strdup(domain);
    return handle->domain ? 0 : ZUP_ERR_NOMEMORY;
}

// The string belongs to the handle and lasts until the next nt_dnssd_set_domain or the release.
const char* nt_dnssd_domain(const nt_dnssd_handle* handle)
{
    return handle ? handle->domain : nullptr;
}

const char* nt_dnssd_domain_name(const nt_dnssd_handle* handle)
{
    return handle && handle->domain ? handle->domain : "local";
}

void nt_dnssd_handle_handle_event_callback(int cause, zup_socket_t socket, int type, void* context)
{
    auto* handle = static_cast<nt_dnssd_handle*>(context);
    // A true result implies a non-null handle and connection, so the close below has both to work
    // on.
    if (nt_dnssd_event_answer_failed(__func__, cause, socket, type, context,
                                     handle ? handle->shared_connection : nullptr))
        close_shared_connection(handle, __func__);
}
