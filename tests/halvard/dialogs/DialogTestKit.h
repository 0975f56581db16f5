#pragma once
// What the dialog tests share: a project document (made in the test program's own network
// namespace and home, as every document test is) whose connection state and chosen interface
// the test controls, and rack memory written as a rack's connection writes it.
#include "DocumentRig.h"

#include "app/HlvdObject.h"

#include <gtest/gtest.h>

#include <QMap>
#include <QString>
#include <QWidget>
#include <map>
#include <ostream>
#include <memory>
#include <set>
#include <string>
#include <vector>

class QRadioButton;

// Texts in test messages.
inline void PrintTo(const QString& text, std::ostream* out)
{
    *out << '"' << text.toStdString() << '"';
}

namespace dialogtest {

// The operations the dialogs call are virtual: isConnected reports what the test set, and
// choices of interface are recorded before the document takes them.
class TestDocument : public Hlvd::HlvdObject {
public:
    struct NetChoice {
        QString mac;
        QString ip;
        bool confirm = false;
    };

    void setConnected(u32 slot, bool connected);
    bool isConnected(u32 slot) const override;

    using Hlvd::HlvdObject::setCurrentNetInfo;
    kerr_t setCurrentNetInfo(const QString& mac, const QString& ip, bool confirm) override;
    const std::vector<NetChoice>& netChoices() const { return m_netChoices; }

    // The discovery table and the chosen interface as set here, once set (else the document's).
    void setServInfoMap(const QMap<QString, HServInfo>& table);
    kerr_t getServInfoMap(QMap<QString, HServInfo>& out) const override;
    // getNetInfo gives this record for its MAC, getCurrentNetInfo gives it always.
    void setHostInterface(const HNetInfo& info);
    // The same with an interface that is up, running and can multicast.
    void setUsableHostInterface(const QString& mac, const QString& ipv4);
    kerr_t getCurrentNetInfo(HNetInfo& out) const override;
    kerr_t getNetInfo(HNetInfo& out, const QString& mac, const QString& ip) const override;
    // Once scripted, connectDev and disconnectDev only change isConnected (0) and are recorded
    // as "connect <slot>" and "disconnect <slot>".
    void scriptConnections() { m_scriptedConnections = true; }
    kerr_t connectDev(u32 slot, bool confirm) override;
    kerr_t disconnectDev(u32 slot) override;
    const std::vector<std::string>& connectionRequests() const { return m_connectionRequests; }

private:
    std::set<u32> m_connected;
    std::vector<NetChoice> m_netChoices;
    bool m_tableSet = false;
    QMap<QString, HServInfo> m_table;
    bool m_hostSet = false;
    HNetInfo m_host;
    bool m_scriptedConnections = false;
    std::vector<std::string> m_connectionRequests;
};

// The program's layers, then a document.
std::unique_ptr<TestDocument> makeTestDocument();

// A test with a fresh document, deleted with what it left queued.
class DocumentTest : public testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    std::unique_ptr<TestDocument> document;
};

// Writes with context 2, as the rack's connection does.
void writeAsRack(Hlvd::HlvdObject& document, u32 slot, const QString& address, const KVariant& value);
void writeTextAsRack(Hlvd::HlvdObject& document, u32 slot, const QString& address, const char* text);
// The rack's address and port, and its device-information texts by item name ("version",
// "runmode", "productname", ...), as negotiation leaves them.
void reportDevInfo(Hlvd::HlvdObject& document, u32 slot, const std::map<QString, QString>& items);

// A child widget of the dialog by object name (the generated form's names).
template <class Widget>
Widget* child(QWidget* dialog, const char* name)
{
    return dialog->findChild<Widget*>(QString::fromLatin1(name));
}

// A click on the button's caption, where the user clicks (a radio button in a stretched layout is
// wider than what takes the click).
void clickRadio(QRadioButton* button);

} // namespace dialogtest
