#pragma once
// One handler object per TFTP opcode the Kovar server accepts. Each returns 0 or the code of the
// ERROR packet to send back.
#include <QByteArray>
#include <QObject>
#include <QString>

class Sender;
class TFTPServer_Kovar;

class Opcode : public QObject {
    Q_OBJECT
public:
    explicit Opcode(TFTPServer_Kovar* server);

    // packet holds the bytes after the opcode.
    virtual qint32 process(QByteArray& packet, Sender& sender);
    // A parsed request: name and index into the mode table.
    virtual qint32 process(const QString& name, int mode, Sender& sender);

protected:
    TFTPServer_Kovar* m_server;
};

// Read request: opens (or extracts) the file and sends block 1.
class OpcodeReadReq : public Opcode {
    Q_OBJECT
public:
    explicit OpcodeReadReq(TFTPServer_Kovar* server) : Opcode(server) {}
    qint32 process(QByteArray& packet, Sender& sender) override;
    qint32 process(const QString& name, int mode, Sender& sender) override;
};

// Write request: creates a new file and acknowledges block 0.
class OpcodeWriteReq : public OpcodeReadReq {
    Q_OBJECT
public:
    explicit OpcodeWriteReq(TFTPServer_Kovar* server) : OpcodeReadReq(server) {}
    using OpcodeReadReq::process;
    qint32 process(const QString& name, int mode, Sender& sender) override;
};

// DATA of an upload: written to the file, then acknowledged.
class OpcodeData : public Opcode {
    Q_OBJECT
public:
    explicit OpcodeData(TFTPServer_Kovar* server) : Opcode(server) {}
    using Opcode::process;
    qint32 process(QByteArray& packet, Sender& sender) override;
};

// ACK of a download: the next block is sent, or the transfer ends.
class OpcodeAck : public Opcode {
    Q_OBJECT
public:
    explicit OpcodeAck(TFTPServer_Kovar* server) : Opcode(server) {}
    using Opcode::process;
    qint32 process(QByteArray& packet, Sender& sender) override;
};
