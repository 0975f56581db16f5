#pragma once
// The control-protocol lines the decoder benchmarks feed: the mix a rack sends most under load
// (rackMix) and the set lines of the first measurements (setLines), each in the raw or the JSON
// form, made from a fixed seed so that every run and every program reads the same bytes.
#include <random>
#include <string>

namespace scpbench {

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

inline Line randomLine(std::mt19937& generator)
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

inline std::string rawLine(const Line& line)
{
    std::string out = std::string(line.result) + " " + line.command + " " + line.address + " " +
                      std::to_string(line.x) + " " + std::to_string(line.y) + " " + std::to_string(line.value);
    if (!line.text.empty())
        out += " \"" + line.text + "\"";
    return out + "\n";
}

inline std::string jsonLine(const Line& line)
{
    std::string out = std::string("{\"report\":\"") + line.result + "\",\"command\":\"" + line.command +
                      "\",\"address\":\"" + line.address + "\",\"x\":" + std::to_string(line.x) +
                      ",\"y\":" + std::to_string(line.y) + ",\"value\":" + std::to_string(line.value);
    if (!line.text.empty())
        out += ",\"text\":\"" + line.text + "\"";
    return out + "}\n";
}

// Lines from line(generator), a generator seeded with seed, until they hold size bytes.
template <class LineMaker>
std::string linesOf(std::size_t size, unsigned seed, LineMaker line)
{
    std::mt19937 generator(seed);
    std::string text;
    text.reserve(size + 512);
    while (text.size() < size)
        text += line(generator);
    return text;
}

// The set lines above, the input of the first measurements: kept as a second case.
inline std::string setLines(std::size_t size, bool json)
{
    return linesOf(size, 20, [json](std::mt19937& generator) {
        const Line line = randomLine(generator);
        return json ? jsonLine(line) : rawLine(line);
    });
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

inline std::string hexByte(unsigned value)
{
    const char digits[] = "0123456789abcdef";
    return std::string{digits[value >> 4 & 15], digits[value & 15]};
}

// The kinds of line of the mix. By count of lines: 40 % meter notifications of 32 values (the
// rack sends one per started meter at its interval), 35 % parameter changes, 15 % channel labels
// and 10 % device information replies. By bytes the meters are the larger part.
enum RackLineKind { kMeterLine, kSetLine, kLabelLine, kDeviceInfoLine, kRackLineKinds };

// The kind of the mix's line for a pick out of 20.
inline RackLineKind rackLineKind(int pickOf20)
{
    return pickOf20 < 8 ? kMeterLine : pickOf20 < 15 ? kSetLine : pickOf20 < 18 ? kLabelLine : kDeviceInfoLine;
}

// One line of the given kind.
inline std::string rackLineOfKind(std::mt19937& generator, bool json, RackLineKind kind)
{
    auto pick = [&generator](int count) { return static_cast<int>(generator() % static_cast<unsigned>(count)); };
    if (kind == kMeterLine) {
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
    if (kind == kSetLine) {
        const Line line = randomLine(generator);
        return json ? jsonLine(line) : rawLine(line);
    }
    if (kind == kLabelLine) {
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

// One line of the mix.
inline std::string rackLine(std::mt19937& generator, bool json)
{
    const int pickOf20 = static_cast<int>(generator() % 20u);
    return rackLineOfKind(generator, json, rackLineKind(pickOf20));
}

inline std::string rackMix(std::size_t size, bool json)
{
    return linesOf(size, 74, [json](std::mt19937& generator) { return rackLine(generator, json); });
}

// Lines of one kind of the mix only, to see where each kind's time goes.
inline std::string rackKind(std::size_t size, bool json, RackLineKind kind)
{
    return linesOf(size, 74, [json, kind](std::mt19937& generator) { return rackLineOfKind(generator, json, kind); });
}

} // namespace scpbench
