#pragma once
// The control connection of one mounted rack, as the project document holds it: builds the
// connection thread (which builds and starts the SCP device) and forwards to it. Without a
// thread (allocation failed) the operations answer as for a rack that is not there.
#include "device/connection/ScpClientThread.h"

#include <QObject>
#include <QString>

namespace Hlvd {

class DevComm : public QObject {
    Q_OBJECT
public:
    DevComm(QObject* parent, const QString& key, const QString& rackAddress, u16 port, const QString& modelName,
            u32 modelType, u32 rackIndex, const QString& localAddress);
    ~DevComm() override;

    [[nodiscard]] s32 connectNetwork();
    [[nodiscard]] s32 disconnectNetwork();
    [[nodiscard]] s32 setupScp(IHDev* memory, u32 context);
    [[nodiscard]] s32 stopScp();
    [[nodiscard]] s32 stopDev();
    bool isConnected();

    bool hasThread() const { return m_thread != nullptr; }
    const QString& key() const { return m_key; }
    const QString& rackAddress() const { return m_rackAddress; }
    u16 port() const { return m_port; }
    const QString& modelName() const { return m_modelName; }
    u32 rackIndex() const { return m_rackIndex; }
    const QString& localAddress() const { return m_localAddress; }

signals:
    void connected();
    void disconnected();

private:
    ScpClientThread* m_thread;
    QString m_key;
    QString m_rackAddress;
    u16 m_port;
    QString m_modelName;
    u32 m_rackIndex;
    QString m_localAddress;
};

} // namespace Hlvd
