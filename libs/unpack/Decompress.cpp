#include "unpack/Decompress.h"

#include "unpack/ZipEntryName.h"

#include <QDir>
#include <QFile>

namespace {

constexpr unsigned int kCopyBufferSize = 8192;

} // namespace

Decompress::Decompress(QObject* parent) : QObject(parent) {}

Decompress::~Decompress() = default;

bool Decompress::Unzip(const QString& zipPath, const QString& destFolder, QStringList& files, const QString& filter)
{
    bool written = false;
    ZipReader zip(zipPath);
    if (zip.isOpen()) {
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
                    written = writeFileEntry(zip, zipPath, destFolder, entry.text, files, Variant::Filtered) &&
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
    ZipReader zip(zipPath);
    if (zip.isOpen()) {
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
    for (int slash = relPath.indexOf(QLatin1Char('/')); slash >= 0;
         slash = relPath.indexOf(QLatin1Char('/'), slash + 1)) {
        const QString folder = base + relPath.left(slash);
        if (!IsDirExist(folder) && !QDir().mkpath(folder))
            return false;
    }
    return true;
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
    if (!zip.openCurrent())
        return false;
    const QString path = destFolder + name;
    if (variant == Variant::Full)
        files.append(path);

    QFile file(path);
    bool ok = file.open(QIODevice::WriteOnly | QIODevice::Truncate);
    qint64 written = 0;
    if (!ok) {
        m_errorText = file.errorString();
    } else {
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
    // The entry's CRC is only known once all of it was read: a mismatch fails the file.
    if (!zip.closeCurrent() && ok) {
        ok = false;
        setCorrupted(zipPath);
    }
    if (file.isOpen()) {
        file.close();
        if (ok && file.error() != QFileDevice::NoError) {
            ok = false;
            m_errorText = file.errorString();
        }
        if (ok && variant == Variant::Filtered && written == 0)
            ok = false;
        if (ok)
            file.setPermissions(file.permissions() | QFileDevice::ExeOwner | QFileDevice::ExeGroup |
                                QFileDevice::ExeOther);
        else
            file.remove();
    }
    if (ok && variant == Variant::Filtered)
        files.append(path);
    return ok;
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
