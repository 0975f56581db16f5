// The workgroup document without a network: what heartbeats put in its lists, the tick that
// expires silent members, registration and its refusals, the queries, the internal-error flags
// and the firmware-update bookkeeping that needs no member session.
#include "DocumentFixtures.h"
#include "QtTestLoop.h"

#include "workgroup/HeartbeatData.h"
#include "workgroup/WMSession.h"
#include "workgroup/WorkgroupData.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <utility>
#include <vector>

namespace {

using wgtest::kOwnWorkgroupId;

constexpr u64 kOther = 0x0000AABBCCDDEEFFull;

// The MAC is the device id without its low 16 bits, so the small ids used in these tests have MAC
// 0. The session entries stay empty; addEntry() adds them where a case needs some.
HeartbeatData heartbeatOf(u64 deviceId, u16 model, u64 workgroupId, u16 status)
{
    HeartbeatData data;
    data.deviceId = deviceId;
    data.macAddress = deviceId >> 16;
    data.modelCode = model;
    data.workgroupId = workgroupId;
    data.status = status;
    data.protocolVersion = 0x0100;
    data.tcpPort = 1;
    data.nickname = QStringLiteral("rack");
    data.sourceAddress = QStringLiteral("fe80:0000:0000:0000:0000:0000:0000:0001");
    data.scopeId = 7;
    return data;
}

void addEntry(std::vector<std::unique_ptr<HeartbeatData::_ActiveRCSInfo>>& entries, u16 status, u64 peer)
{
    auto entry = std::make_unique<HeartbeatData::_ActiveRCSInfo>();
    entry->sessionStatus = status;
    entry->peerId = peer;
    entries.push_back(std::move(entry));
}

class Document : public testing::Test {
protected:
    void SetUp() override { qttest::ensureApplication(); }
    // Taken by value because analyzeHeartbeat() wants a record it may modify. The record holds its
    // session entries in unique_ptrs, so a named one has to be moved in.
    void hear(HeartbeatData data) { doc.analyzeHeartbeat(data); }
    // Calls the timeout handler directly, so thirty ticks take no real time.
    void tick(int count)
    {
        for (int i = 0; i < count; ++i)
            doc.heartbeatReceiveTimeout();
    }
    // A found device registered at once; its heartbeats carry the own id, managed, so no session
    // is opened.
    void registerManaged(u64 id, u16 model = 83)
    {
        // The device must be heard before it can be registered, as appendMember() refuses an
        // unknown id. The first heartbeat carries no workgroup id; the second shows the device as
        // a managed member of ours.
        hear(heartbeatOf(id, model, 0, 3));
        ASSERT_TRUE(doc.appendMember(id, true, 0));
        hear(heartbeatOf(id, model, kOwnWorkgroupId, 3));
    }

    wgtest::TestDocument doc;
};

TEST_F(Document, TheWorkgroupIdIsTheFirstAdaptersMacShifted)
{
    EXPECT_EQ(doc.workgroupId(), kOwnWorkgroupId);
}

// One heartbeat from an unknown device and what should become of it. The state is compared only
// for a device that is listed.
struct NewDeviceCase {
    const char* name;
    u64 workgroupId;
    u16 status;
    u16 entryStatus; // 0: no session entry
    bool listed;
    u32 state;
};

// Lets a failed case print its name; without this GoogleTest would dump the bytes of the struct.
void PrintTo(const NewDeviceCase& row, std::ostream* out)
{
    *out << row.name;
}

class NewDevice : public Document, public testing::WithParamInterface<NewDeviceCase> {};

TEST_P(NewDevice, IsFoundOrIgnored)
{
    const NewDeviceCase& c = GetParam();
    HeartbeatData data = heartbeatOf(5, 83, c.workgroupId, c.status);
    if (c.entryStatus != 0)
        addEntry(data.activeMonitorSessions, c.entryStatus, 9);
    hear(std::move(data));
    // The second argument of memberData() picks the list: true is the found list, false the
    // registered one. The result is a copy, with valid 0 when the id is not there.
    const WorkgroupMember found = doc.memberData(5, true);
    ASSERT_EQ(found.valid != 0, c.listed);
    if (!c.listed)
        return;
    EXPECT_EQ(found.state, c.state);
    // A heartbeat sets the count to 30, and each tick without another one takes one off.
    EXPECT_EQ(found.heartbeatCount, 30);
    EXPECT_EQ(found.category, 1u);
    // The interface index is the scope id of the heartbeat, 7 in heartbeatOf().
    EXPECT_EQ(found.interfaceIndex, 7u);
    EXPECT_EQ(found.macAddress, 5u >> 16);
}

// A device that carries our id but is not registered counts as free, not as a member. Status 4
// keeps a device off the list, and so does a session entry with status 0x8004 even when the device
// status is 0.
INSTANTIATE_TEST_SUITE_P(Cases, NewDevice,
                         testing::Values(NewDeviceCase{"free", 0, 0, 0, true, kMemberFree},
                                         NewDeviceCase{"otherGroup", kOther, 3, 0, true, kMemberInOtherWorkgroup},
                                         NewDeviceCase{"ownGroupBusy", kOwnWorkgroupId, 3, 3, true, kMemberFree},
                                         NewDeviceCase{"statusFour", 0, 4, 0, false, 0},
                                         NewDeviceCase{"entryFour", 0, 0, 0x8004, false, 0}),
                         [](const testing::TestParamInfo<NewDeviceCase>& item) { return item.param.name; });

TEST_F(Document, AFreeDeviceCarryingOurIdIsReleasedAtOnce)
{
    hear(heartbeatOf(5, 83, kOwnWorkgroupId, 0));
    // Asks for a new copy on each call, because a copy taken once would never show the session
    // going away.
    const auto session = [&] { return doc.memberData(5, true).session; };
    EXPECT_NE(session(), nullptr);
    EXPECT_EQ(doc.memberData(5, true).state, static_cast<u32>(kMemberFree));
    // Its link is made up: the connect fails and the session retires itself.
    EXPECT_TRUE(qttest::spinUntil([&] { return session() == nullptr; }, 10000));
}

TEST_F(Document, ASilentFoundMemberGoesOnTheThirtiethTick)
{
    // The count starts at 30, so 29 ticks leave 1, and the next one removes the member.
    hear(heartbeatOf(5, 83, 0, 3));
    tick(29);
    EXPECT_EQ(doc.memberData(5, true).heartbeatCount, 1);
    tick(1);
    EXPECT_EQ(doc.memberData(5, true).valid, 0);
}

TEST_F(Document, ASilentRegisteredMemberStaysOffline)
{
    registerManaged(5);
    EXPECT_EQ(doc.memberData(5, false).status, 3u);
    // The same thirty ticks that remove a found member only turn a registered one offline: its
    // record stays valid, with status, online and heartbeatCount at 0.
    tick(30);
    const WorkgroupMember member = doc.memberData(5, false);
    ASSERT_EQ(member.valid, 1);
    EXPECT_EQ(member.status, 0u);
    EXPECT_EQ(member.online, 0u);
    EXPECT_EQ(member.heartbeatCount, 0);
}

TEST_F(Document, ADisconnectNoticeExpiresOnTheNextTick)
{
    hear(heartbeatOf(5, 83, 0, 3));
    // Unlike doc.memberData(), the list gives a pointer to the live record, so this write takes
    // effect. The heartbeat count is still 30 here, yet one tick is enough to remove the member.
    doc.foundList()->memberData(5)->disconnectRequested = 1;
    tick(1);
    EXPECT_EQ(doc.memberData(5, true).valid, 0);
}

TEST_F(Document, AfterAChangeOfAdapterRegisteredMembersWaitToBeHeard)
{
    registerManaged(5);
    hear(heartbeatOf(6, 83, 0, 3));
    // A change of adapter empties the found list at once, but registered members are kept with
    // nothing left on their count.
    doc.changeNIC();
    EXPECT_EQ(doc.memberData(6, true).valid, 0);
    // More ticks than a full count of 30, to show that a member waiting at 0 is neither counted
    // below it nor dropped.
    tick(40);
    const WorkgroupMember member = doc.memberData(5, false);
    EXPECT_EQ(member.valid, 1);
    EXPECT_EQ(member.heartbeatCount, 0);
    EXPECT_EQ(doc.workgroupId(), kOwnWorkgroupId);
}

TEST_F(Document, ARenamedIoUnitIsPlacedAnewAndDecidesNothingYet)
{
    registerManaged(5);
    // Status 0 with our own id would otherwise call for a session. The changed nickname comes
    // first: the record takes the new name, and this heartbeat opens no session.
    HeartbeatData renamed = heartbeatOf(5, 83, kOwnWorkgroupId, 0);
    renamed.nickname = QStringLiteral("renamed");
    hear(std::move(renamed));
    const WorkgroupMember member = doc.memberData(5, false);
    EXPECT_EQ(member.nickname, QStringLiteral("renamed"));
    EXPECT_EQ(member.session, nullptr);
}

TEST_F(Document, AMemberThatLeftForAnotherGroupIsFoundAgain)
{
    registerManaged(5);
    {
        // The live record is changed under the document's mutex, and the inner block releases it
        // before the next heartbeat is heard.
        std::lock_guard<std::mutex> hold(doc.mutex());
        doc.registeredList()->memberData(5)->leaveNotified = 1;
    }
    // With leaveNotified set, a heartbeat carrying another group's id moves the member from the
    // registered list to the found list.
    hear(heartbeatOf(5, 83, kOther, 3));
    EXPECT_EQ(doc.memberData(5, false).valid, 0);
    EXPECT_EQ(doc.memberData(5, true).valid, 1);
}

TEST_F(Document, RegisteringTakesAMemberOfAnotherGroupIntoOurs)
{
    hear(heartbeatOf(5, 83, kOther, 0));
    // Registering rewrites the workgroup id in the record from kOther to ours and moves the device
    // out of the found list. With true as second argument the document picks the role, here 96 for
    // model 83.
    ASSERT_TRUE(doc.appendMember(5, true, 0));
    const WorkgroupMember member = doc.memberData(5, false);
    EXPECT_EQ(member.state, static_cast<u32>(kMemberRegistered));
    EXPECT_EQ(member.workgroupId, kOwnWorkgroupId);
    EXPECT_EQ(member.deviceRole, 96);
    EXPECT_EQ(doc.memberData(5, true).valid, 0);
    // Id 99 was never heard, so there is nothing to register.
    EXPECT_FALSE(doc.appendMember(99, true, 0));
}

TEST_F(Document, ARegistrationWithoutAFreeRoleLeavesTheDeviceFound)
{
    for (u64 id = 1; id <= 4; ++id)
        hear(heartbeatOf(id, 1, 0, 3));
    // Model 1 has three roles. Devices 1 to 3 take them, so device 4 is refused and must still be
    // in the found list, not lost between the two.
    for (u64 id = 1; id <= 3; ++id)
        ASSERT_TRUE(doc.appendMember(id, true, 0));
    EXPECT_FALSE(doc.appendMember(4, true, 0));
    EXPECT_EQ(doc.memberData(4, true).valid, 1);
    EXPECT_EQ(doc.memberList(false).size(), 3u);
}

TEST_F(Document, RemovingForgetsTheMemberAndRemembersTheId)
{
    // Removing an id that is not registered still answers true, but the id is not remembered. Only
    // the removal of a real member puts it in the auto-registration list.
    EXPECT_TRUE(doc.removeMember(5, true, 0));
    EXPECT_FALSE(doc.isInAutoRegistList(5));
    registerManaged(5);
    EXPECT_TRUE(doc.removeMember(5, true, 0));
    EXPECT_EQ(doc.memberData(5, false).valid, 0);
    EXPECT_TRUE(doc.isInAutoRegistList(5));
}

// The registration operations over one scene. Registered: FDH 10 (role 65), FDH 13 (role 64) and
// I/O unit 20 (role 97), each placed by hand; found: FDH 11, I/O unit 21 and FDH 12 of another
// workgroup. The FDH model has three roles (64 to 66) and keeps a replaced member's role; the
// I/O units are placed anew.
struct RegistrationCase {
    const char* name;
    std::function<bool(WorkgroupManagerDoc&)> operation;
    // A false answer does not always mean unchanged lists: overwriting 20 with 12 when no role is
    // free removes 20 and still answers false.
    bool result;
    std::vector<std::pair<u64, u16>> registered; // id and role, by id
    std::vector<u64> found;                      // by id
    std::vector<u64> autoRegistered;             // ids in the auto-registration list, by id
    u64 takenFromOtherGroup;                     // a registered id that must now carry our id; 0: none
};

void PrintTo(const RegistrationCase& c, std::ostream* os)
{
    *os << c.name;
}

class Registration : public Document, public testing::WithParamInterface<RegistrationCase> {
protected:
    void SetUp() override
    {
        // The base fixture creates the Qt application, so it runs before the first heartbeat.
        Document::SetUp();
        for (u64 id : {10u, 11u, 13u})
            hear(heartbeatOf(id, kFdh, 0, 3));
        hear(heartbeatOf(12, kFdh, kOther, 3));
        hear(heartbeatOf(20, kIoUnit, 0, 3));
        hear(heartbeatOf(21, kIoUnit, 0, 3));
        // The roles run against the order of the ids, so a swap of 10 and 13 can be told from no
        // swap. The I/O unit gets 97 and leaves 96 free, so a unit that is placed anew shows up
        // with 96.
        ASSERT_TRUE(doc.appendMember(10, false, 65));
        ASSERT_TRUE(doc.appendMember(13, false, 64));
        ASSERT_TRUE(doc.appendMember(20, false, 97));
    }

    // Sorted, so that the comparison does not depend on the order in which the document keeps its
    // members. found() does the same.
    std::vector<std::pair<u64, u16>> registered()
    {
        std::vector<std::pair<u64, u16>> members;
        for (const WorkgroupMember& member : doc.memberList(false))
            members.emplace_back(member.deviceId, member.deviceRole);
        std::sort(members.begin(), members.end());
        return members;
    }
    std::vector<u64> found()
    {
        std::vector<u64> ids;
        for (const WorkgroupMember& member : doc.memberList(true))
            ids.push_back(member.deviceId);
        std::sort(ids.begin(), ids.end());
        return ids;
    }
    std::vector<u64> autoRegistered()
    {
        std::vector<u64> ids;
        // The list is asked id by id, so only these ids are checked. A new case that uses another
        // id must add it here, or its entry goes unnoticed. 98 and 99 are never heard in this
        // scene.
        for (u64 id : {10u, 11u, 12u, 13u, 20u, 21u, 98u, 99u}) {
            if (doc.isInAutoRegistList(id))
                ids.push_back(id);
        }
        return ids;
    }

    static constexpr u16 kFdh = 48;
    static constexpr u16 kIoUnit = 80;
};

TEST_P(Registration, ChangesTheListsAsItAnswers)
{
    const RegistrationCase& c = GetParam();
    // The operation has to run first, since the three lists below are read from the document it
    // changed.
    EXPECT_EQ(c.operation(doc), c.result);
    EXPECT_EQ(registered(), c.registered);
    EXPECT_EQ(found(), c.found);
    EXPECT_EQ(autoRegistered(), c.autoRegistered);
    if (c.takenFromOtherGroup != 0) {
        EXPECT_EQ(doc.memberData(c.takenFromOtherGroup, false).workgroupId, kOwnWorkgroupId);
    }
}

// The found records of the given ids, as the owner passes them on.
std::vector<WorkgroupMember> foundCopies(WorkgroupManagerDoc& doc, std::initializer_list<u64> ids)
{
    // An id that is not in the found list would give a record with valid 0 here, not an error.
    std::vector<WorkgroupMember> members;
    for (u64 id : ids)
        members.push_back(doc.memberData(id, true));
    return members;
}

using Pairs = std::vector<std::pair<u64, u16>>;
using Ids = std::vector<u64>;
const Pairs kScene = {{10, 65}, {13, 64}, {20, 97}};

// overwriteMember() takes the found device first and the member it replaces second. Overwriting 10
// with 11 gives 11 the role 65, and 10 leaves the lists but is remembered for auto-registration.
// An I/O unit does not inherit: 21 replaces 20, which had 97, and gets 96. replaceMember(10, 13)
// swaps their roles, 65 and 64. With an unregistered id it changes nothing yet answers true, where
// replaceMemberDataForAssign() answers false.
INSTANTIATE_TEST_SUITE_P(
    Cases, Registration,
    testing::Values(
        RegistrationCase{"overwriteKeepsTheRoleOfAnUnsortedModel",
                         [](WorkgroupManagerDoc& d) { return d.overwriteMember(11, 10); }, true,
                         Pairs{{11, 65}, {13, 64}, {20, 97}}, Ids{12, 21}, Ids{10}, 0},
        RegistrationCase{"overwritePlacesAnIoUnitAnew",
                         [](WorkgroupManagerDoc& d) { return d.overwriteMember(21, 20); }, true,
                         Pairs{{10, 65}, {13, 64}, {21, 96}}, Ids{11, 12}, Ids{20}, 0},
        RegistrationCase{"overwriteTakesAMemberOfAnotherGroup",
                         [](WorkgroupManagerDoc& d) { return d.overwriteMember(12, 10); }, true,
                         Pairs{{12, 65}, {13, 64}, {20, 97}}, Ids{11, 21}, Ids{10}, 12},
        RegistrationCase{"overwriteOfAnUnregisteredIdChangesNothing",
                         [](WorkgroupManagerDoc& d) { return d.overwriteMember(11, 99); }, false, kScene,
                         Ids{11, 12, 21}, Ids{}, 0},
        RegistrationCase{"overwriteWithADeviceNotFoundKeepsTheMember",
                         [](WorkgroupManagerDoc& d) { return d.overwriteMember(98, 10); }, false, kScene,
                         Ids{11, 12, 21}, Ids{}, 0},
        // 11 takes the last FDH role first: the I/O unit's place is no place for 12.
        RegistrationCase{
            "overwriteWithADeviceWithoutARoleSaysSo",
            [](WorkgroupManagerDoc& d) { return d.appendMember(11, true, 0) && d.overwriteMember(12, 20); }, false,
            Pairs{{10, 65}, {11, 66}, {13, 64}}, Ids{12, 21}, Ids{20}, 0},
        RegistrationCase{"replaceSwapsTheRecordsButNotTheRoles",
                         [](WorkgroupManagerDoc& d) { return d.replaceMember(10, 13); }, true,
                         Pairs{{10, 64}, {13, 65}, {20, 97}}, Ids{11, 12, 21}, Ids{}, 0},
        RegistrationCase{"replaceWithAnUnregisteredIdSwapsNothing",
                         [](WorkgroupManagerDoc& d) { return d.replaceMember(10, 99); }, true, kScene, Ids{11, 12, 21},
                         Ids{}, 0},
        RegistrationCase{"swapForAssignWithAnUnregisteredIdAnswersFalse",
                         [](WorkgroupManagerDoc& d) { return d.replaceMemberDataForAssign(99, 13); }, false, kScene,
                         Ids{11, 12, 21}, Ids{}, 0},
        RegistrationCase{"autoRegistrationRegistersAndRemembers",
                         [](WorkgroupManagerDoc& d) {
                             // 11 gets 66, the one FDH role still free, and 21 gets 96. Both ids
                             // are remembered as well.
                             return d.autoRegistFreeMember(foundCopies(d, {11, 21}), true);
                         },
                         true, Pairs{{10, 65}, {11, 66}, {13, 64}, {20, 97}, {21, 96}}, Ids{12}, Ids{11, 21}, 0},
        RegistrationCase{"autoRegistrationOnlyRemembers",
                         [](WorkgroupManagerDoc& d) {
                             // With false the ids are only remembered: both devices stay found and
                             // no role is used up.
                             return d.autoRegistFreeMember(foundCopies(d, {11, 21}), false);
                         },
                         true, kScene, Ids{11, 12, 21}, Ids{11, 21}, 0},
        RegistrationCase{"autoRegistrationTakesAMemberOfAnotherGroup",
                         [](WorkgroupManagerDoc& d) { return d.autoRegistFreeMember(foundCopies(d, {12}), true); },
                         true, Pairs{{10, 65}, {12, 66}, {13, 64}, {20, 97}}, Ids{11, 21}, Ids{12}, 12},
        RegistrationCase{"autoRegistrationWithoutARoleLeavesTheDeviceFound",
                         [](WorkgroupManagerDoc& d) {
                             // 11 takes role 66, the last one, so 12 stays found. The answer is
                             // still true and both ids are remembered, so the result does not tell
                             // whether each device was registered.
                             return d.autoRegistFreeMember(foundCopies(d, {11, 12}), true);
                         },
                         true, Pairs{{10, 65}, {11, 66}, {13, 64}, {20, 97}}, Ids{12, 21}, Ids{11, 12}, 0}),
    [](const testing::TestParamInfo<RegistrationCase>& item) { return item.param.name; });

// The scene of the table, outside it.
using Replacing = Registration;

// TEST_F runs this fixture without a parameter, so neither SetUp() nor the test body may call
// GetParam().
TEST_F(Replacing, MarksBothRecordsAsConnecting)
{
    ASSERT_TRUE(doc.replaceMember(10, 13));
    EXPECT_EQ(doc.memberData(10, false).connectingRemote, 1u);
    EXPECT_EQ(doc.memberData(13, false).connectingRemote, 1u);
    EXPECT_EQ(doc.memberData(20, false).connectingRemote, 0u);
}

TEST_F(Document, Queries)
{
    // With nobody registered, the question whether all members are online is answered with true.
    // An id that was never heard counts as an interception.
    EXPECT_TRUE(doc.isWorkgroupMemberAllOnline());
    EXPECT_TRUE(doc.isIntercept(42, true));
    hear(heartbeatOf(6, 83, 0, 3));
    registerManaged(5, 80);
    EXPECT_EQ(doc.memberList(true).size(), 1u);
    EXPECT_EQ(doc.memberList(true)[0].deviceId, 6u);
    // The last argument works the other way round from memberData(): true looks among the
    // registered members, false among the found ones. Device 6 is only found, so the same question
    // fails with true and succeeds with false.
    EXPECT_TRUE(doc.isModelType(5, 80, true));
    EXPECT_FALSE(doc.isModelType(6, 83, true));
    EXPECT_TRUE(doc.isModelType(6, 83, false));
    EXPECT_TRUE(doc.isManagedType(5, kMemberRegistered, true));
    u16 role = 0;
    EXPECT_TRUE(doc.getDeviceRoleFromDeviceID(5, &role));
    EXPECT_EQ(role, 96);
    // The member has been heard, but without a management session it does not count as online.
    EXPECT_FALSE(doc.isWorkgroupMemberAllOnline());
    EXPECT_FALSE(doc.isManagementSessionOnline());
    EXPECT_TRUE(WorkgroupManagerDoc::isSCS800(16));
    EXPECT_TRUE(WorkgroupManagerDoc::isSCS800(48));
    EXPECT_FALSE(WorkgroupManagerDoc::isSCS800(80));
    // Of the two versions the lower one is used: 0x0100 and 0x0102 give 0x0100.
    EXPECT_EQ(WorkgroupManagerDoc::getOperationProtocolVersion(0x0100, 0x0102), 0x0100);
}

TEST_F(Document, ABusyMemberOfAnotherGroupIsNoInterception)
{
    HeartbeatData data = heartbeatOf(5, 83, kOther, 3);
    addEntry(data.activeRemoteSessions, 3, 9);
    hear(std::move(data));
    // The device is known and has a remote session with status 3, so the answer is false, unlike
    // the one for an unknown id in Queries. The status of the entry also shows up as
    // remoteSessionStatus of the member.
    EXPECT_FALSE(doc.isIntercept(5, false));
    EXPECT_EQ(doc.memberData(5, true).remoteSessionStatus, 3u);
}

TEST_F(Document, ADawsHeartbeatListsItsActiveRemotePeers)
{
    HeartbeatData data = heartbeatOf(5, 1, 0, 3);
    // Two peers in one heartbeat: the entry with status 0 is not active and must not be listed,
    // the one with status 2 must.
    addEntry(data.activeRemoteSessions, 0, 8);
    addEntry(data.activeRemoteSessions, 2, 9);
    hear(std::move(data));
    EXPECT_FALSE(doc.isRCSessionInARCInfo(8));
    EXPECT_TRUE(doc.isRCSessionInARCInfo(9));
}

TEST_F(Document, InternalErrorFlagsFallStrictlyAfterFourSeconds)
{
    // The times are passed in, so no waiting is needed. At exactly 4.000 seconds the flag 0x30
    // still stands; one millisecond later it is gone. An id without flags reads as 0.
    doc.setInternalErrorFlagAt(5, 0x30, QTime(12, 0, 0, 0));
    doc.expireInternalErrors(QTime(12, 0, 4, 0));
    EXPECT_EQ(doc.getInternalErrorFlag(5), 0x30u);
    doc.expireInternalErrors(QTime(12, 0, 4, 1));
    EXPECT_EQ(doc.getInternalErrorFlag(5), 0u);
    EXPECT_EQ(doc.getInternalErrorFlag(6), 0u);
}

class StartEvents : public QObject {
public:
    // Qt delivers posted events of user-defined types here. Other event types add nothing to the
    // count.
    void customEvent(QEvent* event) override { starts += event->type() == kFirmwareUpdateStartEventType ? 1 : 0; }
    int starts = 0;
};

TEST_F(Document, WithoutASessionThereIsNoDeviceToUpdate)
{
    QString error;
    // A document without members and one whose member has no session give the same error, so the
    // text does not tell the two apart.
    EXPECT_FALSE(doc.openUpdateMetaFile(QStringLiteral("/nonexistent"), QString(), QString(), error));
    EXPECT_EQ(error, QStringLiteral("No Device"));
    registerManaged(5);
    // Cleared so that the second call has to set the text itself.
    error.clear();
    EXPECT_FALSE(doc.openUpdateMetaFile(QStringLiteral("/nonexistent"), QString(), QString(), error));
    EXPECT_EQ(error, QStringLiteral("No Device"));
    EXPECT_FALSE(doc.sendFirmUpdateReq(5, "fw.bin", nullptr));
    EXPECT_FALSE(doc.sendFirmUpdateReq(0, "fw.bin", nullptr));
}

TEST_F(Document, AnUpdateServerNeedsTheMembersLink)
{
    registerManaged(5);
    // A session that never connects stands in for the member's.
    WMSession session(&doc, 5, 83, 0x0100, 0);
    // Writes to the live record under the document's mutex. The session stays owned by the test.
    const auto setLink = [&](WMSession* held, u32 interfaceIndex) {
        std::lock_guard<std::mutex> hold(doc.mutex());
        doc.registeredList()->memberData(5)->session = held;
        doc.registeredList()->memberData(5)->interfaceIndex = interfaceIndex;
    };
    QString error;
    // No adapter with the member's interface; then the made-up adapter, which cannot be bound.
    for (u32 interfaceIndex : {9u, 7u}) {
        setLink(&session, interfaceIndex);
        error.clear();
        EXPECT_FALSE(doc.openUpdateMetaFile(QStringLiteral("/nonexistent"), QString(), QString(), error));
        EXPECT_EQ(error, QStringLiteral("Cannot use update port"));
        // A failed attempt must leave no server behind for this member.
        EXPECT_EQ(doc.updateServer(5), nullptr);
    }
    // The session is a local object and is destroyed before the document, so the record has to let
    // go of the pointer first.
    setLink(nullptr, 7);
}

TEST_F(Document, TheStartWaitsForClosingSessions)
{
    StartEvents owner;
    // No session is closing, so the start is posted to the owner at once. It arrives as an event,
    // which is why the queue is drained before counting.
    doc.firmwareUpdateStartReq(0, &owner);
    qttest::drainEvents();
    EXPECT_EQ(owner.starts, 1);
    doc.setClosingMonitorSession(true);
    // Clearing the remote flag does not release the start while the monitor flag is still set.
    doc.setClosingRemoteSession(false);
    EXPECT_FALSE(doc.postFirmwareUpdateStart());
    // Clearing the last flag posts the start by itself, to the owner remembered from the request
    // above, and the count goes from 1 to 2.
    doc.setClosingMonitorSession(false);
    qttest::drainEvents();
    EXPECT_EQ(owner.starts, 2);
    // A reply for a member without a server leaves no server: the owner is forgotten.
    QCoreApplication::postEvent(&doc, new FirmUpdateReplyEvent(0, 77));
    qttest::drainEvents();
    // Nothing is closing any more, so the false answer here comes from the missing owner.
    EXPECT_FALSE(doc.postFirmwareUpdateStart());
}

} // namespace
