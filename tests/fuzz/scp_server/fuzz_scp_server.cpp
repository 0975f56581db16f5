// Feeds arbitrary bytes as one client's requests to a server with the tables of a simulated
// Tarn rack, in reads of varying size, with a second client connected and the server's timer
// run between reads. Every line the server sends must be whole (one LF, at its end), fit the
// 2048-byte line, and never be sent in part.
//
// The first input byte chooses the read sizes (bits 0-2) and how much room the second client
// has (bit 3: too little for any line).
#include "peers/simrack/SimDeviceController.h"
#include "peers/simrack/SimMeterTable.h"
#include "peers/simrack/SimParameterTable.h"
#include "scp/server/ScpServer.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

void require(bool condition)
{
    if (!condition)
        std::abort();
}

// One connection: hands over its bytes in reads of the chosen size, checks every send.
class Connection : public VCOM::IVCom {
public:
    u32 start(u32, VCOM::IVComWakeupFunction&) override { return 0; }
    u32 stop() override { return 0; }
    u32 getUserId() const override { return 0; }
    u32 numOfConnection() const override { return 1; }
    u32 capacityOfConnection() const override { return 1; }
    VCOM::IVCom* getSession(s8) override { return this; }
    u32 getRemainSendBuff() const override { return room; }
    bool isConnected() const override { return true; }
    u32 receive(u8* buffer, u32 size, u32& got) override
    {
        got = static_cast<u32>(std::min<size_t>({pending.size(), size, readSize}));
        std::memcpy(buffer, pending.data(), got);
        pending.erase(0, got);
        return pending.empty() ? 0 : 2;
    }
    u32 send(const u8* data, u32 length, u32& sent) override
    {
        require(length > 0 && length <= 2048 && length <= room);
        require(data[length - 1] == '\n');
        require(std::memchr(data, '\n', length) == data + length - 1);
        sent = length;
        return 0;
    }
    u32 disconnect() override { return 0; }
    u32 runCallback(VCOM::IVComCallback&) override { return 0; }

    std::string pending;
    size_t readSize = 1;
    u32 room = 15000;
};

class Listener : public VCOM::IVCom {
public:
    u32 start(u32, VCOM::IVComWakeupFunction&) override { return 0; }
    u32 stop() override { return 0; }
    u32 getUserId() const override { return 0; }
    u32 numOfConnection() const override { return 2; }
    u32 capacityOfConnection() const override { return 2; }
    VCOM::IVCom* getSession(s8 session) override
    {
        if (session == 0)
            return this;
        return session == 1 ? &first : session == 2 ? &second : nullptr;
    }
    u32 getRemainSendBuff() const override { return 0; }
    bool isConnected() const override { return true; }
    u32 receive(u8*, u32, u32& got) override
    {
        got = 0;
        return 0;
    }
    u32 send(const u8*, u32, u32& sent) override
    {
        sent = 0;
        return 0x80000081;
    }
    u32 disconnect() override { return 0; }
    u32 runCallback(VCOM::IVComCallback&) override { return 0; }

    Connection first;
    Connection second;
};

const size_t kReadSizes[8] = {1, 2, 3, 7, 64, 700, 1500, 4096};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    Listener socket;
    socket.first.readSize = kReadSizes[data[0] & 7];
    socket.second.room = (data[0] & 8) != 0 ? 10 : 15000;
    simrack::SimParameterTable parameter(simrack::Family::Tarn);
    simrack::SimMeterTable meter(simrack::Family::Tarn);
    simrack::SimDeviceController device(*simrack::findModel("Tarn-A"), 1);
    SCP::IScpServer* server = SCP::createScpServer(0);
    require(server != nullptr);
    require(server->initialize(nullptr, socket, device, parameter, meter) == 0);
    server->onAccepted(0, 0, 1);
    server->onAccepted(0, 0, 2);
    socket.first.pending.assign(reinterpret_cast<const char*>(data + 1), size - 1);
    while (!socket.first.pending.empty()) {
        const size_t before = socket.first.pending.size();
        server->onReceived(0, 1);
        server->onTimer();
        require(socket.first.pending.size() < before);
    }
    server->onDisconnected(0, 1);
    server->onDisconnected(0, 2);
    require(SCP::destroyScpServer(server) == 0);
    return 0;
}
