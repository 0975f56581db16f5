// One side of the decoder comparison. Built twice with the decoders' namespace renamed
// (-DSCP=<name>) and SCP_COMPARE_FEED naming the side's function, so that the decoders of two
// trees live in one program.
#include "CompareSides.h"
#include "ScpBenchFeed.h"

#include "scp/common/ScpDecoderJSON.h"
#include "scp/common/ScpDecoderRAW.h"

#ifndef SCP_COMPARE_FEED
#error "SCP_COMPARE_FEED names the side: feedBefore or feedAfter"
#endif

namespace scpcompare {

unsigned long long SCP_COMPARE_FEED(const unsigned char* bytes, std::size_t size, bool json,
                                    unsigned long long& characters)
{
    // Made once and kept, as a connection keeps its decoder.
    static SCP::ScpDecoderJSON jsonDecoder;
    static SCP::ScpDecoderRAW rawDecoder;
    const std::size_t kReadSize = 64 * 1024;
    u64 seen = 0;
    const u64 messages = json ? scpbench::feedReads(jsonDecoder, bytes, size, kReadSize, seen)
                              : scpbench::feedReads(rawDecoder, bytes, size, kReadSize, seen);
    characters += seen;
    return messages;
}

} // namespace scpcompare
