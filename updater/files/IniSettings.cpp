/*
 * Reads the settings through a QSettings format of its own. QSettings calls the reader, which
 * decodes the whole file, splits it into lines and fills the map with "group/key" entries; the
 * getters then look up one key each in group "UPDATE" through updateValue and convert the text.
 * Keys match by exact case, the default of registerFormat.
 */
#include "files/IniSettings.h"

#include "KLIB/klib_sjis.h"
#include "files/Utility.h"

#include <QStringList>

#include <vector>

namespace {

const char kGroup[] = "UPDATE";

QString decodeShiftJis(const QByteArray& bytes)
{
    // One UTF-16 unit per character at most, and never more characters than bytes.
    std::vector<u16> units(static_cast<size_t>(bytes.size()) + 1);
    size_t used = 0;
    size_t written = 0;
    if (klib_sjis2unicodeBuffer(reinterpret_cast<const u8*>(bytes.constData()), static_cast<size_t>(bytes.size()),
                                units.data(), units.size(), &used, &written) != 0)
        return QString();
    return QString::fromUtf16(units.data(), static_cast<int>(written));
}

QString unquoted(const QString& value)
{
    // The size check keeps a lone quote, which both starts and ends its text, as it is.
    if (value.size() >= 2 && value.startsWith('"') && value.endsWith('"'))
        return value.mid(1, value.size() - 2);
    return value;
}

bool writeNothing(QIODevice&, const QSettings::SettingsMap&)
{
    return false;
}

} // namespace

bool IniSettings::readShiftJisIni(QIODevice& device, QSettings::SettingsMap& map)
{
    // Text that does not decode comes back empty, so the map stays empty and the getters give
    // their defaults.
    const QString text = decodeShiftJis(device.readAll());
    QString group;
    const QStringList lines = QString(text).replace("\r\n", "\n").replace('\r', '\n').split('\n');
    for (const QString& raw : lines) {
        const QString line = raw.trimmed();
        if (line.isEmpty() || line.startsWith(';') || line.startsWith('#'))
            continue;
        if (line.startsWith('[') && line.endsWith(']')) {
            group = line.mid(1, line.size() - 2).trimmed();
            continue;
        }
        // Only the first "=" splits, so a value may hold more of them; at 0 the key would be
        // empty.
        const int equals = line.indexOf('=');
        if (equals <= 0)
            continue;
        const QString key = line.left(equals).trimmed();
        // QSettings cannot hold a key that ends in a group separator ("/=x"): such a line names
        // no setting and is skipped like any other malformed line.
        if (key.endsWith('/'))
            continue;
        const QString value = unquoted(line.mid(equals + 1).trimmed());
        // A key given twice in a group keeps its last value.
        map.insert(group.isEmpty() ? key : group + "/" + key, value);
    }
    return true;
}

QSettings::Format IniSettings::shiftJisFormat()
{
    // Each registerFormat call takes another of Qt's few custom format slots, so it runs once.
    static const QSettings::Format format = QSettings::registerFormat("ini", readShiftJisIni, writeNothing);
    return format;
}

IniSettings* IniSettings::getInstance()
{
    static IniSettings instance(Utility::getAppDirPath() + "update.ini");
    return &instance;
}

IniSettings::IniSettings(const QString& path) : QSettings(path, shiftJisFormat()) {}

IniSettings::~IniSettings() = default;

// The fallback stands in for a missing key only: a line "IPaddress=" gives an empty address, not
// the default.
QVariant IniSettings::updateValue(const QString& key, const QVariant& fallback)
{
    beginGroup(kGroup);
    const QVariant value = QSettings::value(key, fallback);
    endGroup();
    return value;
}

QString IniSettings::getProgrmFilePath()
{
    return updateValue("PROGRAM", QString()).toString();
}

QString IniSettings::getTargetIPAddress()
{
    return updateValue("IPaddress", QStringLiteral("192.168.0.2")).toString();
}

quint32 IniSettings::getTargetPortNumber()
{
    return updateValue("PortNumber", 12302u).toString().toUInt();
}

QByteArray IniSettings::getTargetMACAddress()
{
    const QStringList parts = updateValue("MACaddress", QStringLiteral("ff-ff-ff-ff-ff-ff")).toString().split('-');
    QByteArray mac;
    // The result has as many bytes as the text has parts, an empty text giving one zero byte;
    // Updater::targetIsUsable turns down any size but six.
    for (const QString& part : parts) {
        bool ok = false;
        const uint value = part.toUInt(&ok, 16);
        mac.append(static_cast<char>(ok ? value & 0xFF : 0));
    }
    return mac;
}
