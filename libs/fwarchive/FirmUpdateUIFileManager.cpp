/*
 * Takes a firmware archive from its path to a pair of image paths: it loads the archive, checks
 * product name and model, unpacks into the first base folder that accepts it and scans the result
 * for the images. The unpack method runs this whole chain and stores archive, device type, folder
 * and image paths in members. The path and type getters hand out those members, so their answers
 * belong to the latest unpack attempt. Version and series queries decode the loaded archive afresh
 * on each call. The unpacked folder lives on disk until a later unpack or the destructor removes
 * it.
 */
#include "fwarchive/FirmUpdateUIFileManager.h"

#include "FileCache/fcache_FileAccessor.h"
#include "FileCache/fcache_MBDF.h"
#include "FileCache/fcache_Status.h"
#include "KLIB/kbytes.h"
#include "KLIB/klib_makeVersion.h"
#include "KLIB/klib_status.h"
#include "rackmodel/ModelTable.h"
#include "fsw/fsw.h"

#include <QFile>
#include <QStandardPaths>

#include <cstdio>
#include <cstring>

namespace {

const char kProductPrefix[] = "Hlvd";
// Must equal the length of kProductPrefix without its terminating 0, because getModelName cuts by
// this count and does not compare the text.
const int kPrefixLength = 4;
const char kFolderPrefix[] = "HlvdMBDFOut";
const char kDataFolder[] = "data";
// Includes the terminating 0 that getFileName puts in the last byte.
const u32 kDirNameSize = 512;

// The result owns the bytes. Callers use constData() on the temporary within one call expression,
// after which the pointer would dangle.
QByteArray nativePath(const QString& path)
{
    return QFile::encodeName(path);
}

QString modelNameOf(const std::string& productName)
{
    QString model;
    FirmUpdateUIFileManager::getModelName(QString::fromUtf8(productName.c_str()), model);
    return model;
}

} // namespace

FirmUpdateUIFileManager::FirmUpdateUIFileManager() : m_archive(FILECACHE::MBDF::KIND_ARCHIVE) {}

// Also covers a failed unpack: m_unpackFolder is set before each attempt, so a partly written
// folder is still known here.
FirmUpdateUIFileManager::~FirmUpdateUIFileManager()
{
    removeUnpackedFolder();
}

u32 FirmUpdateUIFileManager::unpack(const QString& archivePath, volatile bool* stop, FILECACHE::IMBDFObserver* observer,
                                    QString& productName, QStringList& versions)
{
    m_archivePath = archivePath;
    QString archiveFolder;
    QString archiveName;
    getFileInfo(archivePath, archiveFolder, archiveName);
    m_archive.initialize(nullptr);
    // Happens before the new archive is loaded, so the earlier folder is gone even if the load
    // then fails. The flag is set by the first success and is not reset afterwards.
    if (m_rePushed)
        removeUnpackedFolder();

    const u32 loaded =
        m_archive.load(nativePath(archiveFolder).constData(), nativePath(archiveName).constData(), nullptr);
    if (klib_failed(loaded))
        return loaded == FILECACHE::FCACHE_E_INVALID_DATA ? kErrInvalidData : kErrLoad;

    const QString product = QString::fromUtf8(m_archive.productName().c_str());
    // The comparison is case-sensitive and must come before getModelName, which would cut four
    // characters off any name.
    if (!product.startsWith(QLatin1String(kProductPrefix)))
        return kErrNoPrefix;
    QString model;
    getModelName(product, model);
    const int type = Hlvd::getModelType(model.toUtf8().constData());
    // Stored before the test, so an unknown model leaves 0 here and getFileDeviceType reports
    // failure instead of the previous archive's type.
    m_fileDeviceType = static_cast<u32>(type);
    if (type == 0)
        return kErrUnknownModel;

    QString bases[3];
    makeFolderPathList(archiveFolder, bases[0], bases[1], bases[2]);
    QString folderName;
    makeFolderName(archivePath, folderName);

    bool unpacked = false;
    for (const QString& base : bases) {
        // Assigned before the attempt because removeUnpackedFolder and getFileName both work on
        // this member.
        m_unpackFolder = base + "/" + folderName;
        // The folder name depends only on the archive's modification time, so a leftover from an
        // earlier run can have the same name. Old files in it could be picked up by getFileName.
        removeUnpackedFolder();
        // Whatever the cause of the failure, the next base folder is tried.
        if (klib_failed(m_archive.unpack(nativePath(m_unpackFolder).constData(), stop, observer)))
            continue;
        // Once unpacking has succeeded, a data folder that cannot be listed ends the search; the
        // remaining bases are not tried.
        if (klib_failed(getFileName()))
            return kErrUnknownModel;
        unpacked = true;
        break;
    }
    if (!unpacked)
        return kErrNoFolder;

    const u32 result = getVersion(productName, versions);
    if (!klib_failed(result))
        m_rePushed = true;
    return result;
}

u32 FirmUpdateUIFileManager::removeUnpackedFolder()
{
    return FILECACHE::FileAccessor::remove(nativePath(m_unpackFolder).constData(), true);
}

u32 FirmUpdateUIFileManager::getModelFilePath(QString& path) const
{
    path = m_modelFilePath;
    return 0;
}

u32 FirmUpdateUIFileManager::getOrvikFilePath(QString& path) const
{
    path = m_orvikFilePath;
    return 0;
}

// Only fileVersion comes from the list; the other version texts are decoded from the loaded
// archive. With fewer than four entries the version outputs and the valid flag stay untouched
// although the result is 0, so the caller has to preset the flag to false.
u32 FirmUpdateUIFileManager::getVersionInfo(const QString& productName, QString& modelName, const QStringList& versions,
                                            QString& fileVersion, QString& modelVersionText, QString& moduleVersionText,
                                            QString& allVersionsText, bool& valid) const
{
    getModelName(productName, modelName);
    if (versions.size() < 4)
        return 0;
    fileVersion = versions.at(0);
    QString texts[4];
    const u32 result = getDispVersion(texts[0], texts[1], texts[2], texts[3]);
    const QString separator = QStringLiteral("  ,   ");
    modelVersionText = texts[0];
    // Joins the texts of words 1 and 3; word 2 appears only in allVersionsText.
    moduleVersionText = texts[1] + separator + texts[3];
    allVersionsText = texts[0] + separator + texts[1] + separator + texts[2] + separator + texts[3];
    valid = true;
    return result;
}

bool FirmUpdateUIFileManager::versionWords(u32 words[4]) const
{
    // Four words of four bytes make the 16. A null pointer gives the reader length 0, so the reads
    // fail and ok() returns false.
    const u8* bytes = m_archive.productVersion();
    KLIB::ByteReader reader(bytes, bytes == nullptr ? 0 : 16);
    for (int i = 0; i < 4; ++i)
        words[i] = reader.readU32LE();
    return reader.ok();
}

// A bad word 0 does not stop the method: its result is kept to the end, and the other three texts
// are still filled in.
u32 FirmUpdateUIFileManager::getDispVersion(QString& modelVersionText, QString& word1Text, QString& word2Text,
                                            QString& word3Text) const
{
    u32 words[4] = {0, 0, 0, 0};
    versionWords(words);
    char text[10];
    const u32 result = klib_makeVersionString(text, sizeof(text), words[0]);
    modelVersionText = QString::fromLatin1(text);
    QString* out[3] = {&word1Text, &word2Text, &word3Text};
    for (int i = 0; i < 3; ++i) {
        int a = 0, b = 0, c = 0;
        // The fourth part is not requested, so the display text has three parts where getVersion
        // shows four.
        klib_decodeVersion_orvik(&a, &b, &c, nullptr, words[i + 1]);
        *out[i] = QStringLiteral("%1.%2.%3").arg(a).arg(b).arg(c);
    }
    return klib_failed(result) ? KLIB_E_FAIL : 0;
}

// Word 0 is decoded before anything is appended, so a bad one leaves the list as it was, though
// productName is already set.
u32 FirmUpdateUIFileManager::getVersion(QString& productName, QStringList& versions) const
{
    productName = QString::fromUtf8(m_archive.productName().c_str());
    u32 words[4] = {0, 0, 0, 0};
    versionWords(words);
    int isV = 0, major = 0, minor = 0, sub = 0;
    u8 letter = 0;
    if (klib_failed(klib_decodeVersion(&isV, &major, &minor, &sub, &letter, words[0])))
        return kErrBadVersion;
    // The parts follow each other without separators: isV 0 with 1, 0, 3 and letter b gives
    // "r103b".
    versions.append(QStringLiteral("%1%2%3%4%5")
                        .arg(isV ? "v" : "r")
                        .arg(major)
                        .arg(minor)
                        .arg(sub)
                        .arg(QChar(static_cast<char>(letter))));
    for (int i = 1; i < 4; ++i) {
        int a = 0, b = 0, c = 0, d = 0;
        klib_decodeVersion_orvik(&a, &b, &c, &d, words[i]);
        // Without separators the text cannot be split back into its parts: 1, 12, 0, 0 and 11, 2,
        // 0, 0 both give "v11200".
        versions.append(QStringLiteral("v%1%2%3%4").arg(a).arg(b).arg(c).arg(d));
    }
    return 0;
}

// Cuts by position: "HlvdTarn-A" gives "Tarn-A", and a name of four characters or fewer gives an
// empty model.
u32 FirmUpdateUIFileManager::getModelName(const QString& productName, QString& modelName)
{
    modelName = productName.size() > kPrefixLength ? productName.mid(kPrefixLength) : QString();
    return 0;
}

u32 FirmUpdateUIFileManager::getModelName(QString& modelName) const
{
    modelName = modelNameOf(m_archive.productName());
    return 0;
}

// Judges the loaded archive's product name by exact match, so setFileDeviceType has no influence
// here. A model listed in neither this method nor isLSeries belongs to neither series.
bool FirmUpdateUIFileManager::isHSeries() const
{
    const QString model = modelNameOf(m_archive.productName());
    return model == "Tarn-A" || model == "Tarn-B" || model == "Tarn-C" || model == "Tarn-E";
}

bool FirmUpdateUIFileManager::isLSeries() const
{
    return modelNameOf(m_archive.productName()) == "Ilmar-A";
}

u32 FirmUpdateUIFileManager::getFileDeviceType(u32& type) const
{
    type = m_fileDeviceType;
    return m_fileDeviceType == 0 ? KLIB_E_FAIL : 0;
}

// Expects the name without the product prefix, as unpack passes it. An unknown name overwrites the
// stored type with 0; a null one leaves it alone.
u32 FirmUpdateUIFileManager::setFileDeviceType(const char* modelName)
{
    if (modelName == nullptr)
        return KLIB_E_FAIL;
    m_fileDeviceType = static_cast<u32>(Hlvd::getModelType(modelName));
    return m_fileDeviceType == 0 ? kErrUnknownModel : 0;
}

// Splits at the last slash: "/a/b.bin" gives "/a" and "b.bin". A path without a slash goes whole
// into both outputs.
u32 FirmUpdateUIFileManager::getFileInfo(const QString& path, QString& folder, QString& fileName)
{
    const int slash = path.lastIndexOf('/');
    if (slash < 0) {
        folder = path;
        fileName = path;
    } else {
        folder = path.left(slash);
        fileName = path.mid(slash + 1);
    }
    return 0;
}

// The result 0 stands for a failed query as well as an empty file. Sizes from 4 GiB up keep only
// their low 32 bits.
u32 FirmUpdateUIFileManager::getFileSize(const QString& path)
{
    u64 size = 0;
    if (klib_failed(static_cast<u32>(fsw_getSize(&size, nativePath(path).constData()))))
        return 0;
    return static_cast<u32>(size);
}

// The output order is the order in which unpack tries the folders.
u32 FirmUpdateUIFileManager::makeFolderPathList(const QString& archiveFolder, QString& first, QString& second,
                                                QString& third)
{
    first = QStandardPaths::writableLocation(QStandardPaths::HomeLocation);
    second = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    third = archiveFolder;
    std::printf("path1 : %s", nativePath(first).constData());
    std::printf("path2 : %s", nativePath(second).constData());
    std::printf("path3 : %s", nativePath(third).constData());
    // The texts above end without a newline, so they could otherwise stay in the output buffer.
    std::fflush(stdout);
    return 0;
}

u32 FirmUpdateUIFileManager::makeFolderName(const QString& archivePath, QString& name)
{
    // The modification time in local time, out-of-range fields replaced so that the name keeps
    // its form.
    FILECACHE::FileAccessor::DateTime local{};
    // A time that cannot be read leaves zeros, replaced below like any field out of range.
    (void)FILECACHE::FileAccessor::dateTime(nativePath(archivePath).constData(),
                                            FILECACHE::FileAccessor::DATETIME_MODIFIED, local, true);
    // The prefix has 11 characters and a full time stamp 14, so 26 bytes with the terminating 0
    // fit. 5 March 2024, 14:07:09 gives "HlvdMBDFOut20240305140709".
    char text[32];
    std::snprintf(text, sizeof(text), "%s%04d%02d%02d%02d%02d%02d", kFolderPrefix, local.year, local.month, local.day,
                  local.hour, local.minute, local.second);
    name = QString::fromLatin1(text);
    return 0;
}

// If several entries match one kind, the last one listed wins. A kind without a match leaves its
// path ending in the slash after "data", and the result does not show this.
u32 FirmUpdateUIFileManager::getFileName()
{
    const QString dataFolder = m_unpackFolder + "/" + kDataFolder;
    FSW_DIR_HANDLE listing = nullptr;
    const FSW_ER opened = fsw_openDir(&listing, nativePath(dataFolder).constData());
    if (klib_failed(static_cast<u32>(opened)))
        return static_cast<u32>(opened);
    QString imageName;
    QString moduleName;
    char name[kDirNameSize];
    for (;;) {
        // An empty name is part of the end test, so the previous entry's name must not survive
        // into the next read.
        std::memset(name, 0, sizeof(name));
        const u32 read = static_cast<u32>(fsw_readDir(listing, name, kDirNameSize));
        name[kDirNameSize - 1] = '\0';
        // The loop ends only when a failing read also left the name empty; an entry delivered
        // along with a failure code is still examined.
        if (read == static_cast<u32>(FSW_E_NOENT) && name[0] == '\0')
            break;
        if (klib_failed(read) && name[0] == '\0')
            break;
        // A dot and a three-letter extension need four characters, so shorter names, "." and ".."
        // among them, cannot match.
        if (std::strlen(name) < 4)
            continue;
        // A name without '.' has no extension and names neither image.
        const char* dot = std::strchr(name, '.');
        if (dot == nullptr)
            continue;
        // The extension starts after the first dot, so "fw.1.BIN" yields "1.BIN" and is passed
        // over. Only three characters are compared, with case: "ovk2" matches, "bin" does not.
        const char* extension = dot + 1;
        if (std::strncmp(extension, "ovk", 3) == 0)
            moduleName = QFile::decodeName(name);
        else if (std::strncmp(extension, "BIN", 3) == 0 || std::strncmp(extension, "prg", 3) == 0)
            imageName = QFile::decodeName(name);
    }
    const u32 closed = static_cast<u32>(fsw_closeDir(listing));
    m_modelFilePath = dataFolder + "/" + imageName;
    m_orvikFilePath = dataFolder + "/" + moduleName;
    return closed;
}
