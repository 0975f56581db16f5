#pragma once
// Extracts zip update packages into a folder: every entry, or the first file entry that matches
// a wildcard filter. Entry names are confined to the folder and never pass through a symbolic
// link in it; a file whose data cannot be read back intact is removed, never left looking
// extracted; two entries that lead to the same path fail the extraction. The work is bounded by
// what the package declares: a package of more than 4096 entries, or whose declared sizes do not
// fit the free space of the folder, is refused before anything is written, and no entry yields
// more bytes than it declares.
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>
#include <atomic>

#include "unpack/ZipReader.h"

class Decompress : public QObject {
    Q_OBJECT
public:
    explicit Decompress(QObject* parent = nullptr);
    ~Decompress() override;

    // Extracts the first file entry matching filter; true when it was written (at least one byte).
    // Folder entries met on the way are created; the written path is appended to files.
    [[nodiscard]] bool Unzip(const QString& zipPath, const QString& destFolder, QStringList& files,
                             const QString& filter);
    // Extracts every entry, emitting progress; true when all were written. destFolder ends with
    // "/" in both variants. On false, errorText() says why.
    [[nodiscard]] bool Unzip(const QString& zipPath, const QString& destFolder, QStringList& files);

    // Creates every folder of relPath up to its last "/" below base; false for a path that would
    // leave base, pass through a symbolic link below base, or a folder that cannot be made.
    [[nodiscard]] static bool CreateDirectoryReflex(const QString& base, const QString& relPath);
    static bool IsDirExist(const QString& path);

    // May be set from another thread; Unzip ends, failing, after the entry in hand.
    void setStopRequest(bool stop) { m_stopRequest = stop; }
    bool stopRequest() const { return m_stopRequest; }

    // Why the last failing Unzip failed; never cleared by Unzip.
    const QString& errorText() const { return m_errorText; }

signals:
    void progress(int done, int total);

private:
    enum class Variant { Filtered, Full };

    [[nodiscard]] bool readEntry(ZipReader& zip, const QString& zipPath, ZipReader::Entry* entry);
    [[nodiscard]] bool createFolderEntry(const ZipReader::Entry& entry, const QString& destFolder, QStringList& files);
    [[nodiscard]] bool createEntryFolders(const QString& destFolder, const QString& name);
    [[nodiscard]] bool writeFileEntry(ZipReader& zip, const QString& zipPath, const QString& destFolder,
                                      const QString& name, QStringList& files, Variant variant);
    // A package of more entries than any update package holds is refused before anything else.
    [[nodiscard]] bool admitsEntryCount(const ZipReader& zip, const QString& zipPath);
    // Whether bytes (declared sizes) fit the free space below destFolder; false with the reason.
    [[nodiscard]] bool fitsFreeSpace(const QString& zipPath, const QString& destFolder, quint64 bytes);
    void setCorrupted(const QString& zipPath);
    void setCorruptedIfNoReason(const QString& zipPath);

    std::atomic<bool> m_stopRequest{false};
    QString m_errorText;
    // The paths (normalised, relative) of the files the running Unzip wrote.
    QSet<QString> m_written;
};
