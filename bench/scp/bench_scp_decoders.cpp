// The line decoders, raw and JSON form, against a bare memchr split of the same bytes into lines
// (the least any reader of the stream must do): on the mix of lines a rack sends most under load,
// and on the set lines of the first measurements.
#include "support/BenchPair.h"

#include "ScpBenchFeed.h"
#include "ScpBenchInput.h"

#include "scp/common/ScpDecoderJSON.h"
#include "scp/common/ScpDecoderRAW.h"

#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace {

using scpbench::rackMix;
using scpbench::setLines;

// The reads of the bytes fed to the decoder (ScpBenchFeed.h). Out of line, so that a profiler can
// count this side alone.
template <class Decoder>
__attribute__((noinline)) u64 decodeAll(Decoder& decoder, const std::vector<u8>& bytes, std::size_t readSize)
{
    u64 characters = 0;
    const u64 messages = scpbench::feedReads(decoder, bytes.data(), bytes.size(), readSize, characters);
    benchmark::DoNotOptimize(characters);
    return messages;
}

__attribute__((noinline)) u64 splitLines(const std::vector<u8>& bytes)
{
    u64 lineCount = 0;
    u64 lengths = 0;
    const u8* at = bytes.data();
    const u8* end = at + bytes.size();
    while (at < end) {
        const u8* lineEnd = static_cast<const u8*>(std::memchr(at, '\n', static_cast<std::size_t>(end - at)));
        if (lineEnd == nullptr)
            lineEnd = end;
        ++lineCount;
        lengths += static_cast<u64>(lineEnd - at);
        at = lineEnd + 1;
    }
    benchmark::DoNotOptimize(lengths);
    return lineCount;
}

const std::size_t kReadSize = 64 * 1024;

enum Input { kRackMix, kSetLines };

const std::vector<u8>& input(Input which, bool json)
{
    // Made once each: the library calls a benchmark more than once while it sizes the run.
    const std::size_t size = bench::inputSize(64u << 20, 256u << 10);
    auto bytes = [size](std::string text) { return std::vector<u8>(text.begin(), text.end()); };
    static const std::vector<u8> mix[2] = {bytes(rackMix(size, false)), bytes(rackMix(size, true))};
    static const std::vector<u8> set[2] = {bytes(setLines(size, false)), bytes(setLines(size, true))};
    return which == kRackMix ? mix[json] : set[json];
}

template <class Decoder>
void decoderAgainstSplit(benchmark::State& state, Input which, bool json)
{
    const std::vector<u8>& bytes = input(which, json);
    Decoder decoder;
    u64 ours = 0, peer = 0;
    bench::PairTimer timer;
    for (auto _ : state)
        timer.run([&] { ours = decodeAll(decoder, bytes, kReadSize); }, [&] { peer = splitLines(bytes); });
    if (ours != peer)
        state.SkipWithError("the decoder found another number of messages than there are lines");
    timer.report(state, static_cast<double>(bytes.size()));
    state.counters["lines"] = static_cast<double>(peer);
}

void BM_ScpDecodeRaw(benchmark::State& state, Input which)
{
    decoderAgainstSplit<SCP::ScpDecoderRAW>(state, which, false);
}

void BM_ScpDecodeJson(benchmark::State& state, Input which)
{
    decoderAgainstSplit<SCP::ScpDecoderJSON>(state, which, true);
}

} // namespace

// The ratio that counts is the rack mix's; the set lines are the earlier input, for comparison.
BENCHMARK_CAPTURE(BM_ScpDecodeRaw, rack_mix, kRackMix)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_ScpDecodeJson, rack_mix, kRackMix)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_ScpDecodeRaw, set_lines, kSetLines)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_ScpDecodeJson, set_lines, kSetLines)->Unit(benchmark::kMillisecond)->UseRealTime();
