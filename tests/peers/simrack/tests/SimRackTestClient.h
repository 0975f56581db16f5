#pragma once
// A plain blocking TCP client of the tests, reading the rack's lines with time limits.
#include <string>
#include <vector>

namespace simracktest {

const unsigned short kScpPort = 49280;

class LineClient {
public:
    LineClient() = default;
    ~LineClient();
    LineClient(const LineClient&) = delete;
    LineClient& operator=(const LineClient&) = delete;

    bool connect(unsigned short port = kScpPort);
    bool send(const std::string& bytes);
    bool sendLine(const std::string& line) { return send(line + "\n"); }
    // The next line without its LF; false when none came within timeoutMs or the rack closed.
    bool readLine(std::string& line, int timeoutMs = 5000);
    // The next reply ("OK", "OKm", "ERROR", raw or JSON), notifications on the way skipped.
    std::string ask(const std::string& line, int timeoutMs = 5000);
    // Every line that arrives within ms.
    std::vector<std::string> readFor(int ms);
    // True once the rack has closed the connection (within timeoutMs).
    bool waitClosed(int timeoutMs = 10000);
    // Ends both directions at once; a send blocked in another thread returns.
    void shutdown();
    void close();

private:
    // Reads more bytes into the buffer; false on time-out or end of stream.
    bool fill(int timeoutMs);

    int m_fd = -1;
    bool m_closed = false;
    std::string m_buffer;
};

bool isNotification(const std::string& line);

} // namespace simracktest
