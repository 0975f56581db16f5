/*
 * Sets up the DAW entries and the admission rules of the one whose code is 2. Two entries carry
 * just a code and an icon; the third also decides whether it may be registered, whether it may
 * replace a registered member, and which members are offered for a role. These decisions read the
 * document's registered and found lists.
 */
#include "workgroup/DawModels.h"

#include "workgroup/WorkgroupData.h"
#include "workgroup/WorkgroupDocument.h"

#include <algorithm>

VasqueModel::VasqueModel()
{
    m_modelCode = 1;
    m_iconPath = QStringLiteral(":/images/Vasque_icon.png");
}

const char* VasqueModel::name()
{
    return "vasque";
}

LorentModel::LorentModel()
{
    m_modelCode = 3;
    m_iconPath = QStringLiteral(":/images/Lorent_icon.png");
}

const char* LorentModel::name()
{
    return "lorent";
}

ProToolsModel::ProToolsModel()
{
    m_modelCode = 2;
    m_maximum = 1;
    m_assignNames = {{1, QStringLiteral("DAW B")}, {2, QStringLiteral("DAW C")}};
    m_iconPath = QStringLiteral(":/images/PT_icon.png");
}

const char* ProToolsModel::name()
{
    return "pro-tools";
}

namespace {

bool anyRegistered(WorkgroupDocument* doc, bool (*matches)(const WorkgroupMember&))
{
    const auto& members = doc->registeredList()->members();
    return std::any_of(members.begin(), members.end(),
                       [matches](const WorkgroupMember* member) { return matches(*member); });
}

} // namespace

// Refused only when both role 1 and role 2 are held by registered members of category 0; with role
// 1 taken and role 2 free it passes. Without a document there is nothing to conflict with, so the
// answer is true, unlike in isValidOverwrite.
bool ProToolsModel::isValidRegist(WorkgroupDocument* doc, u64 /*deviceId*/, QString* error)
{
    if (doc == nullptr)
        return true;
    const bool dawB = anyRegistered(doc, [](const WorkgroupMember& m) { return m.category == 0 && m.deviceRole == 1; });
    const bool dawC = anyRegistered(doc, [](const WorkgroupMember& m) { return m.category == 0 && m.deviceRole == 2; });
    if (!(dawB && dawC))
        return true;
    if (error != nullptr)
        *error = QString::fromLatin1(kCannotRegister);
    return false;
}

bool ProToolsModel::isValidOverwrite(WorkgroupDocument* doc, u64 foundId, u64 registeredId, QString* error)
{
    bool allowed = false;
    if (doc != nullptr) {
        const WorkgroupMember* found = doc->foundList()->memberData(foundId);
        const WorkgroupMember* registered = doc->registeredList()->memberData(registeredId);
        if (found != nullptr && registered != nullptr && found->category == registered->category &&
            registered->deviceRole != 0) {
            // Replacing a member of code 2 cannot add a second one, so it passes at once;
            // replacing another member needs a registered list without code 2.
            allowed = registered->modelCode == 2 ||
                      !anyRegistered(doc, [](const WorkgroupMember& m) { return m.modelCode == 2; });
        }
    }
    if (!allowed && error != nullptr)
        *error = QString::fromLatin1(kCannotAssignAsDawA);
    return allowed;
}

// Registered members with a role come first, then found ones whose two session status words both
// have their low three bits clear. Entries are appended, so what the caller's list already holds
// stays.
bool ProToolsModel::assignMemberList(WorkgroupDocument* doc, int /*role*/, QList<WorkgroupMember*>& list)
{
    if (doc == nullptr)
        return false;
    for (WorkgroupMember* member : doc->registeredList()->members()) {
        if (member->category == 0 && member->deviceRole != 0)
            list.append(member);
    }
    for (WorkgroupMember* member : doc->foundList()->members()) {
        if (member->category == 0 && (member->remoteSessionStatus & 7) == 0 && (member->monitorSessionStatus & 7) == 0)
            list.append(member);
    }
    return true;
}
