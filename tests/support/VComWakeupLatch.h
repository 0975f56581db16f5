#pragma once
// A socket owner's wake-up for tests that run the owner on the test thread: the socket task only
// notes that there are events to collect, and the test waits for that note.
#include "vcom/IVCom.h"

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace testsupport {

class VComWakeupLatch : public VCOM::IVComWakeupFunction {
public:
    u32 wakeup(u16, VCOM::IVCom&) override
    {
        std::lock_guard<std::mutex> hold(m_lock);
        m_pending = true;
        m_changed.notify_one();
        return 0;
    }

    // Waits up to ms for a wake-up and consumes it.
    void wait(int ms)
    {
        std::unique_lock<std::mutex> hold(m_lock);
        m_changed.wait_for(hold, std::chrono::milliseconds(ms), [this] { return m_pending; });
        m_pending = false;
    }

private:
    std::mutex m_lock;
    std::condition_variable m_changed;
    bool m_pending = false;
};

} // namespace testsupport
