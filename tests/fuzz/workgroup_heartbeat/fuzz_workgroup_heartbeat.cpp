// The workgroup heartbeat decoder over arbitrary datagrams: every session entry it lists lies
// wholly inside the datagram, the texts stay within their fields, and the MAC is the id's upper
// 48 bits.
#include "workgroup/HeartbeatData.h"

#include <cstdint>
#include <cstdlib>
#include <vector>

namespace {

void check(bool condition)
{
    if (!condition)
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // An exact-size copy, so that any read past the datagram is caught.
    std::vector<u8> datagram(data, data + size);
    const u8 sender[16] = {0xfe, 0x80};
    HeartbeatData decoded;
    decodeHeartbeat(datagram.data(), datagram.size(), sender, 1, decoded);
    const size_t remote = decoded.activeRemoteSessions.size();
    const size_t monitor = decoded.activeMonitorSessions.size();
    if (remote > 0)
        check(size >= 168 && 156 + 12 * remote <= size);
    if (monitor > 0)
        check(160 + 12 * remote + 12 * monitor <= size);
    check(decoded.asciiName.size() <= 16);
    check(decoded.nickname.size() <= 32);
    check(decoded.macAddress == decoded.deviceId >> 16);
    check(decoded.sourceAddress.size() == 39);
    return 0;
}
