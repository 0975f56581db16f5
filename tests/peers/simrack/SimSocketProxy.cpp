#include "SimSocketProxy.h"

#include "scp/common/ScpDecoderRAW.h"

#include <algorithm>
#include <cstring>

namespace simrack {
namespace {

const u32 kMoreWaiting = 2;
const u32 kReadChunk = 1500;
// The most of one line kept for the log and the reply rules: as much as the server's decoder
// makes of a line (its tokens of at most kTokenCapacity characters of up to four bytes, with a
// separator each). The rest of a longer line still goes to the server, which bounds it the same way.
const size_t kLineKept = SCP::ScpDecoderRAW::kDataCount * (SCP::ScpAbstractDecoder::kTokenCapacity * 4 + 1);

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
    m_requestUnended = false;
}

bool SimChildProxy::fill(u32 wanted, u32& status, bool& more)
{
    more = false;
    u8 chunk[kReadChunk];
    // Read no further than one hand-over needs: what is waiting stays small, so looking through
    // it costs the same for every read, however long the line.
    while (m_pending.find('\n') == std::string::npos && m_pending.size() < wanted) {
        u32 got = 0;
        status = m_real->receive(chunk, sizeof(chunk), got);
        if (failed(status))
            return false;
        m_pending.append(reinterpret_cast<const char*>(chunk), got);
        more = status != 0 && got != 0;
        if (!more)
            break;
    }
    // A line end, or a full hand-over, was found while the connection may hold more.
    if (m_pending.find('\n') != std::string::npos || m_pending.size() >= wanted)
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
    if (!fill(size, status, more))
        return status;
    const size_t end = m_pending.find('\n');
    const size_t take = std::min<size_t>(end == std::string::npos ? m_pending.size() : end + 1, size);
    std::memcpy(buffer, m_pending.data(), take);
    got = static_cast<u32>(take);
    handedOver(m_pending.data(), take);
    m_pending.erase(0, take);
    return !m_pending.empty() || more ? kMoreWaiting : 0;
}

void SimChildProxy::keepOfLine(const char* bytes, size_t length)
{
    const size_t room = kLineKept - std::min(kLineKept, m_partial.size());
    m_partial.append(bytes, std::min(length, room));
}

void SimChildProxy::handedOver(const char* bytes, size_t length)
{
    const char* const stop = bytes + length;
    for (const char* at = bytes; at < stop;) {
        const char* end = static_cast<const char*>(std::memchr(at, '\n', static_cast<size_t>(stop - at)));
        if (end == nullptr) {
            keepOfLine(at, static_cast<size_t>(stop - at));
            break;
        }
        keepOfLine(at, static_cast<size_t>(end - at));
        std::string line;
        line.swap(m_partial);
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        m_hooks->lineReceived(m_child, line);
        m_request = std::move(line);
        m_requestOpen = true;
        m_requestUnended = false;
        at = end + 1;
    }
    // A message without a line end (a JSON object) is answered all the same.
    if (!m_partial.empty()) {
        m_requestOpen = true;
        m_requestUnended = true;
    }
}

u32 SimChildProxy::send(const u8* data, u32 length, u32& sent)
{
    std::string line(reinterpret_cast<const char*>(data), length);
    if (m_requestOpen && !isNotification(line)) {
        m_requestOpen = false;
        ReplyRule rule;
        if (m_hooks->replyRule(m_requestUnended ? m_partial : m_request, rule)) {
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
        if (m_hooks->holdReply(m_child, line)) {
            sent = length;
            return 0;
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
