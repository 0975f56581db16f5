#pragma once
// Status codes of the definition readers.
#include "KLIB/ktypes.h"

namespace MMS {

constexpr u32 MMS_XML_ERR_ARGUMENT = 0x80010000; // bad arguments
constexpr u32 MMS_XML_ERR_PARSE = 0x80010010;    // not well-formed, unreadable, or a bad function
constexpr u32 MMS_XML_ERR_BUILD = 0x80010011;    // closing the build failed
constexpr u32 MMS_XML_ERR_NAME = 0x80010012;     // bad name or value
constexpr u32 MMS_XML_ERR_OPEN = 0x80010020;     // the definition file could not be opened
constexpr u32 MMS_XML_ERR_MEMORY = 0x80010080;   // no memory, no expat parser

// What a parse does with the field's build: 0 builds inside a build the caller opened; any
// other value opens it at the function element; 2 closes it with linkBuild, 3 with finishBuild.
enum BUILD_OPTION : u32 { BUILD_INSIDE = 0, BUILD_OPEN = 1, BUILD_LINK = 2, BUILD_FINISH = 3 };

} // namespace MMS
