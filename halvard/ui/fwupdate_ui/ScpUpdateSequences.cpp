/*
 * Refuses every item request, as the association announces zero commands.
 */
#include "ui/fwupdate_ui/ScpUpdateSequences.h"

#include "KLIB/klib_status.h"

u32 ScpAssoSeq_fwUpdate::getCommand(SCP::ScpSequenceItem&, u32) const
{
    return KLIB_E_FAIL;
}
