#pragma once
// One rack connection in this process, without the socket layer or the connection thread: the
// connection object on an in-memory client socket, the simulated rack on an in-memory server
// socket (its own thread), the rack memory seen through a recorder, and the monotonic clock moved
// by the test. Socket events are run on the test thread as they come; time passes only when the
// test says so.
#include "FakeRackMemory.h"

#include "ManualClock.h"
#include "MemorySockets.h"
#include "VComWakeupLatch.h"

#include "peers/simrack/SimRackControl.h"

#include "device/connection/ScpDevice.h"
#include "device/rack/DevObject.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace conntest {

class CoreRig {
public:
    explicit CoreRig(const std::string& model = "Tarn-A", u32 modelType = 1);
    ~CoreRig();

    // The rack serving; false with the reason.
    bool startRack(std::string& why);
    // The connection bound to the rack memory (not yet connecting).
    void makeConnection();
    void destroyConnection();

    // Runs the connection's socket events and ticks until done() (bounded by real time, for the
    // rack's thread to answer); false when it never was.
    bool runUntil(const std::function<bool()>& done, int boundMs = 5000);
    // Runs what is waiting, without waiting for more.
    void settle();
    // Moves the clock and ticks the connection (in steps of at most stepMs, as its thread would).
    void advance(u32 ms, u32 stepMs = 50);

    bool waitMirror(int value, int boundMs = 5000);
    std::vector<int> mirrored() const { return recording->mirrored(); }
    int countLinesStarting(const std::string& prefix);
    bool waitForLines(const std::string& prefix, int count, int boundMs = 5000);
    int read(const char* address);

    testsupport::ManualClock clock;
    testsupport::MemoryNetwork network;
    testsupport::MemoryServerSocket rackSocket{network, 4};
    std::unique_ptr<simrack::SimRack> rackObject;
    std::unique_ptr<simrack::LocalRackControl> rack;
    testsupport::MemoryClientSocket socket{network};
    testsupport::VComWakeupLatch wakeup;
    std::unique_ptr<Hlvd::DevObject> memory;
    std::unique_ptr<FakeRackMemory> recording;
    std::unique_ptr<ScpDevice> device;

private:
    std::string m_model;
    u32 m_modelType;
};

} // namespace conntest
