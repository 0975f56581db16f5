// The control-protocol client under a flood of "NOTIFY set" lines from the simulated rack:
// the client's CPU time (its connection thread, which decodes and dispatches every line), the
// process's resident memory before and after, and the rate of lines it took in against the rate
// the rack was asked for. Measured, no target: the rates at which the taken-in rate falls
// below the asked one show where the client falls behind, up to the rack's own ceiling (it
// refills its 15,000-byte send ring once per 10 ms tick: about 30,000 of these lines a second).
// The client's CPU time per line taken (idle wake-ups included) tells how far beyond that it
// would keep up.
//
// The client's own ceiling: a raw replayer between client and rack forwards while the client
// connects, then records what the rack sends (its flood of set lines, and meter notifications)
// and writes those lines to the client as fast as its socket takes them.
#include "support/BenchPair.h"
#include "support/Loopback.h"

#include "PrivateNetwork.h"
#include "VComWakeupLatch.h"

#include "OSWRAP/oswrap.h"
#include "peers/simrack/SimRack.h"
#include "scp/client/ScpClient.h"
#include "scp/common/ScpDevice.h"
#include "scp/common/ScpMeter.h"
#include "scp/common/ScpParameter.h"
#include "vcom/VComTcpClientSocket.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

const char* const kFloodLine = "NOTIFY set IO:Current/InCh/HAGain 1 0 12 \"12dB\"";

// Takes every value and counts the writes; stores nothing, so memory stays what the client uses.
class CountingParameters : public SCP::ScpParameter {
public:
    u32 setValue(u8, u32, u32, u32, const KVariant&) override
    {
        ++writes;
        return 0;
    }
    u64 writes = 0;
};

// Counts the meter notifications the client hands on.
class CountingMeters : public SCP::ScpMeterReporter {
public:
    u32 reportMeters(u8, const u8*, u32, u32) const override
    {
        ++reports;
        return 0;
    }
    mutable u64 reports = 0;
};

class EmptySequence : public SCP::IScpConnectSequence {
public:
    u32 getCommandNum() const override { return 0; }
    u32 getCommand(SCP::ScpSequenceItem&, u32) const override { return 0x80000000; }
};

class Observer : public SCP::IScpSynchronizeObserver {
public:
    u32 onNegotiated(SCP::IScpClient&) override
    {
        negotiated = true;
        return 0;
    }
    u32 onAssociated(SCP::IScpClient&) override
    {
        associated = true;
        return 0;
    }
    bool negotiated = false;
    bool associated = false;
};

double residentMiB()
{
    std::ifstream status("/proc/self/status");
    std::string key;
    while (status >> key) {
        if (key == "VmRSS:") {
            double kib = 0;
            status >> kib;
            return kib / 1024.0;
        }
        status.ignore(256, '\n');
    }
    return 0;
}

double cpuSeconds(clockid_t clock)
{
    timespec now{};
    clock_gettime(clock, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

double threadCpuSeconds()
{
    return cpuSeconds(CLOCK_THREAD_CPUTIME_ID);
}

// The client on a real connection to the rack, run on the calling thread.
class FloodedClient {
public:
    bool connect(u16 port = 49280)
    {
        m_client = SCP::createScpClient(0);
        if (m_client == nullptr || m_socket.start(0, m_wakeup) != 0 ||
            m_client->initialize(nullptr, m_socket, &m_observer, m_device, m_parameters, m_meters) != 0 ||
            m_client->start(&m_empty) != 0)
            return false;
        const VCOM::VComSocketAddress local(NETC_AF_INET, "127.0.0.1");
        const VCOM::VComSocketAddress remote(NETC_AF_INET, "127.0.0.1");
        if ((m_socket.connect(local, remote, port) & 0x80000000u) != 0)
            return false;
        pump(Clock::now() + std::chrono::seconds(10), [this] { return m_observer.negotiated; });
        if (!m_observer.negotiated || m_client->associate(false, &m_empty) != 0)
            return false;
        pump(Clock::now() + std::chrono::seconds(10), [this] { return m_observer.associated; });
        return m_observer.associated;
    }

    ~FloodedClient()
    {
        if (m_client != nullptr)
            (void)m_client->stop();  // closing down: a client not started has nothing to stop
        (void)m_socket.disconnect(); // closing down: the pump below sees the end
        pump(Clock::now() + std::chrono::milliseconds(200), [] { return false; });
        (void)m_socket.stop(); // closing down
        SCP::destroyScpClient(m_client);
    }

    // The connection thread's loop: socket events on wake-up, the keep-alive poll every 100 ms.
    template <class Done>
    void pump(Clock::time_point until, Done done)
    {
        auto nextPoll = Clock::now();
        while (Clock::now() < until && !done()) {
            m_wakeup.wait(20);
            (void)m_socket.runCallback(*m_client); // a failed pass shows in the counts
            if (Clock::now() >= nextPoll) {
                (void)m_client->onTimer(); // ticked as the owner would: the counts show the effect
                nextPoll += std::chrono::milliseconds(100);
            }
        }
    }

    // Takes what is still on its way: pumps until no line has come for quiet (at most 30 s).
    void drain(Clock::duration quiet)
    {
        u64 seen = lines();
        auto quietSince = Clock::now();
        pump(Clock::now() + std::chrono::seconds(30), [&] {
            if (lines() != seen) {
                seen = lines();
                quietSince = Clock::now();
            }
            return Clock::now() - quietSince > quiet;
        });
    }

    u64 writes() const { return m_parameters.writes; }
    u64 meterReports() const { return m_meters.reports; }
    // Lines handed on: parameter writes and meter notifications.
    u64 lines() const { return writes() + meterReports(); }

private:
    testsupport::VComWakeupLatch m_wakeup;
    VCOM::VComTcpClientSocket m_socket;
    SCP::IScpClient* m_client = nullptr;
    Observer m_observer;
    EmptySequence m_empty;
    SCP::ScpDeviceReporter m_device;
    CountingParameters m_parameters;
    CountingMeters m_meters;
};

// Sits between the client and the rack on loopback TCP. It forwards both ways while the client
// connects; asked to record, it sends a line of its own to the rack and keeps what the rack sends
// instead of forwarding it; asked to replay, it writes given lines to the client as fast as the
// client's socket takes them, and drops what either side sends. Its own thread runs the sockets;
// every wait on them ends after 10 ms, and the bench's calls wait for that thread a bounded time.
class LineReplayer {
public:
    ~LineReplayer()
    {
        m_mode = kStop;
        if (m_thread.joinable())
            m_thread.join();
        for (int fd : {m_listener, m_client, m_rack})
            if (fd >= 0)
                close(fd);
    }

    // Listens on 127.0.0.1:listenPort; the client's connection is forwarded to rackPort.
    bool start(u16 listenPort, u16 rackPort, std::string* why)
    {
        m_rackPort = rackPort;
        m_listener = socket(AF_INET, SOCK_STREAM, 0);
        const int on = 1;
        (void)setsockopt(m_listener, SOL_SOCKET, SO_REUSEADDR, &on, sizeof(on)); // best effort
        const sockaddr_in address = bench::loopback(listenPort);
        if (m_listener < 0 || bind(m_listener, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0 ||
            listen(m_listener, 1) != 0) {
            *why = "the replayer cannot listen on port " + std::to_string(listenPort);
            return false;
        }
        m_thread = std::thread([this] { run(); });
        return true;
    }

    // Sends toRack to the rack and keeps what it sends for ms milliseconds.
    std::string record(const std::string& toRack, int ms)
    {
        {
            std::lock_guard<std::mutex> hold(m_lock);
            m_toRack = toRack;
            m_recorded.clear();
        }
        m_mode = kRecord;
        std::this_thread::sleep_for(std::chrono::milliseconds(ms));
        m_mode = kForward;
        waitForTurn();
        std::lock_guard<std::mutex> hold(m_lock);
        return m_recorded;
    }

    // Writes lines to the client over and over until stopReplay.
    void replay(const std::string& lines)
    {
        {
            std::lock_guard<std::mutex> hold(m_lock);
            m_replay = lines;
        }
        m_written = 0;
        m_mode = kReplay;
    }

    // Ends the replay; answers the bytes written and the CPU time the replaying took.
    void stopReplay(u64& written, double& cpuSeconds)
    {
        m_mode = kForward;
        waitForTurn();
        written = m_written;
        cpuSeconds = m_replayCpu;
    }

    bool clientConnected() const { return m_clientConnected; }

private:
    enum Mode { kForward, kRecord, kReplay, kStop };

    // Until the thread has taken the mode last set (it notes each pass), at most a second.
    void waitForTurn()
    {
        const u64 passes = m_passes;
        const auto until = Clock::now() + std::chrono::seconds(1);
        while (m_passes < passes + 2 && Clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }

    static bool writeAll(int fd, const char* bytes, size_t count)
    {
        while (count > 0) {
            const ssize_t sent = send(fd, bytes, count, MSG_NOSIGNAL);
            if (sent <= 0)
                return false;
            bytes += sent;
            count -= static_cast<size_t>(sent);
        }
        return true;
    }

    void run()
    {
        // The client's connection, then the replayer's own to the rack.
        while (m_mode != kStop && m_client < 0) {
            pollfd wait{m_listener, POLLIN, 0};
            if (poll(&wait, 1, 10) > 0)
                m_client = accept(m_listener, nullptr, nullptr);
        }
        if (m_client < 0)
            return;
        // The rack listens once its own thread has started: tried for up to two seconds.
        const sockaddr_in rack = bench::loopback(m_rackPort);
        for (int tries = 0; m_rack < 0 && tries < 200 && m_mode != kStop; ++tries) {
            m_rack = socket(AF_INET, SOCK_STREAM, 0);
            if (m_rack >= 0 && connect(m_rack, reinterpret_cast<const sockaddr*>(&rack), sizeof(rack)) != 0) {
                close(m_rack);
                m_rack = -1;
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
        }
        if (m_rack < 0)
            return;
        m_clientConnected = true;
        std::vector<char> buffer(1 << 16);
        size_t replayAt = 0;
        double replayCpuFrom = 0;
        Mode last = kForward;
        for (Mode mode; (mode = m_mode) != kStop; ++m_passes) {
            if (mode == kReplay && last != kReplay) {
                replayAt = 0;
                replayCpuFrom = threadCpuSeconds();
            }
            if (mode != kReplay && last == kReplay)
                m_replayCpu = threadCpuSeconds() - replayCpuFrom;
            if (mode == kRecord && last != kRecord) {
                std::lock_guard<std::mutex> hold(m_lock);
                (void)writeAll(m_rack, m_toRack.data(), m_toRack.size()); // a lost rack shows in the lines
            }
            last = mode;
            pollfd waits[2] = {{m_client, static_cast<short>(POLLIN | (mode == kReplay ? POLLOUT : 0)), 0},
                               {m_rack, POLLIN, 0}};
            if (poll(waits, 2, 10) <= 0)
                continue;
            if (waits[0].revents & (POLLIN | POLLHUP | POLLERR)) {
                const ssize_t got = recv(m_client, buffer.data(), buffer.size(), MSG_DONTWAIT);
                if (got <= 0)
                    return;
                if (mode != kReplay && !writeAll(m_rack, buffer.data(), static_cast<size_t>(got)))
                    return;
            }
            if (waits[1].revents & (POLLIN | POLLHUP | POLLERR)) {
                const ssize_t got = recv(m_rack, buffer.data(), buffer.size(), MSG_DONTWAIT);
                if (got <= 0)
                    return;
                if (mode == kForward && !writeAll(m_client, buffer.data(), static_cast<size_t>(got)))
                    return;
                if (mode == kRecord) {
                    std::lock_guard<std::mutex> hold(m_lock);
                    m_recorded.append(buffer.data(), static_cast<size_t>(got));
                }
            }
            if (mode == kReplay && (waits[0].revents & POLLOUT)) {
                // As much as the socket takes now, from where the last write ended.
                const std::string& lines = m_replay;
                const ssize_t sent =
                    send(m_client, lines.data() + replayAt, lines.size() - replayAt, MSG_NOSIGNAL | MSG_DONTWAIT);
                if (sent > 0) {
                    m_written += static_cast<u64>(sent);
                    replayAt = (replayAt + static_cast<size_t>(sent)) % lines.size();
                }
            }
        }
    }

    int m_listener = -1;
    int m_client = -1;
    int m_rack = -1;
    u16 m_rackPort = 0;
    std::thread m_thread;
    std::atomic<Mode> m_mode{kForward};
    std::atomic<u64> m_passes{0};
    std::atomic<bool> m_clientConnected{false};
    std::atomic<u64> m_written{0};
    std::atomic<double> m_replayCpu{0};
    std::mutex m_lock; // m_toRack, m_recorded, and m_replay while it is set
    std::string m_toRack;
    std::string m_recorded;
    std::string m_replay;
};

// The NOTIFY lines of a recording, whole lines only, in the order they came.
std::vector<std::string> notifyLines(const std::string& recorded, const char* command)
{
    std::vector<std::string> lines;
    size_t from = 0;
    for (size_t end; (end = recorded.find('\n', from)) != std::string::npos; from = end + 1) {
        const std::string line = recorded.substr(from, end + 1 - from);
        if (line.rfind(std::string("NOTIFY ") + command + " ", 0) == 0)
            lines.push_back(line);
    }
    return lines;
}

// range(0): 0 the rack's flood of set lines, 1 set lines and meter notifications taking turns;
// range(1): seconds of replaying.
void BM_NotifyFloodReplayed(benchmark::State& state)
{
    const bool quick = bench::quickRun();
    const bool meters = state.range(0) != 0;
    const double seconds = quick ? 0.3 : static_cast<double>(state.range(1));
    simrack::SimRackConfig config;
    config.port = 49281;
    simrack::SimRack rack(config);
    LineReplayer replayer;
    std::string why;
    if (!rack.start(&why) || !replayer.start(49280, config.port, &why)) {
        state.SkipWithError(("the rack or the replayer did not start: " + why).c_str());
        return;
    }
    FloodedClient client;
    // The client is connected once the replayer has its connection and its own to the rack.
    const bool connected = client.connect(49280);
    client.pump(Clock::now() + std::chrono::seconds(5), [&replayer] { return replayer.clientConnected(); });
    if (!connected || !replayer.clientConnected()) {
        state.SkipWithError("the client did not connect through the replayer");
        return;
    }
    // The lines, as the rack writes them: its flood, and the meter notifications of a subscription.
    rack.startFlood(kFloodLine, 10);
    if (meters && !rack.setMeterLevels("IO:Current/Dev/InputLevel", {0xff, 0x10, 0x08, 0x0c, 0x7f, 0x00, 0x33}))
        state.SkipWithError("the rack has no meter to record");
    const std::string recorded = replayer.record(meters ? "mtrstart IO:Current/Dev/InputLevel 10\n" : "", 400);
    rack.stopFlood();
    if (meters)
        (void)replayer.record("mtrstop IO:Current/Dev/InputLevel\n", 100); // its last lines are not replayed
    const std::vector<std::string> sets = notifyLines(recorded, "set");
    const std::vector<std::string> mtrs = notifyLines(recorded, "mtr");
    if (sets.empty() || (meters && mtrs.empty())) {
        state.SkipWithError("the rack's lines were not recorded");
        return;
    }
    std::string lines;
    u64 linesPerRound = 0;
    for (size_t i = 0; lines.size() < (256u << 10); ++i, ++linesPerRound)
        lines += meters && i % 2 == 1 ? mtrs[(i / 2) % mtrs.size()] : sets[i % sets.size()];
    client.pump(Clock::now() + std::chrono::milliseconds(200), [] { return false; }); // what the recording let through
    for (auto _ : state) {
        const double residentBefore = residentMiB();
        const double cpuBefore = threadCpuSeconds();
        const double processBefore = cpuSeconds(CLOCK_PROCESS_CPUTIME_ID);
        const u64 linesBefore = client.lines();
        replayer.replay(lines);
        const auto start = Clock::now();
        client.pump(start + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds)),
                    [] { return false; });
        const double replaySeconds = std::chrono::duration<double>(Clock::now() - start).count();
        const u64 duringReplay = client.lines() - linesBefore;
        const double cpu = threadCpuSeconds() - cpuBefore;
        u64 written = 0;
        double replayerCpu = 0;
        replayer.stopReplay(written, replayerCpu);
        const double processCpu = cpuSeconds(CLOCK_PROCESS_CPUTIME_ID) - processBefore - replayerCpu;
        // What was still on its way: every line written must be taken.
        client.drain(std::chrono::seconds(1));
        const u64 writtenLines = written / lines.size() * linesPerRound +
                                 static_cast<u64>(std::count(
                                     lines.begin(), lines.begin() + static_cast<long>(written % lines.size()), '\n'));
        if (client.lines() - linesBefore != writtenLines)
            state.SkipWithError("the client did not take every line written to it");
        state.counters["taken_lines/s"] = static_cast<double>(duringReplay) / replaySeconds;
        state.counters["client_us/line"] = duringReplay > 0 ? 1e6 * cpu / static_cast<double>(duringReplay) : 0;
        state.counters["process_us/line"] = duringReplay > 0 ? 1e6 * processCpu / static_cast<double>(duringReplay) : 0;
        state.counters["client_cpu_%"] = 100.0 * cpu / replaySeconds;
        state.counters["replayer_cpu_%"] = 100.0 * replayerCpu / replaySeconds;
        state.counters["meter_lines"] = static_cast<double>(client.meterReports());
        state.counters["rss_before_MiB"] = residentBefore;
        state.counters["rss_after_MiB"] = residentMiB();
    }
}

// range(0): lines per second asked of the rack; range(1): seconds of flooding.
void BM_NotifyFlood(benchmark::State& state)
{
    const bool quick = bench::quickRun();
    const u32 rate = quick ? 1000 : static_cast<u32>(state.range(0));
    const double seconds = quick ? 0.3 : static_cast<double>(state.range(1));
    simrack::SimRack rack;
    std::string why;
    if (!rack.start(&why)) {
        state.SkipWithError(("the rack did not start: " + why).c_str());
        return;
    }
    FloodedClient client;
    if (!client.connect()) {
        state.SkipWithError("the client did not connect and associate");
        return;
    }
    for (auto _ : state) {
        const double residentBefore = residentMiB();
        const double cpuBefore = threadCpuSeconds();
        const u64 writesBefore = client.writes();
        // The rack's timer ticks every 10 ms and sends the line that often each tick.
        rack.startFlood(kFloodLine, rate / 100);
        const auto start = Clock::now();
        client.pump(start + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds)),
                    [] { return false; });
        rack.stopFlood();
        const double floodSeconds = std::chrono::duration<double>(Clock::now() - start).count();
        const u64 duringFlood = client.writes() - writesBefore;
        // What was still on its way when the flood stopped.
        client.drain(std::chrono::milliseconds(500));
        const double cpu = threadCpuSeconds() - cpuBefore;
        state.counters["asked_lines/s"] = rate;
        state.counters["taken_lines/s"] = static_cast<double>(duringFlood) / floodSeconds;
        state.counters["backlog_lines"] = static_cast<double>(client.writes() - writesBefore - duringFlood);
        state.counters["client_cpu_s"] = cpu;
        state.counters["client_cpu_%"] = 100.0 * cpu / floodSeconds;
        const u64 taken = client.writes() - writesBefore;
        state.counters["client_us/line"] = taken > 0 ? 1e6 * cpu / static_cast<double>(taken) : 0;
        state.counters["rss_before_MiB"] = residentBefore;
        state.counters["rss_after_MiB"] = residentMiB();
    }
}

} // namespace

// The load of the issue (10,000 lines/s for 30 s), then rising rates for a few seconds each.
BENCHMARK(BM_NotifyFlood)
    ->Args({10000, 30})
    ->Args({20000, 5})
    ->Args({40000, 5})
    ->Args({80000, 5})
    ->Args({160000, 5})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
// The client's own ceiling: the rack's set lines, then set lines and meter notifications.
BENCHMARK(BM_NotifyFloodReplayed)
    ->Args({0, 5})
    ->Args({1, 5})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

int main(int argc, char** argv)
{
    std::string why;
    if (!testsupport::enterPrivateNetworkNamespace(&why)) {
        std::fprintf(stderr, "cannot enter a private network namespace: %s\n", why.c_str());
        return 1;
    }
    simrack::SocketLayer layer;
    if (!layer.ok()) {
        std::fprintf(stderr, "the socket layer did not start\n");
        return 1;
    }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
