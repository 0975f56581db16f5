#pragma once
// Times our code and its peer on the same bytes in the same run, alternating which goes first,
// and reports both throughputs and their ratio as counters: a time alone says little on a
// machine shared with other work, a ratio measured side by side says more. Work done on the
// calling thread is timed by that thread's CPU clock, which time spent waiting for a core on a
// busy machine does not advance; work done by other processes (servers) by the wall clock.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstddef>
#include <cstdlib>
#include <ctime>

namespace bench {

// HALVARD_BENCH_QUICK set (CI's smoke run): small inputs, so that every program runs in moments.
inline bool quickRun()
{
    const char* quick = std::getenv("HALVARD_BENCH_QUICK");
    return quick != nullptr && *quick != '\0' && *quick != '0';
}

inline std::size_t inputSize(std::size_t full, std::size_t quick)
{
    return quickRun() ? quick : full;
}

class PairTimer {
public:
    enum TimeSource { kThreadCpu, kWallClock };

    explicit PairTimer(TimeSource source = kThreadCpu) : m_source(source) {}

    // Runs ours and peer once each, the order swapped on every call.
    template <class Ours, class Peer>
    void run(Ours&& ours, Peer&& peer)
    {
        if (m_oursFirst) {
            m_oursSeconds += timed(ours);
            m_peerSeconds += timed(peer);
        } else {
            m_peerSeconds += timed(peer);
            m_oursSeconds += timed(ours);
        }
        m_oursFirst = !m_oursFirst;
        ++m_rounds;
    }

    // Counters: "ours_MiB/s", "peer_MiB/s" and "ratio" (our throughput / the peer's).
    void report(benchmark::State& state, double bytesPerRound) const
    {
        const double mebibytes = bytesPerRound * static_cast<double>(m_rounds) / (1024.0 * 1024.0);
        if (m_oursSeconds <= 0 || m_peerSeconds <= 0)
            return;
        state.counters["ours_MiB/s"] = mebibytes / m_oursSeconds;
        state.counters["peer_MiB/s"] = mebibytes / m_peerSeconds;
        state.counters["ratio"] = m_peerSeconds / m_oursSeconds;
    }

    double oursSeconds() const { return m_oursSeconds; }
    double peerSeconds() const { return m_peerSeconds; }

private:
    double now() const
    {
        if (m_source == kWallClock)
            return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
        timespec cpu{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &cpu);
        return static_cast<double>(cpu.tv_sec) + static_cast<double>(cpu.tv_nsec) * 1e-9;
    }

    template <class Work>
    double timed(Work& work) const
    {
        const double start = now();
        work();
        return now() - start;
    }

    TimeSource m_source;

    double m_oursSeconds = 0;
    double m_peerSeconds = 0;
    long m_rounds = 0;
    bool m_oursFirst = true;
};

} // namespace bench
