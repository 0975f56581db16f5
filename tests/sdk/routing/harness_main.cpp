// crcp_codec_harness KIND HEX: what the SDK's readers find in the packet, as JSON.
#include "CrcpHarness.h"

#include <cstdio>
#include <string>

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: crcp_codec_harness KIND HEX\n");
        return 2;
    }
    std::string hex = argv[2];
    std::vector<uint8_t> bytes;
    for (size_t i = 0; i + 1 < hex.size(); i += 2)
        bytes.push_back(static_cast<uint8_t>(std::stoul(hex.substr(i, 2), nullptr, 16)));
    std::string json = crcpReadAsJson(argv[1], bytes);
    if (json.empty())
        return 1;
    std::printf("%s\n", json.c_str());
    return 0;
}
