#pragma once
// What the pages ask of the application: the next and previous page, the resource paths and the
// end of the program. The application object implements it; tests give the pages a recorder.
#include <wx/string.h>

class wxFrame;

class WizardApp {
public:
    virtual ~WizardApp() = default;

    // `page` is the page whose Next or Back (or an automatic advance) asks.
    virtual void SetFrameNext(wxFrame* page) = 0;
    virtual void SetFramePrev(wxFrame* page) = 0;
    virtual const wxString& appDir() const = 0;
    virtual const wxString& resourceDir() const = 0;
    virtual const wxString& logoImagePath() const = 0;
    virtual const wxString& loadingImagePath() const = 0;
    // The program's version text, shown in every page's title.
    virtual const char* versionText() const = 0;
    // Leaves the main loop (the toolkit's Exit).
    virtual void ExitWizard() = 0;
    // The conmon manager service is gone, and the program ends once the box that says so is
    // closed. Until then no page moves on and no page acts on its timers or its workers' reports:
    // each would move on, start a worker that needs the service, or bring a second box over it.
    virtual void ServiceLost() = 0;
};

// "Orvik Reflasher v<version>": every page's window title.
wxString wizardTitle(const WizardApp& app);
