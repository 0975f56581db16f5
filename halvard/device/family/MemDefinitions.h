#pragma once
// The root definitions held in the program, per family, in the order the roots are built. The
// texts are the files in definitions/, compiled in as Qt resources. Each text is given to the
// definition parser with its length plus 1 (the terminating NUL).
#include "KLIB/ktypes.h"

#include <cstddef>

class MMSArchiver;

struct MemDefinition {
    const char* root; // the root's entry name in the archive
    const char* file; // the definition's file in definitions/
    const char* text;
    size_t length; // text length including the NUL
};

struct MemDefinitionList {
    const MemDefinition* rows;
    size_t count;
};

namespace MemDefinitions {
MemDefinitionList tarn();  // Backup, Current, Event, DevInfo, DevState
MemDefinitionList strom(); // Backup, Current, Event, DevInfo, DevState
MemDefinitionList kovar(); // Current, Event, DevInfo, DevState

// Builds every root of the list into the archive, all of them even after a failure: 0 when all
// succeed, else the code of the last one that failed.
[[nodiscard]] s32 build(MMSArchiver& archive, MemDefinitionList list);
} // namespace MemDefinitions
