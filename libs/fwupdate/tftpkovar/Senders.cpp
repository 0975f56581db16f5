#include "fwupdate/tftpkovar/Senders.h"

#include "fwupdate/tftpkovar/Sender.h"

#include <tuple>

namespace {

// Addresses compare by their IPv6 form and scope, so one client has one key whatever the
// socket reported.
std::tuple<QByteArray, QString> addressKey(const QHostAddress& address)
{
    const Q_IPV6ADDR ip = address.toIPv6Address();
    return {QByteArray(reinterpret_cast<const char*>(ip.c), 16), address.scopeId()};
}

} // namespace

bool Senders::Client::operator<(const Client& other) const
{
    return std::tuple_cat(addressKey(address), std::make_tuple(port)) <
           std::tuple_cat(addressKey(other.address), std::make_tuple(other.port));
}

Senders::~Senders()
{
    removeAll();
}

void Senders::set(const QHostAddress& address, unsigned short port, Sender* sender)
{
    remove(address, port);
    m_senders[Client{address, port}] = sender;
}

void Senders::remove(const QHostAddress& address, unsigned short port)
{
    const auto it = m_senders.find(Client{address, port});
    if (it == m_senders.end())
        return;
    Sender* sender = it->second;
    // Erased first, so a lookup made while retire() runs no longer finds this sender.
    // deleteLater() keeps the object alive until the event loop runs again.
    m_senders.erase(it);
    sender->retire();
    sender->deleteLater();
}

void Senders::removeAll()
{
    while (!m_senders.empty()) {
        // Copied because remove() takes the address by reference and erases the node holding it.
        const Client client = m_senders.begin()->first;
        remove(client.address, client.port);
    }
}

bool Senders::isExist(const QHostAddress& address, unsigned short port) const
{
    return m_senders.count(Client{address, port}) != 0;
}

Sender* Senders::find(const QHostAddress& address, unsigned short port) const
{
    const auto it = m_senders.find(Client{address, port});
    return it == m_senders.end() ? nullptr : it->second;
}
