#pragma once
// wxWidgets in a test program (run under tests/support/run-on-xvfb.sh): the application object,
// started once on the test thread; an event loop run until a condition holds (timers, posted
// events); modal boxes answered by script through the toolkit's modal hook; and a recorder in
// place of the application's navigation. After the last test the program waits until its
// detached workers' threads have ended (see startWx).
#include "Shared/WizardApp.h"

#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>
#include <wx/modalhook.h>
#include <wx/timer.h>

class wxDialog;
class wxFrame;
class wxWindow;

namespace rfltest {

// Starts the toolkit once (GTK needs the display of run-on-xvfb.sh). False, with what it
// found of the display on standard error, when it cannot start.
bool startWx();

// Runs the toolkit's event loop until done() holds or timeoutMs passed; done()'s last value.
bool pumpUntil(const std::function<bool()>& done, int timeoutMs = 5000);
// Runs the event loop for ms milliseconds.
void pumpFor(int ms);
// Runs the toolkit's main loop as the program does (the application's MainLoop), until the
// program ends it or boundMs passed (then the kit ends it, once no modal window is open). True
// when the program ended it.
bool runMainLoop(int boundMs);
// Waits until the display server has answered every request made so far and takes the events it
// sent. A frame hidden before its map event arrived is marked shown again by that late event
// (GTK), so a test settles the display before each step that may hide the frame shown last.
void settleDisplay();

// Presses a button as a user would (its command event goes to its handlers).
void click(wxWindow* button);
// Ends the timer's time now, as the toolkit does when it runs out: a one-shot timer stops, and
// its owner gets the timer event.
void runOut(wxTimer& timer);

// A top-level window as the display shows it, found by its title: mapped or not, and its outer
// rectangle on the screen (with the frame a window manager put around it, when there is one).
struct ShownWindow {
    bool found = false;
    bool mapped = false;
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
};
ShownWindow shownWindow(const std::string& title);
// The size of the display's screen.
void screenSize(int* width, int* height);
// Asks the window manager to move the frame of the top-level window of that title by (dx, dy)
// and to make it wider and taller, as a pager does for its user (_NET_MOVERESIZE_WINDOW, source
// "user"): the window manager moves and sizes the frame and the program only hears of it, as
// after a drag of the title bar or of an edge. False when there is no such window.
bool dragAsTheUser(const std::string& title, int dx, int dy, int wider, int taller);

// A named child control (the forms name their controls).
template <class T>
T* child(wxWindow* parent, const char* name);

// What of the window's texts its fonts would cut, one finding a line naming the control and the
// text (empty when every text shows whole): each shown static text, button, check box and radio
// button against its own size and what its parents show of it, a text field's hint, and a grid's
// column labels and cells (columns inside the grid; wrapped texts word by word and in rows tall
// enough).
std::string cutTexts(wxWindow* window);

// Answers every modal dialog and message box without showing it: the next scripted answer
// (wxID_OK, wxID_CANCEL, wxID_YES, wxID_NO), or wxID_OK when the script is empty. A step may act
// on the dialog first (choose an entry, ...).
class ModalAnswers : public wxModalDialogHook {
public:
    struct Seen {
        std::string title;
        std::string message;
        bool outlived = false; // shown, and still open when its time was over
    };
    ModalAnswers();
    ~ModalAnswers() override;

    void answer(int id, std::function<void(wxDialog*)> before = {});
    // The next dialog is shown for real: its own modal loop runs the program's events until the
    // program closes it. One still open after limitMs is closed with wxID_CANCEL and marked
    // outlived (a box the toolkit draws natively is asked to close as a window manager would).
    // whileShown runs as it opens; afterClose once it has closed and the program's code that
    // asked has had its turn. Another dialog may be shown for real while it is open.
    void letShow(int limitMs, std::function<void(wxDialog*)> whileShown = {}, std::function<void()> afterClose = {});
    // Once the events waiting now have run, closes the innermost dialog shown for real, if one is
    // still open, as its user would: with that answer (a box the toolkit draws natively by its
    // button, or for wxID_CANCEL as a window manager would).
    void closeShownLater(int id);
    // Once the display shows the innermost dialog shown for real, acts on it as its user would,
    // through the display server's input (XTest), whatever draws the dialog: types a key (with
    // modifiers: wxMOD_ALT for a button's accelerator) once the dialog has the keyboard, given to
    // it as a window manager gives it to a new window;
    void typeInShownLater(int key, int modifiers = wxMOD_NONE);
    // clicks its button of that id with the mouse;
    void clickInShownLater(int buttonId);
    // or closes it from its frame, as a window manager does for the title bar's close button
    // (WM_DELETE_WINDOW).
    void closeShownFromItsFrameLater();
    const std::vector<Seen>& seen() const { return m_seen; }
    // The messages seen, one per line.
    std::string messages() const;

protected:
    int Enter(wxDialog* dialog) override;
    void Exit(wxDialog* dialog) override;

private:
    struct Step {
        int id;
        std::function<void(wxDialog*)> before;
        int showMs = 0; // letShow's limit
        std::function<void()> afterClose;
    };
    struct Shown {
        wxDialog* dialog;
        size_t index; // in m_seen
        std::unique_ptr<wxTimer> limit;
        std::function<void()> afterClose;
    };
    void onLimit(wxDialog* dialog);
    void closeShowing(int id);
    void end(Shown& shown, int id);
    // Runs act on the innermost dialog shown for real once ready(dialog) holds, looked at every
    // few milliseconds; given up when no dialog is shown any more.
    void actOnShownWhen(std::function<bool(wxDialog*)> ready, std::function<void(wxDialog*)> act);

    std::deque<Step> m_script;
    std::vector<Seen> m_seen;
    std::vector<Shown> m_shown;                   // shown for real and open, innermost last
    std::vector<std::unique_ptr<wxTimer>> m_acts; // the acts waiting for their dialog
};

// Records what the pages ask of the application.
class RecordingApp : public WizardApp {
public:
    void SetFrameNext(wxFrame* page) override { next.push_back(page); }
    void SetFramePrev(wxFrame* page) override { prev.push_back(page); }
    const wxString& appDir() const override { return m_empty; }
    const wxString& resourceDir() const override { return m_empty; }
    const wxString& logoImagePath() const override { return m_empty; }
    const wxString& loadingImagePath() const override { return m_empty; }
    const char* versionText() const override { return "9.8.7"; }
    void ExitWizard() override { ++exits; }
    void ServiceLost() override { ++serviceLost; }

    std::vector<wxFrame*> next;
    std::vector<wxFrame*> prev;
    int exits = 0;
    int serviceLost = 0;

private:
    wxString m_empty;
};

} // namespace rfltest

#include <wx/window.h>

template <class T>
T* rfltest::child(wxWindow* parent, const char* name)
{
    return dynamic_cast<T*>(wxWindow::FindWindowByName(name, parent));
}
