#pragma once
// The simulated rack run as a process of its own (simrack_driver), asked line by line. The rack
// lives apart from the connection under test, as a real rack does.
#include "TestProcess.h"

#include "KLIB/ktypes.h"

#include <memory>
#include <string>
#include <vector>

namespace conntest {

class SimRackProcess {
public:
    explicit SimRackProcess(const std::string& model = "Tarn-A");
    ~SimRackProcess();

    // Waits until it listens; false with what it printed.
    bool start(std::string& why);
    // The answer lines of one command (without "END").
    std::vector<std::string> ask(const std::string& command);

    bool setNumber(const std::string& address, u32 x, s32 value);
    bool number(const std::string& address, u32 x, s32& value);
    void setDeviceStatus(const std::string& tag, const std::string& text);
    // command and address "-" for any.
    void addRule(const std::string& command, const std::string& address, const std::string& action, u32 skip,
                 int times);
    bool setMeterLevels(const std::string& address, const std::vector<u8>& levels);
    void startFlood(const std::string& line, u32 perTick);
    void stopFlood();
    void disconnectAll();
    void stop();
    std::vector<std::string> lines();
    u32 openConnections();

private:
    std::string m_model;
    std::unique_ptr<testsupport::BackgroundProcess> m_process;
    std::string m_pending;
};

} // namespace conntest
