#pragma once
// The program-wide registry of racks heard by Ksdp, keyed by unit-id text and MAC text. Host
// events arrive on the discovery library's threads; a lost rack stays registered for ten ticks of
// the 1000 ms age timer (GUI thread) before it is dropped, unless it is heard again first. A lost
// event concerns the rack at the address it names: a record that has moved to another address (or
// port) stays. (A move itself is a found event, which ends any count.)
//
// foundDev and lostDev are emitted after the registry lock is released, in the order the
// registry changed, so receivers may call back into the registry.
#include "device/discovery/AnnouncementFilter.h"
#include "device/discovery/HServInfo.h"
#include "device/discovery/ScpHostInfo.h"

#include <QMap>
#include <QObject>
#include <QString>
#include <QTimer>
#include <deque>
#include <mutex>
#include <utility>

class ScpRecorder : public QObject {
    Q_OBJECT
public:
    explicit ScpRecorder(QObject* parent = nullptr);
    ~ScpRecorder() override;

    // A host event of the library: event 1 found (or changed), 0 lost.
    // Always 0.
    s32 reportConnection(const _KSDP_HOST_INFO* host, u8 event);
    [[nodiscard]] s32 getServInfo(const QString& key, HServInfo& out) const;
    // Always 0.
    s32 getServInfoMap(QMap<QString, HServInfo>& out) const;
    // Starts the age timer; KLIB_E_FAIL when it runs already.
    [[nodiscard]] s32 prepare();
    // Stops it; KLIB_E_FAIL when it does not run.
    [[nodiscard]] s32 unprepare();
    // Forgets every record and candidate without a signal.
    // Always 0.
    s32 clear();
    // The interface the announcements must come from (see AnnouncementFilter).
    bool setLocalInterface(const QString& mac, const QString& ip, const QString& mask);
    void clearLocalInterface();
    AnnouncementFilter localFilter() const;
    void setLocalFilter(const AnnouncementFilter& filter);

    QString makeKeyname(const ScpHostInfo& host) const;

public slots:
    // One age tick.
    void removeCheckTime();

signals:
    void foundDev(QString key);
    void lostDev(QString key);

private:
    enum class Change { Found, Lost };

    // These run with the lock held.
    // Each of these always answers 0.
    s32 addInfo(const ScpHostInfo& host);
    s32 removeInfo(const ScpHostInfo& host);
    s32 removeInfo(const QString& key);
    s32 addRemoveCandidate(const QString& key);

    // Emits the queued changes outside the lock; one thread at a time, so the order holds.
    void emitQueuedChanges();

    // A standard lock rather than Qt's, so that the thread checker sees every hand-over.
    mutable std::mutex m_mutex;
    QMap<QString, HServInfo> m_records;
    QMap<QString, s32> m_removeCandidates;
    bool m_prepared = false;
    QTimer m_timer;
    AnnouncementFilter m_filter;
    std::deque<std::pair<Change, QString>> m_queuedChanges;
    bool m_emitting = false;
};

// The one registry, made on first use; the first call belongs on the GUI thread.
ScpRecorder* getStaticScpRecorder();
