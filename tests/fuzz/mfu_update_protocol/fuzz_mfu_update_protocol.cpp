// Feeds arbitrary rack bytes to the update protocol through an in-memory socket. The first byte
// picks the command sent before (and, for the file put, a transfer of a small image), the second
// the size of the reads (low nibble) and the time that passes before each (high nibble, up to
// 12 s: the transfer's waits and its end come within reach); the rest arrives in reads of that
// size, each handled by analyzeAnswer and the kicks of the time that passed.
// Whatever arrives, the kept texts stay within their limits and the state within its table, and
// the rack connection's checks of the kept product name and version give one of their answers.
#include "AppLog/hlvdLogger.h"
#include "ManualClock.h"
#include "MemorySockets.h"
#include "fwupdate/mfu/FirmwareUpdateProtocol.h"
#include "fwupdate/mfu/ModelFirmwareUpdate.h"
#include "fwupdate/mfu/TransferXModem.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>

namespace {

void require(bool condition)
{
    if (!condition) {
        std::abort();
    }
}

// A small image for the transfers, made once.
const char* imagePath()
{
    static std::string path;
    if (path.empty()) {
        char name[] = "/tmp/mfu_fuzz_image_XXXXXX";
        const int fd = mkstemp(name);
        require(fd >= 0);
        const char bytes[3000] = {1, 2, 3};
        require(write(fd, bytes, sizeof bytes) == static_cast<ssize_t>(sizeof bytes));
        close(fd);
        path = name;
        (void)hlvdLogger_setPath("/dev/null");
    }
    return path.c_str();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 2) {
        return 0;
    }
    const char* path = imagePath();
    testsupport::ManualClock clock;
    testsupport::MemoryNetwork network;
    testsupport::MemoryStream rack(network);
    rack.setConnected(true);
    FirmwareUpdateProtocol protocol;
    require(protocol.setSocket(&rack) == 0);
    const CMD_TYPE command = static_cast<CMD_TYPE>(data[0] % 10);
    if (command == CMD_TYPE_FILEPUT) {
        require(protocol.setFilePath(path) == 0);
        rack.inject("OK xmodem-crc|xmodem-1k\r");
        (void)protocol.sendCommand(CMD_TYPE_GET_PROTOCOL);
        (void)protocol.analyzeAnswer();
        require(protocol.setTransferProtocol() == 0);
        require(protocol.buildTransferer() == 0);
    }
    if (data[0] >= 10 && command != CMD_TYPE_START_WRITE) {
        // Writing first: the state answers and the pushed reports are read there.
        rack.inject("OK\r");
        (void)protocol.sendCommand(CMD_TYPE_START_WRITE);
        (void)protocol.analyzeAnswer();
    }
    (void)protocol.sendCommand(command);
    const size_t chunk = 1 + (data[1] & 0x0F) * 64u;
    const u32 kicks = (data[1] >> 4) * 8u;
    for (size_t at = 2; at < size; at += chunk) {
        for (u32 kick = 0; kick < kicks; ++kick) {
            clock.advance(100);
            (void)protocol.analyzeAnswer();
        }
        const size_t length = size - at < chunk ? size - at : chunk;
        rack.inject(std::string(reinterpret_cast<const char*>(data + at), length));
        for (int guard = 0; guard < 4 && rack.waiting() > 0; ++guard) {
            (void)protocol.analyzeAnswer();
        }
        (void)protocol.analyzeAnswer();
    }
    require(std::strlen(protocol.getProtocolList()) <= FirmwareUpdateProtocol::kListMax);
    char text[512];
    require(protocol.getTargetDeviceType(text, sizeof text) == 0 && std::strlen(text) <= 255);
    // The rack connection's checks read what the rack named itself and its version.
    require(ModelFirmwareUpdate::deviceTypeOfProductName(text) <= MFU_DEVICE_TYPE_UNKNOWN);
    require(protocol.getTargetVersion(text, sizeof text) == 0 && std::strlen(text) <= 16);
    require(ModelFirmwareUpdate::compareVersions("V1.10", text) <= 4);
    require(ModelFirmwareUpdate::compareVersions("r9.9.9.9.9.9.9.9.9", text) <= 4);
    require(protocol.getUpdateState() <= UPDATE_STATE_REBOOTING);
    require(protocol.getRackState() <= RACK_STATE_FAIL_REQSERVICE);
    require(protocol.getTransferPercentage() <= 100);
    if (protocol.getTransferer() != nullptr) {
        // The sender's books stay within their copies and always keep an explanation.
        const T_XMODEM_BOOKS& books = static_cast<const TransferXModem*>(protocol.getTransferer())->xmodemState().books;
        require(books.count <= kXmodemBooksCopies && books.earlier <= books.count);
        require((books.lacking | books.holding) != 0 && (books.lacking | books.holding) >> (books.count + 1u) == 0);
    }
    return 0;
}
