// The control-protocol client under a flood of "NOTIFY set" lines from the simulated rack:
// the client's CPU time (its connection thread, which decodes and dispatches every line), the
// process's resident memory before and after, and the rate of lines it took in against the rate
// the rack was asked for. Measured, no target: the rates at which the taken-in rate falls
// below the asked one show where the client falls behind, up to the rack's own ceiling (it
// refills its 15,000-byte send ring once per 10 ms tick: about 30,000 of these lines a second).
// The client's CPU time per line taken (idle wake-ups included) tells how far beyond that it
// would keep up.
#include "support/BenchPair.h"

#include "PrivateNetwork.h"
#include "VComWakeupLatch.h"

#include "OSWRAP/oswrap.h"
#include "peers/simrack/SimRack.h"
#include "scp/client/ScpClient.h"
#include "scp/common/ScpDevice.h"
#include "scp/common/ScpMeter.h"
#include "scp/common/ScpParameter.h"
#include "vcom/VComTcpClientSocket.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <memory>
#include <string>
#include <thread>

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

double threadCpuSeconds()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

// The client on a real connection to the rack, run on the calling thread.
class FloodedClient {
public:
    bool connect()
    {
        m_client = SCP::createScpClient(0);
        if (m_client == nullptr || m_socket.start(0, m_wakeup) != 0 ||
            m_client->initialize(nullptr, m_socket, &m_observer, m_device, m_parameters, m_meters) != 0 ||
            m_client->start(&m_empty) != 0)
            return false;
        const VCOM::VComSocketAddress local(NETC_AF_INET, "127.0.0.1");
        const VCOM::VComSocketAddress remote(NETC_AF_INET, "127.0.0.1");
        if ((m_socket.connect(local, remote, 49280) & 0x80000000u) != 0)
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

    u64 writes() const { return m_parameters.writes; }

private:
    testsupport::VComWakeupLatch m_wakeup;
    VCOM::VComTcpClientSocket m_socket;
    SCP::IScpClient* m_client = nullptr;
    Observer m_observer;
    EmptySequence m_empty;
    SCP::ScpDeviceReporter m_device;
    CountingParameters m_parameters;
    SCP::ScpMeterReporter m_meters;
};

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
        u64 seen = client.writes();
        auto quietSince = Clock::now();
        client.pump(Clock::now() + std::chrono::seconds(30), [&] {
            if (client.writes() != seen) {
                seen = client.writes();
                quietSince = Clock::now();
            }
            return Clock::now() - quietSince > std::chrono::milliseconds(500);
        });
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
