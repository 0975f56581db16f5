#pragma once
// "update.ini" beside the program: the target rack and the image to load at start, group
// "UPDATE":
//   PROGRAM     path of the update archive to load at start (relative to the program's folder)
//   IPaddress   the rack's IPv4 address, default "192.168.0.2"
//   PortNumber  its TCP port, default 12302 (not a number: 0; no range check here)
//   MACaddress  its MAC address, hexadecimal parts joined by "-", default "ff-ff-ff-ff-ff-ff";
//               one byte (the low 8 bits) per part, 0 for a part that is no number
// The file is Shift-JIS text and is never written. It is read through a settings format of its
// own that decodes the whole file before it splits keys and values: Qt's own INI reader undoes
// backslash escapes on the raw bytes first, which breaks every Shift-JIS character whose second
// byte is 0x5C (表, ソ, ...), and turns values with commas into lists.
#include <QByteArray>
#include <QIODevice>
#include <QSettings>
#include <QString>

class IniSettings : public QSettings {
public:
    // The one instance, reading "update.ini" in the program's folder; made on first use.
    static IniSettings* getInstance();
    // Settings read from the file at path (a missing file gives the defaults).
    explicit IniSettings(const QString& path);
    ~IniSettings() override;

    QString getProgrmFilePath();
    QString getTargetIPAddress();
    quint32 getTargetPortNumber();
    QByteArray getTargetMACAddress();

    // The registered read-only format: Shift-JIS INI text.
    static QSettings::Format shiftJisFormat();
    // Decodes Shift-JIS INI text into "group/key" entries; lines without "=" outside a group
    // header are passed over. Always true.
    [[nodiscard]] static bool readShiftJisIni(QIODevice& device, QSettings::SettingsMap& map);

private:
    QVariant updateValue(const QString& key, const QVariant& fallback);
};
