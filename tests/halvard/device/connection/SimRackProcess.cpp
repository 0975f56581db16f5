/*
 * Turns method calls into one-line commands for a child process and reads its text answers. start
 * launches the child and waits for its READY line; later requests go through ask, which writes the
 * command and gathers output in m_pending up to the END line. Answers are matched to commands by
 * order alone and there is no lock, so callers have to take turns. Methods that return nothing
 * drop the answer.
 */
#include "SimRackProcess.h"

#include <chrono>
#include <poll.h>
#include <sstream>

namespace conntest {

SimRackProcess::SimRackProcess(const std::string& model) : m_model(model) {}

SimRackProcess::~SimRackProcess()
{
    // m_process is null when start was never called.
    if (m_process) {
        m_process->write("quit\n");
        m_process->stop();
    }
}

bool SimRackProcess::start(std::string& why)
{
    m_process.reset(new testsupport::BackgroundProcess({SIMRACK_DRIVER_PROGRAM, "--model", m_model}));
    if (!m_process->waitForOutput("READY", 10000)) {
        why = "the simulated rack did not start: " + m_process->readAvailable();
        return false;
    }
    // Takes the rest of the start-up output, so that the READY line cannot head the first answer.
    m_process->readAvailable();
    return true;
}

std::vector<std::string> SimRackProcess::ask(const std::string& command)
{
    std::vector<std::string> answer;
    // An empty result can mean no process, a failed write, a timeout or a command that answers
    // with END alone.
    if (!m_process || !m_process->write(command + "\n"))
        return answer;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < deadline) {
        // An answer may arrive in pieces, so the text is kept from one round to the next.
        m_pending += m_process->readAvailable();
        const size_t end = m_pending.find("END\n");
        if (end != std::string::npos) {
            std::istringstream lines(m_pending.substr(0, end));
            // With "VALUE 5\nEND\n", end is 8: the first 8 characters are the answer and 12 are
            // removed, END line included.
            m_pending.erase(0, end + 4);
            std::string line;
            while (std::getline(lines, line))
                answer.push_back(line);
            return answer;
        }
        pollfd none{-1, 0, 0};
        // With no descriptors to watch, poll is just a 2 ms sleep.
        poll(&none, 0, 2);
    }
    return answer;
}

bool SimRackProcess::setNumber(const std::string& address, u32 x, s32 value)
{
    const std::vector<std::string> answer =
        ask("set " + address + " " + std::to_string(x) + " " + std::to_string(value));
    return !answer.empty() && answer[0] == "OK";
}

bool SimRackProcess::number(const std::string& address, u32 x, s32& value)
{
    const std::vector<std::string> answer = ask("number " + address + " " + std::to_string(x));
    // The driver prints no VALUE line when it has no such number; value is then left untouched.
    if (answer.empty() || answer[0].rfind("VALUE ", 0) != 0)
        return false;
    value = std::stoi(answer[0].substr(6));
    return true;
}

void SimRackProcess::setDeviceStatus(const std::string& tag, const std::string& text)
{
    ask("devstatus " + tag + " " + text);
}

void SimRackProcess::addRule(const std::string& command, const std::string& address, const std::string& action,
                             u32 skip, int times)
{
    // The fixed 0 is the rule's delay in milliseconds, which the driver expects between action and
    // skip.
    ask("rule " + command + " " + address + " " + action + " 0 " + std::to_string(skip) + " " + std::to_string(times));
}

bool SimRackProcess::setMeterLevels(const std::string& address, const std::vector<u8>& levels)
{
    std::string command = "meter " + address;
    for (u8 level : levels)
        command += " " + std::to_string(level);
    const std::vector<std::string> answer = ask(command);
    return !answer.empty() && answer[0] == "OK";
}

void SimRackProcess::startFlood(const std::string& line, u32 perTick)
{
    // The count goes first because the driver takes the rest of the line, spaces included, as the
    // text to send.
    ask("flood " + std::to_string(perTick) + " " + line);
}

void SimRackProcess::stopFlood()
{
    ask("stopflood");
}

void SimRackProcess::disconnectAll()
{
    ask("disconnect");
}

void SimRackProcess::stop()
{
    ask("stop");
}

std::vector<std::string> SimRackProcess::lines()
{
    std::vector<std::string> texts;
    for (const std::string& line : ask("log")) {
        if (line.rfind("LINE ", 0) == 0)
            texts.push_back(line.substr(5));
    }
    return texts;
}

u32 SimRackProcess::openConnections()
{
    const std::vector<std::string> answer = ask("connections");
    // Without a usable answer the result is the largest u32, so that it cannot pass for zero
    // connections.
    if (answer.empty() || answer[0].rfind("CONNECTIONS ", 0) != 0)
        return 0xFFFFFFFFu;
    return static_cast<u32>(std::stoul(answer[0].substr(12)));
}

} // namespace conntest
