/*
 * Sets up and takes down one device connection to a simulated rack process, and lets a test drive
 * and watch it. Parameter reads and writes go to the rack memory, mirrored states come from the
 * recorder around it, and received lines come from the rack process. The waits run the event loop
 * until their condition holds or the time is up. Parameter access and waitMirror need
 * makeConnection first, as their pointers are null before it.
 */
#include "vsock/vsock_wrapped.h"

#include "ConnectionRig.h"
#include "SocketLayerOnce.h"

#include "DeviceTestLoop.h"
#include "MemThreadOnce.h"

#include "OSWRAP/oswrap.h"

#include <gtest/gtest.h>

#include <QDir>
#include <fstream>

namespace conntest {

int threadCount()
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        // For "Threads:\t7", substr(8) drops the label and stoi skips the tab, giving 7.
        if (line.rfind("Threads:", 0) == 0)
            return std::stoi(line.substr(8));
    }
    return -1;
}

std::string threadNames()
{
    std::string names;
    QDir tasks("/proc/self/task");
    for (const QString& task : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        // A thread may end after the listing; its name then stays empty and adds only a space.
        std::ifstream comm(("/proc/self/task/" + task + "/comm").toStdString());
        std::string name;
        std::getline(comm, name);
        names += name + " ";
    }
    return names;
}

namespace {

void startLayersOnce()
{
    devtest::ensureSocketLayer();
    devtest::ensureMemThread();
}

} // namespace

namespace {

simrack::RackProcessOptions rackOfModel(const std::string& model)
{
    simrack::RackProcessOptions options;
    options.model = model;
    return options;
}

} // namespace

// The comma operator starts the layers before the rack, the first member, is constructed.
ConnectionRig::ConnectionRig(const std::string& model) : rack((startLayersOnce(), rackOfModel(model))) {}

ConnectionRig::~ConnectionRig()
{
    destroyConnection();
}

bool ConnectionRig::startRack(std::string& why)
{
    return rack.start(why);
}

void ConnectionRig::makeConnection(u32 modelType, const char* modelName)
{
    // Destroy an existing connection first: this reset would free the memory its recorder was
    // built on.
    memory.reset(new Hlvd::DevObject(1, static_cast<int>(modelType)));
    recording.reset(new FakeRackMemory(*memory));
    comm.reset(new Hlvd::DevComm(nullptr, "K0001-02:00:00:00:00:01", "127.0.0.1", 49280, modelName, modelType, 1,
                                 "127.0.0.1"));
    EXPECT_GE(comm->setupScp(recording.get(), 2), 0);
}

// Goes from user to used: the connection, then the recorder, then the memory. The first drain
// handles events left by the connection while both others still exist. A repeated call finds null
// pointers and does nothing but drain.
void ConnectionRig::destroyConnection()
{
    if (comm)
        (void)comm->stopDev(); // close-down of whatever state the test left
    comm.reset();
    devtest::drainEvents();
    recording.reset();
    memory.reset();
    devtest::drainEvents();
}

void ConnectionRig::write(const char* address, int value, u32 context)
{
    EXPECT_GE(memory->setParam(QString::fromLatin1(address), KVariant(value), context), 0);
}

int ConnectionRig::read(const char* address)
{
    KVariant value;
    if (memory->getParam(QString::fromLatin1(address), value) < 0)
        return -1;
    return value.toInt32();
}

std::string ConnectionRig::text(const char* address)
{
    KVariant value;
    // A null text is caught here because std::string cannot be built from a null pointer.
    if (memory->getParam(QString::fromLatin1(address), value) < 0 || value.toString() == nullptr)
        return std::string();
    return value.toString();
}

bool ConnectionRig::waitMirror(int value, int timeoutMs)
{
    return devtest::spinUntil([&] { return recording->lastMirrored() == value; }, timeoutMs);
}

bool ConnectionRig::waitForLine(const std::string& prefix, int timeoutMs)
{
    return devtest::spinUntil([&] { return countLinesStarting(prefix) > 0; }, timeoutMs);
}

bool ConnectionRig::waitForConnections(u32 count, int timeoutMs)
{
    return devtest::spinUntil([&] { return rack.openConnections() == count; }, timeoutMs);
}

int ConnectionRig::countLines(const std::string& text)
{
    int count = 0;
    for (const std::string& line : lines())
        count += line == text ? 1 : 0;
    return count;
}

int ConnectionRig::countLinesStarting(const std::string& prefix)
{
    int count = 0;
    for (const std::string& line : lines())
        count += line.rfind(prefix, 0) == 0 ? 1 : 0;
    return count;
}

} // namespace conntest
