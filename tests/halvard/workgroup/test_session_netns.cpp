// A management session against a python3 member on loopback: the connect request and the
// workgroup id write after success, a refused connect reported to the document, the leave
// notification, notices naming another member, and deletion during a firmware update.
#include "DocumentFixtures.h"
#include "QtTestLoop.h"
#include "TestPaths.h"
#include "TestProcess.h"

#include "workgroup/WMSession.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

// The device that every `Session` test registers and connects to. `SetUp()` puts it in the
// registered list, `start()` launches the Python member, reads its port and opens a `WMSession`,
// and `takeLines()` collects the messages the member prints. The session works on a thread of its
// own, so the tests read member records under `doc.mutex()`, and they spin the event loop to let
// posted events arrive.
constexpr u64 kMember = 7;

// Plays the receiver that is handed to `sendFirmUpdateReq()`. Replies are posted as events, so
// they show up here only once the event loop has run.
class EventSink : public QObject {
public:
    void customEvent(QEvent* event) override
    {
        if (event->type() == kFirmUpdateReplyEventType)
            replies.push_back(static_cast<FirmUpdateReplyEvent*>(event)->reply);
    }
    std::vector<u16> replies;
};

// The document, with the replies and deletion requests that reach it.
class RecordingDocument : public wgtest::TestDocument {
public:
    void customEvent(QEvent* event) override
    {
        if (event->type() == kFirmUpdateReplyEventType)
            replies.push_back(static_cast<FirmUpdateReplyEvent*>(event)->reply);
        if (event->type() == kDeleteWMSessionType)
            ++deletions;
        // The base class still gets each event, so the document reacts as it would without the
        // recording.
        WorkgroupManagerDoc::customEvent(event);
    }
    std::vector<u16> replies;
    int deletions = 0;
};

class Session : public testing::Test {
protected:
    void SetUp() override
    {
        qttest::ensureApplication();
        WorkgroupMember member = wgtest::memberOf(kMember, 82, "unit");
        // `start()` looks this record up by id, so it has to be registered before any session is
        // made.
        ASSERT_TRUE(doc.registeredList()->appendMember(member, 0, true, 0));
    }
    // The test owns the session: the member forgets it before it goes.
    void TearDown() override { dropSession(); }
    void dropSession()
    {
        {
            // The inner block gives the lock back before `reset()`, so the session is not
            // destroyed with the document locked.
            std::lock_guard<std::mutex> hold(doc.mutex());
            // The record may be gone already, as it is after a refused connect.
            if (WorkgroupMember* member = doc.registeredList()->memberData(kMember))
                member->session = nullptr;
        }
        session.reset();
    }
    bool registered()
    {
        std::lock_guard<std::mutex> hold(doc.mutex());
        return doc.registeredList()->memberData(kMember) != nullptr;
    }

    // Starts the member and a management session to it; false when either failed.
    bool start(const char* mode)
    {
        const std::string script = std::string(HALVARD_SOURCE_DIR) + "/tests/peers/workgroup/member_peer.py";
        m_peer = std::make_unique<testsupport::BackgroundProcess>(
            std::vector<std::string>{testsupport::python3(), script, mode});
        // The first line the peer prints is the port it listens on, so there is nothing to connect
        // to before it arrives.
        if (!qttest::spinUntil([&] { return takeLines() >= 1; }, 10000))
            return false;
        const int port = std::atoi(m_lines[0].c_str());
        // The port line is dropped, which makes `m_lines[0]` the first message of the session.
        m_lines.clear();
        session = std::make_unique<WMSession>(&doc, kMember, 82, 1, 0);
        {
            std::lock_guard<std::mutex> hold(doc.mutex());
            // The record gets its session before the connect starts, so whatever the connect sets
            // off finds it there.
            doc.registeredList()->memberData(kMember)->session = session.get();
        }
        // True means only that the attempt was started. A member that refuses the connect still
        // gives true here, and the refusal follows later.
        return session->createSession(QStringLiteral("::1"), port, kManagementSession, 0);
    }

    // The messages the member received so far ("class/command payloadhex").
    size_t takeLines()
    {
        // A read may end in the middle of a line. The unfinished rest stays in `m_pending` until a
        // later call brings its line end.
        m_pending += m_peer->readAvailable();
        for (size_t end = m_pending.find('\n'); end != std::string::npos; end = m_pending.find('\n')) {
            m_lines.push_back(m_pending.substr(0, end));
            m_pending.erase(0, end + 1);
        }
        return m_lines.size();
    }
    bool waitForLines(size_t count)
    {
        return qttest::spinUntil([&] { return takeLines() >= count; }, 5000);
    }

    RecordingDocument doc;
    std::unique_ptr<WMSession> session;
    std::unique_ptr<testsupport::BackgroundProcess> m_peer;
    std::vector<std::string> m_lines;
    std::string m_pending;
};

TEST_F(Session, ConnectsThenWritesTheWorkgroupId)
{
    ASSERT_TRUE(start("accept"));
    ASSERT_TRUE(waitForLines(2));
    // The first eight payload bytes are the workgroup id. The 0060 further on is 96, the role that
    // a single I/O unit gets on registration.
    EXPECT_EQ(m_lines[0], "1/0 01020304050600000001000000600000");
    // Message 1/15 writes the id to the member, and the tests see it only after an accepted
    // connect.
    EXPECT_EQ(m_lines[1], "1/15 0102030405060000");
    std::lock_guard<std::mutex> hold(doc.mutex());
    EXPECT_EQ(doc.registeredList()->memberData(kMember)->workgroupId, wgtest::kOwnWorkgroupId);
}

TEST_F(Session, ARefusedConnectRemovesTheMember)
{
    ASSERT_TRUE(start("refuse"));
    // The document drops the member once the refusal has been handled, and keeps its id in the
    // auto-register list.
    ASSERT_TRUE(qttest::spinUntil([&] { return !registered(); }, 5000));
    EXPECT_TRUE(doc.isInAutoRegistList(kMember));
    EXPECT_TRUE(qttest::spinUntil([&] { return doc.deletions == 1; }, 5000));
    takeLines();
    // Only the connect request went out: no id is written to a member that refused.
    EXPECT_EQ(m_lines.size(), 1u);
}

TEST_F(Session, ALeaveNotificationClearsTheIdThenDisconnects)
{
    ASSERT_TRUE(start("leave"));
    ASSERT_TRUE(waitForLines(4));
    EXPECT_EQ(m_lines[2], "1/15 0000000000000000");
    EXPECT_EQ(m_lines[3], "1/2 0102030405060000");
    std::lock_guard<std::mutex> hold(doc.mutex());
    EXPECT_EQ(doc.registeredList()->memberData(kMember)->leaveNotified, 1);
}

TEST_F(Session, NoticesNamingAnotherMemberChangeNothing)
{
    WorkgroupMember other = wgtest::memberOf(99, 80, "other");
    // Mode 1 appends the second member at the end. It gets no session; it is there to show whether
    // a notice naming it has an effect.
    ASSERT_TRUE(doc.registeredList()->appendMember(other, 1, true, 0));
    ASSERT_TRUE(start("notices"));
    ASSERT_TRUE(qttest::spinUntil([&] { return doc.getInternalErrorFlag(kMember) == 0x30; }, 5000));
    // The failed disconnect reply comes last: everything before it has been handled.
    ASSERT_TRUE(qttest::spinUntil(
        [&] {
            std::lock_guard<std::mutex> hold(doc.mutex());
            return doc.registeredList()->memberData(kMember)->disconnectRequested == 1;
        },
        5000));
    // Read only after the last notice has been handled; an earlier look could pass before a wrong
    // change was made.
    EXPECT_EQ(doc.getInternalErrorFlag(99), 0u);
    std::lock_guard<std::mutex> hold(doc.mutex());
    EXPECT_EQ(doc.registeredList()->memberData(99)->disconnectRequested, 0);
}

TEST_F(Session, DeletionDuringAFirmwareUpdateRepliesOne)
{
    ASSERT_TRUE(start("accept"));
    ASSERT_TRUE(waitForLines(2));
    EventSink sink;
    // The other 14 bytes are zero.
    const u8 host[16] = {0xfe, 0x80};
    ASSERT_TRUE(session->sendFirmUpdateReq("fw.bin", 50111, &sink, host));
    ASSERT_TRUE(waitForLines(3));
    EXPECT_EQ(m_lines[2].substr(0, 4), "3/0 ");
    // The session goes while the update is still running. That posts reply 1 to the document and
    // to the receiver, and `drainEvents()` then delivers both.
    dropSession();
    qttest::drainEvents();
    EXPECT_EQ(doc.replies, std::vector<u16>{1});
    EXPECT_EQ(sink.replies, std::vector<u16>{1});
}

} // namespace

namespace {

// Runs one firmware status poll on the session's thread, as its timer would.
void poll(WMSession& session)
{
    // Blocks until the slot has run on the session's thread, so its effects are complete on
    // return. It must not be called from that thread, where it would wait for itself.
    QMetaObject::invokeMethod(&session, "slotFirmUpdateStatusTimeout", Qt::BlockingQueuedConnection);
}

TEST_F(Session, ASilentFirmwareUpdateIsCancelledOnTheSixthPoll)
{
    // An hour is far longer than the test, so the timer adds no polls of its own. The setting is
    // static and is put back to 2000 at the end for later sessions.
    WMSession::setStatusPollInterval(3600 * 1000); // the test polls
    ASSERT_TRUE(start("accept"));
    ASSERT_TRUE(waitForLines(2));
    EventSink sink;
    const u8 host[16] = {0xfe, 0x80};
    ASSERT_TRUE(session->sendFirmUpdateReq("fw.bin", 50111, &sink, host));
    // A keep-alive after the polls shows what they sent before it.
    const auto sentAfterPolls = [&](int polls) {
        for (int i = 0; i < polls; ++i)
            poll(*session);
        // Lines enter `m_lines` only through `takeLines()`, so messages sent by the polls are not
        // counted yet. They land between `before` and the keep-alive, which the copy below leaves
        // out.
        const size_t before = m_lines.size();
        EXPECT_TRUE(session->sendKeepAlive(1));
        EXPECT_TRUE(
            qttest::spinUntil([&] { return takeLines() > before && m_lines.back().substr(0, 4) == "0/1 "; }, 5000));
        std::vector<std::string> sent(m_lines.begin() + static_cast<long>(before), m_lines.end() - 1);
        return sent;
    };
    // This first round also takes the request out of the way, so the later rounds see only what
    // their polls sent.
    EXPECT_TRUE(sentAfterPolls(0).size() == 1); // the request itself
    EXPECT_TRUE(sentAfterPolls(4).empty());
    // A status after the fourth poll starts the count again.
    std::vector<unsigned char> status = {'S', 'W', 'M', 'P', 0, 0, 0, 28, 0, 0, 0, 0, 0,  0,
                                         0,   16,  3,   1,   0, 0, 0, 0,  0, 0, 0, 0, 10, 0};
    EXPECT_TRUE(session->analyzeFrame(status.data(), static_cast<int>(status.size())));
    // Four silent polls came before the status. If the count went on, the second of these five
    // would be the sixth and would cancel.
    EXPECT_TRUE(sentAfterPolls(5).empty());
    const std::vector<std::string> sixth = sentAfterPolls(1);
    ASSERT_EQ(sixth.size(), 1u);
    EXPECT_EQ(sixth[0], "3/2 0102030405060000");
    // One poll more sends one message again.
    EXPECT_EQ(sentAfterPolls(1).size(), 1u);
    WMSession::setStatusPollInterval(2000);
    // The receiver goes before the session, as a dialog does.
    session->clearFirmUpdateReceiver(&sink);
}

TEST_F(Session, AMemberHandsItsSessionToTheDocumentsDeferredDeletion)
{
    ASSERT_TRUE(start("accept"));
    ASSERT_TRUE(waitForLines(2));
    // A separate record that is not in the registered list. Its own workgroup id, 0x55, makes it
    // visible which record the disconnect message takes its id from.
    WorkgroupMember member = wgtest::memberOf(kMember, 82);
    member.workgroupId = 0x55;
    member.session = session.get();
    member.online = 1;
    member.reconnectCount = 3;
    member.deleteWorkgroupManagementSession(true);
    EXPECT_EQ(member.session, nullptr);
    EXPECT_EQ(member.online, 0u);
    EXPECT_EQ(member.reconnectCount, 0);
    // The member does not delete the session itself. It clears its pointer and the document
    // receives a deletion request.
    EXPECT_TRUE(qttest::spinUntil([&] { return doc.deletions == 1; }, 5000));
    ASSERT_TRUE(waitForLines(3));
    EXPECT_EQ(m_lines[2], "1/2 0000000000000055");
}

} // namespace
