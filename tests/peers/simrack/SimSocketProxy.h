#pragma once
// The rack's listening socket as its server sees it: every connection goes through a proxy that
// hands the server one request line per read (so that the reply to each line is known), logs
// every line read, can stop reading, and applies the reply rules to the replies.
#include "SimReplyRules.h"

#include "vcom/IVCom.h"

#include <memory>
#include <string>
#include <vector>

namespace simrack {

// What the proxies ask of the rack, on its owner thread.
class SimProxyHooks {
public:
    virtual ~SimProxyHooks() {}
    virtual bool isReading() const = 0;
    virtual void lineReceived(s8 child, const std::string& line) = 0;
    virtual bool replyRule(const std::string& request, ReplyRule& acting) = 0;
    virtual void delayReply(s8 child, const std::string& bytes, u32 delayMs) = 0;
    // True when the rack keeps the reply to send it later, in order with the others it keeps.
    virtual bool holdReply(s8 child, const std::string& bytes) = 0;
};

class SimChildProxy : public VCOM::IVCom {
public:
    SimChildProxy() = default;
    void bind(s8 child, VCOM::IVCom* connection, SimProxyHooks* hooks);
    // A new connection on this child: nothing of the previous one is kept.
    void reset();

    u32 start(u32 userId, VCOM::IVComWakeupFunction& wakeup) override { return m_real->start(userId, wakeup); }
    u32 stop() override { return m_real->stop(); }
    u32 getUserId() const override { return m_real->getUserId(); }
    u32 numOfConnection() const override { return m_real->numOfConnection(); }
    u32 capacityOfConnection() const override { return m_real->capacityOfConnection(); }
    VCOM::IVCom* getSession(s8) override { return this; }
    u32 getRemainSendBuff() const override { return m_real->getRemainSendBuff(); }
    bool isConnected() const override { return m_real->isConnected(); }
    // At most one line per call (up to and including its LF; without LF whatever has come), at
    // most size bytes. Of a long line only its start is logged and matched against the rules.
    u32 receive(u8* buffer, u32 size, u32& got) override;
    u32 send(const u8* data, u32 length, u32& sent) override;
    u32 disconnect() override { return m_real->disconnect(); }
    u32 runCallback(VCOM::IVComCallback& callback) override { return m_real->runCallback(callback); }

private:
    // Reads the connection until a line end or wanted bytes are waiting; false on a read
    // failure (status).
    bool fill(u32 wanted, u32& status, bool& more);
    void handedOver(const char* bytes, size_t length);
    // Adds bytes to the line being handed over, up to the most kept of a line.
    void keepOfLine(const char* bytes, size_t length);

    s8 m_child = 0;
    VCOM::IVCom* m_real = nullptr;
    SimProxyHooks* m_hooks = nullptr;
    std::string m_pending; // read from the connection, not yet handed to the server
    std::string m_partial; // handed over, its line end not yet seen (its start, if long)
    std::string m_request; // the line whose reply is awaited
    bool m_requestOpen = false;
    bool m_requestUnended = false; // the awaited reply is to m_partial, a message without line end
};

class SimSocketProxy : public VCOM::IVCom {
public:
    SimSocketProxy(VCOM::IVCom& server, SimProxyHooks& hooks);

    u32 start(u32 userId, VCOM::IVComWakeupFunction& wakeup) override { return m_server.start(userId, wakeup); }
    u32 stop() override { return m_server.stop(); }
    u32 getUserId() const override { return m_server.getUserId(); }
    u32 numOfConnection() const override { return m_server.numOfConnection(); }
    u32 capacityOfConnection() const override { return m_server.capacityOfConnection(); }
    // 0: this socket; 1..N: the proxy of that connection while it is open.
    VCOM::IVCom* getSession(s8 session) override;
    u32 getRemainSendBuff() const override { return m_server.getRemainSendBuff(); }
    bool isConnected() const override { return m_server.isConnected(); }
    u32 receive(u8* buffer, u32 size, u32& got) override { return m_server.receive(buffer, size, got); }
    u32 send(const u8* data, u32 length, u32& sent) override { return m_server.send(data, length, sent); }
    u32 disconnect() override { return m_server.disconnect(); }
    u32 runCallback(VCOM::IVComCallback& callback) override { return m_server.runCallback(callback); }

    void resetChild(s8 child);

private:
    VCOM::IVCom& m_server;
    SimProxyHooks& m_hooks;
    std::vector<std::unique_ptr<SimChildProxy>> m_children;
};

} // namespace simrack
