#pragma once
// The rack's Ksdp announcement: service "_kpa-scp", payload of three items (maker "Velkor", the
// model name, "K" and the unit id in hexadecimal), from the rack's loopback address to the
// loopback broadcast. The process's Ksdp service is started on first use and kept; one rack
// of a process announces at a time.
#include "SimRack.h"

#include <string>
#include <vector>

namespace simrack {

const u16 kKsdpPort = 54330;
const char* const kScpServiceName = "_kpa-scp";

// The payload a rack announces.
std::vector<u8> announcementPayload(const Model& model, u32 unitId);

class SimRackAnnouncer {
public:
    bool start(const SimRackConfig& config, const Model& model, std::string& why);
    void stop();

private:
    std::vector<u8> m_payload;
    bool m_active = false;
};

} // namespace simrack
