/*
 * Sets up what the BOOTP server stands on: an unused N.0.0.2 added to the interface as an alias,
 * client addresses counted up from it, and a UDP socket tied to that interface. Ping decides which
 * addresses are free, for the alias and the clients alike, and the path of the ping program is the
 * one piece of state kept here between calls. bootp_add_alias_host drives tryAlias and hands back
 * the host address and the first client address; bootp_remove_alias_host needs that same host
 * address once serving is over.
 */
#include "Libs/bootp/bootp.h"

#include "Shared/WizardLog.h"
#include "Libs/bootp/bootp_packet.h"
#include "env/zup_interface_list.h"
#include "platform/zup_platform.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <net/if.h>
#include <string>
#include <sys/socket.h>
#include <unistd.h>

namespace {

#define BOOTP_MAX_ADDRESSES  128
#define BOOTP_VALIDATE_PINGS 5

// Built on first use, so it is set whoever asks first. Nothing locks it, and the free-address
// probe reads it from another thread, so it must not change while a server runs.
std::string& pingProgram()
{
    static std::string program = BOOTP_PING_PROGRAM;
    return program;
}

// .1 to .254 of the /24: 254 wraps to 1.
uint32_t advance(uint32_t address)
{
    uint32_t host = ntohl(address);
    const uint32_t last = host & 0xFF;
    host = (host & 0xFFFFFF00u) | (last >= 254 || last == 0 ? 1 : last + 1);
    return htonl(host);
}

// Appends one line to the collected error text.
void appendLine(char* text, size_t size, const std::string& line)
{
    // The scan stays inside the buffer; a full or zero-sized buffer takes nothing more, and a line
    // too long for the rest is cut.
    const size_t used = strnlen(text, size);
    if (used + 1 < size)
        std::snprintf(text + used, size - used, "%s", line.c_str());
}

std::string errorMessage(zup_error_t error)
{
    char message[ZUP_ERROR_MESSAGE_SIZE];
    return zup_error_message(error, message);
}

zup_error_t socketFailed(zup_socket_t* socket, const std::string& text, zup_error_t error, char* error_text,
                         size_t size)
{
    std::snprintf(error_text, size, "%s", text.c_str());
    (void)zup_socket_close(socket);
    return error;
}

// One alias attempt: steps 2 to 6 of the search; *failed_at_add tells which error line fits.
zup_error_t tryAlias(const zup_interface* interface, uint32_t* host_address, uint32_t* next_client, bool* failed_at_add)
{
    *failed_at_add = false;
    zup_interface_address listed[BOOTP_MAX_ADDRESSES];
    size_t count = BOOTP_MAX_ADDRESSES;
    zup_error_t error = zup_interface_list_all_addresses(interface, &count, listed);
    if (error != ZUP_ERR_SUCCESS)
        return error;
    if (count == 0)
        return ZUP_ERR_INVALIDDATA;
    // The scan below must stay within the entries of listed, whatever count was reported.
    if (count > BOOTP_MAX_ADDRESSES)
        count = BOOTP_MAX_ADDRESSES;
    const std::string host = bootp_address_text(*host_address);
    std::string candidate;
    for (int n = 1; n <= 254 && candidate.empty(); ++n) {
        bool taken = false;
        for (size_t i = 0; i < count; ++i)
            taken = taken || (ntohl(zup_sockaddr_host_inet(&listed[i].address)) >> 24) == static_cast<uint32_t>(n);
        if (taken)
            continue;
        const std::string text = std::to_string(n) + ".0.0.2";
        int answered = 0;
        error = bootp_check_ip_exist(text.c_str(), &answered);
        // A ping that could not be run says nothing about the address, so the attempt ends instead
        // of taking it as free.
        if (error != ZUP_ERR_SUCCESS)
            return error;
        if (text == host || answered)
            continue;
        log_printf("BOOTP: Got a valid ip %s\n", text.c_str());
        candidate = text;
    }
    if (candidate.empty())
        return ZUP_ERR_ADDRINUSE;
    *failed_at_add = true;
    *host_address = inet_addr(candidate.c_str());
    log_printf("BOOTP: New Host ip address = %s\n", candidate.c_str());
    zup_interface_address alias{};
    if (zup_sockaddr_init(&alias.address, AF_INET, candidate.c_str(), 0) != ZUP_ERR_SUCCESS) {
        log_printf("BOOTP: Failed to set new_address's ip\n");
        return ZUP_ERR_INVALIDPARAMETER;
    }
    if (zup_sockaddr_init(&alias.netmask, AF_INET, "255.255.255.0", 0) != ZUP_ERR_SUCCESS) {
        log_printf("BOOTP: Failed to set new_address's netmask\n");
        return ZUP_ERR_INVALIDPARAMETER;
    }
    error = zup_interface_add_address(interface->name, &alias);
    if (error != ZUP_ERR_SUCCESS) {
        log_printf("BOOTP: Failed to add new address(%s:255.255.255.0)\n", candidate.c_str());
        return error;
    }
    // The alias counts only once it answers: up to five pings with a second between them, ending
    // at the first answer. Unlike in the search above, a ping that cannot be run counts as no
    // answer.
    int answered = 0;
    for (int i = 0; i < BOOTP_VALIDATE_PINGS && !answered; ++i) {
        if (i > 0)
            (void)zup_sleep_ms(1000);
        if (bootp_check_ip_exist(candidate.c_str(), &answered) != ZUP_ERR_SUCCESS)
            answered = 0;
    }
    if (!answered) {
        // The alias is already on the interface here, so it is taken off again before the caller's
        // next attempt.
        log_printf("BOOTP: Failed to validate new address(%s:255.255.255.0)\n", candidate.c_str());
        (void)bootp_remove_alias_host(*host_address, interface->name);
        return ZUP_ERR_ADDRNOTAVAIL;
    }
    *next_client = *host_address;
    return bootp_get_next_client_addr(next_client, *host_address);
}

} // namespace

std::string bootp_address_text(uint32_t address)
{
    char text[INET_ADDRSTRLEN] = {};
    in_addr in{};
    in.s_addr = address;
    inet_ntop(AF_INET, &in, text, sizeof text);
    return text;
}

void bootp_set_ping_program(const char* path)
{
    pingProgram() = path != nullptr ? path : BOOTP_PING_PROGRAM;
}

// The pointer belongs to the stored string and can go stale at the next bootp_set_ping_program;
// copy the text to keep it.
const char* bootp_ping_program()
{
    return pingProgram().c_str();
}

zup_error_t bootp_init_socket_addr(uint32_t alternate_ports, zup_sockaddr* server, zup_sockaddr* client)
{
    const uint16_t serverPort = alternate_ports ? BOOTP_ALT_SERVER_PORT : BOOTP_SERVER_PORT;
    // The client address is the broadcast one because a device that asks has no address of its own
    // yet.
    const uint16_t clientPort = alternate_ports ? BOOTP_ALT_CLIENT_PORT : BOOTP_CLIENT_PORT;
    (void)zup_sockaddr_init_inet(server, htonl(INADDR_ANY), serverPort);
    (void)zup_sockaddr_init_inet(client, htonl(INADDR_BROADCAST), clientPort);
    char text[64] = {};
    log_printf("BOOTP: Client socket address = %s\n", zup_sockaddr_to_string(client, text, sizeof text));
    return ZUP_ERR_SUCCESS;
}

zup_error_t bootp_init_socket(zup_socket_t* socket, const zup_sockaddr* address, const char* interface_name,
                              char* error_text, size_t size)
{
    zup_error_t error = zup_socket_init_datagram(socket, AF_INET);
    if (error != ZUP_ERR_SUCCESS)
        return socketFailed(socket, "ERROR: Failed to create Bootp Socket.(err=" + errorMessage(error) + ")\n", error,
                            error_text, size);
    // Has to come before the bind below, which is where address reuse is decided.
    error = zup_socket_set_reuse_address(*socket, 1);
    if (error != ZUP_ERR_SUCCESS)
        return socketFailed(
            socket, "ERROR: Failed to set Bootp Socket option - reuse_address.(err=" + errorMessage(error) + ")\n",
            error, error_text, size);
    error = zup_socket_set_broadcast(*socket, 1);
    if (error != ZUP_ERR_SUCCESS)
        return socketFailed(socket,
                            "ERROR: Failed to set Bootp Socket option - broadcast.(err=" + errorMessage(error) + ")\n",
                            error, error_text, size);
    if (setsockopt(*socket, SOL_SOCKET, SO_BINDTODEVICE, interface_name, strnlen(interface_name, IFNAMSIZ)) != 0) {
        // Read at once, before another call can overwrite the last error.
        error = zup_error_get_last();
        return socketFailed(socket,
                            std::string("ERROR: Failed to bind Bootp Socket to interface ") + interface_name +
                                ".(err=" + errorMessage(error) + ")\n",
                            error, error_text, size);
    }
    error = zup_socket_bind(*socket, address);
    if (error != ZUP_ERR_SUCCESS)
        return socketFailed(socket, "ERROR: Failed to set bind Bootp Socket.(err=" + errorMessage(error) + ")\n", error,
                            error_text, size);
    return ZUP_ERR_SUCCESS;
}

zup_error_t bootp_add_alias_host(const zup_interface* interface, uint32_t* host_address, uint32_t* next_client,
                                 char* error_text, size_t size)
{
    log_printf("BOOTP: Host ip address = %s\n", bootp_address_text(*host_address).c_str());
    if (size > 0)
        error_text[0] = '\0';
    zup_error_t error = ZUP_ERR_SUCCESS;
    // error_text gathers one line per failed attempt and keeps them even when a later attempt
    // succeeds; the value returned after the last attempt is that attempt's error alone.
    for (int attempt = 0; attempt < BOOTP_ALIAS_ATTEMPTS; ++attempt) {
        bool failedAtAdd = false;
        error = tryAlias(interface, host_address, next_client, &failedAtAdd);
        if (error == ZUP_ERR_SUCCESS)
            return error;
        if (failedAtAdd)
            appendLine(error_text, size,
                       "ERROR: Failed to set Bootp Server alias address(" + bootp_address_text(*host_address) +
                           ").(err=" + errorMessage(error) + ")\n");
        else
            appendLine(error_text, size,
                       "ERROR: Failed to get Bootp Server alias address.(err=" + errorMessage(error) + ")\n");
    }
    return error;
}

zup_error_t bootp_remove_alias_host(uint32_t address, const char* interface_name)
{
    // The address alone names the alias to remove; the netmask appears only in the log line.
    zup_sockaddr alias{};
    (void)zup_sockaddr_init_inet(&alias, address, 0);
    log_printf("BOOTP: Removing address(%s:255.255.255.0)\n", bootp_address_text(address).c_str());
    return zup_interface_remove_address(interface_name, &alias);
}

zup_error_t bootp_get_next_client_addr(uint32_t* address, uint32_t host_address)
{
    *address = advance(*address);
    // When .3 and .4 both answer, the result is .5, which is not pinged itself. A ping that cannot
    // be run ends the search with the address at hand, so the call returns success on every path.
    for (int i = 0; i < 2; ++i) {
        int answered = 0;
        if (bootp_check_ip_exist(bootp_address_text(*address).c_str(), &answered) != ZUP_ERR_SUCCESS || !answered)
            return ZUP_ERR_SUCCESS;
        *address = advance(*address);
        if (*address == host_address) {
            log_printf("BOOTP: ERROR: No more available IP address for client\n");
            return ZUP_ERR_SUCCESS;
        }
    }
    return ZUP_ERR_SUCCESS;
}
