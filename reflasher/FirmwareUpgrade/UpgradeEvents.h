#pragma once
// The event a handler's owner posts to its page when device records changed (the records are read
// under the owner's lock, the event carries nothing of them).
#include <wx/event.h>

wxDECLARE_EVENT(wxEVT_UPGRADE_HANDLE_STATE_CHANGED, wxCommandEvent);
