// Feeds arbitrary bytes to the control-protocol client as socket reads: the line decoder, the
// receive filter of a client waiting for a negotiation reply, the matching of replies with the
// client's own writes and read awaiting them, the command objects and their handlers over tables
// that answer every lookup. The first byte chooses the session's form, how
// the bytes are cut into reads and whether the client waits in a sequence; nothing may crash,
// overrun or leak, and every line the client sends must stay within its buffer.
#include "MemorySockets.h"
#include "scp/client/ScpClient.h"

#include <cstdint>
#include <cstdlib>
#include <string>

namespace {

void require(bool condition)
{
    if (!condition)
        std::abort();
}

// A negotiation of many items, so that the filter decides about every reply.
class LongSequence : public SCP::IScpConnectSequence {
public:
    u32 getCommandNum() const override { return 1000; }
    u32 getCommand(SCP::ScpSequenceItem& item, u32 n) const override
    {
        static const char* const tags[] = {"runmode", "error", "version"};
        item.setTexts(n % 16, tags[n % 3], "10000");
        item.setNumbers(n % 16, n % 4, n % 3, 0);
        return 0;
    }
};

// Answers every lookup, with one address for every index, so that the client's writes go out.
class AnyParameter : public SCP::ScpParameter {
public:
    u32 getAddress(SCP::KString& out, u32) override { return out.fromAscii("a", 1); }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    const u8 mode = data[0];
    const std::string bytes(reinterpret_cast<const char*>(data + 1), size - 1);

    testsupport::MemoryNetwork network;
    testsupport::MemoryClientSocket socket(network);
    socket.setConnected(true);
    socket.setRoom(15000);
    socket.inspectSends(
        [](const u8* line, u32 length) { require(line != nullptr && length <= SCP::ScpBaseClient::kLineBufferSize); });
    SCP::ScpDeviceReporter device;
    AnyParameter parameters;
    SCP::ScpMeterReporter meters;
    LongSequence negotiation;
    SCP::ScpClient client;
    require(client.initialize(nullptr, socket, nullptr, device, parameters, meters) == 0);
    // Without a sequence the client is negotiated at once and lets every line through.
    require(client.start((mode & 1) ? &negotiation : nullptr) == 0);
    if (mode & 2) {
        socket.inject("OK scpmode format json\n");
        require(client.onReceived(0, 0) == 0);
    }
    // Writes and a read awaiting their answers, whatever the client's state.
    for (u32 x = 0; x < 4; ++x)
        (void)client.baseClient().sendSET(0, x, 0, 0);
    (void)client.baseClient().sendGET(0, 1, 0);
    // Reads of 1 to 32 bytes, or the whole input at once.
    const size_t step = (mode >> 2) == 0 ? bytes.size() : (mode >> 2) % 32 + 1;
    for (size_t offset = 0; offset < bytes.size(); offset += step)
        socket.inject(bytes.substr(offset, step));
    const u32 result = client.onReceived(0, 0);
    require(result == 0);
    require(socket.waiting() == 0);
    // Run for what they do after any input; their statuses depend on it.
    (void)client.onTimer();
    (void)client.sendSSNUM();
    return 0;
}
