#pragma once
// The client against the simulated host service on 127.0.0.1:8900 (tests/peers/conmon), driven
// from the owner's loop: an env without event loop, a captured log and the service's JSON log.
#include "LogCapture.h"
#include "conmonclient/conmon_client.h"

#include "TestPaths.h"
#include "TestProcess.h"
#include "WaitUntil.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

class ClientAndService : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_EQ(zup_env_setup_internal(&env_, capture_.log(), nullptr), ZUP_ERR_SUCCESS);
        ASSERT_EQ(env_->loop, nullptr);
    }
    void TearDown() override
    {
        if (client_)
            conmon_client_delete(client_);
        service_.reset();
        if (env_)
            zup_env_release(env_);
    }

    void startService(const std::vector<std::string>& extra = {})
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
        ASSERT_TRUE(waitForService("\"command\""));
    }

    // Waits until the service's log holds text (everything read is kept for later looks).
    bool waitForService(const std::string& text, int timeoutMs = 10000)
    {
        const auto found = [&] {
            serviceLog_ += service_->readAvailable();
            const size_t at = serviceLog_.find(text, seen_);
            if (at == std::string::npos)
                return false;
            seen_ = at + text.size();
            return true;
        };
        return testsupport::waitUntil(found, timeoutMs, [this] { service_->waitForOutput("\n", 20); });
    }

    void makeClient() { ASSERT_EQ(conmon_client_new(env_, &client_, "tester"), ZUP_ERR_SUCCESS); }

    // A client's manual Connect that the service, answering nothing, has received.
    void connectUnanswered(conmon_client_response_fn completion, conmon_client_request_handle** handle)
    {
        startService();
        command("silent on");
        makeClient();
        ASSERT_EQ(conmon_client_connect(client_, completion, handle), ZUP_ERR_SUCCESS);
        ASSERT_TRUE(waitForService("\"opcode\": 256")) << serviceLog_; // Connect
    }

    bool logged(const std::string& text) { return capture_.text().find(text) != std::string::npos; }

    // Runs the owner's loop until done() holds; false when it never did.
    template <typename Done>
    bool passUntil(Done done, int passes = 250)
    {
        for (int n = 0; n < passes && !done(); ++n)
            pass();
        return done();
    }

    // One pass of the owner's loop: wait up to waitMs for the IPC socket, then process.
    void pass(int waitMs = 20)
    {
        const zup_socket_t s = conmon_client_get_socket(client_);
        if (zup_socket_is_valid(s)) {
            const zup_utime limit{0, waitMs * 1000};
            (void)zup_socket_wait_for_read(s, &limit);
        }
        (void)conmon_client_process(client_);
    }

    bool runUntilState(int state, int timeoutMs = 5000)
    {
        return testsupport::waitUntil([&] { return conmon_client_state(client_) == state; }, timeoutMs,
                                      [this] { pass(); });
    }

    LogCapture capture_;
    zup_env* env_ = nullptr;
    conmon_client* client_ = nullptr;
    std::unique_ptr<testsupport::BackgroundProcess> service_;
    std::string serviceLog_;
    size_t seen_ = 0;
};
