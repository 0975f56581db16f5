#include "CmmServicePeer.h"

#include "TestPaths.h"
#include "WaitUntil.h"

#include <chrono>
#include <cstdlib>
#include <poll.h>

namespace cmmpeer {

namespace {

std::vector<std::string> serviceArgv(uint16_t port, const std::vector<std::string>& extra)
{
    std::vector<std::string> argv{testsupport::python3(), "-u",
                                  testsupport::sourcePath("tests/peers/cmm/cmm_service.py"), "--port",
                                  std::to_string(port)};
    argv.insert(argv.end(), extra.begin(), extra.end());
    return argv;
}

bool holdsAll(const std::string& line, const std::vector<std::string>& texts)
{
    for (const std::string& text : texts) {
        if (line.find(text) == std::string::npos)
            return false;
    }
    return true;
}

} // namespace

long field(const std::string& line, const std::string& key)
{
    const std::string marker = "\"" + key + "\": ";
    const size_t at = line.find(marker);
    if (at == std::string::npos)
        return -1;
    return std::strtol(line.c_str() + at + marker.size(), nullptr, 10);
}

CmmServicePeer::CmmServicePeer(uint16_t port, const std::vector<std::string>& extra)
    : process_(serviceArgv(port, extra))
{
    const std::string line = next({"\"ready\""}, 10000);
    if (!line.empty())
        port_ = static_cast<uint16_t>(field(line, "port"));
}

bool CmmServicePeer::pull(int timeoutMs)
{
    process_.waitForOutput("\n", timeoutMs);
    pending_ += process_.readAvailable();
    bool any = false;
    for (size_t end; (end = pending_.find('\n')) != std::string::npos;) {
        lines_.push_back(pending_.substr(0, end));
        pending_.erase(0, end + 1);
        any = true;
    }
    return any;
}

long CmmServicePeer::find(const std::vector<std::string>& texts, size_t from, int timeoutMs)
{
    size_t at = from;
    const auto found = [&] {
        for (; at < lines_.size(); ++at) {
            if (holdsAll(lines_[at], texts))
                return true;
        }
        return false;
    };
    return testsupport::waitUntil(found, timeoutMs, [this] { (void)pull(100); }) ? static_cast<long>(at) : -1;
}

std::string CmmServicePeer::next(const std::vector<std::string>& texts, int timeoutMs)
{
    const long at = find(texts, taken_, timeoutMs);
    if (at < 0)
        return {};
    taken_ = static_cast<size_t>(at) + 1;
    return lines_[taken_ - 1];
}

bool CmmServicePeer::none(const std::vector<std::string>& texts, int timeoutMs)
{
    return find(texts, taken_, timeoutMs) < 0;
}

bool CmmServicePeer::command(const std::string& line)
{
    const std::string word = line.substr(0, line.find(' '));
    if (!process_.write(line + "\n"))
        return false;
    const long at = find({"\"command\": \"" + word + "\"", "\"ok\""}, commandCursor_, 5000);
    if (at < 0)
        return false;
    commandCursor_ = static_cast<size_t>(at) + 1;
    return true;
}

bool CmmServicePeer::offerOneInterface(const std::string& name, const std::string& mac)
{
    const std::string interface = R"({"name": ")" + name + R"(", "mac": ")" + mac + R"("})";
    return command("options [" + interface + "]") &&
           command(R"(state {"processes": "clients", "current": [)" + interface + "]}") && command("setconfig now");
}

} // namespace cmmpeer
