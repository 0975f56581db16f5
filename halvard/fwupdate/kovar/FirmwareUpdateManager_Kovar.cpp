/*
 * Updates the Kovar racks behind one dialog row at a time, driven by a timer and by events posted
 * to this object. A package is unpacked into a working folder, then connectToDevicesForUpdate()
 * opens a run and adds the matching racks to the workgroup. Timer ticks wait for them to join, the
 * start event sends the requests, and status and reply events move the run on. Each rack leaves
 * the workgroup with its reply, and when the last one has left the run ends with a single finish
 * or error callback. The update state and m_runOpen decide which late events still count.
 */
#include "fwupdate/kovar/FirmwareUpdateManager_Kovar.h"

#include "fwupdate/kovar/KovarPackage.h"

#include "AppLog/hlvdLogger.h"
#include "KLIB/klib_status.h"
#include "unpack/Decompress.h"
#include "unpack/UpdaterContentsReader.h"
#include "workgroup/Heartbeat.h"
#include "workgroup/WMSession.h"
#include "workgroup/WorkgroupManagerDoc.h"

#include <QFileInfo>
#include <QTimer>
#include <QTimerEvent>

#include <algorithm>
#include <cstring>

namespace {

const char kRackPackageModel[] = "KOVAR-A";
const char kContentsListFilter[] = "updater_contents*.xml";
const char kLogFrame[] = "##################################################### ";
const char kLogWaitingStart[] = "mp_AppCallbackIF_Kovar->appCallback_devID [[ WAITING_START ]]---> ";
// Only the low three bits of a status are compared, so 0x0B counts as joined: 0x0B & 7 is 3.
const u32 kWorkgroupStateMask = 7;
const u32 kJoined = 3;
const u16 kReplySuccess = 0;
// This reply marks the rack neither updated nor failed. Replies 0 and 8 end a run as finished, but
// 8 from every rack ends it as an error, because nothing was updated.
const u16 kReplyNoFailure = 8;
const u16 kReplyFailed = 1;
const int kInitDelayMs = 10;
const u8 kFullProgress = 100;

void logWaitingStart()
{
    for (int i = 0; i < 3; ++i)
        hlvdLogger_addLog(kLogFrame);
    hlvdLogger_addLog(kLogWaitingStart);
    for (int i = 0; i < 3; ++i)
        hlvdLogger_addLog(kLogFrame);
}

} // namespace

FirmwareUpdateManager_Kovar::FirmwareUpdateManager_Kovar(QObject* parent) : QObject(parent)
{
    // Setup waits for the event loop. Until slotInit() has run there is no workgroup, and version
    // queries and connects fail.
    QTimer::singleShot(kInitDelayMs, this, &FirmwareUpdateManager_Kovar::slotInit);
}

FirmwareUpdateManager_Kovar::~FirmwareUpdateManager_Kovar()
{
    if (m_timerId != 0)
        killTimer(m_timerId);
    if (m_workgroup != nullptr) {
        // Members are detached while the workgroup still exists, so it keeps no receiver pointing
        // to this object.
        for (const WorkgroupMember& member : m_workgroup->memberList(false)) {
            m_workgroup->clearFirmUpdateReceiver(member.deviceId, this);
            static_cast<void>(m_workgroup->removeMember(member.deviceId, true, 0));
        }
    }
    m_callback = nullptr;
    static_cast<void>(removeWorkDir());
    // The receiver's thread calls into the document: it goes first.
    delete m_heartbeat;
    delete m_workgroup;
}

void FirmwareUpdateManager_Kovar::slotInit()
{
    if (m_workgroup != nullptr)
        return;
    m_workgroup = new WorkgroupManagerDoc(this);
    m_heartbeat = new Heartbeat(m_workgroup);
    // The timer starts only once the workgroup exists, which is why timerEvent() uses it without a
    // null check.
    m_timerId = startTimer(kTickMs, Qt::CoarseTimer);
}

s32 FirmwareUpdateManager_Kovar::setInterface(MfuAppCallbackIF_Kovar* callback)
{
    m_callback = callback;
    return 0;
}

bool FirmwareUpdateManager_Kovar::loadUpdateFile(const QString& path)
{
    // Loading a file also stops the nickname offers, even when the path is empty. An empty path
    // leaves the package loaded before in place.
    m_analysing = false;
    if (path.isEmpty())
        return false;
    return unzipUpdateFile(path);
}

// Unpacks twice: first only the contents list, to learn its path, then the whole package. The old
// folder and package details go first, so a failed load leaves no package selected.
bool FirmwareUpdateManager_Kovar::unzipUpdateFile(const QString& path)
{
    static_cast<void>(removeWorkDir());
    m_listPath.clear();
    m_packagePath.clear();
    m_packageModel.clear();
    m_packageVersion.clear();
    m_workDir = KovarPackage::makeWorkDir(path);
    if (m_workDir.isEmpty())
        return failUnzip(true);
    Decompress unzip;
    QStringList lists;
    if (!unzip.Unzip(path, m_workDir, lists, QString::fromLatin1(kContentsListFilter)) || lists.isEmpty())
        return failUnzip(true);
    // The matching entry is the last one written.
    const QString listPath = lists.last();
    QStringList files;
    if (!unzip.Unzip(path, m_workDir, files))
        return failUnzip(true);
    // A failure here is only logged, and the package stays usable.
    if (!KovarPackage::writeNoRebootCopy(listPath))
        hlvdLogger_addLog("Kovar update: the contents list keeps its reboot setting");
    m_packagePath = path;
    m_listPath = listPath;
    UpdaterContentsReader reader;
    // An unreadable list fails the load through the return value alone, without an error callback.
    if (!reader.read(listPath, m_packageModel, m_packageVersion))
        return failUnzip(false);
    return true;
}

bool FirmwareUpdateManager_Kovar::failUnzip(bool report)
{
    static_cast<void>(removeWorkDir());
    m_listPath.clear();
    m_packagePath.clear();
    m_packageModel.clear();
    m_packageVersion.clear();
    // No row is being updated at this point, so the error goes out for row 0.
    if (report)
        this->report(MFU_KOVAR_CALLBACK_ERROR, 0);
    return false;
}

s32 FirmwareUpdateManager_Kovar::removeWorkDir()
{
    if (!m_workDir.isEmpty() && !KovarPackage::removeTree(m_workDir))
        hlvdLogger_addLog("Kovar update: the working folder could not be removed");
    // The path is forgotten even if the removal failed, so the folder is not tried again.
    m_workDir.clear();
    return 0;
}

s32 FirmwareUpdateManager_Kovar::startSetup()
{
    // A second start is refused until onFinishedAnalyzing() or a file load ends the first.
    if (m_analysing)
        return KLIB_E_FAIL_S32;
    m_analysing = true;
    return 0;
}

s32 FirmwareUpdateManager_Kovar::onFinishedAnalyzing()
{
    m_analysing = false;
    return 0;
}

// The top byte is the major number and the next one the minor, padded to two digits: 0x01050000
// gives "V105a". The lower 16 bits are ignored.
QString FirmwareUpdateManager_Kovar::versionText(u32 versionWord)
{
    const u32 major = versionWord >> 24;
    const u32 minor = (versionWord >> 16) & 0xFF;
    return QStringLiteral("V%1%2a").arg(major).arg(minor, 2, 10, QLatin1Char('0'));
}

bool FirmwareUpdateManager_Kovar::deviceName(u8 row, QByteArray& name)
{
    char buffer[kDeviceNameSize] = {};
    if (m_callback == nullptr || m_callback->modelMfuGetDevNameFunc(row, buffer, sizeof buffer) < 0)
        return false;
    // The last byte is forced to zero, so the name ends within the buffer whatever the callback
    // wrote. An empty name counts as none, which keeps it from matching racks without a nickname.
    buffer[sizeof buffer - 1] = '\0';
    name = QByteArray(buffer);
    return !name.isEmpty();
}

s32 FirmwareUpdateManager_Kovar::getModelVersion(u8 row, char* text, u32 len)
{
    if (text == nullptr || len == 0)
        return KLIB_E_FAIL_S32;
    text[0] = '\0';
    QByteArray name;
    if (m_workgroup == nullptr || !deviceName(row, name))
        return KLIB_E_FAIL_S32;
    // The rack whose nickname is the row's name, as registration chooses it; the last one wins.
    QString version;
    // Members are searched after the found racks, so a member's version replaces that of a found
    // rack with the same name.
    for (const bool found : {true, false}) {
        for (const WorkgroupMember& member : m_workgroup->memberList(found)) {
            if (member.nickname.toUtf8() == name)
                version = versionText(member.auxLong);
        }
    }
    if (version.isEmpty())
        return KLIB_E_FAIL_S32;
    const QByteArray latin = version.toLatin1();
    // One byte is kept for the terminator: with len 4, "V105a" is cut to "V10".
    const size_t copied = std::min<size_t>(static_cast<size_t>(latin.size()), len - 1);
    std::memcpy(text, latin.constData(), copied);
    text[copied] = '\0';
    return 0;
}

s32 FirmwareUpdateManager_Kovar::getFileVersion(char* text)
{
    if (text == nullptr)
        return KLIB_E_FAIL_S32;
    // At most eight characters are copied, so the caller's buffer must hold nine bytes. Without a
    // loaded package the text is empty and the call still succeeds.
    const QByteArray version = m_packageVersion.left(8).toLatin1();
    std::memcpy(text, version.constData(), static_cast<size_t>(version.size()));
    text[version.size()] = '\0';
    return 0;
}

s32 FirmwareUpdateManager_Kovar::connectToDevicesForUpdate(u8 row)
{
    // An earlier row still running loses its members now: it ends, failed.
    if (m_runOpen) {
        m_anyFailed = true;
        endRun();
    }
    QByteArray name;
    const bool named = deviceName(row, name);
    // Set only after the earlier run has ended, so that run's error callback still carries its own
    // row.
    m_currentRow = row;
    if (m_workgroup == nullptr) {
        report(MFU_KOVAR_CALLBACK_ERROR, row);
        return KLIB_E_FAIL_S32;
    }
    m_workgroup->removeRegistMember();
    std::vector<u64> chosen;
    // A package for another model chooses no rack, and the row then fails below. Several racks
    // sharing the nickname are all updated under this one row.
    if (named && m_packageModel == QLatin1String(kRackPackageModel)) {
        for (const WorkgroupMember& member : m_workgroup->memberList(true)) {
            if (member.modelCode == kKovarRackModel && member.nickname.toUtf8() == name)
                chosen.push_back(member.deviceId);
        }
    }
    if (chosen.empty()) {
        report(MFU_KOVAR_CALLBACK_ERROR, row);
        return KLIB_E_FAIL_S32;
    }
    clearRun();
    m_anyUpdated = false;
    m_anyFailed = false;
    m_runOpen = true;
    for (const u64 deviceId : chosen)
        static_cast<void>(m_workgroup->appendMember(deviceId, true, 0));
    m_updateState = kJoining;
    return 0;
}

s32 FirmwareUpdateManager_Kovar::getProgressValue(int& percent)
{
    percent = m_lastProgress;
    return 0;
}

// Closes the run without a callback. Status and reply events that arrive later are ignored because
// m_runOpen is false.
s32 FirmwareUpdateManager_Kovar::finishUpdate()
{
    m_runOpen = false;
    clearRun();
    return 0;
}

// Leaves m_runOpen and the two result flags alone; the callers set those themselves.
void FirmwareUpdateManager_Kovar::clearRun()
{
    m_updateState = kIdle;
    m_progress.clear();
    m_joinTicks = 0;
    m_lastProgress = 0;
}

void FirmwareUpdateManager_Kovar::endRun()
{
    if (m_runOpen) {
        // Closed before the callback, so a nested call cannot report the same run again. One
        // failed rack makes the whole run an error, even if others were updated.
        m_runOpen = false;
        const bool finished = m_anyUpdated && !m_anyFailed;
        report(finished ? MFU_KOVAR_CALLBACK_FINISH : MFU_KOVAR_CALLBACK_ERROR, m_currentRow);
    }
    clearRun();
}

void FirmwareUpdateManager_Kovar::report(MFU_KOVAR_APPCALLBACK_TYPE kind, u8 row)
{
    if (m_callback != nullptr)
        static_cast<void>(m_callback->appCallback_devID(kind, row));
}

void FirmwareUpdateManager_Kovar::timerEvent(QTimerEvent* event)
{
    if (event->timerId() != m_timerId) {
        QObject::timerEvent(event);
        return;
    }
    m_workgroup->heartbeatReceiveTimeout();
    // The offers are repeated on each tick while analysing, so a rack found later still reaches
    // its row.
    if (m_analysing)
        offerNicknames();
    if (m_updateState == kJoining) {
        tickJoining();
    } else if (m_updateState == kUpdating && m_runOpen && m_workgroup->memberList(false).empty()) {
        // The workgroup dropped the last member itself: no reply will come.
        m_anyFailed = true;
        endRun();
    }
}

void FirmwareUpdateManager_Kovar::offerNicknames()
{
    if (m_callback == nullptr)
        return;
    for (const bool found : {true, false}) {
        for (const WorkgroupMember& member : m_workgroup->memberList(found)) {
            const QByteArray nickname = member.nickname.toUtf8();
            u8 row = 0;
            if (m_callback->modelMfuGetDevIDFunc(nickname.constData(), row)) {
                logWaitingStart();
                report(MFU_KOVAR_CALLBACK_WAITING_START, row);
            }
        }
    }
}

// Starts the update once every member has a session and is joined. After more than kJoinTicks
// ticks it drops the first member still missing. The counter is not reset, so another missing one
// is dropped on the next tick, and the racks that did join can go on.
void FirmwareUpdateManager_Kovar::tickJoining()
{
    bool waiting = false;
    u64 waitedFor = 0;
    for (const WorkgroupMember& member : m_workgroup->memberList(false)) {
        if (member.session == nullptr || (member.status & kWorkgroupStateMask) != kJoined) {
            waiting = true;
            waitedFor = member.deviceId;
            break;
        }
    }
    if (!waiting)
        QTimer::singleShot(0, this, &FirmwareUpdateManager_Kovar::slotStartUpdate);
    ++m_joinTicks;
    if (waiting && m_joinTicks > kJoinTicks) {
        // Set here as well, because handleReply() marks a failure only for a member whose data is
        // valid.
        m_anyFailed = true;
        handleReply(kReplyFailed, waitedFor);
    }
}

void FirmwareUpdateManager_Kovar::slotStartUpdate()
{
    // Several ticks may queue this slot before it runs; the state check lets only the first
    // through.
    if (m_updateState != kJoining)
        return;
    m_updateState = kUpdating;
    QString error;
    if (!m_workgroup->openUpdateMetaFile(m_listPath, m_workDir, m_packagePath, error)) {
        const QByteArray line = "Kovar update: " + error.toUtf8();
        hlvdLogger_addLog(line.constData());
        m_anyFailed = true;
        endRun();
        return;
    }
    bool withSession = false;
    u64 last = 0;
    for (const WorkgroupMember& member : m_workgroup->memberList(false)) {
        if (member.session != nullptr) {
            withSession = true;
            // One start request is made for the whole group, naming the last member with a
            // session. The requests to the single racks follow when the start event arrives.
            last = member.deviceId;
        }
    }
    if (withSession)
        m_workgroup->firmwareUpdateStartReq(last, this);
}

void FirmwareUpdateManager_Kovar::sendUpdateRequests()
{
    const QByteArray fileName = QFileInfo(m_listPath).fileName().toLocal8Bit();
    // A failed request removes its member and may end the run in mid-loop, so m_runOpen is checked
    // for each member.
    for (const WorkgroupMember& member : m_workgroup->memberList(false)) {
        // A member is asked once per run, however often the start comes.
        if (!m_runOpen || member.session == nullptr || m_progress.contains(member.deviceId))
            continue;
        if (m_workgroup->sendFirmUpdateReq(member.deviceId, fileName.constData(), this)) {
            // The entry marks the rack as asked and also counts as 0 percent in the average.
            m_progress[member.deviceId] = 0;
            m_lastProgress = 0;
            report(MFU_KOVAR_CALLBACK_PROGRESS, m_currentRow);
        } else {
            m_anyFailed = true;
            handleReply(kReplyFailed, member.deviceId);
        }
    }
}

void FirmwareUpdateManager_Kovar::handleStatus(u64 deviceId, u8 percent)
{
    if (!m_runOpen || m_updateState != kUpdating)
        return;
    // A rack's own count past 100 would carry the average (and the dialog's bar) past its end.
    m_progress[deviceId] = std::min<u8>(percent, kFullProgress);
    int sum = 0;
    for (const u8 value : m_progress)
        sum += value;
    // The map holds at least the entry just written, so the division is never by zero. Racks at 50
    // and 0 give 25; 51 and 0 give 25 again and are not reported, since only a rise is. A rack
    // that has replied keeps its last value in the average.
    const int average = sum / m_progress.size();
    if (average > m_lastProgress) {
        m_lastProgress = average;
        report(MFU_KOVAR_CALLBACK_PROGRESS, m_currentRow);
    }
}

void FirmwareUpdateManager_Kovar::handleReply(u16 reply, u64 deviceId)
{
    if (!m_runOpen)
        return;
    // A reply from a rack that is no longer a member does not change the result.
    if (m_workgroup->memberData(deviceId, false).valid != 0) {
        if (reply == kReplySuccess)
            m_anyUpdated = true;
        else if (reply != kReplyNoFailure)
            m_anyFailed = true;
    }
    m_workgroup->clearFirmUpdateReceiver(deviceId, this);
    static_cast<void>(m_workgroup->removeMember(deviceId, true, 0));
    // The last member to leave ends the run, whether it replied, timed out or could not be asked.
    if (m_workgroup->memberList(false).empty())
        endRun();
}

void FirmwareUpdateManager_Kovar::customEvent(QEvent* event)
{
    if (event->type() == kFirmwareUpdateStartEventType) {
        // A start event that comes after the run was cleared finds another state and sends
        // nothing.
        if (m_updateState == kUpdating)
            sendUpdateRequests();
    } else if (event->type() == kFirmUpdateStatusEventType) {
        const auto* status = static_cast<FirmUpdateStatusEvent*>(event);
        handleStatus(status->deviceId, status->progress);
    } else if (event->type() == kFirmUpdateReplyEventType) {
        const auto* reply = static_cast<FirmUpdateReplyEvent*>(event);
        handleReply(reply->reply, reply->deviceId);
    }
}
