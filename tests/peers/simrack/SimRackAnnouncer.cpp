/*
 * Builds the announcement of a rack and hands it to the process's Ksdp service, which repeats it
 * at the given interval. start() checks the MAC address and the service before it fills in the
 * setup, and stop() clears the line only if this object set it up.
 */
#include "SimRackAnnouncer.h"

#include "ksdp/ksdp.h"
#include "vsock/vsock_addrtext.h"

#include <chrono>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <thread>

namespace simrack {
namespace {

const u32 kAnnounceIntervalMs = 1000;

// An item is one length byte and then the characters without a terminator, so "Tarn-A" becomes 6
// and six characters. The byte limits a text to 255.
void appendItem(std::vector<u8>& payload, const std::string& text)
{
    payload.push_back(static_cast<u8>(text.size()));
    payload.insert(payload.end(), text.begin(), text.end());
}

bool parseMac(const std::string& text, u8 mac[6])
{
    unsigned bytes[6] = {};
    char rest = 0;
    // The trailing %c catches anything after the sixth byte: the count is then 7 and the text is
    // refused.
    if (std::sscanf(text.c_str(), "%x:%x:%x:%x:%x:%x%c", &bytes[0], &bytes[1], &bytes[2], &bytes[3], &bytes[4],
                    &bytes[5], &rest) != 6)
        return false;
    for (int i = 0; i < 6; ++i) {
        if (bytes[i] > 0xFF)
            return false;
        mac[i] = static_cast<u8>(bytes[i]);
    }
    return true;
}

// The service runs once per process.
bool serviceStarted()
{
    static std::once_flag once;
    static bool started = false;
    // A failed startup is not tried again; later calls get the stored result.
    std::call_once(once, [] { started = ksdp_startup() == KSDP_OK; });
    return started;
}

} // namespace

std::vector<u8> announcementPayload(const Model& model, u32 unitId)
{
    char unit[16];
    // The number is padded to at least four digits: 1 gives "K0001", 26 gives "K001A".
    std::snprintf(unit, sizeof(unit), "K%04X", unitId);
    std::vector<u8> payload;
    appendItem(payload, "Velkor");
    appendItem(payload, model.name);
    appendItem(payload, unit);
    return payload;
}

bool SimRackAnnouncer::start(const SimRackConfig& config, const Model& model, std::string& why)
{
    _T_KSDP_NETWORK_SETUP_PROPERTY setup;
    std::memset(&setup, 0, sizeof(setup));
    if (!parseMac(config.mac, setup.macAddress)) {
        why = "not a MAC address: " + config.mac;
        return false;
    }
    if (!serviceStarted()) {
        why = "the Ksdp service does not start";
        return false;
    }
    // setup.payload points into this vector, which is a member so that the bytes outlive start().
    m_payload = announcementPayload(model, config.unitId);
    setup.mode = 1;
    setup.family = 4;
    vsock_pton(NETC_AF_INET, config.address.c_str(), &setup.localAddress);
    vsock_pton(NETC_AF_INET, config.netmask.c_str(), &setup.netmask);
    setup.port = kKsdpPort;
    setup.nameLength = static_cast<u8>(std::strlen(kScpServiceName));
    setup.name = reinterpret_cast<const u8*>(kScpServiceName);
    setup.intervalMs = kAnnounceIntervalMs;
    setup.payloadLength = static_cast<u16>(m_payload.size());
    setup.payload = m_payload.data();
    // Right after a clear the service still closes the previous line for a moment.
    s32 result = KSDP_E_BUSY;
    // The initial busy status lets the loop begin. 100 attempts with 20 ms between them wait about
    // two seconds; another status ends the loop at once.
    for (int attempt = 0; attempt < 100 && result == KSDP_E_BUSY; ++attempt) {
        result = ksdp_setup(&setup, 1);
        if (result == KSDP_E_BUSY)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    if (result != KSDP_OK) {
        why = "the Ksdp line cannot be set up (status " + std::to_string(result) + ")";
        return false;
    }
    m_active = true;
    return true;
}

void SimRackAnnouncer::stop()
{
    // ksdp_clear names no line, so a rack that does not announce must not call it while another
    // one does.
    if (m_active)
        (void)ksdp_clear(); // the rack stops announcing either way
    m_active = false;
}

} // namespace simrack
