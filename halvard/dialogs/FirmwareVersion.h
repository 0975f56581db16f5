#pragma once
// Firmware version texts as racks report them ("3.12.0"): decimal numbers joined by ".",
// compared number by number, so 3.9.0 < 3.11.9 < 3.12.0 < 10.0.0. Missing trailing numbers
// count as 0.
#include <QString>
#include <QVector>

namespace Hlvd {

// The numbers of the text; false for an empty text or a part that is not a decimal number.
[[nodiscard]] bool parseFirmwareVersion(const QString& text, QVector<unsigned>& numbers);

// True when the text is a version of at least least; false when either does not parse.
bool isFirmwareVersionAtLeast(const QString& text, const QString& least);

} // namespace Hlvd
