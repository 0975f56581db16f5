// The workgroup document driven as the Kovar rack update drives it (a 200 ms tick, the member
// table, registration, the update servers and requests) against simulated Kovar racks in a second
// namespace (WorkgroupNetwork.h): the main road from the first heartbeat to the fetched firmware,
// the faults of the racks and their sessions, and what the document must not trust.
#include "SimulatedRack.h"
#include "TempDir.h"
#include "WorkgroupNetwork.h"

#include "workgroup/Heartbeat.h"
#include "workgroup/HeartbeatData.h"
#include "workgroup/WMSession.h"
#include "workgroup/WorkgroupManagerDoc.h"
#include "fwupdate/tftpkovar/TFTPServer_Kovar.h"

#include <QDir>
#include <QElapsedTimer>
#include <QTimer>

#include <gtest/gtest.h>

#include <dirent.h>

#include <algorithm>
#include <memory>

namespace {

using wgtest::SimulatedRack;

// Runs the workgroup document on a real event loop against simulated racks and judges it from
// three sides: the member tables it keeps, the frames and heartbeats each rack records, and the
// events an update owner receives. The fixture owns the document, the heartbeat receiver built on
// it and a 200 ms timer that drives its timeouts; a test starts a rack, waits until it is found,
// registers it, and then opens and requests an update where one is needed. Order is mostly proved
// by index: a search of the rack's records gives back where it matched, and the next search starts
// from there. The poll interval of WMSession is shared by the tests, so teardown puts it back.
constexpr char kNickname[] = "K001-Velkor-KovarA-D-000001";
// The rack on hvwg1 and the host's hvwg0, by their MACs.
constexpr char kRackAddress[] = "fe80:0000:0000:0000:0048:57ff:fe00:0001";
// The link-local form of the MAC 02:48:57:00:00:00: the 02 bit of the first byte is flipped to
// give 00, and ff:fe goes in the middle. The zone is hvwg1 because the rack sees the host through
// its own interface.
constexpr char kHostOnMemberLink[] = "fe80::48:57ff:fe00:0%hvwg1";
// The same address as the 16 raw bytes, 32 hex digits, that an update request carries. A zone has
// no place there.
constexpr char kHostOnMemberLinkHex[] = "fe80000000000000004857fffe000000";

// Each entry of /proc/self/task is one thread of this process; the dot entries are skipped. An
// unreadable folder gives 0.
int threadCount()
{
    int count = 0;
    if (DIR* tasks = opendir("/proc/self/task")) {
        while (const dirent* entry = readdir(tasks))
            count += entry->d_name[0] != '.' ? 1 : 0;
        closedir(tasks);
    }
    return count;
}

// Only used to explain a failed thread count: the names show which thread was left over. Each comm
// file ends in a newline, so the names come out one per line.
std::string threadNames()
{
    std::string names;
    if (DIR* tasks = opendir("/proc/self/task")) {
        while (const dirent* entry = readdir(tasks)) {
            if (entry->d_name[0] != '.')
                names += testsupport::fileContent(std::string("/proc/self/task/") + entry->d_name + "/comm");
        }
        closedir(tasks);
    }
    return names;
}

std::string output(const std::vector<std::string>& argv)
{
    return testsupport::runProcess(argv, {}, 10000).out;
}

// The owner's side: the start event, the statuses and the reply.
class UpdateOwner : public QObject {
public:
    // Qt calls this for events posted to the owner, from the event loop of the owner's thread, so
    // the fields change only while a test lets that loop run. The event type decides the cast, and
    // the order of arrival is kept in the vectors.
    void customEvent(QEvent* event) override
    {
        if (event->type() == kFirmwareUpdateStartEventType)
            ++starts;
        else if (event->type() == kFirmUpdateStatusEventType)
            progress.push_back(static_cast<FirmUpdateStatusEvent*>(event)->progress);
        else if (event->type() == kFirmUpdateReplyEventType)
            replies.push_back(static_cast<FirmUpdateReplyEvent*>(event)->reply);
    }
    int starts = 0;
    std::vector<int> progress;
    // 0 for an update that succeeded, 1 for one that failed.
    std::vector<u16> replies;
};

class KovarUpdate : public wgtest::WorkgroupNetwork {
protected:
    // The timer goes first because its callback uses m_doc, and the receiver goes before the
    // document it was given. A test that has already deleted the receiver must leave the pointer
    // null, or it would be deleted twice here.
    void TearDown() override
    {
        m_tick.reset();
        delete m_heartbeat;
        m_doc.reset();
        WMSession::setStatusPollInterval(2000);
    }

    // The document, its receiver and the owner's 200 ms tick.
    void startDocument(bool ticking = true)
    {
        m_doc = std::make_unique<WorkgroupManagerDoc>();
        m_heartbeat = new Heartbeat(m_doc.get());
        m_tick = std::make_unique<QTimer>();
        // The callback reads m_doc at each tick, so the timer must be gone before m_doc is reset.
        QObject::connect(m_tick.get(), &QTimer::timeout, [this] { m_doc->heartbeatReceiveTimeout(); });
        if (ticking)
            m_tick->start(200);
    }
    // Looks in the table of heard members (true), while registered() looks in that of registered
    // ones (false). The same rack can stand in both, with its own state in each.
    bool found(u64 id, int timeoutMs = 10000)
    {
        return qttest::spinUntil([&] { return m_doc->memberData(id, true).valid != 0; }, timeoutMs);
    }
    WorkgroupMember registered(u64 id) { return m_doc->memberData(id, false); }
    // The rack started, the document started, the rack found and registered.
    bool startRegistered(SimulatedRack& rack, bool ticking = true)
    {
        if (!rack.start())
            return false;
        startDocument(ticking);
        return registerRack(rack);
    }
    // Found, then registered as the update registers its racks.
    bool registerRack(const SimulatedRack& rack)
    {
        // The rack must have been heard first; && keeps appendMember from being called for an id
        // that never turned up.
        return found(rack.deviceId) && m_doc->appendMember(rack.deviceId, true, 0);
    }
    static std::string hex64(u64 value)
    {
        // Sixteen digits and the terminating null. The padding to full width matters, as the
        // result is compared with the whole payload of an 8-byte id.
        char text[17] = {};
        std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(value));
        return text;
    }
    static u64 bridgeMac()
    {
        // The output of ip goes to jq on its standard input, and -r leaves the quotes off the
        // address.
        const std::string mac = testsupport::runProcess({"jq", "-r", ".[0].address"},
                                                        output({"ip", "-j", "link", "show", wgtest::kBridge}), 10000)
                                    .out;
        // Folds the hex digits in, four bits at a time, and skips colons and the newline:
        // 02:48:57:00:00:00 would become 0x024857000000.
        u64 value = 0;
        for (char c : mac) {
            if (std::isxdigit(static_cast<unsigned char>(c)) != 0)
                value = (value << 4) | static_cast<u64>(std::stoul(std::string(1, c), nullptr, 16));
        }
        return value;
    }
    // A zip package holding kovar.bin; the folder the servers serve from.
    std::string makePackage()
    {
        // 3000 bytes with values from 0 to 250, zero bytes among them, so a copy that treats the
        // content as text would be noticed. In TFTP's usual 512-byte blocks that is five full ones
        // and a last one of 440.
        std::string content;
        for (int i = 0; i < 3000; ++i)
            content += static_cast<char>((i * 7919) % 251);
        EXPECT_TRUE(testsupport::writeFile(m_temp.file("kovar.bin"), content));
        // -j stores the file without its folder, so the entry is named plain kovar.bin, the name
        // the update request asks for.
        EXPECT_EQ(
            testsupport::runProcess({"zip", "-j", "-q", m_temp.file("kovar.zip"), m_temp.file("kovar.bin")}).exitCode,
            0);
        QDir().mkpath(QString::fromStdString(m_temp.file("serve")));
        QDir().mkpath(QString::fromStdString(m_temp.file("download")));
        return m_temp.file("kovar.zip");
    }
    // Needs makePackage() to have run, for both the zip and the serve folder. On failure the
    // reason is left in error.
    bool openUpdate(QString& error)
    {
        const QString package = QString::fromStdString(m_temp.file("kovar.zip"));
        return m_doc->openUpdateMetaFile(package, QString::fromStdString(m_temp.file("serve/")), package, error);
    }
    // Registered and managed, the package served, the update asked for: true once the owner has
    // the reply (when none comes the receiver is let go, so that nothing reaches it later).
    bool updateUntilReply(SimulatedRack& rack, UpdateOwner& owner)
    {
        // The member must be online before the servers are opened, and they must be open before
        // the request is sent; a failure at either point returns false without waiting for a
        // reply.
        QString error;
        if (!startRegistered(rack) || !qttest::spinUntil([&] { return registered(rack.deviceId).online != 0; }, 10000))
            return false;
        makePackage();
        if (!openUpdate(error) || !m_doc->sendFirmUpdateReq(rack.deviceId, "kovar.bin", &owner))
            return false;
        // 30 s is the limit for the whole update, so a test whose update is meant to fail slowly
        // shortens the poll interval first.
        const bool replied = qttest::spinUntil([&] { return !owner.replies.empty(); }, 30000);
        if (!replied)
            m_doc->clearFirmUpdateReceiver(rack.deviceId, &owner);
        return replied;
    }
    static bool serverListed(const std::string& needle)
    {
        // -n keeps ports as numbers; otherwise 69 could be printed as a service name and the
        // needle would miss it.
        return output({"ss", "-uln"}).find(needle) != std::string::npos;
    }

    // Declared first and so destroyed last, after the document that serves files from it.
    testsupport::TempDir m_temp;
    std::unique_ptr<WorkgroupManagerDoc> m_doc;
    // Owned by the fixture through a plain pointer, and deleted in TearDown or by the test itself.
    Heartbeat* m_heartbeat = nullptr;
    std::unique_ptr<QTimer> m_tick;
};

TEST_F(KovarUpdate, FromTheFirstHeartbeatToTheFetchedFirmware)
{
    SimulatedRack rack(m_member, wgtest::kMemberPort, "02:48:57:00:00:01", 50123,
                       {"--nickname", kNickname, "--download-dir", m_temp.file("download")});
    ASSERT_TRUE(rack.start());
    startDocument();
    ASSERT_TRUE(found(rack.deviceId));
    const WorkgroupMember heard = m_doc->memberData(rack.deviceId, true);
    EXPECT_EQ(heard.modelCode, 83);
    EXPECT_EQ(heard.nickname, QString::fromLatin1(kNickname));
    EXPECT_EQ(heard.address, QString::fromLatin1(kRackAddress));
    // Counted with the receiver already running but before any session exists, so the final
    // comparison shows whether removing the member ended what registration started.
    const int threads = threadCount();

    ASSERT_TRUE(m_doc->appendMember(rack.deviceId, true, 0));
    const QJsonObject connect = rack.received(1, 0);
    ASSERT_FALSE(connect.isEmpty());
    // The payload is hex text, two digits a byte: digit 24 is byte 12, and 0060 there is 96.
    EXPECT_EQ(connect.value("length").toInt(), 36);
    EXPECT_EQ(connect.value("payload").toString().mid(24, 4), QStringLiteral("0060")); // role 96
    EXPECT_TRUE(connect.value("peer").toString() == QLatin1String(kHostOnMemberLink))
        << connect.value("peer").toString().toStdString();
    // The 48-bit MAC fills the upper bits of the id and the low 16 bits are zero: 0x024857000000
    // becomes 0x0248570000000000.
    const u64 ownId = bridgeMac() << 16;
    EXPECT_EQ(m_doc->workgroupId(), ownId);
    const QJsonObject written = rack.received(1, 15);
    ASSERT_FALSE(written.isEmpty());
    EXPECT_EQ(written.value("payload").toString().toStdString(), hex64(ownId));

    // Heartbeats now carry the id, managed; each is answered by a keep-alive.
    size_t at = 0;
    const auto managed = [&](const QJsonObject& record) {
        return record.value("dir").toString() == "heartbeat" &&
               record.value("workgroup").toString().toStdString() == hex64(ownId) &&
               record.value("status").toInt() == 3;
    };
    ASSERT_FALSE(rack.waitFor(managed, 10000, 0, &at).isEmpty());
    // On a loaded machine an answer may be recorded after the next heartbeat: each round looks
    // for a keep-alive of its own, later than the heartbeat it answers and than the last one.
    size_t keepAlive = at;
    for (int round = 0; round < 2; ++round) {
        // Suppose a heartbeat at record 10 is answered at 12, after the next heartbeat at 11. The
        // second round then searches from max(11, 12) + 1 = 13, so the answer at 12 is not counted
        // twice.
        ASSERT_FALSE(rack.received(0, 1, 5000, std::max(at, keepAlive) + 1, &keepAlive).isEmpty());
        ASSERT_FALSE(rack.waitFor(managed, 5000, at + 1, &at).isEmpty());
    }
    ASSERT_TRUE(qttest::spinUntil([&] { return registered(rack.deviceId).online != 0; }, 5000));

    const std::string package = makePackage();
    QString error;
    ASSERT_TRUE(openUpdate(error)) << error.toStdString();
    // Bound to the host's link-local address on hvwg0, not to the wildcard, so the server is
    // reachable on the members' link only.
    EXPECT_TRUE(serverListed("[fe80::48:57ff:fe00:0]%hvwg0:69")) << output({"ss", "-uln"});
    // The server answers the member it was opened for, and nobody else.
    ASSERT_NE(m_doc->updateServer(rack.deviceId), nullptr);
    EXPECT_EQ(m_doc->updateServer(rack.deviceId)->rack(), QHostAddress(registered(rack.deviceId).address));
    EXPECT_FALSE(m_doc->updateServer(rack.deviceId)->rack().isNull());
    // Cleared so that the text checked below can only come from this second call. With the
    // member's server already open, there is no device left to open one for.
    error.clear();
    EXPECT_FALSE(openUpdate(error));
    EXPECT_EQ(error, QStringLiteral("No Device"));

    UpdateOwner owner;
    m_doc->firmwareUpdateStartReq(0, &owner);
    // The start event is delivered through the event loop, not within the call, hence the wait.
    ASSERT_TRUE(qttest::spinUntil([&] { return owner.starts == 1; }, 5000));
    ASSERT_TRUE(m_doc->sendFirmUpdateReq(rack.deviceId, "kovar.bin", &owner));
    const QJsonObject request = rack.received(3, 0);
    ASSERT_FALSE(request.isEmpty());
    // After 8 bytes (16 digits) come the address to fetch from, 32 digits, and the port, 4 digits:
    // 0x0045 is 69.
    EXPECT_EQ(request.value("payload").toString().mid(16, 36).toStdString(),
              std::string(kHostOnMemberLinkHex) + "0045");
    ASSERT_TRUE(qttest::spinUntil([&] { return !owner.replies.empty(); }, 20000));
    EXPECT_EQ(owner.replies, std::vector<u16>{0});
    EXPECT_EQ(owner.progress, (std::vector<int>{0, 100}));
    // Unpacked by unzip and not by the document, so the reference is independent of the code under
    // test. The size check keeps an empty output of a failed unzip from passing as the expected
    // content.
    const std::string expected = output({"unzip", "-p", package, "kovar.bin"});
    EXPECT_EQ(expected.size(), 3000u);
    EXPECT_EQ(testsupport::runProcess({"cmp", m_temp.file("download/kovar.bin"), m_temp.file("kovar.bin")}).exitCode,
              0);
    EXPECT_EQ(testsupport::fileContent(m_temp.file("download/kovar.bin")), expected);
    // The socket closes a little after the reply, so the list is polled.
    EXPECT_TRUE(qttest::spinUntil([&] { return !serverListed("%hvwg0:69"); }, 5000));
    EXPECT_EQ(m_doc->updateServer(rack.deviceId), nullptr);

    // Taken before the removal: the id written at registration is also a 1/15 frame, and a search
    // from the start would find that one.
    const size_t before = rack.count();
    ASSERT_TRUE(m_doc->removeMember(rack.deviceId, true, 0));
    size_t cleared = 0;
    const QJsonObject zero = rack.received(1, 15, 5000, before, &cleared);
    ASSERT_FALSE(zero.isEmpty());
    // An id of zero takes the rack out of the workgroup; the 1/2 frame must come after it.
    EXPECT_EQ(zero.value("payload").toString(), QStringLiteral("0000000000000000"));
    EXPECT_FALSE(rack.received(1, 2, 5000, cleared).isEmpty());
    EXPECT_TRUE(qttest::spinUntil([&] { return threadCount() == threads; }, 5000)) << threadNames();
}

TEST_F(KovarUpdate, AClosedPortIsTriedThreeTimesThenNoMore)
{
    SimulatedRack rack(m_member, wgtest::kMemberPort, "02:48:57:00:00:01", 50123, {"--closed-port"});
    ASSERT_TRUE(startRegistered(rack));
    // The three openings are spread over time by the ticks and heartbeats, so the count is awaited
    // and not read at once.
    ASSERT_TRUE(qttest::spinUntil([&] { return registered(rack.deviceId).reconnectCount == 3; }, 10000));
    // Each opening retires at once; the heartbeats that follow open nothing.
    ASSERT_TRUE(qttest::spinUntil([&] { return registered(rack.deviceId).session == nullptr; }, 5000));
    // The search begins past everything recorded so far, so the heartbeat it finds was sent after
    // the third attempt had retired. The 300 ms that follow leave time for it to be handled and
    // for at least one tick.
    const size_t heartbeats = rack.count();
    ASSERT_FALSE(rack.waitFor([](const QJsonObject& r) { return r.value("dir").toString() == "heartbeat"; }, 5000,
                              heartbeats + 1)
                     .isEmpty());
    qttest::spinFor(300);
    EXPECT_EQ(registered(rack.deviceId).session, nullptr);
    EXPECT_EQ(registered(rack.deviceId).reconnectCount, 3);
}

TEST_F(KovarUpdate, SilenceAfterConnectRetiresTheSession)
{
    SimulatedRack rack(m_member, wgtest::kMemberPort, "02:48:57:00:00:01", 50123, {"--silent-connect"});
    ASSERT_TRUE(startRegistered(rack));
    size_t at = 0;
    // The position of the connect frame is kept so that only a close recorded after it counts.
    ASSERT_FALSE(rack.received(1, 0, 10000, 0, &at).isEmpty());
    // The 5000 ms wait for the reply ends the session: the rack sees its connection close.
    EXPECT_FALSE(rack.waitFor([](const QJsonObject& r) { return r.value("event").toString() == "closed"; }, 10000, at)
                     .isEmpty());
    // Silence costs the member its session but not its registration, unlike a refusal, which
    // removes it.
    EXPECT_EQ(registered(rack.deviceId).valid, 1);
}

TEST_F(KovarUpdate, ARefusedConnectRemovesTheMember)
{
    SimulatedRack rack(m_member, wgtest::kMemberPort, "02:48:57:00:00:01", 50123, {"--refuse"});
    ASSERT_TRUE(startRegistered(rack));
    ASSERT_FALSE(rack.received(1, 0).isEmpty());
    // The refusal drops the registration, yet the id stays in the automatic registration list.
    EXPECT_TRUE(qttest::spinUntil([&] { return registered(rack.deviceId).valid == 0; }, 5000));
    EXPECT_TRUE(m_doc->isInAutoRegistList(rack.deviceId));
    // Heard again, it is found again.
    EXPECT_TRUE(found(rack.deviceId, 5000));
}

TEST_F(KovarUpdate, SilentHeartbeatsExpireTheMemberOnTheThirtiethTick)
{
    SimulatedRack rack(m_member, wgtest::kMemberPort, "02:48:57:00:00:01", 50123);
    // No timer here: the calls below are the only ticks, so they can be counted exactly.
    ASSERT_TRUE(startRegistered(rack, false));
    ASSERT_TRUE(qttest::spinUntil([&] { return registered(rack.deviceId).online != 0; }, 10000));
    rack.stop();
    // Whatever was on its way has arrived.
    qttest::spinFor(1500);
    // After 29 ticks the count stands at 1 and the session still exists; the thirtieth brings it
    // to 0. At the usual 200 ms a tick, that is 6 s of silence.
    for (int tick = 0; tick < 29; ++tick)
        m_doc->heartbeatReceiveTimeout();
    EXPECT_EQ(registered(rack.deviceId).heartbeatCount, 1);
    EXPECT_NE(registered(rack.deviceId).session, nullptr);
    m_doc->heartbeatReceiveTimeout();
    // One copy for all checks. The member stays registered (valid is 1) while its online mark,
    // status and session are cleared.
    const WorkgroupMember expired = registered(rack.deviceId);
    ASSERT_EQ(expired.valid, 1);
    EXPECT_EQ(expired.online, 0u);
    EXPECT_EQ(expired.status, 0u);
    EXPECT_EQ(expired.heartbeatCount, 0);
    EXPECT_EQ(expired.session, nullptr);
}

TEST_F(KovarUpdate, ASilentUpdateIsCancelledOnTheSixthPollAndAfter)
{
    SimulatedRack rack(m_member, wgtest::kMemberPort, "02:48:57:00:00:01", 50123, {"--silent-update"});
    // Set before the rack is registered, so that it is in place before any session starts.
    WMSession::setStatusPollInterval(200); // six polls in 1.2 s rather than 12
    ASSERT_TRUE(startRegistered(rack));
    ASSERT_TRUE(qttest::spinUntil([&] { return registered(rack.deviceId).online != 0; }, 10000));
    makePackage();
    QString error;
    ASSERT_TRUE(openUpdate(error)) << error.toStdString();
    UpdateOwner owner;
    EXPECT_FALSE(m_doc->sendFirmUpdateReq(rack.deviceId, nullptr, &owner)); // refused: nothing started
    ASSERT_TRUE(m_doc->sendFirmUpdateReq(rack.deviceId, "kovar.bin", &owner));
    size_t at = 0;
    ASSERT_FALSE(rack.received(3, 0, 5000, 0, &at).isEmpty());
    // This search may start on the request itself, as a 3/0 frame cannot match 3/2. The next one
    // starts at at + 1, so that the same cancel is not found again.
    ASSERT_FALSE(rack.received(3, 2, 10000, at, &at).isEmpty());
    EXPECT_FALSE(rack.received(3, 2, 10000, at + 1).isEmpty());
    // The update is still open, and owner is about to go out of scope; letting go of it keeps
    // later events from a destroyed receiver.
    m_doc->clearFirmUpdateReceiver(rack.deviceId, &owner);
}

TEST_F(KovarUpdate, AnUpdateThatGoesUnansweredEndsFailedAfterFiveCancels)
{
    SimulatedRack rack(m_member, wgtest::kMemberPort, "02:48:57:00:00:01", 50123, {"--silent-update"});
    // Cancels go out on polls 6 to 10, which makes five, and the eleventh ends the update as
    // failed.
    WMSession::setStatusPollInterval(200); // the give-up on the eleventh poll, 2.2 s rather than 22
    UpdateOwner owner;
    ASSERT_TRUE(updateUntilReply(rack, owner)) << "the update never ended";
    EXPECT_EQ(owner.replies, std::vector<u16>{1});
    // No more cancels once it has ended.
    qttest::spinFor(1000);
    // The extra second was five more poll intervals, enough for a sixth cancel to show if polling
    // had gone on.
    size_t cancels = 0;
    for (const QJsonObject& record : rack.records())
        cancels += SimulatedRack::frame("in", 3, 2)(record) ? 1 : 0;
    EXPECT_EQ(cancels, 5u);
    EXPECT_EQ(m_doc->updateServer(rack.deviceId), nullptr) << "the reply dropped the member's update server";
    m_doc->clearFirmUpdateReceiver(rack.deviceId, &owner);
}

// The rack closes the session mid-update and comes back 2 s later with workgroup id 0, its
// heartbeats asking for management again.
TEST_F(KovarUpdate, ASessionThatEndsMidUpdateFailsItAndTheMemberGetsANewSession)
{
    SimulatedRack rack(m_member, wgtest::kMemberPort, "02:48:57:00:00:01", 50123,
                       {"--statuses", "30", "--drop-session", "--glitch"});
    UpdateOwner owner;
    ASSERT_TRUE(updateUntilReply(rack, owner)) << "the update never ended";
    EXPECT_EQ(owner.replies, std::vector<u16>{1});
    // The rack reports 30 and then drops the session, so 100 never arrives; the failure comes as a
    // reply, not as a progress value.
    EXPECT_EQ(owner.progress, (std::vector<int>{0, 30}));
    size_t dropped = 0;
    // The index of the drop separates the old session's connect frame from the new one looked for
    // below.
    ASSERT_FALSE(rack.waitFor([](const QJsonObject& record) { return record.value("event").toString() == "dropping"; },
                              5000, 0, &dropped)
                     .isEmpty());
    // Back without a workgroup: a new management session, and the member managed again.
    EXPECT_FALSE(rack.received(1, 0, 20000, dropped).isEmpty()) << "no new session";
    EXPECT_TRUE(qttest::spinUntil([&] { return registered(rack.deviceId).online != 0; }, 20000));
    m_doc->clearFirmUpdateReceiver(rack.deviceId, &owner);
}

TEST_F(KovarUpdate, WithPort69TakenTheServerUsesTheFirstSparePort)
{
    // Holding port 69 on the IPv6 wildcard address makes a bind to the same port on any one
    // address fail. The flush matters because the output is a pipe, where the line would otherwise
    // sit in a buffer until exit.
    testsupport::BackgroundProcess holder(
        {testsupport::python3(), "-c",
         "import socket,sys,time\ns=socket.socket(socket.AF_INET6,socket.SOCK_DGRAM)\ns.bind(('::',69))\n"
         "print('held',flush=True)\ntime.sleep(120)"});
    ASSERT_TRUE(holder.waitForOutput("held", 10000));
    SimulatedRack rack(m_member, wgtest::kMemberPort, "02:48:57:00:00:01", 50123,
                       {"--download-dir", m_temp.file("download")});
    ASSERT_TRUE(startRegistered(rack));
    ASSERT_TRUE(qttest::spinUntil([&] { return registered(rack.deviceId).online != 0; }, 10000));
    makePackage();
    QString error;
    // A package that is not there must fail before any server is opened, and must not spoil the
    // proper opening that follows.
    EXPECT_FALSE(m_doc->openUpdateMetaFile(QString::fromStdString(m_temp.file("none.zip")),
                                           QString::fromStdString(m_temp.file("serve/")), QString(), error));
    EXPECT_EQ(error, QStringLiteral("Invalid file"));
    EXPECT_EQ(m_doc->updateServer(rack.deviceId), nullptr);
    ASSERT_TRUE(openUpdate(error)) << error.toStdString();
    EXPECT_TRUE(serverListed("[fe80::48:57ff:fe00:0]%hvwg0:50111")) << output({"ss", "-uln"});
    UpdateOwner owner;
    ASSERT_TRUE(m_doc->sendFirmUpdateReq(rack.deviceId, "kovar.bin", &owner));
    const QJsonObject request = rack.received(3, 0);
    ASSERT_FALSE(request.isEmpty());
    // Digit 48 is past the 16 leading digits and the 32 of the address; the rack can only learn of
    // the spare port from this field.
    EXPECT_EQ(request.value("payload").toString().mid(48, 4), QStringLiteral("c3bf")); // 50111
    ASSERT_TRUE(qttest::spinUntil([&] { return !owner.replies.empty(); }, 20000));
    EXPECT_EQ(owner.replies, std::vector<u16>{0});
}

// One source address from which a heartbeat must not be believed. The name also becomes part of
// the test's name, so it may hold only letters, digits and underscores.
struct UntrustedSender {
    const char* name;
    const char* address;
};

// GoogleTest finds this by argument lookup and prints the row's name in place of its raw bytes.
void PrintTo(const UntrustedSender& row, std::ostream* out)
{
    *out << row.name;
}

class UnicastHeartbeat : public KovarUpdate, public testing::WithParamInterface<UntrustedSender> {};

// The rack does send, as its own records show; only the sender's address keeps it out. Without the
// wait for a heartbeat, an empty list would prove nothing.
TEST_P(UnicastHeartbeat, AddsNothing)
{
    SimulatedRack rack(m_member, wgtest::kMemberPort, "02:48:57:00:00:01", 50123, {"--unicast", GetParam().address});
    ASSERT_TRUE(rack.start());
    startDocument();
    // Three heartbeats sent, none listed.
    ASSERT_FALSE(rack.waitFor([](const QJsonObject& r) { return r.value("dir").toString() == "heartbeat"; }, 10000, 3)
                     .isEmpty());
    qttest::spinFor(300);
    EXPECT_TRUE(m_doc->memberList(true).empty());
}

// The last argument names the cases by row, as in Senders/UnicastHeartbeat.AddsNothing/global.
INSTANTIATE_TEST_SUITE_P(Senders, UnicastHeartbeat,
                         testing::Values(UntrustedSender{"global", "2001:db8::1"},
                                         UntrustedSender{"ipv4", "10.88.0.1"}),
                         [](const testing::TestParamInfo<UntrustedSender>& item) { return item.param.name; });

TEST_F(KovarUpdate, NoticesNamingAnotherMemberChangeNothing)
{
    // Created first because its id goes on the other rack's command line, to be named in the
    // notices.
    SimulatedRack second(m_member, "hvwg3", "02:48:57:00:00:03", 50124);
    ASSERT_TRUE(second.start());
    SimulatedRack first(m_member, wgtest::kMemberPort, "02:48:57:00:00:01", 50123,
                        {"--foreign-id", std::to_string(second.deviceId)});
    ASSERT_TRUE(first.start());
    startDocument();
    ASSERT_TRUE(registerRack(second));
    // Online before the first rack is registered, so that a notice wrongly applied to it would
    // have something to change.
    ASSERT_TRUE(qttest::spinUntil([&] { return registered(second.deviceId).online != 0; }, 10000));
    ASSERT_TRUE(registerRack(first));
    ASSERT_FALSE(first.waitFor(SimulatedRack::frame("out", 3, 8), 10000).isEmpty());
    // A keep-alive after them shows they were handled.
    const size_t sent = first.count();
    ASSERT_FALSE(first.received(0, 1, 5000, sent).isEmpty());
    EXPECT_EQ(m_doc->getInternalErrorFlag(second.deviceId), 0u);
    EXPECT_EQ(registered(second.deviceId).disconnectRequested, 0);
    qttest::spinFor(500);
    EXPECT_NE(registered(second.deviceId).online, 0u);
    EXPECT_NE(registered(second.deviceId).session, nullptr);
}

TEST_F(KovarUpdate, AMemberOfAnotherGroupIsInterceptedOverItsOwnLink)
{
    SimulatedRack rack(m_member, wgtest::kMemberPort, "02:48:57:00:00:01", 50123,
                       {"--other-group", "0x1122334455660000"});
    ASSERT_TRUE(rack.start());
    startDocument();
    ASSERT_TRUE(found(rack.deviceId));
    // A rack that carries another group's id is still listed as heard, but marked as such.
    EXPECT_EQ(m_doc->memberData(rack.deviceId, true).state, static_cast<u32>(kMemberInOtherWorkgroup));
    ASSERT_TRUE(m_doc->appendMember(rack.deviceId, true, 0));
    size_t at = 0;
    std::vector<std::pair<int, int>> order;
    // Each search starts from the previous match, so the frames must come in the order 1/4, 1/2,
    // 1/6, then 1/0 and 1/15: first the exchange with the member as part of its other group, then
    // the ordinary management connect and the writing of this document's id.
    const QJsonObject connect = rack.received(1, 4, 10000, 0, &at);
    ASSERT_FALSE(connect.isEmpty());
    EXPECT_TRUE(connect.value("peer").toString() == QLatin1String(kHostOnMemberLink))
        << connect.value("peer").toString().toStdString();
    ASSERT_FALSE(rack.received(1, 2, 10000, at, &at).isEmpty());
    ASSERT_FALSE(rack.received(1, 6, 10000, at, &at).isEmpty());
    const QJsonObject managed = rack.received(1, 0, 10000, at, &at);
    ASSERT_FALSE(managed.isEmpty());
    EXPECT_TRUE(managed.value("peer").toString() == QLatin1String(kHostOnMemberLink));
    const QJsonObject written = rack.received(1, 15, 10000, at);
    ASSERT_FALSE(written.isEmpty());
    EXPECT_EQ(written.value("payload").toString().toStdString(), hex64(m_doc->workgroupId()));
}

TEST_F(KovarUpdate, TheReceiverAndTheDocumentGoWhileSessionsTalk)
{
    // Taken before racks and document exist, so the count at the end covers the receiver's threads
    // as well as those of the sessions.
    const int threads = threadCount();
    SimulatedRack first(m_member, wgtest::kMemberPort, "02:48:57:00:00:01", 50123);
    SimulatedRack second(m_member, "hvwg3", "02:48:57:00:00:03", 50124);
    ASSERT_TRUE(first.start());
    ASSERT_TRUE(second.start());
    startDocument();
    ASSERT_TRUE(registerRack(first));
    ASSERT_TRUE(registerRack(second));
    // A keep-alive from each side shows that both sessions are talking when the teardown begins.
    ASSERT_FALSE(first.received(0, 1).isEmpty());
    ASSERT_FALSE(second.received(0, 1).isEmpty());
    QElapsedTimer clock;
    clock.start();
    m_tick.reset();
    delete m_heartbeat;
    // TearDown deletes this pointer again, which is harmless only when it is null.
    m_heartbeat = nullptr;
    m_doc.reset();
    // Recorded in the test report and not checked, since the time depends on the machine.
    RecordProperty("teardown_ms", static_cast<int>(clock.elapsed()));
    // A thread that has finished leaves the task list a moment later.
    EXPECT_TRUE(qttest::spinUntil([&] { return threadCount() == threads; }, 2000)) << threadNames();
}

} // namespace
