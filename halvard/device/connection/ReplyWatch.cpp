/*
 * Times the wait for a reply by restarting a clock whenever a wrapped sequence is asked for a
 * different item. Neither class locks, so watch and sequences must be used under one common lock.
 */
#include "device/connection/ReplyWatch.h"
#include "KLIB/klib_status.h"

#include "KLIB/oswrap_timer.h"

namespace {

u32 nowMs()
{
    u32 now = 0;
    oswrap_Get1msCount(&now);
    return now;
}

} // namespace

ReplyWatch::ReplyWatch(u32 limitMs) : m_limitMs(limitMs) {}

void ReplyWatch::start()
{
    m_running = true;
    m_sinceMs = nowMs();
}

void ReplyWatch::stop()
{
    m_running = false;
}

void ReplyWatch::progress()
{
    if (m_running)
        m_sinceMs = nowMs();
}

bool ReplyWatch::expired() const
{
    // Unsigned subtraction survives the counter's wrap: from 0xFFFFFF00 to 0x00000100 gives 512
    // ms. A stopped watch never expires.
    return m_running && nowMs() - m_sinceMs >= m_limitMs;
}

WatchedSequence::WatchedSequence(ReplyWatch& watch) : m_watch(watch) {}

WatchedSequence::~WatchedSequence() {}

void WatchedSequence::reset(const SCP::IScpConnectSequence* sequence)
{
    m_sequence = sequence;
    // Makes item 0 count as new although the last item is also 0.
    m_fetched = false;
    m_lastItem = 0;
}

u32 WatchedSequence::getCommandNum() const
{
    return m_sequence != nullptr ? m_sequence->getCommandNum() : 0;
}

u32 WatchedSequence::getCommand(SCP::ScpSequenceItem& item, u32 n) const
{
    if (m_sequence == nullptr)
        return KLIB_E_FAIL;
    // The client fetches the awaited item again for every reply it checks; only a new item is
    // progress.
    if (!m_fetched || n != m_lastItem) {
        m_fetched = true;
        m_lastItem = n;
        // Reported before the fetch, so a fetch that fails still restarts the limit.
        m_watch.progress();
    }
    return m_sequence->getCommand(item, n);
}
