#include "Libs/bootp/bootp_server.h"

#include "Shared/WizardLog.h"
#include "Libs/bootp/bootp.h"
#include "env/zup_interface_list.h"
#include "platform/zup_platform.h"
#include "socket/zup_socket.h"

#include <atomic>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace {

std::atomic<int32_t> g_bootp_status{BOOTP_STATE_ENDED};

// Moves to the state unless a stop was requested meanwhile.
void setStateUnlessStopped(int32_t state)
{
    int32_t current = g_bootp_status.load();
    while (current != BOOTP_STATE_STOP && !g_bootp_status.compare_exchange_weak(current, state)) {
    }
}

// The first selected record from `from` on, against the table's current count.
int nextSelected(const device_set_s* devices, int from)
{
    const int count = static_cast<int>(devices->count < RFL_MAX_DEVICES ? devices->count : RFL_MAX_DEVICES);
    for (int i = from; i < count; ++i) {
        if (devices->devices[i].selected)
            return i;
    }
    return -1;
}

// Serves one device until it has an address, the stop comes or its requests fail.
void serveDevice(zup_socket_t socket, const bootp_callback_record* record, bootp_env_s* env, device_info_s* device)
{
    const zup_utime wait{2, 0};
    while (g_bootp_status.load() == BOOTP_STATE_RUNNING) {
        if (zup_socket_wait_for_read(socket, &wait) != ZUP_ERR_SUCCESS)
            continue;
        if (bootp_rx_pkt(socket, env->host_address, &env->next_client_address, &env->client_address, device) !=
            ZUP_ERR_SUCCESS) {
            log_printf("bootp_rx_pkt error=%s\n", device->status_text);
            return;
        }
        bootp_server_update_status(record, BOOTP_STATUS_KIND_TABLE_CHANGED, "%s", "");
        if (device->ipv4_address != 0)
            return;
    }
}

} // namespace

int bootp_server_stop()
{
    g_bootp_status = BOOTP_STATE_STOP;
    return 0;
}

void bootp_server_reset()
{
    g_bootp_status = BOOTP_STATE_ENDED;
}

int32_t bootp_server_get_state()
{
    return g_bootp_status.load();
}

void bootp_server_update_status(const bootp_callback_record* record, int32_t kind, const char* format, ...)
{
    bootp_status_detail detail{};
    detail.kind = kind;
    va_list arguments;
    va_start(arguments, format);
    std::vsnprintf(detail.text, sizeof detail.text, format, arguments);
    va_end(arguments);
    log_printf("%s", detail.text);
    if (record != nullptr && record->callback != nullptr)
        record->callback(record->user, &detail);
}

int bootp_server_main(bootp_status_callback callback, void* user, bootp_env_s* env, device_set_s* devices,
                      const char* interface_name)
{
    const bootp_callback_record record{callback, user};
    setStateUnlessStopped(BOOTP_STATE_STARTING);
    char errorText[BOOTP_STATUS_TEXT_SIZE] = {};
    zup_socket_t socket = ZUP_SOCKET_INVALID;
    bool aliasAdded = false;

    zup_error_t error = zup_interface_get_by_name(&env->interface, interface_name);
    if (error != ZUP_ERR_SUCCESS) {
        const int system = error == ZUP_ERR_NOTFOUND ? ENODEV : errno;
        bootp_server_update_status(&record, BOOTP_STATUS_KIND_ERROR, "ERROR: Failed to get host address.(err=%d,%s)\n",
                                   system, std::strerror(system));
        setStateUnlessStopped(BOOTP_STATE_FAILED);
    } else {
        env->host_address = zup_sockaddr_host_inet(&env->interface.address);
        log_printf("BOOTP_SERVER: Initialise BOOTP socket\n");
        (void)bootp_init_socket_addr(env->alternate_ports, &env->server_address, &env->client_address);
        error = bootp_add_alias_host(&env->interface, &env->host_address, &env->next_client_address, errorText,
                                     sizeof errorText);
        if (error != ZUP_ERR_SUCCESS) {
            bootp_server_update_status(&record, BOOTP_STATUS_KIND_ERROR, "%s", errorText);
            setStateUnlessStopped(BOOTP_STATE_FAILED);
        } else {
            aliasAdded = true;
            bootp_server_update_status(&record, BOOTP_STATUS_KIND_RUNNING, "SERVER: Running main loop\n");
            setStateUnlessStopped(BOOTP_STATE_RUNNING);
            bool failed = false;
            for (int at = nextSelected(devices, 0); at >= 0 && !failed; at = nextSelected(devices, at + 1)) {
                char socketError[256] = {};
                if (bootp_init_socket(&socket, &env->server_address, env->interface.name, socketError,
                                      sizeof socketError) != ZUP_ERR_SUCCESS) {
                    bootp_server_update_status(&record, BOOTP_STATUS_KIND_ERROR,
                                               "SERVER: ERROR: Failed to initiate bootp process (err=%s)\n",
                                               socketError);
                    setStateUnlessStopped(BOOTP_STATE_FAILED);
                    failed = true;
                    break;
                }
                serveDevice(socket, &record, env, &devices->devices[at]);
                (void)zup_socket_close(&socket);
                bootp_server_update_status(&record, BOOTP_STATUS_KIND_TABLE_CHANGED, "%s", "");
            }
            while (!failed && g_bootp_status.load() == BOOTP_STATE_RUNNING)
                (void)zup_sleep_ms(1000);
            log_printf("BOOTP_SERVER: Loop done\n");
        }
    }

    (void)zup_socket_close(&socket);
    if (aliasAdded)
        (void)bootp_remove_alias_host(env->host_address, env->interface.name);
    while (g_bootp_status.load() == BOOTP_STATE_FAILED)
        (void)zup_sleep_ms(1000);
    log_printf("BOOTP_SERVER: Done\n");
    if (g_log_enabled)
        log_close_file();
    g_bootp_status = BOOTP_STATE_ENDED;
    return 0;
}
