#pragma once
// The rack's inside: its thread (the owner of socket and server), tables, fault state and log.
#include "SimDeviceController.h"
#include "SimMeterTable.h"
#include "SimParameterTable.h"
#include "SimRack.h"
#include "SimSocketProxy.h"

#include "scp/server/IScpServer.h"
#include "vcom/VComTcpServerSocket.h"

#include <chrono>
#include <condition_variable>
#include <deque>
#include <future>
#include <mutex>
#include <thread>

namespace simrack {

class SimRackAnnouncer;

class SimRack::Core : public SimProxyHooks, public VCOM::IVComCallback, public VCOM::IVComWakeupFunction {
public:
    Core(const SimRackConfig& config, const Model& model);
    ~Core() override;

    bool start(std::string& why);
    void stop();
    // Runs job on the rack's thread and waits for it; on the caller's thread while the rack
    // does not run.
    void call(const std::function<void()>& job);

    // Owner-thread state, for jobs.
    SimParameterTable parameter;
    SimMeterTable meter;
    SimDeviceController device;
    std::vector<ReplyRule> rules;
    bool reading = true;
    // Replies kept, in order, until released (see SimRack::setHoldingReplies).
    bool holdingReplies = false;
    std::string floodLine;
    u32 floodPerTick = 0;
    // What an update-mode write makes of the run mode, and whether the sessions are told.
    std::string updateRunmode = "update";
    bool runmodeNotified = true;

    // The connection proxy of a child's connection, or NULL.
    VCOM::IVCom* connection(int child) const;
    int capacity() const { return static_cast<int>(m_config.connections); }
    // Lets the server read what waited while reading was off.
    void resumeReading();
    // Sends the kept replies in order, as far as the connections have room, unless still holding.
    void sendHeldReplies();
    u32 heldReplies() const { return static_cast<u32>(m_held.size()); }

    // Log and connection count (any thread).
    mutable std::mutex lock;
    std::condition_variable changed;
    std::vector<ReceivedLine> log;
    u32 open = 0;

    // SimProxyHooks
    bool isReading() const override { return reading; }
    void lineReceived(s8 child, const std::string& line) override;
    bool replyRule(const std::string& request, ReplyRule& acting) override;
    void delayReply(s8 child, const std::string& bytes, u32 delayMs) override;
    bool holdReply(s8 child, const std::string& bytes) override;

    // VCOM::IVComCallback: passed on to the server, connections counted on the way.
    u32 onConnected(u32 userId, s8 session) override;
    u32 onConnectionFailed(u32 userId, s8 child, VCOM::ConnectionError reason) override;
    u32 onDisconnected(u32 userId, s8 child) override;
    u32 onAccepted(u32 userId, s8 listener, s8 child) override;
    u32 onReceived(u32 userId, s8 child) override;
    u32 onSent(u32 userId, s8 session) override;
    u32 onCommunicationFailed(u32 userId, s8 session, VCOM::CommError reason) override;

    // VCOM::IVComWakeupFunction
    u32 wakeup(u16 taskId, VCOM::IVCom& socket) override;

private:
    typedef std::chrono::steady_clock Clock;

    struct DelayedReply {
        u32 connection;
        s8 child;
        std::string bytes;
        Clock::time_point due;
    };

    struct HeldReply {
        u32 connection;
        s8 child;
        std::string bytes;
    };

    void run(std::promise<std::string>* ready);
    bool setUp(std::string& why);
    void tearDown();
    void tick();
    void connectionEnded(s8 child);
    bool childInRange(s8 child) const { return child >= 1 && child <= capacity(); }

    SimRackConfig m_config;
    const Model& m_model;
    std::thread m_thread;
    bool m_running = false;                   // guarded by lock
    bool m_stopping = false;                  // guarded by lock
    bool m_woken = false;                     // guarded by lock
    std::deque<std::function<void()>> m_jobs; // guarded by lock

    std::unique_ptr<VCOM::VComTcpServerSocket> m_ownSocket;
    VCOM::IVCom* m_socket = nullptr; // the own socket or the test's
    std::unique_ptr<SimSocketProxy> m_proxy;
    SCP::IScpServer* m_server = nullptr;
    std::unique_ptr<SimRackAnnouncer> m_announcer;
    std::vector<u32> m_connectionOfChild;
    std::vector<bool> m_childOpen;
    u32 m_lastConnection = 0;
    // The run mode an update-mode write asked for, set on the next tick (after the write's reply).
    std::string m_pendingRunmode;
    std::vector<DelayedReply> m_delayed;
    std::deque<HeldReply> m_held;
};

} // namespace simrack
