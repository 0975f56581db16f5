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
#include <memory>
#include <string>

namespace {

std::atomic<int32_t> g_bootp_status{BOOTP_STATE_ENDED};

// Moves to the state unless a stop was requested meanwhile.
void setStateUnlessStopped(int32_t state)
{
    int32_t current = g_bootp_status.load();
    while (current != BOOTP_STATE_STOP && !g_bootp_status.compare_exchange_weak(current, state)) {
    }
}

// The first selected record from `from` on that has no address yet, against the table's current
// count; -1 when there is none.
int nextToServe(const device_set_s* devices, int from)
{
    std::lock_guard<std::mutex> lock(device_set_lock());
    const int count = static_cast<int>(devices->count < RFL_MAX_DEVICES ? devices->count : RFL_MAX_DEVICES);
    for (int i = from; i < count; ++i) {
        if (devices->devices[i].selected && devices->devices[i].ipv4_address == 0)
            return i;
    }
    return -1;
}

bool hasAddress(const bootp_run& run, int at)
{
    std::lock_guard<std::mutex> lock(device_set_lock());
    return run.devices->devices[at].ipv4_address != 0;
}

// Gives the selected devices their addresses one at a time in table order, and keeps answering
// those that have one until their TFTP fetch begins (a device whose reply was lost asks again),
// until the stop comes.
void serveDevices(zup_socket_t socket, const bootp_callback_record* record, bootp_env_s* env, bootp_run* run)
{
    const zup_utime wait{2, 0};
    run->current = nextToServe(run->devices, 0);
    while (g_bootp_status.load() == BOOTP_STATE_RUNNING) {
        if (zup_socket_wait_for_read(socket, &wait) != ZUP_ERR_SUCCESS)
            continue;
        const zup_error_t error =
            bootp_rx_pkt(socket, env->host_address, &env->next_client_address, &env->client_address, run);
        if (error != ZUP_ERR_SUCCESS && run->handled >= 0) {
            std::string text;
            {
                std::lock_guard<std::mutex> lock(device_set_lock());
                text = run->devices->devices[run->handled].status_text;
            }
            log_printf("bootp_rx_pkt error=%s\n", text.c_str());
        }
        // The current device is left once it has its address, or when its requests fail.
        if (run->current >= 0 &&
            (hasAddress(*run, run->current) || (error != ZUP_ERR_SUCCESS && run->handled == run->current)))
            run->current = nextToServe(run->devices, run->current + 1);
        bootp_server_update_status(record, BOOTP_STATUS_KIND_TABLE_CHANGED, "%s", "");
    }
    bootp_take_probe(run, &env->next_client_address);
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
            char socketError[256] = {};
            if (bootp_init_socket(&socket, &env->server_address, env->interface.name, socketError,
                                  sizeof socketError) != ZUP_ERR_SUCCESS) {
                bootp_server_update_status(&record, BOOTP_STATUS_KIND_ERROR,
                                           "SERVER: ERROR: Failed to initiate bootp process (err=%s)\n", socketError);
                setStateUnlessStopped(BOOTP_STATE_FAILED);
            } else {
                // What this run knows of its devices starts empty: nothing of an earlier run counts.
                auto run = std::make_unique<bootp_run>();
                run->devices = devices;
                serveDevices(socket, &record, env, run.get());
                (void)zup_socket_close(&socket);
                bootp_server_update_status(&record, BOOTP_STATUS_KIND_TABLE_CHANGED, "%s", "");
            }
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
