// Requests as they arrive after the opcode, and the same bytes as zip entry names and filters:
// whatever is accepted as a name must stay inside its folder.
#include "fwupdate/tftpkovar/TftpKovarPacket.h"
#include "unpack/ZipEntryName.h"

#include <QStringList>
#include <cstdint>
#include <cstdlib>

namespace {

// Judges the text alone: a leading slash or a whole ".." part counts, so "a/../b" is reported
// though it resolves inside, while "a..b" is not. A backslash is no separator here, so callers
// must rule it out themselves.
bool leavesFolder(const QString& path)
{
    if (path.startsWith(QLatin1Char('/')))
        return true;
    const QStringList parts = path.split(QLatin1Char('/'));
    return parts.contains(QStringLiteral(".."));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<int>(size));

    const TftpKovarPacket::Request request = TftpKovarPacket::parseRequest(bytes);
    if (request.error == 0 && (request.name.isEmpty() || request.mode < 0 || request.mode > 2))
        std::abort();
    if (TftpKovarPacket::isServableName(request.name) &&
        (leavesFolder(request.name) || request.name.contains(QLatin1Char('\\'))))
        std::abort();
    quint16 number = 0;
    // Reading must succeed exactly when two bytes are there; one byte or none has to be refused.
    if (TftpKovarPacket::readU16(bytes, &number) != (size >= 2))
        std::abort();

    const QByteArray entry = ZipEntryName::withForwardSlashes(bytes);
    if (entry.contains('\\'))
        std::abort();
    const QString text = QString::fromUtf8(entry);
    // Checked one way only: refusing a harmless name passes.
    if (ZipEntryName::isConfined(text) && leavesFolder(text))
        std::abort();
    ZipEntryName::isFolderEntry(entry);
    ZipEntryName::isBundleFolder(text);
    // The first newline parts the two arguments, "a/b\n*.bin" giving "a/b" and "*.bin"; later
    // newlines stay in the second.
    const int split = bytes.indexOf('\n');
    if (split >= 0)
        ZipEntryName::matchesFilter(QString::fromUtf8(bytes.left(split)), QString::fromUtf8(bytes.mid(split + 1)));
    return 0;
}
