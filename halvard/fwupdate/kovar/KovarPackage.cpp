/*
 * Prepares an update package's files on disk with POSIX calls and Qt's file classes: it makes a
 * private folder, rewrites a contents list in place and deletes the folder tree again. makeWorkDir
 * chooses the parent and leaves the creation to makeFreshFolder, while writeNoRebootCopy passes
 * each line through switchRebootOff. Nothing is remembered between calls, and failure comes back
 * as an empty string or false.
 */
#include "fwupdate/kovar/KovarPackage.h"

#include "fsw/fsw.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <sys/stat.h>
#include <sys/types.h>

namespace {

const char kMovedListName[] = "temp_setting_noReboot.xml";
const char kRebootKey[] = "REBOOT_AFTER_UPDATE VALUE";
// More numbered names than anyone plants.
const int kMaxNumberedNames = 10000;

QString withoutTrailingSlashes(QString path)
{
    // A lone "/" stays as it is, so the root folder does not become an empty path.
    while (path.size() > 1 && path.endsWith(QLatin1Char('/')))
        path.chop(1);
    return path;
}

} // namespace

namespace KovarPackage {

QString makeFreshFolder(const QString& parent, const QString& base)
{
    const QString stem = withoutTrailingSlashes(parent) + QLatin1Char('/') + base;
    for (int number = 0; number < kMaxNumberedNames; ++number) {
        const QString candidate = number == 0 ? stem : stem + QString::number(number);
        // mkdir makes it or fails: nothing existing, nor a link, is ever taken over.
        if (::mkdir(QFile::encodeName(candidate).constData(), 0700) == 0)
            return candidate + QLatin1Char('/');
        // Just a taken name is worth another number; a missing or unwritable parent would fail for
        // each number alike.
        if (errno != EEXIST)
            return QString();
    }
    return QString();
}

QString makeWorkDir(const QString& packagePath)
{
    // Only the last suffix is cut off: "rack.v2.zip" gives "rack.v2".
    const QString base = QFileInfo(packagePath).completeBaseName();
    const QString inTemp = makeFreshFolder(QDir::tempPath(), base);
    return inTemp.isEmpty() ? makeFreshFolder(QDir::homePath(), base) : inTemp;
}

bool removeTree(const QString& folder)
{
    // The trailing slash has to go, because lstat on "link/" would look at the link's target and
    // not at the link.
    const QByteArray path = QFile::encodeName(withoutTrailingSlashes(folder));
    struct stat info {};
    if (path.isEmpty() || ::lstat(path.constData(), &info) != 0)
        return true;
    if (!S_ISDIR(info.st_mode))
        return false;
    return fsw_removeDir(path.constData(), true) == FSW_OK;
}

void switchRebootOff(QByteArray& line)
{
    const int keyLength = static_cast<int>(sizeof kRebootKey) - 1;
    for (int at = line.indexOf(kRebootKey); at >= 0; at = line.indexOf(kRebootKey, at + keyLength)) {
        // The first character of the value, behind the equals sign and the opening quote.
        const int value = at + keyLength + 2;
        // A line that stops right behind the quote is left alone, so its line end is not
        // overwritten.
        if (value < line.size() && line.at(value) != '\n' && line.at(value) != '\r')
            line[value] = '0';
    }
}

bool writeNoRebootCopy(const QString& listPath)
{
    const QString moved = QFileInfo(listPath).absolutePath() + QLatin1Char('/') + QLatin1String(kMovedListName);
    if (!QFile::rename(listPath, moved))
        return false;
    QFile in(moved);
    QFile out(listPath);
    bool copied = in.open(QIODevice::ReadOnly) && out.open(QIODevice::WriteOnly | QIODevice::NewOnly);
    while (copied && !in.atEnd()) {
        QByteArray line = in.readLine();
        switchRebootOff(line);
        copied = out.write(line) == line.size();
    }
    copied = copied && out.flush();
    out.close();
    in.close();
    if (!copied) {
        // The partial copy goes first, since QFile::rename does not replace an existing file.
        static_cast<void>(QFile::remove(listPath));
        static_cast<void>(QFile::rename(moved, listPath));
        return false;
    }
    return QFile::remove(moved);
}

} // namespace KovarPackage
