#pragma once
// The TCP connection of one workgroup session: connected once on a thread of its own, then one
// thread writes queued frames and one reads frames and hands each whole frame to the session.
//
// Frame (both directions): magic "SWMP", "SRSM" or "SRCP"; u32 big-endian total length including
// these 8 bytes; the body. Bytes before a magic are skipped 4 at a time. A length below 8 or above
// kMaxFrameLength is refused (nothing allocated, the reader pauses); the bytes behind that header
// are read as the next frame.
//
// A connect counts only when the system reports it complete without a pending error; the outcome
// is posted to the session as SessionConnectEvent. The end of the peer's stream is told to the
// session once (streamEnded); the receiver then only waits to be stopped. Frames are written
// whole. The destructor gives the sending thread up to 200 ms to write what is queued, then shuts
// the socket down (only that wakes a thread blocked in recv or send) and waits for every thread to
// end before deleting it.
#include "workgroup/ThreadEnd.h"
#include "workgroup/TransportSession.h"

#include "KLIB/ktypes.h"

#include <QThread>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

inline constexpr int kMaxFrameLength = 65536;

class TCPCommunication;

// The send queue, oldest frame first.
class CNfunction {
public:
    struct DATA {
        std::vector<unsigned char> bytes;
        int length() const { return static_cast<int>(bytes.size()); }
    };

    void push(const unsigned char* bytes, int length);
    // Waits for the oldest frame and takes it out; false once stopped with nothing left. The
    // frame is written without the lock: a peer that stops reading must not block the callers
    // of push (the GUI thread among them).
    bool takeNext(DATA& frame);
    void stop();

private:
    bool m_stop = false;
    std::condition_variable m_wake;
    std::mutex m_mutex;
    std::deque<DATA> m_frames;
};

class TCPConnectThread : public QThread {
    Q_OBJECT
public:
    TCPConnectThread(std::string host, int port);
    ~TCPConnectThread() override;

    int takeSocket();
    // Ends the attempt (within one 100 ms poll) and waits for the thread.
    void stopAndWait();
    void join() { m_end.join(*this); }

signals:
    void finishedConnectThread();

protected:
    void run() override;

private:
    std::string m_host;
    int m_port;
    std::atomic<int> m_socket{0};
    std::atomic<bool> m_stop{false};
    ThreadEnd m_end;
};

class TCPThreadTx : public QThread {
    Q_OBJECT
public:
    TCPThreadTx(CNfunction* queue, int socket);
    void join() { m_end.join(*this); }

protected:
    void run() override;

private:
    CNfunction* m_queue;
    int m_socket;
    std::atomic<bool> m_running{false};
    ThreadEnd m_end;
};

class TCPThreadRx : public QThread {
    Q_OBJECT
public:
    TCPThreadRx(TransportSession* session, int socket);

    // Stops delivery: no frame reaches the session once this returns.
    void stop2();
    void join() { m_end.join(*this); }
    // One frame: its length when delivered, 4 when 4 bytes without a magic were dropped, 0 at
    // end of stream (or a short read at it), -1 on a read error or a refused length.
    int readrecv();

protected:
    void run() override;

private:
    // Reads until n bytes arrived; -1 on an error, fewer at end of stream.
    int readn(unsigned char* buffer, int n);
    // Tells the session once that the stream has ended.
    void reportEnd();

    TransportSession* m_session;
    int m_socket;
    bool m_stop = false;
    bool m_endOfStream = false;
    bool m_endReported = false;
    std::recursive_mutex m_mutex;
    ThreadEnd m_end;
};

class TCPCommunication : public QObject {
    Q_OBJECT
public:
    TCPCommunication(TransportSession* session, int kind);
    ~TCPCommunication() override;

    // host: the peer's address text, normally with "%" and the interface name.
    // Always true.
    bool init(const QString& host, int port);
    [[nodiscard]] bool addCmdQue(const unsigned char* bytes, int length);
    // True whenever the frame is not empty, queued or not.
    [[nodiscard]] bool addCmdQue(const std::vector<unsigned char>& frame);

signals:
    void signalTcpConnectStatus(bool);

public slots:
    void slotFnished();

private:
    TransportSession* m_session;
    int m_kind;
    int m_socket = 0;
    // Guards the queue and sender pointers: callers on any thread meet the connect outcome.
    std::mutex m_sendGuard;
    CNfunction* m_queue = nullptr;
    TCPThreadTx* m_sender = nullptr;
    TCPThreadRx* m_receiver = nullptr;
    TCPConnectThread* m_connector = nullptr;
    int m_port = 0;
    QString m_host;
};
