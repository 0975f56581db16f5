#pragma once
// Small helpers of the updater: the program's folder and big-endian numbers. No state; any thread.
#include <QByteArray>
#include <QString>

class Utility {
public:
    // The folder of the program's executable, with a trailing "/".
    static QString getAppDirPath();
    static QByteArray fromUint16(quint16 value);
    static QByteArray fromUint32(quint32 value);
    // The number at index, most significant byte first; 0 and ok false when the bytes run short
    // (ok may be null).
    static quint16 toUint16(const QByteArray& bytes, int index, bool* ok);
    static quint32 toUint32(const QByteArray& bytes, int index, bool* ok);
};
