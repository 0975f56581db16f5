#pragma once
// An upgrade handler as its page runs it, for tests: the owner's lock and notification
// callbacks, the records read under that lock, the handler on its ThreadUpgrade, and a test
// subclass that moves the SDK's settable clock on by a step per event-loop pass (on the handler's
// own thread, so the clock has one writer and its readers on the same thread).
#include "ConMon/firmware_upgrade_conmon.h"
#include "FirmwareUpgrade/ThreadUpgrade.h"
#include "WaitUntil.h"
#include "ZupFakeClock.h"

#include <atomic>
#include <chrono>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>
#include <arpa/inet.h>

namespace upgradekit {

struct Owner {
    std::mutex mutex;
    std::atomic<int> notifications{0};
    std::atomic<int> changes{0};
    // The SDK clock when a record last entered the error state (read on the handler's thread).
    zup_utime errorTime{};
};

inline void ownerLock(firmware_upgrade_t* handler, int on)
{
    auto* owner = static_cast<Owner*>(handler->owner);
    if (on == 1)
        owner->mutex.lock();
    else
        owner->mutex.unlock();
}

inline void ownerNotify(firmware_upgrade_t* handler)
{
    ++static_cast<Owner*>(handler->owner)->notifications;
}

inline void ownerChange(firmware_upgrade_t* handler, upgrade_device_info_t* record)
{
    auto* owner = static_cast<Owner*>(handler->owner);
    ++owner->changes;
    if (record->status.state == UPGRADE_STATUS_ERROR)
        zup_clock_get(&owner->errorTime);
}

// Moves the SDK clock on by stepMs at every time-out check, once the test sets a step. Handlers
// that step at once (a page's two slots) take turns, so that no step is lost. With whenIdle the
// clock stands still while a request of the handler's client waits for its answer: a service
// that answers in real time then answers within the same moment of the SDK clock.
class SteppedHandler : public firmware_upgrade_conmon_t {
public:
    std::atomic<long> stepMs{0};
    std::atomic<bool> whenIdle{false};
    testsupport::ZupFakeClock* clock = nullptr;

protected:
    void check_timeout() override
    {
        const long step = stepMs.load();
        const bool waiting = client() != nullptr && conmon_client_requests_pending(client()) != 0;
        if (clock != nullptr && step > 0 && !(whenIdle.load() && waiting)) {
            static std::mutex writers;
            std::lock_guard<std::mutex> turn(writers);
            clock->advanceMs(step);
        }
        firmware_upgrade_conmon_t::check_timeout();
    }
};

inline orvik_instance_id instanceOf(const char* hex16)
{
    orvik_instance_id id{};
    for (int i = 0; i < 8; ++i)
        id.device_id.data[i] = static_cast<uint8_t>(std::stoul(std::string(hex16 + 2 * i, 2), nullptr, 16));
    return id;
}

// The handler of one slot, configured as the page does (file server 127.0.0.1:9005).
inline std::unique_ptr<SteppedHandler> makeHandler(Owner* owner, const std::string& file, const std::string& folder)
{
    auto handler = std::make_unique<SteppedHandler>();
    handler->owner = owner;
    handler->lock_cb = ownerLock;
    handler->notify_cb = ownerNotify;
    handler->change_cb = ownerChange;
    handler->set_file_server(htonl(INADDR_LOOPBACK));
    handler->set_tftp_path(folder.c_str());
    (void)handler->set_file(file.c_str());
    return handler;
}

// A copy of the records, read under the owner's lock.
inline std::vector<upgrade_device_info_t> records(Owner* owner, firmware_upgrade_t* handler)
{
    std::lock_guard<std::mutex> hold(owner->mutex);
    return std::vector<upgrade_device_info_t>(handler->devices, handler->devices + handler->num_devices);
}

// Waits up to timeoutMs for the thread to end by itself; aborts and joins it otherwise. True
// when it ended by itself.
inline bool joinWhenEnded(ThreadUpgrade* thread, firmware_upgrade_t* handler, int timeoutMs)
{
    const bool ended = testsupport::waitUntil([thread] { return !thread->IsAlive(); }, timeoutMs, 20);
    if (!ended)
        (void)handler->signal_abort();
    thread->Wait();
    return ended;
}

} // namespace upgradekit
