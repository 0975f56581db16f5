/*
 * Decides what a stored entry name means: folder or file, inside the destination or not, bundle or
 * not, matching a filter or not. The byte functions work on the raw name, before decoding; the
 * QString functions work on decoded text and treat only "/" as a separator, so backslashes must be
 * converted first. All of them are pure text checks that share no state and never touch the file
 * system.
 */
#include "unpack/ZipEntryName.h"

#include <QStringList>

namespace ZipEntryName {
namespace {

// Folder suffixes that are application bundles.
const char* const mac_ext[] = {"app", "mpkg", "pkg"};

bool isShiftJisLeadByte(unsigned char byte)
{
    return (byte >= 0x81 && byte <= 0x9F) || (byte >= 0xE0 && byte <= 0xFC);
}

QString fileNamePart(const QString& path)
{
    return path.mid(path.lastIndexOf(QLatin1Char('/')) + 1);
}

// The text after the first "." of the file name, empty without one.
QString completeSuffix(const QString& path)
{
    const QString name = fileNamePart(path);
    const int dot = name.indexOf(QLatin1Char('.'));
    return dot < 0 ? QString() : name.mid(dot + 1);
}

// The path without the file name's last suffix.
QString stemOf(const QString& path)
{
    const int slash = path.lastIndexOf(QLatin1Char('/'));
    const int dot = path.lastIndexOf(QLatin1Char('.'));
    return dot > slash ? path.left(dot) : path;
}

} // namespace

QByteArray withForwardSlashes(QByteArray stored)
{
    stored.replace('\\', '/');
    return stored;
}

// Takes one character per round: the lead byte gives the length and the top bits of value, and
// each continuation byte adds six bits.
bool isValidUtf8(const QByteArray& bytes)
{
    const int size = bytes.size();
    int i = 0;
    while (i < size) {
        const auto lead = static_cast<unsigned char>(bytes[i]);
        int length = 0;
        unsigned int value = 0;
        if (lead < 0x80) {
            ++i;
            continue;
        } else if (lead >= 0xC2 && lead <= 0xDF) {
            length = 2;
            value = lead & 0x1F;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            length = 3;
            value = lead & 0x0F;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            length = 4;
            value = lead & 0x07;
        } else {
            return false;
        }
        // Refuses a character cut off by the end of the name, which also keeps the inner loop
        // within the array.
        if (size - i < length)
            return false;
        for (int k = 1; k < length; ++k) {
            const auto next = static_cast<unsigned char>(bytes[i + k]);
            if ((next & 0xC0) != 0x80)
                return false;
            value = (value << 6) | (next & 0x3F);
        }
        // The byte pattern alone is not enough: E0 80 AF has the right shape but decodes to 0x2F,
        // which is below 0x800 and thus an overlong "/".
        if ((length == 3 && (value < 0x800 || (value >= 0xD800 && value <= 0xDFFF))) ||
            (length == 4 && (value < 0x10000 || value > 0x10FFFF)))
            return false;
        i += length;
    }
    return true;
}

bool isFolderEntry(const QByteArray& name)
{
    const int size = name.size();
    if (size < 2 || name[size - 1] != '/')
        return false;
    // Shift-JIS 83 5C becomes 83 2F once backslashes are converted; 83 cannot start a UTF-8
    // character, so the name is a file. E3 83 88 2F also has a lead-like byte before the "/", but
    // is valid UTF-8 and so a folder.
    return !isShiftJisLeadByte(static_cast<unsigned char>(name[size - 2])) || isValidUtf8(name);
}

bool isConfined(const QString& relativePath)
{
    if (relativePath.startsWith(QLatin1Char('/')))
        return false;
    const QStringList parts = relativePath.split(QLatin1Char('/'));
    for (const QString& part : parts) {
        // Only a whole component counts, so "a..b" passes while "a/../b" is refused.
        if (part == QLatin1String(".."))
            return false;
    }
    return true;
}

// "a//./b" becomes "a/b". A ".." is kept as it is, so isConfined has to be checked separately.
QString normalized(const QString& relativePath)
{
    QStringList kept;
    for (const QString& part : relativePath.split(QLatin1Char('/'))) {
        if (!part.isEmpty() && part != QLatin1String("."))
            kept.append(part);
    }
    return kept.join(QLatin1Char('/'));
}

// Expects the path without its trailing "/"; with one, the name part is empty and the result is
// false.
bool isBundleFolder(const QString& folderPath)
{
    const QString name = fileNamePart(folderPath);
    const int dot = name.lastIndexOf(QLatin1Char('.'));
    if (dot < 0)
        return false;
    const QString suffix = name.mid(dot + 1);
    for (const char* bundle : mac_ext) {
        if (suffix.compare(QLatin1String(bundle), Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

bool matchesFilter(const QString& entryName, const QString& filter)
{
    const QString stem = stemOf(filter);
    // For "*.bin", "x/fw.bin" matches, but "fw.v2.bin" does not, since its complete suffix is
    // "v2.bin".
    if (stem == QLatin1String("*"))
        return completeSuffix(entryName).compare(completeSuffix(filter), Qt::CaseInsensitive) == 0;
    const int star = stem.indexOf(QLatin1Char('*'));
    if (star < 0)
        return entryName.compare(filter, Qt::CaseInsensitive) == 0;
    // For "dir/fw*.bin" star is 6: "dir/fw1.bin" matches, and "dir/fw" does not because at least
    // one character must follow the prefix. The text after the star is not compared.
    return entryName.size() > star && entryName.left(star).compare(stem.left(star), Qt::CaseInsensitive) == 0;
}

} // namespace ZipEntryName
