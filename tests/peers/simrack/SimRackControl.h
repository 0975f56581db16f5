#pragma once
// A simulated rack driven through its command language, the same whether it runs in this process
// (LocalRackControl) or as a program of its own (RackProcess in SimRackProcess.h): tests written
// against RackControl run against either.
#include "SimRack.h"

#include "KLIB/ktypes.h"

#include <string>
#include <vector>

namespace simrack {

class RackControl {
public:
    virtual ~RackControl() = default;
    // The answer lines of one command (see README.md); empty when the rack did not answer.
    virtual std::vector<std::string> ask(const std::string& command) = 0;

    bool setNumber(const std::string& address, u32 x, s32 value);
    bool number(const std::string& address, u32 x, s32& value);
    // The text as the rack changes it itself (a card name, for instance).
    bool setText(const std::string& address, u32 x, const std::string& value);
    bool setDeviceStatus(const std::string& tag, const std::string& text);
    // command and address "-" for any; action "withhold", "delay", "error", "corrupt" or "close".
    bool addRule(const std::string& command, const std::string& address, const std::string& action, u32 skip, int times,
                 u32 delayMs = 0);
    bool clearRules();
    // Writes of the address refused with the error id (0x80000008 "AccessDenied", 0x80000009
    // "ReadOnly", ...), its reads answered; 0 ends it.
    bool setWriteError(const std::string& address, u32 errorId);
    // Writes of the address clamped to [min, max] and answered "OKm".
    bool setLimits(const std::string& address, s32 min, s32 max);
    bool setMeterLevels(const std::string& address, const std::vector<u8>& levels);
    bool setReading(bool reading);
    // Replies kept in order while holding, sent when released; notifications go out as ever.
    bool setHoldingReplies(bool holding);
    // The replies kept and not yet sent; 0xFFFFFFFF when the rack did not answer.
    u32 heldReplies();
    bool startFlood(const std::string& line, u32 perTick);
    bool stopFlood();
    bool disconnectAll();
    bool stop();
    // The lines the rack read, in order.
    std::vector<std::string> lines();
    // Open connections; 0xFFFFFFFF when the rack did not answer.
    u32 openConnections();

protected:
    static bool saidOk(const std::vector<std::string>& answer);
    // The number a command answers after its word; 0xFFFFFFFF when it does not.
    u32 askCount(const std::string& command, const std::string& word);
};

// The rack of this process, through the same command interpreter as the program's.
class LocalRackControl : public RackControl {
public:
    explicit LocalRackControl(SimRack& rack) : m_rack(rack) {}
    std::vector<std::string> ask(const std::string& command) override;

private:
    SimRack& m_rack;
};

} // namespace simrack
