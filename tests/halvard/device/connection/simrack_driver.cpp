// The simulated rack in a process of its own, driven line by line on standard input, with the
// fault switches and the log the connection tests need. Every answer ends with a line "END".
// Prints "READY <port>" once the rack listens.
//   set <address> <x> <number>           the rack changes a value
//   number <address> <x>                "VALUE <n>"
//   devstatus <tag> <text>               the rack changes a status item
//   rule <command|-> <address|-> <withhold|close|error|delay> <delayMs> <skip> <times>
//   clearrules
//   meter <address> <byte> ...           meter levels from channel 0 on
//   flood <lines per tick> <line ...>    /  stopflood
//   disconnect                           closes every connection
//   stop                                 stops listening too
//   log                                  "LINE <text>" per line the rack read
//   connections                          "CONNECTIONS <n>"
//   quit
// Options: --model <name> --port <n>
#include "peers/simrack/SimRack.h"

#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <sstream>
#include <string>

namespace {

simrack::ReplyAction actionOf(const std::string& word)
{
    if (word == "close")
        return simrack::ReplyAction::Close;
    if (word == "error")
        return simrack::ReplyAction::Error;
    if (word == "delay")
        return simrack::ReplyAction::Delay;
    return simrack::ReplyAction::Withhold;
}

std::string rest(std::istringstream& words)
{
    std::string text;
    std::getline(words, text);
    const size_t first = text.find_first_not_of(' ');
    return first == std::string::npos ? std::string() : text.substr(first);
}

void answer(simrack::SimRack& rack, const std::string& command, std::istringstream& words)
{
    if (command == "set") {
        std::string address;
        u32 x = 0;
        s32 value = 0;
        words >> address >> x >> value;
        std::printf("%s\n", rack.setNumber(address, x, value) ? "OK" : "FAILED");
    } else if (command == "number") {
        std::string address;
        u32 x = 0;
        words >> address >> x;
        s32 value = 0;
        if (rack.number(address, x, value))
            std::printf("VALUE %d\n", value);
    } else if (command == "devstatus") {
        std::string tag;
        words >> tag;
        rack.setDeviceStatus(tag, rest(words));
    } else if (command == "rule") {
        simrack::ReplyRule rule;
        std::string action;
        words >> rule.command >> rule.address >> action >> rule.delayMs >> rule.skip >> rule.times;
        rule.command = rule.command == "-" ? "" : rule.command;
        rule.address = rule.address == "-" ? "" : rule.address;
        rule.action = actionOf(action);
        rack.addReplyRule(rule);
    } else if (command == "clearrules") {
        rack.clearReplyRules();
    } else if (command == "meter") {
        std::string address;
        words >> address;
        std::vector<u8> levels;
        unsigned value = 0;
        while (words >> value)
            levels.push_back(static_cast<u8>(value));
        std::printf("%s\n", rack.setMeterLevels(address, levels) ? "OK" : "FAILED");
    } else if (command == "flood") {
        u32 perTick = 0;
        words >> perTick;
        rack.startFlood(rest(words), perTick);
    } else if (command == "stopflood") {
        rack.stopFlood();
    } else if (command == "disconnect") {
        rack.disconnectAll();
    } else if (command == "stop") {
        rack.stop();
    } else if (command == "log") {
        for (const simrack::ReceivedLine& line : rack.received())
            std::printf("LINE %s\n", line.text.c_str());
    } else if (command == "connections") {
        std::printf("CONNECTIONS %u\n", rack.openConnections());
    } else if (!command.empty()) {
        std::printf("UNKNOWN %s\n", command.c_str());
    }
}

} // namespace

int main(int argc, char** argv)
{
    simrack::SimRackConfig config;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string option = argv[i];
        if (option == "--model")
            config.model = argv[i + 1];
        else if (option == "--port")
            config.port = static_cast<u16>(std::strtoul(argv[i + 1], nullptr, 10));
    }
    simrack::SocketLayer layer;
    simrack::SimRack rack(config);
    std::string why;
    if (!layer.ok() || !rack.start(&why)) {
        std::fprintf(stderr, "the rack does not start: %s\n", why.c_str());
        return 1;
    }
    std::printf("READY %u\n", config.port);
    std::fflush(stdout);
    std::string line;
    while (std::getline(std::cin, line)) {
        std::istringstream words(line);
        std::string command;
        words >> command;
        if (command == "quit")
            break;
        answer(rack, command, words);
        std::printf("END\n");
        std::fflush(stdout);
    }
    rack.stop();
    return 0;
}
