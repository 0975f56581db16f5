/*
 * Carries socket events from the wake-up to the test. A wake-up sets a flag under the mutex and
 * signals the condition variable; pump waits for that flag on the owner thread and then calls
 * runCallback, which delivers the events to the on... methods. These append to the event list
 * without a lock, so pumping and reading the list belong on the same thread.
 */
#include "VComTestOwner.h"
#include "WaitUntil.h"

#include <chrono>
#include <sstream>

namespace vcomtest {

std::string describe(const std::vector<OwnerEvent>& events)
{
    // Indexed by the value of Event, so the order must follow the enumerators in the header, and a
    // new one needs its name here.
    static const char* const kNames[] = {"Connected", "ConnectionFailed",   "Disconnected", "Accepted", "Received",
                                         "Sent",      "CommunicationFailed"};
    std::ostringstream text;
    for (const OwnerEvent& e : events)
        text << kNames[static_cast<int>(e.event)] << "(" << int(e.session) << "," << e.detail << ") ";
    return text.str();
}

u32 Owner::wakeup(u16, VCOM::IVCom&)
{
    std::lock_guard<std::mutex> guard(lock_);
    // A flag, not a count: several wake-ups before the next wait are answered by one runCallback.
    pending_ = true;
    ++wakeups_;
    woken_.notify_all();
    return 0;
}

u32 Owner::onConnected(u32 userId, s8 session)
{
    record(Event::Connected, userId, session, 0);
    return 0;
}

u32 Owner::onConnectionFailed(u32 userId, s8 session, VCOM::ConnectionError reason)
{
    record(Event::ConnectionFailed, userId, session, reason);
    return 0;
}

u32 Owner::onDisconnected(u32 userId, s8 session)
{
    record(Event::Disconnected, userId, session, 0);
    return 0;
}

u32 Owner::onAccepted(u32 userId, s8 session, s8 childSession)
{
    record(Event::Accepted, userId, session, childSession);
    return 0;
}

u32 Owner::onReceived(u32 userId, s8 session)
{
    record(Event::Received, userId, session, 0);
    // The event is recorded first, so the reaction already sees it in count().
    if (whenReceived)
        whenReceived(session);
    return 0;
}

u32 Owner::onSent(u32 userId, s8 session)
{
    record(Event::Sent, userId, session, 0);
    if (whenSent)
        whenSent(session);
    return 0;
}

u32 Owner::onCommunicationFailed(u32 userId, s8 session, VCOM::CommError reason)
{
    record(Event::CommunicationFailed, userId, session, reason);
    return 0;
}

void Owner::record(Event event, u32 userId, s8 session, int detail)
{
    events_.push_back({event, userId, session, detail});
}

bool Owner::waitForWakeup(int timeoutMs)
{
    std::unique_lock<std::mutex> guard(lock_);
    // The predicate catches a wake-up that came before the wait began.
    const bool woken = woken_.wait_for(guard, std::chrono::milliseconds(timeoutMs), [this] { return pending_; });
    // Cleared before pump calls runCallback, so a wake-up during the delivery stays pending for
    // the next round.
    pending_ = false;
    return woken;
}

int Owner::wakeups() const
{
    std::lock_guard<std::mutex> guard(lock_);
    return wakeups_;
}

bool Owner::pump(VCOM::IVCom& socket, const std::function<bool()>& done, int timeoutMs)
{
    return testsupport::waitUntil(done, timeoutMs, [&] {
        // Short waits let done() be checked again even when no wake-up comes.
        if (waitForWakeup(20))
            (void)socket.runCallback(*this); // a closed socket answers VCOM_E_STATE: done() decides
    });
}

size_t Owner::count(Event event, s8 session) const
{
    size_t n = 0;
    for (const OwnerEvent& e : events_) {
        if (e.event == event && (session < 0 || e.session == session))
            ++n;
    }
    return n;
}

std::string drain(VCOM::IVCom& socket)
{
    std::string data;
    u8 buffer[4096];
    u32 got = 0;
    // Status 2 means bytes were handed over; an empty ring answers 0 and ends the loop.
    while (socket.receive(buffer, sizeof(buffer), got) == 2 && got > 0)
        data.append(reinterpret_cast<const char*>(buffer), got);
    return data;
}

} // namespace vcomtest
