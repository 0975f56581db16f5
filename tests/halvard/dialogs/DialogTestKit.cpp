/*
 * Lets a dialog test decide what the document answers, one part at a time. Until the test sets a
 * discovery table, a host interface or scripted connections, those calls go on to the real
 * document; afterwards they are answered from members here. Connection state is the exception:
 * isConnected reads the test's own set from the start. Rack reports are written through the
 * document with context 2, so a slot needs its rack before reportDevInfo can fill it. The fixture
 * builds a new document for each test and drains the event queue after deleting it.
 */
#include "DialogTestKit.h"

#include "DeviceTestLoop.h"

#include "device/rackinterface/IHDev.h"

#include <QRadioButton>
#include <QStyle>
#include <QStyleOptionButton>
#include <QTest>
#include <gtest/gtest.h>

namespace dialogtest {

namespace {

// Pairs an item name with its address in rack memory. reportDevInfo searches the first column, so
// a name missing here fails the calling test instead of being dropped.
const char* const kDevInfoPaths[][2] = {
    {"runmode", "/DevInfo/devstatus:0/runmode:0"},         {"error", "/DevInfo/devstatus:0/error:0"},
    {"protocolver", "/DevInfo/devinfo:0/protocolver:0"},   {"paramsetver", "/DevInfo/devinfo:0/paramsetver:0"},
    {"version", "/DevInfo/devinfo:0/version:0"},           {"productname", "/DevInfo/devinfo:0/productname:0"},
    {"manufacturer", "/DevInfo/devinfo:0/manufacturer:0"}, {"category", "/DevInfo/devinfo:0/category:0"},
    {"deviceid", "/DevInfo/devinfo:0/deviceid:0"},         {"devicename", "/DevInfo/devinfo:0/devicename:0"},
    {"inputport", "/DevInfo/devinfo:0/inputport:0"},       {"outputport", "/DevInfo/devinfo:0/outputport:0"},
};

} // namespace

void TestDocument::setConnected(u32 slot, bool connected)
{
    if (connected)
        m_connected.insert(slot);
    else
        m_connected.erase(slot);
}

// A slot the test never set reads as disconnected, whatever the base document would say about it.
bool TestDocument::isConnected(u32 slot) const
{
    return m_connected.count(slot) != 0;
}

kerr_t TestDocument::setCurrentNetInfo(const QString& mac, const QString& ip, bool confirm)
{
    // Recorded before the base call, so a choice the document refuses is in the list too.
    m_netChoices.push_back(NetChoice{mac, ip, confirm});
    return Hlvd::HlvdObject::setCurrentNetInfo(mac, ip, confirm);
}

void TestDocument::setServInfoMap(const QMap<QString, HServInfo>& table)
{
    // A flag of its own, since an empty table is a valid answer and must not fall back to the
    // document's discovery.
    m_tableSet = true;
    m_table = table;
}

kerr_t TestDocument::getServInfoMap(QMap<QString, HServInfo>& out) const
{
    if (!m_tableSet)
        return Hlvd::HlvdObject::getServInfoMap(out);
    out = m_table;
    return 0;
}

void TestDocument::setHostInterface(const HNetInfo& info)
{
    m_hostSet = true;
    m_host = info;
}

void TestDocument::setUsableHostInterface(const QString& mac, const QString& ipv4)
{
    HNetInfo host;
    host.mac = mac;
    host.ipv4 = ipv4;
    host.up = host.running = host.multicast = true;
    setHostInterface(host);
}

kerr_t TestDocument::getCurrentNetInfo(HNetInfo& out) const
{
    if (!m_hostSet)
        return Hlvd::HlvdObject::getCurrentNetInfo(out);
    out = m_host;
    return 0;
}

kerr_t TestDocument::getNetInfo(HNetInfo& out, const QString& mac, const QString& ip) const
{
    if (!m_hostSet)
        return Hlvd::HlvdObject::getNetInfo(out, mac, ip);
    // The ip argument plays no part once a host is set. An unknown MAC still answers 0 but with a
    // default record, so a caller learns of the miss from the record and not from the result.
    out = mac == m_host.mac ? m_host : HNetInfo();
    return 0;
}

kerr_t TestDocument::connectDev(u32 slot, bool confirm)
{
    if (!m_scriptedConnections)
        return Hlvd::HlvdObject::connectDev(slot, confirm);
    // Each request is recorded, even one for a slot that is already connected, so a test can count
    // repeated calls.
    m_connectionRequests.push_back("connect " + std::to_string(slot));
    m_connected.insert(slot);
    return 0;
}

kerr_t TestDocument::disconnectDev(u32 slot)
{
    if (!m_scriptedConnections)
        return Hlvd::HlvdObject::disconnectDev(slot);
    m_connectionRequests.push_back("disconnect " + std::to_string(slot));
    m_connected.erase(slot);
    return 0;
}

std::unique_ptr<TestDocument> makeTestDocument()
{
    // The program's layers have to stand before the document's constructor runs.
    apptest::prepareProgram();
    return std::make_unique<TestDocument>();
}

void DocumentTest::SetUp()
{
    document = makeTestDocument();
}

void DocumentTest::TearDown()
{
    // Deleting first lets the drain handle what the destructor queued as well, so nothing reaches
    // the next test.
    document.reset();
    devtest::drainEvents();
}

void writeAsRack(Hlvd::HlvdObject& document, u32 slot, const QString& address, const KVariant& value)
{
    // A fatal assertion returns from this helper alone; the calling test runs on, marked as
    // failed.
    ASSERT_GE(document.setParam(slot, address, value, 2), 0) << address.toStdString();
}

void writeTextAsRack(Hlvd::HlvdObject& document, u32 slot, const QString& address, const char* text)
{
    writeAsRack(document, slot, address, KVariant(text, 63));
}

void reportDevInfo(Hlvd::HlvdObject& document, u32 slot, const std::map<QString, QString>& items)
{
    IHDev* rack = document.getIHDev(slot);
    ASSERT_NE(rack, nullptr);
    // The address comes from the slot: slot 5 reports 10.77.0.15.
    ASSERT_EQ(rack->setDevInfo(QStringLiteral("10.77.0.%1").arg(slot + 10), 49280), 0);
    for (const auto& item : items) {
        const char* path = nullptr;
        for (const auto& known : kDevInfoPaths) {
            if (item.first == QLatin1String(known[0]))
                path = known[1];
        }
        ASSERT_NE(path, nullptr) << item.first.toStdString();
        // The named array keeps the bytes alive while the write reads them through the pointer.
        const QByteArray text = item.second.toUtf8();
        writeTextAsRack(document, slot, QString::fromLatin1(path), text.constData());
    }
}

void clickRadio(QRadioButton* button)
{
    ASSERT_NE(button, nullptr);
    QStyleOptionButton option;
    option.initFrom(button);
    // initFrom copies the general widget state but not the caption, and the style needs the
    // caption to work out how wide the clickable part is.
    option.text = button->text();
    const QRect clickable = button->style()->subElementRect(QStyle::SE_RadioButtonClickRect, &option, button);
    QTest::mouseClick(button, Qt::LeftButton, Qt::NoModifier, clickable.center());
}

} // namespace dialogtest
