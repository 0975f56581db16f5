// The simulated rack as a program, for shell peers (nc, socat): prints "READY <port>" once it
// listens, then takes commands on standard input until "quit" or the end of input (and prints
// "STOPPED" once it has closed everything):
//   set <address> <x> <number>     the rack changes a value (every session is told)
//   devstatus <tag> <text>         the rack changes a status item
//   reading on|off                 stop or resume reading requests
//   disconnect                     closes every connection
// Options: --model <name> --address <loopback address> --port <n> --connections <n>
//          --unit <id> --announce
#include "peers/simrack/SimRack.h"

#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <sstream>
#include <string>

namespace {

bool parseArguments(int argc, char** argv, simrack::SimRackConfig& config)
{
    for (int i = 1; i < argc; ++i) {
        const std::string option = argv[i];
        const bool hasValue = i + 1 < argc;
        if (option == "--announce") {
            config.announce = true;
        } else if (option == "--model" && hasValue) {
            config.model = argv[++i];
        } else if (option == "--address" && hasValue) {
            config.address = argv[++i];
        } else if (option == "--port" && hasValue) {
            config.port = static_cast<u16>(std::strtoul(argv[++i], nullptr, 10));
        } else if (option == "--connections" && hasValue) {
            config.connections = static_cast<u32>(std::strtoul(argv[++i], nullptr, 10));
        } else if (option == "--unit" && hasValue) {
            config.unitId = static_cast<u32>(std::strtoul(argv[++i], nullptr, 10));
        } else {
            std::fprintf(stderr, "unknown option or missing value: %s\n", option.c_str());
            return false;
        }
    }
    return true;
}

void runCommands(simrack::SimRack& rack)
{
    std::string line;
    while (std::getline(std::cin, line)) {
        std::istringstream words(line);
        std::string command;
        words >> command;
        if (command == "quit")
            return;
        if (command == "set") {
            std::string address;
            u32 x = 0;
            s32 value = 0;
            words >> address >> x >> value;
            std::printf("%s\n", rack.setNumber(address, x, value) ? "OK" : "FAILED");
        } else if (command == "devstatus") {
            std::string tag;
            std::string value;
            words >> tag >> value;
            rack.setDeviceStatus(tag, value);
            std::printf("OK\n");
        } else if (command == "reading") {
            std::string state;
            words >> state;
            rack.setReading(state != "off");
            std::printf("OK\n");
        } else if (command == "disconnect") {
            rack.disconnectAll();
            std::printf("OK\n");
        } else if (!command.empty()) {
            std::printf("UNKNOWN %s\n", command.c_str());
        }
        std::fflush(stdout);
    }
}

} // namespace

int main(int argc, char** argv)
{
    simrack::SimRackConfig config;
    if (!parseArguments(argc, argv, config))
        return 2;
    simrack::SocketLayer layer;
    if (!layer.ok()) {
        std::fprintf(stderr, "the socket layer does not start\n");
        return 1;
    }
    simrack::SimRack rack(config);
    std::string why;
    if (!rack.start(&why)) {
        std::fprintf(stderr, "%s\n", why.c_str());
        return 1;
    }
    std::printf("READY %u\n", config.port);
    std::fflush(stdout);
    runCommands(rack);
    rack.stop();
    std::printf("STOPPED\n");
    std::fflush(stdout);
    return 0;
}
