// Arbitrary bytes as a zip update package: both extractions run into an empty folder of a private
// work folder, and afterwards the work folder holds only the package and that folder, with no
// symbolic link anywhere below it.
#include "unpack/Decompress.h"

#include <QByteArray>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QStringList>
#include <cstdint>
#include <cstdlib>

namespace {

// One work folder per process, removed by the system's temporary-file cleaning.
const QString& workFolder()
{
    static const QString folder = [] {
        QByteArray pattern = QDir::tempPath().toLocal8Bit() + "/zip_package_fuzz.XXXXXX";
        if (!mkdtemp(pattern.data()))
            std::abort();
        return QString::fromLocal8Bit(pattern);
    }();
    return folder;
}

void requireOnlyPackageAndTarget(const QString& work)
{
    const QStringList names =
        QDir(work).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    for (const QString& name : names) {
        if (name != QLatin1String("package.zip") && name != QLatin1String("out"))
            std::abort();
    }
    QDirIterator it(work + QStringLiteral("/out"),
                    QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        if (it.fileInfo().isSymLink())
            std::abort();
    }
}

void extractInto(const QString& package, const QString& target, const QString* filter)
{
    QDir(target).removeRecursively();
    if (!QDir().mkpath(target))
        std::abort();
    Decompress decompress;
    QStringList files;
    const QString folder = target + QLatin1Char('/');
    const bool ok =
        filter ? decompress.Unzip(package, folder, files, *filter) : decompress.Unzip(package, folder, files);
    if (!ok && decompress.errorText().isEmpty())
        std::abort(); // a failure always says why
    requireOnlyPackageAndTarget(workFolder());
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QString package = workFolder() + QStringLiteral("/package.zip");
    QFile file(package);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        std::abort();
    if (file.write(reinterpret_cast<const char*>(data), static_cast<qint64>(size)) != static_cast<qint64>(size))
        std::abort();
    file.close();

    const QString target = workFolder() + QStringLiteral("/out");
    extractInto(package, target, nullptr);
    const QString filter = QStringLiteral("*.bin");
    extractInto(package, target, &filter);
    return 0;
}
