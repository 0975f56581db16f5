#pragma once
// The packets of the Kovar update's TFTP server: parsing of what clients send and building of
// what the server sends. Pure functions over byte arrays, shared by the socket classes.
#include <QByteArray>
#include <QString>

namespace TftpKovarPacket {

enum : quint16 { kReadRequest = 1, kWriteRequest = 2, kData = 3, kAck = 4, kError = 5 };

// Codes of the ERROR packets the server sends.
enum : qint32 {
    kErrorNameOrRead = 1, // empty file name; reading the file failed
    kErrorCannotOpen = 2, // the requested file cannot be opened (or may not be)
    kErrorWrite = 3,      // DATA without a file open for writing; the file took fewer bytes
    kErrorIllegal = 4,    // short packet, unknown opcode, unexpected block or request
    kErrorMode = 5,       // transfer mode not known
};

constexpr int kBlockSize = 512;
constexpr int kModeNetascii = 0;
constexpr int kModeOctet = 1;
constexpr int kModeMail = 2;

struct Request {
    qint32 error = 0; // 0, kErrorNameOrRead or kErrorMode
    QString name;     // each byte one character (Latin-1)
    int mode = -1;    // index into the mode table
};

// Reads a read or write request (the bytes after the opcode): name, zero, mode, zero.
[[nodiscard]] Request parseRequest(const QByteArray& body);

// Whether a requested name may be served from the folder: relative, without a ".." component,
// without "\" and without wildcards.
bool isServableName(const QString& name);

QByteArray ack(quint16 block);        // 5 bytes: opcode, block, one zero byte
QByteArray error(qint32 code);        // 6 bytes: opcode, code, empty message
QByteArray dataHeader(quint16 block); // 4 bytes: opcode, block

} // namespace TftpKovarPacket
