/*
 * Stands in for a connected socket, in memory: a target fills reads, the client drains them
 * through receive, and what it sends is checked, counted and dropped. Other calls give fixed
 * answers.
 */
#pragma once
// The socket of the control-protocol fuzz targets: hands out the queued reads one per receive
// and takes every send, which must fit the client's line buffer.
#include "scp/client/ScpClient.h"

#include <cstdlib>
#include <deque>
#include <string>

namespace scpfuzz {

// Aborts by itself and not through assert, so the check also holds in builds with NDEBUG.
inline void require(bool condition)
{
    if (!condition)
        std::abort();
}

class FuzzSocket : public VCOM::IVCom {
public:
    std::deque<std::string> reads;
    u32 sentBytes = 0;

    u32 start(u32, VCOM::IVComWakeupFunction&) override { return 0; }
    u32 stop() override { return 0; }
    u32 getUserId() const override { return 0; }
    u32 numOfConnection() const override { return 1; }
    u32 capacityOfConnection() const override { return 1; }
    VCOM::IVCom* getSession(s8) override { return this; }
    u32 getRemainSendBuff() const override { return 15000; }
    bool isConnected() const override { return true; }
    u32 receive(u8* buffer, u32 size, u32& got) override
    {
        got = 0;
        if (reads.empty() || size == 0)
            return 0;
        std::string& read = reads.front();
        // Gives at most size bytes of the front read and keeps the rest for the next call: 10
        // queued bytes and a size of 4 give 4, then 4, then 2. Two reads are not joined.
        got = static_cast<u32>(read.size() < size ? read.size() : size);
        read.copy(reinterpret_cast<char*>(buffer), got);
        read.erase(0, got);
        if (read.empty())
            reads.pop_front();
        return 2;
    }
    u32 send(const u8* data, u32 length, u32& sent) override
    {
        require(data != nullptr && length > 0 && length <= SCP::ScpBaseClient::kLineBufferSize);
        sentBytes += length;
        sent = length;
        return 0;
    }
    u32 disconnect() override { return 0; }
    u32 runCallback(VCOM::IVComCallback&) override { return 0; }
};

} // namespace scpfuzz
