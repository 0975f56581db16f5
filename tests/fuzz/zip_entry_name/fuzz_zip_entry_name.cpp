// Arbitrary bytes as zip entry names and filters: whatever is accepted as a name must stay inside
// its folder.
#include "unpack/ZipEntryName.h"

#include <QStringList>
#include <cstdint>
#include <cstdlib>

namespace {

// Only a whole part counts: "a/../b" splits into "a", "..", "b" and is reported, although it ends
// inside the folder, while "a..b" is one part and passes.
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
    const QByteArray entry = ZipEntryName::withForwardSlashes(bytes);
    if (entry.contains('\\'))
        std::abort();
    const QString text = QString::fromUtf8(entry);
    // The check runs one way: a harmless name may be refused, but an accepted one must not leave
    // the folder.
    if (ZipEntryName::isConfined(text) && leavesFolder(text))
        std::abort();
    ZipEntryName::isFolderEntry(entry);
    ZipEntryName::isBundleFolder(text);
    // The first newline cuts the input into the two texts for the filter; without one the filter
    // is not run.
    const int split = bytes.indexOf('\n');
    if (split >= 0)
        ZipEntryName::matchesFilter(QString::fromUtf8(bytes.left(split)), QString::fromUtf8(bytes.mid(split + 1)));
    return 0;
}
