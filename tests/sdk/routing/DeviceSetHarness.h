/*
 * Drives a routing device set against a Python peer process from a single thread. The fixture
 * opens devices, sends pings and collects their completions, while the peer object exchanges text
 * lines with its child process over standard input and output. A ping's result arrives through
 * onComplete() as the test runs pass() or runUntil(). The set's context pointer is the fixture
 * itself, which is how the static callback finds its way back. The fixture owns the devices it
 * opens and closes them before it deletes the set.
 */
#pragma once
// A routing device set driven by the test's own select() loop, with devices made as plain
// records, and the python3 routing service stand-in (tests/peers/crcp/crcp_peer.py).
#include "routing/libs/lib_crcp/crcp_common.h"
#include "routing/src/nr_addresses.h"
#include "routing/src/nr_devices.h"
#include "routing/src/nr_util.h"

#include "DeviceSetLoop.h"

#include "TestPaths.h"
#include "TestProcess.h"
#include "WaitUntil.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <sys/select.h>
#include <vector>

namespace devicesettest {

// The python3 peer; command() sends one command and returns its answer line.
class CrcpPeer {
public:
    CrcpPeer()
        : process_(std::make_unique<testsupport::BackgroundProcess>(std::vector<std::string>{
              testsupport::python3(), testsupport::sourcePath("tests/peers/crcp/crcp_peer.py")}))
    {
        // Blocks until the peer prints its port line. substr(5) drops the prefix, so "port 4711"
        // gives 4711; without an answer port_ stays 0.
        const std::string line = readLine("port ");
        if (!line.empty())
            port_ = static_cast<uint16_t>(std::stoi(line.substr(5)));
    }
    uint16_t port() const { return port_; }
    // Lines that come before the answer and lack the prefix are dropped. The result is empty when
    // no answer comes in time.
    std::string command(const std::string& text, const std::string& answerPrefix)
    {
        process_->write(text + "\n");
        return readLine(answerPrefix);
    }
    // The seqnums of the first n requests held.
    std::vector<int> waitFor(int n)
    {
        std::vector<int> seqnums;
        // The empty prefix accepts the very next line, so an answer other than "got " gives an
        // empty list at once instead of running into the timeout.
        const std::string line = command("wait " + std::to_string(n), "");
        if (line.rfind("got ", 0) != 0)
            return seqnums;
        // Starts after "got ": "got 3 4" yields 3, then 4. For the last number end is npos, and
        // substr() cuts the oversized length at the end of the line.
        size_t at = 4;
        while (at < line.size()) {
            size_t end = line.find(' ', at);
            seqnums.push_back(std::stoi(line.substr(at, end - at)));
            if (end == std::string::npos)
                break;
            at = end + 1;
        }
        return seqnums;
    }
    int count()
    {
        // An answer of 0 is a valid count, so a missing answer is reported as -1.
        const std::string line = command("count", "count ");
        return line.empty() ? -1 : std::stoi(line.substr(6));
    }

private:
    std::string readLine(const std::string& prefix)
    {
        std::string line;
        const auto answered = [&] {
            pending_ += process_->readAvailable();
            // Takes whole lines only. A partial line stays in pending_ until the rest arrives, and
            // lines after the matching one stay for the next call.
            for (size_t newline; (newline = pending_.find('\n')) != std::string::npos;) {
                line = pending_.substr(0, newline);
                pending_.erase(0, newline + 1);
                if (line.rfind(prefix, 0) == 0)
                    return true;
            }
            // line still holds the last rejected text here; without this a timeout would return
            // that instead of an empty string.
            line.clear();
            return false;
        };
        (void)testsupport::waitUntil(answered, 15000, [this] { process_->waitForOutput("\n", 200); });
        return line;
    }

    std::unique_ptr<testsupport::BackgroundProcess> process_;
    std::string pending_;
    uint16_t port_ = 0;
};

// One call of onComplete(). The device is kept so that tests with several devices can tell them
// apart.
struct Completion {
    nr_device* device;
    nr_request_id id;
    uint32_t result;
};

class DeviceSet : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_EQ(ZUP_ERR_SUCCESS, nr_devices_new(nullptr, &devices_));
        nr_devices_set_context(devices_, this);
    }
    void TearDown() override
    {
        // A test that closes one of these devices itself must take it out of opened_, or it is
        // closed a second time here.
        for (nr_device* device : opened_)
            nr_device_close(device);
        // The set is still null when SetUp() failed to create it.
        if (devices_) {
            EXPECT_EQ(ZUP_ERR_SUCCESS, nr_devices_delete(devices_));
        }
    }

    // A device reached at the given addresses (NULL entries stay empty).
    nr_device* openDevice(const std::vector<const zup_sockaddr*>& addresses)
    {
        nr_device* device = nullptr;
        EXPECT_EQ(ZUP_ERR_SUCCESS,
                  nr_device_new_record(devices_, static_cast<uint32_t>(addresses.size()), "dev", &device));
        // EXPECT_EQ does not leave the function, so a failed creation has to be caught here before
        // the device is used.
        if (!device)
            return nullptr;
        for (size_t i = 0; i < addresses.size(); ++i)
            nr_device_addresses_set_address_at_index(nr_device_get_sockaddrs(device), static_cast<uint32_t>(i),
                                                     addresses[i]);
        opened_.push_back(device);
        return device;
    }
    nr_device* openAtPort(uint16_t port)
    {
        zup_sockaddr address{};
        EXPECT_EQ(ZUP_ERR_SUCCESS, zup_sockaddr_init(&address, AF_INET, "127.0.0.1", port));
        return openDevice({&address});
    }

    // Allocates and sends a ping; the id, or NULL with the error in *error.
    nr_request_id ping(nr_device* device, zup_error_t* error = nullptr)
    {
        nr_request_id id = ORVIK_NULL_REQUEST_ID;
        zup_error_t result = nr_devices_allocate_request(devices_, device, onComplete, &id);
        if (result == ZUP_ERR_SUCCESS) {
            // The request is allocated first because its packet buffer is looked up by id; the
            // ping header is then written into that buffer.
            ngcp_packet_buf* buf = nr_devices_get_request_packet(devices_, id);
            crcp_msg_head_init_vers(ngcp_packet_from_buf(buf), k_crcp_version_curr, 0, CRCP_OPCODE_PING);
            result = nr_devices_send_message(devices_, id, buf, nr_device_get_sockaddrs(device));
            // The caller gets only the null id after a failed send and could not cancel the
            // request, so it is given back here.
            if (result != ZUP_ERR_SUCCESS)
                nr_devices_cancel_request(devices_, id);
        }
        if (error)
            *error = result;
        return result == ZUP_ERR_SUCCESS ? id : ORVIK_NULL_REQUEST_ID;
    }

    // Passes of the set's processing until done() or the bound.
    bool runUntil(const std::function<bool()>& done, int bound_ms = 5000)
    {
        return devicesetloop::runUntil(
            done, [this] { pass(50); }, bound_ms);
    }
    // Keeps the result of each pass, so that a test can check for processing errors after
    // runUntil() has returned.
    void pass(int wait_ms) { passResults_.push_back(devicesetloop::pass(devices_, wait_ms)); }

    static void onComplete(nr_device* device, nr_request_id id, uint32_t result)
    {
        auto* self = static_cast<DeviceSet*>(nr_devices_get_context(device->devices));
        // Recorded before the hook runs, so the hook already finds its own completion in the list.
        self->completions_.push_back(Completion{device, id, result});
        if (self->onCompleteHook_)
            self->onCompleteHook_(device, id);
    }

    nr_devices* devices_ = nullptr;
    std::vector<nr_device*> opened_;
    std::vector<Completion> completions_;
    std::vector<zup_error_t> passResults_;
    std::function<void(nr_device*, nr_request_id)> onCompleteHook_;
};

} // namespace devicesettest
