#pragma once
// A receiver's slot named by a pointer to member function, on its way to one signal of Sender
// (the template's Signal) through interfaces that cannot be templates (IHDev, the meter store).
// The typed registrations beside the SLOT() text ones make it: the compiler then checks the
// slot's name and arguments against the signal, where a renamed slot given as text compiles and
// the connection is refused only at run time.
#include <QObject>

#include <functional>
#include <type_traits>

template <typename Sender, auto Signal>
class TypedSlot {
public:
    template <typename Receiver, typename Slot>
    TypedSlot(Receiver* receiver, Slot slot)
        : m_receiver(receiver), m_connect([receiver, slot](const Sender* sender, Qt::ConnectionType type) {
              return QObject::connect(sender, Signal, receiver, slot, type);
          }),
          m_disconnect(
              [receiver, slot](const Sender* sender) { return QObject::disconnect(sender, Signal, receiver, slot); })
    {
        static_assert(std::is_member_function_pointer<Slot>::value, "a slot is a member function");
        static_assert(std::is_base_of<QObject, Receiver>::value, "a receiver is a QObject");
        if (!slot)
            m_receiver = nullptr;
    }

    // Null for a null receiver or slot: nothing is connected then.
    QObject* receiver() const { return m_receiver; }
    QMetaObject::Connection connect(const Sender& sender, Qt::ConnectionType type) const
    {
        return m_receiver ? m_connect(&sender, type) : QMetaObject::Connection();
    }
    bool disconnect(const Sender& sender) const { return m_receiver && m_disconnect(&sender); }

private:
    QObject* m_receiver;
    std::function<QMetaObject::Connection(const Sender*, Qt::ConnectionType)> m_connect;
    std::function<bool(const Sender*)> m_disconnect;
};

// True for a pointer to member function: picks the typed overloads over the SLOT() text ones.
template <typename Slot>
using IfTypedSlot = std::enable_if_t<std::is_member_function_pointer<Slot>::value, int>;
