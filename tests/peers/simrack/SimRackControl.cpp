/*
 * Turns each test request into one line of the rack's command language, hands it to ask() and
 * reads the verdict from the answer lines. Requests that change something succeed when the answer
 * ends in "OK"; queries look for a leading word and parse the number behind it. An empty answer
 * counts as failure throughout, except in lines(), where it gives an empty list. Nothing is kept
 * between calls, so a derived class supplies ask() alone.
 */
#include "SimRackControl.h"

#include "SimRackCommands.h"

#include <cstdlib>

namespace simrack {

// Looks at the last line, so lines before the closing "OK" do not matter.
bool RackControl::saidOk(const std::vector<std::string>& answer)
{
    return !answer.empty() && answer.back() == "OK";
}

bool RackControl::setNumber(const std::string& address, u32 x, s32 value)
{
    return saidOk(ask("set " + address + " " + std::to_string(x) + " " + std::to_string(value)));
}

bool RackControl::setText(const std::string& address, u32 x, const std::string& value)
{
    return saidOk(ask("settext " + address + " " + std::to_string(x) + " " + value));
}

bool RackControl::number(const std::string& address, u32 x, s32& value)
{
    const std::vector<std::string> answer = ask("number " + address + " " + std::to_string(x));
    // rfind with position 0 is a starts-with test; on a mismatch value keeps what the caller had
    // in it.
    if (answer.empty() || answer[0].rfind("VALUE ", 0) != 0)
        return false;
    // Skips the six characters of "VALUE ", so "VALUE -12" gives -12.
    value = static_cast<s32>(std::strtol(answer[0].c_str() + 6, nullptr, 10));
    return true;
}

bool RackControl::setDeviceStatus(const std::string& tag, const std::string& text)
{
    return saidOk(ask("devstatus " + tag + " " + text));
}

bool RackControl::addRule(const std::string& command, const std::string& address, const std::string& action, u32 skip,
                          int times, u32 delayMs)
{
    // The command wants the delay before skip and times, unlike the parameters: skip 2, times 1,
    // delayMs 500 ends the line with "500 2 1".
    return saidOk(ask("rule " + command + " " + address + " " + action + " " + std::to_string(delayMs) + " " +
                      std::to_string(skip) + " " + std::to_string(times)));
}

bool RackControl::clearRules()
{
    return saidOk(ask("clearrules"));
}

bool RackControl::setWriteError(const std::string& address, u32 errorId)
{
    return saidOk(ask("writeerror " + address + " " + std::to_string(errorId)));
}

bool RackControl::setLimits(const std::string& address, s32 min, s32 max)
{
    return saidOk(ask("limits " + address + " " + std::to_string(min) + " " + std::to_string(max)));
}

bool RackControl::setMeterLevels(const std::string& address, const std::vector<u8>& levels)
{
    std::string command = "meter " + address;
    // to_string writes a u8 as digits, so levels {0, 12} append " 0 12".
    for (u8 level : levels)
        command += " " + std::to_string(level);
    return saidOk(ask(command));
}

bool RackControl::setReading(bool reading)
{
    return saidOk(ask(reading ? "reading on" : "reading off"));
}

bool RackControl::setHoldingReplies(bool holding)
{
    return saidOk(ask(holding ? "replies hold" : "replies release"));
}

bool RackControl::startFlood(const std::string& line, u32 perTick)
{
    // The count goes before the line, because the line may contain spaces itself.
    return saidOk(ask("flood " + std::to_string(perTick) + " " + line));
}

bool RackControl::stopFlood()
{
    return saidOk(ask("stopflood"));
}

bool RackControl::disconnectAll()
{
    return saidOk(ask("disconnect"));
}

bool RackControl::stop()
{
    return saidOk(ask("stop"));
}

std::vector<std::string> RackControl::lines()
{
    std::vector<std::string> texts;
    for (const std::string& line : ask("log")) {
        // Drops the five characters of "LINE " and passes over other answer lines.
        if (line.rfind("LINE ", 0) == 0)
            texts.push_back(line.substr(5));
    }
    return texts;
}

u32 RackControl::askCount(const std::string& command, const std::string& word)
{
    const std::vector<std::string> answer = ask(command);
    // With the space included, only the whole word matches: "HELD 3" gives 3, "HELDX 3" the
    // failure value.
    const std::string start = word + " ";
    if (answer.empty() || answer[0].rfind(start, 0) != 0)
        return 0xFFFFFFFFu;
    return static_cast<u32>(std::strtoul(answer[0].c_str() + start.size(), nullptr, 10));
}

u32 RackControl::openConnections()
{
    return askCount("connections", "CONNECTIONS");
}

u32 RackControl::heldReplies()
{
    return askCount("held", "HELD");
}

std::vector<std::string> LocalRackControl::ask(const std::string& command)
{
    return runCommand(m_rack, command).lines;
}

} // namespace simrack
