#include "WxTestKit.h"
#include "WaitUntil.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <dlfcn.h>
#include <fstream>
#include <gtest/gtest.h>
#include <string>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>
#include <vector>
#include <wx/app.h>
#include <wx/evtloop.h>
#include <wx/init.h>
#include <wx/dialog.h>
#include <wx/filedlg.h>
#include <wx/msgdlg.h>
// After msgdlg.h, which it builds on.
#include <wx/generic/msgdlgg.h>
#include <wx/uiaction.h>
#include <wx/utils.h>
// Last: Xlib defines macros (None, Status, Bool) that other headers use as names.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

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

// Why the toolkit found no display: the X server's socket of DISPLAY, whether it answers, and
// the process its lock file names (a server that took the display over shows as another one).
std::string displayDiagnosis()
{
    const char* display = std::getenv("DISPLAY");
    const char* authority = std::getenv("XAUTHORITY");
    std::string text = std::string("DISPLAY=") + (display ? display : "(unset)") +
                       " XAUTHORITY=" + (authority ? authority : "(unset)");
    if (display == nullptr || display[0] != ':')
        return text;
    const std::string number = std::string(display + 1).substr(0, std::strcspn(display + 1, "."));
    const std::string path = "/tmp/.X11-unix/X" + number;
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::snprintf(address.sun_path, sizeof(address.sun_path), "%s", path.c_str());
    const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    const bool reached = fd >= 0 && connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0;
    const int error = errno;
    if (fd >= 0)
        close(fd);
    text += "; " + path + (reached ? " accepts connections" : std::string(": ") + std::strerror(error));
    std::ifstream lock("/tmp/.X" + number + "-lock");
    std::string pid;
    lock >> pid;
    text += "; lock file names process " + (pid.empty() ? std::string("(none)") : pid);
    return text;
}

// The names of the process's threads other than the calling one. Threads that the libraries
// under the toolkit start (GLib, Mesa) name themselves; the program's own keep its name.
std::vector<std::string> otherThreadNames()
{
    std::vector<std::string> names;
    DIR* tasks = opendir("/proc/self/task");
    if (tasks == nullptr)
        return names;
    const std::string self = std::to_string(static_cast<long>(syscall(SYS_gettid)));
    while (dirent* entry = readdir(tasks)) {
        if (entry->d_name[0] == '.' || self == entry->d_name)
            continue;
        std::ifstream comm(std::string("/proc/self/task/") + entry->d_name + "/comm");
        std::string name;
        if (std::getline(comm, name))
            names.push_back(name);
    }
    closedir(tasks);
    return names;
}

std::string ownName()
{
    std::ifstream comm("/proc/self/comm");
    std::string name;
    std::getline(comm, name);
    return name;
}

// After the last test, waits until the program's detached workers have ended. A worker reports
// that it finished from inside its thread, and the toolkit's code still runs there afterwards
// (it removes the thread from its lists while the thread unwinds); the statics that code uses
// go when the process exits, so an exit at that moment crashes in the worker.
class WorkersGoneBeforeExit : public testing::Environment {
public:
    void TearDown() override
    {
        const std::string name = ownName();
        const auto working = [&] {
            const std::vector<std::string> names = otherThreadNames();
            return std::count(names.begin(), names.end(), name) > 0;
        };
        if (!testsupport::waitUntil([&] { return !working(); }, 60000, 10))
            std::fprintf(stderr, "a thread of the program still runs at its exit\n");
    }
};

} // namespace

bool startWx()
{
    static bool started = [] {
        // GTK's settings (the file chooser keeps some) stay in memory: the dconf backend would
        // write to the user's settings through a thread of its own and a session bus.
        setenv("GSETTINGS_BACKEND", "memory", 1);
        wxApp::SetInstance(new TestApp);
        static int argc = 1;
        static char name[] = "rfl_tests";
        static char* argv[] = {name, nullptr};
        if (!wxEntryStart(argc, argv)) {
            std::fprintf(stderr, "startWx: the toolkit did not start: %s\n", displayDiagnosis().c_str());
            return false;
        }
        wxTheApp->CallOnInit();
        testLoop();
        testing::AddGlobalTestEnvironment(new WorkersGoneBeforeExit);
        return true;
    }();
    return started;
}

bool pumpUntil(const std::function<bool()>& done, int timeoutMs)
{
    wxEventLoopBase& loop = testLoop();
    return testsupport::waitUntil(done, timeoutMs, [&loop] {
        loop.DispatchTimeout(10);
        wxTheApp->ProcessPendingEvents();
    });
}

void pumpFor(int ms)
{
    (void)pumpUntil([] { return false; }, ms);
}

bool runMainLoop(int boundMs)
{
    bool bounded = false;
    wxTimer bound;
    bound.Bind(wxEVT_TIMER, [&bounded](wxTimerEvent&) {
        bounded = true;
        if (wxEventLoopBase* main = wxTheApp->GetMainLoop())
            main->ScheduleExit(0);
    });
    bound.StartOnce(boundMs);
    (void)wxTheApp->MainLoop();
    bound.Stop();
    return !bounded;
}

void settleDisplay()
{
    const wxDisplayInfo display = wxGetDisplayInfo();
    if (display.type == wxDisplayX11 && display.dpy != nullptr)
        XSync(static_cast<Display*>(display.dpy), False);
    wxEventLoopBase& loop = testLoop();
    while (loop.Pending())
        loop.Dispatch();
    wxTheApp->ProcessPendingEvents();
}

void click(wxWindow* button)
{
    wxCommandEvent event(wxEVT_BUTTON, button->GetId());
    event.SetEventObject(button);
    button->ProcessWindowEvent(event);
}

void runOut(wxTimer& timer)
{
    if (timer.IsOneShot())
        timer.Stop();
    timer.Notify();
}

namespace {

Display* xDisplay()
{
    const wxDisplayInfo display = wxGetDisplayInfo();
    return display.type == wxDisplayX11 ? static_cast<Display*>(display.dpy) : nullptr;
}

std::string windowName(Display* display, Window window)
{
    XTextProperty name{};
    if (XGetWMName(display, window, &name) == 0 || name.value == nullptr)
        return {};
    std::string text(reinterpret_cast<const char*>(name.value), name.nitems);
    XFree(name.value);
    return text;
}

// The first window below `top` (itself included) with that name.
Window findNamed(Display* display, Window top, const std::string& title)
{
    if (windowName(display, top) == title)
        return top;
    Window root = 0;
    Window parent = 0;
    Window* children = nullptr;
    unsigned count = 0;
    if (XQueryTree(display, top, &root, &parent, &children, &count) == 0)
        return 0;
    Window found = 0;
    for (unsigned i = 0; i < count && found == 0; ++i)
        found = findNamed(display, children[i], title);
    if (children != nullptr)
        XFree(children);
    return found;
}

int ignoreXError(Display*, XErrorEvent*)
{
    return 0;
}

// Windows may go while the tree is walked (GTK's own, the window manager's): an error about one
// that has gone is no fault of the walk, where the toolkit's handler would end the program.
class XErrorsIgnored {
public:
    explicit XErrorsIgnored(Display* display) : m_display(display)
    {
        XSync(m_display, False);
        m_previous = XSetErrorHandler(ignoreXError);
    }
    ~XErrorsIgnored()
    {
        XSync(m_display, False);
        XSetErrorHandler(m_previous);
    }
    XErrorsIgnored(const XErrorsIgnored&) = delete;
    XErrorsIgnored& operator=(const XErrorsIgnored&) = delete;

private:
    Display* m_display;
    int (*m_previous)(Display*, XErrorEvent*) = nullptr;
};

} // namespace

namespace {

// The outermost window below the root that holds the window (the window manager's frame, if any).
Window frameOf(Display* display, Window window)
{
    const Window root = DefaultRootWindow(display);
    for (;;) {
        Window rootOf = 0;
        Window parent = 0;
        Window* children = nullptr;
        unsigned count = 0;
        if (XQueryTree(display, window, &rootOf, &parent, &children, &count) == 0)
            return 0;
        if (children != nullptr)
            XFree(children);
        if (parent == root || parent == 0)
            return window;
        window = parent;
    }
}

} // namespace

ShownWindow shownWindow(const std::string& title)
{
    ShownWindow shown;
    Display* display = xDisplay();
    if (display == nullptr)
        return shown;
    XErrorsIgnored ignored(display);
    const Window window = findNamed(display, DefaultRootWindow(display), title);
    if (window == 0)
        return shown;
    shown.found = true;
    XWindowAttributes attributes{};
    if (XGetWindowAttributes(display, window, &attributes) == 0)
        return shown;
    shown.mapped = attributes.map_state == IsViewable;
    const Window frame = frameOf(display, window);
    if (frame == 0 || XGetWindowAttributes(display, frame, &attributes) == 0)
        return shown;
    shown.x = attributes.x;
    shown.y = attributes.y;
    shown.width = attributes.width + 2 * attributes.border_width;
    shown.height = attributes.height + 2 * attributes.border_width;
    return shown;
}

bool dragAsTheUser(const std::string& title, int dx, int dy, int wider, int taller)
{
    Display* display = xDisplay();
    if (display == nullptr)
        return false;
    XWindowAttributes inside{};
    XWindowAttributes outside{};
    Window window = 0;
    {
        XErrorsIgnored ignored(display);
        window = findNamed(display, DefaultRootWindow(display), title);
        const Window frame = window != 0 ? frameOf(display, window) : 0;
        if (frame == 0 || XGetWindowAttributes(display, window, &inside) == 0 ||
            XGetWindowAttributes(display, frame, &outside) == 0)
            return false;
    }
    // _NET_MOVERESIZE_WINDOW: gravity north-west (the frame's corner), which of x, y, width and
    // height are given, source 2 (the user).
    long flags = 1;
    if (dx != 0 || dy != 0)
        flags |= 1L << 8 | 1L << 9;
    if (wider != 0 || taller != 0)
        flags |= 1L << 10 | 1L << 11;
    XEvent request{};
    request.xclient.type = ClientMessage;
    request.xclient.window = window;
    request.xclient.message_type = XInternAtom(display, "_NET_MOVERESIZE_WINDOW", False);
    request.xclient.format = 32;
    request.xclient.data.l[0] = flags | 2L << 12;
    request.xclient.data.l[1] = outside.x + dx;
    request.xclient.data.l[2] = outside.y + dy;
    request.xclient.data.l[3] = inside.width + wider;
    request.xclient.data.l[4] = inside.height + taller;
    XSendEvent(display, DefaultRootWindow(display), False, SubstructureRedirectMask | SubstructureNotifyMask, &request);
    XFlush(display);
    return true;
}

void screenSize(int* width, int* height)
{
    Display* display = xDisplay();
    *width = display != nullptr ? DisplayWidth(display, DefaultScreen(display)) : 0;
    *height = display != nullptr ? DisplayHeight(display, DefaultScreen(display)) : 0;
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
    m_script.push_back({id, std::move(before), 0, {}});
}

void ModalAnswers::letShow(int limitMs, std::function<void(wxDialog*)> whileShown, std::function<void()> afterClose)
{
    m_script.push_back({wxID_NONE, std::move(whileShown), limitMs, std::move(afterClose)});
}

void ModalAnswers::closeShownLater(int id)
{
    wxTheApp->CallAfter([this, id] { closeShowing(id); });
}

void ModalAnswers::onLimit(wxDialog* dialog)
{
    for (Shown& shown : m_shown) {
        if (shown.dialog != dialog)
            continue;
        m_seen[shown.index].outlived = true;
        end(shown, wxID_CANCEL);
        return;
    }
}

void ModalAnswers::closeShowing(int id)
{
    if (!m_shown.empty())
        end(m_shown.back(), id);
}

namespace {

// The X window of a top-level window, through GTK and GDK in the process (the tests build without
// their headers); 0 while it has none.
Window xWindowOf(wxWindow* window)
{
    using WidgetWindow = void* (*)(void*);
    using WindowXid = unsigned long (*)(void*);
    static const auto widgetWindow = reinterpret_cast<WidgetWindow>(dlsym(RTLD_DEFAULT, "gtk_widget_get_window"));
    static const auto windowXid = reinterpret_cast<WindowXid>(dlsym(RTLD_DEFAULT, "gdk_x11_window_get_xid"));
    if (widgetWindow == nullptr || windowXid == nullptr || window->GetHandle() == nullptr)
        return 0;
    void* gdkWindow = widgetWindow(window->GetHandle());
    return gdkWindow != nullptr ? windowXid(gdkWindow) : 0;
}

bool viewable(Display* display, Window window)
{
    if (window == 0)
        return false;
    XErrorsIgnored ignored(display);
    XWindowAttributes attributes{};
    return XGetWindowAttributes(display, window, &attributes) != 0 && attributes.map_state == IsViewable;
}

// What a window manager sends a window whose frame's close button was pressed.
void closeAsTheWindowManager(Display* display, Window window)
{
    XEvent request{};
    request.xclient.type = ClientMessage;
    request.xclient.window = window;
    request.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
    request.xclient.format = 32;
    request.xclient.data.l[0] = static_cast<long>(XInternAtom(display, "WM_DELETE_WINDOW", False));
    request.xclient.data.l[1] = CurrentTime;
    XSendEvent(display, window, False, NoEventMask, &request);
    XFlush(display);
}

} // namespace

void ModalAnswers::actOnShownWhen(std::function<bool(wxDialog*)> ready, std::function<void(wxDialog*)> act)
{
    auto timer = std::make_unique<wxTimer>();
    wxTimer* own = timer.get();
    own->Bind(wxEVT_TIMER, [this, own, ready = std::move(ready), act = std::move(act)](wxTimerEvent&) {
        if (m_shown.empty()) {
            own->Stop();
            return;
        }
        wxDialog* dialog = m_shown.back().dialog;
        if (!ready(dialog))
            return;
        own->Stop();
        act(dialog);
    });
    own->Start(10);
    m_acts.push_back(std::move(timer));
}

void ModalAnswers::typeInShownLater(int key, int modifiers)
{
    actOnShownWhen(
        [](wxDialog* dialog) {
            Display* display = xDisplay();
            const Window window = xWindowOf(dialog);
            if (display == nullptr || !viewable(display, window))
                return false;
            XErrorsIgnored ignored(display);
            Window focus = 0;
            int revert = 0;
            XGetInputFocus(display, &focus, &revert);
            if (focus == window)
                return true;
            XSetInputFocus(display, window, RevertToParent, CurrentTime);
            return false;
        },
        [key, modifiers](wxDialog*) { wxUIActionSimulator().Char(key, modifiers); });
}

void ModalAnswers::clickInShownLater(int buttonId)
{
    actOnShownWhen(
        [](wxDialog* dialog) {
            Display* display = xDisplay();
            return display != nullptr && viewable(display, xWindowOf(dialog));
        },
        [buttonId](wxDialog* dialog) {
            wxWindow* button = wxWindow::FindWindowById(buttonId, dialog);
            if (button == nullptr)
                return;
            wxUIActionSimulator mouse;
            mouse.MouseMove(button->GetScreenRect().GetPosition() + button->GetSize() / 2);
            mouse.MouseClick();
        });
}

void ModalAnswers::closeShownFromItsFrameLater()
{
    actOnShownWhen(
        [](wxDialog* dialog) {
            Display* display = xDisplay();
            return display != nullptr && viewable(display, xWindowOf(dialog));
        },
        [](wxDialog* dialog) { closeAsTheWindowManager(xDisplay(), xWindowOf(dialog)); });
}

namespace {

// A message box that GTK draws and runs in a loop of its own (the toolkit's native box), not a
// dialog of the toolkit's own.
bool drawnNatively(wxDialog* dialog)
{
    return dynamic_cast<wxMessageDialogBase*>(dialog) != nullptr &&
           dynamic_cast<wxGenericMessageDialog*>(dialog) == nullptr;
}

// GTK's answer for the toolkit's; 0 for none.
int gtkResponse(int id)
{
    switch (id) {
    case wxID_OK:
        return -5; // GTK_RESPONSE_OK
    case wxID_YES:
        return -8; // GTK_RESPONSE_YES
    case wxID_NO:
        return -9; // GTK_RESPONSE_NO
    default:
        return 0;
    }
}

// Presses the native box's button of that GTK answer, through GTK in the process (the tests
// build without its headers). False when it cannot.
bool pressNatively(wxDialog* dialog, int response)
{
    using Respond = void (*)(void*, int);
    auto* respond = reinterpret_cast<Respond>(dlsym(RTLD_DEFAULT, "gtk_dialog_response"));
    if (respond == nullptr || dialog->GetHandle() == nullptr)
        return false;
    respond(dialog->GetHandle(), response);
    return true;
}

} // namespace

void ModalAnswers::end(Shown& shown, int id)
{
    if (!drawnNatively(shown.dialog)) {
        // Ended already when not modal any more: its loop is on its way out.
        if (shown.dialog->IsModal())
            shown.dialog->EndModal(id);
        return;
    }
    if (gtkResponse(id) != 0 && pressNatively(shown.dialog, gtkResponse(id)))
        return;
    // Closed as a window manager would.
    Display* display = xDisplay();
    if (display == nullptr)
        return;
    Window box = 0;
    {
        XErrorsIgnored ignored(display);
        box = findNamed(display, DefaultRootWindow(display), m_seen[shown.index].title);
    }
    if (box != 0)
        closeAsTheWindowManager(display, box);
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
    // A generic message box passes the hook twice, its own ShowModal and then the dialog's.
    for (const Shown& shown : m_shown) {
        if (shown.dialog == dialog)
            return wxID_NONE;
    }
    Seen seen;
    seen.title = dialog->GetTitle().utf8_string();
    if (auto* box = dynamic_cast<wxMessageDialogBase*>(dialog))
        seen.message = box->GetMessage().utf8_string();
    // A file chooser shows its message as its title.
    if (auto* chooser = dynamic_cast<wxFileDialogBase*>(dialog))
        seen.title = chooser->GetMessage().utf8_string();
    m_seen.push_back(seen);
    Step step{wxID_OK, {}, 0, {}};
    if (!m_script.empty()) {
        step = std::move(m_script.front());
        m_script.pop_front();
    }
    if (step.showMs > 0) {
        Shown shown{dialog, m_seen.size() - 1, std::make_unique<wxTimer>(), std::move(step.afterClose)};
        shown.limit->Bind(wxEVT_TIMER, [this, dialog](wxTimerEvent&) { onLimit(dialog); });
        shown.limit->StartOnce(step.showMs);
        m_shown.push_back(std::move(shown));
    }
    if (step.before)
        step.before(dialog);
    return step.id;
}

void ModalAnswers::Exit(wxDialog* dialog)
{
    for (auto shown = m_shown.begin(); shown != m_shown.end(); ++shown) {
        if (shown->dialog != dialog)
            continue;
        shown->limit->Stop();
        std::function<void()> afterClose = std::move(shown->afterClose);
        m_shown.erase(shown);
        if (afterClose)
            wxTheApp->CallAfter(afterClose);
        return;
    }
}

} // namespace rfltest
