/*
 * Supports tests of the update links with simulated racks, a peer that never answers, a timed
 * event record and access to the application log. startLayersOnce points the logger at a file in a
 * temporary folder, and the log readers open that same file, so it has to run before anything they
 * are to find is logged.
 */
#include "vsock/vsock_wrapped.h"

#include "UpdateLinkRig.h"

#include "QtTestLoop.h"
#include "SocketLayerOnce.h"

#include "AppLog/hlvdLogger.h"

#include <fstream>
#include <sstream>

namespace fwtest {
namespace {

testsupport::TempDir& logFolder()
{
    // One folder for the whole process, created on first use and kept until exit, so the logger's
    // path stays valid between tests.
    static testsupport::TempDir folder;
    return folder;
}

std::string logPath()
{
    return logFolder().file("Hlvd.log");
}

} // namespace

const std::vector<std::string>& negotiationLines()
{
    static const std::vector<std::string> lines = {"devstatus runmode",      "devstatus error",   "devinfo protocolver",
                                                   "devinfo paramsetver",    "devinfo version",   "devinfo productname",
                                                   "devinfo manufacturer",   "devinfo category",  "devinfo deviceid",
                                                   "devinfo devicename",     "devinfo inputport", "devinfo outputport",
                                                   "scpmode keepalive 10000"};
    return lines;
}

void startLayersOnce()
{
    // The static initializer runs the setup on the first call only, so every test may call this.
    static const bool started = [] {
        devtest::ensureSocketLayer();
        qttest::ensureApplication();
        (void)hlvdLogger_setPath(logPath().c_str()); // a temporary path fits
        return true;
    }();
    (void)started;
}

void EventLog::add(const std::string& text)
{
    const std::chrono::duration<double> since = std::chrono::steady_clock::now() - m_start;
    m_events.push_back(Event{text, since.count()});
}

int EventLog::count(const std::string& text) const
{
    int n = 0;
    for (const Event& event : m_events)
        n += event.text == text ? 1 : 0;
    return n;
}

double EventLog::at(const std::string& text, int n) const
{
    for (const Event& event : m_events) {
        // The count drops only on a matching text, so n is zero-based: n = 1 passes over the first
        // match and returns the time of the second. With too few matches the result is -1.
        if (event.text == text && n-- == 0)
            return event.seconds;
    }
    return -1;
}

bool EventLog::waitFor(const std::string& text, int timeoutMs, int times)
{
    // Events recorded before the call count too, so waiting for a repeat needs a higher times.
    return qttest::spinUntil([&] { return count(text) >= times; }, timeoutMs);
}

std::string EventLog::describe() const
{
    std::ostringstream out;
    for (const Event& event : m_events)
        out << "[" << event.text << " @" << event.seconds << "s] ";
    return out.str();
}

std::unique_ptr<simrack::RackProcess> startRack(const std::string& address, const std::string& model, std::string& why)
{
    simrack::RackProcessOptions options;
    options.model = model;
    options.address = address;
    std::unique_ptr<simrack::RackProcess> rack(new simrack::RackProcess(options));
    if (!rack->start(why))
        rack.reset();
    return rack;
}

std::unique_ptr<testsupport::BackgroundProcess> startSilentPeer(const std::string& address)
{
    // Each connection is accepted and handed to a sleep that sends nothing, so a client gets
    // connected but hears no reply for 30 seconds.
    std::unique_ptr<testsupport::BackgroundProcess> peer(new testsupport::BackgroundProcess(
        {"socat", "TCP-LISTEN:49280,bind=" + address + ",fork,reuseaddr", "EXEC:sleep 30"}));
    const bool listening =
        peer->running() &&
        qttest::spinUntil(
            [&] {
                // A running process may not have bound its port yet, so the socket list is polled
                // for up to 5 seconds. The colon keeps an address from matching a longer one that
                // begins with it.
                return testsupport::runProcess({"ss", "-Htln", "( sport = :49280 )"}).out.find(address + ":") !=
                       std::string::npos;
            },
            5000);
    if (!listening)
        peer.reset();
    return peer;
}

std::vector<std::string> applicationLogLines()
{
    std::ifstream log(logPath());
    std::vector<std::string> lines;
    std::string line;
    while (std::getline(log, line))
        lines.push_back(line);
    return lines;
}

int logLinesContaining(const std::string& text)
{
    // A log file that does not exist yet cannot be opened and counts as 0 lines. A line holding
    // the text twice counts once.
    std::ifstream log(logPath());
    std::string line;
    int n = 0;
    while (std::getline(log, line))
        n += line.find(text) != std::string::npos ? 1 : 0;
    return n;
}

void clearApplicationLog()
{
    (void)hlvdLogger_cleanLogFile(); // no log yet is as clear as it gets
}

} // namespace fwtest
