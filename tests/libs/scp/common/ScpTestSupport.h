#pragma once
// Helpers of the protocol tests: texts between UTF-8 and KString, decoding a byte stream in
// chunks, and reading what an element wrote.
#include "scp/common/ScpAbstractDecoder.h"
#include "scp/common/ScpElement.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace scptest {

// Any code points, given as UTF-8 (invalid bytes become U+FFFD).
SCP::KString text(const std::string& utf8, u32 capacity = 256);
// Code points one by one (also ones UTF-8 cannot carry, such as surrogates).
SCP::KString codePoints(const std::vector<u32>& points, u32 capacity = 256);
std::string utf8(const SCP::KString& text);
std::string utf8(const SCP::KString* text);

struct Message {
    std::vector<std::string> keys;
    std::vector<std::string> data;
};

struct DecodeLog {
    std::vector<Message> messages; // every completed message, empty ones included
    std::vector<u32> stops;        // every result other than 0 and 3, in order
    u32 lastResult = 0;
};

// Feeds bytes in the given chunks (sizes; the rest goes as one chunk), as a socket reader does:
// after a complete message the tables are read and cleared and the rest of the chunk is fed
// again; a result of 4 ends the chunk (its tail is held by the decoder); after a syntax error
// decoding goes on behind the offending character, the tables untouched.
DecodeLog decodeInChunks(SCP::ScpAbstractDecoder& decoder, const std::string& bytes,
                         const std::vector<u32>& chunkSizes = {});

// Messages with at least one data text.
std::vector<Message> nonEmpty(const std::vector<Message>& messages);

// piece, count times over.
std::string repeat(const std::string& piece, int count);

std::string written(const SCP::ScpOutputStream& stream);
// The element's form in a fresh stream of the given capacity; result receives encode's result.
std::string encoded(const SCP::ScpElement& element, SCP::ScpFormat format, SCP::ScpEncoding encoding,
                    u32* result = nullptr, u32 capacity = 4096);

} // namespace scptest
