#pragma once
// The project-file blocks of rack memories: one root exported into a "#MMS FIELD" block, with
// or without the "DataInfo" option data that names the family, the model and the root.
#include "KLIB/ktypes.h"

#include <QString>

class HMemObject;
class MMSArchiver;

namespace MMSFUNC {
class MBDFMMSFieldBlock;
}

namespace ProjectBlock {

// The only root whose blocks a family writes and reads back with option data.
constexpr char kProjectRoot[] = "Backup";

// Block 0 only: the archive's root written into the block. KLIB_E_FAIL for another block
// number, a missing root or a failed export; else the block's result.
[[nodiscard]] s32 exportRoot(MMSArchiver* archive, const char* root, u32 blockNumber, const QString& subTag,
                             MMSFUNC::MBDFMMSFieldBlock& block);

// Sets the block's option data: Version 256, ModelType the family word, UnitID rack index + 1,
// ModelName of the model type, MMSField the root. The block's result, or KLIB_E_FAIL.
[[nodiscard]] s32 attachOptionData(MMSFUNC::MBDFMMSFieldBlock& block, const char* family, int modelType, u32 rackIndex,
                                   const char* root);

// Block 0 only: the project root with its option data (exportRoot, then attachOptionData);
// KLIB_E_FAIL when any step fails, else the option's result.
[[nodiscard]] s32 exportProjectRoot(MMSArchiver* archive, u32 blockNumber, const QString& subTag,
                                    MMSFUNC::MBDFMMSFieldBlock& block, const char* family, int modelType,
                                    u32 rackIndex);

// Loads a block written by exportRoot (no option data) into the memory's root as the rack's own
// values: marked for the user side, never for a rack, so nothing of a file is sent and a rack's
// next report replaces it. KLIB_E_FAIL for a block with option data, a missing root or a failed
// import; else the import's result.
[[nodiscard]] s32 importRootAsRackValues(HMemObject& memory, MMSFUNC::MBDFMMSFieldBlock& block, const char* root);

using ModelCheck = bool (*)(int modelType);

// Loads a block written by attachOptionData into the memory: its option data must name the
// family exactly, a model the check accepts, a readable version and unit id, and the project
// root; a block naming any other root is refused (a file must never reach the connection
// state or the network settings). KLIB_E_FAIL when refused; the import's result, or 0 when the
// memory has no such root.
[[nodiscard]] s32 importProjectRoot(HMemObject& memory, MMSFUNC::MBDFMMSFieldBlock& block, const char* family,
                                    ModelCheck acceptsModel);

} // namespace ProjectBlock
