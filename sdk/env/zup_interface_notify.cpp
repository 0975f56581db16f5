// The watcher of interface changes: a kernel routing socket joined to the link and IPv4 address
// groups, served by the event loop.
#include "env/zup_env.h"
#include "env/zup_interface_list.h"
#include "env/zup_netlink.h"

#include <cerrno>
#include <linux/rtnetlink.h>
#include <new>
#include <sys/socket.h>
#include <unistd.h>

// Turns kernel change reports into callbacks on the event loop. Adding a watcher opens a netlink
// socket, makes it non-blocking and registers onReadable with the handle as its context; each
// datagram read is reduced to a mask of interface bits and passed on. The handle owns the socket
// and ends in one of two ways: the caller removes it, or the loop gives up the socket and it is
// freed after a last callback. The caller's context is not a callback argument but is fetched
// through zup_interface_handle_user.
struct zup_interface_handle {
    zup_event_loop* loop;
    zup_socket_t socket;
    zup_interface_changed_fn fn;
    void* context;
};

namespace {

constexpr size_t kReportSize = 4096;
constexpr size_t kLinkHeaderSize = sizeof(ifinfomsg);
constexpr size_t kAddressHeaderSize = sizeof(ifaddrmsg);
// Both family headers carry the index in their second word.
constexpr size_t kIndexOffset = 4;

// The loop must no longer be watching the socket, or it would be left with a closed descriptor and
// a freed context.
void closeAndFree(zup_interface_handle* handle)
{
    zup_socket_close(&handle->socket);
    delete handle;
}

void onReadable(int cause, zup_socket_t socket, int, void* context)
{
    auto* handle = static_cast<zup_interface_handle*>(context);
    if (cause == 1) {
        // The callback runs while the handle is still valid, for instance to fetch its context. It
        // must not remove the handle here, because the next step frees it.
        handle->fn(1, handle, 0);
        closeAndFree(handle);
        return;
    }
    uint8_t report[kReportSize];
    ssize_t received = 0;
    // A signal can interrupt the read before any data arrives, so only that case is retried.
    do {
        received = recv(socket, report, sizeof report, 0);
    } while (received < 0 && errno == EINTR);
    // Covers a wake-up with nothing to read, where the non-blocking socket returns an error; the
    // watcher simply stays registered.
    if (received <= 0)
        return;
    const uint32_t mask = zup_interface_change_mask(report, static_cast<size_t>(received));
    // The callback may remove the handle: nothing touches it afterwards.
    if (mask != 0)
        handle->fn(0, handle, mask);
}

} // namespace

uint32_t zup_interface_change_mask(const void* datagram, size_t length)
{
    zup_reader messages = zup_reader_make(datagram, length);
    uint32_t mask = 0;
    nlmsghdr header{};
    // A length below the header's own size ends the walk, which also keeps the subtraction below
    // from wrapping around.
    while (zup_reader_copy(&messages, &header, sizeof header) && header.nlmsg_len >= sizeof header) {
        // A report longer than the read keeps its first bytes, and with them its index.
        const size_t bodyLength = header.nlmsg_len - sizeof header;
        zup_reader body{};
        const bool whole = zup_reader_split(&messages, bodyLength, &body);
        if (!whole)
            zup_reader_split(&messages, zup_reader_left(&messages), &body);
        // Stays 0 for other message types, which are stepped over without setting a bit.
        size_t familyHeader = 0;
        if (header.nlmsg_type == RTM_NEWLINK || header.nlmsg_type == RTM_DELLINK)
            familyHeader = kLinkHeaderSize;
        else if (header.nlmsg_type == RTM_NEWADDR || header.nlmsg_type == RTM_DELADDR)
            familyHeader = kAddressHeaderSize;
        uint32_t index = 0;
        // The whole family header must be present even though only bytes 4 to 7 are read. Index 34
        // sets bit 2, so interfaces 32 apart share a bit.
        if (familyHeader != 0 && zup_reader_left(&body) >= familyHeader && zup_reader_skip(&body, kIndexOffset) &&
            zup_reader_u32_host(&body, &index))
            mask |= 1u << (index % 32);
        if (!whole)
            break;
        // Messages start on 4-byte boundaries: a length of 45 is followed by 3 bytes of padding.
        // If the padding is cut off, the mask gathered so far is still returned.
        const size_t padding = NLMSG_ALIGN(header.nlmsg_len) - header.nlmsg_len;
        if (!zup_reader_skip(&messages, padding))
            break;
    }
    return mask;
}

zup_error_t zup_interface_add_notify(zup_event_loop* loop, zup_interface_changed_fn fn, void* context,
                                     zup_interface_handle** handle)
{
    if (!loop || !fn || !handle)
        return ZUP_ERR_INVALIDPARAMETER;
    *handle = nullptr;
    auto* made = new (std::nothrow) zup_interface_handle{loop, ZUP_SOCKET_INVALID, fn, context};
    if (!made)
        return ZUP_ERR_NOMEMORY;
    zup_error_t result = zup_netlink_open(&made->socket, RTMGRP_LINK | RTMGRP_IPV4_IFADDR);
    if (result != ZUP_ERR_SUCCESS) {
        // The open failed, so there is no socket to close and only the memory is released.
        delete made;
        return result;
    }
    if (!zup_socket_fits_select(made->socket)) {
        closeAndFree(made);
        return ZUP_ERR_MFILE;
    }
    // Keeps recv from stalling the whole loop when a wake-up brings no data.
    result = zup_socket_set_blocking(made->socket, 0);
    if (result == ZUP_ERR_SUCCESS)
        result = zup_event_loop_socket_add(loop, made->socket, ZUP_SOCKET_EVENT_READ, onReadable, made);
    if (result != ZUP_ERR_SUCCESS) {
        closeAndFree(made);
        return result;
    }
    *handle = made;
    return ZUP_ERR_SUCCESS;
}

zup_error_t zup_interface_add_notify_with_env(zup_env* env, zup_interface_changed_fn fn, void* context,
                                              zup_interface_handle** handle)
{
    if (!env)
        return ZUP_ERR_INVALIDPARAMETER;
    return zup_interface_add_notify(env->loop, fn, context, handle);
}

// Unregisters before closing. The loop's answer is ignored because the handle is freed regardless,
// and the caller must not use it again.
zup_error_t zup_interface_handle_remove(zup_interface_handle* handle)
{
    if (!handle)
        return ZUP_ERR_INVALIDPARAMETER;
    (void)zup_event_loop_socket_remove(handle->loop, handle->socket, ZUP_SOCKET_EVENT_READ);
    closeAndFree(handle);
    return ZUP_ERR_SUCCESS;
}

void* zup_interface_handle_user(const zup_interface_handle* handle)
{
    return handle ? handle->context : nullptr;
}
