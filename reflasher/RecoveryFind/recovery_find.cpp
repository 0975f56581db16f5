/*
 * Listens on two UDP ports for BOOTP requests and enters the hardware addresses they carry in the
 * shared device table. A run first takes the process-wide slot and opens its sockets, then loops
 * on a bounded wait and passes what arrives through the request check to the table. The client is
 * told only when an entry changed. Both the state word and the client's own stop flag end the
 * loop, and they are looked at between waits. Table writes happen under device_set_lock(), because
 * other threads read it meanwhile.
 */
#include "RecoveryFind/recovery_find.h"

#include "Shared/WizardLog.h"
#include "Shared/WorkerLink.h"
#include "env/zup_interface_list.h"
#include "platform/zup_reader.h"
#include "socket/zup_sockaddr.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <net/if.h>
#include <sys/socket.h>

// Atomic because a stop request comes from another thread than the run. Starting as ended makes a
// stop before the first run change nothing.
std::atomic<int32_t> g_recovery_find_status{RECOVERY_FIND_ENDED};

namespace {

constexpr size_t kDatagramSize = 1500;
constexpr size_t kChaddrOffset = 28;
// A BOOTP request as failsafe devices send it: the 236-byte header (op 1, Ethernet hardware of 6
// bytes) and the DHCP magic cookie before its options.
constexpr uint8_t kBootRequest = 1;
constexpr uint8_t kEthernet = 1;
constexpr uint8_t kEthernetLength = 6;
constexpr size_t kCookieOffset = 236;
constexpr uint8_t kMagicCookie[4] = {99, 130, 83, 99};
constexpr int kErrorTextSize = RFL_RECOVERY_FIND_TEXT_SIZE;

// Created at first use and shared by the run that takes it and by recovery_find_wait_ended().
WorkerSlot& finderSlot()
{
    static WorkerSlot slot;
    return slot;
}

bool isHostAddress(const uint8_t* mac)
{
    // Any lookup error counts as not local, so such an address can still be listed.
    return zup_interface_get_by_etheraddr(nullptr, mac) == ZUP_ERR_SUCCESS;
}

bool stopAsked(const recovery_find_client* client)
{
    return client->stop != nullptr && client->stop->load();
}

// Sets the state unless a stop was asked for in the meantime.
void setStateUnlessStopping(int32_t state)
{
    // A plain store could wipe out a stop request arriving after the load. A failed exchange
    // reloads now, so the loop ends either with the state stored or with the stop seen.
    int32_t now = g_recovery_find_status.load();
    while (now != RECOVERY_FIND_STOP_REQUESTED && !g_recovery_find_status.compare_exchange_weak(now, state)) {
    }
}

void recovery_update_status(const recovery_find_client* client, uint16_t port, int systemError)
{
    recovery_find_status_detail_t detail{};
    detail.kind = RECOVERY_FIND_STATUS_ERROR;
    std::snprintf(detail.text, sizeof(detail.text), "RECOVERY_FIND: ERROR: Socket init failed(port=%d).(err=%d,%s)\n",
                  port, systemError, std::strerror(systemError));
    log_printf("%s", detail.text);
    if (client->status != nullptr)
        client->status(client->user, &detail);
}

bool openPort(const recovery_find_client* client, uint16_t port, uint32_t interfaceIndex, zup_socket_t* socket)
{
    char errorText[kErrorTextSize] = {};
    // Cleared so that a failure that sets no errno is not reported with an older error's number.
    errno = 0;
    if (recovery_find_sock_init(port, interfaceIndex, socket, errorText) == ZUP_ERR_SUCCESS)
        return true;
    // Taken before logging, which may itself change errno.
    const int systemError = errno;
    log_printf("ERROR: recovery_find_sock_init() failed, %s\n", errorText);
    recovery_update_status(client, port, systemError);
    return false;
}

bool isBootpRequest(const uint8_t* datagram, size_t length)
{
    zup_reader reader = zup_reader_make(datagram, length);
    uint8_t op = 0;
    uint8_t hardwareType = 0;
    uint8_t hardwareLength = 0;
    uint8_t cookie[sizeof(kMagicCookie)] = {};
    // The checks stop at the first mismatch or failed read. Three one-byte reads leave the reader
    // at offset 3, so skipping 236 - 3 = 233 bytes lands on the cookie; with its 4 bytes, a
    // datagram needs at least 240 to pass.
    return zup_reader_u8(&reader, &op) && op == kBootRequest && zup_reader_u8(&reader, &hardwareType) &&
           hardwareType == kEthernet && zup_reader_u8(&reader, &hardwareLength) && hardwareLength == kEthernetLength &&
           zup_reader_skip(&reader, kCookieOffset - 3) && zup_reader_copy(&reader, cookie, sizeof(cookie)) &&
           std::memcmp(cookie, kMagicCookie, sizeof(cookie)) == 0;
}

void recovery_find_read_pkt(const recovery_find_client* client, device_set_s* table, zup_socket_t socket, uint16_t port)
{
    uint8_t datagram[kDatagramSize] = {};
    // Goes in as the room in the buffer and is used afterwards as the number of bytes received.
    size_t length = sizeof(datagram);
    const zup_error_t error = zup_socket_recvfrom(socket, datagram, &length, nullptr);
    if (error != ZUP_ERR_SUCCESS) {
        char message[ZUP_ERROR_MESSAGE_SIZE];
        log_printf("RECOVERY_FIND: ERROR: recvfrom error (%s)\n", zup_error_message(error, message));
        return;
    }
    bool recorded = false;
    {
        // The page and the recovery's servers read the table meanwhile.
        std::lock_guard<std::mutex> lock(device_set_lock());
        recorded = recovery_find_record_request(table, datagram, length, port, isHostAddress);
    }
    // Called after the lock is released: the mutex is not recursive, so a callback that took it
    // here would hang.
    if (recorded && client->updated != nullptr)
        client->updated(client->user);
}

} // namespace

zup_error_t recovery_find_sock_init(uint16_t port, uint32_t interfaceIndex, zup_socket_t* socket, char* errorText)
{
    char message[ZUP_ERROR_MESSAGE_SIZE];
    zup_error_t error = zup_socket_init_datagram(socket, AF_INET);
    if (error != ZUP_ERR_SUCCESS) {
        std::snprintf(errorText, kErrorTextSize, "ERROR: Failed to create Bootp Socket.(err=%s)\n",
                      zup_error_message(error, message));
        return error;
    }
    const char* failed = nullptr; // what failed, in the error text
    // The first step that fails ends the chain. A set failed text both names that step and keeps
    // the later ones, the bind included, from running.
    if ((error = zup_socket_set_reuse_address(*socket, 1)) != ZUP_ERR_SUCCESS) {
        failed = "set Bootp Socket option - reuse_address";
    } else if ((error = zup_socket_set_broadcast(*socket, 1)) != ZUP_ERR_SUCCESS) {
        failed = "set Bootp Socket option - broadcast";
    } else if (interfaceIndex != 0) {
        // Only the served interface: requests of other networks' DHCP clients are no devices of ours.
        char name[IF_NAMESIZE] = {};
        if (if_indextoname(interfaceIndex, name) == nullptr)
            error = zup_error_get_last();
        else if (setsockopt(*socket, SOL_SOCKET, SO_BINDTODEVICE, name,
                            static_cast<socklen_t>(std::strlen(name) + 1)) != 0)
            error = zup_error_get_last();
        if (error != ZUP_ERR_SUCCESS)
            failed = "bind Bootp Socket to the interface";
    }
    if (failed == nullptr) {
        zup_sockaddr address{};
        error = zup_sockaddr_init_unspec(&address, AF_INET, port);
        if (error == ZUP_ERR_SUCCESS)
            error = zup_socket_bind(*socket, &address);
        if (error != ZUP_ERR_SUCCESS)
            failed = "bind Bootp Socket";
    }
    if (failed != nullptr) {
        // Closing may change errno, and openPort() reads it after the return, so it is kept here
        // and put back.
        const int systemError = errno;
        std::snprintf(errorText, kErrorTextSize, "ERROR: Failed to %s.(err=%s)\n", failed,
                      zup_error_message(error, message));
        (void)zup_socket_close(socket);
        errno = systemError;
        return error;
    }
    return ZUP_ERR_SUCCESS;
}

bool recovery_find_record_request(device_set_s* table, const uint8_t* datagram, size_t length, uint16_t port,
                                  bool (*isLocal)(const uint8_t* mac))
{
    if (!isBootpRequest(datagram, length)) {
        log_printf("RECOVERY_FIND: Ignoring a datagram of %zu bytes that is no BOOTP request\n", length);
        return false;
    }
    uint8_t mac[6] = {};
    // The request check has shown at least 240 bytes, so bytes 28 to 33 exist.
    std::memcpy(mac, datagram + kChaddrOffset, sizeof(mac));
    char text[RFL_TEXT_SIZE];
    std::snprintf(text, sizeof(text), "%02x:%02x:%02x:%02x:%02x:%02x", mac[0], mac[1], mac[2], mac[3], mac[4], mac[5]);
    // Capped so that a count beyond the limit cannot lead the search outside the array.
    const uint32_t count = table->count < RFL_MAX_DEVICES ? table->count : RFL_MAX_DEVICES;
    device_info_s* device = nullptr;
    for (uint32_t i = 0; i < count && device == nullptr; ++i) {
        if (std::strcmp(table->devices[i].mac_text, text) == 0)
            device = &table->devices[i];
    }
    bool added = false;
    if (device == nullptr) {
        // A full table refuses only new addresses; a listed device can still get new ports.
        if (count >= RFL_MAX_DEVICES) {
            log_printf("RECOVERY_FIND: ERROR: dev info overflow, limit=%d\n", RFL_MAX_DEVICES);
            return false;
        }
        // Only a new address is looked for among the host's own: a listed one passed that look.
        if (isLocal != nullptr && isLocal(mac)) {
            log_printf("RECOVERY_FIND: Ignoring local ethernet address %02x:%02x:%02x:%02x:%02x:%02x\n", mac[0], mac[1],
                       mac[2], mac[3], mac[4], mac[5]);
            return false;
        }
        // The first slot past the count: with 3 devices this is devices[3], and the count becomes
        // 4 only at the end.
        device = &table->devices[count];
        added = true;
    }
    // A request on port 67 pairs with client port 68, any other with 6800. A device listed with
    // 6700/6800 that now asks on 67 is changed to 67/68 and reported as a change.
    const uint16_t clientPort = port == RFL_BOOTP_SERVER_PORT ? RFL_BOOTP_CLIENT_PORT : RFL_BOOTP_FAILSAFE_CLIENT_PORT;
    // A device asks again and again until it is answered: its repeats change nothing.
    if (!added && device->bootp_rx_port == port && device->bootp_tx_port == clientPort)
        return false;
    std::memcpy(device->mac_text, text, sizeof(text));
    device->bootp_rx_port = port;
    device->bootp_tx_port = clientPort;
    // The record is complete before the count lets the page see it.
    if (added)
        table->count = count + 1;
    return true;
}

int recovery_find_start(const recovery_find_client* client, device_set_s* table, uint32_t interfaceIndex)
{
    static const std::atomic<bool> never{false};
    // Waits for a previous run to end, or for this run's stop. The static flag stands in for a
    // client without one and stays false.
    WorkerSlotHold slot(finderSlot(), client->stop != nullptr ? *client->stop : never);
    // Stopped while waiting: the state word is left untouched, since it may belong to the run
    // still holding the slot.
    if (!slot.held())
        return 0;
    // A stop already asked for goes straight into the state word, which setStateUnlessStopping()
    // then leaves alone, so the loop is not entered.
    g_recovery_find_status = stopAsked(client) ? RECOVERY_FIND_STOP_REQUESTED : RECOVERY_FIND_STARTING;
    zup_socket_t legacySocket = ZUP_SOCKET_INVALID;
    zup_socket_t failsafeSocket = ZUP_SOCKET_INVALID;
    // The failsafe port is required. If only the legacy port fails to open, the error is reported
    // and the run goes on with the failsafe socket.
    if (openPort(client, RFL_BOOTP_FAILSAFE_SERVER_PORT, interfaceIndex, &failsafeSocket)) {
        (void)openPort(client, RFL_BOOTP_SERVER_PORT, interfaceIndex, &legacySocket);
        setStateUnlessStopping(RECOVERY_FIND_LISTENING);
        log_printf("recovery_find_loop() started\n");
        // Bounds how long a stop request can go unnoticed on a quiet network to about 2 seconds.
        const zup_utime wait{2, 0};
        while (g_recovery_find_status == RECOVERY_FIND_LISTENING && !stopAsked(client)) {
            // Filled anew for each wait, because afterwards an entry that is still valid means
            // that socket has data.
            zup_socket_t ready[2] = {legacySocket, failsafeSocket};
            // A timeout or an error leads back to the loop condition, where the stop is checked.
            if (zup_sockets_wait_for_read(ready, 2, &wait) != ZUP_ERR_SUCCESS)
                continue;
            if (zup_socket_is_valid(ready[0])) {
                log_printf("p_bootp_sock received\n");
                recovery_find_read_pkt(client, table, legacySocket, RFL_BOOTP_SERVER_PORT);
            }
            if (zup_socket_is_valid(ready[1])) {
                log_printf("p_bootp_alt_sock received\n");
                recovery_find_read_pkt(client, table, failsafeSocket, RFL_BOOTP_FAILSAFE_SERVER_PORT);
            }
        }
    }
    (void)zup_socket_close(&legacySocket);
    (void)zup_socket_close(&failsafeSocket);
    // Written while the slot is still held, so it cannot overwrite the starting state of the next
    // run.
    g_recovery_find_status = RECOVERY_FIND_ENDED;
    log_printf("RECOVERY_FIND: Done\n");
    log_close_file();
    return 0;
}

int recovery_find_stop()
{
    int32_t running = RECOVERY_FIND_LISTENING;
    // Only a listening or starting run is switched. A failed exchange puts the state it found into
    // running, so the expected value is set again before the second try; an ended state matches
    // neither and stays.
    if (!g_recovery_find_status.compare_exchange_strong(running, RECOVERY_FIND_STOP_REQUESTED)) {
        running = RECOVERY_FIND_STARTING;
        (void)g_recovery_find_status.compare_exchange_strong(running, RECOVERY_FIND_STOP_REQUESTED);
    }
    return 0;
}

bool recovery_find_wait_ended(int timeoutMs)
{
    return finderSlot().waitIdle(timeoutMs);
}
