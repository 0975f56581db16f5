// Contents list lines as a package brings them: the rewrite keeps every line's length and changes
// only the first value character behind a "REBOOT_AFTER_UPDATE VALUE", to "0".
#include "fwupdate/kovar/KovarPackage.h"

#include <QList>

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray text(reinterpret_cast<const char*>(data), static_cast<int>(size));
    static const QByteArray key("REBOOT_AFTER_UPDATE VALUE");
    for (const QByteArray& original : text.split('\n')) {
        QByteArray line = original;
        KovarPackage::switchRebootOff(line);
        if (line.size() != original.size())
            std::abort();
        for (int i = 0; i < line.size(); ++i) {
            if (line.at(i) == original.at(i))
                continue;
            const int keyAt = i - 2 - key.size();
            if (line.at(i) != '0' || keyAt < 0 || original.mid(keyAt, key.size()) != key)
                std::abort();
        }
    }
    return 0;
}
