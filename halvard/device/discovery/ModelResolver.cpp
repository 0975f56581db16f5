/*
 * Decides from the announced texts whether a host is a rack to register, and turns unit-id text
 * into a number. ScpRecorder applies both name tests to an event before it touches its records,
 * and parses the unit id when it adds one.
 */
#include "device/discovery/ModelResolver.h"

#include "rackmodel/ModelTable.h"
#include "KLIB/klib_status.h"

const char* const kMyCompany = "Velkor";
const char* const kUnitIdHeader = "K";

bool Hlvd::isTargetModel(const char* name)
{
    if (name == nullptr)
        return false;
    const int type = Hlvd::getModelType(name);
    return type >= 1 && type <= 9;
}

bool ModelResolver::isTargetModel(const QString& name)
{
    return Hlvd::isTargetModel(name.toUtf8().constData());
}

bool ModelResolver::isTargetManufacturer(const QString& name)
{
    return name.compare(QLatin1String(kMyCompany), Qt::CaseInsensitive) == 0;
}

s32 ModelResolver::getUnitIdFromUnitIdStr(const QString& text, u16& id)
{
    const QString header = QLatin1String(kUnitIdHeader);
    if (!text.startsWith(header, Qt::CaseInsensitive))
        return KLIB_E_FAIL_S32;
    const QString digits = text.mid(header.size());
    // The number parser skips blanks around the digits: a key must not carry them.
    for (const QChar c : digits) {
        if (c.isSpace() || c.category() == QChar::Other_Control)
            return KLIB_E_FAIL_S32;
    }
    bool ok = false;
    const uint number = digits.toUInt(&ok, 16);
    // A bare "K" fails here, as does a number that needs more than 32 bits.
    if (!ok)
        return KLIB_E_FAIL_S32;
    // "K01F" gives 31, and "K12345" keeps 0x2345.
    id = static_cast<u16>(number & 0xFFFFu);
    return 0;
}
