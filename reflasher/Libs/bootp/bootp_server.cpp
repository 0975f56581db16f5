#include "Libs/bootp/bootp_server.h"

#include "Shared/WizardLog.h"
#include "Libs/bootp/bootp.h"
#include "env/zup_interface_list.h"
#include "platform/zup_platform.h"
#include "socket/zup_clock.h"
#include "socket/zup_socket.h"

#include <atomic>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

std::atomic<int32_t> g_bootp_status{BOOTP_STATE_ENDED};
std::atomic<long> g_device_timeout_ms{BOOTP_DEVICE_TIMEOUT_S * 1000L};

// Moves to the state unless a stop was requested meanwhile.
void setStateUnlessStopped(int32_t state)
{
    int32_t current = g_bootp_status.load();
    while (current != BOOTP_STATE_STOP && !g_bootp_status.compare_exchange_weak(current, state)) {
    }
}

// The first selected record from `from` on that has no address yet and whose serving has not
// ended, against the table's current count; -1 when there is none.
int nextToServe(const device_set_s* devices, int from)
{
    std::lock_guard<std::mutex> lock(device_set_lock());
    const int count = static_cast<int>(devices->count < RFL_MAX_DEVICES ? devices->count : RFL_MAX_DEVICES);
    for (int i = from; i < count; ++i) {
        const device_info_s& device = devices->devices[i];
        if (device.selected && device.ipv4_address == 0 && device.done == RFL_DONE_NOT)
            return i;
    }
    return -1;
}

// The current device is left once it has its address or its serving has ended.
bool currentIsDone(const bootp_run& run)
{
    std::lock_guard<std::mutex> lock(device_set_lock());
    const device_info_s& device = run.devices->devices[run.current];
    return device.ipv4_address != 0 || device.done != RFL_DONE_NOT;
}

// Makes the record the one served; its time to begin the fetch starts now.
void serve(bootp_run* run, int at, long timeoutMs)
{
    run->current = at;
    if (at < 0 || run->state[at].timed)
        return;
    zup_utime deadline{};
    zup_clock_get(&deadline);
    const zup_utime bound{timeoutMs / 1000, static_cast<suseconds_t>((timeoutMs % 1000) * 1000)};
    zup_utime_add(&deadline, &bound);
    run->state[at].deadline = deadline;
    run->state[at].timed = true;
}

// The device's requests failed: its serving ends as failed, its status text saying why.
void giveUpFailing(bootp_run* run, int at)
{
    std::lock_guard<std::mutex> lock(device_set_lock());
    run->devices->devices[at].done = RFL_DONE_FAILED;
    run->changed = true;
}

// Ends as failed the serving of every device whose time ran out before its fetch began.
void giveUpOverdue(bootp_run* run, long timeoutMs)
{
    zup_utime now{};
    zup_clock_get(&now);
    std::vector<std::string> given;
    {
        std::lock_guard<std::mutex> lock(device_set_lock());
        const int count =
            static_cast<int>(run->devices->count < RFL_MAX_DEVICES ? run->devices->count : RFL_MAX_DEVICES);
        for (int i = 0; i < count; ++i) {
            device_info_s& device = run->devices->devices[i];
            const bootp_device_state& state = run->state[i];
            if (!state.timed || !device.selected || device.done != RFL_DONE_NOT || device.fetch_started != 0 ||
                zup_utime_compare(&now, &state.deadline) <= 0)
                continue;
            device.done = RFL_DONE_FAILED;
            std::snprintf(device.status_text, sizeof device.status_text, "%s",
                          device.ipv4_address == 0 ? "Timed out acquiring IP addr.."
                                                   : "Timed out waiting for the image fetch");
            given.emplace_back(device.mac_text);
            run->changed = true;
        }
    }
    for (const std::string& mac : given)
        log_printf("BOOTP: %s did not begin its fetch within %ld ms: given up\n", mac.c_str(), timeoutMs);
}

// Gives the selected devices their addresses one at a time in table order, and keeps answering
// those that have one until their TFTP fetch begins (a device whose reply was lost asks again),
// until the stop comes. A device that has not begun its fetch in its time is given up, so the
// next one is served.
void serveDevices(zup_socket_t socket, const bootp_callback_record* record, bootp_env_s* env, bootp_run* run)
{
    const zup_utime wait{2, 0};
    const long timeoutMs = g_device_timeout_ms.load();
    serve(run, nextToServe(run->devices, 0), timeoutMs);
    while (g_bootp_status.load() == BOOTP_STATE_RUNNING) {
        run->changed = false;
        if (zup_socket_wait_for_read(socket, &wait) == ZUP_ERR_SUCCESS) {
            const zup_error_t error =
                bootp_rx_pkt(socket, env->host_address, &env->next_client_address, &env->client_address, run);
            if (error != ZUP_ERR_SUCCESS && run->handled >= 0) {
                std::string text;
                {
                    std::lock_guard<std::mutex> lock(device_set_lock());
                    text = run->devices->devices[run->handled].status_text;
                }
                log_printf("bootp_rx_pkt error=%s\n", text.c_str());
                if (run->handled == run->current)
                    giveUpFailing(run, run->current);
            }
        }
        giveUpOverdue(run, timeoutMs);
        if (run->current >= 0 && currentIsDone(*run))
            serve(run, nextToServe(run->devices, run->current + 1), timeoutMs);
        // Only news is reported: whatever a host on the link sends, the page has no more to draw.
        // It is reported once this pass has acted on it (the next device served, its time begun).
        if (run->changed)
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

void bootp_server_set_device_timeout_ms(long milliseconds)
{
    g_device_timeout_ms = milliseconds > 0 ? milliseconds : BOOTP_DEVICE_TIMEOUT_S * 1000L;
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
