#pragma once
// The BOOTP server on its own thread against the veth end "vA" of a second namespace, whose end
// "vB" (no address) carries the python3 failsafe device; pings answered by the fake ping.
#include "BootpRequests.h"
#include "Libs/bootp/bootp.h"
#include "Libs/bootp/bootp_server.h"
#include "PrivateNetwork.h"
#include "TestPaths.h"
#include "TestProcess.h"
#include "WaitUntil.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace bootptest {

inline std::string fakePing()
{
    return testsupport::sourcePath("tests/peers/failsafe/fake_ping.py");
}

inline std::string addressesOf(const std::string& link)
{
    return testsupport::runProcess({"ip", "-4", "-o", "addr", "show", "dev", link}).out;
}

// True once a UDP socket is bound to the port (the server opens it after reporting kind 2).
inline bool waitForUdpPort(unsigned port, int timeoutMs)
{
    char wanted[8];
    std::snprintf(wanted, sizeof wanted, ":%04X", port);
    const auto bound = [&] {
        std::ifstream table("/proc/net/udp");
        std::string line;
        std::getline(table, line);
        while (std::getline(table, line)) {
            std::istringstream fields(line);
            std::string slot, local;
            fields >> slot >> local;
            if (local.size() >= 5 && local.compare(local.size() - 5, 5, wanted) == 0)
                return true;
        }
        return false;
    };
    return testsupport::waitUntil(bound, timeoutMs, 20);
}

class ServerRun {
public:
    // A device record as the table held it when the server reported.
    struct Row {
        uint32_t address = 0;
        uint32_t done = RFL_DONE_NOT;
        std::string status;
    };
    using Rows = std::vector<Row>;

    ServerRun(bootp_env_s* env, device_set_s* devices, std::string link)
        : m_devices(devices), m_thread([this, env, devices, link] {
              // The tests watch the reported events; the run's own result adds nothing to them.
              (void)bootp_server_main(&ServerRun::record, this, env, devices, link.c_str());
          })
    {
    }
    ~ServerRun() { stop(); }

    // Waits for the first event of the kind; false after timeoutMs.
    bool waitFor(int32_t kind, int timeoutMs, std::string* text = nullptr)
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        const bool seen = m_changed.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] {
            for (const auto& event : m_events)
                if (event.kind == kind)
                    return true;
            return false;
        });
        if (seen && text != nullptr)
            for (const auto& event : m_events)
                if (event.kind == kind) {
                    *text = event.text;
                    break;
                }
        return seen;
    }
    // Waits for a report of the kind made when the table passed `shows`; false after timeoutMs.
    // The server reports a change at the end of the pass that made it, once the pass has acted
    // on it (the next device served and its time started): after such a report a test may move
    // the clock.
    bool waitForReport(int32_t kind, const std::function<bool(const Rows&)>& shows, int timeoutMs)
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        return m_changed.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] {
            for (const auto& event : m_events)
                if (event.kind == kind && shows(event.table))
                    return true;
            return false;
        });
    }
    int count(int32_t kind)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        int n = 0;
        for (const auto& event : m_events)
            n += event.kind == kind ? 1 : 0;
        return n;
    }
    void stop()
    {
        if (!m_thread.joinable())
            return;
        (void)bootp_server_stop();
        m_thread.join();
    }

private:
    struct Event {
        int32_t kind;
        std::string text;
        Rows table;
    };
    // On the server's thread, which reports without holding the table's lock.
    static void record(void* user, const bootp_status_detail* detail)
    {
        auto* self = static_cast<ServerRun*>(user);
        Rows table;
        {
            std::lock_guard<std::mutex> lock(device_set_lock());
            const uint32_t count = std::min<uint32_t>(self->m_devices->count, RFL_MAX_DEVICES);
            for (uint32_t i = 0; i < count; ++i) {
                const device_info_s& device = self->m_devices->devices[i];
                table.push_back(Row{device.ipv4_address, device.done, device.status_text});
            }
        }
        {
            std::lock_guard<std::mutex> lock(self->m_mutex);
            self->m_events.push_back(Event{detail->kind, detail->text, std::move(table)});
        }
        self->m_changed.notify_all();
    }

    device_set_s* m_devices;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<Event> m_events;
    std::thread m_thread;
};

} // namespace bootptest
