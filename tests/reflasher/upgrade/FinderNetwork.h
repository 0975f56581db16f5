#pragma once
// The finder's network for tests: the simulated control-and-monitoring service on
// 127.0.0.1:8900 of the test's namespace with its devices, and the devices' advertisements
// ("_netaudio-cmc._udp") published by a private avahi-daemon beyond a veth pair, browsed through
// the near side's daemon. Needs real root (skips otherwise) and a network namespace of its own.
#include "AvahiSide.h"
#include "TestPaths.h"
#include "TestProcess.h"
#include "WaitUntil.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <net/if.h>
#include <string>
#include <vector>

namespace findertest {

struct SimDevice {
    std::string name;
    std::string id; // 16 hex digits
    std::string upgradeVersion;
    std::vector<std::string> options; // KEY=VALUE of the simulated service
};

class FinderNetwork : public testing::Test {
protected:
    // Starts both daemons and the service; false (with a skip or failure already recorded)
    // when the set-up is not possible.
    void startNetwork(const std::vector<SimDevice>& devices)
    {
        std::string why;
        if (!testsupport::AvahiSide::available(why))
            GTEST_SKIP() << why;
        ASSERT_TRUE(peer_.create(why)) << why;
        ASSERT_TRUE(near_.start(why)) << why;
        ASSERT_TRUE(far_.start(why)) << why;
        setenv("DBUS_SYSTEM_BUS_ADDRESS", near_.busAddress().c_str(), 1);
        setenv("AVAHI_COMPAT_NOWARN", "1", 1);
        std::vector<std::string> argv = {testsupport::python3(),
                                         testsupport::sourcePath("tests/peers/conmon/conmon_service.py"),
                                         "--device-timeouts"};
        for (const SimDevice& device : devices) {
            std::string text = device.name + "," + device.id + "," + device.upgradeVersion;
            for (const std::string& option : device.options)
                text += "," + option;
            argv.push_back("--device");
            argv.push_back(text);
        }
        service_ = std::make_unique<testsupport::BackgroundProcess>(argv);
        ASSERT_TRUE(service_->waitForOutput("READY 8900", 10000)) << service_->readAvailable();
        for (const SimDevice& device : devices) {
            publishers_.push_back(
                far_.publish({device.name, "_netaudio-cmc._udp", "4455", "id=" + device.id, "process=1"}, why));
            ASSERT_TRUE(publishers_.back()) << why;
        }
        interfaceIndex_ = if_nametoindex("hvfind0");
        ASSERT_NE(0u, interfaceIndex_);
    }

    void serviceCommand(const std::string& line)
    {
        ASSERT_TRUE(service_->write(line + "\n"));
        ASSERT_TRUE(waitForService("\"command\""));
    }

    bool waitForService(const std::string& text, int timeoutMs = 10000)
    {
        const auto found = [&] {
            readService();
            const size_t at = serviceLog_.find(text, seen_);
            if (at == std::string::npos)
                return false;
            seen_ = at + text.size();
            return true;
        };
        return testsupport::waitUntil(found, timeoutMs, [this] { service_->waitForOutput("\n", 20); });
    }

    // Everything the service logged so far.
    const std::string& readService()
    {
        serviceLog_ += service_->readAvailable();
        return serviceLog_;
    }

    // Vendor bodies of one query type sent to a device ("0061" versions, "1008" lock ...).
    int queriesTo(const std::string& device, const std::string& type)
    {
        readService();
        const std::string target = "\"target\": \"" + device + "\"";
        int count = 0;
        size_t at = 0;
        while ((at = serviceLog_.find("{\"vendor\": \"", at)) != std::string::npos) {
            const size_t end = serviceLog_.find('\n', at);
            const std::string line = serviceLog_.substr(at, end - at);
            // The body's type word follows its 2-byte version.
            if (line.compare(12 + 4, 4, type) == 0 && line.find(target) != std::string::npos)
                ++count;
            at = end;
        }
        return count;
    }

    testsupport::PeerNamespace peer_{"10.79.0.1", "10.79.0.2", 24, "hvfind"};
    testsupport::AvahiSide near_{"hvfindnear", nullptr};
    testsupport::AvahiSide far_{"hvfindfar", &peer_};
    std::unique_ptr<testsupport::BackgroundProcess> service_;
    std::vector<std::unique_ptr<testsupport::BackgroundProcess>> publishers_;
    unsigned interfaceIndex_ = 0;
    std::string serviceLog_;
    size_t seen_ = 0;
};

} // namespace findertest
