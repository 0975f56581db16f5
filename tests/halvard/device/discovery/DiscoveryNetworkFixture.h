// The fixture of the discovery tests between two network namespaces joined by a veth pair. The
// discovery library starts once per process, so each program holds one such test.
#pragma once

#include "vsock/vsock_wrapped.h"

#include "DeviceTestLoop.h"
#include "ManualClock.h"
#include "OSWRAP/oswrap_semaphore_hold.h"
#include "PrivateNetwork.h"
#include "SocketLayerOnce.h"
#include "TestPaths.h"
#include "TestProcess.h"

#include "device/discovery/KsdpHDiscovery.h"
#include "device/discovery/ScpRecorder.h"
#include "device/netif/NetworkInterface.h"
#include "ksdp/ksdp_internal.h"
#include "vsock/vsock_addrtext.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <memory>

namespace discoverytest {

typedef std::chrono::steady_clock Clock;

const char kOurAddress[] = "10.77.0.1";
const char kRackAddress[] = "10.77.0.2";
const char kMask[] = "255.255.255.0";

// Whether the discovery library holds the host of this address: present, or lost and not yet
// reported to its subscribers.
inline bool libraryHoldsHost(const char* address)
{
    KsdpService& service = ksdp_service();
    OswrapSemaphoreHold lock(service.mainSem.load());
    for (u32 i = 0; i < KSDP_MAX_HOSTS; ++i) {
        const KsdpHostEntry& entry = service.hosts.entry(i);
        char text[64] = {};
        if (entry.inUse && vsock_ntop(&entry.info.address, text, sizeof text) == 0 && std::strcmp(text, address) == 0)
            return true;
    }
    return false;
}

// The rack's side lives in a network namespace of its own, joined to ours by a veth pair.
class DiscoveryNetwork : public testing::Test {
protected:
    void SetUp() override
    {
        std::string why;
        if (!m_rackSide.create(why))
            GTEST_SKIP() << "cannot make a second network namespace with a veth pair here (" << why << ")";
        devtest::ensureSocketLayer();
        devtest::ensureApplication();
    }

    void TearDown() override { m_responders.clear(); }

    testsupport::BackgroundProcess& startResponder(const std::vector<std::string>& options)
    {
        std::vector<std::string> argv = {
            testsupport::python3(), testsupport::sourcePath("tests/halvard/device/discovery/ksdp_rack_responder.py"),
            "--address", kRackAddress};
        argv.insert(argv.end(), options.begin(), options.end());
        m_responders.push_back(std::make_unique<testsupport::BackgroundProcess>(m_rackSide.inside(argv)));
        EXPECT_TRUE(m_responders.back()->waitForOutput("READY", 10000));
        return *m_responders.back();
    }

    testsupport::PeerNamespace m_rackSide{kOurAddress, kRackAddress, 24, "hvrack"};
    std::vector<std::unique_ptr<testsupport::BackgroundProcess>> m_responders;
};

} // namespace discoverytest
