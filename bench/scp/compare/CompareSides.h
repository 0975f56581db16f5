#pragma once
// The two sides of the decoder comparison (scripts/compare-decoders.sh): the same feed, built once
// against the decoders of a revision and once against those of the working tree.
#include <cstddef>

namespace scpcompare {

// Feeds the size bytes at bytes to the side's decoder of the form (JSON or raw, each made on first
// use and kept) as the decoder benchmarks do (scpbench::feedReads); answers the messages and adds
// what their tables held to characters.
using Feed = unsigned long long (*)(const unsigned char* bytes, std::size_t size, bool json,
                                    unsigned long long& characters);

unsigned long long feedBefore(const unsigned char* bytes, std::size_t size, bool json, unsigned long long& characters);
unsigned long long feedAfter(const unsigned char* bytes, std::size_t size, bool json, unsigned long long& characters);

} // namespace scpcompare
