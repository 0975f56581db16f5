// Services (one DNS-SD operation each), their post-processing, and the guarded answer steps.
#include "dnssd/nt_dnssd.h"
#include "dnssd/nt_dnssd_private.h"
#include "env/nt_log.h"
#include "socket/zup_clock.h"

#include <cstring>

namespace {

// Services on the shared connection queue into the handle's list, so one end of batch runs the
// callbacks of all of them. Without a handle the service's own list is used.
nt_dnssd_postprocess_list* list_of(nt_dnssd_service* service)
{
    if (service->shared && service->handle)
        return &service->handle->postprocess;
    return &service->postprocess;
}

} // namespace

// Opens a private connection for the service, even when the handle holds a shared one, and
// registers its socket with the handle's loop.
int nt_dnssd_init_service(nt_dnssd_handle* handle, nt_dnssd_service* service)
{
    if (!handle || !service)
        return ZUP_ERR_INVALIDPARAMETER;
    const nt_dnssd_calls* calls = nt_dnssd_calls_get();
    DNSServiceRef connection = nullptr;
    const DNSServiceErrorType created = calls->create_connection(&connection);
    if (created != kDNSServiceErr_NoError) {
        nt_log(NT_LOG_ERROR, "%s: failed to initialise DNS-SD connection: %d", __func__, created);
        return NT_DNSSD_ERR_CONNECTION;
    }
    // nt_dnssd_add_handler reads this field, so it is set first whatever the caller's memory held.
    service->shared = 0;
    const int added = nt_dnssd_add_handler(handle, connection, service);
    // The service takes over the connection only when the handler was added; on failure it is
    // still ours to release.
    if (added != 0)
        calls->ref_deallocate(connection);
    return added;
}

// The caller sets service->shared beforehand to ask for the shared connection. On failure the
// service's handle and connection are not written, and the connection stays with the caller.
int nt_dnssd_add_handler(nt_dnssd_handle* handle, DNSServiceRef connection, nt_dnssd_service* service)
{
    if (!handle || !connection || !service)
        return ZUP_ERR_INVALIDPARAMETER;
    // The socket is registered unless the service asks for sharing and the handle really shares. A
    // shared service needs no event of its own, since the handle's callback already watches that
    // socket.
    if (!(service->shared && (handle->flags & NT_DNSSD_FLAG_SHARED))) {
        const zup_error_t added = zup_event_loop_socket_update(
            handle->loop, nt_dnssd_calls_get()->ref_sock_fd(connection), ZUP_SOCKET_EVENT_READ,
            nt_dnssd_service_handle_event_callback, service, ZUP_EVENT_LOOP_UPDATE_MUST_NOT_EXIST);
        if (added != ZUP_ERR_SUCCESS)
            return added;
        // A request for sharing on an ordinary handle is turned off here, so that the later list
        // and removal steps treat the connection as private.
        service->shared = 0;
    }
    service->handle = handle;
    service->connection = connection;
    // This drops the list pointers without freeing blocks, so register callbacks only after the
    // handler has been added.
    nt_dnssd_postprocess_init(&service->postprocess);
    return 0;
}

// The connection must still be open here, since its socket is looked up from it. When the socket
// cannot be removed, the error is returned and the list does not run.
int nt_dnssd_remove_handler(nt_dnssd_service* service)
{
    if (!service || !service->handle || !service->handle->loop)
        return ZUP_ERR_INVALIDSTATE;
    if (!service->shared) {
        const zup_error_t removed = nt_dnssd_remove_socket_logged(
            service->handle->loop, nt_dnssd_calls_get()->ref_sock_fd(service->connection), service, __func__);
        if (removed != ZUP_ERR_SUCCESS)
            return removed;
    }
    // Called on its own, this runs the service's waiting callbacks. During a release those entries
    // have been cleared before, and the run just frees their blocks.
    nt_dnssd_postprocess(&service->postprocess);
    return 0;
}

// Releases the service's reference but leaves its socket in the loop, so nt_dnssd_remove_handler
// comes first. Clearing the handle makes a second call do nothing.
nt_dnssd_service* nt_dnssd_disconnect_service(nt_dnssd_service* service)
{
    if (service && service->handle) {
        nt_dnssd_disconnect_sdref(service->handle, service->connection);
        service->connection = nullptr;
        service->handle = nullptr;
    }
    return service;
}

void nt_dnssd_disconnect_sdref(nt_dnssd_handle* /*handle*/, DNSServiceRef connection)
{
    if (connection)
        nt_dnssd_calls_get()->ref_deallocate(connection);
}

// Drops the service's callbacks without running them, takes the socket out of the loop, releases
// the reference and zeroes the struct, in that order. The memory itself is not freed.
int nt_dnssd_release_service(nt_dnssd_service* service)
{
    if (!service)
        return ZUP_ERR_INVALIDPARAMETER;
    (void)nt_dnssd_postprocess_remove_service(list_of(service), service);
    // A failure here does not stop the release; it is only passed on as the result.
    const int removed = nt_dnssd_remove_handler(service);
    nt_dnssd_disconnect_service(service);
    // With the handle zeroed, a second release finds nothing to do and returns
    // ZUP_ERR_INVALIDSTATE.
    memset(service, 0, sizeof *service);
    return removed;
}

// The callback runs once, at the end of the next batch. Registering the same pair again before
// then still gives one call.
int nt_dnssd_set_notify_when_done(nt_dnssd_service* service, nt_dnssd_postprocess_fn callback, void* context)
{
    if (!service || !callback)
        return ZUP_ERR_INVALIDPARAMETER;
    return nt_dnssd_postprocess_add_node(list_of(service), callback, context, service);
}

int nt_dnssd_clear_notify_when_done(nt_dnssd_service* service, nt_dnssd_postprocess_fn callback, void* context)
{
    if (!service)
        return ZUP_ERR_INVALIDPARAMETER;
    // A single null is compared as a value: a callback with a null context matches an entry stored
    // that way, while a null callback matches no entry and gives NT_DNSSD_ERR_NOT_FOUND.
    if (callback || context)
        return nt_dnssd_postprocess_remove_node(list_of(service), callback, context);
    return nt_dnssd_postprocess_remove_service(list_of(service), service);
}

// For a shared service this runs the handle's whole list, including callbacks that other services
// registered.
void nt_dnssd_process_morecoming(nt_dnssd_service* service, DNSServiceFlags flags)
{
    if (!service || (flags & NT_DNSSD_FLAG_MORE_COMING))
        return;
    nt_dnssd_postprocess(list_of(service));
}

void nt_dnssd_service_handle_event_callback(int cause, zup_socket_t socket, int type, void* context)
{
    auto* service = static_cast<nt_dnssd_service*>(context);
    // A failed answer releases the service from inside its own event: its waiting callbacks are
    // dropped and the owner finds the struct zeroed.
    if (nt_dnssd_event_answer_failed(__func__, cause, socket, type, context, service ? service->connection : nullptr))
        (void)nt_dnssd_release_service(service);
}

zup_error_t nt_dnssd_remove_socket_logged(zup_event_loop* loop, zup_socket_t socket, const void* owner,
                                          const char* function)
{
    // The null callback together with MUST_EXIST asks the loop to remove the event, and an
    // unregistered socket comes back as an error.
    const zup_error_t removed = zup_event_loop_socket_update(loop, socket, ZUP_SOCKET_EVENT_READ, nullptr, nullptr,
                                                             ZUP_EVENT_LOOP_UPDATE_MUST_EXIST);
    if (removed != ZUP_ERR_SUCCESS) {
        char text[ZUP_ERROR_MESSAGE_SIZE];
        nt_log(NT_LOG_ERROR, "%s(%p): Failed to delete event for socket %d: %s (%d)", function, owner, socket,
               zup_error_message(removed, text), removed);
    }
    return removed;
}

// False also covers events that were not processed, such as a null context, a closed connection or
// a foreign socket; in those cases the connection is left alone.
bool nt_dnssd_event_answer_failed(const char* function, int cause, zup_socket_t socket, int type, void* context,
                                  DNSServiceRef connection)
{
    if (!context) {
        nt_log(NT_LOG_ERROR, "%s(%d,%d,%d,%p): Null context", function, cause, socket, type, context);
        return false;
    }
    if (!connection)
        return false;
    // An event whose socket is no longer the connection's is logged and ignored, so it cannot
    // close a connection it does not belong to.
    const int fd = nt_dnssd_calls_get()->ref_sock_fd(connection);
    if (socket != fd) {
        nt_log(NT_LOG_ERROR, "%s(%d,%d,%d,%p): Mismatch between passed socket (%d) and service ref fd (%d)", function,
               cause, socket, type, context, socket, fd);
        return false;
    }
    // The DNS-SD reply callbacks run inside this call. Afterwards context is only printed, not
    // followed.
    const int result = nt_dns_sd_process_result(socket, connection);
    if (result == 0)
        return false;
    nt_log(NT_LOG_CRITICAL, "%s(%d,%d,%d,%p): nt_dns_sd_process_result failed: %d", function, cause, socket, type,
           context, result);
    return true;
}

// The result may be an SDK error or a DNS-SD code, so callers can rely only on 0 against non-zero.
int nt_dns_sd_process_result(zup_socket_t socket, DNSServiceRef connection)
{
    if (!connection)
        return kDNSServiceErr_BadParam;
    const nt_dnssd_calls* calls = nt_dnssd_calls_get();
    const int fd = calls->ref_sock_fd(connection);
    if (fd != socket) {
        nt_log(NT_LOG_ERROR, "%s: Mismatch between passed socket (%d) and service ref fd (%d)", __func__, socket, fd);
        return kDNSServiceErr_BadParam;
    }
    uint8_t byte = 0;
    size_t length = 1;
    // The peek leaves the byte in the socket for the library to read. With nothing waiting it
    // returns an error instead of letting process_result block.
    const zup_error_t peeked = zup_socket_recv_peek_no_wait(socket, &byte, &length);
    if (peeked != ZUP_ERR_SUCCESS)
        return peeked;
    // A successful peek of zero bytes gives the library nothing to read, so it is reported as a
    // bad state.
    if (length == 0) {
        nt_log(NT_LOG_ERROR, "%s: Got nothing to read ..conmon blocks here", __func__);
        return kDNSServiceErr_BadState;
    }
    return calls->process_result(connection);
}

// The limit is turned into a fixed deadline, and each wake-up computes the remaining time from it,
// so restarts do not lengthen the wait. With the default limit, an interruption after 0.2 s leaves
// about 0.3 s.
int nt_dnssd_sdref_process_one(DNSServiceRef connection, const zup_utime* limit)
{
    if (!connection)
        return -1;
    const zup_utime half_second{0, 500000};
    // Work is done on a copy, so the caller's limit keeps its value.
    zup_utime remaining = limit ? *limit : half_second;
    zup_utime deadline;
    zup_clock_get(&deadline);
    zup_utime_add(&deadline, &remaining);
    const zup_socket_t socket = nt_dnssd_calls_get()->ref_sock_fd(connection);
    for (;;) {
        const zup_error_t waited = zup_socket_wait_for_read(socket, &remaining);
        zup_utime now;
        zup_clock_get(&now);
        remaining = deadline;
        zup_utime_sub(&remaining, &now);
        if (waited == ZUP_ERR_SUCCESS) {
            (void)nt_dns_sd_process_result(socket, connection);
            return 0;
        }
        if (waited == ZUP_ERR_TIMEDOUT) {
            // Only a negative seconds field counts as run out. A wait that ends with time left, or
            // with exactly none, starts again with the remainder.
            if (remaining.tv_sec < 0)
                return NT_DNSSD_ERR_NOT_FOUND;
            nt_log(NT_LOG_NOTICE, "%s: early return from wait (%d.%06ld remains), restarting", __func__,
                   static_cast<int>(remaining.tv_sec), static_cast<long>(remaining.tv_usec));
            continue;
        }
        if (waited == ZUP_ERR_INTERRUPTED) {
            // An interruption follows the same rule as an early timeout: it ends the wait only
            // when the deadline has passed.
            if (remaining.tv_sec < 0) {
                nt_log(NT_LOG_INFO, "%s: interrupted (%d.%06ld remains), timed out", __func__,
                       static_cast<int>(remaining.tv_sec), static_cast<long>(remaining.tv_usec));
                return NT_DNSSD_ERR_NOT_FOUND;
            }
            nt_log(NT_LOG_INFO, "%s: interrupted (%d.%06ld remains), restarting", __func__,
                   static_cast<int>(remaining.tv_sec), static_cast<long>(remaining.tv_usec));
            continue;
        }
        char text[ZUP_ERROR_MESSAGE_SIZE];
        nt_log(NT_LOG_ERROR, "%s: %s (%d)", __func__, zup_error_message(waited, text), waited);
        return -1;
    }
}
