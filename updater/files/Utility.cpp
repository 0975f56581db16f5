/*
 * Converts numbers to and from big-endian bytes, whatever the byte order of the machine; the
 * public functions fix the width at two or four bytes and share one reader and one writer.
 */
#include "files/Utility.h"

#include "KLIB/kbytes.h"

#include <QCoreApplication>

namespace {

quint32 readBigEndian(const QByteArray& bytes, int index, int width, bool* ok)
{
    KLIB::ByteReader reader(bytes.constData(), static_cast<size_t>(bytes.size()));
    // A negative index is caught before the cast, which would turn it into a huge position.
    const bool placed = index >= 0 && reader.seek(static_cast<size_t>(index));
    const quint32 value = width == 2 ? reader.readU16BE() : reader.readU32BE();
    const bool read = placed && reader.ok();
    if (ok != nullptr)
        *ok = read;
    return read ? value : 0;
}

QByteArray bigEndian(quint32 value, int width)
{
    QByteArray bytes(width, '\0');
    // The top byte comes first: 0x1234 in two bytes shifts by 8, then by 0, giving 12 34.
    for (int i = 0; i < width; ++i)
        bytes[i] = static_cast<char>(value >> (8 * (width - 1 - i)));
    return bytes;
}

} // namespace

QString Utility::getAppDirPath()
{
    return QCoreApplication::applicationDirPath() + "/";
}

QByteArray Utility::fromUint16(quint16 value)
{
    return bigEndian(value, 2);
}

QByteArray Utility::fromUint32(quint32 value)
{
    return bigEndian(value, 4);
}

quint16 Utility::toUint16(const QByteArray& bytes, int index, bool* ok)
{
    return static_cast<quint16>(readBigEndian(bytes, index, 2, ok));
}

quint32 Utility::toUint32(const QByteArray& bytes, int index, bool* ok)
{
    return readBigEndian(bytes, index, 4, ok);
}
