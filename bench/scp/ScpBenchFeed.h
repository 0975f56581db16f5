#pragma once
// How the decoder benchmarks feed a decoder: the bytes as socket reads of readSize bytes; each
// complete message's tables are looked at the way a dispatcher looks at them first (their size
// and the first data text) and the next message is started. characters adds up what was looked
// at, for the caller to keep from the optimiser. Answers the number of messages.
#include "scp/common/ScpAbstractDecoder.h"

#include <algorithm>
#include <cstddef>

namespace scpbench {

template <class Decoder>
u64 feedReads(Decoder& decoder, const u8* bytes, std::size_t size, std::size_t readSize, u64& characters)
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
                characters += decoder.getDataTable().size() + decoder.getDataTable().textSize(0);
                decoder.clearAll();
            }
        }
    }
    return messages;
}

} // namespace scpbench
