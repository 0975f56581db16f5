/*
 * Keeps the registry of racks and reports changes to it. A host event is parsed, filtered and
 * applied to the records under the mutex, which queues Found and Lost entries; emitQueuedChanges
 * then sends them with the mutex released. A lost event just starts a count in m_removeCandidates,
 * which removeCheckTime advances on each timer tick until the rack is dropped. The mutex is not
 * recursive, so the private helpers rely on their caller holding it and must not call the public
 * methods that lock.
 */
#include "device/discovery/ScpRecorder.h"

#include "device/discovery/ModelResolver.h"
#include "KLIB/klib_status.h"

#include <vector>

namespace {

const int kAgeTickMs = 1000;
// A lost rack is dropped on the tick that finds its count at this value or above.
const s32 kDropAfterTicks = 9;

} // namespace

ScpRecorder* getStaticScpRecorder()
{
    // Never destroyed: it would outlive the event loop at exit.
    static ScpRecorder* recorder = new ScpRecorder();
    return recorder;
}

ScpRecorder::ScpRecorder(QObject* parent) : QObject(parent), m_timer(this) {}

ScpRecorder::~ScpRecorder()
{
    m_timer.stop();
}

QString ScpRecorder::makeKeyname(const ScpHostInfo& host) const
{
    // Both texts are put in by one arg call, so a "%2" inside the announced unit-id text is not
    // taken as a place marker. A key looks like "K01F-aa:bb:cc:dd:ee:ff".
    return QStringLiteral("%1-%2").arg(host.m_unitIdText, host.m_mac);
}

bool ScpRecorder::setLocalInterface(const QString& mac, const QString& ip, const QString& mask)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_filter.configure(mac, ip, mask);
}

void ScpRecorder::clearLocalInterface()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_filter.clear();
}

AnnouncementFilter ScpRecorder::localFilter() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_filter;
}

void ScpRecorder::setLocalFilter(const AnnouncementFilter& filter)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_filter = filter;
}

s32 ScpRecorder::reportConnection(const _KSDP_HOST_INFO* host, u8 event)
{
    {
        // This block ends before emitQueuedChanges, which locks the same mutex and would otherwise
        // deadlock.
        std::lock_guard<std::mutex> lock(m_mutex);
        ScpHostInfo info;
        // parseHostInfo refuses a null host, so it has to come before the filter dereferences the
        // pointer.
        if (info.parseHostInfo(host) != 0 || !m_filter.accepts(*host))
            return 0;
        if (!ModelResolver::isTargetModel(info.m_modelName) ||
            !ModelResolver::isTargetManufacturer(info.m_manufacturer))
            return 0;
        if (event != 0)
            addInfo(info);
        else
            removeInfo(info);
    }
    emitQueuedChanges();
    return 0;
}

s32 ScpRecorder::addInfo(const ScpHostInfo& host)
{
    const QString key = makeKeyname(host);
    // Being heard again cancels a pending drop, even when the record itself needs no change.
    m_removeCandidates.remove(key);
    const auto found = m_records.constFind(key);
    if (found != m_records.constEnd()) {
        if (found->ipv4 == host.m_ipv4)
            return 0;
        // The rack has moved: Lost is queued here and Found below, so receivers see the same key
        // go and come back with the new address.
        removeInfo(key);
    }
    // One host, one record: another key announced from this address is the same rack under a new
    // unit id, and goes.
    for (auto it = m_records.begin(); it != m_records.end();) {
        if (it->ipv4 != host.m_ipv4) {
            ++it;
            continue;
        }
        const QString old = it.key();
        it = m_records.erase(it);
        m_removeCandidates.remove(old);
        m_queuedChanges.emplace_back(Change::Lost, old);
    }
    u16 unitId = 0;
    if (ModelResolver::getUnitIdFromUnitIdStr(host.m_unitIdText, unitId) != 0)
        return 0;
    HServInfo record;
    record.key = key;
    record.unitIdText = host.m_unitIdText;
    record.ipv4 = host.m_ipv4;
    record.port = host.m_port;
    record.modelName = host.m_modelName;
    record.unitId = unitId;
    m_records.insert(key, record);
    m_queuedChanges.emplace_back(Change::Found, key);
    return 0;
}

s32 ScpRecorder::removeInfo(const ScpHostInfo& host)
{
    const QString key = makeKeyname(host);
    // The library loses hosts by address: once the rack has moved, its old address's loss is stale.
    const auto found = m_records.constFind(key);
    if (found != m_records.constEnd() && (found->ipv4 != host.m_ipv4 || found->port != host.m_port))
        return 0;
    return addRemoveCandidate(key);
}

s32 ScpRecorder::removeInfo(const QString& key)
{
    // A candidate may have no record; then nothing is removed and no Lost is queued.
    if (m_records.remove(key) > 0)
        m_queuedChanges.emplace_back(Change::Lost, key);
    return 0;
}

s32 ScpRecorder::addRemoveCandidate(const QString& key)
{
    // A repeated lost event does not restart the count, so it cannot postpone the drop.
    if (!m_removeCandidates.contains(key))
        m_removeCandidates.insert(key, 0);
    return 0;
}

s32 ScpRecorder::getServInfo(const QString& key, HServInfo& out) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    const auto found = m_records.constFind(key);
    if (found == m_records.constEnd())
        return KLIB_E_FAIL_S32;
    out = *found;
    return 0;
}

s32 ScpRecorder::getServInfoMap(QMap<QString, HServInfo>& out) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    out = m_records;
    return 0;
}

s32 ScpRecorder::prepare()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_prepared)
        return KLIB_E_FAIL_S32;
    // m_prepared keeps this to one connection; a second would age the candidates twice per tick.
    // Qt requires a timer to be started and stopped on its own thread, so prepare and unprepare
    // belong on the thread this object lives on.
    connect(&m_timer, &QTimer::timeout, this, &ScpRecorder::removeCheckTime);
    m_timer.setInterval(kAgeTickMs);
    m_timer.start();
    m_prepared = true;
    return 0;
}

s32 ScpRecorder::unprepare()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!m_prepared)
        return KLIB_E_FAIL_S32;
    m_timer.stop();
    disconnect(&m_timer, &QTimer::timeout, this, &ScpRecorder::removeCheckTime);
    m_prepared = false;
    return 0;
}

s32 ScpRecorder::clear()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_records.clear();
    m_removeCandidates.clear();
    return 0;
}

void ScpRecorder::removeCheckTime()
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        std::vector<QString> collected;
        for (auto it = m_removeCandidates.begin(); it != m_removeCandidates.end(); ++it) {
            // The count is tested before it is raised: the first tick sees 0 and the tenth sees 9,
            // which drops the rack.
            if (it.value() >= kDropAfterTicks)
                collected.push_back(it.key());
            ++it.value();
        }
        // Dropping waits until the loop above is done, because removing entries from the map
        // during it would invalidate its iterator.
        for (const QString& key : collected) {
            removeInfo(key);
            m_removeCandidates.remove(key);
        }
    }
    emitQueuedChanges();
}

void ScpRecorder::emitQueuedChanges()
{
    for (;;) {
        std::pair<Change, QString> change;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            // While one thread is emitting, others leave their changes in the queue and return. A
            // receiver that causes a change from within a signal returns here too, and the outer
            // loop sends that change afterwards.
            if (m_emitting || m_queuedChanges.empty())
                return;
            change = m_queuedChanges.front();
            m_queuedChanges.pop_front();
            m_emitting = true;
        }
        if (change.first == Change::Found)
            emit foundDev(change.second);
        else
            emit lostDev(change.second);
        // The flag is cleared under the lock and the loop then looks at the queue again; without
        // that, a change queued during the emit would wait for the next event or tick.
        std::lock_guard<std::mutex> lock(m_mutex);
        m_emitting = false;
    }
}
