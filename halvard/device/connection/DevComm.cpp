/*
 * Relays calls and signals between the owner and the connection thread object, whose methods take
 * the device lock, so a call here can block until a running pass ends.
 */
#include "device/connection/DevComm.h"
#include "KLIB/klib_status.h"

#include <new>

namespace Hlvd {

DevComm::DevComm(QObject* parent, const QString& key, const QString& rackAddress, u16 port, const QString& modelName,
                 u32 modelType, u32 rackIndex, const QString& localAddress)
    : QObject(parent), m_thread(new (std::nothrow) ScpClientThread(rackAddress, port, localAddress, modelType)),
      m_key(key), m_rackAddress(rackAddress), m_port(port), m_modelName(modelName), m_rackIndex(rackIndex),
      m_localAddress(localAddress)
{
    if (m_thread != nullptr) {
        // The thread object lives in its creator's thread, so a signal from a pass is queued there
        // and relayed by that event loop.
        connect(m_thread, &ScpClientThread::connected, this, &DevComm::connected);
        connect(m_thread, &ScpClientThread::disconnected, this, &DevComm::disconnected);
    }
}

DevComm::~DevComm()
{
    // Blocks until the run loop has ended; the thread object has no Qt parent, so it is freed only
    // here.
    delete m_thread;
}

s32 DevComm::connectNetwork()
{
    return m_thread != nullptr ? m_thread->connectNetwork() : KLIB_E_FAIL_S32;
}

s32 DevComm::disconnectNetwork()
{
    // Having nothing to disconnect counts as success, whereas connecting without a thread fails.
    return m_thread != nullptr ? m_thread->disconnectNetwork() : 0;
}

s32 DevComm::setupScp(IHDev* memory, u32 context)
{
    return m_thread != nullptr ? m_thread->setupScp(memory, context) : 0;
}

s32 DevComm::stopScp()
{
    return m_thread != nullptr ? m_thread->stopScp() : KLIB_E_FAIL_S32;
}

s32 DevComm::stopDev()
{
    return m_thread != nullptr ? m_thread->stopDev() : 0;
}

bool DevComm::isConnected()
{
    return m_thread != nullptr && m_thread->isConnected();
}

} // namespace Hlvd
