/*
 * Reads the rack's byte stream as lines over one non-shared socket. fill() is the one place that
 * receives: it appends whatever came to m_buffer, and readLine() cuts lines out of that buffer, so
 * a line may arrive in pieces or several at once. The other readers build on these two and turn
 * their time limit into a fixed end time where they loop.
 */
#include "SimRackTestClient.h"

#include <arpa/inet.h>
#include <chrono>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace simracktest {
namespace {

typedef std::chrono::steady_clock Clock;

int remainingMs(Clock::time_point end)
{
    // Clamped at zero because poll() takes a negative time-out as waiting without end.
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()).count();
    return left > 0 ? static_cast<int>(left) : 0;
}

} // namespace

bool isNotification(const std::string& line)
{
    return line.compare(0, 6, "NOTIFY") == 0 || line.find("\"report\":\"NOTIFY\"") != std::string::npos;
}

LineClient::~LineClient()
{
    close();
}

bool LineClient::connect(unsigned short port)
{
    close();
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    for (int attempt = 0; attempt < 100; ++attempt) {
        // Each attempt gets a new socket, as one whose connect failed can't be relied on for
        // another. With refusals coming at once, 100 attempts 20 ms apart give the rack about two
        // seconds.
        m_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (m_fd >= 0 && ::connect(m_fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0) {
            m_closed = false;
            m_buffer.clear();
            return true;
        }
        close();
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
}

bool LineClient::send(const std::string& bytes)
{
    size_t done = 0;
    while (m_fd >= 0 && done < bytes.size()) {
        // The kernel may take only part of the bytes, so the loop goes on from done. MSG_NOSIGNAL
        // turns a broken connection into an error return instead of a SIGPIPE that would end the
        // test process.
        const ssize_t sent = ::send(m_fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
        if (sent <= 0)
            return false;
        done += static_cast<size_t>(sent);
    }
    return m_fd >= 0;
}

bool LineClient::fill(int timeoutMs)
{
    if (m_fd < 0 || m_closed)
        return false;
    pollfd waiting{m_fd, POLLIN, 0};
    if (::poll(&waiting, 1, timeoutMs) <= 0)
        return false;
    char chunk[4096];
    const ssize_t got = ::recv(m_fd, chunk, sizeof(chunk), 0);
    if (got <= 0) {
        // Both an orderly end (0) and an error such as a reset (-1) count as closed; a time-out
        // above does not.
        m_closed = true;
        return false;
    }
    m_buffer.append(chunk, static_cast<size_t>(got));
    return true;
}

bool LineClient::readLine(std::string& line, int timeoutMs)
{
    const Clock::time_point end = Clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        // The buffer is searched before the socket is touched, so lines received before a close
        // can still be read.
        const size_t lineEnd = m_buffer.find('\n');
        if (lineEnd != std::string::npos) {
            line = m_buffer.substr(0, lineEnd);
            m_buffer.erase(0, lineEnd + 1);
            return true;
        }
        if (!fill(remainingMs(end)))
            return false;
    }
}

std::string LineClient::ask(const std::string& line, int timeoutMs)
{
    if (!sendLine(line))
        return "(not sent)";
    std::string reply;
    // The limit holds for each line, so skipped notifications lengthen the whole wait.
    while (readLine(reply, timeoutMs)) {
        if (!isNotification(reply))
            return reply;
    }
    return "(no reply)";
}

std::vector<std::string> LineClient::readFor(int ms)
{
    const Clock::time_point end = Clock::now() + std::chrono::milliseconds(ms);
    std::vector<std::string> lines;
    std::string line;
    while (remainingMs(end) > 0 && readLine(line, remainingMs(end)))
        lines.push_back(line);
    return lines;
}

bool LineClient::waitClosed(int timeoutMs)
{
    const Clock::time_point end = Clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!m_closed && remainingMs(end) > 0)
        fill(remainingMs(end));
    return m_closed;
}

void LineClient::shutdown()
{
    if (m_fd >= 0)
        ::shutdown(m_fd, SHUT_RDWR);
}

void LineClient::close()
{
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
}

} // namespace simracktest
