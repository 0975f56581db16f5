#pragma once
// The one firmware image the updater writes into a rack. Accepted file sizes and the read length
// L each gives (program image / boot image):
//   0x100000, 0x200000 -> 0x10F010 / 0xE0000     0x300000 -> 0x20F010 / 0xE0000
//   0x400000 -> 0x30F010 / 0xE0000               0x620000, 0x700000 -> 0x60F010 / 0xE0000
// Up to L bytes are read from the start. A trailer inside them gives the version (5 printable
// ASCII characters at L - 245; "V201a" shows as "V2.01A", other forms as they are, anything
// unreadable as "Unknown") and the product name (16 bytes at L - 225, up to the first NUL).
//
// No lock: the dialog loads it on the GUI thread while no command runs; the updater thread only
// reads it during a command.
#include <QByteArray>
#include <QFile>
#include <QString>

class UpdateFile : public QFile {
public:
    UpdateFile();
    ~UpdateFile() override;

    // Empties texts and data, both lengths 0, not updated; 0.
    int initialize(); // always 0
    // True when the file opened and has an accepted size; the members are then set. False leaves
    // them as they were.
    [[nodiscard]] bool load(const QString& path, bool boot);
    // len bytes of data from pos (fewer at the end, none past it); a negative len: up to the end.
    QByteArray getData(int pos, int len) const;
    int setUpdated(bool isUpdated); // always 0

    // The read length of a file size; 0 when the size is not accepted.
    static quint32 readLengthFor(quint64 size, bool boot);
    // The version text of the 5 trailer bytes; "Unknown" when they are missing or not printable.
    static QString versionText(const QByteArray& bytes);

    QString fileName; // the last file loaded
    QString productName;
    QString version;
    quint32 readLength = 0;
    quint32 nominalLength = 0;
    QByteArray data;
    bool updated = false;
};
