/*
 * Creates and compares UUIDs through Qt's QUuid behind plain C functions, so callers handle raw
 * bytes only.
 */
#include "FileCache/fcache_Uuid.h"

#include <QByteArray>
#include <QUuid>

#include <cstring>

namespace {

QUuid readUuid(const u8* bytes, int length)
{
    // Null bytes also read as the nil UUID, so a null pointer compares equal to sixteen zero
    // bytes.
    if (bytes == nullptr || length != 16)
        return QUuid();
    return QUuid::fromRfc4122(QByteArray(reinterpret_cast<const char*>(bytes), 16));
}

} // namespace

extern "C" int file_getUuid(u8* dst, int length)
{
    if (dst == nullptr || length <= 0)
        return 0;
    const QByteArray bytes = QUuid::createUuid().toRfc4122();
    const int n = length < 16 ? length : 16;
    std::memcpy(dst, bytes.constData(), static_cast<size_t>(n));
    if (length > n)
        std::memset(dst + n, 0, static_cast<size_t>(length - n));
    // A null dst or a length below 1 also returns 0.
    return 0;
}

extern "C" int file_compareData(const u8* a, const u8* b, int length, bool* same)
{
    if (same != nullptr)
        *same = readUuid(a, length) == readUuid(b, length);
    return 0;
}
