// The line decoders, raw and JSON form, against a bare memchr split of the same bytes into lines
// (the least any reader of the stream must do): on the mix of lines a rack sends most under load,
// on the set lines of the first measurements, and on each kind of line of the mix alone (where
// the mix's time goes). Where simdjson is installed, the JSON decoder also against simdjson's parse
// of the same lines, for a scale of what a fast JSON parser does with them.
#include "support/BenchPair.h"

#include "ScpBenchFeed.h"
#include "ScpBenchInput.h"

#include "scp/common/ScpDecoderJSON.h"
#include "scp/common/ScpDecoderRAW.h"

#include <cstring>
#include <random>
#include <string>
#include <vector>

#if HALVARD_BENCH_SIMDJSON
#include <simdjson.h>
#endif

namespace {

using scpbench::rackMix;
using scpbench::setLines;

// The reads of the bytes fed to the decoder (ScpBenchFeed.h). Out of line, so that a profiler can
// count this side alone.
template <class Decoder>
__attribute__((noinline)) u64 decodeAll(Decoder& decoder, const std::vector<u8>& bytes, std::size_t readSize,
                                        scpbench::TableLook look)
{
    u64 characters = 0;
    const u64 messages = scpbench::feedReads(decoder, bytes.data(), bytes.size(), readSize, characters, look);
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
    auto bytes = [](std::string text) { return std::vector<u8>(text.begin(), text.end()); };
    static const std::vector<u8> mix[2] = {bytes(rackMix(size, false)), bytes(rackMix(size, true))};
    static const std::vector<u8> set[2] = {bytes(setLines(size, false)), bytes(setLines(size, true))};
    return which == kRackMix ? mix[json] : set[json];
}

// Each kind alone, smaller (made when first asked for: the runs of a filter need only theirs).
const std::vector<u8>& kindInput(scpbench::RackLineKind kind, bool json)
{
    static std::vector<u8> inputs[scpbench::kRackLineKinds][2];
    std::vector<u8>& bytes = inputs[kind][json];
    if (bytes.empty()) {
        const std::string text = scpbench::rackKind(bench::inputSize(16u << 20, 64u << 10), json, kind);
        bytes.assign(text.begin(), text.end());
    }
    return bytes;
}

// The decoder against a peer that answers the number of lines it found in bytes; mismatch is the
// error reported when the two counts differ.
template <class Decoder, class Peer>
void decoderAgainstPeer(benchmark::State& state, const std::vector<u8>& bytes, scpbench::TableLook look, Peer&& lines,
                        const char* mismatch)
{
    Decoder decoder;
    u64 ours = 0, peer = 0;
    bench::PairTimer timer;
    for (auto _ : state)
        timer.run([&] { ours = decodeAll(decoder, bytes, kReadSize, look); }, [&] { peer = lines(); });
    if (ours != peer)
        state.SkipWithError(mismatch);
    timer.report(state, static_cast<double>(bytes.size()));
    state.counters["lines"] = static_cast<double>(peer);
}

template <class Decoder>
void decoderAgainstSplit(benchmark::State& state, const std::vector<u8>& bytes,
                         scpbench::TableLook look = scpbench::kDispatcherLook)
{
    decoderAgainstPeer<Decoder>(
        state, bytes, look, [&bytes] { return splitLines(bytes); },
        "the decoder found another number of messages than there are lines");
}

void BM_ScpDecodeRaw(benchmark::State& state, Input which, scpbench::TableLook look = scpbench::kDispatcherLook)
{
    decoderAgainstSplit<SCP::ScpDecoderRAW>(state, input(which, false), look);
}

void BM_ScpDecodeJson(benchmark::State& state, Input which, scpbench::TableLook look = scpbench::kDispatcherLook)
{
    decoderAgainstSplit<SCP::ScpDecoderJSON>(state, input(which, true), look);
}

void BM_ScpDecodeRawKind(benchmark::State& state, scpbench::RackLineKind kind)
{
    decoderAgainstSplit<SCP::ScpDecoderRAW>(state, kindInput(kind, false));
}

void BM_ScpDecodeJsonKind(benchmark::State& state, scpbench::RackLineKind kind)
{
    decoderAgainstSplit<SCP::ScpDecoderJSON>(state, kindInput(kind, true));
}

#if HALVARD_BENCH_SIMDJSON
// simdjson's parse of each line into its document (its tape: every string unescaped, every number
// read, the whole line checked), on this thread like the decoder. Answers the documents parsed:
// the stream stops at the first that fails.
__attribute__((noinline)) u64 parseEachLine(simdjson::dom::parser& parser, const simdjson::padded_string& text)
{
    simdjson::dom::document_stream documents;
    if (parser.parse_many(text).get(documents) != simdjson::SUCCESS)
        return 0;
    u64 parsed = 0;
    for (auto document : documents) {
        if (document.error() != simdjson::SUCCESS)
            break;
        ++parsed;
    }
    return parsed;
}

void BM_ScpDecodeJsonAgainstSimdjson(benchmark::State& state, Input which)
{
    const std::vector<u8>& bytes = input(which, true);
    const simdjson::padded_string text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    simdjson::dom::parser parser;
#ifdef SIMDJSON_THREADS_ENABLED
    parser.threaded = false; // its first stage of the next batch would run on another core
#endif
    // Once untimed first: the parser sizes its buffers for the largest batch on its first parse.
    (void)parseEachLine(parser, text);
    decoderAgainstPeer<SCP::ScpDecoderJSON>(
        state, bytes, scpbench::kDispatcherLook, [&] { return parseEachLine(parser, text); },
        "simdjson parsed another number of lines than the decoder found messages");
    state.SetLabel(std::string("simdjson ") + simdjson::get_active_implementation()->name());
}
#endif

} // namespace

// The ratio that counts is the rack mix's; the set lines are the earlier input, for comparison, and
// the mix with every text read shows what the tables' readers add.
BENCHMARK_CAPTURE(BM_ScpDecodeRaw, rack_mix, kRackMix)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_ScpDecodeJson, rack_mix, kRackMix)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_ScpDecodeRaw, set_lines, kSetLines)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_ScpDecodeJson, set_lines, kSetLines)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_ScpDecodeRaw, rack_mix_every_text, kRackMix, scpbench::kEveryText)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(BM_ScpDecodeJson, rack_mix_every_text, kRackMix, scpbench::kEveryText)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
// The mix's kinds of line, each alone, raw then JSON (summed up by scripts/run-bench.sh).
[[maybe_unused]] const bool kKindCasesRegistered = [] {
    struct Form {
        const char* prefix;
        void (*run)(benchmark::State&, scpbench::RackLineKind);
    };
    const char* const names[scpbench::kRackLineKinds] = {"meter", "set", "label", "devinfo"};
    for (const Form& form :
         {Form{"BM_ScpDecodeRawKind/", BM_ScpDecodeRawKind}, Form{"BM_ScpDecodeJsonKind/", BM_ScpDecodeJsonKind}})
        for (int kind = 0; kind < scpbench::kRackLineKinds; ++kind)
            benchmark::RegisterBenchmark((std::string(form.prefix) + names[kind]).c_str(), form.run,
                                         static_cast<scpbench::RackLineKind>(kind))
                ->Unit(benchmark::kMillisecond)
                ->UseRealTime();
    return true;
}();
#if HALVARD_BENCH_SIMDJSON
BENCHMARK_CAPTURE(BM_ScpDecodeJsonAgainstSimdjson, rack_mix, kRackMix)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_ScpDecodeJsonAgainstSimdjson, set_lines, kSetLines)->Unit(benchmark::kMillisecond)->UseRealTime();
#endif
