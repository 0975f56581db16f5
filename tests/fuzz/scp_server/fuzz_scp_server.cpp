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

#include "MemorySockets.h"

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

const size_t kReadSizes[8] = {1, 2, 3, 7, 64, 700, 1500, 4096};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    testsupport::MemoryNetwork network;
    testsupport::MemoryServerSocket socket(network, 2);
    testsupport::MemoryStream& first = socket.child(1);
    testsupport::MemoryStream& second = socket.child(2);
    socket.openChild(1);
    socket.openChild(2);
    first.setReceiveChunk(static_cast<u32>(kReadSizes[data[0] & 7]));
    first.setRoom(15000);
    second.setRoom((data[0] & 8) != 0 ? 10 : 15000);
    for (testsupport::MemoryStream* child : {&first, &second}) {
        child->inspectSends([child](const u8* line, u32 length) {
            require(length > 0 && length <= 2048 && length <= child->getRemainSendBuff());
            require(line[length - 1] == '\n');
            require(std::memchr(line, '\n', length) == line + length - 1);
        });
    }
    simrack::SimParameterTable parameter(simrack::Family::Tarn);
    simrack::SimMeterTable meter(simrack::Family::Tarn);
    simrack::SimDeviceController device(*simrack::findModel("Tarn-A"), 1);
    SCP::IScpServer* server = SCP::createScpServer(0);
    require(server != nullptr);
    require(server->initialize(nullptr, socket, device, parameter, meter) == 0);
    server->onAccepted(0, 0, 1);
    server->onAccepted(0, 0, 2);
    first.inject(std::string(reinterpret_cast<const char*>(data + 1), size - 1));
    while (first.waiting() > 0) {
        const size_t before = first.waiting();
        server->onReceived(0, 1);
        (void)server->onTimer(); // its status is not under test: the input must drain
        require(first.waiting() < before);
    }
    server->onDisconnected(0, 1);
    server->onDisconnected(0, 2);
    require(SCP::destroyScpServer(server) == 0);
    return 0;
}
