#pragma once
// Rack firmware update archives: an MBDF "Archive" whose top block names the rack model
// ("Hlvd" + model name) and carries four version words (little-endian): word 0 the rack firmware
// version, words 1 to 3 network-audio style a.b.c.d versions. Its file blocks unpack into a
// folder "data" holding the rack firmware image (extension beginning "BIN" or "prg") and the
// module firmware file (extension beginning "ovk").
//
// unpack loads and checks the archive and unpacks it into "HlvdMBDFOut" + the archive's local
// modification time (YYYYMMDDhhmmss), below the first of home, documents or the archive's own
// folder that takes it. The folder is removed again by the destructor or the next unpack.
// GUI thread only; no lock.
//
// Results: 0 or more success, else
//   kErrInvalidData  the archive is not valid MBDF data
//   kErrLoad         any other load failure (unreadable, not an "Archive", bad blocks, no memory)
//   kErrNoPrefix     the product name does not begin with "Hlvd"
//   kErrUnknownModel the model is not known, or the data folder cannot be listed
//   kErrNoFolder     no candidate folder takes the unpacked archive
//   kErrBadVersion   version word 0 is not a rack version word
#include "FileCache/fcache_ArchiveFile.h"
#include "FileCache/fcache_IMBDFObserver.h"
#include "KLIB/ktypes.h"

#include <QString>
#include <QStringList>

class FirmUpdateUIFileManager {
public:
    static constexpr u32 kErrNoPrefix = 0x80000003;
    static constexpr u32 kErrUnknownModel = 0x80000004;
    static constexpr u32 kErrBadVersion = 0x80000007;
    static constexpr u32 kErrNoFolder = 0x80000009;
    static constexpr u32 kErrInvalidData = 0x8000000a;
    static constexpr u32 kErrLoad = 0x8000000b;

    FirmUpdateUIFileManager();
    virtual ~FirmUpdateUIFileManager();
    FirmUpdateUIFileManager(const FirmUpdateUIFileManager&) = delete;
    FirmUpdateUIFileManager& operator=(const FirmUpdateUIFileManager&) = delete;

    // Loads, checks and unpacks the archive. On success productName receives the whole product
    // name and four compact version texts are appended to versions.
    u32 unpack(const QString& archivePath, volatile bool* stop, FILECACHE::IMBDFObserver* observer,
               QString& productName, QStringList& versions);
    // Removes the folder of the last unpack attempt with everything in it.
    u32 removeUnpackedFolder();

    u32 getModelFilePath(QString& path) const;
    u32 getOrvikFilePath(QString& path) const;
    u32 getVersionInfo(const QString& productName, QString& modelName, const QStringList& versions,
                       QString& fileVersion, QString& modelVersionText, QString& moduleVersionText,
                       QString& allVersionsText, bool& valid) const;
    // Word 0 as "V2.01a" ("V?.???" and KLIB_E_FAIL when invalid); words 1 to 3 as "a.b.c".
    u32 getDispVersion(QString& modelVersionText, QString& word1Text, QString& word2Text, QString& word3Text) const;
    // The product name and "v201a", "v4121", ... (nothing appended, kErrBadVersion, when word 0 is
    // invalid).
    u32 getVersion(QString& productName, QStringList& versions) const;
    static u32 getModelName(const QString& productName, QString& modelName);
    u32 getModelName(QString& modelName) const;
    bool isHSeries() const;
    bool isLSeries() const;
    // The model type of the last accepted archive; KLIB_E_FAIL and 0 when none.
    u32 getFileDeviceType(u32& type) const;
    u32 setFileDeviceType(const char* modelName);
    bool checkRePushed() const { return m_rePushed; }

    static u32 getFileInfo(const QString& path, QString& folder, QString& fileName);
    static u32 getFileSize(const QString& path);
    static u32 makeFolderPathList(const QString& archiveFolder, QString& first, QString& second, QString& third);
    static u32 makeFolderName(const QString& archivePath, QString& name);
    // Scans the unpack folder's "data" folder for the two images.
    u32 getFileName();

    const QString& unpackFolder() const { return m_unpackFolder; }
    const QString& archivePath() const { return m_archivePath; }

private:
    // The four words of the loaded archive's product version; false when none is loaded.
    bool versionWords(u32 words[4]) const;

    FILECACHE::ArchiveFile m_archive;
    QString m_archivePath;
    QString m_unpackFolder;
    QString m_modelFilePath;
    QString m_orvikFilePath;
    bool m_rePushed = false;
    u32 m_fileDeviceType = 0;
};
