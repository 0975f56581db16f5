/*
 * Runs the simulated rack as a child process and exchanges commands and answers with it as lines
 * of text. start() must succeed before ask() is of use: it launches the program with the arguments
 * built from the options and waits for "READY". ask() then writes one command and collects lines
 * up to "END". Both keep output that was read but not yet used in m_pending, so an answer may
 * arrive in several pieces.
 */
#include "SimRackProcess.h"
#include "WaitUntil.h"

#include <chrono>
#include <sstream>

namespace simrack {
namespace {

const int kStartLimitMs = 10000;
const int kAnswerLimitMs = 10000;
const char kEndLine[] = "END";

} // namespace

const char* rackProgram()
{
    return SIMRACK_PEER_PROGRAM;
}

std::vector<std::string> rackProgramArguments(const RackProcessOptions& options)
{
    std::vector<std::string> argv = {rackProgram(), "--end-marker",
                                     "--model",     options.model,
                                     "--address",   options.address,
                                     "--port",      std::to_string(options.port),
                                     "--unit",      std::to_string(options.unitId)};
    if (!options.netmask.empty())
        argv.insert(argv.end(), {"--netmask", options.netmask});
    if (!options.mac.empty())
        argv.insert(argv.end(), {"--mac", options.mac});
    if (options.announce)
        argv.push_back("--announce");
    // Wrapped last, because the namespace launcher takes the finished command line as a whole.
    if (options.networkNamespaceOf > 0)
        return testsupport::inNetworkNamespaceOf(options.networkNamespaceOf, argv);
    return argv;
}

RackProcess::RackProcess(const RackProcessOptions& options) : m_options(options) {}

RackProcess::~RackProcess()
{
    // There is no process if start() was never called. Otherwise the program is told to quit
    // before it is stopped.
    if (m_process) {
        m_process->write("quit\n");
        m_process->stop();
    }
}

bool RackProcess::start(std::string& why)
{
    m_process.reset(new testsupport::BackgroundProcess(rackProgramArguments(m_options)));
    if (!m_process->waitForOutput("READY", kStartLimitMs)) {
        why = "the simulated rack did not start: " + m_process->readAvailable();
        return false;
    }
    const std::string printed = m_process->readAvailable();
    // Whatever follows the READY line is kept, as it already belongs to the output that ask()
    // reads.
    m_pending = printed.substr(printed.find('\n', printed.find("READY")) + 1);
    return true;
}

// The result is empty when the rack was not started, the write failed or no END came in time, but
// also when the answer consists of END alone.
std::vector<std::string> RackProcess::ask(const std::string& command)
{
    std::vector<std::string> answer;
    if (!m_process || !m_process->write(command + "\n"))
        return answer;
    const auto complete = [&] {
        m_pending += m_process->readAvailable();
        // The answer is complete once a line "END" has come.
        size_t start = 0;
        // Rebuilt on each try, since an incomplete answer stays whole in m_pending and is scanned
        // again from its start.
        std::vector<std::string> lines;
        for (size_t end = m_pending.find('\n'); end != std::string::npos; end = m_pending.find('\n', start)) {
            const std::string line = m_pending.substr(start, end - start);
            start = end + 1;
            if (line == kEndLine) {
                // Cuts through the END line only: "a\nEND\nb" answers {"a"} and leaves "b" for the
                // next command.
                m_pending.erase(0, start);
                answer = lines;
                return true;
            }
            lines.push_back(line);
        }
        return false;
    };
    (void)testsupport::waitUntil(complete, kAnswerLimitMs, [this] { (void)m_process->waitForOutput("\n", 100); });
    return answer;
}

} // namespace simrack
