#pragma once
// The simulated conmon manager (tests/peers/cmm/cmm_service.py) as a background process: commands
// on its standard input, and its JSON lines read in order.
#include "TestProcess.h"

#include <cstdint>
#include <string>
#include <vector>

namespace cmmpeer {

class CmmServicePeer {
public:
    // port 0: a free port; extra arguments follow.
    explicit CmmServicePeer(uint16_t port = 0, const std::vector<std::string>& extra = {});

    bool ready() const { return port_ != 0; }
    uint16_t port() const { return port_; }
    // Sends one command and waits for its "ok".
    bool command(const std::string& line);
    // The next line (after the last one taken) that holds every text given; "" after timeoutMs.
    std::string next(const std::vector<std::string>& texts, int timeoutMs = 5000);
    // True when no line with the texts arrives within timeoutMs.
    bool none(const std::vector<std::string>& texts, int timeoutMs = 300);
    testsupport::BackgroundProcess& process() { return process_; }
    // Offers one interface, which is also the current one, and answers configuration at once.
    bool offerOneInterface(const std::string& name, const std::string& mac);

private:
    bool pull(int timeoutMs);
    long find(const std::vector<std::string>& texts, size_t from, int timeoutMs);

    testsupport::BackgroundProcess process_;
    std::string pending_;
    std::vector<std::string> lines_;
    size_t taken_ = 0;
    size_t commandCursor_ = 0;
    uint16_t port_ = 0;
};

// The number after "key": in a JSON line (-1 when absent).
long field(const std::string& line, const std::string& key);

} // namespace cmmpeer
