/*
 * Replaces "%d" marks from left to right and copies other characters unchanged; a null format
 * gives an empty text.
 */
#include "device/scpbridge/ScpAddressFormat.h"

QString fillAddressFormat(const char* format, const ScpFormatArgs& args)
{
    QString text;
    if (format == nullptr)
        return text;
    u32 next = 0;
    for (const char* p = format; *p != 0; ++p) {
        if (p[0] == '%' && p[1] == 'd') {
            // A fifth or later mark becomes 0.
            const u32 value = next < 4 ? args.values[next] : 0;
            ++next;
            text += QString::number(static_cast<int>(value));
            ++p;
        } else {
            text += QLatin1Char(*p);
        }
    }
    return text;
}
