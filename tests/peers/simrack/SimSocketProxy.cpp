#include "SimSocketProxy.h"

#include <algorithm>
#include <cstring>

namespace simrack {
namespace {

const u32 kMoreWaiting = 2;
const u32 kReadChunk = 1500;

bool failed(u32 status)
{
    return (status & 0x80000000u) != 0;
}

} // namespace

void SimChildProxy::bind(s8 child, VCOM::IVCom* connection, SimProxyHooks* hooks)
{
    m_child = child;
    m_real = connection;
    m_hooks = hooks;
}

void SimChildProxy::reset()
{
    m_pending.clear();
    m_partial.clear();
    m_request.clear();
    m_requestOpen = false;
}

bool SimChildProxy::fill(u32& status, bool& more)
{
    more = false;
    u8 chunk[kReadChunk];
    while (m_pending.find('\n') == std::string::npos) {
        u32 got = 0;
        status = m_real->receive(chunk, sizeof(chunk), got);
        if (failed(status))
            return false;
        m_pending.append(reinterpret_cast<const char*>(chunk), got);
        more = status != 0 && got != 0;
        if (!more)
            break;
    }
    // A line end was found while the connection may hold more.
    if (m_pending.find('\n') != std::string::npos)
        more = true;
    return true;
}

u32 SimChildProxy::receive(u8* buffer, u32 size, u32& got)
{
    got = 0;
    if (!m_hooks->isReading())
        return 0;
    u32 status = 0;
    bool more = false;
    if (!fill(status, more))
        return status;
    const size_t end = m_pending.find('\n');
    const size_t take = std::min<size_t>(end == std::string::npos ? m_pending.size() : end + 1, size);
    std::memcpy(buffer, m_pending.data(), take);
    got = static_cast<u32>(take);
    handedOver(m_pending.substr(0, take));
    m_pending.erase(0, take);
    return !m_pending.empty() || more ? kMoreWaiting : 0;
}

void SimChildProxy::handedOver(const std::string& bytes)
{
    m_partial += bytes;
    for (size_t end = m_partial.find('\n'); end != std::string::npos; end = m_partial.find('\n')) {
        std::string line = m_partial.substr(0, end);
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        m_partial.erase(0, end + 1);
        m_hooks->lineReceived(m_child, line);
        m_request = line;
        m_requestOpen = true;
    }
    // A message without a line end (a JSON object) is answered all the same.
    if (!m_partial.empty()) {
        m_request = m_partial;
        m_requestOpen = true;
    }
}

u32 SimChildProxy::send(const u8* data, u32 length, u32& sent)
{
    std::string line(reinterpret_cast<const char*>(data), length);
    if (m_requestOpen && !isNotification(line)) {
        m_requestOpen = false;
        ReplyRule rule;
        if (m_hooks->replyRule(m_request, rule)) {
            switch (rule.action) {
            case ReplyAction::Withhold:
                sent = length;
                return 0;
            case ReplyAction::Delay:
                m_hooks->delayReply(m_child, line, rule.delayMs);
                sent = length;
                return 0;
            case ReplyAction::Close:
                (void)m_real->disconnect(); // the rule closes: an idle connection has nothing to close
                sent = length;
                return 0;
            case ReplyAction::Error:
                line = errorReply(line, rule.errorName);
                break;
            case ReplyAction::Corrupt:
                line = corruptedReply(line);
                break;
            }
        }
    }
    return m_real->send(reinterpret_cast<const u8*>(line.data()), static_cast<u32>(line.size()), sent);
}

SimSocketProxy::SimSocketProxy(VCOM::IVCom& server, SimProxyHooks& hooks) : m_server(server), m_hooks(hooks)
{
    for (u32 i = 0; i < server.capacityOfConnection(); ++i)
        m_children.push_back(std::make_unique<SimChildProxy>());
}

VCOM::IVCom* SimSocketProxy::getSession(s8 session)
{
    if (session == 0)
        return this;
    if (session < 0 || static_cast<size_t>(session) > m_children.size())
        return nullptr;
    VCOM::IVCom* connection = m_server.getSession(session);
    if (connection == nullptr)
        return nullptr;
    SimChildProxy& proxy = *m_children[static_cast<size_t>(session - 1)];
    proxy.bind(session, connection, &m_hooks);
    return &proxy;
}

void SimSocketProxy::resetChild(s8 child)
{
    if (child >= 1 && static_cast<size_t>(child) <= m_children.size())
        m_children[static_cast<size_t>(child - 1)]->reset();
}

} // namespace simrack
