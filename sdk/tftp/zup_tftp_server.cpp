// The listening side of the TFTP server: read requests in, one request object each.
#include "tftp/zup_tftp_server_private.h"

#include "platform/zup_platform.h"

#include <cstring>
#include <new>

namespace {

const char kSocketStep[] = "zup_tftp_server__socket_cb";
const char kInitStep[] = "zup_tftp_server__init";

// Null when the server has no environment, which terminate checks before unregistering its socket.
zup_event_loop* loopOf(const zup_tftp_server* server)
{
    return server->env ? server->env->loop : nullptr;
}

zup_tftp_server_request* requestOf(zup_list_node* node)
{
    return static_cast<zup_tftp_server_request*>(node->item);
}

// A read request from a client whose transfer is still SENDING: its retransmission.
bool isRetransmission(const zup_tftp_server* server, const zup_sockaddr* peer)
{
    // The state test matters because ended requests stay listed until the owner releases them.
    // Without it, a client asking for another file from the same port would be ignored as long as
    // its old request is there.
    for (zup_list_node* node = server->requests.head; node; node = node->next) {
        const zup_tftp_server_request* request = requestOf(node);
        if (request->state == ZUP_TFTP_REQUEST_STATE_SENDING && zup_sockaddr_equal(&request->client, peer))
            return true;
    }
    return false;
}

// Turns one datagram into a running transfer: receive, parse, drop repeats, create, ask the owner,
// send block 1. Anything dropped before the request exists gets no reply, so the client notices
// only by its own timeout.
void socketCallback(int cause, zup_socket_t socket, int type, void* context)
{
    auto* server = static_cast<zup_tftp_server*>(context);
    zup_log_t* log = zup_tftp_server_log(server);
    zup_tftp_message* message = &server->received;
    if (!zup_tftp_socket_event_received(server, kSocketStep, "zup_tftp_server__recv_message", cause, socket, type,
                                        message))
        return;
    if (message->length < 2) {
        zup_log(log, ZUP_LOGLEVEL_DEBUG, "%s: Ignoring invalid message (length %u < 2)", kSocketStep, message->length);
        return;
    }
    const uint16_t opcode = zup_tftp_message_opcode(message);
    // Write requests end here too, as do stray DATA, ACK and ERROR datagrams.
    if (opcode != ZUP_TFTP_OPCODE_RRQ) {
        zup_log(log, ZUP_LOGLEVEL_NOTICE, "%s: ignoring message with opcode %d\n", kSocketStep, opcode);
        return;
    }
    // Will point into server->received, which the next datagram overwrites;
    // zup_tftp_server_request__new copies the name into the request.
    const char* name = nullptr;
    int mode = 0;
    const zup_error_t parsed = zup_tftp_parse_read_request(message, &name, &mode);
    if (parsed != ZUP_ERR_SUCCESS) {
        zup_log(log, ZUP_LOGLEVEL_NOTICE, "%s: error parsing read request: %s\n", kSocketStep,
                zup_error_message(parsed, server->error_text));
        return;
    }
    // The file is read in binary and sent unchanged, which is what octet asks for; netascii would
    // need its line ends translated.
    if (mode != ZUP_TFTP_MODE_OCTET) {
        zup_log(log, ZUP_LOGLEVEL_NOTICE, "%s: ignoring message with unsupported mode %s\n", kSocketStep,
                zup_tftp_mode_to_string(mode));
        return;
    }
    // A client that did not hear block 1 in time asks again: that is the same transfer.
    if (isRetransmission(server, &message->peer)) {
        zup_log(log, ZUP_LOGLEVEL_NOTICE, "%s: ignoring repeated read request of a transfer in progress\n",
                kSocketStep);
        return;
    }
    zup_tftp_server_request* request = nullptr;
    // Created before the owner is asked, so that the accept callback can already query the name
    // and both addresses. A refused request has therefore briefly held a socket.
    const zup_error_t made = zup_tftp_server_request__new(server, &message->peer, name, &request);
    if (made != ZUP_ERR_SUCCESS) {
        zup_log(log, ZUP_LOGLEVEL_NOTICE, "%s: error creating request: %s\n", kSocketStep,
                zup_error_message(made, server->error_text));
        return;
    }
    // Below 0 the owner released the request inside the callback and the pointer is dead, so even
    // the rejection path must not touch it.
    const int accepted = zup_tftp_server_request__accept(request);
    if (accepted < 0)
        return;
    if (accepted == 0) {
        zup_log(log, ZUP_LOGLEVEL_NOTICE, "%s: host rejected request\n", kSocketStep);
        // No callback is running at this point, so this frees the request at once.
        zup_tftp_server_request__release(request);
        return;
    }
    (void)zup_tftp_server_request__progress(request);
}

} // namespace

zup_log_t* zup_tftp_server_log(const zup_tftp_server* server)
{
    return server->env ? server->env->log : nullptr;
}

// Each call draws anew. With 25, the remainders 0 to 24 out of 0 to 99 count as failures; 100 or
// more fails every time. At 0 no random number is drawn.
bool zup_tftp_server_simulated_failure(const zup_tftp_server* server)
{
    return server->failure_percent > 0 && zup_random32() % 100 < server->failure_percent;
}

// The common front of both socket callbacks: true only when message holds a fresh datagram to act
// on. After false the callback just returns and the socket stays registered, so one bad receive
// does not stop the listening.
bool zup_tftp_socket_event_received(zup_tftp_server* server, const char* step, const char* receive_step, int cause,
                                    zup_socket_t socket, int type, zup_tftp_message* message)
{
    zup_log_t* log = zup_tftp_server_log(server);
    zup_log(log, ZUP_LOGLEVEL_DEBUG, "%s: starting\n", step);
    if (cause != 0) {
        zup_log(log, ZUP_LOGLEVEL_NOTICE, "%s: ignoring non-FIRED event cause", step);
        return false;
    }
    if (type != ZUP_SOCKET_EVENT_READ) {
        zup_log(log, ZUP_LOGLEVEL_NOTICE, "%s: ignoring non-READ event type", step);
        return false;
    }
    const zup_error_t received = zup_tftp_receive(server, socket, message, receive_step);
    if (received != ZUP_ERR_SUCCESS) {
        zup_log(log, ZUP_LOGLEVEL_WARNING, "%s: Error recving message (will continue): %s\n", step,
                zup_error_message(received, server->error_text));
        return false;
    }
    // Tested after the receive, so the datagram is already off the socket and really lost, not
    // left to be read later.
    if (zup_tftp_server_simulated_failure(server)) {
        zup_log(log, ZUP_LOGLEVEL_DEBUG, "%s: simulated recv failure\n", receive_step);
        return false;
    }
    return true;
}

zup_error_t zup_tftp_receive(zup_tftp_server* server, zup_socket_t socket, zup_tftp_message* message, const char* step)
{
    // Goes in as the room in data and comes back as the number of bytes received.
    size_t length = ZUP_TFTP_MESSAGE_SIZE;
    const zup_error_t status = zup_socket_recvfrom(socket, message->data, &length, &message->peer);
    if (status != ZUP_ERR_SUCCESS) {
        // A failed receive leaves length 0, so the size of an earlier datagram cannot be mistaken
        // for this one's.
        message->length = 0;
        zup_log(zup_tftp_server_log(server), ZUP_LOGLEVEL_WARNING, "%s: Error recving message (will continue): %s\n",
                step, zup_error_message(status, server->error_text));
        return status;
    }
    message->length = static_cast<uint32_t>(length);
    return ZUP_ERR_SUCCESS;
}

// Only allocates; nothing listens until init. Returns null when memory runs out.
zup_tftp_server* zup_tftp_server__new(zup_env* env)
{
    auto* server = new (std::nothrow) zup_tftp_server{};
    if (!server)
        return nullptr;
    server->env = env;
    // Marks the socket as not open, so terminate and delete also work on a server that was never
    // initialised or whose bind failed.
    server->socket = ZUP_SOCKET_INVALID;
    zup_list_init(&server->requests);
    return server;
}

// Copies root, timeouts and address, so the caller need not keep them. The settings are stored
// before the socket is registered, because requests read root and timeouts straight from the
// server.
zup_error_t zup_tftp_server__init(zup_tftp_server* server, const zup_sockaddr* address, const zup_utime* retry_timeout,
                                  const zup_utime* abort_timeout, const char* root)
{
    // The length limit protects the copy into server->root and also keeps root, slash and name
    // within the path buffer that progress builds.
    if (!server || !root || root[0] == '\0' || std::strlen(root) >= ZUP_TFTP_ROOT_SIZE)
        return ZUP_ERR_INVALIDPARAMETER;
    char address_text[128] = "";
    if (address)
        zup_sockaddr_to_string(address, address_text, sizeof address_text);
    zup_log(zup_tftp_server_log(server), ZUP_LOGLEVEL_DEBUG, "%s(%p,%s,%p,%p,%s): starting\n", kInitStep,
            static_cast<void*>(server), address ? address_text : "(null)", static_cast<const void*>(retry_timeout),
            static_cast<const void*>(abort_timeout), root);
    std::memcpy(server->root, root, std::strlen(root) + 1);
    server->retry_timeout = retry_timeout ? *retry_timeout : ZUP_TFTP_DEFAULT_RETRY_TIMEOUT;
    server->abort_timeout = abort_timeout ? *abort_timeout : ZUP_TFTP_DEFAULT_ABORT_TIMEOUT;
    zup_sockaddr listen{};
    if (address) {
        listen = *address;
    } else {
        const zup_error_t any = zup_sockaddr_init_unspec(&listen, AF_INET, ZUP_TFTP_DEFAULT_PORT);
        if (any != ZUP_ERR_SUCCESS)
            return any;
    }
    zup_error_t status = zup_socket_bind_datagram(&server->socket, &listen);
    if (status == ZUP_ERR_SUCCESS)
        status =
            zup_event_loop_socket_add(loopOf(server), server->socket, ZUP_SOCKET_EVENT_READ, socketCallback, server);
    // Covers both failures: terminate closes the socket when only the registration failed and
    // skips it when the bind did.
    if (status != ZUP_ERR_SUCCESS)
        zup_tftp_server__terminate(server);
    return status;
}

void zup_tftp_server__set_request_accept_callback(zup_tftp_server* server, zup_tftp_server_request_accept_fn fn)
{
    server->accept_fn = fn;
}

// Requests look the callback up in the server at each event, so a change also applies to transfers
// already running.
void zup_tftp_server__set_request_event_callback(zup_tftp_server* server, zup_tftp_server_request_event_fn fn)
{
    server->event_fn = fn;
}

void zup_tftp_server__set_context(zup_tftp_server* server, void* context)
{
    server->context = context;
}

void* zup_tftp_server__get_context(const zup_tftp_server* server)
{
    return server->context;
}

// Read at each send and receive, so it takes effect at once, also for running transfers.
void zup_tftp_server__set_simulated_failure_probability(zup_tftp_server* server, uint32_t percent)
{
    server->failure_percent = percent;
}

zup_error_t zup_tftp_server__get_address(const zup_tftp_server* server, zup_sockaddr* address)
{
    if (!server || !address)
        return ZUP_ERR_INVALIDPARAMETER;
    return zup_socket_get_name(server->socket, address);
}

void zup_tftp_server__terminate(zup_tftp_server* server)
{
    if (!server)
        return;
    // Ends because release unlinks the head even when it has to postpone the freeing, as when the
    // owner calls this from inside a request's callback.
    while (server->requests.head)
        zup_tftp_server_request__release(requestOf(server->requests.head));
    if (zup_socket_is_valid(server->socket)) {
        // Unregistered before it is closed, so that the loop never watches a closed handle.
        if (zup_event_loop* loop = loopOf(server))
            (void)zup_event_loop_socket_remove(loop, server->socket, ZUP_SOCKET_EVENT_READ);
        zup_socket_close(&server->socket);
    }
}

void zup_tftp_server__delete(zup_tftp_server* server)
{
    if (!server)
        return;
    // Has to come first: releasing a request reaches the event loop through the server, which must
    // still exist.
    zup_tftp_server__terminate(server);
    delete server;
}
