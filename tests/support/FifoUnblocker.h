#pragma once
// A FIFO made for a test, with a guard against code that opens it for reading and then waits for
// a writer for ever: once `bound` has passed without done(), the guard opens the write end and
// closes it again, so the reader meets the end of the file and the test fails instead of hanging.
// Header only.
#include <chrono>
#include <condition_variable>
#include <fcntl.h>
#include <mutex>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace testsupport {

class FifoUnblocker {
public:
    FifoUnblocker(const std::string& path, std::chrono::milliseconds bound) : path_(path)
    {
        made_ = mkfifo(path.c_str(), 0644) == 0;
        if (made_)
            thread_ = std::thread([this, bound] { guard(bound); });
    }
    ~FifoUnblocker()
    {
        done();
        if (thread_.joinable())
            thread_.join();
    }
    FifoUnblocker(const FifoUnblocker&) = delete;
    FifoUnblocker& operator=(const FifoUnblocker&) = delete;

    bool made() const { return made_; }
    // The code under test has returned: the guard stands down.
    void done()
    {
        std::lock_guard<std::mutex> hold(lock_);
        done_ = true;
        wake_.notify_all();
    }
    // Whether the guard had to open the write end (the code under test was blocked on the FIFO).
    bool fired() const
    {
        std::lock_guard<std::mutex> hold(lock_);
        return fired_;
    }

private:
    void guard(std::chrono::milliseconds bound)
    {
        std::unique_lock<std::mutex> hold(lock_);
        if (wake_.wait_for(hold, bound, [this] { return done_; }))
            return;
        // A writer that does not wait: it succeeds once a reader is waiting in open().
        while (!done_) {
            const int fd = open(path_.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
            if (fd >= 0) {
                close(fd);
                fired_ = true;
                return;
            }
            wake_.wait_for(hold, std::chrono::milliseconds(10), [this] { return done_; });
        }
    }

    std::string path_;
    bool made_ = false;
    bool done_ = false;
    bool fired_ = false;
    mutable std::mutex lock_;
    std::condition_variable wake_;
    std::thread thread_;
};

} // namespace testsupport
