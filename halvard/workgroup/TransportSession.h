#pragma once
// What the session transport needs of its session: a QObject that receives the posted
// SessionConnectEvent, and the frame handler called on the receiving thread.
#include <QEvent>
#include <QObject>

class TCPThreadRx;

inline constexpr QEvent::Type kSessionConnectEventType = static_cast<QEvent::Type>(1010);

class SessionConnectEvent : public QEvent {
public:
    SessionConnectEvent(bool isConnected, int sessionKind)
        : QEvent(kSessionConnectEventType), connected(isConnected), kind(sessionKind)
    {
    }
    bool connected;
    int kind;
};

class TransportSession : public QObject {
    Q_OBJECT
public:
    explicit TransportSession(QObject* parent = nullptr);
    ~TransportSession() override;

    // One complete frame, header included, on the receiving thread with its lock held.
    virtual void analyze(TCPThreadRx* receiver, unsigned char* frame, int length) = 0;
    // The peer ended the stream: nothing more comes on this connection. Once, on the receiving
    // thread with its lock held, after every whole frame that came before the end.
    virtual void streamEnded(TCPThreadRx* receiver);
};
