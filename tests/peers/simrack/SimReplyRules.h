#pragma once
// Fault switches on the rack's replies: for the requests a rule matches (by command word and
// address, in the raw or the JSON form) the reply is withheld, delayed, replaced by an error,
// corrupted with bytes that are no UTF-8, or the connection is closed instead.
#include "KLIB/ktypes.h"

#include <string>
#include <vector>

namespace simrack {

enum class ReplyAction {
    Withhold, // the reply is never sent
    Delay,    // the reply is sent delayMs later
    Error,    // "ERROR <errorName>" instead (in the request's form)
    Corrupt,  // the reply carries bytes 0xFE 0xFF before its line end
    Close,    // no reply; the rack closes the connection
};

struct ReplyRule {
    std::string command; // command word, any case; empty matches every request
    std::string address; // address, any case; empty matches any
    ReplyAction action = ReplyAction::Withhold;
    u32 delayMs = 0;
    std::string errorName = "InternalError";
    u32 skip = 0;   // matching requests still answered normally before the rule acts
    int times = -1; // matching requests the rule acts on; -1 for all
};

struct RequestWords {
    std::string command;
    std::string address;
};

// The command word and address of a request line (JSON when it starts with "{"), unquoted.
RequestWords requestWords(const std::string& line);

// The first rule that matches the request (and has not run out of times) decides: while it
// still skips, the request is answered normally; otherwise it acts. false when nothing acts.
bool takeRule(std::vector<ReplyRule>& rules, const std::string& request, ReplyRule& acting);

// True for a "NOTIFY" line, raw or JSON.
bool isNotification(const std::string& line);
std::string errorReply(const std::string& reply, const std::string& errorName);
std::string corruptedReply(const std::string& reply);

} // namespace simrack
