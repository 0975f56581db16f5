#pragma once
// The python3 rack of the updater's packet protocol (tests/peers/packetrack) in a test: started
// on an address and port, its log of frames and packets read back as JSON objects.
#include "TempDir.h"
#include "TestPaths.h"
#include "TestProcess.h"

#include <QByteArray>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QString>
#include <QStringList>

#include <memory>
#include <string>
#include <vector>

namespace updatertest {

class PacketRack {
public:
    PacketRack(const std::string& host, int listenPort, const std::string& name, std::vector<std::string> answers = {})
    {
        std::vector<std::string> argv{testsupport::python3(),
                                      testsupport::sourcePath("tests/peers/packetrack/packet_rack.py"),
                                      "--host",
                                      host,
                                      "--port",
                                      std::to_string(listenPort),
                                      "--name",
                                      name,
                                      "--log",
                                      dir.file("log.jsonl"),
                                      "--out",
                                      dir.path()};
        for (const std::string& answer : answers) {
            argv.push_back("--answer");
            argv.push_back(answer);
        }
        process = std::make_unique<testsupport::BackgroundProcess>(argv);
        if (process->waitForOutput("READY", 10000)) {
            const std::string out = process->readAvailable();
            const size_t at = out.find("READY ");
            if (at != std::string::npos)
                port = std::stoi(out.substr(at + 6));
        }
    }

    std::vector<QJsonObject> events(const QString& kind) const
    {
        std::vector<QJsonObject> out;
        const QList<QByteArray> lines =
            QByteArray::fromStdString(testsupport::fileContent(dir.file("log.jsonl"))).split('\n');
        for (const QByteArray& line : lines) {
            const QJsonObject entry = QJsonDocument::fromJson(line).object();
            if (entry.value("event").toString() == kind)
                out.push_back(entry);
        }
        return out;
    }

    // The command numbers of the whole packets, in order.
    std::vector<int> commands() const
    {
        std::vector<int> out;
        for (const QJsonObject& packet : events("packet"))
            out.push_back(packet.value("command").toInt());
        return out;
    }

    // The item names of the writes, in order.
    QStringList writes() const
    {
        QStringList out;
        for (const QJsonObject& packet : events("packet")) {
            if (packet.value("command").toInt() == 6)
                out << packet.value("items").toArray().at(0).toObject().value("text").toString();
        }
        return out;
    }

    // The data a write stored, by item name ("FIRM:PROG00" is stored as "FIRM_PROG00").
    std::string written(const QString& item) const
    {
        return testsupport::fileContent(dir.file(QString(item).replace(':', '_').toStdString()));
    }

    testsupport::TempDir dir;
    std::unique_ptr<testsupport::BackgroundProcess> process;
    int port = 0;
};

} // namespace updatertest
