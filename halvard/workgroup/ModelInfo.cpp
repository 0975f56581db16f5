/*
 * Supplies the default answers of a workgroup model and the rules by which DAWs and devices pick
 * roles, list positions and admissible members. assignFirstFree and insertPosition do the
 * searching, while DAWModel and DeviceModel pass each a lambda that decides which members count.
 * They work from the roles, limits, category and model code that the constructors of the concrete
 * models must have set beforehand. A role is chosen first, and getInsertPos then turns it into a
 * list index.
 */
#include "workgroup/ModelInfo.h"

#include "workgroup/WorkgroupData.h"
#include "workgroup/WorkgroupDocument.h"

CategoryInfo::~CategoryInfo() = default;

ModelInfo::ModelInfo() = default;

ModelInfo::~ModelInfo()
{
    // The DAWModel and DeviceModel constructors allocate this object. A derived class that
    // installs another category must delete the earlier one, or it leaks.
    delete m_category;
}

bool ModelInfo::isValidRegist(WorkgroupDocument* /*doc*/, u64 /*deviceId*/, QString* /*error*/)
{
    return true;
}

// Console units: every member of this model, registered first; found ones only while no remote
// session holds them.
bool ModelInfo::assignMemberList(WorkgroupDocument* doc, int /*role*/, QList<WorkgroupMember*>& list)
{
    if (doc == nullptr)
        return false;
    for (WorkgroupMember* member : doc->registeredList()->members()) {
        if (member->modelCode == m_modelCode)
            list.append(member);
    }
    for (WorkgroupMember* member : doc->foundList()->members()) {
        // Only the low three bits count: a status of 8 still passes, while 1 to 7 exclude the
        // member.
        if (member->modelCode == m_modelCode && (member->remoteSessionStatus & 7) == 0)
            list.append(member);
    }
    return true;
}

const char* ModelInfo::name()
{
    return "";
}

bool ModelInfo::isValidRegistNums(WorkgroupDocument* /*doc*/)
{
    return true;
}

bool ModelInfo::hasLinkMode()
{
    return m_linkMode;
}

bool ModelInfo::hasMainDisp()
{
    return m_mainDisplay;
}

QWidget* ModelInfo::extensionWidget(PropertyDlg* /*dialog*/)
{
    return nullptr;
}

QString ModelInfo::modelXML(const QString& /*setupData*/)
{
    return QString();
}

void ModelInfo::appendMember(QVector<WorkgroupMember*>& vector, WorkgroupMember* member, int position, int /*role*/,
                             WorkgroupDocument* /*doc*/)
{
    // position must lie between 0 and the vector's size, a range that insertPosition keeps to.
    vector.insert(position, member);
}

void ModelInfo::removeMember(QVector<WorkgroupMember*>& vector, WorkgroupMember* member, int index)
{
    // Frees the object by pointer but drops the slot by index, so both must mean the same element;
    // otherwise a dangling pointer stays in the vector and another member is lost.
    delete member;
    vector.remove(index);
}

bool ModelInfo::canNameEdit()
{
    return true;
}

QString ModelInfo::statusMessage(u32 /*status*/)
{
    return QString();
}

bool ModelInfo::getAssignName(int role, QString* name) const
{
    const auto found = m_assignNames.constFind(role);
    if (found == m_assignNames.constEnd())
        return false;
    // A null name is allowed and turns the call into a plain test for the role.
    if (name != nullptr)
        *name = found.value();
    return true;
}

bool ModelInfo::assignFirstFree(WorkgroupData* list, QString* name, int* role, int* position,
                                bool (*holdsRoles)(const WorkgroupMember& member, u16 ownCode))
{
    // QMap iterates in ascending key order, so the lowest free role wins: with roles 0 and 2 held,
    // role 1 is given out.
    for (auto entry = m_assignNames.constBegin(); entry != m_assignNames.constEnd(); ++entry) {
        if (entry.value().isEmpty())
            continue;
        bool taken = false;
        for (const WorkgroupMember* member : list->members())
            taken = taken || (holdsRoles(*member, m_modelCode) && member->deviceRole == entry.key());
        if (taken)
            continue;
        *name = entry.value();
        *role = entry.key();
        *position = getInsertPos(list, entry.key(), m_category->kind, m_modelCode);
        return true;
    }
    // Without a free role the three outputs keep the values the caller had in them.
    return false;
}

int ModelInfo::insertPosition(WorkgroupData* list, int role, bool (*counts)(const WorkgroupMember&, int, u16), int kind,
                              u16 model, int endWithoutCandidate)
{
    int candidate = -1;
    // Walks from the back. With counted roles 0, 1, 3 at indices 0 to 2 and a new role 2, index 2
    // becomes the candidate, then role 1 at index 1 ends the walk with 2. An equal role is passed
    // over, so with roles 0 and 2 another 2 goes to index 1, in front of its equal.
    for (int i = list->count() - 1; i >= 0; --i) {
        const WorkgroupMember& member = *list->at(i);
        if (!counts(member, kind, model))
            continue;
        if (member.deviceRole < role)
            return i + 1;
        if (member.deviceRole > role)
            candidate = i;
    }
    // No counted member has a lower role here; the candidate is then the frontmost one with a
    // greater role.
    return candidate >= 0 ? candidate : endWithoutCandidate;
}

namespace {

bool isDaw(const WorkgroupMember& member)
{
    return member.category == 0;
}

bool sessionsIdle(const WorkgroupMember& member)
{
    return (member.remoteSessionStatus & 7) == 0 && (member.monitorSessionStatus & 7) == 0;
}

// Hands both members back so that the caller can compare more than the category. They may be used
// only after a true result: a null doc leaves them unwritten, and a failed lookup leaves a null.
bool sameCategory(WorkgroupDocument* doc, u64 foundId, u64 registeredId, WorkgroupMember** found,
                  WorkgroupMember** registered)
{
    if (doc == nullptr)
        return false;
    *found = doc->foundList()->memberData(foundId);
    *registered = doc->registeredList()->memberData(registeredId);
    return *found != nullptr && *registered != nullptr && (*found)->category == (*registered)->category;
}

} // namespace

DAWModel::DAWModel()
{
    m_category = new CategoryInfoDaw;
    // Limits the members of one model code; the category's own maximum limits all DAWs together.
    m_maximum = 3;
    m_assignNames = {{0, QStringLiteral("DAW A")}, {1, QStringLiteral("DAW B")}, {2, QStringLiteral("DAW C")}};
    m_iconPath = QStringLiteral(":/images/brennholt.png");
}

bool DAWModel::assign(WorkgroupData* list, QString* name, int* role, int* position)
{
    // The lambda ignores the model code because the DAW models share one set of roles: a role held
    // by one model is taken for the others too.
    return assignFirstFree(list, name, role, position,
                           [](const WorkgroupMember& member, u16) { return isDaw(member); });
}

bool DAWModel::isValidOverwrite(WorkgroupDocument* doc, u64 foundId, u64 registeredId, QString* /*error*/)
{
    WorkgroupMember* found = nullptr;
    WorkgroupMember* registered = nullptr;
    // The model codes may differ, so one DAW application can take the place of another.
    return sameCategory(doc, foundId, registeredId, &found, &registered);
}

bool DAWModel::assignMemberList(WorkgroupDocument* doc, int role, QList<WorkgroupMember*>& list)
{
    if (doc == nullptr)
        return false;
    // Role 0 is open to codes 1 and 3 only; code 2, for instance, is turned down there but
    // qualifies for role 1.
    const auto qualifies = [role](const WorkgroupMember& member) {
        return role != 0 || member.modelCode == 1 || member.modelCode == 3;
    };
    // Must be settled by the whole registered loop before the found loop reads it. Once code 2 is
    // registered, roles other than 0 offer no found members, only registered ones.
    bool proToolsRegistered = false;
    for (WorkgroupMember* member : doc->registeredList()->members()) {
        proToolsRegistered = proToolsRegistered || member->modelCode == 2;
        if (isDaw(*member) && qualifies(*member))
            list.append(member);
    }
    for (WorkgroupMember* member : doc->foundList()->members()) {
        const bool allowed = role == 0 ? qualifies(*member) : !proToolsRegistered;
        if (isDaw(*member) && allowed && sessionsIdle(*member))
            list.append(member);
    }
    return true;
}

int DAWModel::getInsertPos(WorkgroupData* list, int role, int kind, u16 model)
{
    // Orders DAWs of all models together. The fallback 0 puts the first DAW ahead of any devices
    // already listed.
    return insertPosition(
        list, role,
        [](const WorkgroupMember& member, int ofKind, u16) { return static_cast<int>(member.category) == ofKind; },
        kind, model, 0);
}

bool DAWModel::isValidRegistNums(WorkgroupDocument* doc)
{
    if (doc == nullptr)
        return false;
    WorkgroupData* registered = doc->registeredList();
    // Both limits must leave room for one more member, first across the category and then within
    // this model.
    if (registered->numberOfSameCategory(static_cast<u32>(m_category->kind)) >= m_category->maximum)
        return false;
    return registered->numberOfSameModel(m_modelCode) < m_maximum;
}

DeviceModel::DeviceModel(int deviceKind) : m_deviceKind(deviceKind)
{
    // m_maximum stays 0 here, and isValidRegistNums refuses every registration until a concrete
    // model raises it.
    m_category = new CategoryInfoDevice;
}

// Console units: a role is taken by a member of the same model.
bool DeviceModel::assign(WorkgroupData* list, QString* name, int* role, int* position)
{
    return assignFirstFree(list, name, role, position,
                           [](const WorkgroupMember& member, u16 ownCode) { return member.modelCode == ownCode; });
}

bool DeviceModel::isValidOverwrite(WorkgroupDocument* doc, u64 foundId, u64 registeredId, QString* /*error*/)
{
    WorkgroupMember* found = nullptr;
    WorkgroupMember* registered = nullptr;
    // The order matters: the member pointers may be read only once sameCategory has returned true.
    return sameCategory(doc, foundId, registeredId, &found, &registered) && found->modelCode == registered->modelCode;
}

int DeviceModel::getInsertPos(WorkgroupData* list, int role, int kind, u16 model)
{
    // Only members of the same model are ordered among themselves. The first of its model goes to
    // the end, so in a list of four others it gets index 4.
    return insertPosition(
        list, role,
        [](const WorkgroupMember& member, int ofKind, u16 ofModel) {
            return static_cast<int>(member.category) == ofKind && member.modelCode == ofModel;
        },
        kind, model, list->count());
}

bool DeviceModel::isValidRegistNums(WorkgroupDocument* doc)
{
    return doc != nullptr && doc->registeredList()->numberOfSameModel(m_modelCode) < m_maximum;
}

bool DeviceModel::isSort()
{
    return false;
}
