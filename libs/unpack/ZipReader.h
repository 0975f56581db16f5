#pragma once
// Owns one archive opened through minizip's unzip interface and walks its entries in archive
// order; the archive and any open entry are closed when the reader goes.
#include <QByteArray>
#include <QString>
#include <QtGlobal>
#include <functional>

class ZipReader {
public:
    // The stored facts of the current entry that extraction needs.
    struct Entry {
        QByteArray name; // stored name, "\" already turned into "/"
        QString text;    // the name decoded as UTF-8
        bool isFolder = false;
        bool nameTooLong = false;
        quint64 declaredSize = 0; // uncompressed, as the central directory states it
    };

    explicit ZipReader(const QString& path);
    ~ZipReader();
    ZipReader(const ZipReader&) = delete;
    ZipReader& operator=(const ZipReader&) = delete;

    bool isOpen() const { return m_zip != nullptr; }
    // Number of entries in the archive (0 when it is not open).
    int entryCount() const { return m_entryCount; }

    // The current entry's name; false when the archive cannot tell it.
    [[nodiscard]] bool currentEntry(Entry* entry);
    [[nodiscard]] bool goToNext();

    [[nodiscard]] bool openCurrent();
    // Bytes read into buffer, 0 at the end of the entry, negative on an archive error and for data
    // past the entry's declared size: nothing beyond what the package declares is handed out.
    [[nodiscard]] int readCurrent(char* buffer, unsigned int size);
    // Closes the current entry; true only when exactly its declared size was read and those bytes
    // match its CRC (the zip library checks the CRC only once every declared byte came, so an
    // entry whose data ends early would pass).
    [[nodiscard]] bool closeCurrent();

    // The declared sizes of all file entries added up (at most the largest quint64), walking the
    // central directory from the first entry; the walk ends there again. False when the archive
    // cannot be walked.
    [[nodiscard]] bool declaredFileBytes(quint64* total);

    // Whether the archive holds a file entry matching filter (see ZipEntryName::matchesFilter).
    // False with *readable false when the archive cannot be walked.
    bool holdsFileEntry(const QString& filter, bool* readable);

private:
    // Visits the entries from the first on until visit answers true; false when the archive
    // cannot be walked.
    [[nodiscard]] bool walkEntries(const std::function<bool(const Entry&)>& visit);

    void* m_zip = nullptr;
    int m_entryCount = 0;
    bool m_entryOpen = false;
    // The open entry: what its headers declare and what was read of it so far.
    quint64 m_declaredSize = 0;
    unsigned long m_declaredCrc = 0;
    quint64 m_readSize = 0;
    unsigned long m_readCrc = 0;
};
