#pragma once
// The heartbeat receiver: one thread that hears "SWMP" datagrams on UDP port 50000 (group ff02::1
// joined on every adapter of the document's list), decodes each and hands it to the document's
// heartbeat analysis on that thread. Each pass reads every datagram that waits (what is no
// heartbeat is dropped before any decoding), then waits up to 100 ms for the next; the stop flag
// is seen within a pass and between two datagrams.
//
// A heartbeat sets a registered member's address and interface, so only datagrams from a
// link-local sender (fe80::/10) that arrived on a listed adapter are decoded; an empty datagram
// is dropped like any short one.
#include "workgroup/ThreadEnd.h"

#include "KLIB/ktypes.h"

#include <QMutex>
#include <QObject>
#include <QThread>

#include <atomic>
#include <vector>

class NetworkAdapterInfo;
class WorkgroupDocument;
class Heartbeat;

inline constexpr u16 kHeartbeatPort = 50000;

class UDPThread : public QThread {
    Q_OBJECT
public:
    explicit UDPThread(Heartbeat* heartbeat);
    ~UDPThread() override;

    void stop() { m_stop = true; }
    void join() { m_end.join(*this); }

protected:
    void run() override;

private:
    Heartbeat* m_heartbeat;
    std::atomic<bool> m_stop{false};
    ThreadEnd m_end;
};

class Heartbeat : public QObject {
    Q_OBJECT
public:
    explicit Heartbeat(WorkgroupDocument* doc);
    ~Heartbeat() override;

    void init();
    // Decodes one datagram whose length and magic were tested and calls the document's analysis.
    void analyze(unsigned char* data, int length, unsigned char* senderAddress, unsigned int scopeId);
    WorkgroupDocument* document() const { return m_doc; }

    // Whether a datagram of this length and sender is decoded at all.
    static bool accepts(const u8* data, size_t length, const u8* senderAddress, u32 scopeId,
                        NetworkAdapterInfo& adapters);

private:
    WorkgroupDocument* m_doc;
    std::vector<UDPThread*> m_threads;
    QMutex m_mutex;
};
