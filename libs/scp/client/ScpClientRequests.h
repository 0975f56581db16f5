#pragma once
// The requests a client has written and not yet seen answered, oldest first. A rack answers every
// request line with one "OK", "OKm" or "ERROR" line, in the order the lines came. An "ERROR" line
// names no command, so only that order tells which request it refuses; a reply that names its
// command (and cell) is matched by them, and the requests before it, never answered, are dropped.
// The queue holds every request whose answer is awaited: while it is full the client writes none
// (an answer it could not place would leave the cell's outcome unknown).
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
    // The value the table holds while the user has not changed the cell since: WRITE the value
    // sent, REREAD the value the rack refused; a notification of the cell since, the value it stored.
    s32 value = 0;
    bool newest = false; // set when taken: no later request of the same cell is awaited

    bool hasCell() const { return kind != OTHER; }
    bool isSameCell(const ScpSentRequest& other) const;
    bool isOfCell(u32 cellIndex, u32 cellX, u32 cellY) const;
    // Whether its answer decides the cell: no later request of the cell is awaited and the table
    // still holds the value it carries (a newer change by the user is decided by its own answer;
    // a notification of the cell is none).
    bool decidesCellOf(ScpParameter& table) const;
};

class ScpRequestQueue {
public:
    static constexpr u32 kCapacity = 512;

    bool isFull() const { return m_count == kCapacity; }
    // false, and nothing kept, when the queue is full.
    bool push(const ScpSentRequest& request);
    // The request an "ERROR" refuses: the oldest. false when none is awaited.
    bool takeOldest(ScpSentRequest& out);
    // The request a reply answers: the oldest that matches; those before it are dropped.
    // false, and nothing dropped, when none matches.
    template <class Match>
    bool takeFirst(Match matches, ScpSentRequest& out)
    {
        for (u32 i = 0; i < m_count; ++i) {
            if (matches(at(i))) {
                take(i, out);
                return true;
            }
        }
        return false;
    }
    bool awaitsCell(u32 index, u32 x, u32 y) const;
    // The rack told of a change of the cell, which the table now holds as held: the awaited
    // requests of the cell take it as the value the table holds while the user leaves it alone.
    void notified(u32 index, u32 x, u32 y, s32 held);
    void clear();
    u32 size() const { return m_count; }

private:
    // The i-th oldest.
    const ScpSentRequest& at(u32 i) const { return m_items[(m_first + i) % kCapacity]; }
    ScpSentRequest& at(u32 i) { return m_items[(m_first + i) % kCapacity]; }
    // Removes the requests up to the i-th oldest, which goes to out marked whether it is the
    // newest of its cell.
    void take(u32 i, ScpSentRequest& out);

    ScpSentRequest m_items[kCapacity];
    u32 m_first = 0;
    u32 m_count = 0;
};

} // namespace SCP
