/*
 * Joins a connection object and a simulated rack over one in-memory network and drives the
 * connection from the calling thread. startRack comes before a connect that is to be accepted, and
 * makeConnection before a call that uses device, memory or recording. The others build on settle:
 * runUntil repeats it in real time until the rack's thread has answered, with the manual clock
 * standing still, while advance repeats it after each move of that clock and does not wait for the
 * rack.
 */
#include "CoreRig.h"

#include "DeviceTestLoop.h"
#include "MemThreadOnce.h"
#include "WaitUntil.h"

#include <chrono>
#include <gtest/gtest.h>

namespace conntest {
namespace {

const char kRackAddress[] = "10.77.0.2";
const char kOurAddress[] = "10.77.0.1";
const u16 kScpPort = 49280;

} // namespace

CoreRig::CoreRig(const std::string& model, u32 modelType) : m_model(model), m_modelType(modelType)
{
    devtest::ensureMemThread();
}

CoreRig::~CoreRig()
{
    // The rack still serves while the connection closes. rackObject is null when startRack never
    // got past listen.
    destroyConnection();
    if (rackObject)
        rackObject->stop();
}

bool CoreRig::startRack(std::string& why)
{
    if (rackSocket.listen(kRackAddress, kScpPort) != 0) {
        why = "the address is taken";
        return false;
    }
    simrack::SimRackConfig config;
    config.model = m_model;
    config.address = kRackAddress;
    config.socket = &rackSocket;
    rackObject.reset(new simrack::SimRack(config));
    rack.reset(new simrack::LocalRackControl(*rackObject));
    return rackObject->start(&why);
}

void CoreRig::makeConnection()
{
    memory.reset(new Hlvd::DevObject(1, static_cast<int>(m_modelType)));
    recording.reset(new FakeRackMemory(*memory));
    device.reset(new ScpDevice(socket, socket, kRackAddress, kScpPort, kOurAddress, m_modelType));
    EXPECT_GE(device->initialize(&wakeup), 0);
    EXPECT_GE(device->setupScp(recording.get(), 2), 0);
}

void CoreRig::destroyConnection()
{
    if (device) {
        // Close-down of whatever state the test left: a refusal here is not what is tested.
        (void)device->stopDev();
        (void)device->disconnectNetwork();
        settle();
    }
    // Reverse order of makeConnection: the device was given a pointer to the recorder, and the
    // recorder a reference to the memory.
    device.reset();
    devtest::drainEvents();
    recording.reset();
    memory.reset();
    devtest::drainEvents();
}

void CoreRig::settle()
{
    (void)device->runCallback(); // the socket's own status; the tests look at what the device did
    device->tick();
}

bool CoreRig::runUntil(const std::function<bool()>& done, int boundMs)
{
    return testsupport::waitUntil(
        [&] {
            settle();
            return done();
        },
        boundMs, [this] { wakeup.wait(20); });
}

void CoreRig::advance(u32 ms, u32 stepMs)
{
    while (ms > 0) {
        // 120 ms in steps of 50 gives 50, 50 and 20. stepMs must be above 0, or ms would never
        // shrink.
        const u32 step = ms < stepMs ? ms : stepMs;
        clock.advance(step);
        ms -= step;
        settle();
    }
}

bool CoreRig::waitMirror(int value, int boundMs)
{
    return runUntil([&] { return recording->lastMirrored() == value; }, boundMs);
}

int CoreRig::countLinesStarting(const std::string& prefix)
{
    // rfind from position 0 tests only the start of a line, so an empty prefix counts every line.
    int count = 0;
    for (const std::string& line : rack->lines())
        count += line.rfind(prefix, 0) == 0 ? 1 : 0;
    return count;
}

bool CoreRig::waitForLines(const std::string& prefix, int count, int boundMs)
{
    return runUntil([&] { return countLinesStarting(prefix) >= count; }, boundMs);
}

int CoreRig::read(const char* address)
{
    KVariant value;
    // A result of -1 also stands for an address that could not be read.
    if (memory->getParam(QString::fromLatin1(address), value) < 0)
        return -1;
    return value.toInt32();
}

} // namespace conntest
