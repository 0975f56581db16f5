/*
 * Feeds the same bytes to a decoder and to its reference in step and describes the first
 * difference in result, bytes used or table contents; an empty string means they agreed. The run
 * decides how the bytes are cut into reads, how the tables are sized and what is called on both
 * decoders after a complete message. Every call made on one decoder is made on the other too,
 * because both carry state from read to read.
 */
#include "scpref/ScpDecoderDifferential.h"

#include "scp/common/ScpDecoderJSON.h"
#include "scp/common/ScpDecoderRAW.h"
#include "scpref/ScpReferenceDecoders.h"

#include <cstdio>
#include <memory>

namespace scpref {
namespace {

// Makes texts readable in a failure message: "a" followed by a line feed becomes a<A>, and the
// character 0x20AC becomes <20AC>.
std::string describe(const SCP::KString& text)
{
    std::string out;
    for (const KLIB::KUnicode& character : text) {
        const u32 value = character.get();
        if (value >= 0x20 && value < 0x7F) {
            out += static_cast<char>(value);
        } else {
            char escaped[16];
            std::snprintf(escaped, sizeof(escaped), "<%X>", value);
            out += escaped;
        }
    }
    return out;
}

std::string compareTables(const char* name, const SCP::ScpUnicodeStringTable& ours,
                          const SCP::ScpUnicodeStringTable& reference)
{
    // Comes first because the loop below indexes both tables by the size of ours. The capacities
    // count too, though the message names only the sizes.
    if (ours.size() != reference.size() || ours.capacity() != reference.capacity() ||
        ours.textCapacity() != reference.textCapacity())
        return std::string(name) + " table: " + std::to_string(ours.size()) + " texts, the reference " +
               std::to_string(reference.size());
    for (u32 i = 0; i < ours.size(); ++i) {
        const SCP::KString& own = *ours.at(i);
        const SCP::KString& other = *reference.at(i);
        // Unequal lengths settle it here, so the loop does not index past the end of the shorter
        // text.
        bool same = own.size() == other.size();
        for (u32 k = 0; same && k < own.size(); ++k)
            same = own[k] == other[k];
        if (!same)
            return std::string(name) + " text " + std::to_string(i) + ": \"" + describe(own) + "\", the reference \"" +
                   describe(other) + "\"";
    }
    return std::string();
}

// A count of 0 leaves both tables as the decoders made them.
void shapeTables(SCP::ScpUnicodeStringTable& table, SCP::ScpUnicodeStringTable& reference, u32 count, u32 capacity)
{
    if (count == 0)
        return;
    // Both calls answer alike (an allocation failure aside, which these sizes never meet).
    (void)table.initialize(count, capacity);
    (void)reference.initialize(count, capacity);
}

// Owns the two decoders of one format, JSON or RAW, for the length of a run.
class Pair {
public:
    explicit Pair(bool json)
    {
        if (json) {
            m_ours.reset(new SCP::ScpDecoderJSON());
            m_reference.reset(new ReferenceDecoderJSON());
        } else {
            m_ours.reset(new SCP::ScpDecoderRAW());
            m_reference.reset(new ReferenceDecoderRAW());
        }
    }

    SCP::ScpAbstractDecoder& ours() { return *m_ours; }
    ReferenceDecoder& reference() { return *m_reference; }

    std::string compareTables() const
    {
        // The qualified name is needed: inside the class, the member of the same name hides the
        // free function.
        std::string difference = scpref::compareTables("key", m_ours->getKeyTable(), m_reference->getKeyTable());
        if (difference.empty())
            difference = scpref::compareTables("data", m_ours->getDataTable(), m_reference->getDataTable());
        return difference;
    }

private:
    std::unique_ptr<SCP::ScpAbstractDecoder> m_ours;
    std::unique_ptr<ReferenceDecoder> m_reference;
};

std::string at(std::size_t offset, const std::string& what)
{
    return "at byte " + std::to_string(offset) + ": " + what;
}

} // namespace

std::string compareWithReference(const DifferentialRun& run, const u8* bytes, std::size_t size)
{
    Pair pair(run.json);
    shapeTables(pair.ours().getDataTable(), pair.reference().getDataTable(), run.dataCount, run.dataTextCapacity);
    shapeTables(pair.ours().getKeyTable(), pair.reference().getKeyTable(), run.keyCount, run.keyTextCapacity);

    std::size_t readIndex = 0;
    std::size_t actionIndex = 0;
    // Set after a complete message when the run wants the next byte below 0x80 to go through
    // decode1Char. A byte of 0x80 or above goes to decode and leaves the request standing.
    bool characterNext = false;
    std::size_t offset = 0;
    while (offset < size) {
        // The sizes repeat in turn: {3, 1} cuts 8 bytes into 3, 1, 3 and 1. Without sizes each
        // read is one byte.
        u32 readSize = run.readSizeCount > 0 ? run.readSizes[readIndex++ % run.readSizeCount] : 1;
        // A read of nothing would not move the offset, and the outer loop would not end.
        if (readSize == 0)
            readSize = 1;
        const std::size_t readEnd = offset + readSize < size ? offset + readSize : size;
        while (offset < readEnd) {
            u32 result = 0;
            u32 used = 0;
            if (characterNext && bytes[offset] < 0x80) {
                characterNext = false;
                result = pair.ours().decode1Char(bytes[offset]);
                const u32 expected = pair.reference().decode1Char(bytes[offset]);
                if (result != expected)
                    return at(offset, "decode1Char gave " + std::to_string(result) + ", the reference " +
                                          std::to_string(expected));
                used = 1;
            } else {
                const u32 length = static_cast<u32>(readEnd - offset);
                // Both counts start from the same impossible value, so a decoder that leaves its
                // count unset differs from one that sets it.
                u32 expectedUsed = 0xFFFFFFFF;
                used = 0xFFFFFFFF;
                result = pair.ours().decode(bytes + offset, length, used);
                const u32 expected = pair.reference().decode(bytes + offset, length, expectedUsed);
                if (result != expected || used != expectedUsed)
                    return at(offset, "decode gave " + std::to_string(result) + " with " + std::to_string(used) +
                                          " bytes used, the reference " + std::to_string(expected) + " with " +
                                          std::to_string(expectedUsed));
            }
            // Compared after each call and before the offset moves, so the message names the byte
            // where the call that caused the difference began.
            const std::string difference = pair.compareTables();
            if (!difference.empty())
                return at(offset, difference);
            offset += used;
            if (result == SCP::ScpDecodeResult::Stopped) {
                // The rest of the read is a cut character the decoders hold.
                offset = readEnd;
                break;
            }
            if (result == SCP::ScpDecodeResult::Complete) {
                // The actions repeat in turn as well, and their bits combine: 0 calls clearAll()
                // alone, 1 keeps what is there, 3 calls clear() alone, and 5 keeps everything and
                // asks for decode1Char next. Without actions it is 0 each time.
                const u8 action = run.actionCount > 0 ? run.actions[actionIndex++ % run.actionCount] : 0;
                if ((action & 1) == 0) {
                    pair.ours().clearAll();
                    pair.reference().clearAll();
                }
                if ((action & 2) != 0) {
                    pair.ours().clear();
                    pair.reference().clear();
                }
                characterNext = (action & 4) != 0;
            }
            // No byte used and no message completed means that another call would get the same
            // bytes again, so this read is given up.
            if (used == 0 && result != SCP::ScpDecodeResult::Complete)
                break;
        }
        // What a read leaves unused is dropped, as a socket reader drops it.
        offset = readEnd;
    }
    return std::string();
}

} // namespace scpref
