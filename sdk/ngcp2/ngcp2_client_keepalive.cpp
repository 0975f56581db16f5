// Keepalives: a Null request every send interval, and the silence rule that ends a connection
// when nothing came from the service for the receive timeout, except while sleeping. In loop mode
// two timers do the work; loop-less, each process call checks the deadlines.
#include "ngcp2/ngcp2_client_private.h"

#include "socket/zup_clock.h"

namespace {

// A timer that fires this much later than due is not a measure of the service's silence (the
// process was stopped or the machine slept).
constexpr long kUnreliableLatenessSeconds = 5;

// An event due at 10.0 and run at 10.2 gives 0.2 s. An event without a due time gives the raw
// clock reading.
zup_utime lateness(const zup_timer_event* event)
{
    zup_utime now;
    zup_clock_get(&now);
    const zup_utime* due = zup_timer_event_time(event);
    if (due)
        zup_utime_sub(&now, due);
    return now;
}

zup_error_t send_keepalive(ngcp2_client* client)
{
    // A keepalive takes no request slot, so its number is remembered here. It must be read before
    // the send, which moves client->seqnum on.
    client->keepalive_seqnum = client->seqnum;
    client->keepalive_sent = 1;
    return ngcp2_client_send_message(client, &client->keepalive);
}

void send_timer_fired(int cause, zup_timer_event* event)
{
    if (cause != 0)
        return;
    auto* client = static_cast<ngcp2_client*>(zup_timer_event_user(event));
    const zup_utime late = lateness(event);
    zup_log_t* log = ngcp2_client_log(client);
    // With an interval of 2 s, an expiry 0.3 s late still sends and one 3 s late does not. The
    // timer is recurring, so skipping one expiry does not stop the keepalives.
    if (zup_utime_compare(&late, &client->send_interval) <= 0) {
        zup_log(log, ZUP_LOGLEVEL_DEBUG, "%s: keepalive interval has expired, sending keepalive!\n", __func__);
        (void)send_keepalive(client);
    } else {
        zup_log(log, ZUP_LOGLEVEL_DEBUG,
                "%s: keepalive transmit interval expiry was excessively delayed:%ld.%d > %ld.%d. NOT firing.\n",
                __func__, static_cast<long>(late.tv_sec), static_cast<int>(late.tv_usec),
                static_cast<long>(client->send_interval.tv_sec), static_cast<int>(client->send_interval.tv_usec));
    }
}

void recv_timer_fired(int cause, zup_timer_event* event)
{
    if (cause != 0)
        return;
    auto* client = static_cast<ngcp2_client*>(zup_timer_event_user(event));
    zup_log_t* log = ngcp2_client_log(client);
    zup_log(log, ZUP_LOGLEVEL_INFO, "%s: starting.\n", __func__);
    // Cleared first because this single-shot timer has gone off: if the callback of the drop below
    // terminates the client, ngcp2_client_remove_keepalive_timers must not remove the event being
    // run. It is stored again only after a successful rearm.
    client->recv_timer = nullptr;
    bool rearm = false;
    if (client->sleeping) {
        zup_log(log, ZUP_LOGLEVEL_ERROR, "%s: keepalive timer fired wile sleeping, rescheduling. Not disconnecting.\n",
                __func__);
        rearm = true;
    } else if (lateness(event).tv_sec > kUnreliableLatenessSeconds) {
        zup_log(log, ZUP_LOGLEVEL_ERROR,
                "%s: keepalive timer was excessively delayed and therefore unreliable. Not disconnecting.\n", __func__);
        // The test compares whole seconds: 5.9 s late still counts as real silence and
        // disconnects, while 6.0 s late gives the service another full timeout.
        rearm = true;
    }
    if (rearm) {
        zup_error_t error = zup_timer_event_update_single(event, nullptr, &client->recv_timeout);
        if (!error) {
            (void)zup_timer_event_set_tag(event, __func__, "ka recv");
            client->recv_timer = event;
            return;
        }
        // Without a running timer a vanished service would go unnoticed, so a failed rearm also
        // ends the connection and is reported as ZUP_ERR_TIMEDOUT, like real silence.
        char text[ZUP_ERROR_MESSAGE_SIZE];
        zup_log(log, ZUP_LOGLEVEL_ERROR, "%s: error resetting keepalive, disconnecting: %s\n", __func__,
                zup_error_message(error, text));
    } else {
        zup_log(log, ZUP_LOGLEVEL_ERROR, "%s: server has disappeared, disconnecting!\n", __func__);
    }
    ngcp2_client_drop(client, NGCP2_CLIENT_EVENT_STATE_CHANGED | NGCP2_CLIENT_EVENT_DISCONNECTED, ZUP_ERR_TIMEDOUT);
}

zup_error_t add_recv_timer(ngcp2_client* client)
{
    zup_error_t error = zup_event_loop_timer_add_single(client->env->loop, recv_timer_fired, nullptr,
                                                        &client->recv_timeout, client, &client->recv_timer);
    if (!error)
        (void)zup_timer_event_set_tag(client->recv_timer, __func__, "keepalive recv");
    return error;
}

// The receive timer pushed out to now + receive timeout, made when there is none.
zup_error_t push_recv_timer(ngcp2_client* client)
{
    // recv_timer is null after recv_timer_fired has dropped the client, so the next message heard
    // starts a new timer.
    if (!client->recv_timer)
        return add_recv_timer(client);
    zup_error_t error = zup_timer_event_update_single(client->recv_timer, nullptr, &client->recv_timeout);
    if (!error)
        (void)zup_timer_event_set_tag(client->recv_timer, __func__, "keepalive recv");
    return error;
}

} // namespace

zup_error_t ngcp2_client_arm_keepalive_timers(ngcp2_client* client)
{
    // Old timers go first, so that setting keepalives twice leaves none running whose pointer is
    // lost. If the receive timer then fails, the send timer stays armed and recorded for a later
    // removal.
    ngcp2_client_remove_keepalive_timers(client);
    zup_error_t error = zup_event_loop_timer_add_recurring(client->env->loop, send_timer_fired, nullptr,
                                                           &client->send_interval, client, &client->send_timer);
    if (error)
        return error;
    (void)zup_timer_event_set_tag(client->send_timer, __func__, "keepalive send");
    return add_recv_timer(client);
}

void ngcp2_client_remove_keepalive_timers(ngcp2_client* client)
{
    if (client->send_timer)
        zup_timer_event_remove(client->send_timer);
    if (client->recv_timer)
        zup_timer_event_remove(client->recv_timer);
    // Nulled so that a repeated call does not remove the same timers twice.
    client->send_timer = nullptr;
    client->recv_timer = nullptr;
}

void ngcp2_client_keepalive_restart(ngcp2_client* client)
{
    if (client->loop_mode) {
        if (client->send_timer)
            (void)zup_timer_event_update_recurring(client->send_timer, nullptr, &client->send_interval);
    } else {
        // ngcp2_client_check_keepalives derives its send deadline from this: with an interval of 2
        // s, a request sent at 1.5 puts the next Null request at 3.5.
        zup_clock_get(&client->last_send);
    }
}

void ngcp2_client_keepalive_heard(ngcp2_client* client)
{
    zup_log(ngcp2_client_log(client), ZUP_LOGLEVEL_DEBUG, "%s: Got a server message, updating keepalives...\n",
            "ngcp2_client_process");
    if (client->loop_mode)
        (void)push_recv_timer(client);
    else
        zup_clock_get(&client->last_recv);
}

zup_error_t ngcp2_client_check_keepalives(ngcp2_client* client)
{
    // Sleeping suspends both rules here, so no Null request goes out either; in loop mode the send
    // timer carries on.
    if (client->sleeping)
        return ZUP_ERR_SUCCESS;
    zup_utime now;
    zup_clock_get(&now);
    zup_utime recv_deadline = client->last_recv;
    zup_utime_add(&recv_deadline, &client->recv_timeout);
    zup_utime send_deadline = client->last_send;
    zup_utime_add(&send_deadline, &client->send_interval);
    zup_log_t* log = ngcp2_client_log(client);
    // The silence rule comes first, so a client about to be dropped sends no further keepalive.
    // The comparison is strict: last heard at 10.0 with a timeout of 4 s, the time is not over at
    // 14.0 but is at 14.1.
    if (zup_utime_compare(&recv_deadline, &now) < 0) {
        zup_log(log, ZUP_LOGLEVEL_ERROR, "%s: server has disappeared, disconnecting!\n", __func__);
        ngcp2_client_drop(client, NGCP2_CLIENT_EVENT_STATE_CHANGED | NGCP2_CLIENT_EVENT_DISCONNECTED, ZUP_ERR_TIMEDOUT);
        return ZUP_ERR_SUCCESS;
    }
    if (zup_utime_compare(&send_deadline, &now) < 0) {
        // Taken before the send, which advances the counter, so that the log shows the number
        // used.
        const uint16_t seqnum = client->seqnum;
        zup_error_t error = send_keepalive(client);
        zup_log(log, ZUP_LOGLEVEL_INFO, "%s: keepalive interval has expired, sending keepalive (seqnum=0x%04x)!\n",
                __func__, seqnum);
        // last_send stays as it was on failure, so the next call tries again.
        if (error)
            return error;
        client->last_send = now;
    }
    client->next_action = zup_utime_compare(&recv_deadline, &send_deadline) < 0 ? recv_deadline : send_deadline;
    return ZUP_ERR_SUCCESS;
}

void ngcp2_client_set_sleeping(ngcp2_client* client, int sleeping)
{
    // Compares truth values, so going from 1 to 2 is no change and does not restart the silence
    // period.
    if (!client || (client->sleeping != 0) == (sleeping != 0))
        return;
    client->sleeping = sleeping != 0;
    zup_log_t* log = ngcp2_client_log(client);
    zup_log(log, ZUP_LOGLEVEL_INFO, "%s: client is now %s\n", __func__, client->sleeping ? "sleeping" : "awake");
    // A zero timeout, the value before ngcp2_client_set_keepalives, leaves nothing to restart.
    if (client->sleeping || !zup_utime_nonzero(&client->recv_timeout))
        return;
    // Waking starts the silence period afresh; otherwise the time slept would count and the first
    // check could disconnect a service that is still there.
    zup_clock_get(&client->last_recv);
    if (client->loop_mode && client->recv_timer) {
        zup_error_t error = zup_timer_event_update_single(client->recv_timer, nullptr, &client->recv_timeout);
        if (error) {
            zup_log(log, ZUP_LOGLEVEL_ERROR, "%s: error pushing recv timer: 0x%04x!\n", __func__,
                    static_cast<unsigned>(error));
        } else {
            (void)zup_timer_event_set_tag(client->recv_timer, __func__, "keepalive recv");
            zup_log(log, ZUP_LOGLEVEL_INFO, "%s: pushed recv timer out!\n", __func__);
        }
    } else {
        zup_log(log, ZUP_LOGLEVEL_DEBUG, "%s: didn't push recv timer (no events or no timer)!\n", __func__);
    }
}
