/*
 * Splits a version text at its dots and compares two such lists from the left. A text that does
 * not parse never counts as new enough.
 */
#include "dialogs/FirmwareVersion.h"

#include <QStringList>

namespace Hlvd {

namespace {

bool isDecimal(const QString& part)
{
    if (part.isEmpty())
        return false;
    for (const QChar c : part) {
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return false;
    }
    return true;
}

} // namespace

bool parseFirmwareVersion(const QString& text, QVector<unsigned>& numbers)
{
    numbers.clear();
    if (text.isEmpty())
        return false;
    for (const QString& part : text.split(QLatin1Char('.'))) {
        bool ok = false;
        const unsigned number = part.toUInt(&ok);
        // Both tests are needed: toUInt would accept blanks around the digits, and isDecimal would
        // pass a number too large for unsigned.
        if (!isDecimal(part) || !ok) {
            numbers.clear();
            return false;
        }
        numbers.append(number);
    }
    return true;
}

bool isFirmwareVersionAtLeast(const QString& text, const QString& least)
{
    QVector<unsigned> have;
    QVector<unsigned> need;
    if (!parseFirmwareVersion(text, have) || !parseFirmwareVersion(least, need))
        return false;
    const int count = qMax(have.size(), need.size());
    for (int i = 0; i < count; ++i) {
        const unsigned a = i < have.size() ? have[i] : 0;
        const unsigned b = i < need.size() ? need[i] : 0;
        // The first difference decides: 3.9.0 against 3.12.0 ends at 9 and 12 with false.
        if (a != b)
            return a > b;
    }
    return true;
}

} // namespace Hlvd
