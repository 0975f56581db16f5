#pragma once
// How the decoder benchmarks feed a decoder: the bytes as socket reads of readSize bytes; each
// complete message's tables are looked at the way a dispatcher looks at them first (their size
// and the first data text) and the next message is started. characters adds up what was looked
// at, for the caller to keep from the optimiser. Answers the number of messages.
//
// The tables keep their texts as bytes and widen one only when it is read, so the dispatcher's
// look leaves that work out; with kEveryText each message's texts are all read (widened), as a
// reader that takes every token would.
#include "scp/common/ScpAbstractDecoder.h"

#include <algorithm>
#include <cstddef>

namespace scpbench {

enum TableLook { kDispatcherLook, kEveryText };

// The characters of every text of a table.
inline u64 everyTextSize(const SCP::ScpUnicodeStringTable& table)
{
    u64 characters = 0;
    for (u32 i = 0; i < table.size(); ++i)
        characters += table.at(i)->size();
    return characters;
}

template <class Decoder>
u64 feedReads(Decoder& decoder, const u8* bytes, std::size_t size, std::size_t readSize, u64& characters,
              TableLook look = kDispatcherLook)
{
    u64 messages = 0;
    for (std::size_t read = 0; read < size; read += readSize) {
        const u32 readLength = static_cast<u32>(std::min(readSize, size - read));
        u32 offset = 0;
        while (offset < readLength) {
            u32 used = 0;
            const u32 result = decoder.decode(bytes + read + offset, readLength - offset, used);
            offset += used;
            if (result == SCP::ScpDecodeResult::Stopped)
                break;
            if (result == SCP::ScpDecodeResult::Complete || klib_failed(result)) {
                ++messages;
                if (look == kEveryText)
                    characters += everyTextSize(decoder.getKeyTable()) + everyTextSize(decoder.getDataTable());
                else
                    characters += decoder.getDataTable().size() + decoder.getDataTable().textSize(0);
                decoder.clearAll();
            }
        }
    }
    return messages;
}

} // namespace scpbench
