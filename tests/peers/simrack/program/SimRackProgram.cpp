// The simulated rack as a program, for shell peers (nc, socat) and for tests that keep the rack in
// a process (or a network namespace) of its own: prints "READY <port>" once it listens, then
// carries out the commands of SimRackCommands.h read on standard input until "quit" or the end of
// input, and prints "STOPPED" once it has closed everything. With --end-marker every answer ends
// with a line "END".
// Options: --model <name> --address <IPv4> --netmask <IPv4> --port <n> --connections <n>
//          --unit <id> --mac <xx:xx:xx:xx:xx:xx> --announce --end-marker
#include "peers/simrack/SimRack.h"
#include "peers/simrack/SimRackCommands.h"

#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>

namespace {

bool parseArguments(int argc, char** argv, simrack::SimRackConfig& config, bool& endMarker)
{
    for (int i = 1; i < argc; ++i) {
        const std::string option = argv[i];
        const bool hasValue = i + 1 < argc;
        if (option == "--announce") {
            config.announce = true;
        } else if (option == "--end-marker") {
            endMarker = true;
        } else if (option == "--model" && hasValue) {
            config.model = argv[++i];
        } else if (option == "--address" && hasValue) {
            config.address = argv[++i];
        } else if (option == "--netmask" && hasValue) {
            config.netmask = argv[++i];
        } else if (option == "--mac" && hasValue) {
            config.mac = argv[++i];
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

void runCommands(simrack::SimRack& rack, bool endMarker)
{
    std::string line;
    while (std::getline(std::cin, line)) {
        const simrack::CommandAnswer answer = simrack::runCommand(rack, line);
        if (answer.quit)
            return;
        for (const std::string& printed : answer.lines)
            std::printf("%s\n", printed.c_str());
        if (endMarker)
            std::printf("END\n");
        std::fflush(stdout);
    }
}

} // namespace

int main(int argc, char** argv)
{
    simrack::SimRackConfig config;
    bool endMarker = false;
    if (!parseArguments(argc, argv, config, endMarker))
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
    runCommands(rack, endMarker);
    rack.stop();
    std::printf("STOPPED\n");
    std::fflush(stdout);
    return 0;
}
