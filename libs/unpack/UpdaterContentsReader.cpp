/*
 * Extracts version strings from package XML in one forward pass over a QXmlStreamReader that the
 * methods share and advance. The package search looks at start elements at any depth and hands
 * those named ATTRIBUTE to readAttribute, while readDataFiles hands DATA_FILE children to
 * readDataFile. Both searches stop at the first success, leaving the reader in the middle of the
 * document, so a second search needs a reader placed anew.
 */
#include "unpack/UpdaterContentsReader.h"

#include <QFile>
#include <QXmlStreamReader>

namespace {

// An element without "VALUE" gives an empty string, which callers accept as a value.
QString valueAttribute(const QXmlStreamReader& reader)
{
    return reader.attributes().value(QLatin1String("VALUE")).toString();
}

} // namespace

UpdaterContentsReader::UpdaterContentsReader() = default;

UpdaterContentsReader::~UpdaterContentsReader() = default;

bool UpdaterContentsReader::read(const QString& path, QString& rootName, QString& version)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return false;
    QXmlStreamReader reader(&file);
    return read(reader, rootName, version);
}

bool UpdaterContentsReader::read(QXmlStreamReader& reader, QString& rootName, QString& version)
{
    bool rootSeen = false;
    while (!reader.atEnd()) {
        if (reader.readNext() != QXmlStreamReader::StartElement)
            continue;
        if (!rootSeen) {
            rootSeen = true;
            if (rootName.isEmpty())
                rootName = reader.name().toString();
        }
        // A failed readAttribute has used up that element's children, and the loop goes on, so a
        // later "ATTRIBUTE" can still supply the version.
        if (reader.name() == QLatin1String("ATTRIBUTE") && readAttribute(reader, version))
            return true;
    }
    return false;
}

bool UpdaterContentsReader::readAttribute(QXmlStreamReader& reader, QString& version)
{
    while (reader.readNextStartElement()) {
        if (reader.name() == QLatin1String("UPDATE_PACKAGE_VERSION")) {
            version = valueAttribute(reader);
            return true;
        }
        // Moves to this child's end tag. Otherwise readNextStartElement would take that tag for
        // the parent's end and stop before the remaining siblings.
        reader.skipCurrentElement();
    }
    return false;
}

bool UpdaterContentsReader::readDataFiles(QXmlStreamReader& reader, QString& version)
{
    while (reader.readNextStartElement()) {
        if (reader.name() == QLatin1String("DATA_FILE")) {
            if (readDataFile(reader, version))
                return true;
        } else {
            reader.skipCurrentElement();
        }
    }
    return false;
}

bool UpdaterContentsReader::readDataFile(QXmlStreamReader& reader, QString& version)
{
    bool mainFirmware = false;
    while (reader.readNextStartElement()) {
        if (reader.name() == QLatin1String("MODULE_NAME")) {
            const QString module = valueAttribute(reader);
            if (module == QLatin1String("Firm") || module == QLatin1String("MAIN"))
                mainFirmware = true;
        } else if (reader.name() == QLatin1String("FILE_VERSION")) {
            // Stored before the module is known to be the main one, because the children may come
            // in either order; version is therefore meaningful only when the result is true.
            version = valueAttribute(reader);
        }
        reader.skipCurrentElement();
    }
    // A list cut off or malformed inside the element does not vouch for the file.
    return mainFirmware && !reader.hasError();
}
