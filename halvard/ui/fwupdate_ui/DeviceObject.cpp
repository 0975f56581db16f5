/*
 * Drives one rack's control link: builds it, connects it with a limited number of retries, and
 * passes its events to the dialog as signals carrying the row's id. connectScp sets a retry count
 * and a timer; OnDisconnectedScp and OnScpConnectionTimer work through the retries, and
 * OnConnectionAssociated ends the attempt. Update-mode requests and the module watchdog have
 * timers of their own, whose timeouts also become signals. initialize has to come before
 * createScpClient, which hands the stored addresses to the link, and connectScp needs that link.
 */
#include "ui/fwupdate_ui/DeviceObject.h"

#include "ui/fwupdate_ui/ScpClientThread_fwUpdate.h"

#include "AppLog/hlvdLogger.h"

#include <QFrame>
#include <QHostAddress>
#include <cstdarg>
#include <cstdio>
#include <new>

// The leading spaces keep the text clear of the check box, which buildHalf places over the left
// end of the same label.
const char DeviceObject::modelUpdatableDeviceDisplayName[] = "       Model : ";
const char DeviceObject::orvikUpdatableDeviceDisplayName[] = "       Orvik : ";
const char DeviceObject::disconnectedDeviceDisplayName[] = "       Disconnected";
const char DeviceObject::txtUpdatingStatusWaiting[] = "Waiting";
const char DeviceObject::txtUpdatingStatusUpdating[] = "Updating";
const char DeviceObject::txtCanceled[] = "Cancelled";

DeviceObject::DeviceObject(unsigned int id, unsigned int modelType, QObject* parent)
    : QObject(parent), m_id(id), m_modelType(modelType), m_model(true, modelUpdatableDeviceDisplayName),
      m_orvik(false, orvikUpdatableDeviceDisplayName)
{
    // None of these timers is single-shot: the connection, update-mode and watchdog slots stop
    // their own timer, while the blink timers repeat until blinkStop.
    connect(&m_connectionTimer, &QTimer::timeout, this, &DeviceObject::OnScpConnectionTimer);
    connect(&m_updateModeTimer, &QTimer::timeout, this, &DeviceObject::OnReceivedFWUpdatemodeTimer);
    connect(&m_model.blink, &QTimer::timeout, this, &DeviceObject::OnTimerUpdateBlink_model);
    connect(&m_orvik.blink, &QTimer::timeout, this, &DeviceObject::OnTimerUpdateBlink_orvik);
    connect(&m_nfaWatchdog, &QTimer::timeout, this, &DeviceObject::OnTimerNfaCallbackTimeout);
}

DeviceObject::~DeviceObject()
{
    delete m_frame.data();
    // reset() empties the pointer before it deletes the link, so a disconnection reported during
    // the close would find no link to retry.
    m_connection.reset();
}

void DeviceObject::log(const char* format, ...)
{
    char line[160];
    va_list arguments;
    va_start(arguments, format);
    // Longer messages are cut to 159 characters plus the terminator.
    std::vsnprintf(line, sizeof(line), format, arguments);
    va_end(arguments);
    hlvdLogger_addLog(line);
}

kerr_t DeviceObject::initialize(const QString& key, const QString& modelName, ushort unitId, ushort port,
                                const QString& rackAddress, const QString& hostAddress)
{
    m_key = key;
    m_modelName = modelName;
    m_unitId = unitId;
    m_port = port;
    m_rackAddress = rackAddress;
    m_hostAddress = hostAddress;
    return 0;
}

kerr_t DeviceObject::setIPAddress(const QString& address)
{
    QHostAddress parsed;
    // Accepts numeric addresses, not host names; a refused one leaves the old address in place. An
    // existing link keeps the address it was built with.
    if (!parsed.setAddress(address))
        return KLIB_E_FAIL_S32;
    m_rackAddress = address;
    return 0;
}

kerr_t DeviceObject::createScpClient()
{
    // A second link is refused until disconnectDevice has let go of the first.
    if (m_connection)
        return KLIB_E_FAIL_S32;
    m_connection.reset(new (std::nothrow) ScpClientThread_fwUpdate(m_id, m_rackAddress, m_port, m_hostAddress));
    if (!m_connection)
        return 0;
    ScpClientThread_fwUpdate* link = m_connection.get();
    connect(link, &ScpClientThread_fwUpdate::connected, this, &DeviceObject::OnConnectedScp);
    connect(link, &ScpClientThread_fwUpdate::disconnected, this, &DeviceObject::OnDisconnectedScp);
    connect(link, &ScpClientThread_fwUpdate::associated, this, &DeviceObject::OnConnectionAssociated);
    connect(link, &ScpClientThread_fwUpdate::receiveFWUpdateProgress, this, &DeviceObject::dispTransferProgress_model);
    connect(link, &ScpClientThread_fwUpdate::receiveFWUpdateMode, this, &DeviceObject::OnReceiveFWUpdatemode);
    connect(link, &ScpClientThread_fwUpdate::receiveFWUpdatemodeChanged, this,
            &DeviceObject::OnReceiveFWUpdatemodeChanged);
    return 0;
}

kerr_t DeviceObject::connectScp()
{
    if (!m_connection)
        return KLIB_E_FAIL_S32;
    // With 3 retries a rack that never answers gets 4 attempts of up to 5 seconds each, about 20
    // seconds before the row gives up.
    m_reconnections = kReconnections;
    m_connectionTimer.start(kConnectionTimeoutMs);
    const s32 result = m_connection->connectNetwork();
    if (result < 0)
        log("!!! scpClientThread connectNetwork Error %d", static_cast<int>(m_id));
    return result;
}

kerr_t DeviceObject::disconnectScp()
{
    if (!m_connection)
        return KLIB_E_FAIL_S32;
    // With no retries left, the disconnection that follows is reported to the dialog instead of
    // starting a new attempt.
    m_reconnections = 0;
    return m_connection->disconnectNetwork();
}

kerr_t DeviceObject::disconnectDevice()
{
    // Refused before the link or the flags are touched.
    if (!widgetsBuilt())
        return KLIB_E_FAIL_S32;
    m_connected = false;
    m_foundByNfa = false;
    // The dialog calls this from a slot of one of the link's own signals: no more of them reach
    // the row, and the link goes (closing and joining its thread) once that signal has returned.
    ScpClientThread_fwUpdate* link = m_connection.release();
    if (link != nullptr) {
        disconnect(link, nullptr, this, nullptr);
        link->deleteLater();
    }
    // fails only without the row's widgets, which then show nothing
    (void)setDeviceState_model(DEVICESTATE_DISCONNECTED);
    // fails only without the row's widgets, which then show nothing
    (void)setDeviceState_orvik(DEVICESTATE_DISCONNECTED);
    return 0;
}

bool DeviceObject::hasUpdateMode() const
{
    // Types 0, 6 and 10 upwards have no update mode.
    return (m_modelType >= 1 && m_modelType <= 5) || (m_modelType >= 7 && m_modelType <= 9);
}

kerr_t DeviceObject::OnConnectedScp()
{
    log("scpConnected %d", static_cast<int>(m_id));
    return 0;
}

kerr_t DeviceObject::OnDisconnectedScp()
{
    log("scpDisconnected %d", static_cast<int>(m_id));
    // Serves both a refused attempt and a lost link: while retries remain the dialog hears
    // nothing. After association the count is 0, so a later loss is reported at once.
    if (m_reconnections > 0 && m_connection) {
        --m_reconnections;
        m_connectionTimer.start(kConnectionTimeoutMs);
        // a refused attempt is ended by the connection timer, which tries again or gives up
        (void)m_connection->connectNetwork();
        return 0;
    }
    emit disconnectedDeviceObj(m_id);
    return 0;
}

kerr_t DeviceObject::OnScpConnectionTimer()
{
    m_connectionTimer.stop();
    if (m_reconnections > 0 && m_connection) {
        // The disconnection this reports makes the next attempt. A link with nothing open (a
        // connect that failed at once) or whose close fails reports none: the attempt is made here.
        bool reported = false;
        (void)m_connection->closeForRetry(&reported); // a failed close is handled as one that reports nothing
        if (!reported)
            return OnDisconnectedScp();
        return 0;
    }
    emit disconnectedDeviceObj(m_id);
    return 0;
}

kerr_t DeviceObject::OnConnectionAssociated()
{
    log("scpAssociated %d", static_cast<int>(m_id));
    // The timer covers the whole way to association, not just the connect: OnConnectedScp leaves
    // it running, so a rack that connects but never associates still times out.
    m_connectionTimer.stop();
    m_connected = true;
    m_reconnections = 0;
    QString name;
    if (m_connection)
        (void)m_connection->getDeviceInfo(QStringLiteral("devicename"), name); // a name not reported yet stays empty
    m_deviceName = name;
    emit connectedDeviceObj(m_id);
    return 0;
}

kerr_t DeviceObject::sendAskUpdatemode()
{
    if (!m_connection)
        return KLIB_E_FAIL_S32;
    if (m_connection->isConnected())
        (void)m_connection->sendGetUpdateMode(); // the update-mode timer asks again or gives up
    return 0;
}

kerr_t DeviceObject::sendUpdateMode(bool on)
{
    if (!m_connection)
        return KLIB_E_FAIL_S32;
    // Only a request to switch on that was really sent is timed. OnReceiveFWUpdatemodeChanged
    // stops the timer; otherwise OnReceivedFWUpdatemodeTimer reports the timeout. The answer is 0
    // whenever a link exists.
    if (m_connection->isConnected() && m_connection->sendUpdateMode(on) >= 0 && on)
        m_updateModeTimer.start(kUpdateModeTimeoutMs);
    return 0;
}

kerr_t DeviceObject::updateModeOn()
{
    return sendUpdateMode(true);
}

kerr_t DeviceObject::updateModeOff()
{
    return sendUpdateMode(false);
}

kerr_t DeviceObject::OnReceiveFWUpdatemode(uint value)
{
    if (!m_connected)
        return KLIB_E_FAIL_S32;
    emit receiveFWUpdatemode(m_id, value != 0);
    return 0;
}

kerr_t DeviceObject::OnReceiveFWUpdatemodeChanged(bool isOn)
{
    // A change refused here leaves the update-mode timer running, so the request can still time
    // out.
    if (!m_connected)
        return KLIB_E_FAIL_S32;
    m_updateModeTimer.stop();
    emit receiveFWUpdatemodeChanged(m_id, isOn);
    return 0;
}

kerr_t DeviceObject::OnReceivedFWUpdatemodeTimer()
{
    m_updateModeTimer.stop();
    emit timeoutFWUpdatemodeReceive(m_id);
    return 0;
}

kerr_t DeviceObject::startNfaCallbackTimer(uint ms)
{
    // Starting a running timer restarts it, so each call moves the deadline. On expiry the dialog
    // gets a signal; the module half's state is not changed here.
    m_nfaWatchdog.start(static_cast<int>(ms));
    return 0;
}

kerr_t DeviceObject::stopNfaCallbackTimer()
{
    m_nfaWatchdog.stop();
    return 0;
}

kerr_t DeviceObject::OnTimerNfaCallbackTimeout()
{
    m_nfaWatchdog.stop();
    emit orvikUpdateFailedByNfa(m_id);
    return 0;
}
