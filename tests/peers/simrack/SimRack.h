#pragma once
// A simulated rack for tests: the control-protocol server of a rack of a chosen model, on an
// address of its own (loopback, or one inside a network namespace the test made) or on a server
// socket the test hands it (an in-memory one), with the addresses, meters and device items of the model's family, fault
// switches and a log of every line it read. Usable from any thread: every call is carried out on
// the rack's own thread, the owner of its socket and server, which also runs the server's timer
// and everything the rack changes by itself. The socket layer must be running (SocketLayer).
#include "SimReplyRules.h"
#include "SimRackModels.h"

#include "KLIB/ktypes.h"
#include "vcom/IVCom.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace simrack {

struct SimRackConfig {
    std::string model = "Tarn-A";      // one of the nine model names
    std::string address = "127.0.0.1"; // an IPv4 address of this host (loopback or a namespace's)
    std::string netmask = "255.0.0.0"; // what the rack reports, and where it announces
    u16 port = 49280;
    // A server socket of the test's own (e.g. testsupport::MemoryServerSocket) served instead of
    // listening on address and port; not owned, it must outlive the rack's stop.
    VCOM::IVCom* socket = nullptr;
    u32 connections = 4; // sessions served at once
    u32 timerMs = 10;    // period of the server's timer
    u32 unitId = 1;
    // Ksdp announcements of the rack (maker, model name, "K" + unit id in hex) to the subnet's
    // broadcast; for tests in their own network namespace.
    bool announce = false;
    std::string mac = "02:00:00:00:00:01";
};

struct ReceivedLine {
    u32 connection;   // 1 for the first connection accepted, 2 for the next, ...
    int child;        // the server's connection number (1..connections)
    std::string text; // without its line end
};

class SimRack {
public:
    explicit SimRack(const SimRackConfig& config = SimRackConfig());
    ~SimRack();
    SimRack(const SimRack&) = delete;
    SimRack& operator=(const SimRack&) = delete;

    // Listens (and announces when asked). False with a reason when it cannot (no such model, no
    // IPv4 address, an address not on this host, a port taken).
    bool start(std::string* why = nullptr);
    // Closes every connection and the listening socket.
    void stop();

    const Model& model() const { return *m_model; }
    const SimRackConfig& config() const { return m_config; }

    // Values as the rack changes them itself: every session is told ("NOTIFY set").
    bool setNumber(const std::string& address, u32 x, s32 value);
    bool setText(const std::string& address, u32 x, const std::string& value);
    bool number(const std::string& address, u32 x, s32& out);
    bool text(const std::string& address, u32 x, std::string& out);
    // A status item ("runmode", "error"): every session is told ("NOTIFY devstatus").
    void setDeviceStatus(const std::string& tag, const std::string& value);
    void setDeviceInfo(const std::string& tag, const std::string& value);
    // The run mode a write of "IO:Current/Dev/HalvardFWUpdateMode" 1 makes ("update" at first;
    // e.g. "Update"), and whether that change, and the change back to "normal", is told.
    void setUpdateRunmode(const std::string& runmode);
    void setRunmodeNotified(bool notified);
    bool setMeterLevels(const std::string& address, const std::vector<u8>& levels);
    std::string deviceMode();
    std::vector<std::string> events();

    // Fault switches.
    void addReplyRule(const ReplyRule& rule);
    void clearReplyRules();
    // Reads and writes of the address answer "ERROR" with this error id (0 ends it).
    bool setAddressError(const std::string& address, u32 errorId);
    // Writes of the address answer "ERROR" with this error id and change nothing, reads go on
    // (0 ends it): a rack under a panel lock, a workgroup or a read-only mode.
    bool setWriteError(const std::string& address, u32 errorId);
    // The address takes numbers within [min, max] only (a rack with another model's limits): a
    // write beyond is stored at the limit and answered "OKm" with it. False for an unknown
    // address or a range not inside the address's own.
    bool setLimits(const std::string& address, s32 min, s32 max);
    bool clearLimits(const std::string& address);
    // While false nothing is read: requests wait in the connection (and fill it).
    void setReading(bool reading);
    // While true requests are read and carried out as ever, but their replies are kept, in order,
    // and go out when it is false again (as fast as the connections take them); notifications go
    // out as they come: a rack that answers late, all at once.
    void setHoldingReplies(bool holding);
    // The replies kept and not yet sent.
    u32 heldReplies();
    // Every timer tick sends the line (with its LF) this many times to every connection.
    void startFlood(const std::string& line, u32 linesPerTick);
    void stopFlood();
    // Bytes as they are, to one connection (child number) or to all (0). False when none took them.
    bool sendRaw(int child, const std::string& bytes);
    void disconnectAll();

    // The log of the lines read.
    std::vector<ReceivedLine> received() const;
    void clearReceived();
    // Waits until the log satisfies the predicate; false after timeoutMs.
    bool waitForReceived(const std::function<bool(const std::vector<ReceivedLine>&)>& done, int timeoutMs = 10000);
    // Waits for a logged line containing the text.
    bool waitForLine(const std::string& contains, int timeoutMs = 10000);
    u32 openConnections() const;
    bool waitForConnections(u32 count, int timeoutMs = 10000);

    class Core;

private:
    // Runs change on the rack's thread with the row of the address; false for an unknown address
    // or when change says so.
    bool onParameterRow(const std::string& address, const std::function<bool(u32 row)>& change);

    SimRackConfig m_config;
    const Model* m_model;
    std::unique_ptr<Core> m_core;
};

// Starts the task layer and the socket layer for as long as it lives (once per process at a
// time); for programs and tests that have not started them.
class SocketLayer {
public:
    SocketLayer();
    ~SocketLayer();
    SocketLayer(const SocketLayer&) = delete;
    SocketLayer& operator=(const SocketLayer&) = delete;
    bool ok() const { return m_ok; }

private:
    bool m_ok;
};

} // namespace simrack
