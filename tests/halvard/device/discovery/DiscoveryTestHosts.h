#pragma once
// Host records as the discovery library hands them to its subscribers, made up for the tests.
#include "ksdp/ksdp.h"

#include <string>
#include <vector>

namespace discoverytest {

// The interface the tests browse on.
const char* const kLocalMac = "02:00:00:00:00:01";
const char* const kLocalAddress = "10.77.0.1";
const char* const kLocalMask = "255.255.255.0";

struct HostSpec {
    std::string address = "10.77.0.2";
    std::string sender; // empty: the announced address
    std::vector<unsigned char> mac = {0x00, 0xa0, 0xde, 0x01, 0x02, 0x03};
    std::string service = "_kpa-scp";
    std::string maker = "Velkor";
    std::string model = "Tarn-A";
    std::string unit = "K01F";
    int family = 4;
};

_KSDP_HOST_INFO makeHost(const HostSpec& spec);
// A payload of the given items, each a length byte and its text.
std::vector<unsigned char> payloadOf(const std::vector<std::string>& items);
void setPayload(_KSDP_HOST_INFO& host, const std::vector<unsigned char>& payload);

} // namespace discoverytest
