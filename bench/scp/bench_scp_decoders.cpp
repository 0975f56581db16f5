// The line decoders, raw and JSON form, over realistic reply and notification lines, against a
// bare memchr split of the same bytes into lines (the least any reader of the stream must do).
#include "support/BenchPair.h"

#include "scp/common/ScpDecoderJSON.h"
#include "scp/common/ScpDecoderRAW.h"

#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace {

const char* const kAddresses[] = {
    "MIXER:Current/InCh/Fader/Level", "MIXER:Current/InCh/Fader/On",   "MIXER:Current/StInCh/Fader/Level",
    "MIXER:Current/Mix/Fader/Level",  "MIXER:Current/InCh/Label/Name", "MIXER:Current/DCA/Fader/Level",
};
const char* const kNames[] = {"Vocal 1", "Kick In", "Snare \\\"Top\\\"", "Gtr L", "Keys \\u00e9t\\u00e9", "Bass DI"};

struct Line {
    const char* result;
    const char* command;
    const char* address;
    int x;
    int y;
    int value;
    std::string text; // empty: the line has no text element
};

Line randomLine(std::mt19937& generator)
{
    auto pick = [&generator](int count) { return static_cast<int>(generator() % static_cast<unsigned>(count)); };
    Line line{pick(4) == 0 ? "OK" : "NOTIFY", "set", kAddresses[pick(6)], pick(72), pick(2), -32768 + pick(42768), ""};
    switch (pick(4)) {
    case 0:
        line.command = "get";
        break;
    case 1:
        line.command = "sett";
        line.text = kNames[pick(6)];
        break;
    default:
        line.text = std::to_string(line.value / 100) + ".00";
        break;
    }
    return line;
}

std::string rawLine(const Line& line)
{
    std::string out = std::string(line.result) + " " + line.command + " " + line.address + " " +
                      std::to_string(line.x) + " " + std::to_string(line.y) + " " + std::to_string(line.value);
    if (!line.text.empty())
        out += " \"" + line.text + "\"";
    return out + "\n";
}

std::string jsonLine(const Line& line)
{
    std::string out = std::string("{\"report\":\"") + line.result + "\",\"command\":\"" + line.command +
                      "\",\"address\":\"" + line.address + "\",\"x\":" + std::to_string(line.x) +
                      ",\"y\":" + std::to_string(line.y) + ",\"value\":" + std::to_string(line.value);
    if (!line.text.empty())
        out += ",\"text\":\"" + line.text + "\"";
    return out + "}\n";
}

std::vector<u8> lines(std::size_t size, bool json)
{
    std::mt19937 generator(20);
    std::string text;
    text.reserve(size + 256);
    while (text.size() < size) {
        const Line line = randomLine(generator);
        text += json ? jsonLine(line) : rawLine(line);
    }
    return std::vector<u8>(text.begin(), text.end());
}

// Feeds the bytes as socket reads of readSize bytes; reads each complete message's tables the way
// a dispatcher would look at them first (its size and first data text) and starts the next.
// Out of line, so that a profiler can count this side alone.
template <class Decoder>
__attribute__((noinline)) u64 decodeAll(Decoder& decoder, const std::vector<u8>& bytes, std::size_t readSize)
{
    u64 messages = 0;
    u64 characters = 0;
    for (std::size_t read = 0; read < bytes.size(); read += readSize) {
        const u32 readLength = static_cast<u32>(std::min(readSize, bytes.size() - read));
        u32 offset = 0;
        while (offset < readLength) {
            u32 used = 0;
            const u32 result = decoder.decode(bytes.data() + read + offset, readLength - offset, used);
            offset += used;
            if (result == SCP::ScpDecodeResult::Stopped)
                break;
            if (result == SCP::ScpDecodeResult::Complete || klib_failed(result)) {
                ++messages;
                characters += decoder.getDataTable().size() + decoder.getDataTable().textSize(0);
                decoder.clearAll();
            }
        }
    }
    benchmark::DoNotOptimize(characters);
    return messages;
}

u64 splitLines(const std::vector<u8>& bytes)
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

template <class Decoder>
void decoderAgainstSplit(benchmark::State& state, bool json)
{
    // Made once per form: the library calls a benchmark more than once while it sizes the run.
    static const std::vector<u8> rawBytes = lines(bench::inputSize(64u << 20, 256u << 10), false);
    static const std::vector<u8> jsonBytes = lines(bench::inputSize(64u << 20, 256u << 10), true);
    const std::vector<u8>& bytes = json ? jsonBytes : rawBytes;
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

void BM_ScpDecodeRaw(benchmark::State& state)
{
    decoderAgainstSplit<SCP::ScpDecoderRAW>(state, false);
}

void BM_ScpDecodeJson(benchmark::State& state)
{
    decoderAgainstSplit<SCP::ScpDecoderJSON>(state, true);
}

} // namespace

BENCHMARK(BM_ScpDecodeRaw)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ScpDecodeJson)->Unit(benchmark::kMillisecond)->UseRealTime();
