#pragma once
// The limit on a reply awaited while a connection negotiates or associates. The client moves
// to the next sequence item only when the awaited reply (or an ERROR) has come, so a sequence
// that fetches a new item is a sequence that got its reply. WatchedSequence tells the watch so;
// a watch that sees no progress for the limit has expired. Time is the KLIB monotonic clock's
// millisecond count (wrap-safe differences), so a test moves it by hand.
#include "scp/client/IScpClient.h"

#include "KLIB/ktypes.h"

class ReplyWatch {
public:
    explicit ReplyWatch(u32 limitMs);

    void start();
    void stop();
    void progress();
    bool isRunning() const { return m_running; }
    bool expired() const;

private:
    u32 m_limitMs;
    bool m_running = false;
    u32 m_sinceMs = 0;
};

// Passes a sequence on unchanged and reports each newly fetched item to the watch.
class WatchedSequence : public SCP::IScpConnectSequence {
public:
    explicit WatchedSequence(ReplyWatch& watch);
    ~WatchedSequence() override;

    // The sequence to pass on (not owned), from its first item.
    void reset(const SCP::IScpConnectSequence* sequence);
    u32 getCommandNum() const override;
    [[nodiscard]] u32 getCommand(SCP::ScpSequenceItem& item, u32 n) const override;

private:
    ReplyWatch& m_watch;
    const SCP::IScpConnectSequence* m_sequence = nullptr;
    mutable bool m_fetched = false;
    mutable u32 m_lastItem = 0;
};
