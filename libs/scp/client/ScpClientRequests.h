#pragma once
// The requests a client has written and not yet seen answered, oldest first. A rack answers every
// request line with one "OK", "OKm" or "ERROR" line, in the order the lines came. An "ERROR" line
// names no command, so only that order tells which request it refuses; a reply that names its
// command (and cell) is matched by them, and the requests before it, never answered, are dropped.
#include "KLIB/ktypes.h"

namespace SCP {

class ScpParameter;

struct ScpSentRequest {
    enum Kind : u8 {
        OTHER,  // no parameter cell: device, mode, meter and snapshot commands
        READ,   // "get", "getn", "gett" of a cell
        WRITE,  // "set" of a cell to a value
        REREAD, // "get" of a cell whose write the rack refused
        CHANGE, // "setn", "sett", "setr" of a cell
    };

    const char* word = nullptr; // the command word (a static text)
    Kind kind = OTHER;
    u32 index = 0;
    u32 x = 0;
    u32 y = 0;
    s32 value = 0;       // WRITE: the value sent; REREAD: the value the rack refused
    bool newest = false; // set when taken: no later request of the same cell is awaited

    bool hasCell() const { return kind != OTHER; }
    bool isSameCell(const ScpSentRequest& other) const;
    // Whether its answer decides the cell: no later request of the cell is awaited and the table
    // still holds the value it carries (a newer change is decided by its own answer).
    bool decidesCellOf(ScpParameter& table) const;
};

class ScpRequestQueue {
public:
    static constexpr u32 kCapacity = 512;

    // A full queue forgets its oldest request: the next answer is then the forgotten one's, and
    // the client places it nowhere.
    void push(const ScpSentRequest& request);
    // The request an "ERROR" refuses: the oldest. false when none is awaited, or the answer is a
    // forgotten request's.
    bool takeOldest(ScpSentRequest& out);
    // The request a reply answers: the oldest that matches; those before it are dropped.
    // false, and nothing dropped, when none matches or the answer is a forgotten request's.
    template <class Match>
    bool takeFirst(Match matches, ScpSentRequest& out)
    {
        if (answersForgotten())
            return false;
        for (u32 i = 0; i < m_count; ++i) {
            if (matches(at(i))) {
                take(i, out);
                return true;
            }
        }
        return false;
    }
    void clear();
    u32 size() const { return m_count; }

private:
    // Answers come in order: while requests were forgotten, the next answer is the oldest one's.
    bool answersForgotten();
    // The i-th oldest.
    const ScpSentRequest& at(u32 i) const { return m_items[(m_first + i) % kCapacity]; }
    // Removes the requests up to the i-th oldest, which goes to out marked whether it is the
    // newest of its cell.
    void take(u32 i, ScpSentRequest& out);

    ScpSentRequest m_items[kCapacity];
    u32 m_first = 0;
    u32 m_count = 0;
    u32 m_forgotten = 0; // requests pushed out unanswered
};

} // namespace SCP
