#pragma once
// Reads the contents list of an update package ("updater_contents*.xml"): the name of its root
// element, the package version, and the version of the main firmware file.
#include <QString>

class QXmlStreamReader;

class UpdaterContentsReader {
public:
    UpdaterContentsReader();
    virtual ~UpdaterContentsReader();

    // rootName receives the first element's name when it is empty on entry; true once an
    // "ATTRIBUTE" element holds "UPDATE_PACKAGE_VERSION", whose "VALUE" goes to version.
    [[nodiscard]] bool read(const QString& path, QString& rootName, QString& version);
    // The same over a stream already set up (the file variant opens the file and calls this).
    [[nodiscard]] bool read(QXmlStreamReader& reader, QString& rootName, QString& version);

    // Each reads the children of the reader's current element.
    [[nodiscard]] virtual bool readAttribute(QXmlStreamReader& reader, QString& version);
    // True at the first "DATA_FILE" child that is the main firmware; version then holds the
    // last "FILE_VERSION" met.
    [[nodiscard]] virtual bool readDataFiles(QXmlStreamReader& reader, QString& version);
    [[nodiscard]] virtual bool readDataFile(QXmlStreamReader& reader, QString& version);
};
