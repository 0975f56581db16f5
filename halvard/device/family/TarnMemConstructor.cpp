/*
 * Builds the five Tarn roots, either from the definitions held in the program or from the XML
 * files in the application's folder. Both routes go on to the next root after a failure.
 */
#include "device/family/TarnMemConstructor.h"

#include "device/family/MemDefinitions.h"
#include "device/memory/MMSArchiver.h"

#include <QCoreApplication>
#include <QDir>

namespace {

struct DefinitionFile {
    const char* file;
    const char* root;
};

const DefinitionFile kFiles[] = {
    {"TarnA_backup.xml", "Backup"},   {"TarnA_current.xml", "Current"},   {"TarnA_event.xml", "Event"},
    {"TarnA_devinfo.xml", "DevInfo"}, {"TarnA_devstate.xml", "DevState"},
};

} // namespace

s32 TarnMemConstructor::constructMMS(MMSArchiver& archive, bool fromFiles)
{
    if (!fromFiles)
        return MemDefinitions::build(archive, MemDefinitions::tarn());
    return constructMMSFromFolder(archive, QDir(QCoreApplication::applicationDirPath()).absolutePath());
}

s32 TarnMemConstructor::constructMMSFromFolder(MMSArchiver& archive, const QString& folder)
{
    // Held in a local because constData points into these bytes for the whole loop.
    const QByteArray folderBytes = folder.toUtf8();
    s32 result = 0;
    for (const DefinitionFile& row : kFiles) {
        const s32 built = archive.addMMS(folderBytes.constData(), row.file, row.root);
        // A later success does not clear an earlier failure; after two failures the second code is
        // returned.
        if (built < 0)
            result = built;
    }
    return result;
}
