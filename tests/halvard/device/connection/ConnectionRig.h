#pragma once
// One rack connection as the project document makes it, against a simulated rack (a process of
// its own) on 127.0.0.1:49280: the rack memory (seen through a recorder of the mirrored connection state),
// the connection object bound to it with the device context, and the requests the document
// writes. The event loop of the test thread runs while a test waits.
#include "FakeRackMemory.h"

#include "peers/simrack/SimRackProcess.h"

#include "device/connection/DevComm.h"
#include "device/rack/DevObject.h"

#include <memory>
#include <string>
#include <vector>

namespace conntest {

const char kConnectionState[] = "/DevState/devstate:0/ConnectionState:0";
const char kConnectReq[] = "/DevState/devstate:0/ConnectReq:0";
const char kDisconnectReq[] = "/DevState/devstate:0/DisconnectReq:0";

// Threads of this process now.
int threadCount();
// Their names, for a failure message.
std::string threadNames();

class ConnectionRig {
public:
    explicit ConnectionRig(const std::string& model = "Tarn-A");
    ~ConnectionRig();

    // The rack listening; false with the reason.
    bool startRack(std::string& why);
    // The rack memory of the model and the connection bound to it.
    void makeConnection(u32 modelType, const char* modelName);
    void destroyConnection();
    void write(const char* address, int value, u32 context = 1);
    int read(const char* address);
    std::string text(const char* address);
    void requestConnect() { write(kConnectReq, 1); }
    void requestDisconnect() { write(kDisconnectReq, 1); }

    // Spins until the last mirrored state is the value.
    bool waitMirror(int value, int timeoutMs = 10000);
    std::vector<int> mirrored() const { return recording->mirrored(); }

    // Lines the rack read that equal text / start with the prefix.
    int countLines(const std::string& text);
    int countLinesStarting(const std::string& prefix);
    std::vector<std::string> lines() { return rack.lines(); }
    // Spins until the rack has read a line that starts with the text.
    bool waitForLine(const std::string& prefix, int timeoutMs = 10000);
    bool waitForConnections(u32 count, int timeoutMs = 5000);

    simrack::RackProcess rack;
    std::unique_ptr<Hlvd::DevObject> memory;
    std::unique_ptr<FakeRackMemory> recording;
    std::unique_ptr<Hlvd::DevComm> comm;
};

} // namespace conntest
