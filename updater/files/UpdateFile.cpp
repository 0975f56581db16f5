/*
 * Loads one firmware image into memory and reads its version and product name from a trailer near
 * the end of the read length. load gets that length from readLengthFor, copies the bytes into data
 * and closes the file again, so getData later serves pieces from memory without touching the disk.
 */
#include "files/UpdateFile.h"

#include "KLIB/kbytes.h"

namespace {

const int kVersionBack = 245;
const int kProductBack = 225;
const int kVersionSize = 5;
const int kProductSize = 16;

} // namespace

UpdateFile::UpdateFile() = default;

UpdateFile::~UpdateFile() = default;

int UpdateFile::initialize()
{
    fileName.clear();
    productName.clear();
    version.clear();
    readLength = 0;
    nominalLength = 0;
    data.clear();
    updated = false;
    return 0;
}

quint32 UpdateFile::readLengthFor(quint64 size, bool boot)
{
    quint32 program = 0;
    switch (static_cast<quint32>(size)) {
    case 0x100000:
    case 0x200000:
        program = 0x10F010;
        break;
    case 0x300000:
        program = 0x20F010;
        break;
    case 0x400000:
        program = 0x30F010;
        break;
    case 0x620000:
    case 0x700000:
        program = 0x60F010;
        break;
    default:
        return 0;
    }
    // The boot length is the same for each accepted size, but the size still has to be an accepted
    // one.
    return boot ? 0xE0000 : program;
}

QString UpdateFile::versionText(const QByteArray& bytes)
{
    const QString unknown = QStringLiteral("Unknown");
    if (bytes.size() < kVersionSize)
        return unknown;
    for (int i = 0; i < kVersionSize; ++i) {
        const unsigned char c = static_cast<unsigned char>(bytes[i]);
        if (c < 0x20 || c >= 0x7F)
            return unknown;
    }
    const QString text = QString::fromLatin1(bytes.constData(), kVersionSize);
    const QChar kind = text[0];
    // Only a V or R with a digit behind it is rewritten: "r310b" becomes "R310B", then "R3.10B".
    const bool versionForm = (kind == 'V' || kind == 'v' || kind == 'R' || kind == 'r') && text[1].isDigit();
    if (!versionForm)
        return text;
    QString upper = text.toUpper();
    return upper.insert(2, '.');
}

bool UpdateFile::load(const QString& path, bool boot)
{
    setFileName(path);
    if (!open(QIODevice::ReadOnly))
        return false;
    // The size is checked before the members change, so a refused file leaves the image loaded
    // earlier in place.
    const quint32 length = readLengthFor(static_cast<quint64>(size()), boot);
    if (length == 0) {
        close();
        return false;
    }
    readLength = length;
    data = read(length);
    // The length asked for, not the length read: a 0x100000-byte program file has 0x10F010 here,
    // and its version would sit at 0x10EF1B, past the end of data, so it shows "Unknown".
    nominalLength = length;
    close();

    KLIB::ByteReader reader(data.constData(), static_cast<size_t>(data.size()));
    QByteArray versionBytes;
    if (reader.seek(length - kVersionBack)) {
        const u8* bytes = reader.take(kVersionSize);
        if (bytes != nullptr)
            versionBytes = QByteArray(reinterpret_cast<const char*>(bytes), kVersionSize);
    }
    version = versionText(versionBytes);

    KLIB::ByteReader product(data.constData(), static_cast<size_t>(data.size()));
    productName.clear();
    if (product.seek(length - kProductBack)) {
        const size_t available = product.remaining() < kProductSize ? product.remaining() : kProductSize;
        // One byte more than the field, for the terminating NUL that fromUtf8 stops at.
        char text[kProductSize + 1];
        product.readFixedText(text, sizeof(text), available);
        productName = QString::fromUtf8(text);
    }
    fileName = path;
    return true;
}

QByteArray UpdateFile::getData(int pos, int len) const
{
    if (pos < 0 || pos > data.size())
        return QByteArray();
    return len < 0 ? data.mid(pos) : data.mid(pos, len);
}

int UpdateFile::setUpdated(bool isUpdated)
{
    updated = isUpdated;
    return 0;
}
