/*
 * Decides which reply rule, if any, acts on a request, and produces the altered replies.
 * takeRule() reduces the request to its command word and address through requestWords(), then
 * compares these with each rule in order. The skip and times counters are counted down in the
 * caller's own rules, so the same list must be passed for every request.
 */
#include "SimReplyRules.h"

#include "SimRackText.h"

#include <sstream>

namespace simrack {
namespace {

std::string unquoted(const std::string& token)
{
    if (token.size() >= 2 && token.front() == '"' && token.back() == '"')
        return token.substr(1, token.size() - 2);
    return token;
}

// The value of a top-level member of a JSON object as text (unquoted), or "".
std::string jsonMember(const std::string& object, const std::string& key)
{
    // The quotes are part of the search, so a key is not found inside a longer word.
    const std::string quotedKey = "\"" + key + "\"";
    size_t at = object.find(quotedKey);
    if (at == std::string::npos)
        return "";
    at = object.find(':', at + quotedKey.size());
    if (at == std::string::npos)
        return "";
    at = object.find_first_not_of(" \t", at + 1);
    if (at == std::string::npos)
        return "";
    if (object[at] == '"') {
        const size_t end = object.find('"', at + 1);
        return end == std::string::npos ? "" : object.substr(at + 1, end - at - 1);
    }
    // A bare value ends at a comma, brace or blank: {"x":1} gives "1" for x.
    const size_t end = object.find_first_of(",} \t", at);
    return object.substr(at, end == std::string::npos ? std::string::npos : end - at);
}

bool matches(const ReplyRule& rule, const RequestWords& words)
{
    return (rule.command.empty() || lowerCase(rule.command) == lowerCase(words.command)) &&
           (rule.address.empty() || lowerCase(rule.address) == lowerCase(words.address));
}

} // namespace

RequestWords requestWords(const std::string& line)
{
    const size_t first = line.find_first_not_of(" \t");
    if (first != std::string::npos && line[first] == '{')
        return RequestWords{jsonMember(line, "command"), jsonMember(line, "address")};
    std::istringstream tokens(line);
    RequestWords words;
    // A missing word stays empty: "get" alone has address "", which a rule naming an address does
    // not match.
    tokens >> words.command >> words.address;
    return RequestWords{unquoted(words.command), unquoted(words.address)};
}

bool takeRule(std::vector<ReplyRule>& rules, const std::string& request, ReplyRule& acting)
{
    const RequestWords words = requestWords(request);
    for (ReplyRule& rule : rules) {
        if (rule.times == 0 || !matches(rule, words))
            continue;
        // A skipping rule ends the search, so later rules do not see this request. With skip 2 and
        // times 1, requests one and two pass, the third is acted on, and from the fourth on the
        // rule is passed over.
        if (rule.skip > 0) {
            --rule.skip;
            return false;
        }
        if (rule.times > 0)
            --rule.times;
        acting = rule;
        return true;
    }
    return false;
}

bool isNotification(const std::string& line)
{
    // The JSON form is recognised only without blanks around the colon.
    return line.compare(0, 6, "NOTIFY") == 0 || line.find("\"report\":\"NOTIFY\"") != std::string::npos;
}

std::string errorReply(const std::string& reply, const std::string& errorName)
{
    if (!reply.empty() && reply[0] == '{')
        return "{\"report\":\"ERROR\",\"erroid\":\"" + errorName + "\"}\n";
    return "ERROR " + errorName + "\n";
}

std::string corruptedReply(const std::string& reply)
{
    std::string out = reply;
    // The bytes go before the line feed, so the damaged reply still arrives as one complete line.
    const size_t end = !out.empty() && out.back() == '\n' ? out.size() - 1 : out.size();
    out.insert(end, "\xFE\xFF");
    return out;
}

} // namespace simrack
