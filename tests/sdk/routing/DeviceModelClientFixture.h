#pragma once
// A device-model client in a local env with its own event loop, against the simulated
// control-and-monitoring service on 127.0.0.1:8900 (tests/peers/conmon): the service's JSON log,
// the SDK log, and the state changes the client and its slots report.
#include "LogCapture.h"
#include "routing/devicemodel/ndm_client.h"

#include "TestPaths.h"
#include "TestProcess.h"
#include "WaitUntil.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <regex>
#include <string>
#include <vector>

// Nine rates: an update keeps the first eight.
#define NDM_TEST_DEVICE                                                                                                \
    "dev1,001dc1fffe0a0b0c,0x0300,source=1,subdomain=3,"                                                               \
    "rates=32000:44100:48000:88200:96000:176400:192000:352800:384000"

// What the python3 vendor codec (tests/peers/conmon) writes for an expression over it ("v"), as hex.
inline std::string codecBody(const std::string& expression)
{
    const testsupport::ProcessResult made = testsupport::runProcess(
        {testsupport::python3(), "-c",
         "import sys; sys.path.insert(0, sys.argv[1]); import conmon_vendor_codec as v; print((" + expression +
             ").hex())",
         testsupport::sourcePath("tests/peers/conmon")});
    EXPECT_EQ(0, made.exitCode) << made.err;
    return made.out.substr(0, made.out.find('\n'));
}

// Base: testing::Test, or a fixture with a set-up of its own (which may skip the test).
template <typename Base = testing::Test>
class DeviceModelClientTestOn : public Base {
protected:
    void SetUp() override
    {
        Base::SetUp();
        if (Base::IsSkipped() || Base::HasFatalFailure())
            return;
        ASSERT_EQ(zup_env_setup_local(&env_, capture_.log(), nullptr), ZUP_ERR_SUCCESS);
    }
    void TearDown() override
    {
        ndm_client_delete(client_);
        client_ = nullptr;
        service_.reset();
        if (env_)
            zup_env_release(env_);
        env_ = nullptr;
        Base::TearDown();
    }

    void startService(const std::vector<std::string>& extra = {"--device", NDM_TEST_DEVICE})
    {
        std::vector<std::string> argv = {testsupport::python3(),
                                         testsupport::sourcePath("tests/peers/conmon/conmon_service.py")};
        argv.insert(argv.end(), extra.begin(), extra.end());
        service_ = std::make_unique<testsupport::BackgroundProcess>(argv);
        ASSERT_TRUE(service_->waitForOutput("READY 8900", 10000)) << service_->readAvailable();
    }

    void command(const std::string& line)
    {
        ASSERT_TRUE(service_->write(line + "\n"));
        ASSERT_TRUE(waitForService(std::regex("\"command\"")));
    }

    // Waits until a line of the service's log after the last match matches (everything read is
    // kept).
    bool waitForService(const std::regex& pattern, int timeoutMs = 10000)
    {
        const auto matched = [&] {
            serviceLog_ += service_->readAvailable();
            std::smatch found;
            const std::string rest = serviceLog_.substr(seen_);
            if (!std::regex_search(rest, found, pattern))
                return false;
            seen_ += found.position(0) + found.length(0);
            return true;
        };
        return testsupport::waitUntil(matched, timeoutMs, [this] { service_->waitForOutput("\n", 20); });
    }

    // The vendor bodies the service passed on to its devices, as hex, in order (after waiting for
    // at least `count`: the service logs a body after it answered the request).
    std::vector<std::string> vendorBodies(size_t count = 0)
    {
        (void)testsupport::waitUntil([&] { return vendorBodiesNow().size() >= count; }, 10000,
                                     [this] { service_->waitForOutput("\n", 20); });
        return vendorBodiesNow();
    }

    std::vector<std::string> vendorBodiesNow()
    {
        serviceLog_ += service_->readAvailable();
        std::vector<std::string> bodies;
        const std::regex vendor("\"vendor\": \"([0-9a-f]*)\"");
        for (std::sregex_iterator it(serviceLog_.begin(), serviceLog_.end(), vendor), end; it != end; ++it)
            bodies.push_back((*it)[1]);
        return bodies;
    }

    void makeClient(uint32_t n = 1)
    {
        ASSERT_EQ(ndm_client_new(env_, n, &client_), ZUP_ERR_SUCCESS);
        ndm_client_set_context(client_, this);
        ndm_client_set_state_changed_cb(client_, [](ndm_client* client) {
            static_cast<DeviceModelClientTestOn*>(ndm_client_get_context(client))
                ->clientStates_.push_back(ndm_client_get_state(client));
        });
    }

    void makeReadyClient(uint32_t n = 1)
    {
        makeClient(n);
        ASSERT_EQ(ndm_client_initialise(client_), ZUP_ERR_SUCCESS);
        ASSERT_TRUE(runUntil([this] { return !clientStates_.empty(); })) << capture_.text();
        ASSERT_EQ(clientStates_.back(), NDM_CLIENT_STATE_READY) << capture_.text();
    }

    void watch(ndm_client_device* slot)
    {
        ndm_client_device_set_context(slot, this);
        ndm_client_device_set_state_changed_cb(slot, [](ndm_client_device* s) {
            static_cast<DeviceModelClientTestOn*>(ndm_client_device_get_context(s))
                ->slotStates_.push_back(ndm_client_device_get_state(s));
        });
    }

    bool runUntil(const std::function<bool()>& done, int timeoutMs = 10000)
    {
        return testsupport::waitUntil(done, timeoutMs, [this] { pass(); });
    }

    void pass()
    {
        const zup_utime wait{0, 20000};
        (void)zup_event_loop_process(env_->loop, &wait, nullptr);
    }

    bool logged(const std::string& text) const { return capture_.text().find(text) != std::string::npos; }

    LogCapture capture_;
    zup_env* env_ = nullptr;
    ndm_client* client_ = nullptr;
    std::unique_ptr<testsupport::BackgroundProcess> service_;
    std::string serviceLog_;
    size_t seen_ = 0;
    std::vector<ndm_client_state> clientStates_;
    std::vector<ndm_client_device_state> slotStates_;
};

using DeviceModelClientTest = DeviceModelClientTestOn<>;
