#pragma once
// The rack update engine against simulated racks: each rack is update_rack.py in rack mode on
// its own loopback address and the real port 49552 (tests that use it run in a network
// namespace of their own), handing transfers to Debian's rx. The rig records the engine's
// reports and reads the application log back.
#include "KLIB/oswrap_timer.h"
#include "TempDir.h"
#include "TestProcess.h"
#include "VsockTestSupport.h"
#include "XmodemTestKit.h"
#include "fwupdate/mfu/FirmwareUpdateManager.h"

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace mfutest {

// update_rack.py --rack --serve on address:49552, receiving into a folder of its own.
class SimulatedRack {
public:
    SimulatedRack(const std::string& address, const std::vector<std::string>& options);
    bool ready() const { return ready_; }
    // Waits until the rack printed a line containing text.
    bool waitFor(const std::string& text, int timeoutMs);
    // How often it printed a line containing text so far.
    size_t count(const std::string& text);
    std::string received() const;
    // Everything it printed so far.
    std::string output();

private:
    void readMore();

    testsupport::TempDir dir_;
    std::unique_ptr<testsupport::BackgroundProcess> process_;
    std::string output_;
    bool ready_ = false;
};

struct Report {
    u32 kind;
    u8 row;
};

// The engine's application callback: what it reported, from any thread.
class ReportLog : public MfuAppCallbackIF {
public:
    s32 appCallback(MFU_APPCALLBACK_TYPE kind, u8 row) override;
    bool waitFor(u32 kind, u8 row, int timeoutMs);
    // Waits for kind 6 or 7 of the row: that kind, or 0 after the time-out.
    u32 waitForEnd(u8 row, int timeoutMs);
    size_t count(u32 kind, u8 row);
    std::vector<Report> all();

private:
    std::mutex lock_;
    std::condition_variable changed_;
    std::vector<Report> reports_;
};

// The image file a test sends.
struct Image {
    Image(size_t size, unsigned seed);
    testsupport::TempDir dir;
    std::string bytes;
    std::string path;
};

// Whether rx of lrzsz is there to receive (install-deps installs it).
bool haveRx();

// Speeds the timers' clock up while it lives: fast() makes every real 10 ms count as `factor`
// times that (from the caller's thread, until stopped); the clock goes on from the real time.
class WarpedClock {
public:
    explicit WarpedClock(u32 factor);
    ~WarpedClock();
    WarpedClock(const WarpedClock&) = delete;
    WarpedClock& operator=(const WarpedClock&) = delete;
    // Runs the warped clock until done() or timeoutMs of real time.
    bool runUntil(const std::function<bool()>& done, int timeoutMs);

private:
    u32 factor_;
    KLIB::MonotonicClockReader previous_;
};

const char* const kHost = "127.0.0.1";

// cmp of lrzsz's file against the image with rx's padding.
bool receivedIsPadded(const SimulatedRack& rack, const Image& image);

// A running socket layer, the engine with its reports recorded, the application log and the
// racks a test starts.
class EngineTest : public vsocktest::RunningLayer {
protected:
    void SetUp() override;
    void TearDown() override;
    SimulatedRack& rack(const std::string& address, const std::vector<std::string>& options = {});
    // The row for the rack with a Tarn-A family image of the given version.
    s32 add(u8 row, const char* rackAddress, const Image& image, const char* version = "V1.10");
    // Up to the wait for the start, then the start.
    void runToStart(u8 row);

    LogFile log;
    ReportLog reports;
    std::unique_ptr<FirmwareUpdateManager> manager;
    std::vector<std::unique_ptr<SimulatedRack>> racks;
};

} // namespace mfutest
