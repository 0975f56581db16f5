#pragma once
// The owner side of socket objects in tests: a wake-up sink that wakes the test thread, and a
// callback that records every event (and may react to it).
#include "vcom/IVCom.h"

#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace vcomtest {

enum class Event { Connected, ConnectionFailed, Disconnected, Accepted, Received, Sent, CommunicationFailed };

struct OwnerEvent {
    Event event;
    u32 userId;
    s8 session;
    int detail; // reason, or the child session of Accepted
};

std::string describe(const std::vector<OwnerEvent>& events);

class Owner : public VCOM::IVComWakeupFunction, public VCOM::IVComCallback {
public:
    // IVComWakeupFunction: only notes the wake-up.
    u32 wakeup(u16 taskId, VCOM::IVCom& socket) override;

    u32 onConnected(u32 userId, s8 session) override;
    u32 onConnectionFailed(u32 userId, s8 session, VCOM::ConnectionError reason) override;
    u32 onDisconnected(u32 userId, s8 session) override;
    u32 onAccepted(u32 userId, s8 session, s8 childSession) override;
    u32 onReceived(u32 userId, s8 session) override;
    u32 onSent(u32 userId, s8 session) override;
    u32 onCommunicationFailed(u32 userId, s8 session, VCOM::CommError reason) override;

    // Runs socket.runCallback whenever a wake-up came, until the predicate holds (false after
    // timeoutMs).
    bool pump(VCOM::IVCom& socket, const std::function<bool()>& done, int timeoutMs = 15000);
    // Waits for one wake-up (false when none came within timeoutMs).
    bool waitForWakeup(int timeoutMs);
    int wakeups() const;

    size_t count(Event event, s8 session = -1) const;
    const std::vector<OwnerEvent>& events() const { return events_; }
    void clearEvents() { events_.clear(); }

    // Reactions, run inside the matching callback.
    std::function<void(s8 session)> whenReceived;
    std::function<void(s8 session)> whenSent;

private:
    void record(Event event, u32 userId, s8 session, int detail);

    mutable std::mutex lock_;
    std::condition_variable woken_;
    bool pending_ = false;
    int wakeups_ = 0;
    std::vector<OwnerEvent> events_; // owner thread only
};

// Reads everything the socket's receive ring holds.
std::string drain(VCOM::IVCom& socket);

} // namespace vcomtest
