// The line decoders, raw and JSON form, against a bare memchr split of the same bytes into lines
// (the least any reader of the stream must do): on the mix of lines a rack sends most under load,
// and on the set lines of the first measurements.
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

// The set lines above, the input of the first measurements: kept as a second case.
std::string setLines(std::size_t size, bool json)
{
    std::mt19937 generator(20);
    std::string text;
    text.reserve(size + 256);
    while (text.size() < size) {
        const Line line = randomLine(generator);
        text += json ? jsonLine(line) : rawLine(line);
    }
    return text;
}

// ---- what a rack sends most under load

const char* const kMeterAddresses[] = {"IO:Current/Dev/InputLevel", "IO:Current/Dev/OutputLevel",
                                       "MIXER:Current/Meter/InCh", "MIXER:Current/Meter/Mix"};
const char* const kMeterTypes[] = {"level", "hold", "gr", "vu"};
// Device information as a rack answers it while a client connects and whenever it asks again.
const char* const kDeviceItems[][2] = {
    {"productname", "Velkor SB-6416"},
    {"serialno", "K1A2B3C4"},
    {"version", "V2.10.4"},
    {"devicename", "Stage Box \\\"Left\\\""},
    {"location", "FOH Rack 2 \\\\ Bühne"},
    {"model", "SB6416"},
    {"macaddress", "00:1d:c1:0a:33:7f"},
};
// Channel labels as users type them: escapes and multi-byte text (as they stand on the wire).
const char* const kLabels[] = {
    "Vocal \\\"Lead\\\"", "Gesang Bühne", "ボーカル 1", "Chœur L",           "Kick \\\\ In",
    "Gtr — Amp",          "Piano\\tR",    "Ûber 2",     "Snare \\\"Top\\\"", "Stéréo Bus",
};

std::string hexByte(unsigned value)
{
    const char digits[] = "0123456789abcdef";
    return std::string{digits[value >> 4 & 15], digits[value & 15]};
}

// One line of the mix, by count of lines: 40 % meter notifications of 32 values (the rack sends
// one per started meter at its interval), 35 % parameter changes, 15 % channel labels and 10 %
// device information replies. By bytes the meters are the larger part.
std::string rackLine(std::mt19937& generator, bool json)
{
    auto pick = [&generator](int count) { return static_cast<int>(generator() % static_cast<unsigned>(count)); };
    const int kind = pick(20);
    if (kind < 8) {
        const char* address = kMeterAddresses[pick(4)];
        const char* type = kMeterTypes[pick(4)];
        std::string values;
        for (int i = 0; i < 32; ++i) {
            const unsigned level = static_cast<unsigned>(pick(256));
            values += json ? std::string(i > 0 ? "," : "") + "\"" + hexByte(level) + "\"" : " " + hexByte(level);
        }
        if (json)
            return std::string("{\"report\":\"NOTIFY\",\"command\":\"mtr\",\"address\":\"") + address +
                   "\",\"type\":\"" + type + "\",\"meter\":[" + values + "]}\n";
        return std::string("NOTIFY mtr ") + address + " " + type + values + "\n";
    }
    if (kind < 15) {
        const Line line = randomLine(generator);
        return json ? jsonLine(line) : rawLine(line);
    }
    if (kind < 18) {
        const std::string channel = std::to_string(pick(64));
        const char* label = kLabels[pick(10)];
        if (json)
            return std::string("{\"report\":\"NOTIFY\",\"command\":\"set\",\"address\":\"MIXER:Current/InCh/Label/"
                               "Name\",\"x\":") +
                   channel + ",\"y\":0,\"value\":\"" + label + "\"}\n";
        return "NOTIFY set MIXER:Current/InCh/Label/Name " + channel + " 0 \"" + label + "\"\n";
    }
    const char* const* item = kDeviceItems[pick(7)];
    if (json)
        return std::string("{\"report\":\"OK\",\"command\":\"devinfo\",\"tag\":\"") + item[0] + "\",\"data\":\"" +
               item[1] + "\"}\n";
    return std::string("OK devinfo ") + item[0] + " \"" + item[1] + "\"\n";
}

std::string rackMix(std::size_t size, bool json)
{
    std::mt19937 generator(74);
    std::string text;
    text.reserve(size + 512);
    while (text.size() < size)
        text += rackLine(generator, json);
    return text;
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
