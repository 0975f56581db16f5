// The file-lookup half of the three TFTP servers, and the Kovar server's per-client objects, over
// request sequences. The Kovar server serves a folder holding two files and an update package
// beside it; the rack is at ::1 with four client sockets. Byte 0 of the input gives the upload
// allowance (bits 0-1 files, bits 2-7 hundreds of bytes); records follow, each a kind byte, a
// client byte (bits 0-1 pick the client; with bit 7, kinds 0 and 1 come instead from one of 64
// further sockets, picked by bits 0-5, that never answer), a length byte and that many bytes:
//   kind 0: the bytes as a datagram on the Kovar server's port from the client's port;
//   kind 1: the same from another host;
//   kind 2: the bytes from the client to the transfer port it last heard from;
//   kind 3: the retransmission timer of the client's transfer runs out;
//   kind 4: the bytes as a requested name, through the module server's request parser and path;
//   kind 5: the same through the SDK server's.
// Checked after every record: at most the transfer limit runs, no other host has one, no ERROR is
// answered with an ERROR; nothing is written beside the served folder; in it the two files stay as they were,
// package entries appear only extracted whole (case-insensitive walks, on-demand extraction), and
// uploads stay inside the allowance; a path the module or SDK server would open stays within its
// folder. After the last record the server is closed and no extracted copy may be left.
#include "fwupdate/tftp/TFTPPacket.h"
#include "fwupdate/tftpkovar/Sender.h"
#include "fwupdate/tftpkovar/TFTPServer_Kovar.h"
#include "tftp/zup_tftp_message.h"
#include "tftp/zup_tftp_server.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QHostAddress>
#include <QUdpSocket>

#include <array>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <stdlib.h>

namespace {

void require(bool condition)
{
    if (!condition)
        std::abort();
}

QByteArray contentOf(const QString& path)
{
    QFile file(path);
    require(file.open(QIODevice::ReadOnly));
    return file.readAll();
}

void writeFile(const QString& path, const QByteArray& content)
{
    require(QDir().mkpath(QFileInfo(path).path()));
    QFile file(path);
    require(file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(content) == content.size());
}

// The work folder, the served folder in it, its own files, and the package's entries.
struct World {
    QString root;
    QString served; // ends with "/"
    QString package;
    std::map<QString, QByteArray> own;     // relative path -> content
    std::map<QString, QByteArray> entries; // package entry name, lower case -> content
    std::array<std::unique_ptr<QUdpSocket>, 4> clients;
    std::array<std::unique_ptr<QUdpSocket>, 64> silent; // enough to hold every transfer the server runs
};

World& world()
{
    static World* made = [] {
        static int argc = 1;
        static char name[] = "tftp_file_lookup_fuzz";
        static char* argv[] = {name, nullptr};
        new QCoreApplication(argc, argv);
        auto* w = new World;
        QByteArray pattern = QDir::tempPath().toLocal8Bit() + "/tftp_file_lookup_fuzz.XXXXXX";
        require(mkdtemp(pattern.data()) != nullptr);
        w->root = QString::fromLocal8Bit(pattern);
        w->served = w->root + QStringLiteral("/serve/");
        w->package = w->root + QStringLiteral("/package.zip");
        require(QFile::copy(QStringLiteral(TFTP_LOOKUP_PACKAGE), w->package));
        w->own = {{QStringLiteral("plain.bin"), QByteArray(700, 'p')},
                  {QStringLiteral("Mixed/Case.BIN"), QByteArray(1030, 'm')}};
        for (const auto& [path, content] : w->own)
            writeFile(w->served + path, content);
        writeFile(w->root + QStringLiteral("/outside.txt"), "beside the folder");
        QByteArray main(1300, '\0');
        for (int i = 0; i < main.size(); ++i)
            main[i] = static_cast<char>((i * 7 + 3) & 0xFF);
        QByteArray kovar(600, '\0');
        for (int i = 0; i < kovar.size(); ++i)
            kovar[i] = static_cast<char>((i * 13 + 1) & 0xFF);
        w->entries = {{QStringLiteral("main.bin"), main},
                      {QStringLiteral("fw/kovar.bin"), kovar},
                      {QStringLiteral("docs/read.me"), "the package's notes\n"}};
        for (auto& client : w->clients) {
            client = std::make_unique<QUdpSocket>();
            require(client->bind(QHostAddress(QHostAddress::LocalHostIPv6), 0));
        }
        for (auto& client : w->silent) {
            client = std::make_unique<QUdpSocket>();
            require(client->bind(QHostAddress(QHostAddress::LocalHostIPv6), 0));
        }
        return w;
    }();
    return *made;
}

bool isError(const QByteArray& datagram)
{
    return datagram.size() >= 2 && datagram[0] == '\0' && datagram[1] == '\x05';
}

// Takes what waits on a client socket: the number of ERROR datagrams among it, and the port the
// last datagram came from.
int drain(QUdpSocket& client, quint16* from)
{
    int errors = 0;
    while (client.hasPendingDatagrams()) {
        QByteArray datagram(static_cast<int>(qMax<qint64>(client.pendingDatagramSize(), 0)), Qt::Uninitialized);
        quint16 port = 0;
        const qint64 got = client.readDatagram(datagram.data(), datagram.size(), nullptr, &port);
        if (got < 0)
            break;
        datagram.resize(static_cast<int>(got));
        errors += isError(datagram) ? 1 : 0;
        if (from != nullptr)
            *from = port;
    }
    return errors;
}

void pump()
{
    for (int round = 0; round < 3; ++round) {
        QCoreApplication::processEvents(QEventLoop::AllEvents);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

// What the folder holds now; files that are neither its own nor package entries are uploads.
void checkFolder(const World& w, int uploadFiles, qint64 uploadBytes, bool closed)
{
    const QStringList beside =
        QDir(w.root).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    require(beside.size() == 3 && beside.contains(QStringLiteral("serve")) &&
            beside.contains(QStringLiteral("package.zip")) && beside.contains(QStringLiteral("outside.txt")));
    int uploads = 0;
    qint64 uploaded = 0;
    QDirIterator it(w.served, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        const QFileInfo info = it.fileInfo();
        require(!info.isSymLink());
        if (info.isDir())
            continue;
        const QString relative = info.filePath().mid(w.served.size());
        const auto own = w.own.find(relative);
        if (own != w.own.end()) {
            require(contentOf(info.filePath()) == own->second);
            continue;
        }
        const auto entry = w.entries.find(relative.toLower());
        if (entry != w.entries.end()) {
            // An extracted copy: whole, and gone once the server is closed.
            require(!closed && contentOf(info.filePath()) == entry->second);
            continue;
        }
        ++uploads;
        uploaded += info.size();
    }
    require(uploads <= uploadFiles && uploaded <= uploadBytes);
}

// Leaves the served folder as it was at the start: its own files, and the folder of one of them.
void reset(const World& w)
{
    QDirIterator it(w.served, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        if (w.own.count(it.filePath().mid(w.served.size())) == 0)
            require(QFile::remove(it.filePath()));
    }
    const QStringList folders = QDir(w.served).entryList(QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot);
    for (const QString& folder : folders) {
        if (folder != QLatin1String("Mixed"))
            require(QDir(w.served + folder).removeRecursively());
    }
}

// Inside the folder, or the folder itself (a name "." opens no file).
bool within(const QString& path, const QString& folder)
{
    const QString clean = QDir::cleanPath(path);
    const QString top = QDir::cleanPath(folder);
    return clean == top || clean.startsWith(top + QLatin1Char('/'));
}

void moduleLookup(const World& w, const QByteArray& name)
{
    const QByteArray datagram = QByteArray("\x00\x01", 2) + name + QByteArray(1, '\0') + "octet" + QByteArray(1, '\0');
    TFTP::Request request;
    if (TFTP::parseRequest(reinterpret_cast<const u8*>(datagram.constData()), static_cast<u32>(datagram.size()),
                           &request) < 0)
        return;
    const QByteArray folder = w.served.toLocal8Bit();
    char path[1024];
    if (request.nameCut || !TFTP::servedPath(folder.constData(), request.name, path, sizeof path))
        return;
    require(std::strncmp(path, folder.constData(), static_cast<size_t>(folder.size())) == 0);
    require(std::strcmp(path + folder.size(), request.name) == 0);
    require(within(QString::fromLocal8Bit(path), w.served));
}

void sdkLookup(const World& w, const QByteArray& name)
{
    const QByteArray datagram = QByteArray("\x00\x01", 2) + name + QByteArray(1, '\0') + "octet" + QByteArray(1, '\0');
    if (datagram.size() > ZUP_TFTP_MESSAGE_SIZE)
        return;
    zup_tftp_message message{};
    std::memcpy(message.data, datagram.constData(), static_cast<size_t>(datagram.size()));
    message.length = static_cast<uint32_t>(datagram.size());
    const char* parsed = nullptr;
    if (zup_tftp_parse_read_request(&message, &parsed, nullptr) != ZUP_ERR_SUCCESS)
        return;
    QByteArray root = w.served.toLocal8Bit();
    root.chop(1);
    char path[ZUP_TFTP_ROOT_SIZE + 1 + ZUP_TFTP_NAME_SIZE];
    if (zup_tftp_path_of(root.constData(), parsed, path, sizeof path) != ZUP_ERR_SUCCESS)
        return;
    require(within(QString::fromLocal8Bit(path), w.served));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1 || size > 4096)
        return 0;
    World& w = world();
    const int uploadFiles = data[0] & 3;
    const qint64 uploadBytes = static_cast<qint64>(data[0] >> 2) * 100;
    const QHostAddress rack(QHostAddress::LocalHostIPv6);
    const QHostAddress stranger(QStringLiteral("fd00:6b76::2"));
    std::array<quint16, 4> transferPort{};
    for (auto& client : w.clients)
        (void)drain(*client, nullptr);
    for (auto& client : w.silent)
        (void)drain(*client, nullptr);
    {
        TFTPServer_Kovar server;
        require(server.open(w.package, QIODevice::ReadOnly, w.served, w.package));
        server.setRack(rack);
        server.setUploadLimits(uploadFiles, uploadBytes);
        for (size_t at = 1; at + 3 <= size;) {
            const u8 kind = data[at] & 7;
            const u8 clientByte = data[at + 1];
            const size_t which = clientByte & 3;
            const bool silent = (clientByte & 0x80) != 0;
            const size_t length = data[at + 2];
            at += 3;
            const size_t available = size - at < length ? size - at : length;
            const QByteArray bytes(reinterpret_cast<const char*>(data + at), static_cast<int>(available));
            at += available;
            QUdpSocket& client = *w.clients[which];
            const quint16 clientPort = client.localPort();
            const quint16 fromPort = silent ? w.silent[clientByte & 0x3F]->localPort() : clientPort;
            bool errorSent = false;
            switch (kind) {
            case 0:
                server.receiveRequest(bytes, rack, fromPort);
                errorSent = isError(bytes) && !silent;
                break;
            case 1:
                server.receiveRequest(bytes, stranger, fromPort);
                break;
            case 2:
                if (transferPort[which] != 0) {
                    require(client.writeDatagram(bytes, rack, transferPort[which]) == bytes.size());
                    errorSent = isError(bytes);
                }
                break;
            case 3:
                if (Sender* sender = server.senders().find(rack, clientPort))
                    (void)sender->resend();
                break;
            case 4:
                moduleLookup(w, bytes);
                break;
            case 5:
                sdkLookup(w, bytes);
                break;
            default:
                break;
            }
            pump();
            for (size_t c = 0; c < w.clients.size(); ++c) {
                const int errors = drain(*w.clients[c], &transferPort[c]);
                require(!errorSent || c != which || errors == 0); // an ERROR is never answered
            }
            require(server.senders().count() <= TFTPServer_Kovar::kMaxTransfers);
            if (kind == 1)
                require(server.senders().find(stranger, fromPort) == nullptr);
            checkFolder(w, uploadFiles, uploadBytes, false);
        }
        server.close();
        pump();
        checkFolder(w, uploadFiles, uploadBytes, true);
    }
    pump();
    reset(w);
    return 0;
}
