#pragma once
// The SDK's TFTP server in a local environment of its own, with the owner's callbacks recorded.
// Either driven pass by pass on the test's thread (with the settable SDK clock), or run on a
// thread of its own while real clients fetch from it.
#include "tftp/zup_tftp_server.h"

#include "TempDir.h"

#include <atomic>
#include <condition_variable>
#include <functional>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace tftptest {

struct Event {
    std::string name;
    int state;
    zup_error_t error;
    uint32_t bytes;
    uint16_t client_port;
};

class TftpServerKit {
public:
    TftpServerKit() = default;
    ~TftpServerKit();
    TftpServerKit(const TftpServerKit&) = delete;
    TftpServerKit& operator=(const TftpServerKit&) = delete;

    // Sets up on the calling thread: 127.0.0.1 and a free port, or the address given (NULL
    // pointer with useDefault: the server's default, any address port 69).
    zup_error_t start(const zup_sockaddr* address = nullptr, bool useDefault = false);
    // Starts on a thread of its own that runs passes of at most 20 ms until the kit goes.
    zup_error_t startThread(const zup_sockaddr* address = nullptr, bool useDefault = false);
    void stop();

    // One pass that does not wait (test thread only).
    void pass();
    uint16_t port() const { return port_; }
    const testsupport::TempDir& root() const { return root_; }
    std::string makeFile(const std::string& name, size_t size);

    // Whether accepted requests are served (accept callback result), and whether the owner
    // releases a request from its event callback once it ended.
    void setAccept(bool accept) { accept_ = accept; }
    void setReleaseWhenEnded(bool release) { releaseWhenEnded_ = release; }
    // Runs inside the event callback (on the server's thread).
    void setOnEvent(std::function<void(zup_tftp_server_request*)> fn) { onEvent_ = std::move(fn); }

    std::vector<Event> events();
    int accepted();
    std::vector<std::string> acceptedNames();
    // Waits until count events in that state were recorded.
    bool waitForState(int state, size_t count, int timeoutMs);
    size_t count(int state);
    zup_tftp_server* server() { return server_; }
    size_t listed();

private:
    zup_error_t setUp(const zup_sockaddr* address, bool useDefault);
    void tearDown();
    static int acceptCallback(zup_tftp_server_request* request);
    static void eventCallback(zup_tftp_server_request* request);

    testsupport::TempDir root_;
    zup_env* env_ = nullptr;
    zup_tftp_server* server_ = nullptr;
    uint16_t port_ = 0;
    std::atomic<bool> accept_{true};
    std::atomic<bool> releaseWhenEnded_{true};
    std::function<void(zup_tftp_server_request*)> onEvent_;

    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<Event> events_;
    std::vector<std::string> acceptedNames_;
    size_t listed_ = 0;

    std::thread thread_;
    std::atomic<bool> running_{false};
};

} // namespace tftptest
