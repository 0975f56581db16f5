#include "App/ProgramEnd.h"

#include <wx/app.h>
#include <wx/evtloop.h>

void endProgram()
{
    // The application has a main loop only while it runs it.
    wxAppConsole* app = wxAppConsole::GetInstance();
    if (wxEventLoopBase* main = app != nullptr ? app->GetMainLoop() : nullptr)
        main->ScheduleExit(0);
}
