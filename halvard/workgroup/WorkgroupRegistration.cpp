// Registering and releasing workgroup members.
#include "workgroup/WorkgroupManagerDoc.h"

#include "workgroup/ModelInfo.h"
#include "workgroup/ModelInfoList.h"
#include "workgroup/WMSession.h"
#include "workgroup/WorkgroupData.h"

#include <algorithm>

// Takes the lock and hands over. m_mutex is a std::mutex, which a thread must not lock twice, so
// code that already holds it calls the Locked form.
bool WorkgroupManagerDoc::appendMember(u64 deviceId, bool autoAssign, u16 role)
{
    std::lock_guard<std::mutex> hold(m_mutex);
    return appendMemberLocked(deviceId, autoAssign, role);
}

bool WorkgroupManagerDoc::appendMemberLocked(u64 deviceId, bool autoAssign, u16 role)
{
    const WorkgroupMember* found = m_found->memberData(deviceId);
    if (found == nullptr)
        return false;
    // Changes go to a copy, so the found record is untouched if the append below fails.
    WorkgroupMember member(*found);
    member.reconnectCount = 0;
    if (member.state == kMemberInOtherWorkgroup) {
        member.state = kMemberRegistered;
        member.workgroupId = m_workgroupId;
    }
    member.leaveNotified = 0;
    // Without a free role the device stays found rather than vanishing from both lists.
    if (!m_registered->appendMember(member, 0, autoAssign, role))
        return false;
    // Removed only after the append has succeeded; found must not be used from here on.
    static_cast<void>(m_found->removeMember(deviceId));
    return true;
}

bool WorkgroupManagerDoc::removeMember(u64 deviceId, bool /*flag*/, u64 newWorkgroupId)
{
    std::lock_guard<std::mutex> hold(m_mutex);
    return removeMemberLocked(deviceId, newWorkgroupId);
}

// Returns true even for an id that is not registered. The workgroup id has to be written before
// the session is closed, since closing clears the pointer it is sent through. The reconnect count
// is not reset.
bool WorkgroupManagerDoc::removeMemberLocked(u64 deviceId, u64 newWorkgroupId)
{
    if (WorkgroupMember* member = m_registered->memberData(deviceId)) {
        if (member->session != nullptr) {
            static_cast<void>(member->session->sendWorkgroupIdWriteReqLocked(newWorkgroupId));
            closeSessionLocked(*member, false);
        }
        appendAutoRegistListLocked(deviceId);
    }
    static_cast<void>(m_registered->removeMember(deviceId));
    return true;
}

// removeMember locks m_mutex for each member, so the caller must not hold it. Members with a
// session are sent workgroup id 0.
void WorkgroupManagerDoc::removeRegistMember()
{
    for (const WorkgroupMember& member : memberList(false))
        static_cast<void>(removeMember(member.deviceId, false, 0));
}

// Puts a found device in the place of a registered one. The checks run in their own locked block,
// which ends before removeMember and appendMember because both lock again. What the append needs
// is copied out first, as the replaced record is gone by then.
bool WorkgroupManagerDoc::overwriteMember(u64 foundId, u64 registeredId)
{
    bool automatic = false;
    u16 role = 0;
    {
        std::lock_guard<std::mutex> hold(m_mutex);
        const WorkgroupMember* replaced = m_registered->memberData(registeredId);
        // Without a found device to take its place the member stays.
        if (replaced == nullptr || m_found->memberData(foundId) == nullptr)
            return false;
        // dynamic_cast yields null for a null model or one that is not a DeviceModel; the old role
        // is then handed on. A device with isSort() gets its role by automatic assignment instead.
        auto* device = dynamic_cast<DeviceModel*>(m_catalogue->modelInfo(replaced->modelCode));
        automatic = device != nullptr && device->isSort();
        role = automatic ? 0 : replaced->deviceRole;
    }
    // The old member goes first, so that its role is free when the new device asks for it.
    static_cast<void>(removeMember(registeredId, false, 0));
    // The replaced member is gone either way; false says the device found no role in its place.
    return appendMember(foundId, automatic, role);
}

// Closes both sessions before the swap and resets their reconnect counts. The result is true even
// when an id is unknown and nothing was swapped.
bool WorkgroupManagerDoc::replaceMember(u64 a, u64 b)
{
    std::lock_guard<std::mutex> hold(m_mutex);
    deleteWorkgroupManagementSession(b, nullptr, true);
    deleteWorkgroupManagementSession(a, nullptr, true);
    static_cast<void>(swapMembersLocked(a, b));
    return true;
}

// The sessions stay open here: each session pointer moves along with its device's data.
bool WorkgroupManagerDoc::replaceMemberDataForAssign(u64 a, u64 b)
{
    std::lock_guard<std::mutex> hold(m_mutex);
    return swapMembersLocked(a, b);
}

// The two records exchange everything but their roles.
bool WorkgroupManagerDoc::swapMembersLocked(u64 a, u64 b)
{
    WorkgroupMember* first = m_registered->memberData(a);
    WorkgroupMember* second = m_registered->memberData(b);
    if (first == nullptr || second == nullptr)
        return false;
    // std::swap exchanges whole records, roles included, so the roles are saved and put back. With
    // device a in role 1 and b in role 2, the first record ends up holding b in role 1 and the
    // second a in role 2.
    const u16 firstRole = first->deviceRole;
    const u16 secondRole = second->deviceRole;
    std::swap(*first, *second);
    first->deviceRole = firstRole;
    second->deviceRole = secondRole;
    first->connectingRemote = 1;
    second->connectingRemote = 1;
    return true;
}

// False means automatic registration is off. Otherwise every id is noted in the list, even when
// registerThem is false or the append failed; a device whose append failed also stays in the found
// list.
bool WorkgroupManagerDoc::autoRegistFreeMember(const std::vector<WorkgroupMember>& members, bool registerThem)
{
    std::lock_guard<std::mutex> hold(m_mutex);
    if (!m_autoRegistEnabled)
        return false;
    for (const WorkgroupMember& member : members) {
        if (registerThem) {
            WorkgroupMember joining(member);
            // As with appendMember: a member of another workgroup joins ours.
            if (joining.state == kMemberInOtherWorkgroup)
                joining.workgroupId = m_workgroupId;
            if (m_registered->appendMember(joining, 0, true, 0))
                static_cast<void>(m_found->removeMember(member.deviceId));
        }
        appendAutoRegistListLocked(member.deviceId);
    }
    return true;
}

void WorkgroupManagerDoc::appendAutoRegistList(u64 deviceId)
{
    std::lock_guard<std::mutex> hold(m_mutex);
    appendAutoRegistListLocked(deviceId);
}

// The caller holds m_mutex. The search keeps an id from being listed twice.
void WorkgroupManagerDoc::appendAutoRegistListLocked(u64 deviceId)
{
    if (std::find(m_autoRegistList.begin(), m_autoRegistList.end(), deviceId) == m_autoRegistList.end())
        m_autoRegistList.push_back(deviceId);
}

void WorkgroupManagerDoc::setupUserWorkgroupData(bool includeForeign, bool /*flag*/)
{
    std::lock_guard<std::mutex> hold(m_mutex);
    if (m_userWorkgroup == nullptr)
        return;
    // Saved members are registered from their saved data, not from what was found. A device not
    // found becomes a virtual member; a free one, or with includeForeign one of another workgroup,
    // leaves the found list; others are skipped.
    for (const WorkgroupMember* saved : m_userWorkgroup->members()) {
        WorkgroupMember restored(*saved);
        const WorkgroupMember* found = m_found->memberData(saved->deviceId);
        // Checked before includeForeign counts, so a foreign device with any of the low three
        // status bits set is left alone: status 2 gives 2 & 7 = 2 and is skipped, status 8 gives 0
        // and goes on.
        if (found != nullptr && found->state == kMemberInOtherWorkgroup &&
            ((found->remoteSessionStatus & 7) != 0 || (found->monitorSessionStatus & 7) != 0))
            continue;
        restored.online = 0;
        if (found == nullptr) {
            restored.virtualMember = 1;
        } else if (found->state == kMemberFree || (found->state == kMemberInOtherWorkgroup && includeForeign)) {
            static_cast<void>(m_found->removeMember(saved->deviceId));
        } else {
            continue;
        }
        static_cast<void>(m_registered->appendMember(restored, 0, false, restored.deviceRole));
    }
}
