/*
 * Runs a Python routing service as a child process and a device client against it from the same
 * thread. drain() splits the service's output in two: JSON lines become datagram records, and
 * other lines wait as answers to commands. The client's pass() drains that output before it
 * processes the device set, and callbacks append completions, changes and states to vectors that
 * tests read. The flow fixture joins service and client, and on tear-down releases its flow
 * handles before the device and the set go.
 */
#pragma once
// Routing devices driven by the test's own select() loop against the simulated routing service
// (tests/peers/crcp/routing_service.py): one device from a JSON file, on a unix path or a UDP
// port, with a JSON line per datagram and commands on its standard input.
#include "routing/src/nr_device.h"
#include "routing/src/nr_devices.h"
#include "routing/src/nr_flow_table.h"

#include "DeviceSetLoop.h"
#include "TempDir.h"
#include "TestPaths.h"
#include "TestProcess.h"
#include "WaitUntil.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <regex>
#include <string>
#include <sys/select.h>
#include <vector>

namespace routingservicetest {

// One datagram the service logged.
struct Datagram {
    bool in = false;
    // Here and below, -1 means the log line had no such number, which keeps it apart from a real
    // 0.
    int opcode = -1;
    int seqnum = -1;
    int status = -1;
    std::string ranges; // "[[1, 0]]" for a query range request
    bool second = false;
    int size = -1;
    int count = -1;         // entries of an array message
    std::vector<int> flows; // flow ids of a transmit flow message
};

class RoutingService {
public:
    // transport: "--unix PATH" or "--udp PORT" (0: a free port).
    RoutingService(const std::string& deviceJson, const std::vector<std::string>& transport,
                   const std::vector<std::string>& extra = {})
    {
        const std::string file = dir_.file("device.json");
        testsupport::writeFile(file, deviceJson);
        std::vector<std::string> argv{testsupport::python3(),
                                      testsupport::sourcePath("tests/peers/crcp/routing_service.py"), file};
        argv.insert(argv.end(), transport.begin(), transport.end());
        argv.insert(argv.end(), extra.begin(), extra.end());
        process_ = std::make_unique<testsupport::BackgroundProcess>(argv);
        // Waits until the service is up. "ready 45000" leaves "45000" in where_, and a unix
        // service leaves its path; where_ stays empty if the line never comes.
        const std::string line = waitLine("ready ");
        if (!line.empty())
            where_ = line.substr(6);
    }
    ~RoutingService() { process_->write("quit\n"); }

    const std::string& where() const { return where_; }
    // For the UDP transport only: std::stoi throws on a path or on an empty where_.
    uint16_t port() const { return static_cast<uint16_t>(std::stoi(where_)); }
    std::string tempFile(const std::string& name) const { return dir_.file(name); }

    // Returns the first waiting line that starts with "ok", or an empty string after 15 seconds.
    std::string command(const std::string& text)
    {
        process_->write(text + "\n");
        return waitLine("ok");
    }
    // Reads what the service printed so far (its pipe must not fill up).
    void drain()
    {
        pending_ += process_->readAvailable();
        size_t newline;
        // An unfinished last line stays in pending_ until a later call completes it.
        while ((newline = pending_.find('\n')) != std::string::npos) {
            std::string line = pending_.substr(0, newline);
            pending_.erase(0, newline + 1);
            take(line);
        }
    }
    // The reference is to the live list, which a later drain() can grow and clearLog() empties, so
    // iterators must not be kept across passes.
    const std::vector<Datagram>& datagrams()
    {
        drain();
        return datagrams_;
    }
    std::vector<int> requestOpcodes()
    {
        std::vector<int> out;
        for (const Datagram& d : datagrams())
            if (d.in)
                out.push_back(d.opcode);
        return out;
    }
    std::vector<Datagram> requests(int opcode)
    {
        std::vector<Datagram> out;
        for (const Datagram& d : datagrams())
            if (d.in && d.opcode == opcode)
                out.push_back(d);
        return out;
    }
    // A request logged without ranges gives an empty string, so the entries line up with those of
    // requests() for the same opcode.
    std::vector<std::string> requestRanges(int opcode)
    {
        std::vector<std::string> out;
        for (const Datagram& d : datagrams())
            if (d.in && d.opcode == opcode)
                out.push_back(d.ranges);
        return out;
    }
    void clearLog()
    {
        // Draining first puts lines already printed into the old log; otherwise they would turn up
        // after the clear. Waiting answers are kept.
        drain();
        datagrams_.clear();
    }

private:
    void take(const std::string& line)
    {
        // Anything that is not a JSON object counts as an answer, and waitLine() picks it up from
        // there.
        if (line.empty() || line[0] != '{') {
            answers_.push_back(line);
            return;
        }
        Datagram d;
        d.in = line.find("\"dir\": \"in\"") != std::string::npos;
        // A JSON line that is neither an incoming nor an outgoing datagram is dropped.
        if (!d.in && line.find("\"dir\": \"out\"") == std::string::npos)
            return;
        d.opcode = intField(line, "opcode");
        d.seqnum = intField(line, "seqnum");
        d.status = intField(line, "status");
        d.second = line.find("\"second\": true") != std::string::npos;
        d.size = intField(line, "size");
        d.count = intField(line, "count");
        std::smatch f;
        // "flows": [3, 7] gives 3 and 7. An empty list and a missing field both leave flows empty.
        if (std::regex_search(line, f, std::regex("\"flows\": \\[([^\\]]*)\\]"))) {
            const std::string list = f[1];
            static const std::regex number("[0-9]+");
            for (std::sregex_iterator it(list.begin(), list.end(), number), end; it != end; ++it)
                d.flows.push_back(std::stoi(it->str()));
        }
        std::smatch m;
        // The lazy match stops at the first "]]", so [[1, 0], [5, 9]] is taken whole without
        // running on into a later field. An empty list has no "]]" and needs the branch below.
        if (std::regex_search(line, m, std::regex("\"ranges\": (\\[[^a-z]*?\\]\\])")))
            d.ranges = m[1];
        else if (line.find("\"ranges\": []") != std::string::npos)
            d.ranges = "[]";
        datagrams_.push_back(d);
    }
    // Matches text, not parsed JSON, so it relies on exactly one space after the colon. A null or
    // negative value also gives -1.
    static int intField(const std::string& line, const std::string& name)
    {
        std::smatch m;
        if (std::regex_search(line, m, std::regex("\"" + name + "\": ([0-9]+)")))
            return std::stoi(m[1]);
        return -1;
    }
    std::string waitLine(const std::string& prefix)
    {
        std::string line;
        const auto answered = [&] {
            drain();
            for (size_t i = 0; i < answers_.size(); ++i) {
                if (answers_[i].rfind(prefix, 0) == 0) {
                    line = answers_[i];
                    // Drops the match and everything before it, so a stale line cannot answer a
                    // later command. With "a", "ok 1", "ok 2" waiting and the prefix "ok", it
                    // returns "ok 1" and leaves "ok 2".
                    answers_.erase(answers_.begin(), answers_.begin() + static_cast<long>(i) + 1);
                    return true;
                }
            }
            return false;
        };
        (void)testsupport::waitUntil(answered, 15000, [this] { process_->waitForOutput("\n", 100); });
        return line;
    }

    // Declared before process_ and therefore destroyed after it, so the device file outlives the
    // process object.
    testsupport::TempDir dir_;
    std::unique_ptr<testsupport::BackgroundProcess> process_;
    std::string where_;
    std::string pending_;
    std::vector<std::string> answers_;
    std::vector<Datagram> datagrams_;
};

struct Completion {
    nr_request_id id;
    uint32_t result;
};

// Records completions and changes in the order they came.
class DeviceClient : public testing::Test {
public:
    static void onComplete(nr_device* device, nr_request_id id, uint32_t result)
    {
        // Relies on adopt() having stored the fixture as the device's context.
        auto* self = static_cast<DeviceClient*>(nr_device_get_context(device));
        self->completions_.push_back(Completion{id, result});
        self->events_.push_back("complete");
    }

protected:
    void SetUp() override { ASSERT_EQ(ZUP_ERR_SUCCESS, nr_devices_new(nullptr, &devices_)); }
    void TearDown() override
    {
        if (device_)
            nr_device_close(device_);
        EXPECT_EQ(ZUP_ERR_SUCCESS, nr_devices_delete(devices_));
    }

    // The context is set before the callback because onChanged() casts it. TearDown() closes only
    // the device adopted last, so a test should adopt one.
    void adopt(nr_device* device)
    {
        device_ = device;
        nr_device_set_context(device, this);
        nr_device_set_changed_callback(device, onChanged);
    }
    void openUnix(RoutingService& service)
    {
        nr_device* device = nullptr;
        ASSERT_EQ(ZUP_ERR_SUCCESS, nr_device_open_path(devices_, service.where().c_str(), 0, &device));
        adopt(device);
    }
    void openUdp(uint16_t port)
    {
        nr_device* device = nullptr;
        ASSERT_EQ(ZUP_ERR_SUCCESS, nr_device_open_local_extended(devices_, port, 0, &device));
        adopt(device);
    }

    bool runUntil(const std::function<bool()>& done, int bound_ms = 5000)
    {
        return devicesetloop::runUntil(
            done, [this] { pass(20); }, bound_ms);
    }
    void pass(int wait_ms)
    {
        // A service stuck on a full output pipe would stop answering, so its output is read before
        // each wait. Without service_ set, the test has to drain it.
        if (service_)
            service_->drain();
        devicesetloop::pass(devices_, wait_ms);
    }
    // Sends with the call and waits for its completion; the result (or the call's error).
    uint32_t request(const std::function<zup_error_t(nr_request_id*)>& call, bool* sent = nullptr)
    {
        nr_request_id id = ORVIK_NULL_REQUEST_ID;
        const zup_error_t error = call(&id);
        // A call can succeed and still leave the id null, meaning no completion is to be waited
        // for. The return value alone would look like a completed request, and sent tells the two
        // apart.
        if (sent)
            *sent = error == ZUP_ERR_SUCCESS && id != ORVIK_NULL_REQUEST_ID;
        if (error != ZUP_ERR_SUCCESS || id == ORVIK_NULL_REQUEST_ID)
            return error;
        // The next completion of whatever request ends the wait, since the id is not compared, so
        // no other request should be outstanding.
        const size_t before = completions_.size();
        // All ones is returned when no completion arrives within the default 5 seconds.
        if (!runUntil([&] { return completions_.size() > before; }))
            return 0xFFFFFFFFu;
        return completions_.back().result;
    }
    uint32_t queryCapabilities()
    {
        return request([&](nr_request_id* id) { return nr_device_query_capabilities(device_, onComplete, id); });
    }
    uint32_t update(uint32_t component)
    {
        return request(
            [&](nr_request_id* id) { return nr_device_update_component(device_, onComplete, id, component); });
    }

    static void onChanged(nr_device* device, uint32_t changes)
    {
        auto* self = static_cast<DeviceClient*>(nr_device_get_context(device));
        self->changes_.push_back(changes);
        self->events_.push_back("changed");
        // Reads the state at the time of the callback, so states_ holds the sequence of states the
        // device went through as reported.
        if (changes & NR_DEVICE_CHANGE_STATE)
            self->states_.push_back(nr_device_get_state(device));
    }

    nr_devices* devices_ = nullptr;
    nr_device* device_ = nullptr;
    // Borrowed and optional; it must be reset before the service it points to is destroyed.
    RoutingService* service_ = nullptr;
    std::vector<Completion> completions_;
    std::vector<uint32_t> changes_;
    std::vector<uint32_t> states_;
    // Mixes completions and changes in one list, because their order relative to each other is
    // lost in the separate vectors.
    std::vector<std::string> events_;
};

// A device client on a service of its own (temporary unix path) that holds flow handles and gives
// them back at the end.
class FlowClient : public DeviceClient {
protected:
    void startService(const std::string& json, const std::vector<std::string>& extra)
    {
        // The constructor returns after the ready line or its timeout, so where() is filled in by
        // the time openUnix() uses it.
        service = std::make_unique<RoutingService>(json, std::vector<std::string>{"--unix", dir_.file("crcp")}, extra);
        service_ = service.get();
        openUnix(*service);
    }
    void TearDown() override
    {
        // Handles go back while the device is still open, as the base class closes it later. A
        // test that releases a handle itself must set its entry to null.
        for (nr_handle*& handle : held_)
            if (handle)
                nr_flow_table_release(&handle);
        // Only the pointer is cleared; the service object lives until the fixture is destroyed, so
        // it is still there while the device is closed.
        service_ = nullptr;
        DeviceClient::TearDown();
    }

    // Declared before service so that the directory holding the socket path is removed after the
    // service object is gone.
    testsupport::TempDir dir_;
    std::unique_ptr<RoutingService> service;
    std::vector<nr_handle*> held_;
};

} // namespace routingservicetest
