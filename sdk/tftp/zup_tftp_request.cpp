// One read request: its own socket, the file, the block in flight and its two timers.
#include "tftp/zup_tftp_server_private.h"

#include <cerrno>
#include <cstring>
#include <new>

namespace {

// Log prefixes that tell which path a line came from. kReceiveStep is passed to
// zup_tftp_socket_event_received, which uses it for trouble in the receive itself.
const char kNewStep[] = "zup_tftp_server_request__new";
const char kProgressStep[] = "zup_tftp_server_request__progress__releasable";
const char kSendStep[] = "zup_tftp_server_request__send_message";
const char kRetryStep[] = "zup_tftp_server_request__retry_timer_cb";
const char kAbortStep[] = "zup_tftp_server_request__abort_timer_cb";
const char kSocketStep[] = "zup_tftp_server_request__socket_cb";
const char kReceiveStep[] = "zup_tftp_server_request__recv_message";

zup_log_t* logOf(const zup_tftp_server_request* request)
{
    return zup_tftp_server_log(request->server);
}

// Null when the server has no environment; closeSocketAndFile tests for that before it unregisters
// the socket.
zup_event_loop* loopOf(const zup_tftp_server_request* request)
{
    return request->server->env ? request->server->env->loop : nullptr;
}

// The requests of a server share its error_text buffer, so use the result before the next error
// lookup.
const char* errorText(zup_tftp_server_request* request, zup_error_t code)
{
    return zup_error_message(code, request->server->error_text);
}

// Clearing both pointers lets release run this again after an error or completion, and makes
// armTimer add a new timer instead of updating a removed one.
void stopTimers(zup_tftp_server_request* request)
{
    if (request->retry_timer)
        (void)zup_timer_event_remove(request->retry_timer);
    if (request->abort_timer)
        (void)zup_timer_event_remove(request->abort_timer);
    request->retry_timer = nullptr;
    request->abort_timer = nullptr;
}

void closeSocketAndFile(zup_tftp_server_request* request)
{
    // The loop has to forget the socket before it is closed, or it would go on watching a dead
    // handle that the system may give to a new socket.
    if (zup_socket_is_valid(request->socket)) {
        if (zup_event_loop* loop = loopOf(request))
            (void)zup_event_loop_socket_remove(loop, request->socket, ZUP_SOCKET_EVENT_READ);
        zup_socket_close(&request->socket);
    }
    if (request->file) {
        std::fclose(request->file);
        // An ended request comes through here again when it is released; the null pointer prevents
        // a second fclose.
        request->file = nullptr;
    }
}

// Runs the owner's event callback; 1 when the owner released the request in it (now freed).
int notify(zup_tftp_server_request* request)
{
    zup_tftp_server_request_event_fn fn = request->server->event_fn;
    if (fn) {
        // While this count is above 0, release only marks the request, so the pointer stays valid
        // for the callback and for the lines after it. It is a count and not a flag so that in
        // nested callbacks only the outermost one deletes.
        request->in_callback += 1;
        fn(request);
        request->in_callback -= 1;
    }
    if (request->in_callback == 0 && request->release_pending) {
        delete request;
        return 1;
    }
    return 0;
}

// Moves to a new state and tells the owner, returning 1 when the owner released the request in the
// callback. Setting the current state again does nothing and runs no callback.
int setState(zup_tftp_server_request* request, int state, zup_error_t error)
{
    if (state == request->state)
        return 0;
    // Timers, socket and file go before the callback runs, so the owner sees an ERROR request that
    // is already stopped, with its error code set.
    if (state == ZUP_TFTP_REQUEST_STATE_ERROR) {
        stopTimers(request);
        closeSocketAndFile(request);
        request->error = error;
    }
    request->state = state;
    return notify(request);
}

zup_error_t sendMessage(zup_tftp_server_request* request, zup_tftp_message* message)
{
    // Reports success without sending, as if the network had lost the datagram, so the caller
    // still arms its timers and the retry path gets exercised.
    if (zup_tftp_server_simulated_failure(request->server)) {
        zup_log(logOf(request), ZUP_LOGLEVEL_DEBUG, "%s: simulated send failure\n", kSendStep);
        return ZUP_ERR_SUCCESS;
    }
    // The call takes the length through a size_t pointer, so a local copy keeps message->length
    // intact for a later resend.
    size_t length = message->length;
    const zup_error_t status = zup_socket_sendto(request->socket, message->data, &length, &message->peer);
    if (status != ZUP_ERR_SUCCESS)
        zup_log(logOf(request), ZUP_LOGLEVEL_ERROR, "%s: error sending request message: %s\n", kSendStep,
                errorText(request, status));
    return status;
}

// Sends the error datagram of code to the client and ends the request with it.
int fail(zup_tftp_server_request* request, zup_error_t code)
{
    (void)zup_tftp_init_error_message(&request->out, code, errorText(request, code));
    // The message reuses the out buffer, overwriting the block in flight. That block is not needed
    // again, because the ERROR state stops the retry timer.
    request->out.peer = request->client;
    (void)sendMessage(request, &request->out);
    // This must follow the send, since entering ERROR closes the socket the datagram goes out on.
    return setState(request, ZUP_TFTP_REQUEST_STATE_ERROR, code);
}

// Starts the timer, or restarts a running one with the full delay. The loop gets the request as
// user data, so stopTimers has to run before the request is freed.
zup_error_t armTimer(zup_tftp_server_request* request, zup_timer_event** timer, zup_timer_event_fn fn,
                     const zup_utime* delay)
{
    if (*timer)
        return zup_timer_event_update_single(*timer, nullptr, delay);
    return zup_event_loop_timer_add_single(loopOf(request), fn, nullptr, delay, request, timer);
}

// Resends the block still held in out. It does not arm itself again, so with timeouts of 2 s and 5
// s a block sent at 0 s is repeated at 2 s and the transfer is aborted at 5 s. The next block gets
// a new timer, because the pointer is null by then.
void retryTimer(int cause, zup_timer_event* event)
{
    auto* request = static_cast<zup_tftp_server_request*>(zup_timer_event_user(event));
    zup_log(logOf(request), ZUP_LOGLEVEL_DEBUG, "%s: starting\n", kRetryStep);
    // A fired single timer is freed by the loop.
    request->retry_timer = nullptr;
    if (cause != 0) {
        zup_log(logOf(request), ZUP_LOGLEVEL_DEBUG, "%s: ignoring non-FIRED event\n", kRetryStep);
        return;
    }
    if (request->state != ZUP_TFTP_REQUEST_STATE_SENDING)
        return;
    const zup_error_t status = sendMessage(request, &request->out);
    // Unlike a failed first send in sendNextBlock, a failed resend does not end the transfer; an
    // ACK of the first copy may still arrive, and otherwise the abort timer ends it.
    if (status != ZUP_ERR_SUCCESS)
        zup_log(logOf(request), ZUP_LOGLEVEL_WARNING, "%s: error re-sending message, will wait for retry (error=%s)\n",
                kRetryStep, errorText(request, status));
    else
        zup_log(logOf(request), ZUP_LOGLEVEL_DEBUG, "%s: finished\n", kRetryStep);
}

void abortTimer(int cause, zup_timer_event* event)
{
    auto* request = static_cast<zup_tftp_server_request*>(zup_timer_event_user(event));
    zup_log(logOf(request), ZUP_LOGLEVEL_DEBUG, "%s: starting\n", kAbortStep);
    // Cleared before setState, whose stopTimers would otherwise remove a timer that has already
    // fired.
    request->abort_timer = nullptr;
    if (cause != 0) {
        zup_log(logOf(request), ZUP_LOGLEVEL_DEBUG, "%s: ignoring non-FIRED event\n", kAbortStep);
        return;
    }
    // The client gets no error datagram here: setState is called directly and not through fail.
    zup_log(logOf(request), ZUP_LOGLEVEL_DEBUG, "%s: switching to ERROR state\n", kAbortStep);
    (void)setState(request, ZUP_TFTP_REQUEST_STATE_ERROR, ZUP_ERR_TIMEDOUT);
}

// Reads and sends the next block, then arms both timers. Returns 1 when the request was freed on
// the way, after which the caller must not touch it. The block stays in out until it is
// acknowledged, which is what retryTimer resends.
int sendNextBlock(zup_tftp_server_request* request)
{
    // The number wraps from 65535 to 0, so files of more than 65535 blocks go on with numbers used
    // before.
    request->block = static_cast<uint16_t>(request->block + 1);
    zup_tftp_message* out = &request->out;
    out->peer = request->client;
    out->data[0] = 0;
    out->data[1] = ZUP_TFTP_OPCODE_DATA;
    // High byte first: block 258 is 0x0102 and goes out as 1, 2.
    out->data[2] = static_cast<uint8_t>(request->block >> 8);
    out->data[3] = static_cast<uint8_t>(request->block);
    // fread need not set errno when it fails, so a value left by an earlier call has to be cleared
    // before it can be trusted below.
    errno = 0;
    const size_t got = std::fread(out->data + 4, 1, ZUP_TFTP_BLOCK_SIZE, request->file);
    // A block cut short by a read error would look like the end of the file.
    if (std::ferror(request->file)) {
        zup_error_t code = errno != 0 ? zup_error_get_last() : ZUP_ERR_SYSTEM;
        if (code == ZUP_ERR_SUCCESS)
            code = ZUP_ERR_SYSTEM;
        zup_log(logOf(request), ZUP_LOGLEVEL_ERROR, "%s(%p): Error reading next block: %s\n", kProgressStep,
                static_cast<void*>(request), errorText(request, code));
        return fail(request, code);
    }
    // Kept for the ACK, which adds it to the total and tells from it whether this was the last
    // block. A file of 1024 bytes goes out as 512, 512 and 0 bytes: the empty third block, a
    // datagram of 4 bytes, marks the end.
    request->block_bytes = static_cast<uint16_t>(got);
    out->length = static_cast<uint32_t>(4 + got);
    zup_error_t status = sendMessage(request, out);
    if (status != ZUP_ERR_SUCCESS) {
        zup_log(logOf(request), ZUP_LOGLEVEL_ERROR, "%s(%p): Error sending next block: %s\n", kProgressStep,
                static_cast<void*>(request), errorText(request, status));
        // Goes straight to ERROR without an error datagram, since the socket has just failed to
        // send.
        return setState(request, ZUP_TFTP_REQUEST_STATE_ERROR, status);
    }
    status = armTimer(request, &request->retry_timer, retryTimer, &request->server->retry_timeout);
    // Each new block restarts the abort timer, so it limits the wait for one acknowledgement and
    // not the length of the whole transfer.
    if (status == ZUP_ERR_SUCCESS)
        status = armTimer(request, &request->abort_timer, abortTimer, &request->server->abort_timeout);
    if (status != ZUP_ERR_SUCCESS)
        return setState(request, ZUP_TFTP_REQUEST_STATE_ERROR, status);
    return 0;
}

// An acknowledgement comes from another address or port: RFC 1350's "unknown transfer ID".
void answerStranger(zup_tftp_server_request* request)
{
    // A local message, because request->out still holds the block that retryTimer may have to send
    // again.
    zup_tftp_message reply{};
    (void)zup_tftp_init_error_message(&reply, ZUP_ERR_INVALIDDATA, errorText(request, ZUP_ERR_INVALIDDATA));
    reply.peer = request->in.peer;
    (void)sendMessage(request, &reply);
}

// Takes one datagram and, when it acknowledges the block in flight, counts that block and sends
// the next or completes the transfer. The request may be freed by a callback on the way, hence the
// returns straight after setState and notify.
void socketCallback(int cause, zup_socket_t socket, int type, void* context)
{
    auto* request = static_cast<zup_tftp_server_request*>(context);
    zup_log_t* log = logOf(request);
    zup_tftp_message* in = &request->in;
    if (!zup_tftp_socket_event_received(request->server, kSocketStep, kReceiveStep, cause, socket, type, in))
        return;
    // An ACK is 4 bytes, opcode and block number. The test comes before the bytes are read, so a
    // stranger's shorter datagram gets no answer either.
    if (in->length < 4) {
        zup_log(log, ZUP_LOGLEVEL_DEBUG, "%s: Ignoring invalid message (length %u < 4)\n", kSocketStep, in->length);
        return;
    }
    if (!zup_sockaddr_equal(&in->peer, &request->client)) {
        zup_log(log, ZUP_LOGLEVEL_NOTICE, "%s: message from another address or port\n", kSocketStep);
        // An ERROR is never answered: two transfers that answer each other's would never stop.
        if (zup_tftp_message_opcode(in) != ZUP_TFTP_OPCODE_ERROR)
            answerStranger(request);
        return;
    }
    const uint16_t block = static_cast<uint16_t>(in->data[2] << 8 | in->data[3]);
    // A repeated ACK of an earlier block is dropped here. Answering it with another block would
    // double the traffic from then on, since each copy of a block draws an ACK of its own.
    if (request->state != ZUP_TFTP_REQUEST_STATE_SENDING || zup_tftp_message_opcode(in) != ZUP_TFTP_OPCODE_ACK ||
        block != request->block)
        return;
    request->transferred += request->block_bytes;
    // The short block ends the file, also when its number wrapped to 0.
    if (request->block_bytes < ZUP_TFTP_BLOCK_SIZE) {
        // setState cleans up only for ERROR, so completion stops the timers and closes the file
        // and socket itself, before the owner's callback runs.
        stopTimers(request);
        closeSocketAndFile(request);
        if (setState(request, ZUP_TFTP_REQUEST_STATE_COMPLETED, ZUP_ERR_SUCCESS))
            return;
    }
    // Reports the acknowledged block. After the last block this is a second callback, following
    // the one for the change to COMPLETED.
    if (notify(request))
        return;
    // For a completed request the call below does nothing, as the state is no longer SENDING.
    request->block_bytes = 0;
    (void)zup_tftp_server_request__progress(request);
}

} // namespace

// Checks the text alone, component by component, without touching the file system.
bool zup_tftp_name_stays_inside(const char* name)
{
    if (!name || name[0] == '\0' || name[0] == '/')
        return false;
    const char* component = name;
    for (const char* p = name;; ++p) {
        // Unsigned, so that bytes from 0x80 up are not taken for negative numbers and refused as
        // control bytes.
        const auto byte = static_cast<unsigned char>(*p);
        if (byte == '/' || byte == '\0') {
            // Only a component of exactly two dots is refused. In "a/../b" the component starts at
            // 2 and the slash is at 4, a length of 2, so the name fails; "..a" has length 3 and
            // passes.
            if (p - component == 2 && component[0] == '.' && component[1] == '.')
                return false;
            // Tested after the dots, so that a name ending in "/.." is still refused.
            if (byte == '\0')
                return true;
            component = p + 1;
        } else if (byte == '\\' || byte < 0x20 || byte == 0x7F) {
            return false;
        }
    }
}

zup_error_t zup_tftp_path_of(const char* root, const char* name, char* path, size_t size)
{
    if (!root || !path || !zup_tftp_name_stays_inside(name))
        return ZUP_ERR_ACCES;
    const int length = std::snprintf(path, size, "%s/%s", root, name);
    // snprintf returns the length without the terminator, so a result equal to size was cut. Root
    // "/srv" and name "a/b" make 8 characters and need a size of at least 9.
    return length >= 0 && static_cast<size_t>(length) < size ? ZUP_ERR_SUCCESS : ZUP_ERR_INVALIDDATA;
}

// Makes a request in its initial state with a bound, registered socket and puts it on the server's
// list. On failure everything is undone and *made is left alone. The file is not opened until
// progress runs.
zup_error_t zup_tftp_server_request__new(zup_tftp_server* server, const zup_sockaddr* client, const char* name,
                                         zup_tftp_server_request** made)
{
    zup_log_t* log = zup_tftp_server_log(server);
    // A longer name cut to fit would name another file.
    if (std::strlen(name) >= ZUP_TFTP_NAME_SIZE)
        return ZUP_ERR_INVALIDDATA;
    auto* request = new (std::nothrow) zup_tftp_server_request{};
    if (!request) {
        zup_log(log, ZUP_LOGLEVEL_WARNING, "%s: Error allocating request: NO_MEMORY\n", kNewStep);
        return ZUP_ERR_NOMEMORY;
    }
    // The node carries the request as its item, which is how the server gets from its list back to
    // the request.
    zup_list_node_init(&request->node, request);
    request->server = server;
    request->socket = ZUP_SOCKET_INVALID;
    request->client = *client;
    std::memcpy(request->filename, name, std::strlen(name) + 1);

    // Port 0 lets the system pick a free port, which identifies this transfer to the client; the
    // name lookup further down finds out which one it got.
    zup_sockaddr any{};
    zup_error_t status = zup_sockaddr_init_unspec(&any, AF_INET, 0);
    if (status == ZUP_ERR_SUCCESS)
        status = zup_socket_bind_datagram(&request->socket, &any);
    if (status != ZUP_ERR_SUCCESS) {
        zup_log(log, ZUP_LOGLEVEL_WARNING, "%s: Error opening socket: %s\n", kNewStep,
                zup_error_message(status, server->error_text));
        delete request;
        return status;
    }
    status = zup_socket_get_name(request->socket, &request->server_addr);
    if (status != ZUP_ERR_SUCCESS) {
        zup_log(log, ZUP_LOGLEVEL_WARNING, "%s: Error getting server address: %s\n", kNewStep,
                zup_error_message(status, server->error_text));
        zup_socket_close(&request->socket);
        delete request;
        return status;
    }
    // A request the loop does not serve could only end by its abort timer: refuse it instead.
    status =
        zup_event_loop_socket_add(loopOf(request), request->socket, ZUP_SOCKET_EVENT_READ, socketCallback, request);
    if (status != ZUP_ERR_SUCCESS) {
        zup_log(log, ZUP_LOGLEVEL_WARNING, "%s: Error registering socket: %s\n", kNewStep,
                zup_error_message(status, server->error_text));
        zup_socket_close(&request->socket);
        delete request;
        return status;
    }
    request->out.peer = *client;
    // Listed only once nothing can fail any more, so the error paths above can delete the request
    // without unlinking it.
    zup_list_insert_tail(&server->requests, &request->node);
    *made = request;
    return ZUP_ERR_SUCCESS;
}

// Returns 1 to go on, 0 when the owner refuses and -1 when the owner released the request, which
// is then freed. The owner is asked before the name is checked against the root, so the callback
// may see a name that progress will refuse.
int zup_tftp_server_request__accept(zup_tftp_server_request* request)
{
    zup_tftp_server_request_accept_fn fn = request->server->accept_fn;
    if (!fn)
        return 1;
    request->in_callback += 1;
    const int accepted = fn(request);
    request->in_callback -= 1;
    if (request->in_callback == 0 && request->release_pending) {
        delete request;
        return -1;
    }
    return accepted != 0 ? 1 : 0;
}

// Opens the file on the first call, then sends one block per call: the server makes the first call
// and socketCallback one after each acknowledged block. Returns 1 when the request was freed in a
// callback.
int zup_tftp_server_request__progress(zup_tftp_server_request* request)
{
    if (request->state == ZUP_TFTP_REQUEST_STATE_NONE) {
        char path[ZUP_TFTP_ROOT_SIZE + 1 + ZUP_TFTP_NAME_SIZE]; // the longest root and name fit
        zup_error_t code = zup_tftp_path_of(request->server->root, request->filename, path, sizeof path);
        if (code != ZUP_ERR_SUCCESS) {
            zup_log(logOf(request), ZUP_LOGLEVEL_ERROR, "%s: Refusing a name outside the root: %s\n", kProgressStep,
                    errorText(request, code));
        } else {
            request->file = std::fopen(path, "rb");
            if (!request->file) {
                code = zup_error_get_last();
                zup_log(logOf(request), ZUP_LOGLEVEL_ERROR, "%s: Error opening file: %s\n", kProgressStep,
                        errorText(request, code));
            }
        }
        if (code != ZUP_ERR_SUCCESS)
            return fail(request, code);
        // The owner may release the request when told of SENDING; going on to the first block
        // would then use freed memory.
        if (setState(request, ZUP_TFTP_REQUEST_STATE_SENDING, ZUP_ERR_SUCCESS))
            return 1;
    }
    if (request->state == ZUP_TFTP_REQUEST_STATE_SENDING)
        return sendNextBlock(request);
    return 0;
}

void* zup_tftp_server_request__get_context(const zup_tftp_server_request* request)
{
    return request->context;
}

void zup_tftp_server_request__set_context(zup_tftp_server_request* request, void* context)
{
    request->context = context;
}

zup_tftp_server* zup_tftp_server_request__get_server(const zup_tftp_server_request* request)
{
    return request->server;
}

uint32_t zup_tftp_server_request__get_type(const zup_tftp_server_request* request)
{
    return request->type;
}

const char* zup_tftp_server_request__get_filename(const zup_tftp_server_request* request)
{
    return request->filename;
}

const zup_sockaddr* zup_tftp_server_request__get_client_addr(const zup_tftp_server_request* request)
{
    return &request->client;
}

const zup_sockaddr* zup_tftp_server_request__get_server_addr(const zup_tftp_server_request* request)
{
    return &request->server_addr;
}

int zup_tftp_server_request__get_state(const zup_tftp_server_request* request)
{
    return request->state;
}

zup_error_t zup_tftp_server_request__get_error(const zup_tftp_server_request* request)
{
    return request->error;
}

uint32_t zup_tftp_server_request__num_bytes_transferred(const zup_tftp_server_request* request)
{
    return request->transferred;
}

void zup_tftp_server_request__release(zup_tftp_server_request* request)
{
    if (!request)
        return;
    stopTimers(request);
    closeSocketAndFile(request);
    // Unlinked even when the freeing has to wait, so that the loop in zup_tftp_server__terminate
    // always finds a new head.
    zup_list_remove(&request->node);
    // notify or accept is still on the stack and will read the request again; whichever it is does
    // the delete once the count is back to 0.
    if (request->in_callback > 0) {
        request->release_pending = 1;
        return;
    }
    delete request;
}
