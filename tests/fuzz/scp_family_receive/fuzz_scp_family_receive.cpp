// Arbitrary received bytes through the control-protocol client into the bridges of one rack
// family (parameter table, device reporter, meter reporter, sequences) over a recording rack
// memory and a meter store: what a rack answers is written into its memory. The first byte
// chooses the model type, whether the family's negotiation runs and how the bytes are cut into
// reads; nothing may crash, overrun or leak.
#include "FakeRackMemory.h"
#include "MemorySockets.h"

#include "KLIB/knew.h"
#include "device/notify/MemMeters.h"
#include "device/scpfamily/ScpDevFactory.h"
#include "scp/client/ScpClient.h"

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

namespace {

void require(bool condition)
{
    if (!condition)
        std::abort();
}

struct KDeleter {
    template <class T>
    void operator()(T* object) const
    {
        KLIB::KDelete(object);
    }
};

template <class T>
using Made = std::unique_ptr<T, KDeleter>;

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0 || size > 64 * 1024)
        return 0;
    const u8 mode = data[0];
    const u32 modelType = mode % 9 + 1;
    const std::string bytes(reinterpret_cast<const char*>(data + 1), size - 1);

    Made<ScpParameter_Hlvd> parameters(ScpDevFactory::createScpParameter(modelType));
    Made<ScpDeviceReporter_Hlvd> device(ScpDevFactory::createDeviceReporter(modelType));
    Made<ScpMeterReporter_Hlvd> meters(ScpDevFactory::createMeterReporter(modelType));
    Made<Hlvd::NegoSeq> negotiation(ScpDevFactory::createNegoSeq(modelType));
    require(parameters && device && meters && negotiation);

    FakeRackMemory memory;
    MemMeters meterStore;
    require(meterStore.create("Dev/InputLevel", 32) == 0);
    memory.meters = &meterStore;
    require(parameters->setup(&memory, 1) == 0);
    require(device->setup(&memory, 1) == 0);
    require(meters->setup(&meterStore) == 0);

    testsupport::MemoryNetwork network;
    testsupport::MemoryClientSocket socket(network);
    socket.setConnected(true);
    socket.setRoom(15000);
    socket.inspectSends(
        [](const u8* line, u32 length) { require(line != nullptr && length <= SCP::ScpBaseClient::kLineBufferSize); });
    SCP::ScpClient client;
    require(client.initialize(nullptr, socket, nullptr, *device, *parameters, *meters) == 0);
    require(client.start((mode & 16) ? negotiation.get() : nullptr) == 0);
    // Reads of 1 to 8 bytes, or the whole input at once.
    const size_t step = (mode & 0xE0) == 0 ? bytes.size() : ((mode >> 5) & 7) + 1;
    for (size_t offset = 0; offset < bytes.size(); offset += step)
        socket.inject(bytes.substr(offset, step));
    require(client.onReceived(0, 0) == 0);
    require(socket.waiting() == 0);
    (void)client.onTimer();         // run for what it does after any input; its status depends on it
    (void)parameters->checkDirty(); // the fuzzer looks for crashes, not for refused sends
    meterStore.notify();
    return 0;
}
