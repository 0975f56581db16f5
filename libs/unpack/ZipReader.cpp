/*
 * Wraps a minizip handle as a cursor over the archive's entries, with at most one entry open for
 * reading. Data flows through openCurrent, readCurrent until it returns 0, then closeCurrent,
 * which alone tells whether the content matched the declared size and CRC. The whole-archive
 * queries move the same cursor and refuse to run while an entry is open.
 */
#include "unpack/ZipReader.h"

#include "unpack/ZipEntryName.h"

#include <QFile>
#include <climits>
#include <cstring>
#include <unzip.h>
#include <zlib.h>

ZipReader::ZipReader(const QString& path)
{
    const QByteArray encoded = QFile::encodeName(path);
    unzFile zip = unzOpen(encoded.constData());
    if (!zip)
        return;
    unz_global_info info;
    std::memset(&info, 0, sizeof info);
    if (unzGetGlobalInfo(zip, &info) != UNZ_OK) {
        unzClose(zip);
        return;
    }
    // Set only once the entry count is known, so an archive whose global info cannot be read is
    // treated like one that did not open.
    m_zip = zip;
    m_entryCount = info.number_entry > static_cast<uLong>(INT_MAX) ? INT_MAX : static_cast<int>(info.number_entry);
}

ZipReader::~ZipReader()
{
    if (!m_zip)
        return;
    if (m_entryOpen)
        unzCloseCurrentFile(m_zip);
    unzClose(m_zip);
}

bool ZipReader::currentEntry(Entry* entry)
{
    if (!m_zip)
        return false;
    char name[ZipEntryName::kMaxNameBytes + 1];
    std::memset(name, 0, sizeof name);
    unz_file_info64 info;
    std::memset(&info, 0, sizeof info);
    if (unzGetCurrentFileInfo64(m_zip, &info, name, sizeof name, nullptr, 0, nullptr, 0) != UNZ_OK)
        return false;
    entry->nameTooLong = info.size_filename > static_cast<uLong>(ZipEntryName::kMaxNameBytes);
    // minizip adds no terminator when the name fills the buffer. A 512-byte name does so, and is
    // also flagged by nameTooLong.
    name[ZipEntryName::kMaxNameBytes] = '\0';
    entry->name = ZipEntryName::withForwardSlashes(QByteArray(name));
    // Bytes that are not UTF-8 turn into replacement characters here, so the folder test below
    // uses the raw name instead.
    entry->text = QString::fromUtf8(entry->name);
    entry->isFolder = ZipEntryName::isFolderEntry(entry->name);
    entry->declaredSize = info.uncompressed_size;
    return true;
}

bool ZipReader::goToNext()
{
    return m_zip && unzGoToNextFile(m_zip) == UNZ_OK;
}

bool ZipReader::openCurrent()
{
    if (!m_zip || m_entryOpen)
        return false;
    unz_file_info64 info;
    std::memset(&info, 0, sizeof info);
    if (unzGetCurrentFileInfo64(m_zip, &info, nullptr, 0, nullptr, 0, nullptr, 0) != UNZ_OK)
        return false;
    m_declaredSize = info.uncompressed_size;
    m_declaredCrc = info.crc;
    m_readSize = 0;
    m_readCrc = crc32(0L, nullptr, 0);
    m_entryOpen = unzOpenCurrentFile(m_zip) == UNZ_OK;
    return m_entryOpen;
}

int ZipReader::readCurrent(char* buffer, unsigned int size)
{
    if (!m_entryOpen)
        return UNZ_PARAMERROR;
    const int got = unzReadCurrentFile(m_zip, buffer, size);
    // m_readSize never exceeds m_declaredSize, so the subtraction cannot wrap. With 10 bytes
    // declared and 8 read, a chunk of 3 exceeds the remaining 2 and is refused uncounted.
    if (got > 0 && static_cast<quint64>(got) > m_declaredSize - m_readSize)
        return UNZ_BADZIPFILE;
    if (got > 0) {
        m_readSize += static_cast<quint64>(got);
        m_readCrc = crc32(m_readCrc, reinterpret_cast<const Bytef*>(buffer), static_cast<uInt>(got));
    }
    return got;
}

bool ZipReader::closeCurrent()
{
    if (!m_entryOpen)
        return false;
    m_entryOpen = false;
    const bool closed = unzCloseCurrentFile(m_zip) == UNZ_OK;
    // An entry closed before all its data was read fails here too, because the sizes differ.
    return closed && m_readSize == m_declaredSize && m_readCrc == m_declaredCrc;
}

// Visits entries from the first one until visit returns true. The result says whether the walk was
// readable, not whether anything was found, and the cursor stays where the walk ended.
bool ZipReader::walkEntries(const std::function<bool(const Entry&)>& visit)
{
    if (!m_zip || m_entryOpen)
        return false;
    if (m_entryCount > 0 && unzGoToFirstFile(m_zip) != UNZ_OK)
        return false;
    for (int i = 0; i < m_entryCount; ++i) {
        Entry entry;
        if ((i > 0 && !goToNext()) || !currentEntry(&entry))
            return false;
        if (visit(entry))
            return true;
    }
    return true;
}

bool ZipReader::declaredFileBytes(quint64* total)
{
    *total = 0;
    const bool walked = walkEntries([total](const Entry& entry) {
        // ~*total is the room left before overflow: with 5 left, an entry of 6 pins the sum at the
        // maximum instead of wrapping to a small number.
        if (!entry.isFolder)
            *total = entry.declaredSize > ~*total ? ~quint64(0) : *total + entry.declaredSize;
        return false;
    });
    // Puts the cursor back on the first entry, where Decompress::Unzip starts extracting without
    // another move.
    return walked && (m_entryCount == 0 || unzGoToFirstFile(m_zip) == UNZ_OK);
}

// A false result with *readable true means no entry matched; with *readable false the archive
// could not be walked.
bool ZipReader::holdsFileEntry(const QString& filter, bool* readable)
{
    bool found = false;
    *readable = walkEntries([&found, &filter](const Entry& entry) {
        found = !entry.isFolder && ZipEntryName::matchesFilter(entry.text, filter);
        return found;
    });
    return *readable && found;
}
