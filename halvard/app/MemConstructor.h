#pragma once
// The project memory "ProjSetup": the slot table of a project file, built for one save or load.
// Entry i (0 to 23) of "RackMount/Tarn" describes slot i: "Model" the model type mounted there
// (0 for none), "UnitID" i + 1. Both are addressed with the three indices (0, i, 0).
#include "KLIB/ktypes.h"

class MMSArchiver;

namespace Hlvd {

class MemConstructor {
public:
    static constexpr char kRootName[] = "ProjSetup";
    static constexpr char kModelPath[] = "RackMount/Tarn/Model";
    static constexpr char kUnitIdPath[] = "RackMount/Tarn/UnitID";
    // The program's own definition file, read from the program's folder when asked for.
    static constexpr char kDefinitionFile[] = "Hlvd_projsetup.xml";

    MemConstructor() {}
    virtual ~MemConstructor() {}

    // Adds the root "ProjSetup" to the archiver: from the definition held in the program, or with
    // fromFile from kDefinitionFile in the program's folder. 0, or the archiver's negative status.
    [[nodiscard]] static s32 constructMMS(MMSArchiver& archiver, bool fromFile);
};

} // namespace Hlvd
