/*
 * Turns one line of text into a call on the rack and its result into answer lines. runCommand
 * reads the first word, finds the handler in the table and passes it the stream, which then stands
 * just behind that word. Handlers take their arguments from the stream in order and answer OK,
 * FAILED or a line with a keyword and a value. The handlers hold no state between lines; what
 * lasts is in the rack.
 */
#include "SimRackCommands.h"

#include <cstdlib>
#include <functional>
#include <map>
#include <sstream>

namespace simrack {
namespace {

const char kOk[] = "OK";
const char kFailed[] = "FAILED";

// action is written only for a known word; otherwise it keeps its value.
bool actionOf(const std::string& word, ReplyAction& action)
{
    static const std::map<std::string, ReplyAction> kActions = {
        {"withhold", ReplyAction::Withhold}, {"delay", ReplyAction::Delay}, {"error", ReplyAction::Error},
        {"corrupt", ReplyAction::Corrupt},   {"close", ReplyAction::Close},
    };
    const auto found = kActions.find(word);
    if (found == kActions.end())
        return false;
    action = found->second;
    return true;
}

// What is left of the line, leading blanks dropped.
std::string rest(std::istringstream& words)
{
    // Reading with >> leaves the blank before the text in the stream, which is why it is dropped
    // here. Blanks inside and at the end stay: "  two words " gives "two words ". A line with
    // nothing left gives an empty text.
    std::string text;
    std::getline(words, text);
    const size_t first = text.find_first_not_of(' ');
    return first == std::string::npos ? std::string() : text.substr(first);
}

std::string verdict(bool done)
{
    return done ? kOk : kFailed;
}

// A switch named by one of two words: set is told whether it was the first; FAILED for any other.
std::vector<std::string> switchTo(std::istringstream& words, const char* first, const char* second,
                                  const std::function<void(bool)>& set)
{
    // A missing word leaves state empty, which matches neither name and so fails without calling
    // set.
    std::string state;
    words >> state;
    if (state != first && state != second)
        return {kFailed};
    set(state == first);
    return {kOk};
}

// "-" stands for "any" in a rule.
std::string anyIfDash(const std::string& word)
{
    return word == "-" ? std::string() : word;
}

// Handlers share this signature so that one table can hold them, even those that read no
// arguments.
typedef std::vector<std::string> (*Command)(SimRack&, std::istringstream&);

std::vector<std::string> setNumber(SimRack& rack, std::istringstream& words)
{
    std::string address;
    u32 x = 0;
    s32 value = 0;
    if (!(words >> address >> x >> value))
        return {kFailed};
    return {verdict(rack.setNumber(address, x, value))};
}

std::vector<std::string> setText(SimRack& rack, std::istringstream& words)
{
    std::string address;
    u32 x = 0;
    if (!(words >> address >> x))
        return {kFailed};
    // The text may be missing: "settext ADDRESS 0" passes an empty text to the rack.
    return {verdict(rack.setText(address, x, rest(words)))};
}

std::vector<std::string> number(SimRack& rack, std::istringstream& words)
{
    std::string address;
    u32 x = 0;
    s32 value = 0;
    // The rack is asked only when both arguments were read, and value is reported only when the
    // rack found the cell.
    if (!(words >> address >> x) || !rack.number(address, x, value))
        return {kFailed};
    return {"VALUE " + std::to_string(value)};
}

std::vector<std::string> text(SimRack& rack, std::istringstream& words)
{
    std::string address;
    u32 x = 0;
    std::string value;
    if (!(words >> address >> x) || !rack.text(address, x, value))
        return {kFailed};
    return {"TEXT " + value};
}

std::vector<std::string> deviceStatus(SimRack& rack, std::istringstream& words)
{
    std::string tag;
    if (!(words >> tag))
        return {kFailed};
    rack.setDeviceStatus(tag, rest(words));
    return {kOk};
}

std::vector<std::string> deviceInfo(SimRack& rack, std::istringstream& words)
{
    std::string tag;
    if (!(words >> tag))
        return {kFailed};
    rack.setDeviceInfo(tag, rest(words));
    return {kOk};
}

std::vector<std::string> updateRunmode(SimRack& rack, std::istringstream& words)
{
    std::string runmode;
    if (!(words >> runmode))
        return {kFailed};
    rack.setUpdateRunmode(runmode);
    return {kOk};
}

std::vector<std::string> runmodeNotify(SimRack& rack, std::istringstream& words)
{
    return switchTo(words, "on", "off", [&](bool on) { rack.setRunmodeNotified(on); });
}

std::vector<std::string> deviceMode(SimRack& rack, std::istringstream&)
{
    return {"MODE " + rack.deviceMode()};
}

std::vector<std::string> events(SimRack& rack, std::istringstream&)
{
    std::vector<std::string> lines;
    for (const std::string& event : rack.events())
        lines.push_back("EVENT " + event);
    // The closing OK marks the end of a list of unknown length; without events it is the only
    // line.
    lines.push_back(kOk);
    return lines;
}

std::vector<std::string> rule(SimRack& rack, std::istringstream& words)
{
    ReplyRule added;
    std::string action;
    // These six words are required, in this order: "rule - - delay 200 0 1" sets delayMs to 200,
    // skip to 0 and times to 1 for any command and address.
    if (!(words >> added.command >> added.address >> action >> added.delayMs >> added.skip >> added.times) ||
        !actionOf(action, added.action))
        return {kFailed};
    // The seventh word is optional. It is read into a local first, so that without it the rule
    // keeps its default error name.
    std::string errorName;
    if (words >> errorName)
        added.errorName = errorName;
    // >> cannot read an empty word, so the line needs the dash to hold the place of a command or
    // address left open.
    added.command = anyIfDash(added.command);
    added.address = anyIfDash(added.address);
    rack.addReplyRule(added);
    return {kOk};
}

std::vector<std::string> clearRules(SimRack& rack, std::istringstream&)
{
    rack.clearReplyRules();
    return {kOk};
}

// "ADDRESS ID" (the id in decimal or 0x hex) handed to one of the rack's error switches.
std::vector<std::string> errorSwitch(std::istringstream& words, const std::function<bool(const std::string&, u32)>& set)
{
    std::string address;
    std::string id;
    if (!(words >> address >> id))
        return {kFailed};
    // Base 0 lets the prefix choose the notation: "16" and "0x10" are both 16, while a leading
    // zero means octal, so "010" is 8.
    return {verdict(set(address, static_cast<u32>(std::strtoul(id.c_str(), nullptr, 0))))};
}

std::vector<std::string> addressError(SimRack& rack, std::istringstream& words)
{
    return errorSwitch(words, [&](const std::string& address, u32 id) { return rack.setAddressError(address, id); });
}

std::vector<std::string> writeError(SimRack& rack, std::istringstream& words)
{
    return errorSwitch(words, [&](const std::string& address, u32 id) { return rack.setWriteError(address, id); });
}

// "limits ADDRESS MIN MAX", or "limits ADDRESS -" for the address's own range again.
std::vector<std::string> limits(SimRack& rack, std::istringstream& words)
{
    std::string address;
    // This word is read as text because it may be the dash or a number; the dash has to be tested
    // before the conversion, which would refuse it.
    std::string first;
    if (!(words >> address >> first))
        return {kFailed};
    if (first == "-")
        return {verdict(rack.clearLimits(address))};
    s32 max = 0;
    char* end = nullptr;
    const long min = std::strtol(first.c_str(), &end, 10);
    // The whole word must be a number: end at the start means no digits, and a character left
    // over, as in "12x", is refused too. max is read only after min has passed.
    if (end == first.c_str() || *end != '\0' || !(words >> max))
        return {kFailed};
    return {verdict(rack.setLimits(address, static_cast<s32>(min), max))};
}

std::vector<std::string> meter(SimRack& rack, std::istringstream& words)
{
    std::string address;
    words >> address;
    std::vector<u8> levels;
    // Levels are read as unsigned because >> into a u8 takes a single character: "6" would be
    // stored as 54, and "12" as two levels.
    unsigned value = 0;
    while (words >> value)
        levels.push_back(static_cast<u8>(value));
    // A missing address arrives here as an empty text, and the rack's lookup decides the verdict.
    // Without numbers the rack gets an empty list.
    return {verdict(rack.setMeterLevels(address, levels))};
}

std::vector<std::string> reading(SimRack& rack, std::istringstream& words)
{
    return switchTo(words, "on", "off", [&](bool on) { rack.setReading(on); });
}

std::vector<std::string> replies(SimRack& rack, std::istringstream& words)
{
    // "hold" comes first, so it is the word that gives true.
    return switchTo(words, "hold", "release", [&](bool hold) { rack.setHoldingReplies(hold); });
}

std::vector<std::string> held(SimRack& rack, std::istringstream&)
{
    return {"HELD " + std::to_string(rack.heldReplies())};
}

std::vector<std::string> flood(SimRack& rack, std::istringstream& words)
{
    u32 perTick = 0;
    if (!(words >> perTick))
        return {kFailed};
    // The rate stands before the line because rest takes everything that follows, blanks included.
    rack.startFlood(rest(words), perTick);
    return {kOk};
}

std::vector<std::string> stopFlood(SimRack& rack, std::istringstream&)
{
    rack.stopFlood();
    return {kOk};
}

// The rest of the line and a line end, as they are, to every connection.
std::vector<std::string> raw(SimRack& rack, std::istringstream& words)
{
    return {verdict(rack.sendRaw(0, rest(words) + "\n"))};
}

std::vector<std::string> disconnect(SimRack& rack, std::istringstream&)
{
    rack.disconnectAll();
    return {kOk};
}

std::vector<std::string> stop(SimRack& rack, std::istringstream&)
{
    // Only the rack stops; quit stays unset in the answer, so later lines can still be run, for
    // example to read the log.
    rack.stop();
    return {kOk};
}

std::vector<std::string> log(SimRack& rack, std::istringstream&)
{
    std::vector<std::string> lines;
    // received() returns a copy, which lives until the loop ends, so the rack's lock is not held
    // while the answer is built.
    for (const ReceivedLine& line : rack.received())
        lines.push_back("LINE " + line.text);
    lines.push_back(kOk);
    return lines;
}

std::vector<std::string> clearLog(SimRack& rack, std::istringstream&)
{
    rack.clearReceived();
    return {kOk};
}

std::vector<std::string> connections(SimRack& rack, std::istringstream&)
{
    return {"CONNECTIONS " + std::to_string(rack.openConnections())};
}

// The table is built on the first call and then shared. Its keys are the words of the protocol and
// may differ from the function names, as "devstatus" does; a new handler can be reached only
// through an entry here.
const std::map<std::string, Command>& commands()
{
    static const std::map<std::string, Command> kCommands = {
        {"set", setNumber},
        {"settext", setText},
        {"number", number},
        {"text", text},
        {"devstatus", deviceStatus},
        {"devinfo", deviceInfo},
        {"updaterunmode", updateRunmode},
        {"runmodenotify", runmodeNotify},
        {"devmode", deviceMode},
        {"events", events},
        {"rule", rule},
        {"clearrules", clearRules},
        {"addresserror", addressError},
        {"writeerror", writeError},
        {"limits", limits},
        {"meter", meter},
        {"reading", reading},
        {"replies", replies},
        {"held", held},
        {"flood", flood},
        {"stopflood", stopFlood},
        {"raw", raw},
        {"disconnect", disconnect},
        {"stop", stop},
        {"log", log},
        {"clearlog", clearLog},
        {"connections", connections},
    };
    return kCommands;
}

} // namespace

CommandAnswer runCommand(SimRack& rack, const std::string& line)
{
    std::istringstream words(line);
    std::string word;
    words >> word;
    CommandAnswer answer;
    // A blank line is no error: its answer has no lines.
    if (word.empty())
        return answer;
    // quit is handled before the table because it concerns the caller's loop and not the rack,
    // which is left as it is.
    if (word == "quit") {
        answer.quit = true;
        return answer;
    }
    const auto found = commands().find(word);
    // An unknown word is sent back by name, so the sender can tell it from a known command with
    // bad arguments, which answers FAILED.
    if (found == commands().end())
        answer.lines.push_back("UNKNOWN " + word);
    else
        answer.lines = found->second(rack, words);
    return answer;
}

} // namespace simrack
