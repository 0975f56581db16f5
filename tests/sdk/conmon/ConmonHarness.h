#pragma once
// The C++ side of the cross-check with the python3 codec: reads a message or a body with the SDK's
// readers into flat fields ("networks.0.address" -> "c0a80001"), and builds one with the SDK's
// writers from flat fields. Numbers are decimal, bytes and texts lowercase hex; an absent value
// (a NULL the reader gave) has no key.
#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace conmonharness {

using Fields = std::map<std::string, std::string>;
using Bytes = std::vector<uint8_t>;

Fields decodeIpc(const Bytes& message);
Fields decodeVendor(const Bytes& body);
// Builds from a recipe; the result holds "hex" (the bytes to send) and any "result.N" codes.
Fields encodeIpc(const Fields& recipe);
Fields encodeVendor(const Fields& recipe);

// Flat JSON objects of number and string values, as the codec prints them.
Fields parseFlatJson(const std::string& text);
std::string toFlatJson(const Fields& fields);
std::string hex(const uint8_t* data, size_t size);
Bytes unhex(const std::string& text);

} // namespace conmonharness
