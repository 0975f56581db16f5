// Contents lists as they come out of a package: the version and the main firmware's version.
#include "unpack/UpdaterContentsReader.h"

#include <QXmlStreamReader>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<int>(size));
    UpdaterContentsReader reader;
    {
        QXmlStreamReader xml(bytes);
        QString root;
        QString version;
        (void)reader.read(xml, root, version); // any answer will do: the fuzzer looks for crashes
    }
    QXmlStreamReader xml(bytes);
    QString version;
    while (xml.readNextStartElement()) {
        if (xml.name() == QLatin1String("DATA_FILES"))
            (void)reader.readDataFiles(xml, version); // as above
    }
    return 0;
}
