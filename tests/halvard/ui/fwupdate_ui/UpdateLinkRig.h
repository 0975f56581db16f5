#pragma once
// The update-time control link against simulated racks run as programs of their own on
// loopback addresses of this test's network namespace (all of 127.0.0.0/8 is local): a rack on
// 127.0.0.2:49280 and the link bound to the host address 127.0.0.5. What the link and the row
// signal is recorded as text, in order, with the time since the rig began.
#include "peers/simrack/SimRackProcess.h"

#include "TempDir.h"
#include "TestProcess.h"

#include <chrono>
#include <memory>
#include <string>
#include <vector>

namespace fwtest {

const char kRackAddress[] = "127.0.0.2";
const char kHostAddress[] = "127.0.0.5";
const char kUpdateMode[] = "IO:Current/Dev/HalvardFWUpdateMode";
const char kUpdateProgress[] = "IO:Current/Dev/HalvardFWUpdateProgress";

// The 13 lines of the negotiation as the rack logs them.
const std::vector<std::string>& negotiationLines();

// Socket and task layers, the Qt application, and the application log in a folder of its own;
// once per program.
void startLayersOnce();

struct Event {
    std::string text;
    double seconds;
};

class EventLog {
public:
    EventLog() : m_start(std::chrono::steady_clock::now()) {}
    void add(const std::string& text);
    int count(const std::string& text) const;
    // Seconds at which the n-th (from 0) event with this text came; -1 when it did not.
    double at(const std::string& text, int n = 0) const;
    bool waitFor(const std::string& text, int timeoutMs, int times = 1);
    std::string describe() const;
    const std::vector<Event>& events() const { return m_events; }

private:
    std::chrono::steady_clock::time_point m_start;
    std::vector<Event> m_events;
};

// A simulated rack of the model on the address (port 49280).
std::unique_ptr<simrack::RackProcess> startRack(const std::string& address, const std::string& model, std::string& why);

// A peer that accepts on address:49280 and never says a word (socat, each connection held by a
// "sleep 30"); null when it does not listen within 5 s.
std::unique_ptr<testsupport::BackgroundProcess> startSilentPeer(const std::string& address);

// Lines of the application log that contain the text.
int logLinesContaining(const std::string& text);
// The application log's lines, in order.
std::vector<std::string> applicationLogLines();
void clearApplicationLog();

} // namespace fwtest
