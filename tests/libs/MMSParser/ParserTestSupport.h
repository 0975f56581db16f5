#pragma once
// Parsing definition text into a fresh memory and reading back what it built.
#include <cstring>
#include <memory>
#include <string>

#include "MMS/Parser/XmlParser/mms_XmlParser.h"
#include "MMS/mms_Field.h"

namespace parsertest {

struct FieldDeleter {
    void operator()(MMS::Field* field) const { delete field; }
};
using FieldPtr = std::unique_ptr<MMS::Field, FieldDeleter>;

inline FieldPtr newField()
{
    return FieldPtr(new MMS::Field(nullptr, nullptr, nullptr, nullptr, nullptr));
}

inline s32 parseText(MMS::IField* field, const std::string& text, MMS::BUILD_OPTION option = MMS::BUILD_FINISH,
                     const char* root = "Root")
{
    return MMS::XmlParser::Parse(field, nullptr, 0, root, static_cast<u32>(std::strlen(root) + 1), text.c_str(),
                                 static_cast<u32>(text.size()), option);
}

// A function of one collection "C" holding the given parameter text.
inline std::string inCollection(const std::string& parameters)
{
    return "<function name=\"Root\" collections=\"2\" parameters=\"4\" stringsize=\"256\"><collections>"
           "<collection name=\"C\">" +
           parameters + "</collection></collections></function>";
}

// Whether the text address names a node of the root.
inline bool hasNode(MMS::IField& field, const char* address)
{
    u32 addr[5];
    u32 n = 0;
    return field.cnvStrToFastAddr(addr, &n, 5, "Root", address, static_cast<u32>(std::strlen(address))) == 0;
}

} // namespace parsertest
