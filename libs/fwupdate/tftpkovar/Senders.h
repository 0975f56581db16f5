#pragma once
// The running transfers of one server, keyed by the client's address and port.
#include <QHostAddress>
#include <QObject>
#include <map>

class Sender;

class Senders : public QObject {
    Q_OBJECT
public:
    struct Client {
        QHostAddress address;
        quint16 port = 0;
        bool operator<(const Client& other) const;
    };

    Senders() = default;
    ~Senders() override;

    // Registers sender for the client, removing any sender it had before.
    void set(const QHostAddress& address, unsigned short port, Sender* sender);
    // Stops the client's sender and lets the event loop delete it.
    void remove(const QHostAddress& address, unsigned short port);
    void removeAll();
    bool isExist(const QHostAddress& address, unsigned short port) const;
    Sender* find(const QHostAddress& address, unsigned short port) const;
    int count() const { return static_cast<int>(m_senders.size()); }

private:
    std::map<Client, Sender*> m_senders;
};
