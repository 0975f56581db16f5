#pragma once
// Reads one parameter definition (XML) and builds its root in a memory, from a file or from
// text held in the program. Expat reads the text in chunks of 256 bytes; entity expansion stays
// under expat's amplification limits and no external entity or external DTD is ever read.
#include "MMS/Parser/XmlParser/mms_ParseHandler.h"
#include "MMS/Parser/XmlParser/mms_ParserStatus.h"
#include "MMS/mms_IField.h"

namespace MMS {

class XmlParser {
public:
    static constexpr u32 CHUNK_SIZE = 256;

    // The definition file folder + "/" + file name; the lengths bound the two texts (callers
    // pass the text length plus 1). The names are taken up to their terminator, at most 23
    // characters; the description name may be null.
    [[nodiscard]] static s32 Parse(IField* field, const char* descName, u32 descLength, const char* rootName,
                                   u32 rootLength, const char* folder, u32 folderLength, const char* fileName,
                                   u32 fileNameLength, BUILD_OPTION option);
    // The definition text ends at its first terminator or after length bytes.
    [[nodiscard]] static s32 Parse(IField* field, const char* descName, u32 descLength, const char* rootName,
                                   u32 rootLength, const char* text, u32 length, BUILD_OPTION option);
};

// The callbacks registered with expat; the handler is expat's user data.
void element_start(void* userData, const char* name, const char** atts);
void element_end(void* userData, const char* name);
void characters(void* userData, const char* text, int length);

} // namespace MMS
