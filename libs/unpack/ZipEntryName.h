#pragma once
// Rules for the names stored in update-package entries and for the wildcard filter that picks
// single entries. Entry names come from outside, so confinement is checked before anything is
// created from them.
#include <QByteArray>
#include <QString>

namespace ZipEntryName {

// Longest stored name accepted, in bytes: the name buffer holds 511 bytes and a terminator.
constexpr int kMaxNameBytes = 511;

// The stored name with every "\" turned into "/".
QByteArray withForwardSlashes(QByteArray stored);

// Whether the bytes are well-formed UTF-8 (no overlong forms, surrogates or values past U+10FFFF).
bool isValidUtf8(const QByteArray& bytes);

// A folder entry has at least two bytes and ends with "/". In names that are not UTF-8 a "/"
// right after a Shift-JIS lead byte is that character's second byte, not a separator.
bool isFolderEntry(const QByteArray& name);

// A relative path that stays below the folder it is appended to: not absolute and without a ".."
// component.
bool isConfined(const QString& relativePath);

// The path a relative name leads to: its components without empty and "." ones, joined by "/"
// (empty for a name that is the folder itself). Names that lead to the same path write the same
// file.
QString normalized(const QString& relativePath);

// Whether the folder's suffix names an application bundle ("app", "mpkg", "pkg", any case).
bool isBundleFolder(const QString& folderPath);

// The filter of single-entry extraction, ignoring case: "*.ext" compares the complete suffix,
// "prefix*..." the text before the "*", anything else the whole name.
bool matchesFilter(const QString& entryName, const QString& filter);

} // namespace ZipEntryName
