#include "unpack/Decompress.h"

#include "unpack/ZipEntryName.h"

#include "fsw/fsw.h"

#include <QDir>
#include <QFile>
#include <QLocale>
#include <QtGlobal>
#include <cerrno>
#include <limits>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace {

constexpr unsigned int kCopyBufferSize = 8192;
// Far more entries than an update package holds. Each entry costs folder walks and a file
// creation below the destination, so tens of thousands of (even empty) entries would keep the
// program busy for long; such a package is refused before anything is written.
constexpr int kMaxEntries = 4096;

// Bytes that may still be written below folder; the largest value when the system cannot tell.
quint64 freeBytes(const QString& folder)
{
    struct statvfs info;
    if (statvfs(QFile::encodeName(folder).constData(), &info) != 0)
        return std::numeric_limits<quint64>::max();
    return static_cast<quint64>(info.f_bavail) * static_cast<quint64>(info.f_frsize);
}

QString dataSize(quint64 bytes)
{
    const quint64 largest = static_cast<quint64>(std::numeric_limits<qint64>::max());
    return QLocale().formattedDataSize(static_cast<qint64>(bytes < largest ? bytes : largest));
}

// Adds execute for owner, group and others to the file's own permissions.
void makeExecutable(int fd)
{
    struct stat info;
    if (fstat(fd, &info) == 0)
        fchmod(fd, (info.st_mode & 07777) | S_IXUSR | S_IXGRP | S_IXOTH);
}

} // namespace

Decompress::Decompress(QObject* parent) : QObject(parent) {}

Decompress::~Decompress() = default;

bool Decompress::Unzip(const QString& zipPath, const QString& destFolder, QStringList& files, const QString& filter)
{
    bool written = false;
    m_written.clear();
    ZipReader zip(zipPath);
    if (zip.isOpen() && admitsEntryCount(zip, zipPath)) {
        for (int i = 0; i < zip.entryCount(); ++i) {
            ZipReader::Entry entry;
            if ((i > 0 && !zip.goToNext()) || !readEntry(zip, zipPath, &entry))
                break;
            if (entry.isFolder) {
                if (!createFolderEntry(entry, destFolder, files))
                    break;
            } else {
                if (!createEntryFolders(destFolder, entry.text))
                    break;
                if (ZipEntryName::matchesFilter(entry.text, filter)) {
                    written = fitsFreeSpace(zipPath, destFolder, entry.declaredSize) &&
                              writeFileEntry(zip, zipPath, destFolder, entry.text, files, Variant::Filtered) &&
                              !m_stopRequest;
                    break;
                }
            }
            if (m_stopRequest)
                break;
        }
    }
    if (!written)
        setCorruptedIfNoReason(zipPath);
    return written;
}

bool Decompress::Unzip(const QString& zipPath, const QString& destFolder, QStringList& files)
{
    bool ok = false;
    m_written.clear();
    ZipReader zip(zipPath);
    quint64 declared = 0;
    bool admitted = zip.isOpen() && admitsEntryCount(zip, zipPath);
    if (admitted && !zip.declaredFileBytes(&declared)) {
        setCorrupted(zipPath);
        admitted = false;
    }
    if (admitted && fitsFreeSpace(zipPath, destFolder, declared)) {
        const int total = zip.entryCount();
        emit progress(0, total);
        ok = true;
        for (int i = 0; ok && i < total; ++i) {
            ZipReader::Entry entry;
            if ((i > 0 && !zip.goToNext()) || !readEntry(zip, zipPath, &entry)) {
                ok = false;
                break;
            }
            if (entry.isFolder) {
                if (!createFolderEntry(entry, destFolder, files)) {
                    ok = false;
                    break;
                }
            } else {
                if (!createEntryFolders(destFolder, entry.text)) {
                    ok = false;
                    break;
                }
                // A file entry counts towards progress even when writing it failed.
                ok = writeFileEntry(zip, zipPath, destFolder, entry.text, files, Variant::Full);
            }
            emit progress(i + 1, total);
            if (m_stopRequest)
                ok = false;
        }
    }
    if (!ok)
        setCorruptedIfNoReason(zipPath);
    return ok;
}

bool Decompress::CreateDirectoryReflex(const QString& base, const QString& relPath)
{
    if (!ZipEntryName::isConfined(relPath))
        return false;
    const QString folders = ZipEntryName::normalized(relPath.left(relPath.lastIndexOf(QLatin1Char('/')) + 1));
    if (folders.isEmpty())
        return true; // no folder below base
    // Each folder entered from the one above it: a symbolic link on the way refuses the path.
    return fsw_makeDirBelow(QFile::encodeName(base).constData(), QFile::encodeName(folders).constData()) == FSW_OK;
}

bool Decompress::IsDirExist(const QString& path)
{
    return QDir(path).exists();
}

// Fetches the current entry's name and refuses names that are too long or would leave the
// destination folder.
bool Decompress::readEntry(ZipReader& zip, const QString& zipPath, ZipReader::Entry* entry)
{
    if (!zip.currentEntry(entry))
        return false;
    if (entry->nameTooLong || !ZipEntryName::isConfined(entry->text)) {
        setCorrupted(zipPath);
        return false;
    }
    return true;
}

bool Decompress::createFolderEntry(const ZipReader::Entry& entry, const QString& destFolder, QStringList& files)
{
    if (!createEntryFolders(destFolder, entry.text))
        return false;
    const QString folder = entry.text.left(entry.text.size() - 1);
    if (ZipEntryName::isBundleFolder(folder))
        files.append(destFolder + folder);
    return true;
}

bool Decompress::createEntryFolders(const QString& destFolder, const QString& name)
{
    if (CreateDirectoryReflex(destFolder, name))
        return true;
    m_errorText = tr("Could not create directory.");
    return false;
}

bool Decompress::writeFileEntry(ZipReader& zip, const QString& zipPath, const QString& destFolder, const QString& name,
                                QStringList& files, Variant variant)
{
    // An earlier entry of this run already wrote this path: replacing it would lose that file.
    const QString produced = ZipEntryName::normalized(name);
    if (m_written.contains(produced)) {
        setCorrupted(zipPath);
        return false;
    }
    if (!zip.openCurrent())
        return false;
    const QString path = destFolder + name;
    if (variant == Variant::Full)
        files.append(path);

    // Created below the destination without passing through a symbolic link, and only as a
    // regular file.
    const QByteArray base = QFile::encodeName(destFolder);
    const QByteArray local = QFile::encodeName(name);
    QFile file;
    int fd = -1;
    bool ok = fsw_createFileBelow(&fd, base.constData(), local.constData()) == FSW_OK;
    if (!ok) {
        m_errorText = qt_error_string(errno);
    } else if (!file.open(fd, QIODevice::WriteOnly, QFileDevice::AutoCloseHandle)) {
        ok = false;
        m_errorText = file.errorString();
        ::close(fd);
    }
    qint64 written = 0;
    if (ok) {
        char buffer[kCopyBufferSize];
        for (;;) {
            const int got = zip.readCurrent(buffer, sizeof buffer);
            if (got == 0)
                break;
            if (got < 0) {
                ok = false;
                setCorrupted(zipPath);
                break;
            }
            if (file.write(buffer, got) != got) {
                ok = false;
                m_errorText = file.errorString();
                break;
            }
            written += got;
        }
    }
    // The entry is intact only when its declared size was read and its CRC matches.
    if (!zip.closeCurrent() && ok) {
        ok = false;
        setCorrupted(zipPath);
    }
    if (file.isOpen()) {
        if (ok && !file.flush()) {
            ok = false;
            m_errorText = file.errorString();
        }
        if (ok && variant == Variant::Filtered && written == 0)
            ok = false;
        if (ok)
            makeExecutable(file.handle());
        file.close();
        if (ok && file.error() != QFileDevice::NoError) {
            ok = false;
            m_errorText = file.errorString();
        }
        // The failure is reported already; a partial file that cannot be removed is left.
        if (!ok)
            (void)fsw_removeFileBelow(base.constData(), local.constData());
    }
    if (ok)
        m_written.insert(produced);
    if (ok && variant == Variant::Filtered)
        files.append(path);
    return ok;
}

bool Decompress::admitsEntryCount(const ZipReader& zip, const QString& zipPath)
{
    if (zip.entryCount() <= kMaxEntries)
        return true;
    m_errorText = tr("Failed to extract.\nThe file %1 holds more than %2 entries.").arg(zipPath).arg(kMaxEntries);
    return false;
}

bool Decompress::fitsFreeSpace(const QString& zipPath, const QString& destFolder, quint64 bytes)
{
    const quint64 available = freeBytes(destFolder);
    if (bytes <= available)
        return true;
    m_errorText = tr("Not enough free space to extract.\nThe file %1 needs %2, but %3 has only %4 free.")
                      .arg(zipPath, dataSize(bytes), destFolder, dataSize(available));
    return false;
}

void Decompress::setCorrupted(const QString& zipPath)
{
    m_errorText = tr("Failed to extract.\nThe file %1 is corrupted. Try to download again.").arg(zipPath);
}

void Decompress::setCorruptedIfNoReason(const QString& zipPath)
{
    if (m_errorText.isEmpty())
        setCorrupted(zipPath);
}
