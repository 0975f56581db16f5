/*
 * Starts rack processes for the update engine and lets a test follow an update from both ends.
 * What a rack prints is collected only when a test waits, counts or asks for it, while the
 * engine's reports arrive by callback and are kept under a lock. EngineTest ties the two together:
 * a test starts a rack, adds a row for it, takes the row to its start and then waits for text or
 * for a report. WarpedClock shortens long waits through one offset shared by the whole process, so
 * two of them must not run at once.
 */
#include "RackRig.h"

#include "TestPaths.h"
#include "WaitUntil.h"
#include "XmodemRxRun.h"

#include <atomic>
#include <chrono>
#include <ctime>
#include <thread>

namespace mfutest {

namespace {

// Extra time in microseconds. It is global because the reader has no parameter to carry an object,
// and atomic because timers may read it from other threads while runUntil() adds to it.
std::atomic<u64> gl_warpExtraUs(0);

// Real monotonic time plus the extra: 2.5 s with 90000 extra gives 2590000. On failure the
// caller's value stays untouched.
bool warpedReader(u64* microseconds)
{
    timespec now{};
    if (clock_gettime(CLOCK_MONOTONIC, &now) != 0) {
        return false;
    }
    *microseconds =
        static_cast<u64>(now.tv_sec) * 1000000u + static_cast<u64>(now.tv_nsec) / 1000u + gl_warpExtraUs.load();
    return true;
}

} // namespace

SimulatedRack::SimulatedRack(const std::string& address, const std::vector<std::string>& options)
{
    std::vector<std::string> argv = {testsupport::python3(),
                                     testsupport::sourcePath("tests/peers/updaterack/update_rack.py"),
                                     "--address",
                                     address,
                                     "--port",
                                     "49552",
                                     "--rack",
                                     "--serve",
                                     "--rx-dir",
                                     dir_.path()};
    // The caller's options follow the fixed ones, so they add to the command line.
    argv.insert(argv.end(), options.begin(), options.end());
    process_ = std::make_unique<testsupport::BackgroundProcess>(argv);
    // A rack that does not report within 20 seconds leaves ready_ false; nothing is thrown, so the
    // caller has to check it.
    ready_ = waitFor("READY ", 20000);
}

void SimulatedRack::readMore()
{
    output_ += process_->readAvailable();
}

// Searches everything printed since the start, so text from before the call ends the wait at once.
// To wait for a repetition, compare count() instead.
bool SimulatedRack::waitFor(const std::string& text, int timeoutMs)
{
    return testsupport::waitUntil(
        [&] {
            readMore();
            return output_.find(text) != std::string::npos;
        },
        timeoutMs, 20);
}

size_t SimulatedRack::count(const std::string& text)
{
    readMore();
    size_t found = 0;
    // The search moves on by one character, so overlapping matches count too: "aa" is found twice
    // in "aaa".
    for (size_t at = output_.find(text); at != std::string::npos; at = output_.find(text, at + 1)) {
        ++found;
    }
    return found;
}

std::string SimulatedRack::output()
{
    readMore();
    return output_;
}

std::string SimulatedRack::received() const
{
    std::string bytes;
    testsupport::readFile(dir_.file("received.bin"), &bytes);
    return bytes;
}

// Stores the report under the lock before waking the waiters, and wakes all of them because each
// may wait for another kind or row.
s32 ReportLog::appCallback(MFU_APPCALLBACK_TYPE kind, u8 row)
{
    std::lock_guard<std::mutex> hold(lock_);
    reports_.push_back({kind, row});
    changed_.notify_all();
    return 0;
}

bool ReportLog::waitFor(u32 kind, u8 row, int timeoutMs)
{
    std::unique_lock<std::mutex> hold(lock_);
    // The condition is tested before the first sleep, so a report that came before the call counts
    // as well.
    return changed_.wait_for(hold, std::chrono::milliseconds(timeoutMs), [&] {
        for (const Report& report : reports_) {
            if (report.kind == kind && report.row == row) {
                return true;
            }
        }
        return false;
    });
}

u32 ReportLog::waitForEnd(u8 row, int timeoutMs)
{
    std::unique_lock<std::mutex> hold(lock_);
    u32 kind = 0;
    // The first end report in order of arrival decides. Without one, kind keeps its 0.
    changed_.wait_for(hold, std::chrono::milliseconds(timeoutMs), [&] {
        for (const Report& report : reports_) {
            if (report.row == row && (report.kind == MFU_CALLBACK_FINISH || report.kind == MFU_CALLBACK_ERROR)) {
                kind = report.kind;
                return true;
            }
        }
        return false;
    });
    return kind;
}

size_t ReportLog::count(u32 kind, u8 row)
{
    std::lock_guard<std::mutex> hold(lock_);
    size_t found = 0;
    for (const Report& report : reports_) {
        found += report.kind == kind && report.row == row ? 1 : 0;
    }
    return found;
}

// Returns a copy made under the lock, so the caller can go through it while further reports
// arrive.
std::vector<Report> ReportLog::all()
{
    std::lock_guard<std::mutex> hold(lock_);
    return reports_;
}

// Members are initialised in the order of their declaration, and dir has to come before path,
// which lies inside it.
Image::Image(size_t size, unsigned seed) : bytes(randomBytes(size, seed)), path(dir.file("image.bin"))
{
    testsupport::writeFile(path, bytes);
}

bool haveRx()
{
    return testsupport::haveProgram("rx");
}

WarpedClock::WarpedClock(u32 factor) : factor_(factor)
{
    // Cleared before the reader is installed, so that time left from an earlier clock does not
    // make this one start with a jump.
    gl_warpExtraUs.store(0);
    previous_ = KLIB::SetMonotonicClockReader(warpedReader);
}

WarpedClock::~WarpedClock()
{
    (void)KLIB::SetMonotonicClockReader(previous_);
}

bool WarpedClock::runUntil(const std::function<bool()>& done, int timeoutMs)
{
    return testsupport::waitUntil(done, timeoutMs, [this] {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        // Adds what the 10 ms sleep lacks: with factor 10 it is 90000 microseconds, so each step
        // counts as about 100 ms. The factor must be at least 1, since 0 would wrap around in the
        // unsigned subtraction.
        gl_warpExtraUs.fetch_add(u64(10000) * (factor_ - 1));
    });
}

// Both files are written to the image's own folder, so they disappear together with the image.
bool receivedIsPadded(const SimulatedRack& rack, const Image& image)
{
    const std::string padded = image.dir.file("padded.bin");
    testsupport::writeFile(padded, paddedImage(image.bytes, 1024));
    const std::string received = image.dir.file("received.bin");
    testsupport::writeFile(received, rack.received());
    return testsupport::runProcess({"cmp", padded, received}).exitCode == 0;
}

void EngineTest::SetUp()
{
    vsocktest::RunningLayer::SetUp();
    // If this fails, no manager has been made; TearDown() still runs and can reset the empty
    // pointer.
    ASSERT_TRUE(haveRx()) << "rx (lrzsz) is missing";
    manager = std::make_unique<FirmwareUpdateManager>();
    ASSERT_EQ(manager->setInterface(&reports), 0);
}

void EngineTest::TearDown()
{
    // The engine goes first, while the racks and the socket layer it works with still exist and
    // the report log can still take its last calls.
    manager.reset();
    racks.clear();
    vsocktest::RunningLayer::TearDown();
}

SimulatedRack& EngineTest::rack(const std::string& address, const std::vector<std::string>& options)
{
    // The vector holds pointers, so a reference returned earlier stays valid when more racks are
    // added.
    racks.push_back(std::make_unique<SimulatedRack>(address, options));
    EXPECT_TRUE(racks.back()->ready());
    return *racks.back();
}

s32 EngineTest::add(u8 row, const char* rackAddress, const Image& image, const char* version)
{
    return manager->addDevice(row, kHost, rackAddress, image.path.c_str(), MFU_DEVICE_TYPE_H_SERIES, version);
}

// The start is given only after the engine has reported that it waits for it. A failed step leaves
// just this function, so the calling test runs on.
void EngineTest::runToStart(u8 row)
{
    ASSERT_EQ(manager->getReady(row), 0);
    ASSERT_TRUE(reports.waitFor(MFU_CALLBACK_WAITING_START, row, 20000));
    ASSERT_EQ(manager->startUpdate(row), 0);
}

} // namespace mfutest
