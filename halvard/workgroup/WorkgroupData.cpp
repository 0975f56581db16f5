/*
 * Keeps an ordered list of heap-allocated members that the object owns; lookups and counts are
 * linear scans. Adding asks the member's model for a role and a place, then inserts a copy.
 * Removal looks the model up again and, when there is one, lets it take the member out. Re-sorting
 * is a removal followed by an append, while the subclass places by category and model without
 * asking the catalogue.
 */
#include "workgroup/WorkgroupData.h"

#include "workgroup/ModelInfo.h"
#include "workgroup/ModelInfoList.h"

#include <algorithm>

WorkgroupData::WorkgroupData(QObject* parent, ModelInfoList* catalogue, WorkgroupDocument* document)
    : QObject(parent), m_catalogue(catalogue), m_document(document)
{
}

WorkgroupData::~WorkgroupData()
{
    deleteAll();
}

void WorkgroupData::deleteAll()
{
    qDeleteAll(m_members);
    m_members.clear();
}

bool WorkgroupData::appendMember(const WorkgroupMember& member, int mode, bool autoAssign, unsigned short deviceRole)
{
    // The model is handed this list rather than the member, and can read the candidate through
    // pendingMember(). Each return below clears the pointer first, so it does not outlive the
    // caller's object.
    m_pending = &member;
    int number = 0;
    int position = 0;
    QString name;
    ModelInfo* model = m_catalogue == nullptr ? nullptr : m_catalogue->modelInfo(member.modelCode);
    // With no model and autoAssign off, number and position stay 0: the copy gets role 0 whatever
    // deviceRole says, and mode 0 puts it first.
    if (autoAssign) {
        if (model == nullptr || !model->assign(this, &name, &number, &position)) {
            m_pending = nullptr;
            return false;
        }
    } else if (model != nullptr) {
        number = deviceRole;
        if (!model->getAssignName(number, &name)) {
            m_pending = nullptr;
            return false;
        }
        position = model->getInsertPos(this, number, static_cast<int>(member.category), member.modelCode);
    }
    m_pending = nullptr;
    // Checked before the copy is allocated, so another mode leaves the list untouched.
    if (mode != 0 && mode != 1)
        return false;
    auto* copy = new WorkgroupMember(member);
    copy->state = kMemberRegistered;
    copy->deviceRole = static_cast<u16>(number);
    if (mode == 1) {
        m_members.append(copy);
        return true;
    }
    // Clamps to a valid insert index: with 3 members, 7 becomes 3 and -1 becomes 0.
    position = std::max(0, std::min(position, m_members.size()));
    if (model != nullptr)
        model->appendMember(m_members, copy, position, number, m_document);
    else
        m_members.insert(position, copy);
    return true;
}

bool WorkgroupData::removeMember(unsigned long long deviceId)
{
    for (int index = 0; index < m_members.size(); ++index) {
        WorkgroupMember* member = m_members[index];
        if (member->deviceId != deviceId)
            continue;
        ModelInfo* model = m_catalogue == nullptr ? nullptr : m_catalogue->modelInfo(member->modelCode);
        if (model != nullptr) {
            model->removeMember(m_members, member, index);
        } else {
            delete member;
            m_members.remove(index);
        }
        // Returns at once because the list has changed under the loop; only the first member with
        // this id is handled.
        return true;
    }
    return false;
}

WorkgroupMember* WorkgroupData::memberData(u64 deviceId) const
{
    for (WorkgroupMember* member : m_members) {
        if (member->deviceId == deviceId)
            return member;
    }
    return nullptr;
}

bool WorkgroupData::assign(u16 modelCode, QString* name, int* number, int* position)
{
    ModelInfo* model = m_catalogue == nullptr ? nullptr : m_catalogue->modelInfo(modelCode);
    return model != nullptr && model->assign(this, name, number, position);
}

int WorkgroupData::numberOfMemberByKind(u32 mask) const
{
    return static_cast<int>(std::count_if(m_members.begin(), m_members.end(), [mask](const WorkgroupMember* member) {
        // Any shared bit counts: mask 3 includes a registered member (state 2), mask 0 includes
        // none.
        return (member->state & mask) != 0;
    }));
}

int WorkgroupData::numberOfSameModel(u16 modelCode) const
{
    return static_cast<int>(
        std::count_if(m_members.begin(), m_members.end(),
                      [modelCode](const WorkgroupMember* member) { return member->modelCode == modelCode; }));
}

int WorkgroupData::numberOfSameCategory(u32 category) const
{
    return static_cast<int>(
        std::count_if(m_members.begin(), m_members.end(),
                      [category](const WorkgroupMember* member) { return member->category == category; }));
}

std::vector<WorkgroupMember> WorkgroupData::dataListTemp() const
{
    std::vector<WorkgroupMember> copies;
    for (const WorkgroupMember* member : m_members)
        copies.push_back(*member);
    return copies;
}

void WorkgroupData::setWorkgroupData(const QVector<WorkgroupMember*>& list)
{
    // The old members are deleted first, so list must not hold any of them. Afterwards this object
    // deletes the new ones.
    deleteAll();
    for (WorkgroupMember* member : list)
        m_members.append(member);
}

void WorkgroupData::sort(const WorkgroupMember* member)
{
    if (member == nullptr)
        return;
    // The argument may be the list's own member, which the removal can destroy, so the append
    // works from a copy.
    const WorkgroupMember copy(*member);
    static_cast<void>(removeMember(copy.deviceId));
    static_cast<void>(appendMember(copy, 0, true, 0));
}

bool EnumData::appendMember(const WorkgroupMember& member, int /*number*/)
{
    if (memberData(member.deviceId) != nullptr)
        return false;
    int position = m_members.size();
    // Scans from the end for the last match: in A A B a new A matches at index 1 and goes to
    // position 2. Without a match it goes last.
    for (int i = m_members.size() - 1; i >= 0; --i) {
        if (m_members[i]->category == member.category && m_members[i]->modelCode == member.modelCode) {
            position = i + 1;
            break;
        }
    }
    m_members.insert(position, new WorkgroupMember(member));
    return true;
}
