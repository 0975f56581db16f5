#pragma once
// A python3 receiver of a given number of datagrams on a loopback port of its own, for the log
// tests: what arrived, in order, with the sender's port.
#include "socket/zup_sockaddr.h"

#include "TestPaths.h"
#include "TestProcess.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

namespace envtest {

struct Datagram {
    int senderPort;
    std::string bytes;
};

class DatagramReceiver {
public:
    explicit DatagramReceiver(int count)
        : process_({testsupport::python3(), testsupport::sourcePath("tests/sdk/env/datagram_receiver.py"),
                    std::to_string(count)})
    {
        if (!process_.waitForOutput("\n", 10000))
            return;
        std::istringstream first(process_.readAvailable());
        std::string word;
        first >> word >> port_;
    }

    bool ok() const { return port_ > 0; }
    zup_sockaddr address() const
    {
        zup_sockaddr sa{};
        EXPECT_EQ(zup_sockaddr_init_loopback(&sa, AF_INET, static_cast<uint16_t>(port_)), ZUP_ERR_SUCCESS);
        return sa;
    }

    // Waits for the receiver to finish and returns what it received.
    std::vector<Datagram> finish()
    {
        EXPECT_TRUE(process_.waitForOutput("DONE\n", 15000));
        std::vector<Datagram> all;
        std::istringstream lines(process_.readAvailable());
        std::string line;
        while (std::getline(lines, line)) {
            std::istringstream words(line);
            std::string tag;
            Datagram datagram{};
            size_t size = 0;
            std::string hex;
            if (!(words >> tag) || tag != "DGRAM" || !(words >> datagram.senderPort >> size))
                continue;
            words >> hex;
            for (size_t i = 0; i + 1 < hex.size(); i += 2)
                datagram.bytes += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
            EXPECT_EQ(datagram.bytes.size(), size);
            all.push_back(datagram);
        }
        return all;
    }

private:
    testsupport::BackgroundProcess process_;
    int port_ = 0;
};

} // namespace envtest
