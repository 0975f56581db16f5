/*
 * Hands the Kovar definitions to the shared builder and returns its result unchanged.
 */
#include "device/family/MemConstructor_Kovar.h"

#include "device/family/MemDefinitions.h"

s32 MemConstructor_Kovar::constructMMS(MMSArchiver& archive, bool fromFiles)
{
    return fromFiles ? 0 : MemDefinitions::build(archive, MemDefinitions::kovar());
}
