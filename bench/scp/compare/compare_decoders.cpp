// Times the line decoders of two trees against each other (scripts/compare-decoders.sh), on the
// inputs of the decoder benchmarks: round by round, the two sides take turns on the same bytes
// (which goes first alternates), timed by the thread's CPU clock. A machine whose speed drifts
// moves both sides of a round alike, so that the ratio of their times stays steady where the
// medians of separate benchmark runs do not.
//   compare_decoders [rounds]
// Prints per input both throughputs and the speed-up of the working tree (before's time / after's,
// over all rounds and the median of the rounds). Exits with 1 when the sides find other messages;
// COMPARE_ANYWAY set times them on all the same (an experiment that leaves out work on purpose).
#include "CompareSides.h"
#include "ScpBenchInput.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

namespace {

double threadSeconds()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

struct Timed {
    double seconds;
    unsigned long long messages;
    unsigned long long characters;
};

Timed timeFeed(scpcompare::Feed feed, const std::vector<unsigned char>& bytes, bool json)
{
    Timed timed{0, 0, 0};
    const double start = threadSeconds();
    timed.messages = feed(bytes.data(), bytes.size(), json, timed.characters);
    timed.seconds = threadSeconds() - start;
    return timed;
}

// Both sides over rounds rounds; false when they disagree on what the bytes hold.
bool compare(const char* name, const std::vector<unsigned char>& bytes, bool json, int rounds)
{
    const bool anyway = std::getenv("COMPARE_ANYWAY") != nullptr;
    bool agree = true;
    double before = 0, after = 0;
    std::vector<double> speedUps;
    for (int round = 0; round < rounds; ++round) {
        Timed first, second;
        if (round % 2 == 0) {
            first = timeFeed(scpcompare::feedBefore, bytes, json);
            second = timeFeed(scpcompare::feedAfter, bytes, json);
        } else {
            second = timeFeed(scpcompare::feedAfter, bytes, json);
            first = timeFeed(scpcompare::feedBefore, bytes, json);
        }
        if (first.messages != second.messages || first.characters != second.characters) {
            if (agree)
                std::printf("%-16s the sides disagree: %llu messages (%llu characters) before, %llu (%llu) after\n",
                            name, first.messages, first.characters, second.messages, second.characters);
            agree = false;
            // An experiment that leaves out work on purpose (what does that work cost?) is timed on.
            if (!anyway)
                return false;
        }
        before += first.seconds;
        after += second.seconds;
        speedUps.push_back(first.seconds / second.seconds);
    }
    std::sort(speedUps.begin(), speedUps.end());
    const double mebibytes = static_cast<double>(bytes.size()) * rounds / (1024.0 * 1024.0);
    std::printf("%-16s before %7.0f MiB/s  after %7.0f MiB/s  speed-up x%.3f (median of rounds x%.3f)\n", name,
                mebibytes / before, mebibytes / after, before / after, speedUps[speedUps.size() / 2]);
    return agree;
}

} // namespace

int main(int argc, char** argv)
{
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 15;
    const std::size_t size = 16u << 20;
    const auto bytes = [](const std::string& text) { return std::vector<unsigned char>(text.begin(), text.end()); };
    bool agree = true;
    for (const bool json : {true, false}) {
        agree = compare(json ? "JSON rack_mix" : "raw rack_mix", bytes(scpbench::rackMix(size, json)), json, rounds) &&
                agree;
        agree =
            compare(json ? "JSON set_lines" : "raw set_lines", bytes(scpbench::setLines(size, json)), json, rounds) &&
            agree;
    }
    return agree ? 0 : 1;
}
