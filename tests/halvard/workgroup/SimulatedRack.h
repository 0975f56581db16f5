#pragma once
// The simulated Kovar rack (tests/peers/workgroup/kovar_member.py) run in the member's namespace,
// with the JSON lines it prints: its heartbeats, the frames it received and sent, its fetches.
#include "PrivateNetwork.h"
#include "QtTestLoop.h"
#include "TestPaths.h"
#include "TestProcess.h"

#include "KLIB/ktypes.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QString>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace wgtest {

class SimulatedRack {
public:
    // mac "02:48:57:00:00:01"; extra: the rack's switches.
    SimulatedRack(const testsupport::PeerNamespace& network, const std::string& interfaceName, const std::string& mac,
                  int port, std::vector<std::string> extra = {})
        : m_argv(
              network.inside({testsupport::python3(), testsupport::sourcePath("tests/peers/workgroup/kovar_member.py"),
                              "--interface", interfaceName, "--mac", mac, "--port", std::to_string(port)}))
    {
        m_argv.insert(m_argv.end(), extra.begin(), extra.end());
        u64 value = 0;
        for (char c : mac) {
            if (c != ':')
                value = (value << 4) | static_cast<u64>(std::stoul(std::string(1, c), nullptr, 16));
        }
        deviceId = value << 16;
    }

    bool start()
    {
        m_process = std::make_unique<testsupport::BackgroundProcess>(m_argv);
        return !waitFor([](const QJsonObject& record) { return record.value("event").toString() == "ready"; }, 10000)
                    .isEmpty();
    }
    void stop() { m_process.reset(); }

    // Everything printed so far.
    const std::vector<QJsonObject>& records()
    {
        if (m_process != nullptr)
            m_pending += m_process->readAvailable();
        for (size_t end = m_pending.find('\n'); end != std::string::npos; end = m_pending.find('\n')) {
            const QByteArray line = QByteArray::fromStdString(m_pending.substr(0, end));
            m_pending.erase(0, end + 1);
            m_records.push_back(QJsonDocument::fromJson(line).object());
        }
        return m_records;
    }

    // The first record from index `from` on that matches, spinning events meanwhile; empty when
    // none came in time. Its index goes to *at.
    QJsonObject waitFor(const std::function<bool(const QJsonObject&)>& matches, int timeoutMs, size_t from = 0,
                        size_t* at = nullptr)
    {
        QJsonObject hit;
        qttest::spinUntil(
            [&] {
                const std::vector<QJsonObject>& all = records();
                for (size_t i = from; i < all.size(); ++i) {
                    if (matches(all[i])) {
                        hit = all[i];
                        if (at != nullptr)
                            *at = i;
                        return true;
                    }
                }
                return false;
            },
            timeoutMs);
        return hit;
    }

    static std::function<bool(const QJsonObject&)> frame(const char* direction, int messageClass, int command)
    {
        return [=](const QJsonObject& record) {
            return record.value("dir").toString() == QLatin1String(direction) &&
                   record.value("class").toInt() == messageClass && record.value("command").toInt() == command;
        };
    }
    // A frame the rack received, from index from on.
    QJsonObject received(int messageClass, int command, int timeoutMs = 10000, size_t from = 0, size_t* at = nullptr)
    {
        return waitFor(frame("in", messageClass, command), timeoutMs, from, at);
    }
    size_t count() { return records().size(); }

    u64 deviceId = 0;

private:
    std::vector<std::string> m_argv;
    std::unique_ptr<testsupport::BackgroundProcess> m_process;
    std::string m_pending;
    std::vector<QJsonObject> m_records;
};

} // namespace wgtest
