#include "WxTestKit.h"

#include <chrono>
#include <wx/app.h>
#include <wx/evtloop.h>
#include <wx/init.h>
#include <wx/msgdlg.h>

namespace rfltest {

namespace {

class TestApp : public wxApp {
public:
    bool OnInit() override { return true; }
};

// The loop the tests run; made once and kept active.
wxEventLoopBase& testLoop()
{
    static wxEventLoopBase* loop = [] {
        wxEventLoopBase* made = new wxEventLoop;
        wxEventLoopBase::SetActive(made);
        return made;
    }();
    return *loop;
}

} // namespace

bool startWx()
{
    static bool started = [] {
        wxApp::SetInstance(new TestApp);
        static int argc = 1;
        static char name[] = "rfl_tests";
        static char* argv[] = {name, nullptr};
        if (!wxEntryStart(argc, argv))
            return false;
        wxTheApp->CallOnInit();
        testLoop();
        return true;
    }();
    return started;
}

bool pumpUntil(const std::function<bool()>& done, int timeoutMs)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    wxEventLoopBase& loop = testLoop();
    while (!done()) {
        if (std::chrono::steady_clock::now() >= deadline)
            return done();
        loop.DispatchTimeout(10);
        wxTheApp->ProcessPendingEvents();
    }
    return true;
}

void pumpFor(int ms)
{
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    pumpUntil([&] { return std::chrono::steady_clock::now() >= until; }, ms + 1000);
}

void click(wxWindow* button)
{
    wxCommandEvent event(wxEVT_BUTTON, button->GetId());
    event.SetEventObject(button);
    button->ProcessWindowEvent(event);
}

ModalAnswers::ModalAnswers()
{
    Register();
}

ModalAnswers::~ModalAnswers()
{
    Unregister();
}

void ModalAnswers::answer(int id, std::function<void(wxDialog*)> before)
{
    m_script.push_back({id, std::move(before)});
}

std::string ModalAnswers::messages() const
{
    std::string text;
    for (const Seen& seen : m_seen)
        text += seen.message + "\n";
    return text;
}

int ModalAnswers::Enter(wxDialog* dialog)
{
    Seen seen;
    seen.title = dialog->GetTitle().utf8_string();
    if (auto* box = dynamic_cast<wxMessageDialogBase*>(dialog))
        seen.message = box->GetMessage().utf8_string();
    m_seen.push_back(seen);
    Step step{wxID_OK, {}};
    if (!m_script.empty()) {
        step = std::move(m_script.front());
        m_script.pop_front();
    }
    if (step.before)
        step.before(dialog);
    return step.id;
}

void ModalAnswers::Exit(wxDialog*) {}

} // namespace rfltest
