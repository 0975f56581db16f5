#pragma once
// The TFTP clients of Debian that fetch from both TFTP servers in the tests: their command lines
// and how each reports success. Header-only.
#include "TestProcess.h"

#include <cstdint>
#include <string>
#include <vector>

namespace testsupport {

enum TftpClient {
    TFTP_HPA,
    ATFTP,
    CURL,
};

inline const char* tftpClientProgram(TftpClient client)
{
    switch (client) {
    case TFTP_HPA:
        return "tftp";
    case ATFTP:
        return "atftp";
    default:
        return "curl";
    }
}

// Fetches name from 127.0.0.1:port into local. tftp-hpa asks in netascii unless told binary.
inline std::vector<std::string> tftpFetchCommand(TftpClient client, uint16_t port, const std::string& name,
                                                 const std::string& local)
{
    const std::string p = std::to_string(port);
    switch (client) {
    case TFTP_HPA:
        return {"tftp", "-m", "binary", "127.0.0.1", p, "-c", "get", name, local};
    case ATFTP:
        return {"atftp", "--get", "--remote-file", name, "--local-file", local, "127.0.0.1", p};
    default:
        return {"curl", "--silent", "--show-error", "--output", local, "tftp://127.0.0.1:" + p + "/" + name};
    }
}

// atftp and curl exit with 0 only after a complete transfer. tftp-hpa exits with 0 either way
// and reports a failure ("Error code ...", "Transfer timed out") on its output, where it prints
// nothing after a success. atftp and tftp-hpa leave an empty local file behind when they fail.
inline bool tftpFetchSucceeded(TftpClient client, const ProcessResult& result)
{
    if (result.exitCode != 0)
        return false;
    return client != TFTP_HPA || (result.out.empty() && result.err.empty());
}

} // namespace testsupport
