/*
 * Runs a TFTP server for tests, either on the caller's thread, where pass() drives the event loop,
 * or on a thread of its own until stop(). Both ways build the environment and server in setUp and
 * undo them in tearDown; in threaded mode both run on the server's thread. The server's callbacks
 * find the kit through the server context and record names and events under mutex_. The query
 * methods read those records under the same lock, and changed_ wakes waitForState.
 */
#include "TftpServerKit.h"

#include "tftp/zup_tftp_server_private.h"

#include <chrono>
#include <fstream>

namespace tftptest {

// A std::thread destroyed while still joinable ends the program, so the thread is joined here.
TftpServerKit::~TftpServerKit()
{
    stop();
}

// Returns at the first failure and leaves what was already made in env_ and server_; tearDown
// clears it later.
zup_error_t TftpServerKit::setUp(const zup_sockaddr* address, bool useDefault)
{
    zup_error_t status = zup_env_setup_local(&env_, nullptr, nullptr);
    if (status != ZUP_ERR_SUCCESS)
        return status;
    server_ = zup_tftp_server__new(env_);
    if (!server_)
        return ZUP_ERR_NOMEMORY;
    // Declared outside the block because address may point to it until the init call below.
    zup_sockaddr loopback{};
    // With no address the kit uses loopback and port 0. With useDefault the null goes on to the
    // server's init.
    if (!address && !useDefault) {
        status = zup_sockaddr_init_loopback(&loopback, AF_INET, 0);
        if (status != ZUP_ERR_SUCCESS)
            return status;
        address = &loopback;
    }
    status = zup_tftp_server__init(server_, address, nullptr, nullptr, root_.path().c_str());
    if (status != ZUP_ERR_SUCCESS)
        return status;
    zup_tftp_server__set_context(server_, this);
    zup_tftp_server__set_request_accept_callback(server_, acceptCallback);
    zup_tftp_server__set_request_event_callback(server_, eventCallback);
    zup_sockaddr bound{};
    status = zup_tftp_server__get_address(server_, &bound);
    // Read back because a request for port 0 leaves the choice to the kernel.
    port_ = zup_sockaddr_port(&bound);
    return status;
}

void TftpServerKit::tearDown()
{
    // The server was built on env_, so it has to go first.
    zup_tftp_server__delete(server_);
    server_ = nullptr;
    if (env_)
        zup_env_release(env_);
    // Cleared so that another run, such as the destructor after stop(), does not release it twice.
    env_ = nullptr;
}

zup_error_t TftpServerKit::start(const zup_sockaddr* address, bool useDefault)
{
    return setUp(address, useDefault);
}

zup_error_t TftpServerKit::startThread(const zup_sockaddr* address, bool useDefault)
{
    std::promise<zup_error_t> ready;
    // Carries the setup status back, so the caller returns only once port_ is set or setup has
    // failed.
    auto started = ready.get_future();
    // Set before the thread starts, or its loop could see false and end at once.
    running_ = true;
    thread_ = std::thread([this, address, useDefault, &ready] {
        const zup_error_t status = setUp(address, useDefault);
        ready.set_value(status);
        // Limits one pass of the loop to 20 ms of waiting, so a cleared running_ is soon noticed.
        const zup_utime wait{0, 20000};
        while (status == ZUP_ERR_SUCCESS && running_)
            (void)zup_event_loop_process(env_->loop, &wait, nullptr);
        tearDown();
    });
    const zup_error_t status = started.get();
    // After a failed setup the thread skips its loop and ends by itself; stop() then only joins
    // it.
    if (status != ZUP_ERR_SUCCESS)
        stop();
    return status;
}

void TftpServerKit::stop()
{
    // The server thread does its own teardown, so here it is just told to end and joined. Without
    // a thread the teardown happens on the caller's.
    if (thread_.joinable()) {
        running_ = false;
        thread_.join();
    } else {
        tearDown();
    }
}

// Goes with start(): after startThread() the loop belongs to the other thread.
void TftpServerKit::pass()
{
    (void)zup_event_loop_process(env_->loop, &ZUP_UTIME_ZERO, nullptr);
    std::lock_guard<std::mutex> lock(mutex_);
    // The count is taken only here, so listed() reports the state as of the last pass.
    listed_ = server_->requests.count;
}

std::string TftpServerKit::makeFile(const std::string& name, size_t size)
{
    std::string content(size, '\0');
    // 131 * i alone repeats every 256 bytes. The second term shifts the pattern, so 512-byte
    // blocks differ: byte 0 is 0, byte 512 is 2. A lost or swapped block would show.
    for (size_t i = 0; i < size; ++i)
        content[i] = static_cast<char>((i * 131 + i / 251) & 0xFF);
    // The temporary stream closes at the end of the statement, so the file is complete on return.
    std::ofstream(root_.file(name), std::ios::binary).write(content.data(), static_cast<std::streamsize>(size));
    return content;
}

int TftpServerKit::acceptCallback(zup_tftp_server_request* request)
{
    auto* kit = static_cast<TftpServerKit*>(zup_tftp_server__get_context(zup_tftp_server_request__get_server(request)));
    std::lock_guard<std::mutex> lock(kit->mutex_);
    // Recorded before the decision, so refused requests are listed as well.
    kit->acceptedNames_.push_back(zup_tftp_server_request__get_filename(request));
    kit->changed_.notify_all();
    return kit->accept_ ? 1 : 0;
}

void TftpServerKit::eventCallback(zup_tftp_server_request* request)
{
    auto* kit = static_cast<TftpServerKit*>(zup_tftp_server__get_context(zup_tftp_server_request__get_server(request)));
    const int state = zup_tftp_server_request__get_state(request);
    {
        // The lock covers only the recording. onEvent_ runs after it is released, so a hook may
        // call events() or count(), which lock mutex_ themselves.
        std::lock_guard<std::mutex> lock(kit->mutex_);
        // Copies the values, since the request may be released before a test looks at the event.
        kit->events_.push_back(Event{zup_tftp_server_request__get_filename(request), state,
                                     zup_tftp_server_request__get_error(request),
                                     zup_tftp_server_request__num_bytes_transferred(request),
                                     zup_sockaddr_port(zup_tftp_server_request__get_client_addr(request))});
        kit->changed_.notify_all();
    }
    if (kit->onEvent_)
        kit->onEvent_(request);
    const bool ended = state == ZUP_TFTP_REQUEST_STATE_COMPLETED || state == ZUP_TFTP_REQUEST_STATE_ERROR;
    // The per-block notice after completion comes once more in COMPLETED: release on the first.
    if (ended && kit->releaseWhenEnded_)
        zup_tftp_server_request__release(request);
}

std::vector<Event> TftpServerKit::events()
{
    std::lock_guard<std::mutex> lock(mutex_);
    return events_;
}

int TftpServerKit::accepted()
{
    std::lock_guard<std::mutex> lock(mutex_);
    return static_cast<int>(acceptedNames_.size());
}

std::vector<std::string> TftpServerKit::acceptedNames()
{
    std::lock_guard<std::mutex> lock(mutex_);
    return acceptedNames_;
}

size_t TftpServerKit::count(int state)
{
    std::lock_guard<std::mutex> lock(mutex_);
    size_t n = 0;
    for (const Event& event : events_)
        n += event.state == state ? 1 : 0;
    return n;
}

bool TftpServerKit::waitForState(int state, size_t wanted, int timeoutMs)
{
    std::unique_lock<std::mutex> lock(mutex_);
    // The condition is checked before the first wait, so events already recorded count. It does
    // its own counting because count() would lock mutex_ a second time. The result is false if the
    // time runs out first.
    return changed_.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] {
        size_t n = 0;
        for (const Event& event : events_)
            n += event.state == state ? 1 : 0;
        return n >= wanted;
    });
}

size_t TftpServerKit::listed()
{
    std::lock_guard<std::mutex> lock(mutex_);
    return listed_;
}

} // namespace tftptest
