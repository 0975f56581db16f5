#pragma once
// Rack discovery as the project document sees it: starts the discovery library and its
// subscriber, starts and stops browsing on one interface, answers look-ups, and passes on the
// registry's foundDev and lostDev as foundServSignal and lostServSignal. One per program.
#include "device/discovery/HServInfo.h"
#include "device/discovery/HlvdHostInfo.h"

#include <QMap>
#include <QObject>
#include <QString>

class KsdpHDiscovery : public QObject {
    Q_OBJECT
public:
    explicit KsdpHDiscovery(QObject* parent = nullptr);
    ~KsdpHDiscovery() override;

    // Announces and listens on the interface with this MAC, address and mask. A negative set-up
    // result (texts that do not parse) is returned as it is; else the library's answer. Right
    // after stopBrowse it waits (at most a second) until the library has closed the previous
    // interface, which it refuses a new set-up until then.
    [[nodiscard]] s32 startBrowse(const QString& mac, const QString& ip, const QString& mask);
    // Stops browsing and empties the registry without lostServSignal. 0.
    // Always 0.
    s32 stopBrowse();
    [[nodiscard]] s32 getServInfo(const QString& key, HServInfo& out) const;
    [[nodiscard]] s32 getServInfoMap(QMap<QString, HServInfo>& out) const;

signals:
    void foundServSignal(QString key);
    void lostServSignal(QString key);

public slots:
    void foundServSlot(QString key);
    void lostServSlot(QString key);

private:
    T_KSDP_NETWORK_SETUP_PROPERTY m_setup = {};
    // A clear asked of the library by stopBrowse that no set-up has followed yet.
    bool m_clearing = false;
};
