#pragma once
// Two network namespaces for the workgroup tests, duplicate address detection off everywhere: a
// bridge made first (so it is the host's current adapter) with the veth port hvwg2, whose peer
// hvwg3 lies in the member's namespace, and the veth pair hvwg0 (2001:db8::1, 10.88.0.1) to hvwg1
// (2001:db8::2, 10.88.0.2) there. Every link has its link-local address when SetUp returns.
#include "PrivateNetwork.h"
#include "QtTestLoop.h"
#include "TestProcess.h"

#include "workgroup/NetworkAdapterInfo.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace wgtest {

inline constexpr char kBridge[] = "hvwgbr";
inline constexpr char kMemberPort[] = "hvwg1";

inline bool run(const std::vector<std::string>& argv, std::string& why, std::string* out = nullptr,
                const std::string& input = {})
{
    const testsupport::ProcessResult result = testsupport::runProcess(argv, input, 10000);
    if (out != nullptr)
        *out = result.out;
    if (result.exitCode != 0)
        why = argv[0] + " " + argv[1] + ": " + result.err;
    return result.exitCode == 0;
}

class WorkgroupNetwork : public testing::Test {
protected:
    // The next test of the same process (a sanitizer run) makes the bridge again.
    ~WorkgroupNetwork() override { testsupport::runProcess({"ip", "link", "del", kBridge}, {}, 10000); }

    void SetUp() override
    {
        qttest::ensureApplication();
        std::string why;
        if (!makeNetwork(why))
            GTEST_SKIP() << "cannot make the bridge and veth pairs here (" << why << ")";
    }

    bool makeNetwork(std::string& why)
    {
        if (!run({"ip", "link", "add", kBridge, "type", "bridge", "forward_delay", "0"}, why) ||
            !testsupport::disableAddressDetection(kBridge, why))
            return false;
        testsupport::VethPair port{"hvwg2", "02:48:57:00:00:02", {}, "hvwg3", "02:48:57:00:00:03", {}};
        port.withoutAddressDetection = true;
        if (!m_member.create(why) || !m_member.addPair(port, why) ||
            !run({"ip", "link", "set", "hvwg2", "master", kBridge}, why) ||
            !run({"ip", "link", "set", kBridge, "up"}, why))
            return false;
        // Every adapter has its link-local address once the links are up.
        return qttest::spinUntil(
                   [] {
                       return hasLinkLocal({kBridge, "hvwg0", "hvwg2"});
                   },
                   5000) ||
               (why = "link-local addresses missing", false);
    }

    static bool hasLinkLocal(const std::vector<std::string>& names)
    {
        NetworkAdapterInfo adapters;
        for (const std::string& name : names) {
            bool found = false;
            for (u32 i = 0; i < adapters.getNumOfAdapter(); ++i)
                found = found || adapters.getAdapterData(static_cast<int>(i))->name == name;
            if (!found)
                return false;
        }
        return true;
    }

    static testsupport::VethPair memberPair()
    {
        testsupport::VethPair pair{"hvwg0",     "02:48:57:00:00:00", {"2001:db8::1/64", "10.88.0.1/24"},
                                   kMemberPort, "02:48:57:00:00:01", {"2001:db8::2/64", "10.88.0.2/24"}};
        pair.withoutAddressDetection = true;
        return pair;
    }

    testsupport::PeerNamespace m_member{memberPair()};
};

} // namespace wgtest
