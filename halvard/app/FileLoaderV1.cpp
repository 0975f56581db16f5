#include "app/FileLoaderV1.h"

#include "app/DevStateAddresses.h"
#include "app/HlvdObject.h"
#include "app/ProjectFileTexts.h"

#include "device/family/TarnScpConverter.h"

#include "FileCache/fcache_FileAccessor.h"

#include <QDomDocument>
#include <QDomElement>
#include <QFile>
#include <QStringList>
#include <QXmlStreamReader>
#include <cerrno>

namespace {

constexpr int kTarnA = 1;

// Two decimal parts a.b with 10 * a + b (32 bits, unsigned) below 2; a part that is not a
// number counts 0.
bool isSupportedVersion(const QString& version)
{
    const QStringList parts = version.split(QLatin1Char('.'));
    if (parts.size() != 2)
        return false;
    const u32 major = static_cast<u32>(parts[0].toInt(nullptr, 10));
    const u32 minor = static_cast<u32>(parts[1].toInt(nullptr, 10));
    return major * 10u + minor < 2u;
}

// A real file has four levels of elements (tarn_device, tarn, param_set, param); elements the
// format does not name may stand inside any of them and are passed over. The DOM reader recurses
// once per level, so a bound far above real files keeps a deep file from running it out of stack.
constexpr int kMaxElementDepth = 64;

// Larger than any real file (24 racks of 32 channels, well under a MiB) by far.
constexpr u64 kMaxFileSize = 64u * 1024u * 1024u;

// True when the text may go to the DOM reader: well-formed XML without a document type
// declaration, nested no deeper than the bound. The stream reader refuses what the DOM reader
// would let pass, such as a reference to an entity that is declared nowhere.
bool isPlainWellFormedXml(const QByteArray& text)
{
    QXmlStreamReader reader(text);
    int depth = 0;
    while (!reader.atEnd()) {
        switch (reader.readNext()) {
        case QXmlStreamReader::DTD:
            return false;
        case QXmlStreamReader::StartElement:
            if (++depth > kMaxElementDepth)
                return false;
            break;
        case QXmlStreamReader::EndElement:
            --depth;
            break;
        default:
            break;
        }
    }
    return !reader.hasError();
}

// Why the file system refused, in the system's words; a refusal without an error number is no
// file of the format.
QString systemFailure()
{
    return errno != 0 ? Hlvd::fileFailureText(errno) : QString::fromLatin1(Hlvd::kDifferentKindOfData);
}

// The whole file, read through the file-system wrapper, which refuses at once what is no regular
// file: a FIFO would hold the GUI thread in open() until some writer came. False with the reason
// in errorText; a file too large for any real one reads as an empty text.
bool readWholeFile(const QString& path, QByteArray& text, QString& errorText)
{
    FILECACHE::FileAccessor file;
    errno = 0;
    u64 size = 0;
    if (klib_failed(file.open(QFile::encodeName(path).constData(), FILECACHE::FileAccessor::OPEN_READ)) ||
        !file.length(&size)) {
        errorText = systemFailure();
        return false;
    }
    if (size > kMaxFileSize)
        return true;
    text.resize(static_cast<int>(size));
    u32 got = 0;
    if (size > 0 && klib_failed(file.read(text.data(), static_cast<u32>(size), &got))) {
        errorText = systemFailure();
        return false;
    }
    text.resize(static_cast<int>(got)); // a file that shrank meanwhile gives what it still had
    return true;
}

} // namespace

bool FileLoaderV1::isCompatibleModel(int modelType)
{
    return modelType >= 1 && modelType <= 4;
}

kerr_t FileLoaderV1::setupModel(u32 slot)
{
    if (isCompatibleModel(m_document.getMountModelType(slot)))
        return 0;
    if (m_document.hasTargetDevice(slot))
        return KLIB_E_FAIL_S32;
    return m_document.mount(slot, kTarnA);
}

kerr_t FileLoaderV1::loadFile(const QString& path, QString& errorText)
{
    QByteArray text;
    if (!readWholeFile(path, text, errorText))
        return KLIB_E_FAIL_S32;
    QDomDocument dom;
    if (!isPlainWellFormedXml(text) || !dom.setContent(text, false)) {
        errorText = QString::fromLatin1(Hlvd::kDifferentKindOfData);
        return KLIB_E_FAIL_S32;
    }
    const QDomElement root = dom.documentElement();
    if (root.tagName() != QLatin1String("tarn_device")) {
        errorText = QString::fromLatin1(Hlvd::kDifferentKindOfData);
        return KLIB_E_FAIL_S32;
    }
    if (!isSupportedVersion(root.attribute(QStringLiteral("version"), QStringLiteral("0.0")))) {
        errorText = QString::fromLatin1(Hlvd::kVersionError);
        return KLIB_E_FAIL_S32;
    }

    for (QDomElement tarn = root.firstChildElement(); !tarn.isNull();
         tarn = tarn.nextSiblingElement(QStringLiteral("tarn"))) {
        if (tarn.tagName() != QLatin1String("tarn")) {
            errorText = QString::fromLatin1(Hlvd::kDifferentKindOfData);
            return KLIB_E_FAIL_S32;
        }
        bool isNumber = false;
        const u32 slot = tarn.attribute(QStringLiteral("devid")).toUInt(&isNumber, 10);
        if (!isNumber || setupModel(slot) < 0)
            continue;
        if (searchV1ParamAndSet(slot, tarn, errorText) < 0)
            return KLIB_E_FAIL_S32;
    }
    return 0;
}

kerr_t FileLoaderV1::searchV1ParamAndSet(u32 slot, const QDomElement& tarnElement, QString& errorText)
{
    const QDomElement paramSet = tarnElement.firstChildElement();
    if (paramSet.tagName() != QLatin1String("param_set")) {
        errorText = QString::fromLatin1(Hlvd::kDifferentKindOfData);
        return KLIB_E_FAIL_S32;
    }
    if (!isSupportedVersion(paramSet.attribute(QStringLiteral("version")))) {
        errorText = QString::fromLatin1(Hlvd::kVersionError);
        return KLIB_E_FAIL_S32;
    }
    for (QDomElement param = paramSet.firstChildElement(); !param.isNull();
         param = param.nextSiblingElement(QStringLiteral("param"))) {
        if (param.tagName() != QLatin1String("param"))
            continue;
        bool xRead = false;
        bool yRead = false;
        bool valueRead = false;
        const int x = param.attribute(QStringLiteral("x")).toInt(&xRead, 10);
        const int y = param.attribute(QStringLiteral("y")).toInt(&yRead, 10);
        const int value = param.attribute(QStringLiteral("val")).toInt(&valueRead, 10);
        if (!xRead || !yRead || !valueRead)
            continue;
        // An address the converter does not map leaves the memory address empty, which the slot
        // refuses; a refused write (read-only, connecting) skips that one parameter, as the older
        // program did.
        QString memoryAddress;
        KVariant memoryValue;
        (void)Tarn::ScpConverter::scpAddrToUiAddr(param.attribute(QStringLiteral("address"), QStringLiteral("?")),
                                                  static_cast<u32>(x), static_cast<u32>(y), KVariant(value),
                                                  memoryAddress, memoryValue);
        (void)m_document.setParamDirect(slot, memoryAddress, memoryValue, Hlvd::kUserContext);
    }
    return 0;
}

kerr_t Hlvd::HlvdObject::loadV1Data(const QString& path, QString& errorText)
{
    FileLoaderV1 loader(*this);
    return loader.loadFile(path, errorText);
}
