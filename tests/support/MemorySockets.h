#pragma once
// In-memory stream sockets behind VCOM::IVCom, for protocol code under test without the socket
// layer: a client, a server with numbered children, and the network that joins them by address
// and port. They behave as the TCP sockets do towards their owner: events are latched, the
// owner's wakeup is told, and runCallback delivers them in the owner's thread (accepted,
// connected, received, sent, then disconnected). A single-threaded test drives them with pump();
// threads may own the two ends, as with real sockets.
//
// A test may also play the far side itself: open() a stream (or openChild() a server's child)
// with no peer, inject() what arrives, take what was sent; and it may script faults: less room,
// short reads, failing sends and reads, refused or held connects. Nothing here sleeps or reads a
// clock.
#include "vcom/IVCom.h"
#include "vcom/IVComConnector.h"

#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace testsupport {

class MemoryNetwork;
class MemoryServerSocket;

// One end of a connection: a client, or a server's child.
class MemoryStream : public VCOM::IVCom {
public:
    explicit MemoryStream(MemoryNetwork& network) : m_network(network) {}

    u32 start(u32 userId, VCOM::IVComWakeupFunction& wakeup) override;
    u32 stop() override;
    u32 getUserId() const override;
    u32 numOfConnection() const override;
    u32 capacityOfConnection() const override { return 1; }
    VCOM::IVCom* getSession(s8) override { return this; }
    // Room left in the peer's inbox; 0 while not connected.
    u32 getRemainSendBuff() const override;
    bool isConnected() const override;
    // Takes what waits (VCOM_RECEIVED_MORE when it took any, 0 when nothing waited, connected or
    // not).
    u32 receive(u8* buffer, u32 size, u32& got) override;
    // All or nothing: VCOM_E_SENDFULL when the peer's inbox has not the room.
    u32 send(const u8* data, u32 length, u32& sent) override;
    // Ends the connection: both ends get their disconnect event.
    u32 disconnect() override;
    u32 runCallback(VCOM::IVComCallback& callback) override;

    // The test as the far side: connected (or not) at once, with no peer and no event.
    void setConnected(bool connected);
    // Bytes arriving from the far side, one read's worth (a receive never joins two).
    void inject(const std::string& bytes);
    // What this end sent and the test has not taken yet; takeSent also takes it.
    std::string sent() const;
    std::string takeSent();
    // The complete lines sent and not taken yet, LF kept (a partial line stays).
    std::vector<std::string> takeLines();
    // Bytes and reads waiting here.
    size_t waiting() const;
    size_t waitingChunks() const;

    // Faults: the room sends have (default: the network's, less what the peer has not read),
    // reads of at most `bytes`, sends or reads answering a status (0 ends it; reads answer it
    // only once nothing waits).
    void setRoom(u32 bytes);
    // With no peer, what was sent and the test has not taken yet fills the room, as a send ring
    // that only the far side drains does.
    void setSentTakesRoom(bool takes);
    // getRemainSendBuff answers this, and sends are no longer held to any room (0xFFFFFFFF ends it):
    // for code that must check the room itself.
    void setReportedRoom(u32 bytes);
    void setReceiveChunk(u32 bytes);
    void failSends(u32 status);
    void failReceives(u32 status);
    u32 sendCalls() const;
    u32 disconnectCalls() const;
    // Sees every send as it is offered (before any room check), e.g. to check its framing.
    void inspectSends(std::function<void(const u8* data, u32 length)> inspector);

protected:
    friend class MemoryNetwork;
    friend class MemoryServerSocket;

    enum Event : u32 {
        EVENT_CONNECTED = 1,
        EVENT_FAILED = 2,
        EVENT_RECEIVED = 4,
        EVENT_SENT = 8,
        EVENT_DISCONNECTED = 16,
    };

    // Under the network's lock.
    void latch(u32 events);
    void detach();
    // Latched events and their delivery; callers hold the network's lock for take only.
    u32 takeEvents();
    void reset();
    static void deliver(u32 events, VCOM::IVComCallback& callback, u32 userId, s8 session);

    MemoryNetwork& m_network;
    u32 m_userId = 0;
    VCOM::IVComWakeupFunction* m_wakeup = nullptr;
    VCOM::IVCom* m_woken = this; // the socket whose owner is woken (the server for a child)
    MemoryStream* m_peer = nullptr;
    bool m_connected = false;
    bool m_closing = false; // a disconnect asked for, its event not delivered yet
    u32 m_events = 0;
    std::deque<std::string> m_inbox;
    size_t m_inboxBytes = 0;
    std::string m_sent;
    u32 m_room = 0xFFFFFFFFu;
    bool m_sentTakesRoom = false;
    u32 m_reportedRoom = 0xFFFFFFFFu;
    u32 m_receiveChunk = 0xFFFFFFFFu;
    u32 m_sendFailure = 0;
    u32 m_receiveFailure = 0;
    u32 m_sendCalls = 0;
    std::function<void(const u8*, u32)> m_inspector;
    u32 m_disconnectCalls = 0;
};

class MemoryClientSocket : public MemoryStream, public VCOM::IVComConnector {
public:
    explicit MemoryClientSocket(MemoryNetwork& network) : MemoryStream(network) {}
    ~MemoryClientSocket() override;
    // Reaches the listener at remote:port: connected, or failed when there is none or it is full
    // (or refuses); with connects held, nothing happens until the network releases them.
    u32 connect(const VCOM::VComSocketAddress& local, const VCOM::VComSocketAddress& remote, u16 port) override;
    // The same with a dotted address.
    u32 connect(const std::string& address, u16 port);
};

class MemoryServerSocket : public VCOM::IVCom {
public:
    MemoryServerSocket(MemoryNetwork& network, u32 capacity);
    ~MemoryServerSocket() override;

    // Takes connects to address:port (0, or VCOM_E_STATE when another listens there).
    u32 listen(const std::string& address, u16 port);

    u32 start(u32 userId, VCOM::IVComWakeupFunction& wakeup) override;
    u32 stop() override;
    u32 getUserId() const override;
    u32 numOfConnection() const override;
    u32 capacityOfConnection() const override { return static_cast<u32>(m_children.size()); }
    // 0: the listener; 1..capacity: the child while it is connected, else NULL.
    VCOM::IVCom* getSession(s8 session) override;
    u32 getRemainSendBuff() const override { return 0; }
    bool isConnected() const override;
    u32 receive(u8*, u32, u32& got) override;
    u32 send(const u8*, u32, u32& sent) override;
    // Stops listening and ends every connection.
    u32 disconnect() override;
    // Delivers accepts, then each child's events under its number.
    u32 runCallback(VCOM::IVComCallback& callback) override;

    MemoryStream& child(s8 session) { return *m_children.at(static_cast<size_t>(session - 1)); }
    // The test as the far side of a child: present (or gone) at once, no event.
    void openChild(s8 session);
    void closeChild(s8 session);

private:
    friend class MemoryNetwork;
    friend class MemoryClientSocket;

    // Under the network's lock: a free child joined to the client, or 0.
    s8 accept(MemoryStream& client);

    MemoryNetwork& m_network;
    std::vector<std::unique_ptr<MemoryStream>> m_children;
    std::vector<s8> m_accepted;
    u32 m_userId = 0;
    VCOM::IVComWakeupFunction* m_wakeup = nullptr;
    std::string m_address;
    u16 m_port = 0;
};

class MemoryNetwork {
public:
    MemoryNetwork() = default;
    MemoryNetwork(const MemoryNetwork&) = delete;
    MemoryNetwork& operator=(const MemoryNetwork&) = delete;

    // Room of each direction of a connection made from now on.
    void setRoom(u32 bytes);
    // While held, connects wait (a rack that does not answer the SYN); release lets them go on.
    void holdConnects(bool hold);
    // Connects to any listener fail at once while set (a refused connection).
    void refuseConnects(bool refuse);
    // Connects tried so far.
    u32 connectAttempts() const;

    // Runs the sockets' callbacks until none has an event left (at most `rounds` passes);
    // for tests that own both ends in one thread. Returns the number of passes that did work.
    int pump(const std::vector<std::pair<VCOM::IVCom*, VCOM::IVComCallback*>>& owners, int rounds = 1000);

private:
    friend class MemoryStream;
    friend class MemoryClientSocket;
    friend class MemoryServerSocket;

    bool hasEvents(VCOM::IVCom& socket);
    // Under the lock: joins a client to the listener at the address, or fails it.
    void connectLocked(MemoryClientSocket& client, const std::string& address, u16 port);

    mutable std::recursive_mutex m_lock;
    std::map<std::pair<std::string, u16>, MemoryServerSocket*> m_listeners;
    std::vector<std::pair<MemoryClientSocket*, std::pair<std::string, u16>>> m_held;
    u32 m_room = 64 * 1024;
    bool m_hold = false;
    bool m_refuse = false;
    u32 m_attempts = 0;
};

} // namespace testsupport
