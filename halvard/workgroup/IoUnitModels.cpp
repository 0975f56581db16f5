/*
 * Describes the IO units of the catalogue: their channel counts, how a new one gets its role and
 * place, and the XML of their setup. The 16-channel digital model holds the shared rules, and the
 * analog one builds on it with trims and gains. Role assignment keeps the units in nickname order
 * within the registered roles 96 to 103. The setup texts pair an index lookup with an element
 * builder over the same table, so a table's order is part of the meaning of its indexes.
 */
#include "workgroup/IoUnitModels.h"

#include "workgroup/WorkgroupData.h"
#include "workgroup/WorkgroupDocument.h"

#include <QStringList>

#include <cstdio>

namespace {

// Role numbers 96 to 103 are inclusive, which gives exactly the eight roles of the limit below;
// change the three together.
constexpr int kFirstIoRole = 96;
constexpr int kLastIoRole = 103;
constexpr int kIoUnitsPerWorkgroup = 8;

// A position here is the index that clocksrcToIdx returns and clockSrcTag accepts. The first entry
// is also what an unknown text maps to.
const QStringList& clockSources()
{
    static const QStringList table = {QStringLiteral("Orvik"),        QStringLiteral("BNC"),
                                      QStringLiteral("AES/EBU1-1/2"), QStringLiteral("AES/EBU1-3/4"),
                                      QStringLiteral("AES/EBU1-5/6"), QStringLiteral("AES/EBU1-7/8"),
                                      QStringLiteral("AES/EBU2-1/2"), QStringLiteral("AES/EBU2-3/4"),
                                      QStringLiteral("AES/EBU2-5/6"), QStringLiteral("AES/EBU2-7/8")};
    return table;
}

const QStringList& offOn()
{
    static const QStringList table = {QStringLiteral("off"), QStringLiteral("on")};
    return table;
}

const QStringList& inputGains()
{
    static const QStringList table = {QStringLiteral("+4dBu"), QStringLiteral("-10dBV")};
    return table;
}

// A count of 2 with "src" gives <src1 /><src2 />; a count of 0 gives an empty text.
QString emptyElements(const char* elementName, int count)
{
    QString text;
    for (int i = 1; i <= count; ++i)
        text += QStringLiteral("<%1%2 />").arg(QLatin1String(elementName)).arg(i);
    return text;
}

} // namespace

SIO800_D16Model::SIO800_D16Model() : DeviceModel(4)
{
    m_modelCode = 80;
    m_maximum = kIoUnitsPerWorkgroup;
    // Role 96 becomes "IO 1" and role 103 becomes "IO 8".
    for (int role = kFirstIoRole; role <= kLastIoRole; ++role)
        m_assignNames.insert(role, QStringLiteral("IO %1").arg(role - kFirstIoRole + 1));
    m_iconPath = QStringLiteral(":/images/zr16d.png");
}

const char* SIO800_D16Model::name()
{
    return "sio800-d16";
}

// Chooses role and position for the pending member by counting the IO units whose nicknames sort
// before its own. The scan stops at the first unit that does not sort before it, so the units must
// already stand in nickname order. The three outputs are written only when the result is true, and
// the roles of existing members are not changed here.
bool SIO800_D16Model::assign(WorkgroupData* list, QString* name, int* role, int* position)
{
    int numbered = 0;
    // Only units that already hold a role count against the limit.
    for (const WorkgroupMember* member : list->members())
        numbered += isIoUnitCode(member->modelCode) && member->deviceRole != 0 ? 1 : 0;
    if (numbered >= m_maximum)
        return false;
    const WorkgroupMember* added = list->pendingMember();
    // Without a pending member the nickname is empty and no unit sorts before it, so the answer is
    // role 96 in front of the first IO unit.
    const QString addedNickname = added == nullptr ? QString() : added->nickname;
    int candidate = kFirstIoRole;
    int remembered = -1;
    for (int i = 0; i < list->count(); ++i) {
        const WorkgroupMember& member = *list->at(i);
        if (!isIoUnitCode(member.modelCode))
            continue;
        // With units "A" and "C" and a pending "B", "A" raises the candidate to 97 and "C" ends
        // the scan, giving role 97 at the index of "C". Case is ignored, and an equal nickname
        // also ends the scan, so the new unit goes in front of its namesake.
        if (QString::compare(member.nickname, addedNickname, Qt::CaseInsensitive) < 0) {
            remembered = i + 1;
            ++candidate;
            continue;
        }
        // Units without a role raise the candidate as well although the count above skipped them,
        // so eight smaller nicknames can lead to 104 here even below the limit.
        if (candidate > kLastIoRole)
            return false;
        *role = candidate;
        *name = m_assignNames.value(candidate);
        *position = i;
        return true;
    }
    // Reached when every IO unit sorts before the new one, or when there is none. The place is
    // then right behind the last IO unit, or the end of the list.
    if (candidate > kLastIoRole)
        return false;
    *role = candidate;
    *name = m_assignNames.value(candidate);
    *position = remembered >= 0 ? remembered : list->count();
    return true;
}

// Both ids must be known and the categories equal, and the member to be replaced must be an IO
// unit of whichever model. The error text is not written on refusal.
bool SIO800_D16Model::isValidOverwrite(WorkgroupDocument* doc, u64 foundId, u64 registeredId, QString* /*error*/)
{
    if (doc == nullptr)
        return false;
    const WorkgroupMember* found = doc->foundList()->memberData(foundId);
    const WorkgroupMember* registered = doc->registeredList()->memberData(registeredId);
    return found != nullptr && registered != nullptr && found->category == registered->category &&
           isIoUnitCode(registered->modelCode);
}

// Appends the first registered holder of the role, if there is one, and then the found IO units
// whose remote session status has its low three bits clear.
bool SIO800_D16Model::assignMemberList(WorkgroupDocument* doc, int role, QList<WorkgroupMember*>& list)
{
    if (doc == nullptr)
        return false;
    for (WorkgroupMember* member : doc->registeredList()->members()) {
        if (member->deviceRole == role) {
            list.append(member);
            break;
        }
    }
    for (WorkgroupMember* member : doc->foundList()->members()) {
        if (isIoUnitCode(member->modelCode) && (member->remoteSessionStatus & 7) == 0)
            list.append(member);
    }
    return true;
}

// The IO models are placed as one group: the rule compares category and the IO codes and ignores
// the exact model it is given.
int SIO800_D16Model::getInsertPos(WorkgroupData* list, int role, int kind, u16 model)
{
    return insertPosition(
        list, role,
        [](const WorkgroupMember& member, int ofKind, u16) {
            return static_cast<int>(member.category) == ofKind && isIoUnitCode(member.modelCode);
        },
        kind, model, list->count());
}

// Counts registered IO units with or without a role, unlike the limit in assign: with seven
// another may come, with eight none.
bool SIO800_D16Model::isValidRegistNums(WorkgroupDocument* doc)
{
    if (doc == nullptr)
        return false;
    int units = 0;
    for (const WorkgroupMember* member : doc->registeredList()->members())
        units += isIoUnitCode(member->modelCode) ? 1 : 0;
    return units < kIoUnitsPerWorkgroup;
}

// Setup data is inserted unescaped, so it must already be well-formed content for the mixer
// element. When it is empty, empty elements stand in for each setting.
QString SIO800_D16Model::modelXML(const QString& setupData)
{
    QString text = QStringLiteral("<sio800><attribute><format_version><version value=\"1.00\" /></format_version>"
                                  "</attribute><setup_data><mixer>");
    text += setupData.isEmpty() ? QStringLiteral("<fs /><clock_source />") + modelIndependXML() : setupData;
    text += QStringLiteral("</mixer></setup_data></sio800>");
    return text;
}

bool SIO800_D16Model::canNameEdit()
{
    return false;
}

QString SIO800_D16Model::statusMessage(u32 status)
{
    return (status & 1) != 0 ? QString::fromLatin1(kCoolingFanNotWorking) : QString();
}

bool SIO800_D16Model::isSort()
{
    return true;
}

int SIO800_D16Model::digitalInputNum()
{
    return 16;
}

int SIO800_D16Model::digitalOutputNum()
{
    return 16;
}

int SIO800_D16Model::analogInputNum()
{
    return 0;
}

int SIO800_D16Model::analogOutputNum()
{
    return 0;
}

// Case is ignored, so "ON" gives 1 in the off/on table. An unknown text gives 0, which a caller
// cannot tell from a match with the first entry.
int SIO800_D16Model::indexIn(const QStringList& table, const QString& text)
{
    for (int i = 0; i < table.size(); ++i) {
        if (QString::compare(table[i], text, Qt::CaseInsensitive) == 0)
            return i;
    }
    return 0;
}

// A negative index asks for the bare element name, without brackets or value. Otherwise a whole
// element is built: index 1 of the clock table gives <clock_source value="BNC"/>, and an index
// past the table gives an empty value.
QString SIO800_D16Model::valueElement(const QString& elementName, const QStringList& table, int index)
{
    if (index < 0)
        return elementName;
    const QString value = index < table.size() ? table[index] : QString();
    return QStringLiteral("<%1 value=\"%2\"/>").arg(elementName, value);
}

int SIO800_D16Model::clocksrcToIdx(const QString& text)
{
    return indexIn(clockSources(), text);
}

QString SIO800_D16Model::clockSrcTag(int index)
{
    return valueElement(QStringLiteral("clock_source"), clockSources(), index);
}

int SIO800_D16Model::dualWireToIdx(const QString& text)
{
    return indexIn(offOn(), text);
}

// Channels count from 0 and eight share one element: 0 to 7 belong to dual_wire1, 8 to 15 to
// dual_wire2.
QString SIO800_D16Model::dualWireTag(int channel, int index)
{
    return valueElement(QStringLiteral("dual_wire%1").arg(channel / 8 + 1), offOn(), index);
}

int SIO800_D16Model::srcToIdx(const QString& text)
{
    return indexIn(offOn(), text);
}

// Two neighbouring channels share one element, so channels 4 and 5 both give src3.
QString SIO800_D16Model::srcTag(int channel, int index)
{
    return valueElement(QStringLiteral("src%1").arg(channel / 2 + 1), offOn(), index);
}

QString SIO800_D16Model::setupDataTag()
{
    return QStringLiteral("sio800/setup_data/mixer");
}

// The divisors must match those in srcTag and dualWireTag, or elements and channels no longer line
// up. For 16 digital and no analog inputs this gives src1 to src8, no trims, and dual_wire1 and
// dual_wire2.
QString SIO800_D16Model::modelIndependXML()
{
    return emptyElements("src", digitalInputNum() / 2) + emptyElements("input_trim", analogInputNum()) +
           emptyElements("output_trim", analogOutputNum()) + emptyElements("dual_wire", digitalInputNum() / 8);
}

QString SIO800_D16Model::fsTag()
{
    return QStringLiteral("fs");
}

SIO800_A16Model::SIO800_A16Model()
{
    m_modelCode = 81;
}

const char* SIO800_A16Model::name()
{
    return "sio800-a16";
}

int SIO800_A16Model::digitalInputNum()
{
    return 0;
}

int SIO800_A16Model::digitalOutputNum()
{
    return 0;
}

int SIO800_A16Model::analogInputNum()
{
    return 16;
}

int SIO800_A16Model::analogOutputNum()
{
    return 16;
}

// Adds one gain element for each pair of analog inputs behind the shared ones: 16 inputs give
// input_gain1 to input_gain8.
QString SIO800_A16Model::modelIndependXML()
{
    return SIO800_D16Model::modelIndependXML() + emptyElements("input_gain", analogInputNum() / 2);
}

// Text that is not a number, an empty one included, counts as a trim of 0.0.
double SIO800_A16Model::trimToDouble(const QString& text)
{
    bool ok = false;
    const double value = text.toDouble(&ok);
    return ok ? value : 0.0;
}

QString SIO800_A16Model::trimTag(int channel, bool input, double value)
{
    const QString elementName =
        (input ? QStringLiteral("input_trim%1") : QStringLiteral("output_trim%1")).arg(channel + 1);
    // Below -1.0 the bare element name is returned, as valueElement does for a negative index;
    // -1.0 itself is still written as a value.
    if (value < -1.0)
        return elementName;
    // The C library's %.2g (Qt's own formatter rounds halves differently).
    char number[32] = {};
    // Two significant digits, not two decimals: 0.25 stays 0.25, while 12.34 becomes 12.
    std::snprintf(number, sizeof number, "%.2g", value);
    return QStringLiteral("<%1 value=\"%2\"/>").arg(elementName, QString::fromLatin1(number));
}

int SIO800_A16Model::inputGainToIdx(const QString& text)
{
    return indexIn(inputGains(), text);
}

// Counts in pairs like srcTag: channel 15 gives input_gain8, the last element that
// modelIndependXML lists.
QString SIO800_A16Model::inputGainTag(int channel, int index)
{
    return valueElement(QStringLiteral("input_gain%1").arg(channel / 2 + 1), inputGains(), index);
}

SIO800_A8D8Model::SIO800_A8D8Model()
{
    m_modelCode = 82;
}

const char* SIO800_A8D8Model::name()
{
    return "sio800-d8a8";
}

QWidget* SIO800_A8D8Model::extensionWidget(PropertyDlg* /*dialog*/)
{
    return nullptr;
}

// With eight channels the divisions in srcTag and dualWireTag reach src1 to src4 and dual_wire1
// only.
int SIO800_A8D8Model::digitalInputNum()
{
    return 8;
}

int SIO800_A8D8Model::digitalOutputNum()
{
    return 8;
}

int SIO800_A8D8Model::analogInputNum()
{
    return 8;
}

int SIO800_A8D8Model::analogOutputNum()
{
    return 8;
}
