/*
 * Walks a slash-separated name down from the folder, replacing each component by its spelling on
 * disk, and gives up at the first one without a match. A ".." component counts as an existing
 * directory, so the name must be confined beforehand.
 */
#include "fwupdate/tftpkovar/CaseInsensitivePath.h"

#include <QDir>
#include <QFileInfo>
#include <QStringList>

namespace {

// The name in folder that equals name ignoring case: the exact spelling first, else the first in
// name order.
QString findInFolder(const QString& folder, const QString& name, bool wantFile)
{
    // The kind must fit as well: a directory spelled exactly like the wanted file does not count,
    // and the search goes on.
    const QFileInfo exact(folder + name);
    if (wantFile ? exact.isFile() : exact.isDir())
        return name;
    const QDir::Filters kinds =
        (wantFile ? QDir::Files : QDir::Dirs) | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot;
    const QStringList names = QDir(folder.isEmpty() ? QStringLiteral(".") : folder).entryList(kinds, QDir::Name);
    for (const QString& candidate : names) {
        if (candidate.compare(name, Qt::CaseInsensitive) == 0)
            return candidate;
    }
    return QString();
}

} // namespace

QString findFileIgnoringCase(const QString& folder, const QString& relativeName)
{
    // Empty parts are dropped, so "a//b" and "/a/b" are looked up like "a/b".
    const QStringList parts = relativeName.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    if (parts.isEmpty())
        return QString();
    QString path = folder;
    for (int i = 0; i < parts.size(); ++i) {
        const bool last = i == parts.size() - 1;
        const QString found = findInFolder(path, parts[i], last);
        if (found.isEmpty())
            return QString();
        path += found;
        // findInFolder joins folder and name directly, so the slash must be there before the next
        // round: "/srv/" becomes "/srv/fw/", then "/srv/fw/main.bin".
        if (!last)
            path += QLatin1Char('/');
    }
    return path;
}
