/*
 * Builds a reference list of network interfaces from the JSON output of the `ip` command, for
 * tests to compare with the application's own list. Each link that passes the loopback and
 * hardware address filter gives one record per IPv4 address, in the order `ip` prints them. The
 * records are then turned into text, so that two lists can be compared as strings and a mismatch
 * can be read. Commands that change interfaces go through the same process runner, and failures
 * are reported as false plus a reason.
 */
#include "IpAddrReference.h"

#include "TestProcess.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStringList>

namespace netiftest {

namespace {

// Turns a prefix length into dotted text. For 24, 1 << 8 is 256, less 1 is 255, and inverted that
// is 0xFFFFFF00, giving 255.255.255.0.
QString maskText(int prefix)
{
    // Prefix 0 is handled apart because shifting a 32-bit value by 32 is undefined; a prefix above
    // 32 would make the shift count negative.
    const quint32 mask = prefix <= 0 ? 0u : (prefix >= 32 ? 0xFFFFFFFFu : ~((1u << (32 - prefix)) - 1u));
    return QStringLiteral("%1.%2.%3.%4")
        .arg(mask >> 24)
        .arg((mask >> 16) & 0xFF)
        .arg((mask >> 8) & 0xFF)
        .arg(mask & 0xFF);
}

} // namespace

bool runIp(const std::vector<std::string>& arguments, std::string& why)
{
    std::vector<std::string> argv = {"ip"};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    const testsupport::ProcessResult result = testsupport::runProcess(argv, {}, 10000);
    if (result.exitCode != 0) {
        why = "ip failed: " + result.err;
        return false;
    }
    return true;
}

bool ipAddrRecords(QList<HNetInfo>& out, std::string& why)
{
    const testsupport::ProcessResult result = testsupport::runProcess({"ip", "-j", "addr"}, {}, 10000);
    if (result.exitCode != 0) {
        why = "ip -j addr failed: " + result.err;
        return false;
    }
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(QByteArray::fromStdString(result.out), &error);
    // A parse error yields a null document, which is not an array either, so this one check covers
    // bad JSON and a wrong top-level type.
    if (!document.isArray()) {
        why = "ip -j addr gave no JSON array: " + error.errorString().toStdString();
        return false;
    }
    // Cleared only once the output has parsed, so a failed call leaves the caller's list as it
    // was.
    out.clear();
    for (const QJsonValue& linkValue : document.array()) {
        const QJsonObject link = linkValue.toObject();
        QStringList flags;
        for (const QJsonValue& flag : link.value("flags").toArray())
            flags.append(flag.toString());
        // `ip` prints hardware addresses in lower case; the lists are compared as exact text, so
        // the case has to match the application's upper case.
        const QString mac = link.value("address").toString().toUpper();
        if (flags.contains("LOOPBACK") || mac.isEmpty() || mac == "00:00:00:00:00:00")
            continue;
        const QString operstate = link.value("operstate").toString();
        // A link with two IPv4 addresses gives two records that differ only in address and mask,
        // and a link with none gives no record.
        for (const QJsonValue& addressValue : link.value("addr_info").toArray()) {
            const QJsonObject address = addressValue.toObject();
            if (address.value("family").toString() != "inet")
                continue;
            HNetInfo info;
            info.name = link.value("ifname").toString();
            info.mac = mac;
            info.ipv4 = address.value("local").toString();
            info.netmask = maskText(address.value("prefixlen").toInt());
            info.up = flags.contains("UP");
            // The kernel's running flag: administratively up and operationally up or unknown.
            info.running = info.up && (operstate == "UP" || operstate == "UNKNOWN");
            info.multicast = flags.contains("MULTICAST");
            info.index = link.value("ifindex").toInt();
            out.append(info);
        }
    }
    return true;
}

std::string describe(const HNetInfo& info)
{
    // The flags are printed as 1 or 0.
    return QStringLiteral("%1 %2 %3/%4 up=%5 running=%6 multicast=%7 index=%8")
        .arg(info.name, info.mac, info.ipv4, info.netmask)
        .arg(info.up)
        .arg(info.running)
        .arg(info.multicast)
        .arg(info.index)
        .toStdString();
}

std::string listText(const QList<HNetInfo>& list)
{
    std::string text;
    for (const HNetInfo& info : list)
        text += describe(info) + "\n";
    return text;
}

} // namespace netiftest
