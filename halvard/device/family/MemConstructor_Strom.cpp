/*
 * Hands the Strom definitions to the shared builder and returns its result unchanged.
 */
#include "device/family/MemConstructor_Strom.h"

#include "device/family/MemDefinitions.h"

s32 MemConstructor_Strom::constructMMS(MMSArchiver& archive, bool fromFiles)
{
    return fromFiles ? 0 : MemDefinitions::build(archive, MemDefinitions::strom());
}
