/*
 * Keeps a member's names in step and lets go of its session. The display name is derived again
 * each time setNickname stores a new nickname, so code that writes the nickname field directly
 * leaves the old one showing. A session ends in a fixed order: disconnect request, pointer
 * cleared, hand-over to the document.
 */
#include "workgroup/WorkgroupMember.h"

#include "workgroup/WMSession.h"
#include "workgroup/WorkgroupDocument.h"

#include <QStringList>

WorkgroupMember::~WorkgroupMember() = default;

// Both records then point at the same session, which neither destructor deletes.
void WorkgroupMember::copyMember(const WorkgroupMember& other)
{
    *this = other;
}

bool WorkgroupMember::setNickname(const QString& newNickname)
{
    if (newNickname == nickname)
        return false;
    nickname = newNickname;
    displayName = displayNameOf(newNickname);
    return true;
}

void WorkgroupMember::deleteWorkgroupManagementSession(bool resetReconnect)
{
    if (session == nullptr)
        return;
    static_cast<void>(session->sendManagementSessionDisconnectReq(workgroupId));
    if (resetReconnect)
        reconnectCount = 0;
    // The pointer is kept in a local so that the member has already let go of the session when its
    // deletion is queued.
    WMSession* retired = session;
    session = nullptr;
    online = 0;
    if (retired->document() != nullptr)
        retired->document()->postDeleteWMSession(retired);
}

QString WorkgroupMember::displayNameOf(const QString& nickname)
{
    // "K001-Velkor-KovarA-D-a1b2c3-02" shows as "KovarA-D (a1:b2:c3)".
    const QStringList parts = nickname.split(QLatin1Char('-'));
    // Five parts are required because parts[4] is read below; further parts, such as a trailing
    // "-02", are ignored.
    if (parts.size() < 5 || parts[0].size() != 4 || !parts[0].startsWith(QLatin1Char('K')))
        return nickname;
    if (parts[1] != QLatin1String("Velkor"))
        return nickname;
    const bool sabre = parts[2] == QLatin1String("SABRE") &&
                       (parts[3] == QLatin1String("IO8A8D") || parts[3] == QLatin1String("IO16D") ||
                        parts[3] == QLatin1String("IO16A"));
    const bool kovar = parts[2] == QLatin1String("KovarA") && parts[3] == QLatin1String("D");
    if ((!sabre && !kovar) || parts[4].size() != 6)
        return nickname;
    // "K001-Velkor-SABRE-IO16D-a1b2c3" gives "SABRE-IO16D (a1:b2:c3)".
    const QString& mac = parts[4];
    return parts[2] + QLatin1Char('-') + parts[3] + QStringLiteral(" (") + mac.mid(0, 2) + QLatin1Char(':') +
           mac.mid(2, 2) + QLatin1Char(':') + mac.mid(4, 2) + QLatin1Char(')');
}
