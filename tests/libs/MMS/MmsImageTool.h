#pragma once
// Runs the independent python3 reader and writer of export images (mms_image.py beside the tests).
#include <map>
#include <string>
#include <vector>

#include "KLIB/ktypes.h"

namespace mmstest {

// The reader's facts: "header" -> its line, "value PATH" -> values, "col PATH" / "pr PATH" -> fields.
struct ImageFacts {
    bool ok = false;
    std::string error;
    std::map<std::string, std::string> facts;
    std::string get(const std::string& key) const
    {
        auto it = facts.find(key);
        return it != facts.end() ? it->second : "<missing " + key + ">";
    }
    // One "name=value" field of a fact.
    std::string field(const std::string& key, const std::string& name) const;
};

ImageFacts readImageWithPython(const std::vector<u8>& image);
// Writes an image from a JSON description (see mms_image.py); empty on failure.
std::vector<u8> writeImageWithPython(const std::string& specJson);

} // namespace mmstest
