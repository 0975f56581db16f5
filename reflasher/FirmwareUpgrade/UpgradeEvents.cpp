/*
 * Gives the event type its single definition for the program.
 */
#include "FirmwareUpgrade/UpgradeEvents.h"

wxDEFINE_EVENT(wxEVT_UPGRADE_HANDLE_STATE_CHANGED, wxCommandEvent);
