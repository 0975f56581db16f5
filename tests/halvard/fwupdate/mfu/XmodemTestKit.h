#pragma once
// Shared pieces of the rack update tests: a channel the test scripts byte by byte, and the
// application log read back from a file of the test's own.
#include "AppLog/hlvdLogger.h"
#include "TempDir.h"
#include "fwupdate/mfu/ITransferProtocol.h"
#include "vcom/VComTypes.h"

#include <deque>
#include <string>
#include <vector>

namespace mfutest {

// What the receiver "sent" waits in a queue; every packet the sender hands over is kept, except
// while sendStatus is VCOM_E_SENDFULL: a send ring without room takes nothing.
class ScriptedChannel : public ITransfererCallback {
public:
    s32 sendData(const u8* data, u32 len) override
    {
        ++offers;
        if (sendStatus != static_cast<s32>(VCOM::VCOM_E_SENDFULL)) {
            packets.emplace_back(reinterpret_cast<const char*>(data), len);
        }
        return sendStatus;
    }
    s32 getReceivedData(u8* buffer, u32 max, u32& got) override
    {
        got = 0;
        if (receiveStatus < 0) {
            return receiveStatus;
        }
        while (got < max && !incoming.empty()) {
            buffer[got++] = incoming.front();
            incoming.pop_front();
        }
        return got > 0 ? 2 : 0;
    }
    void arrive(const std::string& bytes) { incoming.insert(incoming.end(), bytes.begin(), bytes.end()); }

    std::deque<u8> incoming;
    std::vector<std::string> packets;
    size_t offers = 0;
    s32 sendStatus = 0;
    s32 receiveStatus = 0;
};

// Points the application log at a file in a folder of the test's own.
class LogFile {
public:
    LogFile() { (void)hlvdLogger_setPath(dir_.file("Hlvd.log").c_str()); } // a temporary path fits
    std::string text() const { return testsupport::fileContent(dir_.file("Hlvd.log")); }
    bool contains(const std::string& line) const { return text().find(line) != std::string::npos; }
    size_t count(const std::string& line) const
    {
        const std::string all = text();
        size_t found = 0;
        for (size_t at = all.find(line); at != std::string::npos; at = all.find(line, at + 1)) {
            ++found;
        }
        return found;
    }

private:
    testsupport::TempDir dir_;
};

inline std::string randomBytes(size_t size, unsigned seed)
{
    std::string bytes(size, '\0');
    unsigned value = seed * 2654435761u + 1;
    for (char& byte : bytes) {
        value = value * 1103515245u + 12345u;
        byte = static_cast<char>(value >> 16);
    }
    return bytes;
}

} // namespace mfutest
