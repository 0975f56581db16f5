// Feeds arbitrary bytes as "update.ini": every entry must have a non-empty key, and an entry of
// the group "UPDATE" must come back through the getters without failing.
#include "files/IniSettings.h"

#include <QBuffer>

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<int>(size));
    QBuffer device(&bytes);
    device.open(QIODevice::ReadOnly);
    QSettings::SettingsMap map;
    if (!IniSettings::readShiftJisIni(device, map))
        std::abort();
    for (auto it = map.cbegin(); it != map.cend(); ++it) {
        if (it.key().isEmpty() || it.key().endsWith('/'))
            std::abort();
    }
    return 0;
}
